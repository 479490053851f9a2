/*
 * Notes a token list on a memory file under this file's own key. Nothing is noted unless the file
 * is UTF-16 little-endian, writing began right after its 2-byte mark, and no token holds a CR, a
 * LF or a NUL.
 */
#include "engine/memfiles/WrittenTokens.h"

#include "engine/memfiles/MemFile.h"

#include <algorithm>

namespace engine {

namespace {

// Tells the notes of a token list from other notes on memory files.
const char kWrittenTokensNote = 0;

}  // namespace

void note_written_tokens(UnicodeFile* file, int64_t start, const std::vector<std::u16string>& tokens) {
    if (file->enc != UTF16_LE || start != 2) return;
    const bool readable = std::none_of(tokens.begin(), tokens.end(), [](const std::u16string& token) {
        return token.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string::npos;
    });
    if (!readable) return;
    // The list is copied from the caller's reference into the note.
    set_mem_file_note(file->f, &kWrittenTokensNote, std::make_shared<WrittenTokens>(WrittenTokens{tokens}));
}

std::shared_ptr<const WrittenTokens> written_tokens_note(const char* name) {
    return std::static_pointer_cast<const WrittenTokens>(mem_file_note(name, &kWrittenTokensNote));
}

}  // namespace engine
