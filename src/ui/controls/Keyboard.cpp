/*
 * Builds the simulated keyboard's key grid from fixed row tables, slides the view up or down with
 * a position animation, and turns touches or named presses into edits on the attached text input.
 * Window drives it through attach, detach and windowDidTurn. attach copies the input's traits and
 * accessory and sets a layout, which rebuilds keys_ through arrangeKeys, then slides. slide_ moves
 * Down, Rising, Up, Falling and back to Down; slideTo starts each move and animationDidStop
 * completes it. Each slide posts notifications carrying frames converted to screen points.
 * Drawing, touches and accessibility all read keys_, whose indices pressed_ refers to.
 */
#include "ui/controls/Keyboard.h"

#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/Text.h"
#include "ui/DeviceProfile.h"
#include "ui/GestureRecognizer.h"
#include "ui/InterfaceOrientation.h"
#include "ui/Window.h"
#include "ui/controls/ControlDrawing.h"
#include "ui/controls/PlatformStrings.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {
namespace {

// Rows split the height evenly and keys are measured in tenths of the width. For a 320 by 214
// keyboard: unit 32, gap round(6.08) = 6, pitch 53.5, row gap round(11.77) = 12, key height
// round(41.5) = 42.
constexpr int kRows = 4;
constexpr int kColumns = 10;         // keys of the widest row: the unit of every key's width
constexpr float kKeyGap = 0.19f;     // between keys, in units
constexpr float kRowGap = 0.22f;     // between rows, as a share of a row
constexpr float kShiftWidth = 1.5f;  // the keys either side of the third row, in units (with their gap)
constexpr float kModeWidth = 2.5f;   // the layout key and the return key of the last row

// left and mode are each used as both the key's name and its title.
struct Rows {
    std::vector<std::string> first, second, third;  // the character keys
    const char* left;                               // left of the third row
    const char* mode;                               // left of the last row
};

// Splits a row of keys written one character each (UTF-8).
std::vector<std::string> characters(std::string_view row) {
    std::vector<std::string> keys;
    // A lead byte of 0xF0 or above starts a four-byte key, 0xE0 three, 0xC0 two. Any other byte,
    // ASCII or a stray continuation byte, is taken alone. substr stops at the end, so a cut-off
    // sequence becomes a shorter last key.
    for (size_t i = 0; i < row.size();) {
        size_t n = 1;
        const auto lead = static_cast<unsigned char>(row[i]);
        if (lead >= 0xF0) {
            n = 4;
        } else if (lead >= 0xE0) {
            n = 3;
        } else if (lead >= 0xC0) {
            n = 2;
        }
        keys.emplace_back(row.substr(i, n));
        i += n;
    }
    return keys;
}

// The tables are built once, on first use. Numbers and symbols share the same third row. Any
// layout other than Numbers or Symbols gets the letters.
const Rows& rowsOf(Keyboard::Layout layout) {
    static const Rows letters{characters("qwertyuiop"), characters("asdfghjkl"), characters("zxcvbnm"),
                              "shift", "123"};
    static const Rows numbers{characters("1234567890"), characters("-/:;()$&@\""), characters(".,?!'"),
                              "#+=", "ABC"};
    static const Rows symbols{characters("[]{}#%^*+="), characters("_\\|~<>€£¥•"), characters(".,?!'"), "123",
                              "ABC"};
    switch (layout) {
        case Keyboard::Layout::Numbers:
            return numbers;
        case Keyboard::Layout::Symbols:
            return symbols;
        default:
            return letters;
    }
}

// Only ASCII a to z change. Digits, punctuation and multi-byte characters pass through, so shift
// has no effect on them.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Space and return are not included here; callers that treat them as function keys test for them
// separately.
bool isFunctionKey(std::string_view name) {
    return name == "shift" || name == "delete" || name == "123" || name == "ABC" || name == "#+=";
}

// The keys of a layout over a keyboard of size: four rows, the first two of character keys centred,
// the third between two function keys, the last the layout key, space and return.
std::vector<Keyboard::Key> layOutKeys(Size size, Keyboard::Layout layout, const std::string& returnTitle) {
    const Rows& rows = rowsOf(layout);
    const float unit = size.width / kColumns;
    const float gap = std::round(unit * kKeyGap);
    const float pitch = size.height / kRows;
    const float rowGap = std::round(pitch * kRowGap);
    const float height = std::round(pitch - rowGap);
    std::vector<Keyboard::Key> keys;
    // The left and right edges are rounded separately and the width is their difference.
    // Neighbouring keys therefore keep whole-point gaps that don't drift along the row.
    auto add = [&](const std::string& name, std::string title, int row, float x, float width) {
        const float top = std::round(row * pitch + rowGap / 2);
        keys.push_back({name,
                        std::move(title),
                        {std::round(x + gap / 2), top,
                         std::round(x + width - gap / 2) - std::round(x + gap / 2), height}});
    };
    // Divides the span from from to to evenly among the keys. The title is the capitalised name,
    // so letter keys show capitals whether or not shift is on.
    auto row = [&](const std::vector<std::string>& names, int index, float from, float to) {
        const float width = (to - from) / static_cast<float>(names.size());
        for (size_t i = 0; i < names.size(); ++i)
            add(names[i], upper(names[i]), index, from + i * width, width);
    };
    // The span is one unit per key, capped at the full width. With a 320-point width, the nine-key
    // second row runs from 16 to 304. With ten keys it fills the width.
    const auto centred = [&](const std::vector<std::string>& names, int index) {
        const float span = std::min(size.width, unit * static_cast<float>(names.size()));
        row(names, index, (size.width - span) / 2, (size.width + span) / 2);
    };
    centred(rows.first, 0);
    centred(rows.second, 1);
    const std::string left = rows.left;
    // The shift key gets an empty title because drawLayer draws a glyph for it; the other left
    // keys show their names.
    add(left, left == "shift" ? "" : left, 2, 0, kShiftWidth * unit);
    // Between the two 1.5-unit side keys: at width 320, seven letters get 32 points each, five
    // punctuation keys 44.8.
    row(rows.third, 2, kShiftWidth * unit, size.width - kShiftWidth * unit);
    add("delete", "", 2, size.width - kShiftWidth * unit, kShiftWidth * unit);
    add(rows.mode, rows.mode, 3, 0, kModeWidth * unit);
    // Space takes whatever the two 2.5-unit keys leave: five units on a ten-unit row.
    add("space", platformString("space"), 3, kModeWidth * unit, size.width - 2 * kModeWidth * unit);
    add("return", returnTitle, 3, size.width - kModeWidth * unit, kModeWidth * unit);
    return keys;
}

Value frameValue(const Rect& rect) {
    // Frames are kept in interface coordinates and converted to screen points only when posted.
    // The result is an array of x, y, width and height.
    const Rect r = DeviceProfile::current().screenRectFromInterface(rect, interfaceOrientation());
    return Value(Value::Array{r.minX(), r.minY(), r.width(), r.height()});
}

}  // namespace

float Keyboard::height(bool tablet, bool landscape) {
    if (tablet) return landscape ? 352 : 264;
    return landscape ? 162 : 214;
}

Keyboard::Keyboard() {
    // Hidden until the first slide. Redraw mode repaints the keys whenever the bounds change.
    setHidden(true);
    setContentMode(ContentMode::Redraw);
}

Keyboard::~Keyboard() = default;

std::string Keyboard::returnKeyTitle() const {
    switch (returnKey_) {
        case ReturnKeyType::Go:
            return platformString("Go");
        case ReturnKeyType::WebSearch:
        case ReturnKeyType::Search:
        case ReturnKeyType::SiteSearch:
            return platformString("Search");
        case ReturnKeyType::Join:
            return platformString("Join");
        case ReturnKeyType::Next:
            return platformString("Next");
        case ReturnKeyType::Route:
            return platformString("Route");
        case ReturnKeyType::Send:
            return platformString("Send");
        case ReturnKeyType::Done:
            return platformString("Done");
        case ReturnKeyType::EmergencyCall:
            return platformString("Emergency Call");
        // Default, and any type not listed above, gets the plain return title.
        default:
            return platformString("return");
    }
}

TextInput* Keyboard::client() const {
    // Null once the client view is gone, after detach, or when the view is not a text input. The
    // raw pointer does not keep the view alive.
    return dynamic_cast<TextInput*>(client_.lock().get());
}

Rect Keyboard::frameUp() const {
    // The keyboard stands in the interface's orientation, which a turn the screen refused leaves as it was.
    const Size screen = interfaceScreenSize();
    // The accessory sits on top of the keys, so it adds to the height. For example, a
    // 480-point-high portrait phone screen with no accessory gives {0, 266, 320-wide screen, 214}.
    const float h = height(DeviceProfile::current().isTablet(), isInterfaceLandscape()) + accessoryHeight();
    return {0, screen.height - h, screen.width, h};
}

Rect Keyboard::frameDown() const {
    const Rect up = frameUp();
    // The same rect moved down by its own height, so its top lies on the screen's bottom edge.
    return up.offsetBy(0, up.height());
}

void Keyboard::post(const char* name, const Rect& begin, const Rect& end, double duration) const {
    Value::Dictionary info{{kKeyboardFrameBeginUserInfoKey, frameValue(begin)},
                           {kKeyboardFrameEndUserInfoKey, frameValue(end)},
                           {kKeyboardAnimationDurationUserInfoKey, Value(duration)},
                           {kKeyboardAnimationCurveUserInfoKey, Value(0)}};
    NotificationCenter::defaultCenter().post(name, nullptr, Value(std::move(info)));
}

void Keyboard::attach(const std::shared_ptr<View>& client) {
    auto* input = dynamic_cast<TextInput*>(client.get());
    // A view that is not a text input is treated as no client, and the keyboard goes down.
    if (input == nullptr) return detach();
    client_ = client;
    appearance_ = input->keyboardAppearance();
    returnKey_ = input->returnKeyType();
    const KeyboardType type = input->keyboardType();
    const bool numbers = type == KeyboardType::NumbersAndPunctuation || type == KeyboardType::NumberPad ||
                         type == KeyboardType::PhonePad;
    shifted_ = false;
    // The accessory is taken before setLayout so that arrangeKeys leaves room for its height.
    takeAccessory(input->keyboardAccessoryView());
    setLayout(numbers ? Layout::Numbers : Layout::Letters);
    // Up already, it still moves when the accessory changed its height.
    if (!isUp() || frame() != frameUp()) slideTo(true);
}

void Keyboard::takeAccessory(std::shared_ptr<View> accessory) {
    // The same accessory again is a no-op, so it isn't removed and re-added on every attach.
    if (accessory == accessory_) return;
    if (accessory_) accessory_->removeFromSuperview();
    accessory_ = std::move(accessory);
    if (accessory_) addSubview(accessory_);
}

float Keyboard::accessoryHeight() const {
    // The accessory's height comes from its own frame; arrangeKeys only sets its origin and width.
    return accessory_ ? accessory_->frame().height() : 0;
}

void Keyboard::arrangeKeys() {
    const float top = accessoryHeight();
    const Size size = bounds().size;
    if (accessory_) accessory_->setFrame({0, 0, size.width, top});
    // Keys fill the height below the accessory, clamped at zero, and are then moved down below it.
    keys_ = layOutKeys({size.width, std::max(0.0f, size.height - top)}, layout_, returnKeyTitle());
    for (Key& key : keys_) key.frame = key.frame.offsetBy(0, top);
}

void Keyboard::detach() {
    client_.reset();
    pressed_ = -1;
    if (isUp()) slideTo(false);
}

void Keyboard::slideTo(bool up) {
    // When starting from Down, the slide begins just below the screen. Otherwise it begins where
    // the layer is shown now, so a slide that reverses a running one starts mid-way.
    const Rect from = slide_ == Slide::Down ? frameDown() : Rect(presentationFrame());
    const Rect to = up ? frameUp() : frameDown();
    slideFrom_ = from;
    slideTo_ = to;
    slide_ = up ? Slide::Rising : Slide::Falling;
    post(up ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, from, to, kSlideDuration);
    setHidden(false);
    // The model frame jumps to the target at once, and the animation only moves what is shown.
    // Adding it under the "slide" key replaces a running slide, which then stops unfinished.
    setFrame(to);
    BasicAnimation move("position");
    const LayerValue start{from.center()};
    move.setFromValue(start);
    move.setDuration(kSlideDuration);
    move.setTimingFunction(TimingFunction::easeInEaseOut());
    // shared_from_this requires the keyboard to be owned by a shared_ptr.
    move.setDelegate(std::static_pointer_cast<Keyboard>(shared_from_this()));
    layer()->addAnimation(move, "slide");
}

Rect Keyboard::presentationFrame() const {
    const LayerState shown = layer()->presentationState(mediaTime());
    const Size size = shown.bounds.size;
    // The origin is the position minus the anchor's share of the size. With anchor 0.5, position
    // (160, 373) and size 320 by 214, the origin is (0, 266).
    return {shown.position.x - size.width * shown.anchorPoint.x,
            shown.position.y - size.height * shown.anchorPoint.y, size.width, size.height};
}

void Keyboard::animationDidStop(const Animation&, bool finished) {
    // A slide replaced by another ends unfinished: only the last one is told.
    if (!finished) return;
    // Rising and Falling are each completed once. A finished animation in Up or Down changes
    // nothing. The did- notifications repeat the frames stored by slideTo.
    if (slide_ == Slide::Rising) {
        slide_ = Slide::Up;
        post(kKeyboardDidShowNotification, slideFrom_, slideTo_, kSlideDuration);
    } else if (slide_ == Slide::Falling) {
        slide_ = Slide::Down;
        setHidden(true);
        takeAccessory(nullptr);
        post(kKeyboardDidHideNotification, slideFrom_, slideTo_, kSlideDuration);
    }
}

void Keyboard::windowDidTurn() {
    // The running slide is dropped. before is the model frame, which during a rise is already the
    // old target.
    layer()->removeAnimation("slide");
    const Rect before = frame();
    switch (slide_) {
        case Slide::Rising:
        case Slide::Up: {
            slide_ = Slide::Up;
            const Rect to = frameUp();
            setFrame(to);
            // A shown or rising keyboard jumps to the new frame. Both of its notifications carry a
            // zero duration.
            post(kKeyboardWillShowNotification, before, to, 0);
            post(kKeyboardDidShowNotification, before, to, 0);
            break;
        }
        case Slide::Falling:
            slide_ = Slide::Down;
            setHidden(true);
            takeAccessory(nullptr);
            // A fall is finished at once with the fall's own frames, then placed below the turned
            // screen like a keyboard that was already down.
            post(kKeyboardDidHideNotification, slideFrom_, slideTo_, kSlideDuration);
            [[fallthrough]];
        case Slide::Down:
            setFrame(frameDown());
            break;
    }
}

void Keyboard::setLayout(Layout layout) {
    layout_ = layout;
    // Shift applies only to letters, so leaving that layout clears it.
    if (layout != Layout::Letters) shifted_ = false;
    arrangeKeys();
    // pressed_ is an index into the old keys, so it is dropped after the rebuild.
    pressed_ = -1;
    setNeedsDisplay();
}

void Keyboard::layoutSubviews() {
    arrangeKeys();
}

bool Keyboard::typeText(std::string_view text) {
    TextInput* input = client();
    // The whole text is checked first so that characters() splits only well-formed sequences.
    if (input == nullptr || !isValidUtf8(text)) return false;
    for (const std::string& character : characters(text)) {
        // Each insertion may end the editing (a delegate that resigns on return).
        if (client() != input) break;
        input->insertText(character);
    }
    return true;
}

bool Keyboard::pressKey(std::string_view name) {
    if (client() == nullptr) return false;
    auto it = std::find_if(keys_.begin(), keys_.end(), [&](const Key& key) { return key.name == name; });
    if (it == keys_.end()) return false;
    // The key is copied because press may call setLayout, which rebuilds keys_ and invalidates it.
    const Key key = *it;
    press(key);
    return true;
}

void Keyboard::press(const Key& key) {
    // The click plays before the client is checked.
    DeviceProfile::current().playInputClick();
    TextInput* input = client();
    if (input == nullptr) return;
    const std::string& name = key.name;
    if (name == "shift") {
        shifted_ = !shifted_;
        setNeedsDisplay();
    } else if (name == "delete") {
        input->deleteBackward();
    } else if (name == "123") {
        setLayout(Layout::Numbers);
    } else if (name == "ABC") {
        setLayout(Layout::Letters);
    } else if (name == "#+=") {
        setLayout(Layout::Symbols);
    } else if (name == "space") {
        input->insertText(" ");
    } else if (name == "return") {
        input->insertText("\n");
    } else {
        // Shift is one-shot: any character key clears it. The capital is used only on the letters
        // layout, where shift can be on.
        const bool shifted = shifted_ && layout_ == Layout::Letters;
        if (shifted_) {
            shifted_ = false;
            setNeedsDisplay();
        }
        input->insertText(shifted ? upper(name) : name);
    }
}

int Keyboard::keyAt(Point point) const {
    for (size_t i = 0; i < keys_.size(); ++i) {
        // A key takes the touches of the gaps around it.
        const Rect area = keys_[i].frame.insetBy(-4, -6);
        if (area.contains(point)) return static_cast<int>(i);
    }
    return -1;
}

void Keyboard::touchesBegan(const std::vector<Touch*>& touches) {
    // Only one finger is tracked. Further touches are ignored while it holds a key. A touch that
    // begins off the keys leaves pressed_ at -1, so a later touch can begin.
    if (pressed_ >= 0 || touches.empty()) return;
    touchId_ = touches.front()->identifier();
    pressed_ = keyAt(touches.front()->locationInView(this));
    setNeedsDisplay();
}

void Keyboard::touchesMoved(const std::vector<Touch*>& touches) {
    for (Touch* touch : touches) {
        if (touch->identifier() != touchId_) continue;
        const int key = keyAt(touch->locationInView(this));
        // Once the finger leaves every key, pressed_ becomes -1, and later moves no longer pick a
        // key up.
        if (key != pressed_ && pressed_ >= 0) {
            pressed_ = key;
            setNeedsDisplay();
        }
    }
}

void Keyboard::touchesEnded(const std::vector<Touch*>& touches) {
    for (Touch* touch : touches) {
        if (touch->identifier() != touchId_ || pressed_ < 0) continue;
        // The key types on release. It is copied and the highlight cleared before press, which may
        // rebuild keys_.
        const Key key = keys_[static_cast<size_t>(pressed_)];
        pressed_ = -1;
        setNeedsDisplay();
        press(key);
    }
}

// A cancelled touch clears the highlight without typing.
void Keyboard::touchesCancelled(const std::vector<Touch*>&) {
    if (pressed_ < 0) return;
    pressed_ = -1;
    setNeedsDisplay();
}

int Keyboard::accessibilityElementCount() {
    // No keys are exposed while the keyboard is down or falling.
    return isUp() ? static_cast<int>(keys_.size()) : 0;
}

std::shared_ptr<AccessibilityElement> Keyboard::accessibilityElementAt(int index) {
    if (index < 0 || index >= accessibilityElementCount()) return nullptr;
    const Key& key = keys_[static_cast<size_t>(index)];
    auto element = std::make_shared<AccessibilityElement>(this);
    const bool function = isFunctionKey(key.name) || key.name == "space" || key.name == "return";
    // Character keys read their lowercase name. Function keys, space and return read their title,
    // or the localised name when the title is empty (shift, delete).
    element->setAccessibilityLabel(!function           ? key.name
                                   : key.title.empty() ? platformString(key.name)
                                                       : key.title);
    element->setAccessibilityTraits(kAccessibilityTraitKeyboardKey);
    element->setAccessibilityFrame(convertRectTo(key.frame, nullptr));
    return element;
}

bool Keyboard::drawLayer(Layer&, ImageContext& ctx) {
    const bool dark = appearance_ == KeyboardAppearance::Alert;
    const Rect b = bounds();
    detail::drawKeyboardBackground(
        ctx, {b.minX(), b.minY() + accessoryHeight(), b.width(), b.height() - accessoryHeight()}, dark);
    for (size_t i = 0; i < keys_.size(); ++i) {
        const Key& key = keys_[i];
        // Return is styled as an action key for every return type except Default.
        const bool action = key.name == "return" && returnKey_ != ReturnKeyType::Default;
        const auto look = action                                            ? detail::KeyLook::Action
                          : isFunctionKey(key.name) || key.name == "return" ? detail::KeyLook::Function
                                                                            : detail::KeyLook::Character;
        const bool lit = key.name == "shift" && shifted_;
        detail::drawKeyCap(ctx, key.frame, look, dark, static_cast<int>(i) == pressed_, lit);
        const Color color = detail::keyTitleColor(look, dark, lit);
        if (key.name == "shift") {
            detail::drawShiftGlyph(ctx, key.frame, color);
        } else if (key.name == "delete") {
            detail::drawDeleteGlyph(ctx, key.frame, color);
        } else {
            // Words ("space", "return", "123") are smaller than the characters.
            const bool word = look != detail::KeyLook::Character || key.name == "space";
            // For a 42-point key, words use bold 14 points and characters 22 points. The title is
            // centred vertically on the font's line height.
            const Font font = word ? Font::boldSystemFont(std::round(key.frame.height() * 0.34f))
                                   : Font::systemFont(std::round(key.frame.height() * 0.52f));
            const float y = std::round(key.frame.midY() - font.lineHeight() / 2);
            ctx.drawText(key.title, {key.frame.minX(), y, key.frame.width(), font.lineHeight()}, font, color,
                         TextAlignment::Center, LineBreakMode::Clip, 1);
        }
    }
    return true;
}

void observeKeyboardSlides(const void* observer, std::function<void(const Notification&, bool up)> slid) {
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(
        kKeyboardWillShowNotification, nullptr, [slid](const Notification& n) { slid(n, true); }, observer);
    center.addObserver(
        kKeyboardWillHideNotification, nullptr, [slid](const Notification& n) { slid(n, false); }, observer);
}

}  // namespace platform::ui
