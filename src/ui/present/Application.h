// The running application: its delegate (made by the program's factory), its life (launched, active,
// inactive, in the background, terminated) told to the delegate and posted as the notifications of
// platform/PlatformNotifications.h, the key window, the status bar and the URLs it was asked to open.
// Application::main runs it headless on the virtual clock (for scenarios, Scenario.h) or in the window
// (Window.h), where minimising sends it to the background, restoring brings it back, focus makes it
// active, and closing the window or SIGINT/SIGTERM sends it to the background and then terminates it.
// ViewController.h puts screens in the key window; alerts and sheets go on the window's overlay level.
// Main thread only.
#pragma once

#include "ui/View.h"
#include "ui/Window.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class EndSignals;
class Timer;
}  // namespace platform

namespace platform::ui {

class Application;
class ViewController;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // Builds the window's first screen (Application::setRootViewController); false fails the launch.
    virtual bool didFinishLaunching(Application&) { return true; }
    virtual void didBecomeActive(Application&) {}
    virtual void willResignActive(Application&) {}
    virtual void didEnterBackground(Application&) {}
    virtual void willEnterForeground(Application&) {}
    virtual void willTerminate(Application&) {}
    virtual void didReceiveMemoryWarning(Application&) {}
};

using ApplicationDelegateFactory = std::function<std::unique_ptr<ApplicationDelegate>()>;

class Application {
public:
    enum class State { NotRunning, Inactive, Active, Background, Terminated };

    explicit Application(std::unique_ptr<ApplicationDelegate> delegate);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The application made last and not yet destroyed, or null.
    static Application* shared();

    // Runs an application from the command line: [--window] [--scenario FILE [--out DIR] [--golden DIR]]
    // (Scenario.h); the other
    // arguments stay for the delegate (arguments()). Headless without a scenario it runs until
    // SIGINT or SIGTERM; with one it plays it on the virtual clock (in the window: in real time) and
    // ends. Exit status 0; 1 when the launch, the window or the scenario fails; 2 for a bad command line.
    // Its messages start with the program's name (argv[0]'s file name).
    // However the run ends (the window closed, a signal, the scenario's end or its failure), the
    // application terminates and is torn down (tearDown) before main returns.
    // For start-up measurements (bench/): with QV_FIRST_FRAME set, the first frame (in the window, the
    // first one presented; headless, the key window drawn once after the launch) writes
    // "first-frame NANOSECONDS" (the monotonic clock's time) on stderr, and the run ends as on SIGTERM.
    // With QV_FRAME_COUNT set, a window's run ends by writing "frames N" (those presented) on stderr.
    // With QV_SCREEN_REPORT set, each line a window's run reads on standard input writes what a screen
    // reader would be told of the screen (Accessibility::dumpElements) on stderr, between the lines
    // "screen" and "end of screen": the benchmark sees that what it typed arrived.
    static int main(int argc, char** argv, const ApplicationDelegateFactory& factory);
    const std::vector<std::string>& arguments() const { return arguments_; }

    ApplicationDelegate* delegate() const { return delegate_.get(); }
    State state() const { return state_; }

    // --- Life. Each step happens only from the state before it (a second background does nothing).
    // launch: launched, then active.
    bool launch();
    void resignActive();
    void becomeActive();
    // Inactive first when active, then in the background.
    void enterBackground();
    // Back to the foreground, then active.
    void enterForeground();
    // In the background first when not yet there, then terminated.
    void terminate();
    void receiveMemoryWarning();

    // --- The key window: a root holding the screens' level and above it the overlay level, where
    // alerts and sheets lie. Made on first use at the device's screen size.
    Window& keyWindow();
    View& contentView();
    View& overlayView();
    // --- Further windows: views over the whole window, above the screens and the overlay level,
    // ordered by level (a higher level in front, the newest in front among equals). Key status
    // passes to the window made key last and goes back to the one key before it when it resigns;
    // no further window key means the application's own window is.
    static constexpr double kWindowLevelNormal = 0;
    static constexpr double kWindowLevelAlert = 2000;
    std::shared_ptr<View> makeWindow(double level);
    // Removes a further window (resigning key status first).
    void removeWindow(View& window);
    void makeKeyWindow(View& window);
    void resignKeyWindow(View& window);
    // The further window that is key, or null when the application's own window is.
    View* keyLevelWindow() const;

    // --- Interaction suspended application-wide: counted, new touches are dropped until every
    // begin has its end.
    void beginIgnoringInteractionEvents();
    void endIgnoringInteractionEvents();
    bool isIgnoringInteractionEvents() const { return ignoringInteraction_ > 0; }

    // Where an alert, sheet or pop-over over view goes: the overlay level of the application's window
    // when view is in it, else the root of view's tree.
    static View& overlayFor(View& view);
    ViewController* rootViewController() const { return rootViewController_.get(); }
    // Puts the controller's view in the window (its view appears).
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // The orientation the interface has taken: the device's, unless the screen in front refused it
    // (until the window is made, the device's). A first screen that refuses the device's orientation
    // starts in one it takes. Every element reads it through InterfaceOrientation.h.
    int interfaceOrientation() const;
    // A turn runs over kRotationDuration: the screens hear willRotate, the window takes the new
    // orientation's size, the screens hear willAnimateRotation (and lay themselves out, covered), and
    // only when the duration has passed do they hear didRotate (and take the cover away). The
    // application posts kApplicationWillChangeStatusBarOrientationNotification and ...Did... around it.
    static constexpr double kRotationDuration = 0.3;
    bool isTurning() const { return turningFrom_.has_value(); }

    // --- The status bar.
    static constexpr float kStatusBarHeight = 20;
    // Its height while it shows: none once the running application hides it.
    static float statusBarHeight();
    // The part of the screen an application may use: its window (the screen in the interface's
    // orientation) less the status bar while it shows; without a running application, the device's screen.
    static Rect applicationFrame();
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden, bool animated = false);
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool visible) { networkActivity_ = visible; }

    // True while the key window shows on screen: a window session, where what leaves the application
    // goes to the desktop's own programs (DesktopCommand.h).
    bool isOnScreen() const;

    // --- URLs. Every URL asked for is recorded, in order, here. In a window session (or with
    // QV_OPEN_URLS=system) an http, https or mailto URL goes to xdg-open, as one argument; another
    // scheme, a control character, or xdg-open failing or missing shows an alert with the address.
    // Headless, URLs are only written, one a line, to Folders::caches()/opened-urls.log.
    // canOpenURL: the URL has a scheme.
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }

private:
    // Everything that owns views or layers goes, in this order, before the UI layer's clocks and the
    // main run loop (which live until the process exits) could outlive it: the root screen leaves the
    // window; the further windows; the delegate, and with it what it made and installed (the screens,
    // the alert presenter, the screens of the services it installed); the window with every view and
    // layer left in it. The destructor does this; main then lets the loop take one more pass, so that
    // what callbacks parked for it (a sheet released from inside its own callback) goes too.
    void releaseViews();
    void tearDown();
    int runScenario(const std::filesystem::path& file, const std::filesystem::path& out,
                    const std::filesystem::path& golden, bool onScreen);
    void post(const char* name);
    // The screens showing, back to front: the root, its visible children, the modal ones over it.
    std::vector<ViewController*> visibleControllers() const;
    void deviceTurned();
    // Ends a turn under way: the screens hear didRotate.
    void finishTurn();
    // Makes the interface take an orientation the root screen accepts, when it refuses the current one.
    void takeAnOrientationTheRootAccepts();
    // Lays the content and overlay levels over the whole window.
    void layOut();
    int runHeadless();
    int runInWindow();
    // Whether signals holds SIGINT and SIGTERM; if not, says why in one line.
    bool holdsEndSignals(const EndSignals& signals) const;

    std::unique_ptr<ApplicationDelegate> delegate_;
    State state_ = State::NotRunning;
    std::vector<std::string> arguments_;
    std::string programName_;  // argv[0]'s file name, which starts the messages main prints
    std::unique_ptr<Window> window_;
    std::shared_ptr<View> root_, content_, overlay_;
    std::shared_ptr<ViewController> rootViewController_;
    int interfaceOrientation_ = 1;
    std::optional<int> turningFrom_;  // the orientation a turn under way started from
    std::shared_ptr<Timer> turnTimer_;
    bool statusBarHidden_ = false;
    bool networkActivity_ = false;
    std::vector<std::string> openedURLs_;
    struct LevelWindow {
        double level;
        std::shared_ptr<View> view;
    };
    std::vector<LevelWindow> levelWindows_;  // back to front
    std::vector<View*> keyWindows_;          // made key, oldest first
    int ignoringInteraction_ = 0;
    Application* previous_ = nullptr;  // the shared one before this
    bool viewsReleased_ = false;
};

}  // namespace platform::ui
