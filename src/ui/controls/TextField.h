// TextField: a one-line field the user types into. Its text is kept as UTF-16 units, as are its caret
// and selection (a range; the caret is a selection of length 0), which never split a character. A tap
// focuses it (the window's keyboard rises, Keyboard.h) and puts the caret at the nearest character;
// typing, deleting, pasting and the clear button change the text after asking the delegate, and
// post kTextFieldTextDidChangeNotification with the field as object; setting the text from code posts
// nothing. The placeholder shows, in grey, while the text is empty; a secure field shows bullets. While
// editing, the text scrolls sideways to keep the caret in view, and otherwise shows from its start;
// the caret blinks on the animation clock. A field
// takes no control characters (a line break or tab becomes a space) and, with a maximum length, stops
// there: typing that is refused or cut short, or a paste refused (it goes in whole or not at all), shakes
// the field and tells the delegate.
// Control.h has the touch events; TextInput.h the keyboard traits.
#pragma once

#include "ui/controls/Button.h"
#include "ui/controls/Control.h"
#include "ui/controls/TextInput.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform::ui {

class TextField;

// A span of the text in UTF-16 units.
struct TextRange {
    size_t location = 0;
    size_t length = 0;
    size_t end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// When the clear button shows (and only while there is text): never, while editing, while not
// editing, always.
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

// Where one line of text sits in a taller field.
enum class VerticalAlignment { Top, Center, Bottom };

// What a field asks and tells as it is edited. Not owned; optional methods, defaults as shown.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    // Before the field becomes the first responder; false keeps it from editing.
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    // After it resigned the first responder.
    virtual void textFieldDidEndEditing(TextField&) {}
    // Before range (UTF-16 units of the text) is replaced by replacement (UTF-8; empty for a
    // deletion); false leaves the text as it is.
    virtual bool shouldChangeCharactersInRange(TextField&, TextRange /*range*/,
                                               std::string_view /*replacement*/) {
        return true;
    }
    // The return key; the field does nothing more (a delegate that ends the editing resigns it).
    virtual bool textFieldShouldReturn(TextField&) { return true; }
    // Typing or a paste was refused or cut short: a control character, or the maximum length reached.
    virtual void textFieldDidRefuseInput(TextField&) {}
};

class TextField : public Control, public TextInput {
public:
    static std::shared_ptr<TextField> create(const Rect& frame = {}) {
        return std::make_shared<TextField>(frame);
    }
    // Clear background, black system text of 17 points, left aligned at the top, no clear button.
    explicit TextField(const Rect& frame = {});
    ~TextField() override;

    // --- Text and selection.
    std::string text() const;
    // Replaces the text (ill-formed UTF-8 becomes U+FFFD) with the caret at its end; posts nothing.
    void setText(std::string_view text);
    const std::u16string& utf16Text() const { return text_; }
    TextRange selectedRange() const { return selection_; }
    // Kept within the text, and widened to whole characters.
    void setSelectedRange(TextRange range);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    // The most characters (code points) the field holds; 0, the default, for no limit. Typing and
    // pasting stop there; text set from code is cut to it.
    size_t maximumLength() const { return maximumLength_; }
    void setMaximumLength(size_t characters);

    // --- Look.
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    VerticalAlignment contentVerticalAlignment() const { return verticalAlignment_; }
    void setContentVerticalAlignment(VerticalAlignment alignment);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode mode);
    // The clear button (shown or not), for tests and accessibility.
    Button& clearButton() const { return *clearButton_; }

    // --- Keyboard traits; a change shows the next time the keyboard rises for the field.
    KeyboardType keyboardType() const override { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    KeyboardAppearance keyboardAppearance() const override { return appearance_; }
    void setKeyboardAppearance(KeyboardAppearance appearance) { appearance_ = appearance; }
    ReturnKeyType returnKeyType() const override { return returnKey_; }
    void setReturnKeyType(ReturnKeyType type) { returnKey_ = type; }

    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }
    bool isEditing() const { return isFirstResponder(); }

    // --- Editing as the keys and the edit menu do it: asks the delegate, then posts the change.
    bool hasText() const override { return !text_.empty(); }
    void insertText(std::string_view text) override;
    void deleteBackward() override;
    void moveCaret(int characters) override;
    void moveCaretToEnd(bool end) override;
    // Pasted text in place of the selection, on one line as typed text is (TextInput::paste takes
    // the general pasteboard's); past the maximum length it is refused whole.
    void pasteText(std::string_view text) override;
    // Four bytes a character of the maximum length.
    std::size_t maximumPasteBytes() const override;
    void refusePaste() override;
    void selectAll() override;
    // Never a secure field's: copy and cut take nothing from it.
    std::string selectedText() const override;
    // What the clear button does: empties the field (and focuses it when it is not).
    void clear();

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    // Asks the delegate first.
    bool becomeFirstResponder() override;

    // The text (bullets for a secure field), or the placeholder while it is empty.
    std::string accessibilityValue() const override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    void endTracking(const Touch& touch) override;
    void layoutSubviews() override;
    bool drawLayer(Layer& layer, ImageContext& ctx) override;

private:
    struct Line;  // the text as drawn: where each caret place is
    // Typed or pasted text as the field takes it in place of the selection: control characters out,
    // cut to the maximum length, or left out altogether when it must go in whole (either refusal
    // shakes the field and tells the delegate), then replace().
    void enter(std::string_view text, bool whole = false);
    // Replaces range by replacement when the delegate agrees; the caret goes after it.
    bool replace(TextRange range, std::u16string_view replacement, std::string_view utf8);
    void refuse();
    void changed();  // the text as drawn must be laid out again
    void refresh();  // what shows the text: clear button, caret, drawing
    void updateClearButton();
    Rect textRect() const;
    const Line& line() const;
    // After text_[start, start + removed) became `inserted` units: lays out again only the pieces of
    // the line the change touched (or, for a short line, drops the layout for a whole new one).
    void relayOut(size_t start, size_t removed, size_t inserted);
    // The UTF-16 unit at which a caret place (a code point boundary) stands, and back.
    size_t unitOfPlace(size_t place) const;
    size_t placeOfUnit(size_t unit) const;
    void placeCaret();

    std::u16string text_;
    TextRange selection_;
    std::string placeholder_;
    size_t maximumLength_ = 0;  // code points; 0: none
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    VerticalAlignment verticalAlignment_ = VerticalAlignment::Top;
    bool secure_ = false;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    KeyboardType keyboardType_ = KeyboardType::Default;
    KeyboardAppearance appearance_ = KeyboardAppearance::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    TextFieldDelegate* delegate_ = nullptr;
    std::shared_ptr<Button> clearButton_;
    std::shared_ptr<Layer> caret_;
    std::shared_ptr<Layer> selectionLayer_;
    float scroll_ = 0;                    // how far the text is moved left to keep the caret in view
    mutable std::unique_ptr<Line> line_;  // null when the text or font changed
};

}  // namespace platform::ui
