#include "ui/controls/TextInput.h"

#include "ui/controls/Pasteboard.h"

namespace platform::ui {

void TextInput::paste() {
    if (const auto pasted = Pasteboard::general()->string(); pasted && !pasted->empty()) pasteText(*pasted);
}

}  // namespace platform::ui
