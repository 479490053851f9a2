// The engine's own UTF-8 encoder (the engine uses no outside Unicode library): the text files write
// with it (text/UnicodeFile.h) and error messages become UTF-8 with it (core/Error.h). A surrogate
// without its partner is written as it stands, in three bytes.
#pragma once

#include "engine/core/Unichar.h"

#include <string>
#include <string_view>

namespace engine {

constexpr int UTF8_MAX_BYTES = 4;

// The bytes of one character (at most U+10FFFF) into `out`; returns their number, 1 to 4.
int utf8_encode(char32_t c, unsigned char out[UTF8_MAX_BYTES]);

// UTF-16 text as UTF-8: a surrogate pair becomes one 4-byte sequence.
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace engine
