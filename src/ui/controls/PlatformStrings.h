// The texts the controls show themselves (system bar items, switch labels, keyboard keys), from the
// bundle's string table "Platform" in the current localisation.
#pragma once

#include <string>
#include <string_view>

namespace platform::ui {

// The localised text of key in the table "Platform"; the key itself when it has none.
std::string platformString(std::string_view key);

}  // namespace platform::ui
