#include "ui/controls/TextField.h"

#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/Text.h"
#include "ui/DeviceProfile.h"
#include "ui/GestureRecognizer.h"
#include "ui/controls/ControlDrawing.h"
#include "ui/controls/Pasteboard.h"
#include "ui/controls/PlatformStrings.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {
namespace {

constexpr float kClearButtonWidth = 28;  // the button's touch area at the right edge
constexpr float kCaretWidth = 2;
const Color kSelectionColor = Color::rgba(0.70f, 0.80f, 0.96f);
const Color kPlaceholderColor = Color::white(0.7f);
constexpr std::string_view kBullet = "\u2022";

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Line breaks cannot be in one line: a pasted or inserted one becomes a space.
std::string oneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line;
}

}  // namespace

struct TextField::Line {
    std::string shown;           // as drawn: the text, or a bullet per character
    std::vector<float> offsets;  // caret places from the line's left edge
    float width() const { return offsets.empty() ? 0 : offsets.back(); }
};

TextField::TextField(const Rect& frame) : Control(frame) {
    setBackgroundColor(Color::clear());
    setContentMode(ContentMode::Redraw);
    caret_ = detail::makeCaretLayer();
    layer()->addSublayer(caret_);
    clearButton_ = Button::create(ButtonType::Custom);
    clearButton_->setImage(detail::clearButtonImage());
    clearButton_->setAccessibilityLabel(platformString("Clear text"));
    clearButton_->setHidden(true);
    clearButton_->addTarget(this, kControlEventTouchUpInside, [this](Control&) { clear(); });
    addSubview(clearButton_);
    setIsAccessibilityElement(true);
    setNeedsDisplay();
}

TextField::~TextField() {
    clearButton_->removeTarget(this);
}

std::string TextField::text() const {
    return utf8FromUtf16(text_);
}

void TextField::setText(std::string_view text) {
    text_ = utf16FromUtf8(text);
    selection_ = {text_.size(), 0};
    changed();
}

void TextField::setSelectedRange(TextRange range) {
    size_t start = std::min(range.location, text_.size());
    size_t end = std::min(range.location + std::min(range.length, text_.size()), text_.size());
    // Never between the two halves of a surrogate pair.
    if (start > 0 && start < text_.size() && isLowSurrogate(text_[start]) &&
        isHighSurrogate(text_[start - 1]))
        --start;
    if (end > 0 && end < text_.size() && isLowSurrogate(text_[end]) && isHighSurrogate(text_[end - 1])) ++end;
    selection_ = {start, end - start};
    placeCaret();
    setNeedsDisplay();
}

void TextField::setPlaceholder(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    setNeedsDisplay();
}

void TextField::setFont(const Font& font) {
    font_ = font;
    changed();
}

void TextField::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    changed();
}

void TextField::setContentVerticalAlignment(VerticalAlignment alignment) {
    verticalAlignment_ = alignment;
    changed();
}

void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    changed();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
    clearButtonMode_ = mode;
    changed();
}

void TextField::changed() {
    line_.reset();
    updateClearButton();
    setNeedsLayout();
    setNeedsDisplay();
}

void TextField::updateClearButton() {
    bool shows = false;
    switch (clearButtonMode_) {
        case TextFieldViewMode::WhileEditing:
            shows = isEditing();
            break;
        case TextFieldViewMode::UnlessEditing:
            shows = !isEditing();
            break;
        case TextFieldViewMode::Always:
            shows = true;
            break;
        default:
            break;
    }
    clearButton_->setHidden(!(shows && !text_.empty()));
}

// ---------------------------------------------------------------- Editing

bool TextField::replace(TextRange range, std::u16string_view replacement, std::string_view utf8) {
    if (delegate_ && !delegate_->shouldChangeCharactersInRange(*this, range, utf8)) return false;
    auto keep = shared_from_this();  // an observer may drop the last other owner
    // The delegate may have changed the text meanwhile: the range holds within what is there now.
    const size_t start = std::min(range.location, text_.size());
    const size_t length = std::min(range.length, text_.size() - start);
    text_.replace(start, length, replacement);
    selection_ = {start + replacement.size(), 0};
    changed();
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
    return true;
}

void TextField::insertText(std::string_view text) {
    if (text == "\n") {
        if (delegate_) delegate_->textFieldShouldReturn(*this);
        return;
    }
    if (text.empty() || !isValidUtf8(text)) return;
    const std::string line = oneLine(text);
    replace(selection_, utf16FromUtf8(line), line);
}

void TextField::deleteBackward() {
    TextRange range = selection_;
    if (range.length == 0) {
        if (range.location == 0) return;
        const size_t before = range.location - 1;
        const bool pair = before > 0 && isLowSurrogate(text_[before]) && isHighSurrogate(text_[before - 1]);
        range = {pair ? before - 1 : before, pair ? 2u : 1u};
    }
    replace(range, u"", "");
}

void TextField::moveCaret(int characters) {
    if (selection_.length > 0) {
        setSelectedRange({characters < 0 ? selection_.location : selection_.end(), 0});
        return;
    }
    size_t place = placeOfUnit(selection_.location);
    const size_t last = placeOfUnit(text_.size());
    place = characters < 0 ? place - std::min(place, static_cast<size_t>(-static_cast<long>(characters)))
                           : std::min(last, place + static_cast<size_t>(characters));
    setSelectedRange({unitOfPlace(place), 0});
}

void TextField::moveCaretToEnd(bool end) {
    setSelectedRange({end ? text_.size() : 0, 0});
}

void TextField::paste() {
    const auto pasted = Pasteboard::general()->string();
    if (!pasted || pasted->empty() || !isValidUtf8(*pasted)) return;
    const std::string line = oneLine(*pasted);
    replace(selection_, utf16FromUtf8(line), line);
}

void TextField::copy() {
    if (secure_ || selection_.length == 0) return;
    Pasteboard::general()->setString(
        utf8FromUtf16(std::u16string_view(text_).substr(selection_.location, selection_.length)));
}

void TextField::cut() {
    if (secure_ || selection_.length == 0) return;
    copy();
    replace(selection_, u"", "");
}

void TextField::selectAll() {
    setSelectedRange({0, text_.size()});
}

void TextField::clear() {
    auto keep = shared_from_this();
    if (!isEditing() && !becomeFirstResponder()) return;
    if (text_.empty()) return;
    text_.clear();
    selection_ = {};
    changed();
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
}

// ---------------------------------------------------------------- Focus and touches

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (window() == nullptr || !canBecomeFirstResponder()) return false;
    if (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)) return false;
    return Control::becomeFirstResponder();
}

void TextField::didBecomeFirstResponder() {
    changed();
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
}

void TextField::didResignFirstResponder() {
    selection_ = {selection_.end(), 0};
    changed();
    if (delegate_) delegate_->textFieldDidEndEditing(*this);
}

void TextField::endTracking(const Touch& touch) {
    if (!isTouchInside()) return;
    auto keep = shared_from_this();
    if (!isEditing() && !becomeFirstResponder()) return;
    // The caret goes to the caret place nearest the finger.
    const Line& shown = line();
    const Rect r = textRect();
    const float x = touch.locationInView(this).x;
    float left = r.minX() - scroll_;
    if (shown.width() <= r.width()) {
        if (alignment_ == TextAlignment::Center) left = r.minX() + (r.width() - shown.width()) / 2;
        if (alignment_ == TextAlignment::Right) left = r.maxX() - shown.width();
    }
    size_t nearest = 0;
    for (size_t i = 1; i < shown.offsets.size(); ++i) {
        if (std::fabs(left + shown.offsets[i] - x) < std::fabs(left + shown.offsets[nearest] - x))
            nearest = i;
    }
    setSelectedRange({unitOfPlace(nearest), 0});
}

std::string TextField::accessibilityValue() const {
    if (!storedValue().empty()) return storedValue();
    if (text_.empty()) return placeholder_;
    return secure_ ? line().shown : text();
}

// ---------------------------------------------------------------- Layout and drawing

size_t TextField::unitOfPlace(size_t place) const {
    size_t unit = 0;
    for (size_t seen = 0; seen < place && unit < text_.size(); ++seen)
        unit += isHighSurrogate(text_[unit]) && unit + 1 < text_.size() ? 2 : 1;
    return unit;
}

size_t TextField::placeOfUnit(size_t unit) const {
    size_t place = 0;
    for (size_t i = 0; i < unit && i < text_.size(); ++place)
        i += isHighSurrogate(text_[i]) && i + 1 < text_.size() ? 2 : 1;
    return place;
}

const TextField::Line& TextField::line() const {
    if (line_) return *line_;
    auto line = std::make_unique<Line>();
    if (secure_) {
        const size_t characters = placeOfUnit(text_.size());
        for (size_t i = 0; i < characters; ++i) line->shown += kBullet;
    } else {
        line->shown = utf8FromUtf16(text_);
    }
    line->offsets = font_.caretOffsets(line->shown);
    line_ = std::move(line);
    return *line_;
}

Rect TextField::textRect() const {
    const Rect b = bounds();
    const float right = clearButton_->isHidden() ? 0 : kClearButtonWidth;
    return {b.minX(), b.minY(), std::max(0.0f, b.width() - right), b.height()};
}

void TextField::placeCaret() {
    const bool shows = isEditing() && selection_.length == 0;
    caret_->setHidden(!shows);
    const Line& shown = line();
    const Rect r = textRect();
    const float lineHeight = std::ceil(font_.lineHeight());
    float y = r.minY();
    if (verticalAlignment_ == VerticalAlignment::Center) y = std::round(r.midY() - lineHeight / 2);
    if (verticalAlignment_ == VerticalAlignment::Bottom) y = r.maxY() - lineHeight;
    const size_t place = std::min(placeOfUnit(selection_.location), shown.offsets.size() - 1);
    const float at = shown.offsets[place];
    float left;
    if (shown.width() + kCaretWidth <= r.width()) {
        scroll_ = 0;
        left = r.minX();
        if (alignment_ == TextAlignment::Center) left = r.minX() + (r.width() - shown.width()) / 2;
        if (alignment_ == TextAlignment::Right) left = r.maxX() - shown.width() - kCaretWidth;
    } else {
        // A long line scrolls just enough to keep the caret inside.
        scroll_ = std::clamp(scroll_, at + kCaretWidth - r.width(), at);
        scroll_ = std::clamp(scroll_, 0.0f, shown.width() + kCaretWidth - r.width());
        left = r.minX() - scroll_;
    }
    caret_->setFrame({std::round(left + at), y, kCaretWidth, lineHeight});
    if (!shows) return;
    detail::blinkCaret(*caret_);
}

void TextField::layoutSubviews() {
    const Rect b = bounds();
    clearButton_->setFrame({b.maxX() - kClearButtonWidth, b.minY(), kClearButtonWidth, b.height()});
    placeCaret();
}

bool TextField::drawLayer(Layer&, ImageContext& ctx) {
    const Rect r = textRect();
    const float lineHeight = std::ceil(font_.lineHeight());
    float y = r.minY();
    if (verticalAlignment_ == VerticalAlignment::Center) y = std::round(r.midY() - lineHeight / 2);
    if (verticalAlignment_ == VerticalAlignment::Bottom) y = r.maxY() - lineHeight;
    if (text_.empty()) {
        if (!placeholder_.empty())
            ctx.drawText(placeholder_, {r.minX(), y, r.width(), lineHeight}, font_, kPlaceholderColor,
                         alignment_, LineBreakMode::TailTruncation, 1);
        return true;
    }
    const Line& shown = line();
    float left = r.minX() - scroll_;
    if (scroll_ == 0 && shown.width() + kCaretWidth <= r.width()) {
        if (alignment_ == TextAlignment::Center) left = r.minX() + (r.width() - shown.width()) / 2;
        if (alignment_ == TextAlignment::Right) left = r.maxX() - shown.width() - kCaretWidth;
    }
    ctx.saveState();
    ctx.clip(Path::rect(r));
    if (isEditing() && selection_.length > 0) {
        const float from =
            shown.offsets[std::min(placeOfUnit(selection_.location), shown.offsets.size() - 1)];
        const float to = shown.offsets[std::min(placeOfUnit(selection_.end()), shown.offsets.size() - 1)];
        ctx.setFillColor(kSelectionColor);
        ctx.fillRect({left + from, y, to - from, lineHeight});
    }
    ctx.drawText(shown.shown, Point{left, y}, font_, textColor_);
    ctx.restoreState();
    return true;
}

}  // namespace platform::ui
