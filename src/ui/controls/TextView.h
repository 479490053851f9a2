// TextView: a view of several lines of text the user types into, wrapped at words within its width
// and drawn from its top. Typing and deleting happen at the end of the text, where the caret stands
// while the view edits; text longer than the view then moves up to keep the caret in view. The whole
// text can be selected (the edit menu's Select All): typing, deleting, pasting and cutting then take
// the place of all of it, and a caret move, a tap or the end of the editing leaves it unselected. A tap
// focuses it (the window's keyboard rises, Keyboard.h), with its input accessory view (a toolbar of the
// screen's) on top of the keyboard. TextField.h is the one-line field.
#pragma once

#include "ui/View.h"
#include "ui/controls/TextInput.h"

#include <memory>
#include <string>

namespace platform::ui {

class TextView;

// What a text view asks and tells as it is edited. Not owned; optional methods, defaults as shown.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    // Before the view becomes the first responder; false keeps it from editing.
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual void textViewDidEndEditing(TextView&) {}
    // After typing or deleting changed the text (not after setText).
    virtual void textViewDidChange(TextView&) {}
};

class TextView : public View, public TextInput {
public:
    // Space between the bounds and the text, in points.
    static constexpr float kInset = 8;

    static std::shared_ptr<TextView> create(const Rect& frame = {}) {
        return std::make_shared<TextView>(frame);
    }
    // White background, black system text of 17 points, editable.
    explicit TextView(const Rect& frame = {});
    ~TextView() override;

    const std::string& text() const { return text_; }
    // Ill-formed UTF-8 becomes U+FFFD; tells no delegate.
    void setText(std::string_view text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);

    // Shown on top of the keyboard while this view edits; its height is kept, its width is the keyboard's.
    const std::shared_ptr<View>& inputAccessoryView() const { return accessory_; }
    void setInputAccessoryView(std::shared_ptr<View> view) { accessory_ = std::move(view); }
    std::shared_ptr<View> keyboardAccessoryView() const override { return accessory_; }

    TextViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TextViewDelegate* delegate) { delegate_ = delegate; }
    bool isEditing() const { return isFirstResponder(); }

    bool hasText() const override { return !text_.empty(); }
    void insertText(std::string_view text) override;
    void deleteBackward() override;
    void refusePaste() override { shakeToRefuse(*layer()); }
    // The caret stays at the end: a move only leaves a selection.
    void moveCaret(int) override { select(false); }
    void moveCaretToEnd(bool) override { select(false); }
    void selectAll() override { select(!text_.empty()); }
    std::string selectedText() const override { return selectsAll_ ? text_ : std::string(); }
    bool isAllSelected() const { return selectsAll_; }

    bool canBecomeFirstResponder() const override { return editable_; }
    // Asks the delegate first.
    bool becomeFirstResponder() override;
    void touchesEnded(const std::vector<Touch*>& touches) override;

    std::string accessibilityValue() const override { return text_; }

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    void layoutSubviews() override;
    bool drawLayer(Layer& layer, ImageContext& ctx) override;

private:
    void changed();
    void placeCaret();
    void select(bool all);

    std::string text_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    bool editable_ = true;
    std::shared_ptr<View> accessory_;
    TextViewDelegate* delegate_ = nullptr;
    std::shared_ptr<Layer> caret_;
    float scroll_ = 0;         // how far the text is moved up to keep the caret in view; 0 unless editing
    bool selectsAll_ = false;  // the whole text is selected (only while editing)
};

}  // namespace platform::ui
