// The token list that Tokenize wrote to a tokens.txt held in memory, kept with the file (a note, see
// MemFile.h) so that a reader in the same process takes it instead of reading the file back.
#pragma once

#include "engine/text/UnicodeFile.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

struct WrittenTokens {
    std::vector<std::u16string> tokens;  // by number, as the file's lines read back
};

// Leaves the list with `file`, which holds it whole: written in UTF-16 little-endian after its mark
// from `start` on. Nothing when a token would not read back as written (a CR, a line feed or a NUL).
void note_written_tokens(UnicodeFile* file, int64_t start, const std::vector<std::u16string>& tokens);
// The list noted with that file and still good; none else.
std::shared_ptr<const WrittenTokens> written_tokens_note(const char* name);

}  // namespace engine
