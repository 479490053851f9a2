// Label: a view that shows a read-only text. One line by default, or as many as numberOfLines (0: as
// many as the bounds hold), broken by lineBreakMode (tail truncation by default), centred vertically
// and aligned horizontally, with an optional sharp shadow; on one line it may shrink its font down to
// minimumFontSize to fit its width. The text is drawn into the view's layer, so dumps carry it as a
// text run. ImageView.h shows pictures; Button.h puts a label in a button.
#pragma once

#include "ui/View.h"

#include <memory>
#include <string>

namespace platform::ui {

class Label : public View {
public:
    static std::shared_ptr<Label> create(const Rect& frame = {}) { return std::make_shared<Label>(frame); }
    // White background, black system text of 17 points, as the platform makes them.
    explicit Label(const Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    // The colour while highlighted (a selected table cell); clear: the text colour.
    const Color& highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(const Color& color);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);
    // A copy of the text drawn below it, moved by the offset; clear (the default): none.
    const Color& shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& color);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset);
    // On one line, the font shrinks (never below minimumFontSize) until the text fits the width.
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    float minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(float size);

    // The font the text is drawn with now (shrunk when it adjusts).
    Font fontAsDrawn() const;
    // The size the text needs within size's width (one line: any width), in whole points.
    Size sizeThatFits(Size size) const override;

    std::string accessibilityLabel() const override;

protected:
    bool drawLayer(Layer& layer, ImageContext& ctx) override;

private:
    void changed();

    std::string text_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    Color highlightedTextColor_;
    bool highlighted_ = false;
    TextAlignment alignment_ = TextAlignment::Left;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TailTruncation;
    Color shadowColor_;
    Size shadowOffset_{0, -1};
    bool adjustsFontSize_ = false;
    float minimumFontSize_ = 0;
};

}  // namespace platform::ui
