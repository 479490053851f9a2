#include "ui/controls/TextField.h"

#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/Text.h"
#include "ui/DeviceProfile.h"
#include "ui/GestureRecognizer.h"
#include "ui/controls/ControlDrawing.h"
#include "ui/controls/PlatformStrings.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::ui {
namespace {

constexpr float kClearButtonWidth = 28;  // the button's touch area at the right edge
constexpr float kCaretWidth = 2;
const Color kPlaceholderColor = Color::white(0.7f);
constexpr std::string_view kBullet = "\u2022";

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// A line of up to kWholeLineUnits UTF-16 units is shaped whole. A longer one is shaped a word at a
// time: a piece ends after a space that a character other than a space follows, so where pieces end
// depends only on the text around each end, and an edit shapes again just the pieces around it. A run
// of more than kLongestPieceUnits without a space is cut between two ASCII characters.
constexpr size_t kWholeLineUnits = 512;
constexpr size_t kLongestPieceUnits = 64;

// The text one line takes from typed or pasted text (well-formed UTF-8): a line break (CR LF, CR or
// LF) or a tab becomes a space, and other control characters (C0, DEL, C1) and the directional
// formatting characters go. *dropped tells whether any went.
std::string oneLine(std::string_view text, bool* dropped) {
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r' || c == '\t') {
            line += ' ';
        } else if (c < 0x20 || c == 0x7F) {
            *dropped = true;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            *dropped = true;  // U+0080 to U+009F
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   isDirectionalFormatting(char32_t{0x2000} | (char32_t(text[i + 1] & 0x3F) << 6) |
                                           char32_t(text[i + 2] & 0x3F))) {
            *dropped = true;  // three bytes: U+2000 to U+2FFF
            i += 2;
        } else {
            line += static_cast<char>(c);
        }
    }
    return line;
}

size_t codePoints(std::u16string_view text) {
    size_t count = 0;
    for (char16_t unit : text) count += !isLowSurrogate(unit);
    return count;
}

// The first units of text holding at most `characters` code points.
size_t unitsOfFirst(std::u16string_view text, size_t characters) {
    size_t unit = 0;
    for (size_t seen = 0; seen < characters && unit < text.size(); ++seen)
        unit += isHighSurrogate(text[unit]) && unit + 1 < text.size() ? 2 : 1;
    return unit;
}

// Scripts written right to left (Hebrew, Arabic, Syriac, Thaana, N'Ko, ... and their presentation
// forms): their order on the line comes only from shaping the whole line.
bool hasRightToLeft(std::u16string_view text) {
    for (char16_t unit : text) {
        if ((unit >= 0x0590 && unit <= 0x08FF) || (unit >= 0xFB1D && unit <= 0xFDFF) ||
            (unit >= 0xFE70 && unit <= 0xFEFF) || unit == 0x200F || (unit >= 0x202B && unit <= 0x202E) ||
            unit == 0xD802 || unit == 0xD803 || unit == 0xD83A || unit == 0xD83B)
            return true;
    }
    return false;
}

// A piece of the line as drawn.
struct LinePiece {
    size_t units = 0;            // UTF-16 units of the text it covers
    std::string shown;           // as drawn: the text, or a bullet per character
    std::vector<float> offsets;  // caret places from its left edge: one per code point, and its end
};

// text[from, to) shaped in pieces (one when whole).
std::vector<LinePiece> shapePieces(std::u16string_view text, size_t from, size_t to, bool whole,
                                   const Font& font, bool secure) {
    std::vector<LinePiece> pieces;
    auto add = [&](size_t begin, size_t end) {
        LinePiece piece;
        piece.units = end - begin;
        const std::u16string_view units = text.substr(begin, end - begin);
        if (secure) {
            for (size_t i = codePoints(units); i > 0; --i) piece.shown += kBullet;
        } else {
            piece.shown = utf8FromUtf16(units);
        }
        piece.offsets = font.caretOffsets(piece.shown);
        pieces.push_back(std::move(piece));
    };
    size_t begin = from;
    for (size_t unit = from; unit < to && !whole;) {
        const size_t next = unit + (isHighSurrogate(text[unit]) && unit + 1 < to ? 2 : 1);
        const bool wordEnds = text[unit] == u' ' && next < to && text[next] != u' ';
        const bool tooLong =
            next - begin >= kLongestPieceUnits && text[unit] < 0x80 && next < to && text[next] < 0x80;
        const bool cut = wordEnds || tooLong;
        if (cut) {
            add(begin, next);
            begin = next;
        }
        unit = next;
    }
    if (begin < to || pieces.empty()) add(begin, to);
    return pieces;
}

}  // namespace

// The text as drawn, in pieces shaped one by one: an edit shapes again only the pieces it touched,
// and drawing shapes only the pieces in view, so that a key costs the same in a long line as in a
// short one. A short line, or one holding right-to-left text, is one piece (exact shaping; text
// shaped in pieces loses only the kerning across a cut, which falls after a space where it can).
struct TextField::Line {
    std::vector<LinePiece> pieces;
    bool whole = false;  // one piece for the whole line: edits lay it out again whole
    // Where each piece starts, in units, caret places and points; kept by index().
    std::vector<size_t> firstUnit, firstPlace;
    std::vector<float> left;

    float width() const { return left.empty() ? 0 : left.back(); }
    size_t places() const { return firstPlace.empty() ? 0 : firstPlace.back(); }

    void index() {
        firstUnit.assign(1, 0);
        firstPlace.assign(1, 0);
        left.assign(1, 0);
        for (const LinePiece& piece : pieces) {
            firstUnit.push_back(firstUnit.back() + piece.units);
            firstPlace.push_back(firstPlace.back() + piece.offsets.size() - 1);
            left.push_back(left.back() + piece.offsets.back());
        }
    }
    // The piece holding caret place `place` (the last one for the end).
    size_t pieceOfPlace(size_t place) const {
        const auto after = std::upper_bound(firstPlace.begin(), firstPlace.end() - 1, place);
        return static_cast<size_t>(std::max<std::ptrdiff_t>(after - firstPlace.begin() - 1, 0));
    }
    // From the line's left edge.
    float offset(size_t place) const {
        if (pieces.empty()) return 0;
        place = std::min(place, places());
        const size_t k = std::min(pieceOfPlace(place), pieces.size() - 1);
        return left[k] + pieces[k].offsets[place - firstPlace[k]];
    }
    // The caret place nearest x (from the line's left edge).
    size_t nearestPlace(float x) const {
        if (pieces.empty()) return 0;
        const auto after = std::upper_bound(left.begin(), left.end() - 1, x);
        const size_t k = static_cast<size_t>(std::max<std::ptrdiff_t>(after - left.begin() - 1, 0));
        const std::vector<float>& offsets = pieces[std::min(k, pieces.size() - 1)].offsets;
        size_t nearest = 0;
        for (size_t i = 1; i < offsets.size(); ++i) {
            if (std::fabs(left[k] + offsets[i] - x) < std::fabs(left[k] + offsets[nearest] - x)) nearest = i;
        }
        return firstPlace[k] + nearest;
    }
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
    bool dropped = false;
    // Ill-formed text is mended first, so that the filter sees every character.
    text_ = utf16FromUtf8(
        oneLine(isValidUtf8(text) ? std::string(text) : utf8FromUtf16(utf16FromUtf8(text)), &dropped));
    if (maximumLength_ > 0) text_.resize(unitsOfFirst(text_, maximumLength_));
    selection_ = {text_.size(), 0};
    changed();
}

void TextField::setMaximumLength(size_t characters) {
    maximumLength_ = characters;
    if (characters > 0 && codePoints(text_) > characters) setText(text());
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
    refresh();
}

void TextField::refresh() {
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
    relayOut(start, length, replacement.size());
    refresh();
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
    return true;
}

void TextField::insertText(std::string_view text) {
    if (text == "\n") {
        if (delegate_) delegate_->textFieldShouldReturn(*this);
        return;
    }
    if (text.empty() || !isValidUtf8(text)) return;
    enter(text);
}

void TextField::enter(std::string_view text, bool whole) {
    bool refused = false;
    std::u16string entered = utf16FromUtf8(oneLine(text, &refused));
    if (maximumLength_ > 0) {
        const size_t kept = codePoints(text_) - codePoints(std::u16string_view(text_).substr(
                                                    selection_.location, selection_.length));
        const size_t room = kept < maximumLength_ ? maximumLength_ - kept : 0;
        const size_t fits = unitsOfFirst(entered, room);
        refused = refused || fits < entered.size();
        // A paste cut short would be another text than the one copied: it goes in whole or not at all.
        entered.resize(whole && fits < entered.size() ? 0 : fits);
    }
    if (!entered.empty()) replace(selection_, entered, utf8FromUtf16(entered));
    if (refused) refuse();
}

void TextField::refuse() {
    // What was typed did not go in (the delegate may add a sound).
    shakeToRefuse(*layer());
    if (delegate_) delegate_->textFieldDidRefuseInput(*this);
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

void TextField::pasteText(std::string_view text) {
    if (text.empty() || !isValidUtf8(text)) return;
    enter(text, true);
}

std::size_t TextField::maximumPasteBytes() const {
    // A character takes at most four bytes (a line break of two becomes one space).
    if (maximumLength_ == 0 || maximumLength_ >= kMaximumPasteBytes / 4) return kMaximumPasteBytes;
    return maximumLength_ * 4;
}

void TextField::refusePaste() {
    refuse();
}

std::string TextField::selectedText() const {
    if (secure_) return {};
    return utf8FromUtf16(std::u16string_view(text_).substr(selection_.location, selection_.length));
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
    refresh();
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
}

void TextField::didResignFirstResponder() {
    selection_ = {selection_.end(), 0};
    refresh();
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
    setSelectedRange({unitOfPlace(shown.nearestPlace(x - left)), 0});
}

std::string TextField::accessibilityValue() const {
    if (!storedValue().empty()) return storedValue();
    if (text_.empty()) return placeholder_;
    if (!secure_) return text();
    std::string bullets;
    for (size_t i = codePoints(text_); i > 0; --i) bullets += kBullet;
    return bullets;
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

void TextField::relayOut(size_t start, size_t removed, size_t inserted) {
    if (!line_ || line_->whole || text_.size() <= kWholeLineUnits ||
        hasRightToLeft(std::u16string_view(text_).substr(start, inserted))) {
        line_.reset();
        return;
    }
    Line& line = *line_;
    // The pieces the old range [start, start + removed] touched, and one more on either side (the
    // change may join a piece to its neighbour, or part them), laid out again over the new text.
    auto pieceOfUnit = [&](size_t unit) {
        const auto after = std::upper_bound(line.firstUnit.begin(), line.firstUnit.end() - 1, unit);
        return std::min(static_cast<size_t>(after - line.firstUnit.begin()) - 1, line.pieces.size() - 1);
    };
    const size_t touched = pieceOfUnit(start);
    const size_t first = touched > 0 ? touched - 1 : 0;
    const size_t last =
        std::min(pieceOfUnit(removed > 0 ? start + removed - 1 : start) + 1, line.pieces.size() - 1);
    const size_t from = line.firstUnit[first];
    const size_t to = line.firstUnit[last + 1] + inserted - removed;
    std::vector<LinePiece> shaped = shapePieces(text_, from, to, false, font_, secure_);
    line.pieces.erase(line.pieces.begin() + static_cast<std::ptrdiff_t>(first),
                      line.pieces.begin() + static_cast<std::ptrdiff_t>(last + 1));
    line.pieces.insert(line.pieces.begin() + static_cast<std::ptrdiff_t>(first),
                       std::make_move_iterator(shaped.begin()), std::make_move_iterator(shaped.end()));
    line.index();
}

const TextField::Line& TextField::line() const {
    if (line_) return *line_;
    auto line = std::make_unique<Line>();
    line->whole = text_.size() <= kWholeLineUnits || hasRightToLeft(text_);
    line->pieces = shapePieces(text_, 0, text_.size(), line->whole, font_, secure_);
    line->index();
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
    const float at = shown.offset(placeOfUnit(selection_.location));
    float left;
    if (shown.width() + kCaretWidth <= r.width()) {
        scroll_ = 0;
        left = r.minX();
        if (alignment_ == TextAlignment::Center) left = r.minX() + (r.width() - shown.width()) / 2;
        if (alignment_ == TextAlignment::Right) left = r.maxX() - shown.width() - kCaretWidth;
    } else if (!isEditing()) {
        // A long line shows from its start while no caret is in it.
        scroll_ = 0;
        left = r.minX();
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
        const float from = shown.offset(placeOfUnit(selection_.location));
        const float to = shown.offset(placeOfUnit(selection_.end()));
        ctx.setFillColor(detail::kTextSelectionColor);
        ctx.fillRect({left + from, y, to - from, lineHeight});
    }
    // Only the pieces in view are shaped and drawn.
    for (size_t k = 0; k < shown.pieces.size(); ++k) {
        const float x = left + shown.left[k];
        if (x > r.maxX()) break;
        if (x + shown.pieces[k].offsets.back() < r.minX()) continue;
        ctx.drawText(shown.pieces[k].shown, Point{x, y}, font_, textColor_);
    }
    ctx.restoreState();
    return true;
}

}  // namespace platform::ui
