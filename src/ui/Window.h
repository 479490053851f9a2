// The window shows a root view at the screen's size in the interface's orientation
// (InterfaceOrientation.h), and above it the simulated keyboard while a text input is its first
// responder (controls/Keyboard.h). It
// turns touches into touch phases and gesture recogniser input for the views under them, and draws
// both: headless, as a bitmap of the current media time (virtual in tests), or on screen in an SDL2
// window that runs in real time. There the mouse is one finger and ctrl + wheel pinches; typed text,
// and keys without ctrl, go to the focused text input (arrows move its caret, ctrl + v, c, x and a are
// its paste, copy, cut and select all; ctrl + v pastes the desktop's clipboard, whichever program
// copied, or shows the input refuse a text too long for it), even while an alert or a sheet lies over
// it (nothing typed is lost to a notice that comes up mid-typing), and the middle button pastes the
// desktop's primary selection into the text input under the pointer, as X programs do; the window's
// own keys are chords: ctrl + arrows tilt the accelerometer, ctrl + o turns the device, ctrl + q
// closes. Escape, focused input or not, is the way back out of the frontmost sheet, alert or pop-over
// (escape()).
#pragma once

#include "ui/GestureRecognizer.h"
#include "ui/Render.h"
#include "ui/View.h"
#include "ui/XSelection.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace platform::ui {

class Keyboard;
class TextInput;

namespace detail {
class DesktopClipboardMirror;
}

class Window {
public:
    explicit Window(std::shared_ptr<View> rootView);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    View& rootView() const { return *root_; }
    // What the window draws: the root view's layer and, above it, the keyboard's.
    const std::shared_ptr<Layer>& layer() const { return layer_; }
    // The keyboard; null until a text input first became the first responder.
    Keyboard* keyboard() const { return keyboard_.get(); }
    // Points, and pixels per point, from the current device profile.
    Size size() const;
    float scale() const;

    // One finger's change, in window points.
    struct TouchInput {
        int id = 0;
        TouchPhase phase = TouchPhase::Began;
        Point location;
    };
    // Delivers the changes at the current media time: recognisers first, then the views.
    void sendTouches(const std::vector<TouchInput>& touches);

    // While set, new touches are dropped (those already down carry on): the application suspends
    // interaction during some animations.
    void setIgnoresNewTouches(bool ignores) { ignoresNewTouches_ = ignores; }
    bool ignoresNewTouches() const { return ignoresNewTouches_; }

    // The view a finger put down at location (window points) touches: the keyboard's, else the root
    // view's; null for none.
    View* viewAt(Point location) const;

    // The view typed text and keys go to (View::becomeFirstResponder), or null.
    View* firstResponder() const { return firstResponder_.lock().get(); }
    // The Escape key: runs the escape action (View::setEscapeAction) of the frontmost visible view
    // that has one (front to back, a view's subviews before itself); false when none has.
    bool escape();
    // The view whose escape action Escape would run now, or null.
    View* escapeTarget() const;

    // Gives the root view the screen's size in the interface's orientation (after a turn).
    void updateOrientation();
    // Turns the device a quarter further, as ctrl + o does on screen: portrait, landscape right, upside
    // down, landscape left.
    void turn();
    // Commits the implicit transaction and draws the root view at the current media time.
    Bitmap snapshot();

    // --- On screen. Opens an SDL2 window of size × scale pixels; false (with the reason) when there
    // is no display.
    bool openOnScreen(std::string* error = nullptr);
    bool isOnScreen() const { return sdlWindow_ != nullptr; }
    // Draws the current frame (snapshot) into the window, whole.
    void presentFrame();
    // Draws a frame into the window when what it shows may have changed since the last one: a
    // layer's look (and the keyboard's), an animation running under it, the window uncovered; but no
    // sooner than a refresh (DisplayLink::kRefreshInterval) after the last frame. Only the pixels that
    // changed are copied. True when a frame went to the screen.
    bool presentIfChanged();
    // Frames that went to the screen so far; the handler runs after each.
    int presentedFrames() const { return presentedFrames_; }
    void setPresentHandler(std::function<void()> handler) { presentHandler_ = std::move(handler); }
    // Shows frames (at most at the screen's 60 Hz, however fast input comes; none while nothing
    // changes) and turns input into touches, tilt and turns until the window is closed;
    // meanwhile the general pasteboard's string and the desktop's clipboard follow each other.
    void run();
    // On screen, while no text input is focused, the keys the window does not take itself (its
    // chords with ctrl) go to the handler, as their SDL key codes (a letter's is its lower-case
    // character).
    void setKeyHandler(std::function<void(int key)> handler) { keyHandler_ = std::move(handler); }
    // Ends run() after the current frame (as closing the window does).
    void close();
    // What happens to the window on screen, for the application's life (Application.h).
    enum class LifecycleEvent { Minimized, Restored, FocusGained, FocusLost };
    void setLifecycleHandler(std::function<void(LifecycleEvent)> handler) {
        lifecycleHandler_ = std::move(handler);
    }
    // For tests of the screen: the SDL window's X11 window and display (0 and null off screen).
    unsigned long nativeWindow() const;
    void* nativeDisplay() const;

private:
    // Seconds between the frames of a window where only pulses change.
    double pulseFrameInterval() const;
    friend class View;
    // view and its subviews leave the window: the first responder among them resigns.
    void viewLeaving(View& view);
    // The first responder changed: the keyboard follows.
    void firstResponderDidChange();
    // The focused text input's view, or null.
    std::shared_ptr<View> focusedInput() const;
    // True while another view (an alert's or a sheet's dimming) lies over the focused input's centre:
    // the on-screen keyboard takes no taps until it goes.
    bool focusedInputIsCovered() const;

    struct ActiveTouch {
        std::unique_ptr<Touch> touch;
        std::shared_ptr<View> view;
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        bool toView = true;  // false once a recogniser has taken it
    };
    void beginTouch(const TouchInput& input, double now, std::vector<Touch*>& began);
    void deliver(TouchPhase phase, const std::vector<Touch*>& touches);
    void afterRecognizer(GestureRecognizer& recognizer, GestureState before);
    void deliverToViews(TouchPhase phase, const std::vector<Touch*>& touches);
    // The touch method of a view or recogniser (they name them alike) for phase.
    template <class Target>
    static void sendPhase(Target& target, TouchPhase phase, const std::vector<Touch*>& touches);
    ActiveTouch* find(const Touch* touch);
    void handleEvents();
    // The descriptor of the connection to the display server, or -1 where there is none to watch.
    int displayConnection() const;
    // Copies the frame's pixels within rects (all of them when rects is empty) to the screen.
    bool show(const Bitmap& frame, const std::vector<PixelRect>& rects);
    void windowEvent(int sdlEvent);
    void handleKey(int key, unsigned modifiers);
    // The middle button at location: the desktop's primary selection into the text input there.
    void pasteSelection(Point location);
    // What a paste from the desktop brought, into the input: its text, or the input's refusal of a text
    // too long for it or never handed over.
    static void pasteAnswer(TextInput& input, const detail::XSelectionReader::Answer& answer);
    void tilt(double roll, double pitch);

    std::shared_ptr<View> root_;
    std::shared_ptr<Layer> layer_;  // holds the root view's layer, then the keyboard's
    std::shared_ptr<Keyboard> keyboard_;
    int responderChanging_ = 0;  // while a new first responder takes over from the last
    std::map<int, ActiveTouch> touches_;
    std::vector<std::shared_ptr<GestureRecognizer>> participants_;  // since the first finger came down
    // The last tap (a touch lifted near where it came down), which a touch soon after counts on.
    struct LastTap {
        double time = -1;
        Point location;
        int count = 0;
    } lastTap_;

    SDL_Window* sdlWindow_ = nullptr;
    const void* lastSurface_ = nullptr;      // the window surface the last frame went to
    std::uint64_t presentedGeneration_ = 0;  // detail::lookGeneration() at the last frame shown
    bool presentWhole_ = true;               // the screen may not show the renderer's last frame
    int presentedFrames_ = 0;
    double lastFrameTime_ = -1e300;  // media time of the last frame that went to the screen
    bool frameDeferred_ = false;     // a change waits for the next refresh
    double pulseFrameCost_ = 0;      // processor seconds a pulse's frame took, smoothed
    std::function<void()> presentHandler_;
    bool closed_ = false;
    bool ignoresNewTouches_ = false;
    bool pinching_ = false;
    Point pinchCenter_;
    float pinchDistance_ = 0;
    double lastWheel_ = 0;
    double roll_ = 0, pitch_ = 0;  // tilt from ctrl + the arrow keys, degrees
    std::function<void(int key)> keyHandler_;
    std::function<void(LifecycleEvent)> lifecycleHandler_;
    std::weak_ptr<View> firstResponder_;
    std::unique_ptr<detail::DesktopClipboardMirror> clipboard_;  // while run() shows the window
};

}  // namespace platform::ui
