/*
 * Tests the engine's UnicodeFile layer by writing and reading text in ASCII, UTF-8 and UTF-16 of
 * both byte orders, on disk and as memory files, then comparing raw bytes, decoded lines and
 * positions with expected values. The TextFiles fixture gives each test its own temporary
 * directory and silences the engine's standard error slot; TearDown restores the slot and deletes
 * the directory. read_lines joins a file's lines with '|', and utf16le_with_mark builds marked
 * little-endian bytes, so each case fits in short literals. Several tests read the same bytes two
 * ways (disk and memory, by character and by line, in place and general) and require equal results
 * and equal u_ftell positions.
 */
#include "TestFileSpace.h"

#include "engine/Engine.h"
#include "engine/core/Error.h"
#include "engine/memfiles/MemFile.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodePrintf.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace engine;

namespace {

// The bytes of `text` in UTF-16 little-endian after its mark, NULs and lone units kept.
std::string utf16le_with_mark(std::u16string_view text) {
    // FF FE is the little-endian byte order mark, so readers opened with BOM or with BOM detection
    // recognise the encoding from these first two bytes.
    std::string bytes = "\xFF\xFE";
    // Low byte before high byte, with no pairing check: u'\x20AC' appends AC 20, and a lone 0xD83D
    // appends 3D D8.
    for (const char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
}

// The directory name carries the process id, so separate test processes running at once do not
// share files.
class TextFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("engine_text_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // Decoding errors are reported on the engine's standard error; keep test output quiet.
        af_set_std_redirection(1, STD_TRASH, nullptr, nullptr);
    }
    void TearDown() override {
        // The slot goes back to pass-through before the directory is removed, so later tests see
        // engine errors again.
        af_set_std_redirection(1, STD_PASS, nullptr, nullptr);
        // remove_all also clears files left behind when an assertion stopped a test early.
        std::filesystem::remove_all(dir_);
    }
    std::string path(const std::string& base) const { return (dir_ / base).string(); }
    void put_bytes(const std::string& base, const std::string& bytes) const {
        // The unnamed ofstream is flushed and closed at the end of this statement, so the bytes
        // are on disk before the next u_fopen reads them.
        std::ofstream(path(base), std::ios::binary) << bytes;
    }
    // Binary mode keeps CR and NUL bytes, which the byte comparisons in these tests rely on.
    std::string bytes_of(const std::string& base) const {
        std::ifstream in(path(base), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_;
};

// u_fgets_nolimit drops each line end, so every line is followed by '|': "caf\xE9 ok\nx" gives
// "caf\xE9 ok|x|", and an empty file gives an empty string. The file is read to its end but left
// open for the caller to close.
std::u16string read_lines(UnicodeFile* f) {
    std::u16string all;
    // One Ustring is reused for every line and freed before returning, so each call to read_lines
    // releases what it allocates.
    Ustring* line = new_Ustring_empty();
    while (u_fgets_nolimit(line, f) != -1) all += std::u16string(line->str) + u"|";
    free_Ustring(line);
    return all;
}

// Every spelling in the list, including mixed case and underscores, must open a writer and a
// reader that reproduce the text. The canonical name of each spelling must also map back to the
// same encoding.
TEST_F(TextFiles, EveryKeywordRoundTrips) {
    const char* keywords[] = {"ascii",
                              "utf8",
                              "UTF8_NO_BOM",
                              "utf8-bom",
                              "utf-16-le",
                              "utf16-le",
                              "utf16le",
                              "little-endian",
                              "utf-16-le-no-bom",
                              "utf16-le-no-bom",
                              "utf16le-no-bom",
                              "little-endian-no-bom",
                              "utf-16-le-bom",
                              "utf16-le-bom",
                              "utf16le-bom",
                              "little-endian-bom",
                              "utf-16-be",
                              "utf16-be",
                              "utf16be",
                              "big-endian",
                              "utf-16-be-no-bom",
                              "utf16-be-no-bom",
                              "utf16be-no-bom",
                              "big-endian-no-bom",
                              "utf-16-be-bom",
                              "utf16-be-bom",
                              "utf16be-bom",
                              "Big_Endian_Bom"};
    for (const char* keyword : keywords) {
        int encoding = -1, bom = -1;
        // A return of 1 means the keyword was recognised and both the encoding and the BOM mode
        // were filled in.
        ASSERT_EQ(encoding_from_keyword(&encoding, &bom, keyword), 1) << keyword;
        // ASCII holds one byte per character; the others keep everything, pairs included.
        const std::u16string text = encoding == ASCII ? u"caf\xE9 ok\nx" : u"caf\xE9 \x20AC \xD83D\xDE00\nx";
        const std::string name = path("round.txt");
        UnicodeFile* out = u_fopen(static_cast<Encoding>(encoding), bom, name.c_str(), U_WRITE, 0);
        ASSERT_NE(out, nullptr) << keyword;
        // Units are written one per call, so the two halves of the pair reach the writer in
        // separate calls.
        for (unichar c : text) u_fputc(c, out);
        u_fclose(out);
        UnicodeFile* in = u_fopen(static_cast<Encoding>(encoding), bom, name.c_str(), U_READ, 0);
        ASSERT_NE(in, nullptr) << keyword;
        std::u16string expected = text;
        // The newline becomes '|', as read_lines would show it; the '|' appended below belongs to
        // the last line "x", which has no line end.
        expected.replace(expected.find(u'\n'), 1, u"|");
        EXPECT_EQ(read_lines(in), expected + u"|") << keyword;
        u_fclose(in);
        char canonical[32];
        // The canonical name is written into a 32-byte buffer. Only the encoding is compared after
        // the round trip, not the BOM mode.
        ASSERT_EQ(encoding_keyword(canonical, sizeof canonical, encoding, bom), 1);
        int again_encoding, again_bom;
        ASSERT_EQ(encoding_from_keyword(&again_encoding, &again_bom, canonical), 1);
        EXPECT_EQ(again_encoding, encoding) << canonical;
    }
    int encoding, bom;
    // A keyword outside the accepted set gives 0.
    EXPECT_EQ(encoding_from_keyword(&encoding, &bom, "latin1"), 0);
}

TEST_F(TextFiles, BytesOnDiskUseCrLfAndBoms) {
    // With DEFAULT_BOM, UTF-8 gets no mark and UTF-16 LE gets FF FE. The explicit lengths keep the
    // embedded NUL bytes inside the std::string values.
    struct Case {
        Encoding encoding;
        int bom;
        std::string bytes;
    } cases[] = {
        {UTF8, DEFAULT_BOM, "a\r\n\xF0\x9F\x98\x80"},
        {UTF8, BOM,
         "\xEF\xBB\xBF"
         "a\r\n\xF0\x9F\x98\x80"},
        {UTF16_LE, DEFAULT_BOM,
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0\x3D\xD8\x00\xDE",
                     12)},
        {UTF16_BE, NO_BOM, std::string("\0a\0\r\0\n\xD8\x3D\xDE\x00", 10)},
    };
    for (const auto& c : cases) {
        // Every case reuses b.txt. U_WRITE must replace earlier content, or the 10-byte last case
        // would keep trailing bytes of the 12-byte one before it.
        UnicodeFile* out = u_fopen(c.encoding, c.bom, path("b.txt").c_str(), U_WRITE, 0);
        ASSERT_NE(out, nullptr);
        // On disk, "\n" becomes CR LF in every encoding; %S takes a NUL-terminated UTF-16 string.
        u_fprintf(out, "a\n%S", u"\xD83D\xDE00");
        u_fclose(out);
        EXPECT_EQ(bytes_of("b.txt"), c.bytes);
    }
    // A pair written one unit per call still becomes one 4-byte sequence.
    UnicodeFile* out = u_fopen(UTF8, NO_BOM, path("c.txt").c_str(), U_WRITE, 0);
    u_fputc(0xD83D, out);
    u_fputc(0xDE00, out);
    u_fputc(0xD83D, out);  // a lone high half at the end is kept as it stands
    u_fclose(out);
    // The pair gives F0 9F 98 80. The lone 0xD83D is then encoded directly as the three bytes ED
    // A0 BD.
    EXPECT_EQ(bytes_of("c.txt"), "\xF0\x9F\x98\x80\xED\xA0\xBD");
    // u_fcreate_empty returns 1 and writes nothing but the big-endian mark FE FF.
    EXPECT_EQ(u_fcreate_empty(UTF16_BE, DEFAULT_BOM, path("e.txt").c_str()), 1);
    EXPECT_EQ(bytes_of("e.txt"), "\xFE\xFF");
    // Every write to /dev/full fails, so writing the mark fails and the call reports 0; systems
    // without that device skip the check.
    if (std::filesystem::exists("/dev/full")) {  // the BOM cannot be written there
        EXPECT_EQ(u_fcreate_empty(UTF16_BE, DEFAULT_BOM, "/dev/full"), 0);
    }
    // A file space that refuses the bytes: the close says so.
    initialize_engine();
    static const char fixed[] = "kept";
    // The file is built over a 4-byte static buffer, with true as the last argument. Opening it
    // for appending still succeeds; the refusal appears only as a nonzero result from u_fclose.
    ASSERT_TRUE(create_mem_file_from_buffer("*fixed.txt", fixed, 4, true));
    out = u_fopen(UTF8, NO_BOM, "*fixed.txt", U_APPEND, 0);
    ASSERT_NE(out, nullptr);
    u_fputc(u'x', out);
    EXPECT_NE(u_fclose(out), 0);
    // The memory file is removed, so the name is free for any later test in the same process.
    remove_mem_file("*fixed.txt");
}

// Each case reads the same from disk and from memory, where the first bytes are looked at in place.
TEST_F(TextFiles, Detection) {
    // ef.txt and efbb.txt hold only the first one and two bytes of the UTF-8 mark EF BB BF. They
    // check detection on files shorter than a whole mark.
    const std::pair<const char*, std::string> files[] = {{"le.txt", std::string("\xFF\xFE"
                                                                                "a\0\n\0",
                                                                                6)},
                                                         {"u8.txt", "abc\n"},
                                                         {"u8bom.txt",
                                                          "\xEF\xBB\xBF"
                                                          "abc\n"},
                                                         {"ef.txt", "\xEF"},
                                                         {"efbb.txt", "\xEF\xBB"}};
    for (const auto& [name, bytes] : files) {
        put_bytes(name, bytes);
        // A memory copy of each file is made under "*det/", so every case below can be read from
        // both places.
        ASSERT_TRUE(create_mem_file_from_buffer((std::string("*det/") + name).c_str(), bytes.data(),
                                                bytes.size(), false));
    }
    // Each case is one u_fopen call. opens says whether it must succeed, and lines is the expected
    // read_lines result. From the cases: with USE_BOM_MASK, a found mark overrides the requested
    // encoding. Without BOM detection, the LE mark is read as the character U+FEFF. A requested
    // BOM, or UTF-16 with DEFAULT_BOM, fails on a markless file unless the mask offers a fallback
    // such as USE_ASCII. efbb.txt, read as markless UTF-16 LE, gives the single unit 0xBBEF.
    struct Case {
        const char* file;
        Encoding encoding;
        // mask is a set of flags naming the encodings detection may choose; 0 disables detection
        // in these cases.
        int bom, mask;
        bool opens;
        std::u16string lines;
    } cases[] = {
        {"le.txt", UTF8, DEFAULT_BOM, USE_BOM_MASK, true, u"a|"},
        {"le.txt", UTF8, DEFAULT_BOM, USE_UTF16_LE_NO_BOM, true,
         u"\xFEFF"
         u"a|"},
        {"u8.txt", UTF16_LE, DEFAULT_BOM, USE_BOM_MASK, false, u""},
        {"u8.txt", UTF8, DEFAULT_BOM, 0, true, u"abc|"},
        {"u8.txt", UTF8, BOM, 0, false, u""},
        {"u8.txt", UTF16_LE, DEFAULT_BOM, 0, false, u""},
        {"u8bom.txt", ASCII, NO_BOM, USE_BOM_MASK | USE_ASCII, true, u"abc|"},
        {"u8.txt", UTF8, BOM, USE_BOM_MASK | USE_ASCII, true, u"abc|"},
        {"ef.txt", UTF8, DEFAULT_BOM, USE_BOM_MASK, false, u""},
        {"efbb.txt", UTF8, DEFAULT_BOM, USE_BOM_MASK | USE_UTF16_LE_NO_BOM, true, u"\xBBEF|"},
        {"missing.txt", UTF8, DEFAULT_BOM, 0, false, u""},
    };
    for (const auto& c : cases) {
        // The same case runs against the disk path and then the memory name, so both must behave
        // alike.
        for (const std::string& name : {path(c.file), std::string("*det/") + c.file}) {
            UnicodeFile* f = u_fopen(c.encoding, c.bom, name.c_str(), U_READ, c.mask);
            // Any mismatch aborts the whole test; the message names the file and the mask.
            ASSERT_EQ(f != nullptr, c.opens) << name << " mask " << c.mask;
            if (f == nullptr) continue;
            EXPECT_EQ(read_lines(f), c.lines) << name;
            u_fclose(f);
        }
    }
    // The FF FE mark makes u_fopen_utf16le report UTF16_LE and a width code of 2.
    UnicodeFile* detected = u_fopen_utf16le(path("le.txt").c_str(), U_READ);
    ASSERT_NE(detected, nullptr);
    EXPECT_EQ(detected->enc, UTF16_LE);
    EXPECT_EQ(u_file_width_code(detected), 2);
    // The size is counted in bytes and includes the 2-byte mark: 2 + 4 = 6.
    EXPECT_EQ(u_file_size(detected), 6);
    u_fclose(detected);
    // A null path throws FatalError instead of returning nullptr.
    EXPECT_THROW(u_fopen(UTF8, 0, nullptr, U_READ, 0), FatalError);
}

TEST_F(TextFiles, MaskKeywords) {
    int mask = 0;
    // "nonsense" is skipped and the call still returns 1 for the recognised words.
    EXPECT_EQ(decode_accepted_encodings(&mask, "BOM,utf8-no-bom,nonsense"), 1);
    EXPECT_EQ(mask, 0x47);
    char text[128];
    // The names come back comma-separated, in a fixed order, for the flags set in 0xFF.
    ASSERT_EQ(describe_accepted_encodings(text, sizeof text, 0xFF), 1);
    EXPECT_STREQ(text,
                 "utf16-le-bom,utf16-be-bom,utf8-bom,utf16-le-no-bom,utf16-be-no-bom,utf8-no-bom,ascii");
    // A 5-byte buffer cannot hold the list, so the call returns 0.
    EXPECT_EQ(describe_accepted_encodings(text, 5, 0xFF), 0);
    mask = 0;
    // Unlike the first list, where one unknown word among known ones still gave 1, this list gives
    // 0.
    EXPECT_EQ(decode_accepted_encodings(&mask, "none,either"), 0);
    // UTF8 with DEFAULT_BOM is named "utf8-no-bom", matching the markless UTF-8 that DEFAULT_BOM
    // produced earlier.
    ASSERT_EQ(encoding_keyword(text, sizeof text, UTF8, DEFAULT_BOM), 1);
    EXPECT_STREQ(text, "utf8-no-bom");
    // Encoding value 9 yields an empty name, yet the call still returns 1.
    ASSERT_EQ(encoding_keyword(text, sizeof text, 9, 0), 1);
    EXPECT_STREQ(text, "");
}

TEST_F(TextFiles, AppendAndModifyKeepTheEncoding) {
    UnicodeFile* f = u_fopen(UTF16_BE, DEFAULT_BOM, path("m.txt").c_str(), U_APPEND, 0);  // created
    u_fprintf(f, "one\n");
    u_fclose(f);
    // Detection finds the FE FF mark and switches to UTF-16 BE even though UTF8 was requested, so
    // "two" is appended in the file's own encoding.
    f = u_fopen(UTF8, DEFAULT_BOM, path("m.txt").c_str(), U_APPEND, USE_BOM_MASK);  // detected as UTF-16 BE
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->enc, UTF16_BE);
    u_fprintf(f, "two\n");
    u_fclose(f);
    f = u_fopen(UTF16_BE, DEFAULT_BOM, path("m.txt").c_str(), U_MODIFY, 0);
    ASSERT_NE(f, nullptr);
    // U_MODIFY starts just past the mark; u_ftell counts bytes, so the 2-byte mark gives 2.
    EXPECT_EQ(u_ftell(f), 2);  // after the BOM
    // Writing here overwrites 'o' in place and leaves the rest of the file as it was, which gives
    // "One|two|" below.
    u_fputc(u'O', f);
    u_fclose(f);
    f = u_fopen(UTF16_BE, DEFAULT_BOM, path("m.txt").c_str(), U_READ, 0);
    EXPECT_EQ(read_lines(f), u"One|two|");
    u_fclose(f);
    // An existing empty file gets its BOM, as a new file would.
    for (int mode : {U_APPEND, U_MODIFY}) {
        put_bytes("empty.txt", "");
        f = u_fopen(UTF16_LE, DEFAULT_BOM, path("empty.txt").c_str(), mode, 0);
        ASSERT_NE(f, nullptr);
        u_fputc(u'x', f);
        u_fclose(f);
        // The expected bytes are FF FE, then 'x' 00. The mode is printed with a failure to tell
        // the two loop passes apart.
        EXPECT_EQ(bytes_of("empty.txt"), std::string("\xFF\xFEx\0", 4)) << mode;
    }
}

TEST_F(TextFiles, CharacterReadingFoldsLineEnds) {
    // The bytes hold a CR LF, a lone CR and a CR at the very end; u_fgetc returns each of the
    // three as a single '\n'.
    put_bytes("cr.txt", "a\r\nb\rc\r");
    UnicodeFile* f = u_fopen(UTF8, NO_BOM, path("cr.txt").c_str(), U_READ, 0);
    std::u16string got;
    for (int c; (c = u_fgetc(f)) != -1;) got += static_cast<unichar>(c);
    EXPECT_EQ(got, u"a\nb\nc\n");
    u_fclose(f);
}

// Each malformed sequence becomes one '?', and the byte that broke it starts the next character.
// In "\xC3" "a", the 'a' is still read, not consumed as a continuation byte.
TEST_F(TextFiles, MalformedUtf8IsRefusedWithoutLosingTheNextCharacter) {
    struct Case {
        std::string bytes;
        std::u16string chars;
    } cases[] = {
        {"\xC3\xA9", u"\xE9"},
        {"\xF0\x9F\x98\x80!", u"\xD83D\xDE00!"},
        {"\xC0\xAF"
         "a",
         u"?a"},  // overlong '/'
        {"\xE0\x80\xAF"
         "a",
         u"?a"},  // overlong, three bytes
        {"\xF4\x90\x80\x80"
         "a",
         u"?a"},  // above U+10FFFF
        {"\xF8\x88\x80\x80\x80"
         "a",
         u"?a"},
        {"\xC3"
         "a",
         u"?a"},  // cut by a new character
        {"\x80"
         "a",
         u"?a"},               // stray continuation byte
        {"a\xE2\x82", u"a?"},  // cut by the end of file
    };
    for (const auto& c : cases) {
        put_bytes("bad.txt", c.bytes);
        UnicodeFile* f = u_fopen(UTF8, NO_BOM, path("bad.txt").c_str(), U_READ, 0);
        std::u16string got;
        for (int ch; (ch = u_fgetc(f)) != -1;) got += static_cast<unichar>(ch);
        EXPECT_EQ(got, c.chars);
        u_fclose(f);
        // The line engine decodes the same way.
        f = u_fopen(UTF8, NO_BOM, path("bad.txt").c_str(), U_READ, 0);
        // read_lines appends '|' after the last line, which has no line end, and must decode the
        // bad bytes exactly as u_fgetc did.
        EXPECT_EQ(read_lines(f), c.chars + u"|");
        u_fclose(f);
    }
    // Three bytes in UTF-16 LE: "a\0" gives 'a', and the lone trailing 'b' byte ends the file
    // instead of becoming a character.
    put_bytes("odd.txt", std::string("a\0b", 3));
    UnicodeFile* f = u_fopen(UTF16_LE, NO_BOM, path("odd.txt").c_str(), U_READ, 0);
    EXPECT_EQ(u_fgetc(f), u'a');
    EXPECT_EQ(u_fgetc(f), -1);
    u_fclose(f);
}

// capacity counts UTF-16 units, including the terminating NUL. Mode 1 (u_fgets_limit) keeps the
// '\n': "abc\nz" with capacity 4 yields "abc", then "\n" by itself. Mode 2 (u_fgets_limit_strip)
// drops line ends, CR LF included, and consumes a line end that comes right after a full buffer,
// so "abc\ndef" yields no empty line. With capacity 3, "\xE9\xE9\xE9x" splits after two units.
// With capacity 4, a pair is not split: only two of the three free units are used.
TEST_F(TextFiles, LineEngineBoundedModes) {
    struct Case {
        const char* bytes;
        int mode, capacity;
        std::vector<std::u16string> lines;  // successive results until end of file
    } cases[] = {
        {"ab\nz", 1, 4, {u"ab\n", u"z"}},
        {"abc\nz", 1, 4, {u"abc", u"\n", u"z"}},
        {"abcdef\n", 2, 4, {u"abc", u"def"}},
        {"abc\ndef", 2, 4, {u"abc", u"def"}},
        {"a\r\nb\r\n\n", 2, 10, {u"a", u"b", u""}},
        {"\xC3\xA9\xC3\xA9\xC3\xA9x\n", 2, 3, {u"\xE9\xE9", u"\xE9x"}},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n", 2, 4, {u"\xD83D\xDE00", u"\xD83D\xDE00"}},
        {"", 2, 4, {}},
    };
    for (const auto& c : cases) {
        put_bytes("lines.txt", c.bytes);
        // Each case runs once on the UTF-8 bytes and once on the same text rewritten as UTF-16 LE.
        for (int encoding : {UTF8, UTF16_LE}) {
            if (encoding == UTF16_LE) {
                // The same text in UTF-16: rewrite it through the text layer.
                UnicodeFile* in = u_fopen(UTF8, NO_BOM, path("lines.txt").c_str(), U_READ, 0);
                std::u16string all;
                for (int ch; (ch = u_fgetc(in)) != -1;) all += static_cast<unichar>(ch);
                u_fclose(in);
                std::string raw;
                // Units are written low byte first with no mark, matching the NO_BOM open below.
                for (unichar ch : all) raw += static_cast<char>(ch & 0xFF), raw += static_cast<char>(ch >> 8);
                // Keep the original CRs: u_fgetc folded them, which the cases here do not depend on.
                put_bytes("lines16.txt", raw);
            }
            const std::string file = path(encoding == UTF8 ? "lines.txt" : "lines16.txt");
            UnicodeFile* f = u_fopen(static_cast<Encoding>(encoding), NO_BOM, file.c_str(), U_READ, 0);
            std::vector<std::u16string> got;
            unichar buffer[16];
            // At most 10 calls per case, so a reader that never returns -1 cannot hang the test.
            for (int guard = 0; guard < 10; ++guard) {
                int n = c.mode == 1 ? u_fgets_limit(buffer, c.capacity, f)
                                    : u_fgets_limit_strip(buffer, c.capacity, f);
                if (n == -1) break;
                // The return value is the number of units stored, without the terminator.
                EXPECT_EQ(n, static_cast<int>(std::u16string(buffer).size()));
                got.emplace_back(buffer);
            }
            EXPECT_EQ(got, c.lines) << c.bytes << " encoding " << encoding;
            u_fclose(f);
        }
    }
}

TEST_F(TextFiles, LineEngineKeepCrNulAndContinuation) {
    // The six bytes contain a lone CR and a NUL.
    put_bytes("k.txt", std::string("a\rb\0c\n", 6));
    UnicodeFile* f = u_fopen(UTF8, NO_BOM, path("k.txt").c_str(), U_READ, 0);
    unichar buffer[16];
    int nul_seen = 0;
    // Here a lone CR ends the line and stays in the buffer, giving "a\r" with 2 units.
    EXPECT_EQ(u_fgets_limit_keep_cr(buffer, 16, f, 1, &nul_seen), 2);
    EXPECT_EQ(std::u16string(buffer), u"a\r");
    // The NUL is left out of "bc\n", and nul_seen becomes 1.
    EXPECT_EQ(u_fgets_limit_keep_cr(buffer, 16, f, 1, &nul_seen), 3);
    EXPECT_EQ(std::u16string(buffer), u"bc\n");
    EXPECT_EQ(nul_seen, 1);
    // With the file already at its end, the call returns -1 even though the capacity is 0.
    EXPECT_EQ(u_fgets_limit(buffer, 0, f), -1);
    u_fclose(f);

    // A backslash before a newline joins the next line. The backslashes are dropped and the
    // newlines kept: "one\ntwo\nthree" is 3 + 1 + 3 + 1 + 5 = 13 units.
    put_bytes("cont.txt", "one\\\ntwo\\\nthree\nfour\n");
    f = u_fopen(UTF8, NO_BOM, path("cont.txt").c_str(), U_READ, 0);
    Ustring* line = new_Ustring_empty();
    EXPECT_EQ(u_fgets_continued(line, f), 13);
    EXPECT_EQ(std::u16string(line->str), u"one\ntwo\nthree");
    EXPECT_EQ(u_fgets_continued(line, f), 4);
    EXPECT_EQ(u_fgets_continued(line, f), -1);
    free_Ustring(line);
    u_fclose(f);

    // CR LF folds to '\n' and the NUL is dropped, giving 4 units; ok is set to 0.
    put_bytes("chars.txt", std::string("a\0b\r\nc", 6));
    f = u_fopen(UTF8, NO_BOM, path("chars.txt").c_str(), U_READ, 0);
    int ok = 1;
    EXPECT_EQ(u_fread_chars(buffer, 16, f, &ok), 4);
    EXPECT_EQ(std::u16string(buffer, 4), u"ab\nc");
    EXPECT_EQ(ok, 0);
    u_fclose(f);
}

TEST_F(TextFiles, LongLinesReadWholeAndPositionsStayExact) {
    std::string text;
    // The 3000 letters are far longer than the 16-unit buffers used elsewhere, so u_fgets_nolimit
    // has to grow its line.
    for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
    text += "\xE2\x82\xAC\nnext\n";
    put_bytes("long.txt", text);
    UnicodeFile* f = u_fopen(UTF8, NO_BOM, path("long.txt").c_str(), U_READ, 0);
    Ustring* line = new_Ustring_empty();
    EXPECT_EQ(u_fgets_nolimit(line, f), 3001);
    EXPECT_EQ(line->str[3000], 0x20AC);
    // Positions count bytes: 3000 letters, plus 3 for the euro sign, plus 1 for the newline, gives
    // 3004.
    EXPECT_EQ(u_ftell(f), 3004);
    EXPECT_EQ(u_fgetc(f), u'n');
    // The pushed-back 'n' is read again, so the next line is the whole "next", 4 units.
    EXPECT_EQ(u_ungetc(u'n', f), u'n');
    EXPECT_EQ(u_fgets_nolimit(line, f), 4);
    free_Ustring(line);
    u_fclose(f);
}

TEST_F(TextFiles, WorkTheSameInAFileSpace) {
    // The "mem:" names below resolve through this object; its files map holds the written bytes.
    enginetest::TestFileSpace space;
    UnicodeFile* out = u_fopen(UTF16_LE, BOM, "mem:t.txt", U_WRITE, 0);
    ASSERT_NE(out, nullptr);
    u_fprintf(out, "%S\n%d\n", u"\x3B1\x3B2", 7);
    u_fclose(out);
    // The mark takes 2 bytes, plus 2 per unit for the 7 units: two Greek letters, CR LF, '7', CR
    // LF.
    EXPECT_EQ(space.files["mem:t.txt"].size(), 2u + 2u * 7u);
    // BOM detection finds the LE mark, so the UTF8 request is overridden.
    UnicodeFile* in = u_fopen(UTF8, DEFAULT_BOM, "mem:t.txt", U_READ, USE_BOM_MASK | USE_UTF8_NO_BOM);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(read_lines(in), u"\x3B1\x3B2|7|");
    u_fclose(in);
}

}  // namespace

// Lines of a memory file are read in place, one at a time or all in one pass; a file on disk takes the
// general way. All must give the same lines, counts and positions, whatever the line ends, NULs,
// surrogates and the last line.
TEST_F(TextFiles, LinesReadInPlaceMatchTheGeneralWay) {
    // Read by line, this text gives "a", "b\0c", "", then the pair followed by "xyz" (the lone CRs
    // are dropped), then "last" with no line end.
    static constexpr char16_t kText[] = u"a\r\nb\0c\n\n\xD83D\xDE00x\r\ry\rz\nlast";
    const std::u16string text(kText, std::size(kText) - 1);
    // A last line of a CR alone is no line; one of a CR before other units is.
    for (const std::u16string ending : {u"12\r\n\r", u"\r\r\n\rq"}) {
        const std::string bytes = utf16le_with_mark(ending);
        // The false flag matches how every other readable memory file in these tests is created.
        ASSERT_TRUE(create_mem_file_from_buffer("*ending.txt", bytes.data(), bytes.size(), false));
        UnicodeFile* general = u_fopen(UTF16_LE, BOM, "*ending.txt", U_READ, 0);
        UnicodeFile* whole = u_fopen(UTF16_LE, BOM, "*ending.txt", U_READ, 0);
        ASSERT_NE(general, nullptr);
        ASSERT_NE(whole, nullptr);
        std::vector<std::u16string> expected, got;
        Ustring* line = new_Ustring_empty();
        while (u_fgets_nolimit(line, general) != -1) expected.emplace_back(line->str, line->len);
        free_Ustring(line);
        // u_read_lines_in_place returns true and calls the callback once for each remaining line.
        EXPECT_TRUE(u_read_lines_in_place(whole, [&](const std::u16string& l) { got.push_back(l); }));
        EXPECT_EQ(got, expected);
        // Both readers must end at the same byte position.
        EXPECT_EQ(u_ftell(whole), u_ftell(general));
        // "12\r\n\r" gives only "12"; "\r\r\n\rq" gives an empty line, then "q".
        EXPECT_EQ(expected.size(), ending[0] == u'1' ? 1u : 2u);
        u_fclose(general);
        u_fclose(whole);
        // The memory file is deleted, so the same name can be created again on the next pass.
        delete_mem_file("*ending.txt");
    }
    struct Read {
        std::vector<std::u16string> lines;
        std::vector<int> counts;
        std::vector<int64_t> positions;
    };
    // For each line, read_all records its text, its count and the position after it.
    auto read_all = [](UnicodeFile* f) {
        Read r;
        Ustring* line = new_Ustring_empty();
        for (int n; (n = u_fgets_nolimit(line, f)) != -1;) {
            r.lines.emplace_back(line->str, line->len);
            r.counts.push_back(n);
            r.positions.push_back(u_ftell(f));
        }
        r.counts.push_back(u_fgets_nolimit(line, f));  // still at the end
        free_Ustring(line);
        return r;
    };
    for (const Encoding encoding : {UTF16_LE, UTF16_BE}) {
        // The mark, then each unit in the chosen byte order.
        std::string bytes = encoding == UTF16_LE ? "\xFF\xFE" : "\xFE\xFF";
        for (const char16_t c : text) {
            const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
            bytes += encoding == UTF16_LE ? std::string{low, high} : std::string{high, low};
        }
        put_bytes("lines.txt", bytes);
        ASSERT_TRUE(create_mem_file_from_buffer("*lines.txt", bytes.data(), bytes.size(), false));
        UnicodeFile* disk = u_fopen(encoding, BOM, path("lines.txt").c_str(), U_READ, 0);
        UnicodeFile* memory = u_fopen(encoding, BOM, "*lines.txt", U_READ, 0);
        ASSERT_NE(disk, nullptr);
        ASSERT_NE(memory, nullptr);
        // The disk file is read the general way and the memory file in place; the lines, counts
        // and positions must all match.
        const Read expected = read_all(disk), got = read_all(memory);
        EXPECT_EQ(got.lines, expected.lines);
        EXPECT_EQ(got.counts, expected.counts);
        EXPECT_EQ(got.positions, expected.positions);
        // The whole file in one pass, after the line ends of the first line are read the general way.
        UnicodeFile* whole = u_fopen(encoding, BOM, "*lines.txt", U_READ, 0);
        ASSERT_NE(whole, nullptr);
        Ustring* first = new_Ustring_empty();
        // Only "a" is read the general way, so the in-place pass has to start partway through the
        // buffer.
        ASSERT_EQ(u_fgets_nolimit(first, whole), 1);
        free_Ustring(first);
        std::vector<std::u16string> rest;
        EXPECT_TRUE(u_read_lines_in_place(whole, [&](const std::u16string& l) { rest.push_back(l); }));
        EXPECT_EQ(rest, std::vector<std::u16string>(expected.lines.begin() + 1, expected.lines.end()));
        // After the pass, the position equals the one recorded after the last line.
        EXPECT_EQ(u_ftell(whole), expected.positions.back());
        // A second pass has no lines left and returns false.
        EXPECT_FALSE(u_read_lines_in_place(whole, [](const std::u16string&) {}));  // nothing left
        // A file on disk is refused by u_read_lines_in_place, which returns false.
        EXPECT_FALSE(u_read_lines_in_place(disk, [](const std::u16string&) {}));   // not in memory
        u_fclose(whole);
        ASSERT_EQ(expected.lines.size(), 5u);
        EXPECT_EQ(expected.lines[1], std::u16string(u"b\0c", 3));
        EXPECT_EQ(expected.lines[3], u"\xD83D\xDE00xyz");
        EXPECT_EQ(expected.lines[4], u"last");
        u_fclose(disk);
        u_fclose(memory);
        delete_mem_file("*lines.txt");
    }
}

// Reading to a line end gives what u_fgetc gives one character at a time, in memory and on disk.
TEST_F(TextFiles, ReadingToALineEndMatchesCharacterReading) {
    // u_fgetc folds the lone CR into a line end, and the last line ends at the end of the file,
    // not at a newline.
    static constexpr char16_t kText[] = u"ab\r\ncd\ref\n\ngh\xD83D\xDE00";
    const std::string bytes = utf16le_with_mark(std::u16string_view(kText, std::size(kText) - 1));
    put_bytes("chars.txt", bytes);
    ASSERT_TRUE(create_mem_file_from_buffer("*chars.txt", bytes.data(), bytes.size(), false));
    for (const std::string& name : {path("chars.txt"), std::string("*chars.txt")}) {
        UnicodeFile* by_char = u_fopen(UTF16_LE, BOM, name.c_str(), U_READ, 0);
        UnicodeFile* by_line = u_fopen(UTF16_LE, BOM, name.c_str(), U_READ, 0);
        ASSERT_NE(by_char, nullptr);
        ASSERT_NE(by_line, nullptr);
        std::vector<std::u16string> expected, got;
        // c starts at 0 so the loop runs at least once. It stops after the line whose read ended
        // with -1.
        for (int c = 0; c != -1;) {
            std::u16string line;
            while ((c = u_fgetc(by_char)) != -1 && c != '\n') line += static_cast<char16_t>(c);
            expected.push_back(line);
            line.clear();
            // u_fgetc_to_line_end appends units to line and returns what stopped it: '\n', or -1
            // at the end of the file.
            EXPECT_EQ(u_fgetc_to_line_end(by_line, line), c) << name;
            got.push_back(line);
            EXPECT_EQ(u_ftell(by_line), u_ftell(by_char)) << name;
        }
        EXPECT_EQ(got, expected) << name;
        EXPECT_EQ(expected, (std::vector<std::u16string>{u"ab", u"cd", u"ef", u"", u"gh\xD83D\xDE00"}));
        u_fclose(by_char);
        u_fclose(by_line);
    }
    delete_mem_file("*chars.txt");
}

// Reading to the end gives what u_fgetc gives one character at a time, from any point, in memory and
// on disk: CR LF and a CR alone as one line end, NUL and surrogates kept, a CR at the very end; a
// file longer than a read's block with a CR LF across it; an odd last byte, after a CR or not.
TEST_F(TextFiles, ReadingToTheEndMatchesCharacterReading) {
    static constexpr char16_t kText[] = u"ab\r\ncd\ref\0\n\ngh\xD83D\xDE00\r";
    const std::string short_text = utf16le_with_mark(std::u16string_view(kText, std::size(kText) - 1));
    // The mark plus 2047 units fill 4096 bytes, so the CR LF begins at byte offset 4096.
    const std::string long_text =
        utf16le_with_mark(std::u16string(2047, u'x') + u"\r\n" + std::u16string(3000, u'y'));
    // Appending "z" leaves an odd final byte. The "\r" and NUL pair adds one more CR unit before
    // that byte.
    for (const std::string& bytes : {short_text, long_text, short_text + "z",
                                     short_text + "\r" + std::string(1, '\0') + "z", long_text + "z"}) {
        put_bytes("rest.txt", bytes);
        ASSERT_TRUE(create_mem_file_from_buffer("*rest.txt", bytes.data(), bytes.size(), false));
        for (const std::string& name : {path("rest.txt"), std::string("*rest.txt")}) {
            // Reading starts at the beginning, after one character, or after three (past a CR LF).
            for (const int skipped : {0, 1, 3}) {
                UnicodeFile* by_char = u_fopen(UTF16_LE, BOM, name.c_str(), U_READ, 0);
                UnicodeFile* whole = u_fopen(UTF16_LE, BOM, name.c_str(), U_READ, 0);
                ASSERT_NE(by_char, nullptr);
                ASSERT_NE(whole, nullptr);
                for (int i = 0; i < skipped; ++i) u_fgetc(whole);
                // got starts non-empty to show that u_fgetc_to_end appends rather than replacing.
                std::u16string expected, got = u"kept";
                for (int i = 0; i < skipped; ++i) u_fgetc(by_char);
                for (int c; (c = u_fgetc(by_char)) != -1;) expected += static_cast<char16_t>(c);
                u_fgetc_to_end(whole, got);
                EXPECT_EQ(got, u"kept" + expected) << name << " " << skipped;
                EXPECT_EQ(u_ftell(whole), u_ftell(by_char)) << name;
                EXPECT_EQ(u_fgetc(whole), -1) << name;
                if (skipped == 0 && bytes == short_text) {
                    // The final CR becomes '\n', and the NUL is kept, unlike in line reading: 16
                    // units in all.
                    EXPECT_EQ(expected, std::u16string(u"ab\ncd\nef\0\n\ngh\xD83D\xDE00\n", 16));
                }
                u_fclose(by_char);
                u_fclose(whole);
            }
        }
        delete_mem_file("*rest.txt");
    }
}
