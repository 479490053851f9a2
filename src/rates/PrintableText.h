// Text from a server made fit for a terminal or a log: what a rate file or a reply says goes to the
// person only through here, so that it cannot move the cursor, clear the screen or forge lines.
#pragma once

#include <string>
#include <string_view>

// The text with ill-formed UTF-8 turned into U+FFFD and every control character (C0, DEL, C1) dropped.
std::string printableText(std::string_view text);
