#include "ui/present/Scenario.h"

#include "platform/Alert.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/RunLoop.h"
#include "platform/Text.h"
#include "ui/Accelerometer.h"
#include "ui/AnimationClock.h"
#include "ui/DeviceProfile.h"
#include "ui/DumpFormat.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/Window.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"
#include "ui/controls/ScrollView.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Switch.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextInput.h"
#include "ui/present/Application.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace platform::ui {
namespace {

constexpr double kSettleVirtualLimit = 30;
constexpr auto kSettleRealLimit = std::chrono::seconds(10);
// Seconds of virtual time within which what Escape answered must close.
constexpr double kEscapeCloses = 1;

std::map<int, std::function<bool()>>& backgroundWork() {
    static std::map<int, std::function<bool()>> work;
    return work;
}

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Splits a line into words; a quoted word keeps its spaces. False on an unclosed quote.
bool splitWords(const std::string& line, std::vector<std::string>& words) {
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size()) {
                    word += line[i++];
                } else {
                    word += c;
                }
            }
            if (!closed) return false;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
        }
        words.push_back(std::move(word));
    }
    return true;
}

std::optional<double> number(const std::string& word) {
    double value = 0;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A file name of the output folder: letters, digits, "-", "_" and ".", not starting with ".".
bool isPlainName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

// What "on" may name: a kind of device, or a language code of two or three lower-case letters.
bool isCondition(const std::string& word) {
    if (word == "phone" || word == "tablet") return true;
    if (word.size() < 2 || word.size() > 3) return false;
    for (char c : word) {
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

// Whether the device or the preferred language is the one a condition names.
bool holds(const std::string& condition) {
    if (condition == "phone" || condition == "tablet")
        return (condition == "tablet") == DeviceProfile::current().isTablet();
    const auto languages = preferredLanguages();
    return !languages.empty() && languages.front() == condition;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What "expect" reads of a view.
std::optional<std::string> viewValue(View& view, const std::string& key) {
    if (key == "text") {
        if (auto* label = dynamic_cast<Label*>(&view)) return label->text();
        if (auto* field = dynamic_cast<TextField*>(&view)) return field->text();
    } else if (key == "title") {
        if (auto* button = dynamic_cast<Button*>(&view)) return button->currentTitle();
    } else if (key == "on") {
        if (auto* toggle = dynamic_cast<Switch*>(&view)) return toggle->isOn() ? "1" : "0";
    } else if (key == "value") {
        if (auto* slider = dynamic_cast<Slider*>(&view)) return detail::formatNumber(slider->value());
        return view.accessibilityValue();
    } else if (key == "label") {
        return view.accessibilityLabel();
    } else if (key == "hidden") {
        return view.isHidden() ? "1" : "0";
    } else if (key == "alpha") {
        return detail::formatNumber(view.alpha());
    } else if (key == "frame") {
        return detail::formatRect(view.frame());
    }
    return std::nullopt;
}

bool visibleInTree(const View& view) {
    for (const View* v = &view; v != nullptr; v = v->superview()) {
        if (v->isHidden() || !(v->alpha() > 0)) return false;
    }
    return true;
}

View* findIn(View& view, const std::string& identifier) {
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (View* found = findIn(**it, identifier)) return found;
    }
    return view.identifier() == identifier && visibleInTree(view) ? &view : nullptr;
}

// --- The commands: each one's words and its handler, in one table.

// What a command works on.
struct Step {
    Application& app;
    Window& window;
    TouchSynthesizer& touches;
    const ScenarioRunner& runner;
    const ScenarioRunner::Options& options;
    const std::string& verb;
    const std::vector<std::string>& args;
};

// A handler's answer: nullopt when the command passed, else what went wrong.
using Outcome = std::optional<std::string>;

// How a scenario names a view it met: by its identifier, or its nearest ancestor's.
std::string describe(const View& view) {
    for (const View* v = &view; v != nullptr; v = v->superview()) {
        if (v->identifier().empty()) continue;
        return v == &view ? "#" + v->identifier() : "a view inside #" + v->identifier();
    }
    return "a view without an identifier";
}

bool isWithin(const View* view, const View& ancestor) {
    for (; view != nullptr; view = view->superview())
        if (view == &ancestor) return true;
    return false;
}

// Why a finger put down at the view's centre, at (window points), would not reach it, as a person's
// would not: the centre lies outside a view around it (scrolled out of its scroll view, or off the
// window), or another view that takes touches covers it there. nullopt when it would reach it. A view
// that takes no touches itself (a label, a picture) is reached when the touch goes to a view around it.
Outcome unreachable(const Window& window, const std::string& word, View& view, Point at) {
    const View* outside = nullptr;  // the nearest view around it that the centre lies outside
    for (const View* around = view.superview(); around != nullptr; around = around->superview()) {
        if (around->pointInside(around->convertPointFrom(at, nullptr))) continue;
        if (dynamic_cast<const ScrollView*>(around) != nullptr)
            return word + " is scrolled out of its scroll view";
        if (outside == nullptr) outside = around;
    }
    const View& root = window.rootView();
    if (!root.pointInside(root.convertPointFrom(at, nullptr))) return word + " lies outside the window";
    if (outside != nullptr) return word + " lies outside " + describe(*outside);
    View* hit = window.viewAt(at);
    if (hit != nullptr && (isWithin(hit, view) || isWithin(&view, *hit))) return std::nullopt;
    return word + " is covered at its centre by " + (hit ? describe(*hit) : "nothing that takes touches");
}

// A place word: "X,Y" in window points, or "#id", the centre of the visible view with that identifier.
// Where a finger comes down (fingerDown), the view must be one a person could touch there.
Outcome place(const Step& step, const std::string& word, Point& at, bool fingerDown = false) {
    if (word.starts_with("#")) {
        View* view = step.runner.findView(word.substr(1));
        if (view == nullptr) return "no visible view " + word;
        const Rect b = view->bounds();
        at = view->convertPointTo({b.midX(), b.midY()}, nullptr);
        return fingerDown ? unreachable(step.window, word, *view, at) : std::nullopt;
    }
    const size_t comma = word.find(',');
    if (comma != std::string::npos) {
        auto x = number(word.substr(0, comma)), y = number(word.substr(comma + 1));
        if (x && y) {
            at = {static_cast<float>(*x), static_cast<float>(*y)};
            return std::nullopt;
        }
    }
    return "\"" + word + "\" is neither X,Y nor #id";
}

// The seconds of the argument at index, or fallback when the command has no such argument or an empty one.
Outcome secondsArgument(const Step& step, size_t index, double fallback, double& duration) {
    duration = fallback;
    if (index >= step.args.size() || step.args[index].empty()) return std::nullopt;
    const std::string& text = step.args[index];
    auto value = number(text);
    if (!value || *value < 0 || *value > 3600) return "\"" + text + "\" is not a number of seconds";
    duration = *value;
    return std::nullopt;
}

Outcome device(Step& step) {
    auto profile = DeviceProfile::parse(step.args[0]);
    if (!profile) return "unknown device \"" + step.args[0] + "\"";
    DeviceProfile::current() = *profile;
    // The application's interface follows the new device's orientation, as after a turn.
    NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification,
                                             &DeviceProfile::current());
    step.window.updateOrientation();
    step.app.contentView().setFrame(step.window.rootView().bounds());
    step.app.overlayView().setFrame(step.window.rootView().bounds());
    return std::nullopt;
}

Outcome orientation(Step& step) {
    auto orientation = orientationNamed(step.args[0]);
    if (!orientation) return "unknown orientation \"" + step.args[0] + "\"";
    DeviceProfile::current().setOrientation(*orientation);
    return std::nullopt;
}

Outcome language(Step& step) {
    // As qax's --lang: the language, and the numbers written as its readers write them.
    const std::string& code = step.args[0];
    if (code == "en" || code == "fr") Locale::setCurrentIdentifier(code == "fr" ? "fr_FR" : "en_US");
    setPreferredLanguages({code});
    return std::nullopt;
}

Outcome tap(Step& step) {
    Point at;
    if (auto bad = place(step, step.args[0], at, true)) return bad;
    step.touches.tap(at);
    return std::nullopt;
}

Outcome longpress(Step& step) {
    double duration = 0;
    if (auto bad = secondsArgument(step, 1, 1, duration)) return bad;
    Point at;
    if (auto bad = place(step, step.args[0], at, true)) return bad;
    step.touches.down(1, at);
    step.touches.wait(duration);
    step.touches.up(1, at);
    return std::nullopt;
}

Outcome swipe(Step& step) {
    Point from, to;
    if (auto bad = place(step, step.args[0], from, true)) return bad;
    if (auto bad = place(step, step.args[1], to)) return bad;
    step.touches.swipe(from, to);
    return std::nullopt;
}

Outcome pan(Step& step) {
    double duration = 0;
    if (auto bad = secondsArgument(step, 2, 0.3, duration)) return bad;
    Point from, to;
    if (auto bad = place(step, step.args[0], from, true)) return bad;
    if (auto bad = place(step, step.args[1], to)) return bad;
    step.touches.pan(from, to, duration);
    return std::nullopt;
}

Outcome pinch(Step& step) {
    Point center;
    if (auto bad = place(step, step.args[0], center)) return bad;
    auto from = number(step.args[1]), to = number(step.args[2]);
    if (!from || !to || *from <= 0 || *to <= 0) return "pinch distances must be positive numbers";
    step.touches.pinch(center, static_cast<float>(*from), static_cast<float>(*to));
    return std::nullopt;
}

// Escape goes to the window, focused input or not. What it answers must close within a second (a
// sheet slides away) or have something come in front of it (a question), or the step fails.
Outcome escape(Step& step) {
    View* target = step.window.escapeTarget();
    if (target == nullptr) return "escape: nothing showing has a way back";
    const std::weak_ptr<View> answered = target->weak_from_this();
    step.window.escape();
    for (double waited = 0; waited < kEscapeCloses; waited += TouchSynthesizer::kStep) {
        step.touches.wait(TouchSynthesizer::kStep);
        const auto still = answered.lock();
        if (!still || step.window.escapeTarget() != still.get()) return std::nullopt;
    }
    const auto still = answered.lock();
    const std::string name = still && !still->identifier().empty() ? "#" + still->identifier() : "what shows";
    return "escape: nothing closed (" + name + " still answers it)";
}

// type and key: into the first responder, a step of the touches' clock after each character.
Outcome typeText(Step& step) {
    if (step.verb == "key" && step.args[0] == "escape") return escape(step);
    auto* input = dynamic_cast<TextInput*>(step.window.firstResponder());
    if (input == nullptr) return step.verb + ": no text input has the focus";
    const std::string& text = step.args[0];
    if (step.verb == "key") {
        if (text == "return") {
            input->insertText("\n");
        } else if (text == "delete") {
            input->deleteBackward();
        } else if (text.size() == 1 || (text.size() <= 4 && static_cast<unsigned char>(text[0]) >= 0xC0)) {
            input->insertText(text);
        } else {
            return "unknown key \"" + text + "\"";
        }
        step.touches.wait(TouchSynthesizer::kStep);
        return std::nullopt;
    }
    // Key by key: one character (UTF-8 sequence) a step.
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
            ++length;
        input->insertText(std::string_view(text).substr(i, length));
        i += length;
        step.touches.wait(TouchSynthesizer::kStep);
    }
    return std::nullopt;
}

Outcome tilt(Step& step) {
    auto x = number(step.args[0]), y = number(step.args[1]), z = number(step.args[2]);
    if (!x || !y || !z) return "tilt takes three numbers";
    Accelerometer::shared().setCurrentAcceleration(*x, *y, *z);
    return std::nullopt;
}

Outcome rotate(Step& step) {
    step.window.turn();
    return std::nullopt;
}

Outcome background(Step& step) {
    step.app.enterBackground();
    return std::nullopt;
}

Outcome foreground(Step& step) {
    step.app.enterForeground();
    return std::nullopt;
}

Outcome advance(Step& step) {
    double duration = 0;
    if (auto bad = secondsArgument(step, 0, 0.3, duration)) return bad;
    step.touches.wait(duration);
    return std::nullopt;
}

Outcome settle(Step& step) {
    const auto realStart = std::chrono::steady_clock::now();
    auto busy = [] {
        for (const auto& [token, check] : backgroundWork()) {
            if (check()) return true;
        }
        return false;
    };
    while (busy() && std::chrono::steady_clock::now() - realStart < kSettleRealLimit) {
        RunLoop::main().runOnce(RunLoop::kDefaultMode, Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto limit = Clock::now() + seconds(kSettleVirtualLimit);
    while (Clock::now() < limit) {
        Transaction::flush();
        RunLoop::main().runOnce(RunLoop::kDefaultMode, Clock::now());
        const bool animating =
            detail::AnimationClock::shared().hasFiniteAnimations() || ScrollView::movingCount() > 0;
        const auto timer = RunLoop::main().nextOneShotTimerDate();
        if (!animating && !timer) break;
        step.touches.wait(TouchSynthesizer::kStep);
    }
    return std::nullopt;
}

// The output file of snapshot and dump, DIR/NAME.extension, with its folder made.
Outcome outputFile(const Step& step, const std::string& extension, std::filesystem::path& path) {
    const std::string& name = step.args[0];
    if (!isPlainName(name)) return "\"" + name + "\" is not a plain file name";
    std::error_code ignored;
    std::filesystem::create_directories(step.options.outputDir, ignored);
    path = step.options.outputDir / (name + extension);
    return std::nullopt;
}

Outcome snapshot(Step& step) {
    std::filesystem::path path;
    if (auto bad = outputFile(step, ".png", path)) return bad;
    if (!step.window.snapshot().writePNG(path)) return "cannot write " + path.string();
    return std::nullopt;
}

Outcome dump(Step& step) {
    std::filesystem::path path;
    if (auto bad = outputFile(step, ".txt", path)) return bad;
    const std::string& name = step.args[0];
    const std::string text = step.runner.dumpText();
    if (std::ofstream out(path, std::ios::binary); !(out << text)) return "cannot write " + path.string();
    if (step.options.goldenDir.empty()) return std::nullopt;
    const auto golden = step.options.goldenDir / (name + ".txt");
    const char* update = std::getenv("QV_UPDATE_GOLDENS");
    if (update != nullptr && std::string_view(update) == "1") {
        std::ofstream(golden, std::ios::binary) << text;
        return std::nullopt;
    }
    if (!std::filesystem::exists(golden)) return "no golden dump " + golden.string();
    const std::string expected = readFile(golden);
    if (expected == text) return std::nullopt;
    // The first line that differs says where.
    std::istringstream a(expected), b(text);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool ha = static_cast<bool>(std::getline(a, la)), hb = static_cast<bool>(std::getline(b, lb));
        if (!ha && !hb) break;
        if (la != lb || ha != hb) {
            return "dump " + name + " differs from " + golden.string() + " at line " + std::to_string(line) +
                   ": expected \"" + (ha ? la : "") + "\", got \"" + (hb ? lb : "") + "\"";
        }
    }
    return "dump " + name + " differs from " + golden.string();
}

Outcome expect(Step& step) {
    const std::string& target = step.args[0];
    const size_t dot = target.rfind('.');
    if (!target.starts_with("#") || dot == std::string::npos || dot < 2) return "expect takes #id.key";
    View* view = step.runner.findView(target.substr(1, dot - 1));
    if (view == nullptr) return "no visible view " + target.substr(0, dot);
    auto value = viewValue(*view, target.substr(dot + 1));
    if (!value) return "a view of that kind has no key \"" + target.substr(dot + 1) + "\"";
    if (*value != step.args[1]) return target + " is \"" + *value + "\", not \"" + step.args[1] + "\"";
    return std::nullopt;
}

Outcome alert(Step& step) {
    auto index = number(step.args[0]);
    auto alerts = Alert::visibleAlerts();
    if (alerts.empty()) return "no alert is showing";
    const auto& shown = alerts.front();
    if (!index || *index < 0 || *index >= static_cast<double>(shown->buttonTitles().size()) ||
        *index != std::floor(*index)) {
        return "the alert \"" + shown->title() + "\" has no button " + step.args[0];
    }
    shown->dismissWithClickedButtonIndex(static_cast<int>(*index));
    return std::nullopt;
}

struct Verb {
    const char* name;
    size_t minArgs, maxArgs;
    bool setsTheStage;  // played before the application launches
    Outcome (*perform)(Step&);
};

constexpr Verb kVerbs[] = {
    {"device", 1, 1, true, device},
    {"orientation", 1, 1, true, orientation},
    {"language", 1, 1, true, language},
    {"tap", 1, 1, false, tap},
    {"longpress", 1, 2, false, longpress},
    {"swipe", 2, 2, false, swipe},
    {"pan", 2, 3, false, pan},
    {"pinch", 3, 3, false, pinch},
    {"type", 1, 1, false, typeText},
    {"key", 1, 1, false, typeText},
    {"tilt", 3, 3, false, tilt},
    {"rotate", 0, 0, false, rotate},
    {"background", 0, 0, false, background},
    {"foreground", 0, 0, false, foreground},
    {"advance", 1, 1, false, advance},
    {"settle", 0, 0, false, settle},
    {"snapshot", 1, 1, false, snapshot},
    {"dump", 1, 1, false, dump},
    {"expect", 2, 2, false, expect},
    {"alert", 1, 1, false, alert},
};

// A failure of the scenario, in one line that quotes the file's words, names and a dump's lines as a
// terminal can show them: the file may hold escapes, bells, NULs or characters that turn the text round.
Error scenarioError(int code, const std::string& what) {
    return Error("Scenario", code, platform::printableText(what));
}

const Verb* findVerb(const std::string& name) {
    for (const Verb& verb : kVerbs) {
        if (name == verb.name) return &verb;
    }
    return nullptr;
}

}  // namespace

std::optional<Scenario> Scenario::parse(const std::string& text, const std::string& fileName, Error* error) {
    Scenario scenario;
    scenario.fileName_ = fileName;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& message) {
        if (error) *error = scenarioError(1, fileName + ":" + std::to_string(number) + ": " + message);
        return std::nullopt;
    };
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> words;
        if (!splitWords(line, words)) return fail("unclosed quote");
        if (words.empty() || words[0][0] == '#') continue;
        std::string onlyOn;
        if (words[0] == "on") {
            if (words.size() < 3 || !isCondition(words[1]))
                return fail("on takes phone, tablet or a language code, and a command");
            onlyOn = words[1];
            words.erase(words.begin(), words.begin() + 2);
        }
        const Verb* verb = findVerb(words[0]);
        if (verb == nullptr) return fail("unknown command \"" + words[0] + "\"");
        const size_t count = words.size() - 1;
        if (count < verb->minArgs || count > verb->maxArgs) {
            return fail(words[0] + " takes " + std::to_string(verb->minArgs) +
                        (verb->maxArgs != verb->minArgs ? " to " + std::to_string(verb->maxArgs) : "") +
                        " argument(s), not " + std::to_string(count));
        }
        ScenarioCommand command;
        command.line = number;
        command.verb = words[0];
        command.args.assign(words.begin() + 1, words.end());
        command.onlyOn = std::move(onlyOn);
        scenario.commands_.push_back(std::move(command));
    }
    // A script that does nothing is a mistake (an empty file, a wrong path), not a run that passed.
    if (scenario.commands_.empty()) {
        if (error) *error = scenarioError(1, fileName + ": holds no command");
        return std::nullopt;
    }
    return scenario;
}

std::optional<Scenario> Scenario::load(const std::filesystem::path& path, Error* error) {
    // Scenarios are a few hundred lines; a folder, a pipe or a device is refused before any read.
    constexpr std::size_t kLargestScenario = 4u * 1024 * 1024;
    std::string why;
    const auto text = platform::readRegularFile(path, kLargestScenario, &why);
    if (!text) {
        if (error) *error = scenarioError(2, why);
        return std::nullopt;
    }
    return parse(*text, path.string(), error);
}

int Scenario::registerBackgroundWork(std::function<bool()> busy) {
    static int next = 0;
    backgroundWork()[++next] = std::move(busy);
    return next;
}

void Scenario::unregisterBackgroundWork(int token) {
    backgroundWork().erase(token);
}

ScenarioRunner::ScenarioRunner(Application& app, Options options) : app_(app), options_(std::move(options)) {
    // Scenarios are deterministic: the application runs on the virtual clock.
    if (!Clock::isVirtual()) {
        // A fixed start keeps every run's times, and so its dumps, the same.
        Clock::useVirtualTime(Clock::time_point{} + std::chrono::hours(1));
        virtualTimeOwned_ = true;
    }
}

ScenarioRunner::~ScenarioRunner() {
    if (virtualTimeOwned_) Clock::useRealTime();
}

std::optional<Error> ScenarioRunner::run(const Scenario& scenario) {
    fileName_ = scenario.fileName();
    if (options_.onScreen) {
        std::string error;
        if (!app_.keyWindow().openOnScreen(&error)) return scenarioError(3, "no window: " + error);
    }
    for (const ScenarioCommand& command : scenario.commands()) {
        if (auto error = step(command)) return error;
    }
    if (app_.state() == Application::State::NotRunning && !app_.launch()) {
        return scenarioError(1, fileName_ + ": the application did not launch");
    }
    return std::nullopt;
}

std::optional<Error> ScenarioRunner::step(const ScenarioCommand& command) {
    if (!command.onlyOn.empty() && !holds(command.onlyOn)) return std::nullopt;
    const Verb* verb = findVerb(command.verb);
    const bool setsTheStage = verb != nullptr && verb->setsTheStage;
    if (!setsTheStage && app_.state() == Application::State::NotRunning) {
        if (!app_.launch()) return scenarioError(1, fileName_ + ": the application did not launch");
        Transaction::flush();
    }
    std::optional<std::string> failure = perform(command);
    Transaction::flush();
    if (options_.onScreen) showFrame();
    if (!failure) return std::nullopt;
    return scenarioError(1, fileName_ + ":" + std::to_string(command.line) + ": " + *failure);
}

void ScenarioRunner::showFrame() {
    app_.keyWindow().presentFrame();
}

View* ScenarioRunner::findView(const std::string& identifier) const {
    return findIn(app_.keyWindow().rootView(), identifier);
}

std::string ScenarioRunner::dumpText() const {
    Window& window = app_.keyWindow();
    window.snapshot();  // commits and lays out what is pending
    return dumpTree(*window.rootView().layer(), mediaTime());
}

std::optional<std::string> ScenarioRunner::perform(const ScenarioCommand& command) {
    const Verb* verb = findVerb(command.verb);
    if (verb == nullptr) return "unknown command \"" + command.verb + "\"";
    TouchSynthesizer touches(app_.keyWindow());
    Step step{app_, app_.keyWindow(), touches, *this, options_, command.verb, command.args};
    return verb->perform(step);
}

}  // namespace platform::ui
