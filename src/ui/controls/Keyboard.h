// The simulated on-screen keyboard of a window (Window::keyboard): it slides up from the bottom edge
// (0.25 s on the animation clock) while the window's first responder is a text input (TextInput.h),
// above every view, and slides away when none is. Its four rows hold the letters, or the numbers
// and punctuation, or the symbols, with shift, delete, the layout keys, space and the return key
// titled by the input's return key type; it is dark for the alert appearance. Each slide posts its
// will- and did- notifications with the frames in screen points (platform/PlatformNotifications.h);
// a slide that another replaces before its end posts no did- notification. An input's accessory view
// (TextInput::keyboardAccessoryView) rides on top of the keys, and the frames posted include it. A finger on
// a drawn key types it with the device's input click; the window's physical keys type through typeText.
#pragma once

#include "ui/Animation.h"
#include "ui/View.h"
#include "ui/controls/TextInput.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
struct Notification;
}

namespace platform::ui {

class DeviceProfile;

class Keyboard : public View, public AnimationDelegate {
public:
    static constexpr double kSlideDuration = 0.25;

    enum class Layout { Letters, Numbers, Symbols };

    // One key of the current layout: its name for pressKey ("q", "1", "shift", "delete", "space",
    // "return", "123", "ABC", "#+="), what it shows, and where, in the keyboard's bounds.
    struct Key {
        std::string name;
        std::string title;
        Rect frame;
    };

    // The keyboard's height: on the phone 214 points in portrait and 162 in landscape, on the tablet
    // 264 and 352 (a device that does not tell its idiom counts as a phone).
    static float height(bool tablet, bool landscape);

    Keyboard();
    ~Keyboard() override;

    // Up or sliding up.
    bool isUp() const { return slide_ == Slide::Rising || slide_ == Slide::Up; }
    Layout layout() const { return layout_; }
    bool isShifted() const { return shifted_; }
    KeyboardAppearance appearance() const { return appearance_; }
    std::string returnKeyTitle() const;
    const std::vector<Key>& keys() const { return keys_; }
    // The text input the keys type into (null when the keyboard is down).
    TextInput* client() const;

    // Types text into the client as a physical keyboard does (no click): one insertion per
    // character. False, typing nothing, without a client or when text is not well-formed UTF-8.
    bool typeText(std::string_view text);
    // Presses the key of that name on the current layout as a finger does, with the input click;
    // false when the keyboard is down or the layout has no such key.
    bool pressKey(std::string_view name);

    int accessibilityElementCount() override;
    std::shared_ptr<AccessibilityElement> accessibilityElementAt(int index) override;

    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesMoved(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void touchesCancelled(const std::vector<Touch*>& touches) override;

    void animationDidStop(const Animation& animation, bool finished) override;

protected:
    void layoutSubviews() override;
    bool drawLayer(Layer& layer, ImageContext& ctx) override;

private:
    friend class Window;
    enum class Slide { Down, Rising, Up, Falling };

    // The window's side: the keyboard rises for client (or takes its traits when already up), or goes.
    void attach(const std::shared_ptr<View>& client);
    void detach();
    // The device turned: the keyboard takes its new frame at once.
    void windowDidTurn();

    // The input's accessory view (on top of the keys) and its height; it goes once the keyboard is down.
    void takeAccessory(std::shared_ptr<View> accessory);
    float accessoryHeight() const;
    void arrangeKeys();

    Rect frameUp() const;    // in the window
    Rect frameDown() const;  // just below the window
    Rect presentationFrame() const;
    void slideTo(bool up);
    void post(const char* name, const Rect& begin, const Rect& end, double duration) const;
    void setLayout(Layout layout);
    void press(const Key& key);
    int keyAt(Point point) const;

    Slide slide_ = Slide::Down;
    Rect slideFrom_, slideTo_;  // of the slide under way or the last one, in the window
    std::weak_ptr<View> client_;
    std::shared_ptr<View> accessory_;
    Layout layout_ = Layout::Letters;
    bool shifted_ = false;
    KeyboardAppearance appearance_ = KeyboardAppearance::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    std::vector<Key> keys_;
    int pressed_ = -1;  // the key under the finger
    int touchId_ = 0;
};

// Calls slid(notification, up) at each keyboard will-show (up) and will-hide, the registrations tagged
// with observer (NotificationCenter::removeObserver(observer) ends them).
void observeKeyboardSlides(const void* observer, std::function<void(const Notification&, bool up)> slid);

}  // namespace platform::ui
