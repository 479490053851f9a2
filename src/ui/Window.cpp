#include "ui/Window.h"

#include "platform/Assert.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/Accelerometer.h"
#include "ui/AnimationClock.h"
#include "ui/DeviceProfile.h"
#include "ui/DisplayLink.h"
#include "ui/InterfaceOrientation.h"
#include "ui/Transaction.h"
#include "ui/controls/Keyboard.h"
#include "ui/controls/Pasteboard.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>

namespace platform::ui {
namespace {

constexpr int kMouseFinger = 1;
constexpr int kMiddleButtonFinger = 2;  // the tap a middle click makes before it pastes
constexpr int kPinchFingers[2] = {10, 11};
constexpr double kPinchIdle = 0.4;  // seconds without a wheel step that end a pinch
constexpr double kTiltStep = 5;     // degrees per press of ctrl + an arrow key
// A touch counts as a further tap when it comes down this soon and this near after a tap, which
// moved no more than kTapSlop from where it came down (seconds, points).
constexpr double kMultipleTapInterval = 0.35;
constexpr float kMultipleTapDistance = 30;
constexpr float kTapSlop = 10;
// While nothing but pulses (repeating opacity animations) changes, frames come at this interval
// (seconds) rather than at the screen's rate: a slow pulse looks as smooth at 15 frames a second and
// costs a quarter.
constexpr double kPulseFrameInterval = 1.0 / 15;
constexpr int kQuietLinkInterval = 4;  // display link turns: at 15 a second
// Frames come at most at the screen's rate; the slack takes in the rounding of a clock that counts
// whole nanoseconds, so that frames a refresh apart are not held back.
constexpr double kShortestFrameInterval = DisplayLink::kRefreshInterval - 1e-6;
// A pulse that is dear to draw (seen through a translucent overlay, which must be drawn again over
// it) comes less often, so that its frames cost at most this share of a core; never slower than
// kSlowestPulseFrameInterval, where a slow fade still reads as one.
constexpr double kPulseDrawingShare = 0.005;
constexpr double kSlowestPulseFrameInterval = 1.0 / 6;

// Processor time this thread has used: what a frame costs, whatever else the machine runs.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The window's own layer holds the root view's and the keyboard's; it follows the screen at once.
class Unanimated : public LayerDelegate {
public:
    bool allowsImplicitAnimation(const Layer&, std::string_view) override { return false; }
};
Unanimated unanimated;

bool isTerminal(GestureState state) {
    return state == GestureState::Failed || state == GestureState::Ended || state == GestureState::Cancelled;
}

// Touches gathered by whom they go to, in order of first appearance.
template <class Key>
using Groups = std::vector<std::pair<std::shared_ptr<Key>, std::vector<Touch*>>>;

template <class Key>
void addTo(Groups<Key>& groups, const std::shared_ptr<Key>& key, Touch* touch) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == key; });
    if (it == groups.end()) it = groups.insert(groups.end(), {key, {}});
    it->second.push_back(touch);
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// SDL's drivers for the displays the environment names, X first (the window's own code speaks X);
// empty when it names none.
std::string displayDrivers() {
    std::string drivers = isSet("DISPLAY") ? "x11" : "";
    if (isSet("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
    return drivers;
}

// Whether a window of SDL's video driver of that name is one a person sees, or one SDL_VIDEODRIVER
// asked for (the off-screen driver, for a run without a screen).
bool driverWanted(const char* driver) {
    if (driver == nullptr) return false;
    const std::string_view name(driver);
    if (name != "offscreen" && name != "dummy") return true;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return asked != nullptr && std::string_view(asked).find(name) != std::string_view::npos;
}

// Why no window opens, naming the display tried.
std::string noDisplay() {
    if (!isSet("DISPLAY")) return "no display: DISPLAY is not set";
    return std::string("no display: DISPLAY=") + std::getenv("DISPLAY") +
           " names no X server this program can reach";
}

}  // namespace

Window::Window(std::shared_ptr<View> rootView) : root_(std::move(rootView)), layer_(Layer::create()) {
    QV_ASSERT(root_ != nullptr, "a window needs a root view");
    root_->window_ = this;
    layer_->setDelegate(&unanimated);
    layer_->addSublayer(root_->layer());
    updateOrientation();
}

Window::~Window() {
    root_->window_ = nullptr;
    if (keyboard_) keyboard_->window_ = nullptr;
    layer_->setDelegate(nullptr);
    clipboard_.reset();
    if (sdlWindow_ != nullptr) {
        SDL_DestroyWindow(sdlWindow_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

void Window::viewLeaving(View& view) {
    View* responder = firstResponder();
    for (View* v = responder; v != nullptr; v = v->superview()) {
        if (v != &view) continue;
        if (responder->resignFirstResponder()) return;
        // One that will not let go cannot stay in a window it left.
        auto keep = responder->shared_from_this();
        firstResponder_.reset();
        responder->didResignFirstResponder();
        firstResponderDidChange();
        return;
    }
}

std::shared_ptr<View> Window::focusedInput() const {
    auto responder = firstResponder_.lock();
    return dynamic_cast<TextInput*>(responder.get()) != nullptr ? responder : nullptr;
}

bool Window::focusedInputIsCovered() const {
    const auto input = focusedInput();
    if (!input) return false;
    const Rect bounds = input->bounds();
    const Point centre = input->convertPointTo({bounds.midX(), bounds.midY()}, nullptr);
    View* hit = root_->hitTest(root_->convertPointFrom(centre, nullptr));
    if (hit == nullptr) return false;
    // The input itself or a part of it; or a view holding it, where the centre is clipped away.
    for (const View* v = hit; v != nullptr; v = v->superview())
        if (v == input.get()) return false;
    for (const View* v = input->superview(); v != nullptr; v = v->superview())
        if (v == hit) return false;
    return true;
}

void Window::firstResponderDidChange() {
    const auto input = focusedInput();
    if (input && !keyboard_) {
        keyboard_ = std::make_shared<Keyboard>();
        keyboard_->window_ = this;
        keyboard_->setFrame(keyboard_->frameDown());
        layer_->addSublayer(keyboard_->layer());
    }
    if (!keyboard_) return;
    if (input) {
        keyboard_->attach(input);
    } else {
        keyboard_->detach();
    }
}

Size Window::size() const {
    return interfaceScreenSize();
}

float Window::scale() const {
    return DeviceProfile::current().screenScale();
}

void Window::updateOrientation() {
    const Size s = size();
    layer_->setFrame({0, 0, s.width, s.height});
    root_->setFrame({0, 0, s.width, s.height});
    if (keyboard_) keyboard_->windowDidTurn();
    if (sdlWindow_ != nullptr) {
        SDL_SetWindowSize(sdlWindow_, static_cast<int>(std::ceil(s.width * scale())),
                          static_cast<int>(std::ceil(s.height * scale())));
    }
}

Bitmap Window::snapshot() {
    Transaction::flush();
    // The renderer now draws the next frame on this one, not on what the screen shows.
    presentWhole_ = true;
    return render(*layer_, mediaTime(), scale());
}

Window::ActiveTouch* Window::find(const Touch* touch) {
    auto it = touches_.find(touch->identifier());
    return it == touches_.end() ? nullptr : &it->second;
}

void Window::sendTouches(const std::vector<TouchInput>& inputs) {
    const double now = mediaTime();
    std::vector<Touch*> began, moved, ended, cancelled;
    for (const TouchInput& input : inputs) {
        if (input.phase == TouchPhase::Began) {
            if (!ignoresNewTouches_) beginTouch(input, now, began);
            continue;
        }
        auto it = touches_.find(input.id);
        if (it == touches_.end()) continue;
        Touch& touch = *it->second.touch;
        touch.previous_ = touch.location_;
        touch.location_ = input.location;
        touch.timestamp_ = now;
        touch.phase_ = input.phase;
        switch (input.phase) {
            case TouchPhase::Ended:
                ended.push_back(&touch);
                break;
            case TouchPhase::Cancelled:
                cancelled.push_back(&touch);
                break;
            default:
                moved.push_back(&touch);
        }
    }
    deliver(TouchPhase::Began, began);
    deliver(TouchPhase::Moved, moved);
    deliver(TouchPhase::Ended, ended);
    deliver(TouchPhase::Cancelled, cancelled);
    for (Touch* touch : ended) {
        const Point moved{touch->location_.x - touch->start_.x, touch->location_.y - touch->start_.y};
        const bool tap = std::hypot(moved.x, moved.y) <= kTapSlop;
        lastTap_ = tap ? LastTap{now, touch->location_, touch->tapCount_} : LastTap{};
    }
    for (const auto* lifted : {&ended, &cancelled}) {
        for (Touch* touch : *lifted) touches_.erase(touch->identifier());
    }
    if (!touches_.empty()) return;
    // Every finger is up: the recognisers start afresh.
    for (auto& recognizer : std::exchange(participants_, {})) {
        recognizer->touches_.clear();
        recognizer->state_ = GestureState::Possible;
        recognizer->reset();
    }
}

View* Window::viewAt(Point location) const {
    View* hit = nullptr;
    if (keyboard_ && !focusedInputIsCovered())
        hit = keyboard_->hitTest(keyboard_->convertPointFrom(location, nullptr));
    if (hit == nullptr) hit = root_->hitTest(root_->convertPointFrom(location, nullptr));
    return hit;
}

void Window::beginTouch(const TouchInput& input, double now, std::vector<Touch*>& began) {
    if (touches_.count(input.id) != 0) return;
    ActiveTouch active;
    active.touch = std::make_unique<Touch>();
    Touch& touch = *active.touch;
    touch.id_ = input.id;
    touch.phase_ = TouchPhase::Began;
    touch.timestamp_ = now;
    touch.location_ = touch.previous_ = touch.start_ = input.location;
    const Point fromTap{input.location.x - lastTap_.location.x, input.location.y - lastTap_.location.y};
    const bool again = lastTap_.count > 0 && now - lastTap_.time <= kMultipleTapInterval &&
                       std::hypot(fromTap.x, fromTap.y) <= kMultipleTapDistance;
    touch.tapCount_ = again ? lastTap_.count + 1 : 1;
    View* hit = viewAt(input.location);
    if (hit != nullptr) active.view = hit->shared_from_this();
    touch.view_ = active.view;
    // The recognisers of the view touched and of the views around it, nearest first.
    for (View* view = hit; view != nullptr; view = view->superview()) {
        for (const auto& recognizer : view->gestureRecognizers()) {
            if (!recognizer->isEnabled() || isTerminal(recognizer->state())) continue;
            if (recognizer->delegate() && !recognizer->delegate()->shouldReceiveTouch(*recognizer, touch))
                continue;
            active.recognizers.push_back(recognizer);
            if (std::find(participants_.begin(), participants_.end(), recognizer) == participants_.end()) {
                participants_.push_back(recognizer);
            }
        }
    }
    began.push_back(&touch);
    touches_.emplace(input.id, std::move(active));
}

void Window::deliver(TouchPhase phase, const std::vector<Touch*>& touches) {
    if (touches.empty()) return;
    std::vector<std::pair<std::shared_ptr<GestureRecognizer>, std::vector<Touch*>>> groups;
    for (Touch* touch : touches) {
        for (const auto& recognizer : find(touch)->recognizers) {
            auto it =
                std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == recognizer; });
            if (it == groups.end()) it = groups.insert(groups.end(), {recognizer, {}});
            it->second.push_back(touch);
        }
    }
    const bool lifting = phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
    for (auto& [recognizer, own] : groups) {
        auto& followed = recognizer->touches_;
        if (phase == TouchPhase::Began) followed.insert(followed.end(), own.begin(), own.end());
        const GestureState before = recognizer->state_;
        if (!isTerminal(before)) sendPhase(*recognizer, phase, own);
        if (!followed.empty()) recognizer->lastCentroid_ = recognizer->centroid();
        afterRecognizer(*recognizer, before);
        if (lifting) {
            const std::vector<Touch*>& lifted = own;  // a lambda may not capture a structured binding
            std::erase_if(followed,
                          [&](Touch* t) { return std::count(lifted.begin(), lifted.end(), t) != 0; });
        }
    }
    std::vector<Touch*> forViews;
    for (Touch* touch : touches) {
        if (find(touch)->toView) forViews.push_back(touch);
    }
    deliverToViews(phase, forViews);
}

void Window::afterRecognizer(GestureRecognizer& recognizer, GestureState before) {
    const GestureState now = recognizer.state_;
    if (before != GestureState::Possible || (now != GestureState::Began && now != GestureState::Ended))
        return;
    // The first to recognise takes its touches: the other recognisers fail, the view lets them go.
    std::vector<Touch*> cancelled;
    for (Touch* touch : recognizer.touches_) {
        ActiveTouch* active = find(touch);
        if (active == nullptr) continue;
        for (const auto& other : active->recognizers) {
            if (other.get() != &recognizer && other->state_ == GestureState::Possible)
                other->state_ = GestureState::Failed;
        }
        if (recognizer.cancelsTouchesInView() && active->toView) {
            active->toView = false;
            cancelled.push_back(touch);
        }
    }
    deliverToViews(TouchPhase::Cancelled, cancelled);
}

void Window::deliverToViews(TouchPhase phase, const std::vector<Touch*>& touches) {
    Groups<View> groups;
    for (Touch* touch : touches) {
        if (auto view = touch->view()) addTo(groups, view, touch);
    }
    for (auto& [view, own] : groups) sendPhase(*view, phase, own);
}

template <class Target>
void Window::sendPhase(Target& target, TouchPhase phase, const std::vector<Touch*>& touches) {
    switch (phase) {
        case TouchPhase::Began:
            target.touchesBegan(touches);
            break;
        case TouchPhase::Ended:
            target.touchesEnded(touches);
            break;
        case TouchPhase::Cancelled:
            target.touchesCancelled(touches);
            break;
        default:
            target.touchesMoved(touches);
    }
}

bool Window::openOnScreen(std::string* error) {
    if (sdlWindow_ != nullptr) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Frames are drawn by the CPU: the window's plain framebuffer is enough, no OpenGL behind it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Left to itself, SDL tries every driver it has and, with no display to reach, ends on one that
    // shows nothing: the program would run unseen, as if it hung. It tries the displays the
    // environment names, unless SDL_VIDEODRIVER chooses.
    const bool asked = isSet("SDL_VIDEODRIVER");
    if (asked) {
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);  // the variable's choice, over one made here before
    } else {
        const std::string drivers = displayDrivers();
        if (drivers.empty()) {
            if (error) *error = noDisplay();
            return false;
        }
        // Over the variable, which may be set and empty.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // A driver asked for says itself what failed.
        if (error) *error = asked ? SDL_GetError() : noDisplay();
        return false;
    }
    if (!driverWanted(SDL_GetCurrentVideoDriver())) {
        if (error) *error = noDisplay();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    const Size s = size();
    sdlWindow_ = SDL_CreateWindow("QAX", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  static_cast<int>(std::ceil(s.width * scale())),
                                  static_cast<int>(std::ceil(s.height * scale())), SDL_WINDOW_SHOWN);
    if (sdlWindow_ == nullptr) {
        if (error) *error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // Typed text arrives as text events, composed as the desktop's keyboard layout says.
    SDL_StartTextInput();
    return true;
}

void Window::presentFrame() {
    const Bitmap frame = snapshot();
    const std::uint64_t generation = detail::lookGeneration();
    if (show(frame, {})) presentedGeneration_ = generation, presentWhole_ = false;
}

bool Window::presentIfChanged() {
    if (sdlWindow_ == nullptr) return false;
    Transaction::flush();
    const std::uint64_t generation = detail::lookGeneration();
    const double now = mediaTime();
    bool pulsesOnly = false;
    if (generation == presentedGeneration_ && !presentWhole_) {
        const auto& clock = detail::AnimationClock::shared();
        if (!clock.animatesWithin(*layer_)) return false;
        pulsesOnly = clock.onlyPulsesWithin(*layer_);
        // Half a refresh early still counts, so that a late turn of the link does not skip a frame.
        if (pulsesOnly && now - lastFrameTime_ < pulseFrameInterval() - DisplayLink::kRefreshInterval / 2)
            return false;
    }
    // At most a frame a refresh, however often input or answers change what shows: a change that
    // comes sooner shows at the next refresh (run() wakes for it).
    if (now - lastFrameTime_ < kShortestFrameInterval) {
        frameDeferred_ = true;
        return false;
    }
    frameDeferred_ = false;
    const double started = threadSeconds();
    std::vector<PixelRect> changed;
    const Bitmap frame = render(*layer_, now, scale(), &changed);
    presentedGeneration_ = generation;
    if (!presentWhole_ && changed.empty()) return false;
    if (!show(frame, presentWhole_ ? std::vector<PixelRect>{} : changed)) return false;
    if (pulsesOnly) pulseFrameCost_ += (threadSeconds() - started - pulseFrameCost_) / 4;
    presentWhole_ = false;
    lastFrameTime_ = now;
    return true;
}

double Window::pulseFrameInterval() const {
    // Virtual time (a test) keeps one rate, so that its frames do not depend on the machine.
    if (Clock::isVirtual()) return kPulseFrameInterval;
    return std::clamp(pulseFrameCost_ / kPulseDrawingShare, kPulseFrameInterval, kSlowestPulseFrameInterval);
}

bool Window::show(const Bitmap& frame, const std::vector<PixelRect>& rects) {
    if (sdlWindow_ == nullptr || frame.isEmpty()) return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(sdlWindow_, &w, &h);
    if (w != frame.width() || h != frame.height())
        SDL_SetWindowSize(sdlWindow_, frame.width(), frame.height());
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow_);
    if (surface == nullptr) return false;
    cairo_surface_t* pixels = frame.image()->surface();
    const int width = std::min(frame.width(), surface->w);
    const int height = std::min(frame.height(), surface->h);
    // A surface made anew (the window resized) holds nothing yet.
    const bool whole = rects.empty() || surface != lastSurface_;
    lastSurface_ = surface;
    std::vector<SDL_Rect> areas;
    if (whole) {
        areas.push_back({0, 0, width, height});
    } else {
        for (const PixelRect& r : rects) {
            const int x0 = std::clamp(r.x, 0, width), y0 = std::clamp(r.y, 0, height);
            const int x1 = std::clamp(r.x + r.width, 0, width), y1 = std::clamp(r.y + r.height, 0, height);
            if (x1 > x0 && y1 > y0) areas.push_back({x0, y0, x1 - x0, y1 - y0});
        }
        if (areas.empty()) return false;
    }
    const int stride = cairo_image_surface_get_stride(pixels);
    const auto* data = cairo_image_surface_get_data(pixels);
    const int bytesPerPixel = surface->format->BytesPerPixel;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    // Premultiplied ARGB onto the window: what shows is the frame over black.
    for (const SDL_Rect& a : areas) {
        SDL_ConvertPixels(
            a.w, a.h, SDL_PIXELFORMAT_ARGB8888, data + a.y * stride + a.x * 4, stride,
            surface->format->format,
            static_cast<std::uint8_t*>(surface->pixels) + a.y * surface->pitch + a.x * bytesPerPixel,
            surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurfaceRects(sdlWindow_, areas.data(), static_cast<int>(areas.size()));
    ++presentedFrames_;
    if (presentHandler_) presentHandler_();
    return true;
}

void Window::run() {
    if (!openOnScreen()) return;
    closed_ = false;
    clipboard_ = std::make_unique<detail::DesktopClipboardMirror>(nativeDisplay(), nativeWindow());
    // The link only looks for input at the screen's rate; a frame is drawn after any pass of the loop
    // that changed what shows (input, an answer handed over, a timer) or while something animates.
    auto link = DisplayLink::create([this](DisplayLink&) {
        handleEvents();
        clipboard_->poll();
    });
    link->addToRunLoop(RunLoop::main(), RunLoop::kCommonModes);
    // Input wakes the loop as it arrives on the display connection, so that a key is answered at once
    // while the link turns at a pulse's slow rate. In virtual time (a test) the link's turns follow
    // the virtual clock and take the input.
    std::shared_ptr<FileSource> input;
    if (const int fd = Clock::isVirtual() ? -1 : displayConnection(); fd >= 0)
        input = RunLoop::main().addFileDescriptor(
            fd, POLLIN, [this](short) { handleEvents(); }, RunLoop::kCommonModes);
    presentWhole_ = true;
    presentIfChanged();
    // In virtual time (a test) the frames follow the virtual clock, which moves on by itself.
    const auto until = Clock::isVirtual() ? std::optional(Clock::time_point::max()) : std::nullopt;
    std::shared_ptr<Timer> nextFrame;  // wakes the loop for a frame held back to the screen's rate
    RunLoop::main().runUntil(
        [this, &link, &input, &nextFrame] {
            // Drawing talks to the display and may queue input that the connection no longer
            // signals: it is taken at once.
            if (!closed_ && presentIfChanged() && input) handleEvents();
            if (frameDeferred_ && !(nextFrame && nextFrame->isValid())) {
                const double wait =
                    std::max(0.0, lastFrameTime_ + DisplayLink::kRefreshInterval - mediaTime());
                nextFrame = RunLoop::main().performAfterDelay(
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait)), [] {},
                    nullptr, RunLoop::kCommonModes);
            }
            // The link looks for input at the screen's rate while a finger is down or something
            // moves; a window that is still or only pulses turns it at the pulse's rate, the display
            // connection waking it for input.
            const auto& clock = detail::AnimationClock::shared();
            const bool quiet = touches_.empty() && !pinching_ && clock.onlyPulsesWithin(*layer_);
            const int interval = quiet ? kQuietLinkInterval : 1;
            if (link->frameInterval() != interval) link->setFrameInterval(interval);
            return closed_;
        },
        until);
    link->invalidate();
    if (nextFrame) nextFrame->invalidate();
    if (input) input->invalidate();
    clipboard_.reset();
}

int Window::displayConnection() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdlWindow_ == nullptr || !SDL_GetWindowWMInfo(sdlWindow_, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
    return -1;
}

void Window::close() {
    closed_ = true;
    RunLoop::main().wakeUp();
}

void Window::windowEvent(int sdlEvent) {
    // The desktop may have lost what the window showed: it is shown whole again.
    if (sdlEvent == SDL_WINDOWEVENT_EXPOSED || sdlEvent == SDL_WINDOWEVENT_SIZE_CHANGED) presentWhole_ = true;
    if (!lifecycleHandler_) return;
    switch (sdlEvent) {
        case SDL_WINDOWEVENT_MINIMIZED:
            lifecycleHandler_(LifecycleEvent::Minimized);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            lifecycleHandler_(LifecycleEvent::Restored);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            lifecycleHandler_(LifecycleEvent::FocusGained);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            lifecycleHandler_(LifecycleEvent::FocusLost);
            break;
        default:
            break;
    }
}

void Window::turn() {
    // Each press turns the device a quarter further: portrait, landscape right, upside down, landscape left.
    static constexpr int next[] = {0, 3, 4, 2, 1};
    DeviceProfile& device = DeviceProfile::current();
    device.setOrientation(next[device.orientation()]);
    updateOrientation();
}

void Window::tilt(double roll, double pitch) {
    roll_ = std::clamp(roll_ + roll, -90.0, 90.0);
    pitch_ = std::clamp(pitch_ + pitch, -90.0, 90.0);
    const double r = roll_ * std::numbers::pi / 180, p = pitch_ * std::numbers::pi / 180;
    Accelerometer::shared().setCurrentAcceleration(std::sin(r), -std::cos(r) * std::cos(p),
                                                   -std::cos(r) * std::sin(p));
}

namespace {

// The frontmost visible view of view's tree with an escape action: subviews front to back, each
// before the view that holds it.
View* frontmostEscapable(View& view) {
    if (view.isHidden() || !(view.alpha() > 0)) return nullptr;
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (View* found = frontmostEscapable(**it)) return found;
    }
    return view.escapeAction() ? &view : nullptr;
}

}  // namespace

View* Window::escapeTarget() const {
    return frontmostEscapable(*root_);
}

bool Window::escape() {
    View* target = escapeTarget();
    if (target == nullptr) return false;
    // The action may take its view away.
    const auto keep = target->shared_from_this();
    const auto action = target->escapeAction();
    action();
    return true;
}

void Window::handleKey(int key, unsigned modifiers) {
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    if (key == SDLK_ESCAPE) {
        escape();
        return;
    }
    // The window's own keys: chords with ctrl, so that plain keys stay the typist's.
    if (ctrl) {
        switch (key) {
            case SDLK_q:
                closed_ = true;
                return;
            case SDLK_o:
                turn();
                return;
            case SDLK_LEFT:
                return tilt(-kTiltStep, 0);
            case SDLK_RIGHT:
                return tilt(kTiltStep, 0);
            case SDLK_UP:
                return tilt(0, kTiltStep);
            case SDLK_DOWN:
                return tilt(0, -kTiltStep);
            default:
                break;
        }
    }
    const auto focused = focusedInput();
    auto* input = dynamic_cast<TextInput*>(focused.get());
    if (input == nullptr) {
        if (keyHandler_) keyHandler_(key);
        return;
    }
    // Printable keys arrive as text events; these are the editing keys. Both reach the focused input
    // even while an alert or a sheet lies over it: a notice that comes up mid-typing takes nothing typed
    // (Escape is its way out).
    switch (key) {
        case SDLK_BACKSPACE:
            return input->deleteBackward();
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return input->insertText("\n");
        case SDLK_LEFT:
            return input->moveCaret(-1);
        case SDLK_RIGHT:
            return input->moveCaret(1);
        case SDLK_HOME:
        case SDLK_UP:
            return input->moveCaretToEnd(false);
        case SDLK_END:
        case SDLK_DOWN:
            return input->moveCaretToEnd(true);
        default:
            break;
    }
    if (!ctrl) return;
    if (key == SDLK_v) {
        // In a window the desktop's clipboard holds what was copied last, here or in another program.
        if (clipboard_) {
            pasteAnswer(*input, clipboard_->clipboardText(input->maximumPasteBytes()));
        } else {
            input->paste();
        }
    }
    if (key == SDLK_c) input->copy();
    if (key == SDLK_x) input->cut();
    if (key == SDLK_a) input->selectAll();
}

void Window::pasteSelection(Point location) {
    View* input = viewAt(location);
    while (input != nullptr && dynamic_cast<TextInput*>(input) == nullptr) input = input->superview();
    if (input == nullptr) return;
    // As a tap there would: the input takes the focus, and the caret goes where the pointer is.
    sendTouches({{kMiddleButtonFinger, TouchPhase::Began, location}});
    sendTouches({{kMiddleButtonFinger, TouchPhase::Ended, location}});
    if (firstResponder() != input || !clipboard_) return;
    auto& text = dynamic_cast<TextInput&>(*input);
    pasteAnswer(text, clipboard_->primarySelectionText(text.maximumPasteBytes()));
}

void Window::pasteAnswer(TextInput& input, const detail::XSelectionReader::Answer& answer) {
    using Outcome = detail::XSelectionReader::Outcome;
    switch (answer.outcome) {
        case Outcome::Text:
            input.pasteText(answer.text);
            break;
        case Outcome::TooLong:
        case Outcome::NoAnswer:
            // Nothing goes in, and the input says so rather than staying as it was.
            input.refusePaste();
            break;
        case Outcome::NoText:
            break;
    }
}

void Window::handleEvents() {
    const float k = scale();
    auto endPinch = [this] {
        if (!pinching_) return;
        pinching_ = false;
        const float h = pinchDistance_ / 2;
        sendTouches({{kPinchFingers[0], TouchPhase::Ended, {pinchCenter_.x - h, pinchCenter_.y}},
                     {kPinchFingers[1], TouchPhase::Ended, {pinchCenter_.x + h, pinchCenter_.y}}});
    };
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                closed_ = true;
                break;
            case SDL_WINDOWEVENT:
                windowEvent(event.window.event);
                break;
            case SDL_TEXTINPUT:
                if (keyboard_ && focusedInput()) keyboard_->typeText(event.text.text);
                break;
            case SDL_KEYDOWN:
                handleKey(static_cast<int>(event.key.keysym.sym), event.key.keysym.mod);
                break;
            case SDL_KEYUP:
                if (event.key.keysym.sym == SDLK_LCTRL || event.key.keysym.sym == SDLK_RCTRL) endPinch();
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (event.button.button == SDL_BUTTON_MIDDLE)
                    pasteSelection({event.button.x / k, event.button.y / k});
                if (event.button.button != SDL_BUTTON_LEFT) break;
                endPinch();
                sendTouches({{kMouseFinger, TouchPhase::Began, {event.button.x / k, event.button.y / k}}});
                break;
            case SDL_MOUSEMOTION:
                if ((event.motion.state & SDL_BUTTON_LMASK) == 0) break;
                sendTouches({{kMouseFinger, TouchPhase::Moved, {event.motion.x / k, event.motion.y / k}}});
                break;
            case SDL_MOUSEBUTTONUP:
                if (event.button.button != SDL_BUTTON_LEFT) break;
                sendTouches({{kMouseFinger, TouchPhase::Ended, {event.button.x / k, event.button.y / k}}});
                break;
            case SDL_MOUSEWHEEL: {
                if ((SDL_GetModState() & KMOD_CTRL) == 0 || event.wheel.y == 0) break;
                if (!pinching_) {
                    int mx = 0, my = 0;
                    SDL_GetMouseState(&mx, &my);
                    pinchCenter_ = {mx / k, my / k};
                    pinchDistance_ = 100;
                    pinching_ = true;
                    sendTouches(
                        {{kPinchFingers[0], TouchPhase::Began, {pinchCenter_.x - 50, pinchCenter_.y}},
                         {kPinchFingers[1], TouchPhase::Began, {pinchCenter_.x + 50, pinchCenter_.y}}});
                }
                pinchDistance_ = std::clamp(
                    pinchDistance_ * std::pow(1.1f, static_cast<float>(event.wheel.y)), 10.0f, 2000.0f);
                const float h = pinchDistance_ / 2;
                sendTouches({{kPinchFingers[0], TouchPhase::Moved, {pinchCenter_.x - h, pinchCenter_.y}},
                             {kPinchFingers[1], TouchPhase::Moved, {pinchCenter_.x + h, pinchCenter_.y}}});
                lastWheel_ = mediaTime();
                break;
            }
            default:
                break;
        }
    }
    if (pinching_ && mediaTime() - lastWheel_ > kPinchIdle) endPinch();
}

}  // namespace platform::ui
