/*
 * Builds and lays out the body of an alert or action sheet. The constructor creates the title and
 * message labels and one button per spec. Each button reports its index, when tapped, through the
 * callback set with setOnButton. sizeForWidth predicts the panel's size with the same measurements
 * layoutSubviews later applies, so the two must change together: a header from the labels, then
 * one row of buttons for a two-button alert, else a column. The style picks the colours, and only
 * the default style lets the kind choose.
 */
#include "ui/present/Panel.h"

#include <algorithm>

namespace platform::ui::detail {
namespace {

constexpr float kMargin = 12;
// An alert is at most this wide; a sheet takes the full width it is given.
constexpr float kAlertWidth = 284;
constexpr float kButtonHeight = 44;
constexpr float kSpacing = 8;

// An explicit style overrides the kind; only Default falls through to the per-kind colours.
Color panelColor(PanelView::Kind kind, PanelStyle style) {
    switch (style) {
        case PanelStyle::BlackOpaque:
            return Color::rgba(0.05f, 0.05f, 0.05f, 1);
        case PanelStyle::BlackTranslucent:
            return Color::rgba(0, 0, 0, 0.8f);
        case PanelStyle::Default:
            break;
    }
    return kind == PanelView::Kind::Alert ? Color::rgba(0.07f, 0.15f, 0.38f, 0.92f)
                                          : Color::rgba(0.42f, 0.47f, 0.56f, 0.96f);
}

}  // namespace

// With alpha 0 the view is fully clear but still covers the whole frame.
std::shared_ptr<View> makeDimmingView(const Rect& frame, float alpha) {
    auto dim = View::create(frame);
    dim->setBackgroundColor(Color::rgba(0, 0, 0, alpha));
    return dim;
}

PanelView::PanelView(Kind kind, PanelStyle style, const std::string& title, const std::string& message,
                     const std::vector<ButtonSpec>& buttons, const std::string& idPrefix)
    : kind_(kind), style_(style) {
    setBackgroundColor(panelColor(kind, style));
    if (kind == Kind::Alert) {
        layer()->setCornerRadius(10);
        layer()->setBorderWidth(2);
        layer()->setBorderColor(Color::white(1, 0.85f));
    }
    // Each label is added as soon as it is made, so subviews stack in the order title, message,
    // buttons; zero lines lets the text wrap to any height.
    auto makeLabel = [&](const std::string& text, const Font& font) {
        auto label = Label::create();
        label->setText(text);
        label->setFont(font);
        label->setTextColor(Color::white(1));
        label->setTextAlignment(TextAlignment::Center);
        label->setNumberOfLines(0);
        label->setBackgroundColor(Color::clear());
        addSubview(label);
        return label;
    };
    const bool alert = kind == Kind::Alert;
    if (!title.empty()) title_ = makeLabel(title, alert ? Font::boldSystemFont(17) : Font::systemFont(13));
    if (!message.empty()) message_ = makeLabel(message, Font::systemFont(15));
    // Identifiers derive from idPrefix: a prefix "alert" gives "alert.title", "alert.message",
    // "alert.button.0", "alert.button.1" and so on.
    if (title_) title_->setIdentifier(idPrefix + ".title");
    if (message_) message_->setIdentifier(idPrefix + ".message");
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto button = Button::create();
        button->setTitle(buttons[i].title);
        button->setIdentifier(idPrefix + ".button." + std::to_string(i));
        button->titleLabel().setFont(Font::boldSystemFont(alert ? 16 : 17));
        styleButton(*button, buttons[i].role);
        // onButton_ is read only at tap time, so setOnButton may be called after construction.
        const int index = static_cast<int>(i);
        button->addTarget(this, kControlEventTouchUpInside, [this, index](Control&) {
            if (onButton_) onButton_(index);
        });
        addSubview(button);
        buttons_.push_back(std::move(button));
        // roles_ runs parallel to buttons_, one entry per button at the same index.
        roles_.push_back(buttons[i].role);
    }
}

// Sheet buttons start light with dark text; Cancel and Destructive then replace both fill and text
// for either kind, so the role wins over the kind.
void PanelView::styleButton(Button& button, Role role) const {
    button.layer()->setCornerRadius(kind_ == Kind::Alert ? 6 : 8);
    button.layer()->setBorderWidth(1);
    button.layer()->setBorderColor(Color::rgba(0, 0, 0, 0.5f));
    Color fill = Color::white(1, 0.18f), text = Color::white(1);
    if (kind_ == Kind::Sheet) {
        fill = Color::white(0.95f);
        text = Color::rgba(0.1f, 0.1f, 0.1f, 1);
    }
    if (role == Role::Cancel) {
        fill = kind_ == Kind::Alert ? Color::white(1, 0.08f) : Color::rgba(0.2f, 0.22f, 0.26f, 1);
        text = Color::white(1);
    } else if (role == Role::Destructive) {
        fill = Color::rgba(0.8f, 0.1f, 0.1f, 1);
        text = Color::white(1);
    }
    button.setBackgroundColor(fill);
    button.setTitleColor(text);
    button.setTitleColor(Color::white(0.7f), kControlStateHighlighted);
}

// Top margin plus, for each label present, its fitted height and one spacing; with neither label
// the result is just kMargin. The 10000 height lets the text wrap without a height limit.
float PanelView::headerHeight(float width) const {
    const float inner = width - 2 * kMargin;
    float h = kMargin;
    for (const auto& label : {title_, message_}) {
        if (!label) continue;
        h += label->sizeThatFits({inner, 10000}).height + kSpacing;
    }
    return h;
}

// Example: an alert in a 320-wide window with two buttons gets w = min(284, 296) = 284 and one
// row: 1 × (44 + 8) − 8 = 44, so height = header + 44 + 12. Three buttons give 3 × 52 − 8 = 148.
// No buttons add nothing.
Size PanelView::sizeForWidth(float width) const {
    const bool alert = kind_ == Kind::Alert;
    const float w = alert ? std::min(kAlertWidth, width - 2 * kMargin) : width;
    const bool row = alert && buttons_.size() == 2;
    const size_t rows = row ? 1 : buttons_.size();
    const float buttons = rows ? static_cast<float>(rows) * (kButtonHeight + kSpacing) - kSpacing : 0;
    return {w, headerHeight(w) + buttons + kMargin};
}

// Labels are placed from the top and buttons from the bottom, so any extra height between them
// stays free for views the owner adds.
void PanelView::layoutSubviews() {
    const float w = bounds().width();
    const float inner = w - 2 * kMargin;
    float y = kMargin;
    for (const auto& label : {title_, message_}) {
        if (!label) continue;
        const float h = label->sizeThatFits({inner, 10000}).height;
        label->setFrame({kMargin, y, inner, h});
        y += h + kSpacing;
    }
    // The sheet's views added by its owner sit between the title and the buttons: the buttons go to
    // the bottom.
    const bool row = kind_ == Kind::Alert && buttons_.size() == 2;
    // With no buttons, rows is 0 and the y computed below goes unused.
    const size_t rows = row ? 1 : buttons_.size();
    y = bounds().height() - kMargin - (static_cast<float>(rows) * (kButtonHeight + kSpacing) - kSpacing);
    if (row) {
        // Splits the inner width in two: an alert 284 wide has inner 260, so each button is (260 −
        // 8) / 2 = 126 wide.
        const float half = (inner - kSpacing) / 2;
        buttons_[0]->setFrame({kMargin, y, half, kButtonHeight});
        buttons_[1]->setFrame({kMargin + half + kSpacing, y, half, kButtonHeight});
        return;
    }
    for (const auto& button : buttons_) {
        button->setFrame({kMargin, y, inner, kButtonHeight});
        y += kButtonHeight + kSpacing;
    }
}

}  // namespace platform::ui::detail
