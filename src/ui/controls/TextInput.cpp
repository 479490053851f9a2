/*
 * Every text input shares these edit-menu actions, built only on its virtual hooks: paste feeds
 * the general pasteboard's string to pasteText, copy stores selectedText there, cut copies and
 * then deletes, and shakeToRefuse adds a short sideways shake.
 */
#include "ui/controls/TextInput.h"

#include "ui/Animation.h"
#include "ui/Layer.h"
#include "ui/controls/Pasteboard.h"

namespace platform::ui {

void TextInput::paste() {
    // An absent or empty pasteboard string never reaches pasteText.
    if (const auto pasted = Pasteboard::general()->string(); pasted && !pasted->empty()) pasteText(*pasted);
}

void TextInput::copy() {
    if (const std::string selected = selectedText(); !selected.empty())
        Pasteboard::general()->setString(selected);
}

void TextInput::cut() {
    if (selectedText().empty()) return;
    copy();
    deleteBackward();
}

void TextInput::shakeToRefuse(Layer& layer) {
    KeyframeAnimation shake("transform.translation.x");
    shake.setValues({LayerValue{0.0}, LayerValue{-6.0}, LayerValue{6.0}, LayerValue{-4.0}, LayerValue{4.0},
                     LayerValue{0.0}});
    shake.setDuration(0.3);
    layer.addAnimation(shake, "refused");
}

}  // namespace platform::ui
