/*
 * Reads and writes text in UTF-8, ASCII and UTF-16 little- or big-endian over the AbstractFile
 * layer, turning CR LF and a lone CR into LF on input and LF into CR LF on output. Decoding goes
 * through ByteReader, which reads ahead and gives back what it did not use, so the file position
 * always follows the characters delivered; encoding goes through TextEncoder, which gathers bytes
 * into a 256-byte block and joins surrogate pairs into one UTF-8 sequence. Open files are records
 * taken from a pool of kept objects and given back on close, while the three standard records are
 * static and never closed. Calls on one file share its pending_low (a low half still to deliver),
 * last_read_bytes (the size of the last character, for u_ungetc), pending_high (a UTF-8 output
 * half awaiting its partner) and the first write failure. UTF-16 files whose bytes af_peek can
 * show are read in place and passed over with one seek.
 */
#include "engine/text/UnicodeFile.h"

#include "engine/core/Error.h"
#include "engine/core/Utf8.h"
#include "engine/files/KeptObjects.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace engine {

namespace {

// End-of-input value of ByteReader::next, decode_char and the character readers; it cannot clash
// with a byte (0..255) or a UTF-16 unit.
constexpr int U_EOF = -1;

// Notes that bytes written to the file were refused, keeping the error number of the first refusal
// (the caller clears errno before the write, so that a file space that sets none leaves 0).
void note_write_failure(UnicodeFile* file) {
    if (!file->write_failed) file->write_error = errno;
    file->write_failed = true;
}

// ---- byte reading with give-back ------------------------------------------------------------

// Reads a file for decoding. A space's file is read in blocks and whatever was read beyond the
// characters consumed is given back by one relative seek in finish(). A stdio file is read byte by
// byte from its own buffer (no seek system call per line) and the few bytes of a character left
// in the file are pushed back. mark() remembers the start of the character being decoded so that
// it can be left in the file.
class ByteReader {
public:
    // The block is clamped into 1..256, half the buffer: a request of 1000 becomes 256 and one of
    // 0 becomes 1.
    ByteReader(AbstractFile* file, size_t block)
        : file_(file), stream_(af_stdio_stream(file)), block_(block) {
        if (block_ > kCapacity / 2) block_ = kCapacity / 2;
        if (block_ == 0) block_ = 1;
    }

    // Gives a byte 0..255, or U_EOF once the buffer is used up and refill brings nothing more.
    int next() {
        if (pos_ == len_ && !refill()) return U_EOF;
        return buffer_[pos_++];
    }
    // Only valid straight after next() returned a byte; decode_char uses it to leave a stray lead
    // byte unread.
    void unread_byte() { --pos_; }
    void mark() { mark_ = pos_; }
    void rewind_to_mark() { pos_ = mark_; }
    // The bytes taken by the character being decoded, e.g. 3 for one UTF-8 sequence of three bytes
    // or 2 for a UTF-16 unit.
    size_t consumed_since_mark() const { return pos_ - mark_; }

    // Must run before the file is used otherwise, or the bytes read ahead would be lost to the
    // next reader. Bytes are pushed back last first so they come out again in file order; when
    // ungetc refuses one, the rest are sought back in one step. Setting len_ to pos_ makes a
    // second call do nothing.
    void finish() {
        size_t unconsumed = len_ - pos_;
        if (unconsumed == 0) return;
        if (stream_ == nullptr) {
            af_fseek(file_, -static_cast<int64_t>(unconsumed), 1);
        } else {
            while (len_ > pos_) {
                if (std::ungetc(buffer_[len_ - 1], stream_) == EOF) {
                    fseeko(stream_, -static_cast<off_t>(len_ - pos_), SEEK_CUR);
                    break;
                }
                --len_;
            }
        }
        len_ = pos_;
    }

private:
    static constexpr size_t kCapacity = 512;

    // Dropping the bytes before the mark keeps the character being decoded at the start, so
    // rewind_to_mark stays valid: with mark 300, length 512 and position 512, 212 bytes move down
    // and all three become 212, 212 and 0.
    bool refill() {
        if (mark_ > 0) {
            std::memmove(buffer_, buffer_ + mark_, len_ - mark_);
            len_ -= mark_;
            pos_ -= mark_;
            mark_ = 0;
        }
        // The buffer is full from the mark on, so no more bytes can be taken; this is reported
        // like the end of the file.
        if (len_ == kCapacity) return false;
        if (stream_ != nullptr) {
            // Standard streams are read with the locking getc, other stdio files with
            // getc_unlocked, one byte per refill.
            int c = file_->standard != 0 ? std::getc(stream_) : getc_unlocked(stream_);
            if (c == EOF) return false;
            buffer_[len_++] = static_cast<unsigned char>(c);
            return true;
        }
        // A space file reads up to one block, no more than the room left; zero bytes read means
        // end of file.
        size_t want = std::min(block_, kCapacity - len_);
        size_t got = af_fread(buffer_ + len_, 1, want, file_);
        len_ += got;
        return got > 0;
    }

    AbstractFile* file_;
    FILE* stream_;  // set for stdio files
    size_t block_;
    unsigned char buffer_[kCapacity];
    size_t pos_ = 0, len_ = 0, mark_ = 0;
};

// Decodes one character (a code point up to U+10FFFF, or a 16-bit unit for UTF-16). Returns false
// at end of file. Bad input prints an error and gives '?'.
bool decode_char(ByteReader& reader, int encoding, int* out) {
    int b1 = reader.next();
    if (b1 == U_EOF) return false;
    switch (encoding) {
        case UTF16_LE:
        case UTF16_BE: {
            int b2 = reader.next();
            if (b2 == U_EOF) {
                print_error("Alignment error: odd number of characters in a UTF16 file\n");
                return false;
            }
            *out = encoding == UTF16_LE ? (b2 << 8 | b1) : (b1 << 8 | b2);
            return true;
        }
        case ASCII:
            *out = b1;
            return true;
        default:
            break;
    }
    // A byte below 0x80 is one character on its own in UTF-8, so it needs no continuation bytes.
    if (b1 < 0x80) {
        *out = b1;
        return true;
    }
    int length, value;
    // The lead byte fixes the length and the bits it contributes: 0xE2 (1110 0010) gives length 3
    // and value 2. The 5- and 6-byte forms are parsed so their continuation bytes are consumed
    // before the check below rejects them.
    if ((b1 & 0xE0) == 0xC0)
        length = 2, value = b1 & 0x1F;
    else if ((b1 & 0xF0) == 0xE0)
        length = 3, value = b1 & 0x0F;
    else if ((b1 & 0xF8) == 0xF0)
        length = 4, value = b1 & 0x07;
    else if ((b1 & 0xFC) == 0xF8)
        length = 5, value = b1 & 0x03;
    else if ((b1 & 0xFE) == 0xFC)
        length = 6, value = b1 & 0x01;
    else {
        print_error("Encoding error in first byte of a unicode sequence\n");
        *out = '?';
        return true;
    }
    for (int i = 1; i < length; ++i) {
        int b = reader.next();
        if (b == U_EOF) {
            // A file cut inside a character: say so and mark the spot instead of dropping it unseen.
            print_error("Encoding error in byte %d of a %d byte unicode sequence\n", i + 1, length);
            *out = '?';
            return true;
        }
        if ((b & 0xC0) != 0x80) {
            // The byte may start the next character: leave it for the next read.
            reader.unread_byte();
            print_error("Encoding error in byte %d of a %d byte unicode sequence\n", i + 1, length);
            *out = '?';
            return true;
        }
        // Each continuation byte adds six bits: E2 82 AC gives ((2 << 6 | 2) << 6) | 0x2C =
        // 0x20AC.
        value = value << 6 | (b & 0x3F);
    }
    // The least value each length may carry; below it the sequence is overlong, so C0 80 (value 0,
    // length 2, minimum 0x80) gives '?'.
    static const int shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length > 4 || value < shortest[length] || value > 0x10FFFF) {
        print_error("Encoding error: overlong or out-of-range %d byte unicode sequence\n", length);
        *out = '?';
        return true;
    }
    *out = value;
    return true;
}

// Read-ahead block in bytes for a reader with no bound: 128 bytes (64 units) for UTF-16, 256 for
// the other encodings.
size_t default_block(int encoding) {
    return encoding == UTF16_LE || encoding == UTF16_BE ? 128 : 256;
}

// ---- byte writing -----------------------------------------------------------------------------

// Collects encoded bytes and writes them in one piece. A high surrogate waits for its low half so
// that the pair becomes one 4-byte UTF-8 sequence; ordinary files keep a waiting half across calls,
// the shared standard records only within one call.
class TextEncoder {
public:
    // An ordinary file's waiting high half is moved into this encoder and cleared in the file, so
    // it is written once, either joined with a low half or alone.
    explicit TextEncoder(UnicodeFile* file) : file_(file) {
        if (file_->f->standard == 0) {
            high_ = file_->pending_high;
            file_->pending_high = 0;
        }
    }
    // Each u_fputc or u_fputs_n call writes its bytes when its encoder goes out of scope.
    ~TextEncoder() { finish(); }

    // A line feed is always written as CR LF, in every encoding.
    void put(unichar c) {
        if (c == '\n') put_unit('\r');
        put_unit(c);
    }

    // put() for each unit of a UTF-16 little-endian file, without its per-unit dispatch: the same bytes,
    // written in the same blocks (a unit's two bytes never straddle one).
    void put_all_utf16_le(const unichar* s, size_t n) {
        // On a big-endian machine pair() still writes the low byte first, so the file gets the
        // same little-endian bytes.
        if constexpr (std::endian::native != std::endian::little) {
            for (size_t i = 0; i < n; ++i) {
                if (s[i] == '\n') pair('\r');
                pair(s[i]);
            }
            return;
        }
        // On a little-endian machine the units are already the file's bytes: each run up to a line
        // feed is copied as a whole, as far as the block has room.
        for (size_t i = 0; i < n;) {
            if (s[i] == '\n') {
                pair('\r');
                pair('\n');
                ++i;
                continue;
            }
            size_t end = i + 1;
            while (end < n && s[end] != '\n') ++end;
            // Each pass copies as many whole units as the block holds: with 250 bytes used and a
            // run of 10 units, 3 units fill it, it is flushed, then the other 7 are copied.
            while (i < end) {
                if (length_ == sizeof bytes_) flush();
                const size_t k = std::min(end - i, (sizeof bytes_ - length_) / 2);
                std::memcpy(bytes_ + length_, s + i, 2 * k);
                length_ += 2 * k;
                i += k;
            }
        }
    }

    // For an ordinary file a waiting high half is saved in the file for the next call rather than
    // written, so flush_high then finds nothing; for a standard record it is written alone here.
    void finish() {
        if (high_ != 0 && file_->f->standard == 0) {
            file_->pending_high = high_;
            high_ = 0;
        }
        flush_high();
        flush();
    }

    // The block goes out in one af_fwrite. Clearing errno first makes note_write_failure store 0
    // when the file space sets none.
    void flush() {
        if (length_ == 0) return;
        // The shared standard records keep no flag: tools on several threads write to them.
        errno = 0;
        if (af_fwrite(bytes_, 1, length_, file_->f) != length_ && file_->f->standard == 0)
            note_write_failure(file_);
        length_ = 0;
    }

private:
    // Only UTF-8 pairs surrogates; the other encodings write every unit as it stands. In UTF-8,
    // D83D followed by DE00 becomes the single code point U+1F600, four bytes.
    void put_unit(unichar c) {
        if (file_->enc != UTF8) {
            encode(c);
            return;
        }
        if (is_high_surrogate(c)) {
            // A second high half in a row makes the first one go out alone before the new one
            // waits.
            flush_high();
            high_ = c;
            return;
        }
        // A low half with no waiting high half falls through and is encoded on its own.
        if (is_low_surrogate(c) && high_ != 0) {
            encode_code_point(join_surrogates(high_, c));
            high_ = 0;
            return;
        }
        flush_high();
        encode(c);
    }

    void flush_high() {
        if (high_ == 0) return;
        unichar c = high_;
        high_ = 0;
        encode(c);
    }

    // ASCII keeps only the low byte: U+00E9 gives 0xE9 and U+0100 gives 0x00.
    void encode(unichar c) {
        switch (file_->enc) {
            case UTF16_LE:
                byte(c & 0xFF), byte(c >> 8);
                break;
            case UTF16_BE:
                byte(c >> 8), byte(c & 0xFF);
                break;
            case ASCII:
                byte(c & 0xFF);
                break;
            default:
                encode_code_point(c);
        }
    }

    void encode_code_point(char32_t c) {
        unsigned char encoded[UTF8_MAX_BYTES];
        // utf8_encode returns how many of the UTF8_MAX_BYTES bytes it filled.
        const int n = utf8_encode(c, encoded);
        for (int i = 0; i < n; i++) byte(encoded[i]);
    }

    void byte(int b) {
        // Flushing when full keeps each write to at most 256 bytes.
        if (length_ == sizeof bytes_) flush();
        bytes_[length_++] = static_cast<unsigned char>(b);
    }

    // Used only by the UTF-16 little-endian path, where length_ stays even, so once a full block
    // is flushed both bytes always fit.
    void pair(unichar c) {
        static_assert(sizeof bytes_ % 2 == 0);
        if (length_ == sizeof bytes_) flush();
        bytes_[length_] = static_cast<unsigned char>(c & 0xFF);
        bytes_[length_ + 1] = static_cast<unsigned char>(c >> 8);
        length_ += 2;
    }

    UnicodeFile* file_;
    unichar high_ = 0;
    unsigned char bytes_[256];
    size_t length_ = 0;
};

// ---- opening ----------------------------------------------------------------------------------

using KeptTextFiles = KeptObjects<UnicodeFile, 16>;

// UTF-16 gets a mark for any nonzero flag, so the default value 2 writes one too; UTF-8 only for
// exactly 1, ASCII never. False only when the write comes up short.
bool write_bom(AbstractFile* file, int encoding, int bom) {
    static const unsigned char le[] = {0xFF, 0xFE}, be[] = {0xFE, 0xFF}, u8[] = {0xEF, 0xBB, 0xBF};
    if (encoding == UTF16_LE && bom != 0) return af_fwrite(le, 1, 2, file) == 2;
    if (encoding == UTF16_BE && bom != 0) return af_fwrite(be, 1, 2, file) == 2;
    if (encoding == UTF8 && bom == 1) return af_fwrite(u8, 1, 3, file) == 3;
    return true;
}

// Byte count of the mark write_bom writes for the same arguments (2, 3 or 0), which check_bom
// expects and U_MODIFY steps over.
size_t bom_length(int encoding, int bom) {
    if ((encoding == UTF16_LE || encoding == UTF16_BE) && bom != 0) return 2;
    if (encoding == UTF8 && bom == 1) return 3;
    return 0;
}

// Sets encoding and BOM flag from the first bytes; false when no accepted encoding fits.
bool detect(AbstractFile* file, int mask, int* encoding, int* bom) {
    // Starts from the beginning whatever the caller did before.
    af_fseek(file, 0, 0);
    unsigned char b[3] = {0, 0, 0};
    bool found = false;
    if (mask & USE_BOM_MASK) {
        // A memory file's first bytes are there to look at; another file's are read and given back.
        size_t available = 0;
        const unsigned char* head = af_peek(file, &available);
        if (head != nullptr)
            std::memcpy(b, head, std::min<size_t>(available, 3));
        else
            af_fread(b, 1, 2, file);
        if (b[0] == 0xFF && b[1] == 0xFE && (mask & USE_UTF16_LE_BOM))
            *encoding = UTF16_LE, found = true;
        else if (b[0] == 0xFE && b[1] == 0xFF && (mask & USE_UTF16_BE_BOM))
            *encoding = UTF16_BE, found = true;
        else if (mask & USE_UTF8_BOM) {
            if (head == nullptr) af_fread(b + 2, 1, 1, file);
            if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) *encoding = UTF8, found = true;
        }
        // The bytes read are given back so check_bom can read and check the mark again.
        if (head == nullptr) af_fseek(file, 0, 0);
    }
    // A found mark sets the flag to 1, so check_bom then consumes it.
    if (found) {
        *bom = 1;
        return true;
    }
    *bom = 0;
    // Without a mark the first accepted form wins in this order: UTF-8, ASCII, little-endian,
    // big-endian. A mask of USE_UTF16_LE_BOM and USE_UTF8_NO_BOM on a file starting "ab" gives
    // UTF-8 with flag 0.
    if (mask & USE_UTF8_NO_BOM)
        *encoding = UTF8;
    else if (mask & USE_ASCII)
        *encoding = ASCII;
    else if (mask & USE_UTF16_LE_NO_BOM)
        *encoding = UTF16_LE;
    else if (mask & USE_UTF16_BE_NO_BOM)
        *encoding = UTF16_BE;
    else
        return false;
    return true;
}

// Consumes the BOM the encoding calls for; false when the file does not start with it.
bool check_bom(AbstractFile* file, int encoding, int bom) {
    // A mismatch leaves the position past the bytes read; every caller closes the file then.
    size_t n = bom_length(encoding, bom);
    if (n == 0) return true;
    unsigned char b[3] = {0, 0, 0};
    if (af_fread(b, 1, n, file) != n) return false;
    if (encoding == UTF16_LE) return b[0] == 0xFF && b[1] == 0xFE;
    if (encoding == UTF16_BE) return b[0] == 0xFE && b[1] == 0xFF;
    return b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
}

UnicodeFile* new_unicode_file(AbstractFile* file, int encoding) {
    // A record is taken from the pool of kept objects; when none is left the file is closed before
    // the process dies.
    UnicodeFile* u = KeptTextFiles::take();
    if (u == nullptr) {
        af_fclose_observed(file);
        die_out_of_memory("u_fopen");
    }
    u->f = file;
    u->enc = encoding;
    return u;
}

UnicodeFile* open_for_reading(int encoding, int bom, const char* name, int mask) {
    AbstractFile* file = af_fopen_observed(name, "rb");
    if (file == nullptr) return nullptr;
    // With mask 0 the given encoding and flag are taken as they are; otherwise detect replaces
    // both.
    if (mask != 0 && !detect(file, mask, &encoding, &bom)) {
        af_fclose_observed(file);
        print_error("u_fopen error: %s is not a compatible text file\n", name);
        return nullptr;
    }
    // Consuming the mark here means the first read gives the first character of text.
    if (!check_bom(file, encoding, bom)) {
        af_fclose_observed(file);
        if (encoding == UTF16_LE)
            print_error("u_fopen error: %s is not a UTF16-LE text file\n", name);
        else if (encoding == UTF16_BE)
            print_error("u_fopen error: %s is not a UTF16-BE text file\n", name);
        else
            print_error("u_fopen error: %s is not a UTF8 text file\n", name);
        return nullptr;
    }
    return new_unicode_file(file, encoding);
}

UnicodeFile* create_with_bom(int encoding, int bom, const char* name) {
    // "wb" empties an existing file. A failed mark still returns a record, with the failure noted
    // so u_fclose_error reports it.
    AbstractFile* file = af_fopen_observed(name, "wb");
    if (file == nullptr) return nullptr;
    errno = 0;
    const bool written = write_bom(file, encoding, bom);
    UnicodeFile* u = new_unicode_file(file, encoding);
    if (!written) note_write_failure(u);
    return u;
}

UnicodeFile* open_existing_for_writing(int encoding, int bom, const char* name, int mode, int mask) {
    AbstractFile* probe = af_fopen_observed(name, "rb");
    // A file that does not exist is created as U_WRITE would create it.
    if (probe == nullptr) return create_with_bom(encoding, bom, name);
    // Detection on the existing content replaces the caller's encoding and flag, so what is
    // written matches what is there.
    if (mask != 0 && !detect(probe, mask, &encoding, &bom)) {
        af_fclose_observed(probe);
        print_error("u_fopen error: %s is not a compatible text file\n", name);
        return nullptr;
    }
    af_fclose_observed(probe);
    // U_APPEND opens with "ab", so every write goes to the end; U_MODIFY opens with "r+b" and
    // writes over the content.
    AbstractFile* file = af_fopen_observed(name, mode == U_APPEND ? "ab" : "r+b");
    if (file == nullptr) return nullptr;
    // An existing empty file gets its BOM as a new one would: without it, what is written here
    // could not be read back with the same encoding and flag (and read-write would leave a hole).
    bool written = true;
    // Seeking to the end measures the size; a non-empty appended file is left there.
    af_fseek(file, 0, 2);
    if (af_ftell(file) == 0) {
        af_fseek(file, 0, 0);
        errno = 0;
        written = write_bom(file, encoding, bom);
    } else if (mode == U_MODIFY) {
        // U_MODIFY starts right after the mark, so the first character is the first one
        // overwritten.
        af_fseek(file, static_cast<int64_t>(bom_length(encoding, bom)), 0);
    }
    UnicodeFile* u = new_unicode_file(file, encoding);
    if (!written) note_write_failure(u);
    return u;
}

// ---- keywords ---------------------------------------------------------------------------------

struct EncodingRow {
    const char* keyword;
    int encoding, bom;
};
// Flag column: 0 no mark, 1 mark, 2 either (mask_of then sets both bits, and write_bom writes a
// mark for UTF-16 only). Keywords are matched after normalise_keyword, so "UTF_16_LE" finds
// "utf-16-le".
const EncodingRow kEncodings[] = {
    {"ascii", ASCII, 0},
    {"utf8", UTF8, 2},
    {"utf8-no-bom", UTF8, 0},
    {"utf8-bom", UTF8, 1},
    {"utf-16-le", UTF16_LE, 2},
    {"utf16-le", UTF16_LE, 2},
    {"utf16le", UTF16_LE, 2},
    {"little-endian", UTF16_LE, 2},
    {"utf-16-le-no-bom", UTF16_LE, 0},
    {"utf16-le-no-bom", UTF16_LE, 0},
    {"utf16le-no-bom", UTF16_LE, 0},
    {"little-endian-no-bom", UTF16_LE, 0},
    {"utf-16-le-bom", UTF16_LE, 1},
    {"utf16-le-bom", UTF16_LE, 1},
    {"utf16le-bom", UTF16_LE, 1},
    {"little-endian-bom", UTF16_LE, 1},
    {"utf-16-be", UTF16_BE, 2},
    {"utf16-be", UTF16_BE, 2},
    {"utf16be", UTF16_BE, 2},
    {"big-endian", UTF16_BE, 2},
    {"utf-16-be-no-bom", UTF16_BE, 0},
    {"utf16-be-no-bom", UTF16_BE, 0},
    {"utf16be-no-bom", UTF16_BE, 0},
    {"big-endian-no-bom", UTF16_BE, 0},
    {"utf-16-be-bom", UTF16_BE, 1},
    {"utf16-be-bom", UTF16_BE, 1},
    {"utf16be-bom", UTF16_BE, 1},
    {"big-endian-bom", UTF16_BE, 1},
};

// The accepted-input bits of an (encoding, BOM flag) row; "bom" is the one keyword of its own.
int mask_of(int encoding, int bom) {
    // ASCII has one bit whatever the flag; "utf8" with flag 2 gives USE_UTF8_BOM and
    // USE_UTF8_NO_BOM together.
    switch (encoding) {
        case ASCII:
            return USE_ASCII;
        case UTF8:
            return bom == 2 ? (USE_UTF8_BOM | USE_UTF8_NO_BOM) : bom == 1 ? USE_UTF8_BOM : USE_UTF8_NO_BOM;
        case UTF16_LE:
            return bom == 2   ? (USE_UTF16_LE_BOM | USE_UTF16_LE_NO_BOM)
                   : bom == 1 ? USE_UTF16_LE_BOM
                              : USE_UTF16_LE_NO_BOM;
        default:
            return bom == 2   ? (USE_UTF16_BE_BOM | USE_UTF16_BE_NO_BOM)
                   : bom == 1 ? USE_UTF16_BE_BOM
                              : USE_UTF16_BE_NO_BOM;
    }
}

// Only ASCII A–Z are lowered and '_' becomes '-'; other bytes stay as they are.
std::string normalise_keyword(const char* keyword, size_t length) {
    std::string s(keyword, length);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '_') c = '-';
    }
    return s;
}

const EncodingRow* find_encoding_row(const std::string& keyword) {
    for (const auto& row : kEncodings)
        if (keyword == row.keyword) return &row;
    return nullptr;
}

int copy_out(char* buffer, size_t capacity, const std::string& text) {
    // Needs room for the terminating NUL too: "ascii" needs a capacity of 6. Otherwise nothing is
    // written and 0 is returned.
    if (buffer == nullptr || text.size() + 1 > capacity) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

// ---- standard records ---------------------------------------------------------------------------

namespace {
UnicodeFile* standard_text(int which) {
    // The three records are built once, on the first call, and take whatever af_stdin, af_stdout
    // and af_stderr return then.
    static UnicodeFile* const records = [] {
        static UnicodeFile made[3];
        made[0].f = af_stdin();
        made[1].f = af_stdout();
        made[2].f = af_stderr();
        return made;
    }();
    return &records[which];
}
}  // namespace

void init_std_unicode_files() {
    // The abstract standard files come first because the records copy them; the loop then builds
    // the records at once.
    init_std_abstract_files();
    for (int i = 0; i < 3; ++i) standard_text(i);
}
UnicodeFile* u_stdin() {
    return standard_text(0);
}
UnicodeFile* u_stdout() {
    return standard_text(1);
}
UnicodeFile* u_stderr() {
    return standard_text(2);
}

// ---- opening and closing --------------------------------------------------------------------

namespace {
// A high surrogate that never got its low half is written as it stands (a 3-byte sequence).
void flush_pending_high(UnicodeFile* file) {
    // Used at close and seek so a half waiting from the last write is not lost or carried to
    // another position.
    if (file->pending_high == 0) return;
    const unichar high = file->pending_high;
    file->pending_high = 0;
    unsigned char bytes[UTF8_MAX_BYTES];
    const size_t n = static_cast<size_t>(utf8_encode(high, bytes));
    errno = 0;
    if (af_fwrite(bytes, 1, n, file->f) != n) note_write_failure(file);
}
}  // namespace

UnicodeFile* u_fopen(Encoding encoding, int bom, const char* name, int mode, int mask) {
    // A null name ends the process; an unknown mode returns null.
    if (name == nullptr) die_with_message("NULL file name in u_fopen\n");
    switch (mode) {
        case U_READ:
            return open_for_reading(encoding, bom, name, mask);
        case U_WRITE:
            return create_with_bom(encoding, bom, name);
        case U_APPEND:
        case U_MODIFY:
            return open_existing_for_writing(encoding, bom, name, mode, mask);
        default:
            return nullptr;
    }
}

UnicodeFile* u_fopen_bom_auto(Encoding encoding, const char* name, int mode) {
    // Mask 0 means no detection: the given encoding is used with the default flag.
    return u_fopen(encoding, DEFAULT_BOM, name, mode, 0);
}
UnicodeFile* u_fopen_versatile(Encoding encoding, int bom, int mask, const char* name, int mode) {
    return u_fopen(encoding, bom, name, mode, mask);
}
UnicodeFile* u_fopen_default(int mask, const char* name, int mode) {
    return u_fopen(UTF16_LE, BOM, name, mode, mask);
}
UnicodeFile* u_fopen_plain(Encoding encoding, int bom, const char* name, int mode) {
    return u_fopen(encoding, bom, name, mode, 0);
}
UnicodeFile* u_fopen_bom_marked(Encoding encoding, const char* name, int mode) {
    // ASCII is opened as UTF-8, which can carry a mark.
    return u_fopen(encoding == ASCII ? UTF8 : encoding, BOM, name, mode, USE_BOM_MASK);
}
UnicodeFile* u_fopen_utf16le(const char* name, int mode) {
    return u_fopen(UTF16_LE, BOM, name, mode, USE_BOM_MASK);
}

int u_fclose(UnicodeFile* file) {
    // Same as u_fclose_error with the error number thrown away.
    int ignored = 0;
    return u_fclose_error(file, &ignored);
}

// Standard records are never closed and keep their state. A write failure noted earlier makes the
// result EOF with the first failure's errno even when the close itself succeeds. The record is
// then reset and given back to the pool, so the pointer must not be used again.
int u_fclose_error(UnicodeFile* file, int* error) {
    *error = 0;
    if (file == nullptr) return 0;
    if (file->f != nullptr && file->f->standard != 0) return 0;
    flush_pending_high(file);
    errno = 0;
    int result = af_fclose_observed(file->f);
    if (file->write_failed) {
        result = EOF;
        *error = file->write_error;
    } else if (result != 0) {
        *error = errno;
    }
    *file = UnicodeFile{};
    KeptTextFiles::give_back(file);
    return result;
}

int u_fcreate_empty(Encoding encoding, int bom, const char* name) {
    // The file gets only the mark U_WRITE writes for this encoding and flag; 1 on success, 0
    // otherwise.
    UnicodeFile* file = u_fopen(encoding, bom, name, U_WRITE, 0);
    if (file == nullptr) return 0;
    return u_fclose(file) == 0 ? 1 : 0;
}

int u_fseek(UnicodeFile* file, int64_t offset, int origin) {
    // A seek drops any low half still waiting and forgets the last read's size, so a later
    // u_ungetc guesses it from the character.
    file->pending_low = 0;
    file->last_read_bytes = -1;
    flush_pending_high(file);
    return af_fseek(file->f, offset, origin);
}
int64_t u_ftell(UnicodeFile* file) {
    return af_ftell(file->f);
}
size_t u_fread_raw(void* buffer, size_t item_size, size_t count, UnicodeFile* file) {
    return af_fread(buffer, item_size, count, file->f);
}
size_t u_fwrite_raw(const void* bytes, size_t item_size, size_t count, UnicodeFile* file) {
    return af_fwrite(bytes, item_size, count, file->f);
}
// The size in bytes, mark included; the position is put back afterwards.
int64_t u_file_size(UnicodeFile* file) {
    int64_t position = af_ftell(file->f);
    af_fseek(file->f, 0, 2);
    int64_t size = af_ftell(file->f);
    af_fseek(file->f, position, 0);
    return size;
}
int u_file_width_code(const UnicodeFile* file) {
    // Width code: 2 for UTF-16 little-endian, 3 for big-endian, 1 for UTF-8 and ASCII.
    if (file->enc == UTF16_LE) return 2;
    if (file->enc == UTF16_BE) return 3;
    return 1;
}
int u_feof(UnicodeFile* file) {
    // Not at the end while a low half still waits to be delivered.
    return file->pending_low == 0 && af_feof(file->f);
}

// ---- keywords -----------------------------------------------------------------------------------

int decode_accepted_encodings(int* mask, const char* list) {
    // Bits are ORed into *mask, so the caller sets its starting value. Items are comma-separated
    // and unknown ones are skipped: "bom,ASCII,foo" adds USE_BOM_MASK and USE_ASCII and returns 1;
    // 0 only when no item is known.
    if (mask == nullptr || list == nullptr) return 0;
    int known = 0;
    for (const char* p = list;;) {
        const char* end = std::strchr(p, ',');
        size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        std::string keyword = normalise_keyword(p, length);
        if (keyword == "bom") {
            *mask |= USE_BOM_MASK;
            known = 1;
        } else if (const EncodingRow* row = find_encoding_row(keyword)) {
            *mask |= mask_of(row->encoding, row->bom);
            known = 1;
        }
        if (end == nullptr) break;
        p = end + 1;
    }
    return known;
}

// Every name carries a leading comma and the first is cut: USE_UTF8_BOM with USE_ASCII gives
// "utf8-bom,ascii". An empty mask gives "".
int describe_accepted_encodings(char* buffer, size_t capacity, int mask) {
    static const struct {
        int bit;
        const char* name;
    } names[] = {{USE_UTF16_LE_BOM, ",utf16-le-bom"},
                 {USE_UTF16_BE_BOM, ",utf16-be-bom"},
                 {USE_UTF8_BOM, ",utf8-bom"},
                 {USE_UTF16_LE_NO_BOM, ",utf16-le-no-bom"},
                 {USE_UTF16_BE_NO_BOM, ",utf16-be-no-bom"},
                 {USE_UTF8_NO_BOM, ",utf8-no-bom"},
                 {USE_ASCII, ",ascii"}};
    std::string text;
    for (const auto& n : names)
        if (mask & n.bit) text += n.name;
    if (!text.empty()) text.erase(0, 1);
    return copy_out(buffer, capacity, text);
}

// UTF-16 with flag 2 is named with a mark and UTF-8 with flag 2 without one, as write_bom treats
// them; an unknown encoding gives "".
int encoding_keyword(char* buffer, size_t capacity, int encoding, int bom) {
    const char* text = "";
    switch (encoding) {
        case UTF16_LE:
            text = bom != 0 ? "utf16-le-bom" : "utf16-le-no-bom";
            break;
        case UTF16_BE:
            text = bom != 0 ? "utf16-be-bom" : "utf16-be-no-bom";
            break;
        case UTF8:
            text = bom == 1 ? "utf8-bom" : "utf8-no-bom";
            break;
        case ASCII:
            text = "ascii";
            break;
        default:
            break;
    }
    return copy_out(buffer, capacity, text);
}

// Either output may be null; 0 for null or unknown keywords, leaving both outputs unchanged.
int encoding_from_keyword(int* encoding, int* bom, const char* keyword) {
    if (keyword == nullptr) return 0;
    const EncodingRow* row = find_encoding_row(normalise_keyword(keyword, std::strlen(keyword)));
    if (row == nullptr) return 0;
    if (encoding != nullptr) *encoding = row->encoding;
    if (bom != nullptr) *bom = row->bom;
    return 1;
}

// ---- characters -----------------------------------------------------------------------------

namespace {
int read_code_point(UnicodeFile* file, ByteReader& reader) {
    // Marking first lets the caller leave this character in the file with rewind_to_mark.
    reader.mark();
    int c;
    if (!decode_char(reader, file->enc, &c)) return U_EOF;
    return c;
}
}  // namespace

// Returns UTF-16 units: a character above U+FFFF gives its high half now and keeps the low half in
// pending_low. last_read_bytes holds the bytes the returned unit took, 0 for a low half that comes
// from pending_low.
int u_fgetc(UnicodeFile* file) {
    if (file == nullptr) return U_EOF;
    if (file->pending_low != 0) {
        unichar low = file->pending_low;
        file->pending_low = 0;
        file->last_read_bytes = 0;
        return low;
    }
    const bool utf16 = file->enc == UTF16_LE || file->enc == UTF16_BE;
    if (utf16) {
        // A memory file is read in place: one unit and one move of the position. Line ends and the
        // end of the file take the general way below.
        size_t available = 0;
        // Fast path for UTF-16 bytes af_peek can show: it needs two bytes and skips a CR, whose
        // folding needs the next unit. If the seek fails the general path below reads the unit.
        if (const unsigned char* p = af_peek(file->f, &available); p != nullptr && available >= 2) {
            const int c = file->enc == UTF16_LE ? (p[1] << 8 | p[0]) : (p[0] << 8 | p[1]);
            if (c != '\r' && af_fseek(file->f, 2, 1) == 0) {
                file->last_read_bytes = 2;
                return c;
            }
        }
    }
    // A UTF-16 unit in one read; what is read beyond the character is given back by finish().
    ByteReader reader(file->f, utf16 ? 2 : 1);
    int c = read_code_point(file, reader);
    size_t used = reader.consumed_since_mark();
    // A CR reads one more character: a LF is counted with it, any other character is rewound and
    // given back by finish(). Both give '\n'; in UTF-16, CR LF uses 4 bytes and "\rA" uses 2 with
    // A left in the file.
    if (c == '\r') {
        int next = read_code_point(file, reader);
        if (next == '\n')
            used += reader.consumed_since_mark();
        else if (next != U_EOF)
            reader.rewind_to_mark();
        c = '\n';
    }
    reader.finish();
    file->last_read_bytes = static_cast<int>(used);
    // U+1F600 read from four UTF-8 bytes returns D83D, keeps DE00 and records 4, so u_ungetc of
    // D83D steps back over the whole character.
    if (c > 0xFFFF) {
        file->pending_low = low_surrogate_of(c);
        return high_surrogate_of(c);
    }
    return c;
}

// Appends units up to the line end and returns '\n' or U_EOF; the line feed is never appended.
// Each pass of the UTF-16 fast path scans what af_peek shows, then u_fgetc reads the unit it
// stopped at, or the end.
int u_fgetc_to_line_end(UnicodeFile* file, std::u16string& out) {
    for (;;) {
        if (file != nullptr && file->pending_low == 0 && (file->enc == UTF16_LE || file->enc == UTF16_BE)) {
            size_t available = 0;
            if (const unsigned char* p = af_peek(file->f, &available); p != nullptr) {
                const bool little = file->enc == UTF16_LE;
                size_t i = 0;
                for (; 2 * i + 1 < available; ++i) {
                    const unichar c = little ? static_cast<unichar>(p[2 * i + 1] << 8 | p[2 * i])
                                             : static_cast<unichar>(p[2 * i] << 8 | p[2 * i + 1]);
                    if (c == '\r') break;  // u_fgetc folds a CR LF pair: it reads that one
                    if (c == '\n') {
                        if (af_fseek(file->f, static_cast<int64_t>(2 * (i + 1)), 1) != 0) break;
                        file->last_read_bytes = 2;
                        return '\n';
                    }
                    out.push_back(c);
                }
                // If the position cannot be moved past the scanned units, they are taken back off
                // out so they are read again through u_fgetc.
                if (i > 0 && af_fseek(file->f, static_cast<int64_t>(2 * i), 1) != 0) {
                    out.resize(out.size() - i);
                    i = 0;
                }
                if (i > 0) file->last_read_bytes = 2;
            }
        }
        const int c = u_fgetc(file);
        if (c == U_EOF || c == '\n') return c;
        out.push_back(static_cast<unichar>(c));
    }
}

// Steps back over the last read's bytes. Without a known size (after a seek, a pending half or a
// previous u_ungetc) the size is guessed from c: 1, 2 or 3 bytes in UTF-8 by value, 1 in ASCII, 2
// in UTF-16, so a folded CR LF cannot be undone that way.
int u_ungetc(unichar c, UnicodeFile* file) {
    if (file == nullptr) return U_EOF;
    if (file->last_read_bytes == 0 && is_low_surrogate(c)) {
        // The low half of a pair delivered from memory: deliver it again.
        file->pending_low = c;
        return c;
    }
    file->pending_low = 0;
    int bytes = file->last_read_bytes;
    if (bytes <= 0)
        bytes = file->enc == UTF8 ? (c < 0x80 ? 1 : c < 0x800 ? 2 : 3) : file->enc == ASCII ? 1 : 2;
    file->last_read_bytes = -1;
    // Standard input cannot seek, so only the low byte of c is pushed back.
    if (af_is_stdin(file->f)) return af_ungetc(c & 0xFF, file->f) == U_EOF ? U_EOF : c;
    return af_fseek(file->f, -bytes, 1) == 0 ? c : U_EOF;
}

int u_fputc(unichar c, UnicodeFile* file) {
    // The encoder writes when it is destroyed at return; c is returned even if the write fails,
    // which only the file's noted failure records.
    TextEncoder encoder(file);
    encoder.put(c);
    return c;
}

int u_fputs_n(const unichar* s, size_t n, UnicodeFile* file) {
    TextEncoder encoder(file);
    // Little-endian files take the block-copy path, which writes the same bytes as put() per unit.
    if (file->enc == UTF16_LE) {
        encoder.put_all_utf16_le(s, n);
    } else {
        for (size_t i = 0; i < n; ++i) encoder.put(s[i]);
    }
    return static_cast<int>(n);
}

int u_fputs(const unichar* s, UnicodeFile* file) {
    size_t n = 0;
    // A null string writes nothing and returns 0.
    if (s != nullptr)
        while (s[n] != 0) ++n;
    return u_fputs_n(s, n, file);
}

// ---- lines --------------------------------------------------------------------------------------

int u_fgets_engine(unichar* buffer, Ustring* line, int mode, int n, int keep_cr, int drop_nul, int* nul_seen,
                   UnicodeFile* file) {
    // mode 0 reads an unbounded line into a Ustring, mode 1 into buffer keeping the line end, mode
    // 2 into buffer dropping it. With keep_cr a CR ends the line like a LF; without it a CR is
    // skipped. Returns the units stored, or -1 when the file ends with nothing read.
    const bool bounded = mode != 0;
    if (file == nullptr) return -1;
    if (bounded && (n <= 0 || buffer == nullptr)) return -1;
    if (!bounded && line == nullptr) return -1;
    if (!bounded) {
        line->len = 0;
        line->str[0] = 0;
    }
    // A bounded buffer of n units holds at most n - 1 units plus the terminating NUL.
    const int room = bounded ? n - 1 : 0;
    int stored = 0;
    bool line_end = false, end_of_file = false;
    auto store = [&](unichar c) {
        if (bounded)
            buffer[stored] = c;
        else
            append_char_to_Ustring(line, c);
        ++stored;
    };

    // A low half left by u_fgetc comes first; with n of 1 there is no room, so 0 is returned and
    // the half stays.
    if (file->pending_low != 0) {
        if (bounded && room < 1) {
            buffer[0] = 0;
            return 0;
        }
        store(file->pending_low);
        file->pending_low = 0;
    }

    // A whole line of a UTF-16 memory file is read in place, with one move of the position.
    if (!bounded && (file->enc == UTF16_LE || file->enc == UTF16_BE)) {
        size_t available = 0;
        const unsigned char* p = af_peek(file->f, &available);
        // An odd byte count falls back to the general path, which reports the odd last byte.
        if (p != nullptr && available % 2 == 0) {
            const size_t units = available / 2;
            const bool little = file->enc == UTF16_LE;
            auto unit = [&](size_t k) {
                return little ? static_cast<unichar>(p[2 * k + 1] << 8 | p[2 * k])
                              : static_cast<unichar>(p[2 * k] << 8 | p[2 * k + 1]);
            };
            auto append = [&](size_t from, size_t to) {  // the units [from, to)
                unichar chunk[128];
                while (from < to) {
                    unsigned n = 0;
                    for (; from < to && n < 128; ++from) chunk[n++] = unit(from);
                    append_n_to_Ustring(line, chunk, n);
                }
            };
            size_t i = 0, run = 0;  // the units from `run` to `i` are still to be appended
            for (; i < units; ++i) {
                const unichar c = unit(i);
                // With keep_cr a CR ends the line but is not stored, so of a CR LF pair the LF is
                // left and the next call reads an empty line.
                if (c == '\n' || (c == '\r' && keep_cr)) {
                    line_end = true;
                    break;
                }
                if (c == 0 && nul_seen != nullptr) *nul_seen = 1;
                if (c == '\r' || c == 0) {  // a kept NUL goes alone: a run is appended up to its first NUL
                    append(run, i);
                    run = i + 1;
                    if (c == '\r' || drop_nul) continue;
                    append_char_to_Ustring(line, 0);
                }
                ++stored;
            }
            append(run, i);
            // The position moves past the consumed units and the line end: "ab\r\ncd\n" without
            // keep_cr stops at index 3, appends "ab", stores 2 and seeks 8 bytes.
            af_fseek(file->f, static_cast<int64_t>(2 * (line_end ? i + 1 : i)), 1);
            if (!line_end && stored == 0) return -1;
            return stored;
        }
    }

    // A bounded read shrinks the block to the buffer's size in bytes, at least two units, to read
    // less ahead: n 10 in UTF-8 gives 10 bytes, n 1 in UTF-16 gives 4.
    size_t block = default_block(file->enc);
    if (bounded) {
        size_t unit = file->enc == UTF16_LE || file->enc == UTF16_BE ? 2 : 1;
        size_t wanted = static_cast<size_t>(n) * unit;
        if (wanted < block) block = std::max(wanted, unit * 2);
    }
    ByteReader reader(file->f, block);
    for (;;) {
        int c = read_code_point(file, reader);
        if (c == U_EOF) {
            end_of_file = true;
            break;
        }
        // A NUL marks *nul_seen; with drop_nul it is skipped and not stored.
        if (c == 0) {
            if (nul_seen != nullptr) *nul_seen = 1;
            if (drop_nul) continue;
        }
        if (c == '\r' && !keep_cr) continue;
        // Mode 1 stores the line end when there is room, otherwise rewinds so it is read first
        // next time; modes 0 and 2 consume it without storing.
        if (c == '\n' || c == '\r') {
            line_end = true;
            if (mode == 1) {
                if (stored < room)
                    store(static_cast<unichar>(c));
                else
                    reader.rewind_to_mark();
            }
            break;
        }
        // With room 5 and 4 stored, a UTF-16 high half needs 2, so it is rewound and the pair goes
        // to the next call. With room 1 it needs only 1, so a one-unit buffer still makes
        // progress.
        int units = c > 0xFFFF ? 2 : 1;
        // A UTF-16 high half goes only where its low half fits too, so pairs are never split.
        int needed = is_high_surrogate(c) && room >= 2 ? 2 : units;
        if (bounded && stored + needed > room) {
            reader.rewind_to_mark();
            break;
        }
        if (units == 2) {
            store(high_surrogate_of(c));
            store(low_surrogate_of(c));
        } else {
            store(static_cast<unichar>(c));
        }
    }
    // Gives back what was read beyond the last character kept.
    reader.finish();
    if (bounded) buffer[stored] = 0;
    if (end_of_file && stored == 0 && !line_end) return -1;
    return stored;
}

// The rest of a UTF-16 file in place, only when no low half waits and the byte count is even;
// *units is 0 when null is returned.
const unsigned char* u_peek_rest_utf16(UnicodeFile* file, size_t* units) {
    *units = 0;
    if (file == nullptr || file->pending_low != 0 || (file->enc != UTF16_LE && file->enc != UTF16_BE))
        return nullptr;
    size_t available = 0;
    const unsigned char* p = af_peek(file->f, &available);
    if (p == nullptr || available % 2 != 0) return nullptr;
    *units = available / 2;
    return p;
}

namespace {
// The units of UTF-16 bytes as u_fgetc gives them: a CR LF pair, or a CR alone, is one line end.
// Returns the bytes the last character took.
int append_units_as_read(const unsigned char* p, size_t units, bool little, std::u16string& out) {
    auto unit = [&](size_t k) -> unichar {
        return little ? static_cast<unichar>(p[2 * k + 1] << 8 | p[2 * k])
                      : static_cast<unichar>(p[2 * k] << 8 | p[2 * k + 1]);
    };
    // Written in place, then cut to what was written (a CR LF pair gives one unit).
    const size_t start = out.size();
    out.resize(start + units);
    char16_t* const to = out.data() + start;
    size_t n = 0;
    int last_bytes = 2;
    for (size_t k = 0; k < units; ++k) {
        const unichar c = unit(k);
        last_bytes = 2;
        if (c != '\r') {
            to[n++] = c;
            continue;
        }
        // A CR with a LF after it uses both units; a CR at the end of the units becomes '\n'
        // alone.
        if (k + 1 < units && unit(k + 1) == '\n') ++k, last_bytes = 4;
        to[n++] = u'\n';
    }
    out.resize(start + n);
    return last_bytes;
}
}  // namespace

// Bytes af_peek can show are all taken in place. Other UTF-16 files are read whole in 4096-byte
// blocks. Whatever is left, including an odd byte, other encodings and a waiting low half, goes
// through u_fgetc.
void u_fgetc_to_end(UnicodeFile* file, std::u16string& out) {
    size_t units = 0;
    if (const unsigned char* p = u_peek_rest_utf16(file, &units)) {
        const int last_bytes = append_units_as_read(p, units, file->enc == UTF16_LE, out);
        u_skip_units(file, units);
        file->last_read_bytes = last_bytes;
        return;
    }
    if (file != nullptr && file->pending_low == 0 && (file->enc == UTF16_LE || file->enc == UTF16_BE)) {
        // A file on disk is read in blocks rather than a character at a time; an odd last byte, and
        // a CR before it, are left for u_fgetc, which reports the odd byte as it meets it.
        std::string bytes;
        char block[4096];
        for (size_t got; (got = af_fread(block, 1, sizeof block, file->f)) > 0;) bytes.append(block, got);
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const bool little = file->enc == UTF16_LE;
        size_t units = bytes.size() / 2;
        size_t left = bytes.size() % 2;
        // Little-endian bytes 41 00 0D 00 0A give 2 units and 1 odd byte; the last unit is a CR,
        // so 1 unit is kept and 3 bytes are sought back.
        if (left != 0 && units > 0 && (little ? p[2 * units - 2] : p[2 * units - 1]) == '\r' &&
            (little ? p[2 * units - 1] : p[2 * units - 2]) == 0) {
            units--;
            left += 2;
        }
        if (left != 0) af_fseek(file->f, -static_cast<int64_t>(left), 1);
        if (units > 0) file->last_read_bytes = append_units_as_read(p, units, little, out);
    }
    for (int c; (c = u_fgetc(file)) != U_EOF;) out.push_back(static_cast<unichar>(c));
}

// Appends at most `most` units and returns how many. A folded CR LF takes two units but appends
// one, so the loop at the end tops up with u_fgetc until `most` or the end.
size_t u_fgetc_some(UnicodeFile* file, std::u16string& out, size_t most) {
    const size_t start = out.size();
    if (file == nullptr || most == 0) return 0;
    const bool little = file->enc == UTF16_LE;
    // A CR taken last is left for u_fgetc below, which folds it with a LF after it.
    auto ends_with_cr = [little](const unsigned char* p, size_t units) {
        return units > 0 && (little ? p[2 * units - 2] : p[2 * units - 1]) == '\r' &&
               (little ? p[2 * units - 1] : p[2 * units - 2]) == 0;
    };
    size_t units = 0;
    if (const unsigned char* p = u_peek_rest_utf16(file, &units)) {
        units = std::min(units, most);
        if (ends_with_cr(p, units)) units--;
        if (units > 0) {
            const int last_bytes = append_units_as_read(p, units, little, out);
            u_skip_units(file, units);
            file->last_read_bytes = last_bytes;
        }
    } else if (file->pending_low == 0 && (file->enc == UTF16_LE || file->enc == UTF16_BE)) {
        // In one block, as u_fgetc_to_end reads a file on disk; an odd last byte is left for u_fgetc.
        std::string bytes(2 * most, '\0');
        const size_t got = af_fread(bytes.data(), 1, bytes.size(), file->f);
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        units = got / 2;
        size_t left = got % 2;
        if (ends_with_cr(p, units)) {
            units--;
            left += 2;
        }
        if (left != 0) af_fseek(file->f, -static_cast<int64_t>(left), 1);
        if (units > 0) file->last_read_bytes = append_units_as_read(p, units, little, out);
    }
    for (int c; out.size() - start < most && (c = u_fgetc(file)) != U_EOF;)
        out.push_back(static_cast<unichar>(c));
    return out.size() - start;
}

void u_skip_units(UnicodeFile* file, size_t units) {
    // Moves two bytes per unit from the current position, with no check of what lies there.
    if (units > 0) af_fseek(file->f, static_cast<int64_t>(2 * units), 1);
}

int u_fgets_nolimit(Ustring* line, UnicodeFile* file) {
    // Unbounded line, CR skipped, NULs kept.
    return u_fgets_engine(nullptr, line, 0, 0, 0, 0, nullptr, file);
}
int u_fgets_limit(unichar* buffer, int n, UnicodeFile* file) {
    // Bounded line that keeps its LF in buffer when it fits.
    return u_fgets_engine(buffer, nullptr, 1, n, 0, 0, nullptr, file);
}
int u_fgets_limit_strip(unichar* buffer, int n, UnicodeFile* file) {
    return u_fgets_engine(buffer, nullptr, 2, n, 0, 0, nullptr, file);
}
int u_fgets_limit_keep_cr(unichar* buffer, int n, UnicodeFile* file, int drop_nul, int* nul_seen) {
    return u_fgets_engine(buffer, nullptr, 1, n, 1, drop_nul, nul_seen, file);
}

// A line ending in a backslash is joined with the next one, the backslash becoming a LF: "a\" then
// "b" gives "a\nb". Joining goes on while the result still ends in a backslash, and stops at the
// end of the file; the total length is returned.
int u_fgets_continued(Ustring* line, UnicodeFile* file) {
    int result = u_fgets_nolimit(line, file);
    if (result == -1) return -1;
    UstringPtr next(new_Ustring_empty());
    while (line->len > 0 && line->str[line->len - 1] == '\\') {
        line->str[line->len - 1] = '\n';
        if (u_fgets_nolimit(next.get(), file) == -1) break;
        append_n_to_Ustring(line, next->str, next->len);
    }
    return static_cast<int>(line->len);
}

// NUL units are skipped and clear *ok. Reading stops after n units or at the end; no terminator is
// written, and line ends arrive as '\n' since u_fgetc folds them.
int u_fread_chars(unichar* buffer, int n, UnicodeFile* file, int* ok) {
    int count = 0;
    if (ok != nullptr) *ok = 1;
    while (count < n) {
        int c = u_fgetc(file);
        if (c == U_EOF) break;
        if (c == 0) {
            if (ok != nullptr) *ok = 0;
            continue;
        }
        buffer[count++] = static_cast<unichar>(c);
    }
    return count;
}

}  // namespace engine
