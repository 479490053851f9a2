/*
 * Looks up the controls' texts in the main bundle, passing the key itself as the text to fall back
 * on.
 */
#include "ui/controls/PlatformStrings.h"

#include "platform/Bundle.h"

namespace platform::ui {

std::string platformString(std::string_view key) {
    return Bundle::mainBundle().localizedString(key, key, "Platform");
}

}  // namespace platform::ui
