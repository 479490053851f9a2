#include "ui/present/Application.h"

#include "platform/Alert.h"
#include "platform/EndSignals.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/OwnFolder.h"
#include "platform/PlatformNotifications.h"
#include "platform/RunLoop.h"
#include "ui/Accessibility.h"
#include "ui/DeviceProfile.h"
#include "ui/InterfaceOrientation.h"
#include "ui/PixelMemory.h"
#include "ui/Transaction.h"
#include "ui/controls/PlatformStrings.h"
#include "ui/present/Scenario.h"
#include "ui/present/ViewController.h"
#include "ui/services/DesktopCommand.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace platform::ui {
namespace {

// Where a headless run writes the links it was asked to open, one a line, in the caches.
constexpr std::string_view kOpenedUrlsLog = "opened-urls.log";

Application* sharedApplication = nullptr;

// The overlay level: touches that meet none of its alerts or sheets go to the screens below.
class OverlayView : public View {
public:
    View* hitTest(Point point) override {
        View* hit = View::hitTest(point);
        return hit == this ? nullptr : hit;
    }
};

std::string schemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool ok =
            std::isalpha(static_cast<unsigned char>(c)) ||
            (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
    }
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

// Said when a link could not be handed to the desktop: the address, for the person to take it
// elsewhere.
void showUnopenedLink(const std::string& url) {
    Alert::create(platformString("Link not opened"), url, nullptr, platformString("OK"))->show();
}

// Hands url to the desktop's browser or mail program as the one argument of xdg-open. Only addresses
// those open are handed over: a web page's link could name anything else (a file, another program).
// A URL that starts with its scheme cannot be taken for an option.
void openOnDesktop(const std::string& url, const std::string& scheme) {
    const bool controls =
        std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (controls || (scheme != "http" && scheme != "https" && scheme != "mailto")) {
        log(LogLevel::Warning, controls ? "a link holding a control character is not handed to the desktop"
                                        : "a link of scheme \"" + scheme + "\" is not handed to the desktop");
        showUnopenedLink(url);
        return;
    }
    // A link tapped again while its browser is still being found opens once, and is said once.
    if (isDesktopCommandRunning("xdg-open", {url})) return;
    const bool started = runDesktopCommand("xdg-open", {url}, [url](bool opened) {
        if (!opened) showUnopenedLink(url);
    });
    if (!started) showUnopenedLink(url);
}

}  // namespace

Application::Application(std::unique_ptr<ApplicationDelegate> delegate)
    : delegate_(delegate ? std::move(delegate) : std::make_unique<ApplicationDelegate>()),
      previous_(sharedApplication) {
    sharedApplication = this;
}

Application::~Application() {
    releaseViews();
    if (sharedApplication == this) sharedApplication = previous_;
}

void Application::releaseViews() {
    if (viewsReleased_) return;
    viewsReleased_ = true;
    if (turnTimer_) turnTimer_->invalidate();
    NotificationCenter::defaultCenter().removeObserver(this);
    if (rootViewController_) {
        rootViewController_->view().removeFromSuperview();
        rootViewController_.reset();
    }
    keyWindows_.clear();
    levelWindows_.clear();
    // The delegate goes while this is still the shared application, with a plain one in its place.
    delegate_ = std::make_unique<ApplicationDelegate>();
    overlay_.reset();
    content_.reset();
    window_.reset();
    root_.reset();
}

void Application::tearDown() {
    if (viewsReleased_) return;
    releaseViews();
    // One pass, not a run: only what was already due (the parked releases) is handled, and only once,
    // on the clock the run had (a scenario's virtual one).
    RunLoop::main().runOnce(RunLoop::kDefaultMode, Clock::now());
}

Application* Application::shared() {
    return sharedApplication;
}

void Application::post(const char* name) {
    NotificationCenter::defaultCenter().post(name);
}

bool Application::launch() {
    if (state_ != State::NotRunning) return false;
    state_ = State::Inactive;
    if (!delegate_->didFinishLaunching(*this)) {
        state_ = State::Terminated;
        return false;
    }
    post(kApplicationDidFinishLaunchingNotification);
    becomeActive();
    return true;
}

void Application::becomeActive() {
    if (state_ != State::Inactive) return;
    state_ = State::Active;
    delegate_->didBecomeActive(*this);
    post(kApplicationDidBecomeActiveNotification);
}

void Application::resignActive() {
    if (state_ != State::Active) return;
    delegate_->willResignActive(*this);
    post(kApplicationWillResignActiveNotification);
    state_ = State::Inactive;
}

void Application::enterBackground() {
    resignActive();
    if (state_ != State::Inactive) return;
    state_ = State::Background;
    delegate_->didEnterBackground(*this);
    post(kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (state_ != State::Background) return;
    delegate_->willEnterForeground(*this);
    post(kApplicationWillEnterForegroundNotification);
    state_ = State::Inactive;
    becomeActive();
}

void Application::terminate() {
    if (state_ == State::Terminated || state_ == State::NotRunning) return;
    // The shell keeps its state on entering the background: a quit goes through it first.
    enterBackground();
    state_ = State::Terminated;
    delegate_->willTerminate(*this);
    post(kApplicationWillTerminateNotification);
}

void Application::receiveMemoryWarning() {
    delegate_->didReceiveMemoryWarning(*this);
    post(kApplicationDidReceiveMemoryWarningNotification);
}

Window& Application::keyWindow() {
    if (!window_) {
        root_ = View::create();
        content_ = View::create();
        overlay_ = std::make_shared<OverlayView>();
        root_->addSubview(content_);
        root_->addSubview(overlay_);
        window_ = std::make_unique<Window>(root_);
        interfaceOrientation_ = DeviceProfile::current().orientation();
        NotificationCenter::defaultCenter().addObserver(
            kDeviceOrientationDidChangeNotification, nullptr, [this](const Notification&) { deviceTurned(); },
            this);
        layOut();
    }
    return *window_;
}

View& Application::contentView() {
    keyWindow();
    return *content_;
}

View& Application::overlayView() {
    keyWindow();
    return *overlay_;
}

View& Application::overlayFor(View& view) {
    Application* app = sharedApplication;
    if (app != nullptr && app->window_ && view.window() == app->window_.get()) return *app->overlay_;
    View* root = &view;
    while (root->superview() != nullptr) root = root->superview();
    return *root;
}

std::shared_ptr<View> Application::makeWindow(double level) {
    keyWindow();
    auto view = std::make_shared<OverlayView>();
    view->setFrame({{0, 0}, window_->size()});
    auto at = levelWindows_.begin();
    while (at != levelWindows_.end() && at->level <= level) ++at;
    // The screens and the overlay come first in the root, then the further windows in order.
    const size_t index = 2 + static_cast<size_t>(at - levelWindows_.begin());
    levelWindows_.insert(at, LevelWindow{level, view});
    root_->insertSubview(view, index);
    return view;
}

void Application::removeWindow(View& window) {
    resignKeyWindow(window);
    for (auto it = levelWindows_.begin(); it != levelWindows_.end(); ++it) {
        if (it->view.get() != &window) continue;
        const std::shared_ptr<View> keep = it->view;
        levelWindows_.erase(it);
        keep->removeFromSuperview();
        return;
    }
}

void Application::makeKeyWindow(View& window) {
    std::erase(keyWindows_, &window);
    keyWindows_.push_back(&window);
}

void Application::resignKeyWindow(View& window) {
    std::erase(keyWindows_, &window);
}

View* Application::keyLevelWindow() const {
    return keyWindows_.empty() ? nullptr : keyWindows_.back();
}

void Application::beginIgnoringInteractionEvents() {
    ++ignoringInteraction_;
    keyWindow().setIgnoresNewTouches(true);
}

void Application::endIgnoringInteractionEvents() {
    if (ignoringInteraction_ == 0) return;
    --ignoringInteraction_;
    keyWindow().setIgnoresNewTouches(ignoringInteraction_ > 0);
}

void Application::layOut() {
    // The levels and what fills them (the screens; the sheets and dimming laid over the whole window)
    // take the new shape, and are laid out in it, before the window turns: so they have it when the
    // keyboard says where it now rests.
    const Rect was = overlay_->bounds();
    const Rect all{{0, 0}, window_->size()};
    content_->setFrame(all);
    overlay_->setFrame(all);
    for (const LevelWindow& level : levelWindows_) level.view->setFrame(all);
    for (const auto& view : content_->subviews()) view->setFrame(all);
    for (const auto& view : overlay_->subviews())
        if (view->frame() == was) view->setFrame(all);
    content_->layoutIfNeeded();
    overlay_->layoutIfNeeded();
    window_->updateOrientation();
}

void Application::setRootViewController(std::shared_ptr<ViewController> controller) {
    keyWindow();
    if (rootViewController_) {
        rootViewController_->viewWillDisappear(false);
        rootViewController_->view().removeFromSuperview();
        rootViewController_->viewDidDisappear(false);
    }
    rootViewController_ = std::move(controller);
    if (!rootViewController_) return;
    takeAnOrientationTheRootAccepts();
    View& view = rootViewController_->view();
    view.setFrame(content_->bounds());
    rootViewController_->viewWillAppear(false);
    content_->addSubview(view.shared_from_this());
    rootViewController_->viewDidAppear(false);
}

std::vector<ViewController*> Application::visibleControllers() const {
    std::vector<ViewController*> shown;
    std::function<void(ViewController*)> add = [&](ViewController* c) {
        shown.push_back(c);
        for (ViewController* child : c->visibleChildren()) add(child);
    };
    for (ViewController* c = rootViewController_.get(); c != nullptr; c = c->modalViewController()) add(c);
    return shown;
}

// ---------------------------------------------------------------- InterfaceOrientation.h
int interfaceOrientation() {
    const Application* application = Application::shared();
    return application ? application->interfaceOrientation() : DeviceProfile::current().orientation();
}

bool isInterfacePortrait() {
    const int orientation = interfaceOrientation();
    return orientation == kOrientationPortrait || orientation == kOrientationPortraitUpsideDown;
}

bool isInterfaceLandscape() {
    return !isInterfacePortrait();
}

Size interfaceScreenSize() {
    const Size screen = DeviceProfile::current().screenSize();
    return isInterfacePortrait() ? screen : Size{screen.height, screen.width};
}

// ----------------------------------------------------------------

int Application::interfaceOrientation() const {
    return window_ ? interfaceOrientation_ : DeviceProfile::current().orientation();
}

void Application::takeAnOrientationTheRootAccepts() {
    ViewController& root = *rootViewController_;
    if (root.shouldAutorotateToInterfaceOrientation(interfaceOrientation_)) return;
    for (int orientation : {kOrientationPortrait, kOrientationLandscapeRight, kOrientationLandscapeLeft,
                            kOrientationPortraitUpsideDown}) {
        if (!root.shouldAutorotateToInterfaceOrientation(orientation)) continue;
        finishTurn();
        interfaceOrientation_ = orientation;
        layOut();
        return;
    }
}

void Application::deviceTurned() {
    if (!window_) return;
    // A turn under way ends before the next one begins.
    finishTurn();
    const int to = DeviceProfile::current().orientation();
    const int from = interfaceOrientation_;
    if (to == from) return;
    auto shown = visibleControllers();
    if (shown.empty()) {
        interfaceOrientation_ = to;
        layOut();
        return;
    }
    // The screen in front decides; the interface keeps its orientation when it refuses.
    if (!shown.back()->shouldAutorotateToInterfaceOrientation(to)) return;
    for (ViewController* c : shown) c->willRotateToInterfaceOrientation(to, kRotationDuration);
    post(kApplicationWillChangeStatusBarOrientationNotification);
    // The window takes its new size now, and the screens lay themselves out for it under what they
    // put up in willRotate (a cover), which they take away when the turn is over.
    interfaceOrientation_ = to;
    layOut();
    for (ViewController* c : shown) c->willAnimateRotationToInterfaceOrientation(to, kRotationDuration);
    turningFrom_ = from;
    turnTimer_ = Timer::create(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kRotationDuration)), false,
        [this](Timer&) { finishTurn(); });
    RunLoop::main().addTimer(turnTimer_, RunLoop::kCommonModes);
}

void Application::finishTurn() {
    if (!turningFrom_) return;
    const int from = *turningFrom_;
    turningFrom_.reset();
    if (turnTimer_) turnTimer_->invalidate();
    turnTimer_.reset();
    // The screens showing now: one may have come or gone during the turn.
    for (ViewController* c : visibleControllers()) c->didRotateFromInterfaceOrientation(from);
    post(kApplicationDidChangeStatusBarOrientationNotification);
}

float Application::statusBarHeight() {
    const Application* app = shared();
    return app && app->isStatusBarHidden() ? 0 : kStatusBarHeight;
}

Rect Application::applicationFrame() {
    Application* app = shared();
    const Size screen = app ? app->keyWindow().size() : DeviceProfile::current().orientedScreenSize();
    const float top = statusBarHeight();
    return Rect{0, top, screen.width, screen.height - top};
}

void Application::setStatusBarHidden(bool hidden, bool /*animated*/) {
    statusBarHidden_ = hidden;
}

bool Application::canOpenURL(const std::string& url) const {
    return !schemeOf(url).empty();
}

bool Application::isOnScreen() const {
    return window_ && window_->isOnScreen();
}

bool Application::openURL(const std::string& url) {
    openedURLs_.push_back(url);
    if (!isOnScreen()) {
        // A file of the program's own in its caches: never through a link, never waiting on a FIFO.
        const OwnFolder caches(Folders::caches(),
                               {"the caches", [](std::string_view name) { return name == kOpenedUrlsLog; }});
        std::string why;
        if (!caches.make(&why) || !caches.append(kOpenedUrlsLog, url + "\n", &why))
            log(LogLevel::Error, "the opened link is not logged: " + why);
    }
    const std::string scheme = schemeOf(url);
    const char* mode = std::getenv("QV_OPEN_URLS");
    if (isOnScreen() || (mode != nullptr && std::string_view(mode) == "system")) openOnDesktop(url, scheme);
    return !scheme.empty();
}

namespace {

bool firstFrameWanted() {
    const char* wanted = std::getenv("QV_FIRST_FRAME");
    return wanted != nullptr && *wanted != '\0';
}

// What a screen reader would be told of the window's screen, written on stderr between the lines
// "screen" and "end of screen" for each line that comes on standard input, until it ends.
std::shared_ptr<FileSource> reportScreenOnRequest(Window& window) {
    // The source itself, for the callback to end it at the input's end.
    auto self = std::make_shared<std::weak_ptr<FileSource>>();
    auto source = RunLoop::main().addFileDescriptor(
        STDIN_FILENO, POLLIN,
        [&window, self](short) {
            char buffer[256];
            const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (length <= 0) {
                if (auto source = self->lock()) source->invalidate();
                return;
            }
            for (ssize_t i = 0; i < length; ++i) {
                if (buffer[i] != '\n') continue;
                std::fprintf(stderr, "screen\n%send of screen\n",
                             Accessibility::dumpElements(window.rootView()).c_str());
                std::fflush(stderr);
            }
        },
        RunLoop::kCommonModes);
    *self = source;
    return source;
}

void reportFirstFrame() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "first-frame %lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

}  // namespace

int Application::main(int argc, char** argv, const ApplicationDelegateFactory& factory) {
    keepPixelMemory();
    bool onScreen = false;
    std::optional<std::filesystem::path> scenario;
    std::filesystem::path out = ".";
    std::filesystem::path golden;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--window") {
            onScreen = true;
        } else if ((arg == "--scenario" || arg == "--out" || arg == "--golden") && i + 1 < argc) {
            (arg == "--out" ? out : arg == "--golden" ? golden : scenario.emplace()) = argv[++i];
        } else if (arg == "--scenario" || arg == "--out" || arg == "--golden") {
            std::cerr << std::filesystem::path(argv[0]).filename().string() << ": " << arg
                      << " needs a value\n";
            return 2;
        } else {
            rest.emplace_back(arg);
        }
    }
    Application app(factory());
    app.arguments_ = std::move(rest);
    app.programName_ = std::filesystem::path(argv[0]).filename().string();
    const int status = scenario   ? app.runScenario(*scenario, out, golden, onScreen)
                       : onScreen ? app.runInWindow()
                                  : app.runHeadless();
    app.terminate();
    app.tearDown();
    return status;
}

int Application::runScenario(const std::filesystem::path& file, const std::filesystem::path& out,
                             const std::filesystem::path& golden, bool onScreen) {
    Error error;
    auto script = Scenario::load(file, &error);
    if (!script) {
        std::cerr << programName_ << ": " << error.description() << '\n';
        return 1;
    }
    ScenarioRunner runner(*this, {.outputDir = out, .goldenDir = golden, .onScreen = onScreen});
    const auto failure = runner.run(*script);
    if (failure) std::cerr << programName_ << ": " << failure->description() << '\n';
    // Ended on the scenario's virtual clock, which its runner gives back.
    terminate();
    tearDown();
    return failure ? 1 : 0;
}

// The signals are taken before the launch, which opens what a run uses: a run they could not end in
// order, its state saved, is not started.
bool Application::holdsEndSignals(const EndSignals& signals) const {
    if (signals.held()) return true;
    std::cerr << programName_ << ": " << signals.failure() << '\n';
    return false;
}

int Application::runHeadless() {
    bool ended = false;
    EndSignals signals([&](int) { ended = true; });
    if (!holdsEndSignals(signals) || !launch()) return 1;
    if (firstFrameWanted()) {
        keyWindow().snapshot();
        reportFirstFrame();
        ended = true;
    }
    RunLoop::main().runUntil([&] { return ended; });
    terminate();
    return 0;
}

int Application::runInWindow() {
    std::string error;
    if (!keyWindow().openOnScreen(&error)) {
        std::cerr << programName_ << ": no window: " << error << '\n';
        return 1;
    }
    EndSignals signals([&](int) { window_->close(); });
    if (!holdsEndSignals(signals) || !launch()) return 1;
    window_->setLifecycleHandler([this](Window::LifecycleEvent event) {
        switch (event) {
            case Window::LifecycleEvent::Minimized:
                enterBackground();
                break;
            case Window::LifecycleEvent::Restored:
                enterForeground();
                break;
            case Window::LifecycleEvent::FocusGained:
                enterForeground(), becomeActive();
                break;
            case Window::LifecycleEvent::FocusLost:
                resignActive();
                break;
        }
    });
    if (firstFrameWanted()) {
        window_->setPresentHandler([this] {
            if (window_->presentedFrames() != 1) return;
            reportFirstFrame();
            window_->close();
        });
    }
    // Kept for as long as the window runs.
    std::shared_ptr<FileSource> screenReport;
    if (const char* report = std::getenv("QV_SCREEN_REPORT"); report != nullptr && *report != '\0')
        screenReport = reportScreenOnRequest(*window_);
    window_->run();
    if (screenReport) screenReport->invalidate();
    if (const char* count = std::getenv("QV_FRAME_COUNT"); count != nullptr && *count != '\0')
        std::fprintf(stderr, "frames %d\n", window_->presentedFrames());
    terminate();
    return 0;
}

}  // namespace platform::ui
