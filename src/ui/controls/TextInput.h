// What a view that takes typed text offers the keyboard: the traits that choose the keyboard's look
// (its layout, appearance and return key) and the editing the keys do. While such a view is its
// window's first responder, the window's simulated keyboard (Keyboard.h) is up and the window's
// physical keys edit it (Window.h). TextField.h is the one the interface uses.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace platform::ui {

class Layer;
class View;

// The platform's keyboard types, by their numbers; the number layouts show for numbers and
// punctuation, number pads and phone pads, the letters for the others.
enum class KeyboardType {
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    NamePhonePad = 6,
    EmailAddress = 7,
};

// Default: light keys on a grey-blue board; Alert: dark, for the keyboard over a dark screen.
enum class KeyboardAppearance { Default = 0, Alert = 1 };

// What the return key says ("return", "Go", …, "Done"); the two search engines' types say "Search".
enum class ReturnKeyType {
    Default = 0,
    Go = 1,
    WebSearch = 2,
    Join = 3,
    Next = 4,
    Route = 5,
    Search = 6,
    Send = 7,
    SiteSearch = 8,
    Done = 9,
    EmergencyCall = 10,
};

class TextInput {
public:
    virtual ~TextInput() = default;

    virtual KeyboardType keyboardType() const { return KeyboardType::Default; }
    virtual KeyboardAppearance keyboardAppearance() const { return KeyboardAppearance::Default; }
    virtual ReturnKeyType returnKeyType() const { return ReturnKeyType::Default; }
    // A view the keyboard carries on top of its keys while this input edits (none by default).
    virtual std::shared_ptr<View> keyboardAccessoryView() const { return nullptr; }

    virtual bool hasText() const = 0;
    // Typed text, as UTF-8, in place of the selection; "\n" is the return key. Text that is not
    // well-formed UTF-8 is dropped whole.
    virtual void insertText(std::string_view text) = 0;
    // The selection, or the character before the caret.
    virtual void deleteBackward() = 0;

    // What a physical keyboard adds: caret moves (by characters, or to either end) and the edit menu's
    // actions through the general pasteboard.
    virtual void moveCaret(int /*characters*/) {}
    virtual void moveCaretToEnd(bool /*end*/) {}
    // The general pasteboard's string, as pasteText takes it.
    virtual void paste();
    // Pasted text (the pasteboard's, the desktop's clipboard or primary selection) in place of the
    // selection; by default as if typed.
    virtual void pasteText(std::string_view text) { insertText(text); }
    // The longest text a paste may bring, in bytes of UTF-8: a longer one is refused whole, without
    // being read to its end.
    static constexpr std::size_t kMaximumPasteBytes = std::size_t{4} << 20;
    virtual std::size_t maximumPasteBytes() const { return kMaximumPasteBytes; }
    // A paste that could not be taken (longer than the input takes, or never handed over by the program
    // that copied it): shown as a refusal, nothing put in.
    virtual void refusePaste() {}
    // The short shake with which an input shows that what was typed or pasted did not go in.
    static void shakeToRefuse(Layer& layer);
    // The edit menu's actions (ctrl + c, x and a at a keyboard), the same for every input: copy puts
    // the selected text on the general pasteboard, cut also deletes it (as deleteBackward deletes a
    // selection); with nothing selected, neither does anything.
    void copy();
    void cut();
    virtual void selectAll() {}
    // The text selected that may leave the input: empty when nothing is selected.
    virtual std::string selectedText() const { return {}; }
};

}  // namespace platform::ui
