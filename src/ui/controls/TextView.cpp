/*
 * The multi-line text view keeps its text as UTF-8 and edits it only at the end, with one
 * all-selected flag in place of a range. Every change goes through changed(), which redraws and
 * places the caret again. placeCaret lays the text out with Pango to find where its end falls,
 * derives the upward scroll from that, and marks the view for redrawing when the scroll moves.
 * drawLayer then paints the Select All highlight and the wrapped text, both shifted up by that
 * scroll.
 */
#include "ui/controls/TextView.h"

#include "platform/Text.h"
#include "ui/Animation.h"
#include "ui/GestureRecognizer.h"
#include "ui/PangoSupport.h"
#include "ui/controls/ControlDrawing.h"

#include <cmath>

namespace platform::ui {
namespace {

constexpr float kTextViewCaretWidth = 2;

}  // namespace

TextView::TextView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::white(1));
    // Text is laid out in the view's width: drawn again at each new size, never stretched.
    setContentMode(ContentMode::Redraw);
    // The caret is a sublayer that placeCaret moves and hides; it is not drawn with the text.
    caret_ = detail::makeCaretLayer();
    layer()->addSublayer(caret_);
}

TextView::~TextView() = default;

void TextView::setText(std::string_view text) {
    // Round trip through UTF-16 turns ill-formed bytes into U+FFFD.
    text_ = utf8FromUtf16(utf16FromUtf8(text));
    // New text drops any Select All, so the next keystroke appends to it rather than replacing it.
    selectsAll_ = false;
    changed();
}

void TextView::select(bool all) {
    // Select All holds only while editing, and a request for it at any other time clears it; an
    // unchanged value returns early and spares a redraw.
    all = all && isEditing();
    if (all == selectsAll_) return;
    selectsAll_ = all;
    changed();
}

void TextView::setFont(const Font& font) {
    font_ = font;
    changed();
}

void TextView::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}

void TextView::setEditable(bool editable) {
    editable_ = editable;
    if (!editable && isFirstResponder()) resignFirstResponder();
}

void TextView::insertText(std::string_view text) {
    // An empty string returns before the flag is touched, so it never clears a Select All.
    if (!isValidUtf8(text) || text.empty()) return;
    if (selectsAll_) text_.clear();
    selectsAll_ = false;
    text_ += text;
    changed();
    if (delegate_) delegate_->textViewDidChange(*this);
}

void TextView::deleteBackward() {
    if (text_.empty()) return;
    // The last character: its lead byte and the continuation bytes after it (or all of it, selected).
    size_t at = text_.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) --at;
    text_.erase(selectsAll_ ? 0 : at);
    selectsAll_ = false;
    changed();
    if (delegate_) delegate_->textViewDidChange(*this);
}

bool TextView::becomeFirstResponder() {
    // A view that is already editing returns true without asking the delegate again; a view that
    // is not editable returns false.
    if (!editable_ || isFirstResponder()) return isFirstResponder();
    if (delegate_ && !delegate_->textViewShouldBeginEditing(*this)) return false;
    return View::becomeFirstResponder();
}

void TextView::touchesEnded(const std::vector<Touch*>&) {
    // A tap drops Select All first and then focuses; a view already focused just stays focused.
    select(false);
    becomeFirstResponder();
}

void TextView::didBecomeFirstResponder() {
    placeCaret();
    if (delegate_) delegate_->textViewDidBeginEditing(*this);
}

void TextView::didResignFirstResponder() {
    // The selection is cleared and the caret hidden before the delegate hears that editing ended.
    select(false);
    placeCaret();
    if (delegate_) delegate_->textViewDidEndEditing(*this);
}

void TextView::changed() {
    setNeedsDisplay();
    placeCaret();
}

void TextView::layoutSubviews() {
    placeCaret();
}

void TextView::placeCaret() {
    const bool shows = isEditing();
    // Hidden when not editing, and also while all is selected, because the highlight then stands
    // for the selection.
    caret_->setHidden(!shows || selectsAll_);
    float scroll = 0;
    if (shows) {
        const float width = std::max(0.0f, bounds().width() - 2 * kInset);
        PangoLayout* layout = detail::newTextLayout(font_);
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout, text_.data(), static_cast<int>(text_.size()));
        PangoRectangle at;
        // The position just past the last byte, which is the caret place at the end of the text,
        // in Pango units.
        pango_layout_index_to_pos(layout, static_cast<int>(text_.size()), &at);
        g_object_unref(layout);
        // Clamped to the width, so a caret at the end of a full line stays inside the text area.
        const float x = std::min(width, static_cast<float>(at.x) / PANGO_SCALE);
        const float y = kInset + static_cast<float>(at.y) / PANGO_SCALE;
        const float height = std::ceil(font_.lineHeight());
        // Text that runs past the bottom moves up while it is edited, so that the caret stays in view.
        scroll = std::max(0.0f, y + height - (bounds().height() - kInset));
        // With bounds 100 high, a caret line at y 120 and a line height of 21, scroll is 120 + 21
        // − 92 = 49, and the caret is drawn at y 71, inside the view.
        caret_->setFrame({std::round(kInset + x), y - scroll, kTextViewCaretWidth, height});
        detail::blinkCaret(*caret_);
    }
    // Only a changed scroll triggers a redraw, because drawLayer shifts the text by scroll_; when
    // not editing, scroll is 0 and the text goes back to the top.
    if (scroll != scroll_) {
        scroll_ = scroll;
        setNeedsDisplay();
    }
}

bool TextView::drawLayer(Layer&, ImageContext& ctx) {
    const Rect b = bounds().insetBy(kInset, kInset);
    if (selectsAll_) {
        // Each line of the text, as wide as its characters, behind them.
        PangoLayout* layout = detail::newTextLayout(font_);
        // Uses the same width and word-and-character wrapping as placeCaret.
        pango_layout_set_width(layout, static_cast<int>(std::max(0.0f, b.width()) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout, text_.data(), static_cast<int>(text_.size()));
        ctx.setFillColor(detail::kTextSelectionColor);
        PangoLayoutIter* line = pango_layout_get_iter(layout);
        do {
            PangoRectangle extent;
            pango_layout_iter_get_line_extents(line, nullptr, &extent);
            // An empty line (extent width 0) still gets a highlight 6 points wide.
            ctx.fillRect({b.minX() + static_cast<float>(extent.x) / PANGO_SCALE,
                          b.minY() - scroll_ + static_cast<float>(extent.y) / PANGO_SCALE,
                          std::max(6.0f, static_cast<float>(extent.width) / PANGO_SCALE),
                          static_cast<float>(extent.height) / PANGO_SCALE});
        } while (pango_layout_iter_next_line(line));
        pango_layout_iter_free(line);
        g_object_unref(layout);
    }
    if (!text_.empty())
        ctx.drawText(text_, {b.minX(), b.minY() - scroll_, b.width(), b.height() + scroll_}, font_,
                     textColor_, TextAlignment::Left, LineBreakMode::WordWrap);
    return true;
}

}  // namespace platform::ui
