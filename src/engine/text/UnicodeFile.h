// Unicode text files of the engine: an abstract file (files/AbstractFile.h) with an encoding and
// an optional byte-order mark. Opening can detect the encoding; characters are read and written as
// unichar, with CR LF line ends in every encoding. Characters above U+FFFF travel as surrogate
// pairs and are written to UTF-8 as one 4-byte sequence. Formatted output and input are in
// text/UnicodePrintf.h.
#pragma once

#include "engine/core/Owned.h"
#include "engine/core/Unichar.h"
#include "engine/files/AbstractFile.h"
#include "engine/text/Ustring.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace engine {

enum Encoding { UTF16_LE = 0, UTF16_BE = 1, UTF8 = 2, ASCII = 3 };

// BOM flags.
constexpr int NO_BOM = 0;
constexpr int BOM = 1;
constexpr int DEFAULT_BOM = 2;  // UTF-16: BOM; UTF-8: none; ASCII never has one

// Accepted-input masks for detection when opening for reading (0: trust the given encoding).
constexpr int USE_UTF16_LE_BOM = 0x01;
constexpr int USE_UTF16_BE_BOM = 0x02;
constexpr int USE_UTF8_BOM = 0x04;
constexpr int USE_BOM_MASK = 0x07;
constexpr int USE_UTF16_LE_NO_BOM = 0x10;
constexpr int USE_UTF16_BE_NO_BOM = 0x20;
constexpr int USE_UTF8_NO_BOM = 0x40;
constexpr int USE_ASCII = 0x80;

// Open modes.
constexpr int U_READ = 0;
constexpr int U_WRITE = 1;  // create or truncate, BOM written
constexpr int U_APPEND = 2;
constexpr int U_MODIFY = 3;  // read-write

struct UnicodeFile {
    AbstractFile* f = nullptr;
    int enc = UTF8;
    unichar pending_low = 0;    // read side: low surrogate still to deliver after a 4-byte UTF-8 character
    unichar pending_high = 0;   // write side: high surrogate waiting for its low half (UTF-8)
    int last_read_bytes = -1;   // bytes of the last character u_fgetc read (0: delivered from pending_low)
    bool write_failed = false;  // some encoded bytes were refused: u_fclose reports it
    int write_error = 0;        // the error number of the first refusal; 0 when its file space gave none
};

// The engine's standard text records (UTF-8 without BOM), bound to the standard records of the
// file layer.
void init_std_unicode_files();
UnicodeFile* u_stdin();
UnicodeFile* u_stdout();
UnicodeFile* u_stderr();

UnicodeFile* u_fopen(Encoding encoding, int bom, const char* name, int mode, int mask);
UnicodeFile* u_fopen_bom_auto(Encoding encoding, const char* name, int mode);
UnicodeFile* u_fopen_versatile(Encoding encoding, int bom, int mask, const char* name, int mode);
UnicodeFile* u_fopen_default(int mask, const char* name, int mode);
UnicodeFile* u_fopen_plain(Encoding encoding, int bom, const char* name, int mode);
UnicodeFile* u_fopen_bom_marked(Encoding encoding, const char* name, int mode);
UnicodeFile* u_fopen_utf16le(const char* name, int mode);
int u_fclose(UnicodeFile* file);
// As u_fclose; on failure *error gets the error number of the first write, or else of the close, that
// failed (0 when the file's space gave none): why a full disk or a device refusing writes lost bytes.
int u_fclose_error(UnicodeFile* file, int* error);
// Owns an open text file and closes it.
using UFilePtr = Owned<UnicodeFile, u_fclose>;
int u_fcreate_empty(Encoding encoding, int bom, const char* name);

int u_fseek(UnicodeFile* file, int64_t offset, int origin);
int64_t u_ftell(UnicodeFile* file);
size_t u_fread_raw(void* buffer, size_t item_size, size_t count, UnicodeFile* file);
size_t u_fwrite_raw(const void* bytes, size_t item_size, size_t count, UnicodeFile* file);
int64_t u_file_size(UnicodeFile* file);
int u_file_width_code(const UnicodeFile* file);
int u_feof(UnicodeFile* file);

// Keywords ("utf8", "utf16-le-bom", "ascii", ...): case and '_' / '-' insensitive.
int decode_accepted_encodings(int* mask, const char* list);
int describe_accepted_encodings(char* buffer, size_t capacity, int mask);
int encoding_keyword(char* buffer, size_t capacity, int encoding, int bom);
int encoding_from_keyword(int* encoding, int* bom, const char* keyword);

// Characters; -1 at end of file.
int u_fgetc(UnicodeFile* file);
// Gives one character back to the file (the last one read).
int u_ungetc(unichar c, UnicodeFile* file);
// Appends what u_fgetc would give up to the next line end or the end of the file, and returns the
// last u_fgetc value ('\n' or U_EOF); a UTF-16 memory file is read in place.
int u_fgetc_to_line_end(UnicodeFile* file, std::u16string& out);
// Appends what u_fgetc would give up to the end of the file; a UTF-16 memory file is read in place.
void u_fgetc_to_end(UnicodeFile* file, std::u16string& out);
// Appends what u_fgetc would give next, `most` units of it (fewer only at the end of the file), and
// answers how many: a text read a piece at a time. UTF-16 is read in blocks, or in place from memory.
size_t u_fgetc_some(UnicodeFile* file, std::u16string& out, size_t most);
int u_fputc(unichar c, UnicodeFile* file);
// Writes n characters with the "\n" -> "\r\n" rule; returns n.
int u_fputs_n(const unichar* s, size_t n, UnicodeFile* file);
int u_fputs(const unichar* s, UnicodeFile* file);

// Lines; -1 at end of file with nothing read, else the number of characters stored.
// Mode 0: the whole line into a growable string, line end consumed.
int u_fgets_nolimit(Ustring* line, UnicodeFile* file);
// Mode 1: at most n-1 characters; the line end is stored when there is room.
int u_fgets_limit(unichar* buffer, int n, UnicodeFile* file);
// Mode 2: at most n-1 characters; the line end is consumed, never stored.
int u_fgets_limit_strip(unichar* buffer, int n, UnicodeFile* file);
int u_fgets_limit_keep_cr(unichar* buffer, int n, UnicodeFile* file, int drop_nul, int* nul_seen);
// Lines joined while one ends with a backslash (which becomes "\n").
int u_fgets_continued(Ustring* line, UnicodeFile* file);

// The rest of a UTF-16 file that can be read in place (a memory file), as bytes and whole units;
// null when it cannot (another encoding, a disk file, a surrogate half waiting, an odd byte count or
// nothing left).
const unsigned char* u_peek_rest_utf16(UnicodeFile* file, size_t* units);
// Moves past units taken from u_peek_rest_utf16.
void u_skip_units(UnicodeFile* file, size_t units);

// Reads the rest of the file line after line as u_fgets_nolimit would, in one pass over the bytes
// in place: `each` gets every line without its end and its CR characters (NULs kept), and the file
// is left at its end. False, with nothing read, when the file cannot be read in place.
template <class Each>
bool u_read_lines_in_place(UnicodeFile* file, Each&& each) {
    size_t units = 0;
    const unsigned char* p = u_peek_rest_utf16(file, &units);
    if (p == nullptr) return false;
    const bool little = file->enc == UTF16_LE;
    auto unit = [&](size_t k) {
        return little ? static_cast<unichar>(p[2 * k + 1] << 8 | p[2 * k])
                      : static_cast<unichar>(p[2 * k] << 8 | p[2 * k + 1]);
    };
    std::u16string line;
    size_t i = 0;
    while (i < units) {
        const size_t start = i;
        size_t crs = 0;
        for (; i < units; ++i) {
            const unichar c = unit(i);
            if (c == '\n') break;
            crs += c == '\r' ? 1 : 0;
        }
        const bool ended = i < units;
        // The usual line has no CR or one just before its end: its units are copied as they lie.
        const size_t end = crs == 1 && unit(i - 1) == '\r' ? i - 1 : i;
        line.resize(end - start);
        if (little && (crs == 0 || end < i) && std::endian::native == std::endian::little) {
            std::memcpy(line.data(), p + 2 * start, 2 * (end - start));
        } else {
            size_t n = 0;
            for (size_t k = start; k < i; ++k) {
                if (const unichar c = unit(k); c != '\r') line[n++] = c;
            }
            line.resize(n);
        }
        if (ended) ++i;
        if (!ended && line.empty()) break;  // a last line of CRs alone is no line
        each(static_cast<const std::u16string&>(line));
    }
    u_skip_units(file, units);
    return true;
}
// The engine behind every line reader. A growable line (mode 0) goes to `line`, else to buffer/n.
int u_fgets_engine(unichar* buffer, Ustring* line, int mode, int n, int keep_cr, int drop_nul, int* nul_seen,
                   UnicodeFile* file);
// Up to n characters through u_fgetc's newline rule, NUL characters dropped; *ok is 1 when none
// was dropped. Returns the count read.
int u_fread_chars(unichar* buffer, int n, UnicodeFile* file, int* ok);

}  // namespace engine
