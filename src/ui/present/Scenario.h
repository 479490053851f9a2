// Scenarios: scripts that drive an application as a person would, for end-to-end tests, headless on
// the virtual clock or in the window (Application::main --scenario FILE --out DIR [--window]).
//
// One command per line; blank lines and lines starting with "#" are skipped; words are separated by
// spaces, and a word in double quotes may hold spaces (\" and \\ inside). A place is "X,Y" in window
// points or "#id", the centre of the visible view with that identifier (View::setIdentifier); where a
// finger comes down (tap, longpress, the start of swipe and pan) "#id" must be a view a person could
// touch there: one scrolled out of its scroll view, or covered at its centre by another, is refused.
// Until the first command that acts, the application is not launched: device, orientation and
// language set the stage; the first other command launches it.
//
//   device PROFILE           the device, as QV_DEVICE writes it ("phone@2x,landscape", "tablet")
//   orientation NAME         portrait, upside-down, landscape, landscape-right or landscape-left
//   language CODE            the preferred language ("fr"), and for en and fr the numbers' locale
//                            (en_US, fr_FR), as qax's --lang chooses them
//   tap PLACE                a finger down and up
//   longpress PLACE [S]      held S seconds (default 1)
//   swipe PLACE PLACE        a quick stroke; pan PLACE PLACE [S] a slow one (default 0.3 s)
//   pinch PLACE FROM TO      two fingers either side of the place, FROM then TO points apart
//   type "TEXT"              typed into the first responder, key by key
//   key NAME                 return, delete, or a single character; escape: the way back out of the
//                            frontmost sheet, alert or pop-over (Window::escape), which fails unless
//                            that closes within a second or something comes in front of it
//   tilt X Y Z               the accelerometer's reading, in g
//   rotate                   the device a quarter turn further (portrait, landscape right, …)
//   background | foreground  the application leaves or comes back
//   advance S                S seconds of virtual time pass
//   settle                   waits (in real time, 10 s at most) for the registered background work,
//                            then lets virtual time pass until no one-shot timer is pending, no
//                            finite animation runs and no scroll view moves on its own (30 s of
//                            virtual time at most)
//   snapshot NAME            the window as it shows, into DIR/NAME.png
//   dump NAME                the layer tree with its drawn text and accessibility, into DIR/NAME.txt
//                            (compared with the golden file of that name when golden files are given)
//   expect #ID.KEY "VALUE"   a view's text (a label's, a text field's), title, on, value, label, hidden,
//                            alpha or frame is VALUE
//   alert N                  clicks button N of the oldest visible alert
//   on WHAT COMMAND          the command only on a phone or a tablet (WHAT "phone" or "tablet"), or
//                            only in a language (WHAT its code, "fr"); skipped elsewhere, where one
//                            script serves devices or languages that differ there
//
// A failing command stops the scenario with "FILE:LINE: what went wrong".
#pragma once

#include "platform/Error.h"
#include "ui/Geometry.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Application;
class View;

struct ScenarioCommand {
    int line = 0;
    std::string verb;
    std::vector<std::string> args;
    // "phone", "tablet" or a language code when the command is played only there.
    std::string onlyOn;
};

class Scenario {
public:
    // Parses a script; an error names the file and line. A script without any command is refused.
    static std::optional<Scenario> parse(const std::string& text, const std::string& fileName, Error* error);
    static std::optional<Scenario> load(const std::filesystem::path& path, Error* error);

    const std::string& fileName() const { return fileName_; }
    const std::vector<ScenarioCommand>& commands() const { return commands_; }

    // Work the application does off the main loop that settle waits for: busy() answers whether it
    // still runs. Returns a token for unregisterBackgroundWork.
    static int registerBackgroundWork(std::function<bool()> busy);
    static void unregisterBackgroundWork(int token);

private:
    std::string fileName_;
    std::vector<ScenarioCommand> commands_;
};

class ScenarioRunner {
public:
    struct Options {
        std::filesystem::path outputDir = ".";
        // Golden dumps to compare with (none when empty); QV_UPDATE_GOLDENS=1 rewrites them instead.
        std::filesystem::path goldenDir;
        // Shows each step in an on-screen window (virtual time still drives the application).
        bool onScreen = false;
    };

    ScenarioRunner(Application& app, Options options);
    ~ScenarioRunner();
    ScenarioRunner(const ScenarioRunner&) = delete;
    ScenarioRunner& operator=(const ScenarioRunner&) = delete;

    // Plays the scenario; nullopt when every command passed.
    [[nodiscard]] std::optional<Error> run(const Scenario& scenario);
    // One command (the application is launched first when it needs to be).
    [[nodiscard]] std::optional<Error> step(const ScenarioCommand& command);

    // The visible view with this identifier, topmost first, or null.
    View* findView(const std::string& identifier) const;
    // The text a dump command writes.
    std::string dumpText() const;

private:
    // The command's handler, from the table of commands in Scenario.cpp.
    std::optional<std::string> perform(const ScenarioCommand& command);
    void showFrame();

    Application& app_;
    Options options_;
    std::string fileName_;
    bool virtualTimeOwned_ = false;
};

}  // namespace platform::ui
