/*
 * Keeps what a tool has just written to a memory file (its text or its token list) as a note on
 * that file, so a later reader in the same process can take it by file name. Each kind of note is
 * keyed by the address of its own private constant. A note is left only when the file is UTF-16
 * little-endian and writing began right after its 2-byte mark. The two predicates at the end tell
 * callers when notes or handoffs may stand in for the files.
 */
#include "engine/memfiles/WrittenNotes.h"

#include "engine/files/Registries.h"
#include "engine/memfiles/MemFile.h"

#include <algorithm>
#include <utility>

namespace engine {

namespace {

// Tell the notes of a token list and of a text from other notes on memory files.
const char kWrittenTokensNote = 0;
const char kWrittenTextNote = 0;

}  // namespace

void note_written_tokens(UnicodeFile* file, int64_t start, std::vector<std::u16string> tokens) {
    // Offset 2 is just past the 2-byte mark, so the list covers the whole file.
    if (file->enc != UTF16_LE || start != 2) return;
    const bool readable = std::none_of(tokens.begin(), tokens.end(), [](const std::u16string& token) {
        return token.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string::npos;
    });
    if (!readable) return;
    set_mem_file_note(file->f, &kWrittenTokensNote,
                      std::make_shared<WrittenTokens>(WrittenTokens{std::move(tokens)}));
}

std::shared_ptr<const WrittenTokens> written_tokens_note(const char* name) {
    return std::static_pointer_cast<const WrittenTokens>(mem_file_note(name, &kWrittenTokensNote));
}

void note_written_text(UnicodeFile* file, int64_t start, std::u16string text) {
    if (file->enc != UTF16_LE || start != 2) return;
    if (text.find(u'\r') != std::u16string::npos) return;  // it would read back as a line end
    set_mem_file_note(file->f, &kWrittenTextNote, std::make_shared<std::u16string>(std::move(text)));
}

std::shared_ptr<const std::u16string> written_text_note(const char* name) {
    return std::static_pointer_cast<const std::u16string>(mem_file_note(name, &kWrittenTextNote));
}

bool write_noted_text(const char* name, std::u16string text) {
    UFilePtr out(u_fopen(UTF16_LE, BOM, name, U_WRITE, 0));
    if (out == nullptr) return false;
    const int64_t start = af_ftell(out->f);
    u_fputs_n(text.data(), text.size(), out.get());
    note_written_text(out.get(), start, std::move(text));
    // The note is set before closing, and the result reflects only whether the close succeeds.
    return u_fclose(out.release()) == 0;
}

bool notes_stand_for_files(int accepted_encodings) {
    return !has_file_observers() && (accepted_encodings == 0 || (accepted_encodings & USE_UTF16_LE_BOM) != 0);
}

bool handoff_replaces_files() {
    return !tools_stood_in.load(std::memory_order_relaxed) && !has_file_observers();
}

}  // namespace engine
