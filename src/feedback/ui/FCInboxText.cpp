/*
 * Measures text with a font, then clamps each side to the constraint and rounds it up to whole
 * points. For example, 120.3 against a 100 limit gives 100.
 */
#include "feedback/ui/FCInboxText.h"

#include <algorithm>
#include <cmath>

using namespace platform::ui;

namespace fcinbox {

Size sizeOfText(std::string_view text, const Font& font, Size constraint, LineBreakMode mode) {
    const Size measured = font.measure(text, constraint, mode);
    return {std::ceil(std::min(measured.width, constraint.width)),
            std::ceil(std::min(measured.height, constraint.height))};
}

}  // namespace fcinbox
