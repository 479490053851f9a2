// What a tool wrote to a text file held in memory, kept with the file (a note, see MemFile.h) so that the
// next tool in the same process takes it instead of reading the file back: the normalized text, the
// token list. Notes are left on files written in UTF-16 little-endian after their mark.
#pragma once

#include "engine/text/UnicodeFile.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct WrittenTokens {
    std::vector<std::u16string> tokens;  // by number, as the file's lines read back
};

// Leaves the list with `file`, which holds it whole: written in UTF-16 little-endian after its mark
// from `start` on. Nothing when a token would not read back as written (a CR, a line feed or a NUL).
void note_written_tokens(UnicodeFile* file, int64_t start, std::vector<std::u16string> tokens);
// The list noted with that file and still good; none else.
std::shared_ptr<const WrittenTokens> written_tokens_note(const char* name);

// Leaves `text` with `file`, which holds it whole from `start` on, as u_fgetc reads it back; nothing
// when it would not read back as written (a CR).
void note_written_text(UnicodeFile* file, int64_t start, std::u16string text);
std::shared_ptr<const std::u16string> written_text_note(const char* name);
// Makes the file `name` hold `text` in UTF-16 little-endian after its mark, noted as above; false when
// it cannot be made or written.
bool write_noted_text(const char* name, std::u16string text);

// Whether a note may stand for reading its file: nobody watches the files opened, and the accepted
// encodings (a mask of UnicodeFile.h, 0 for the given one) take UTF-16 little-endian with its mark.
bool notes_stand_for_files(int accepted_encodings);

// Whether the tools are stood in for (tests): a stand-in reads and writes files, so the tools run beside
// it leave theirs as always.
inline std::atomic<bool> tools_stood_in{false};

// Whether a tool given a handoff in memory (formats/TextHandoff.h) may leave out the files it stands
// for: every later reader takes the handoff while it is set, no tool is stood in for and nobody watches
// the files opened.
bool handoff_replaces_files();

}  // namespace engine
