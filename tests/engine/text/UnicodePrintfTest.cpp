/*
 * Tests the engine's printf-style and scanf-style functions and its error printers. It covers the
 * standard directives and the engine's own %S, %R, %C, %H and %U forms, FatalError for bad
 * directives, bounded output to strings, CR LF on file output, bounded scanning from UTF-8 files,
 * and capturing messages through the standard error slot. sprint feeds variadic arguments to
 * u_vformat, and the FileIo fixture gives each test a per-process file that is removed afterwards.
 */
#include "engine/core/Error.h"
#include "engine/text/UnicodePrintf.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace engine;

namespace {

// The va_list is started and ended around a single u_vformat call, so each row of the table
// formats its own arguments.
std::u16string sprint(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::u16string text = u_vformat(format, ap);
    va_end(ap);
    return text;
}

TEST(UnicodePrintf, DirectivesTable) {
    const unichar* null_string = nullptr;
    EXPECT_EQ(sprint("plain %% text"), u"plain % text");
    // %R writes the string reversed.
    EXPECT_EQ(sprint("%S|%R", u"abc", u"abc"), u"abc|cba");
    EXPECT_EQ(sprint("%S", null_string), u"(null)");
    EXPECT_EQ(sprint("%R", null_string), u"(null)");
    EXPECT_EQ(sprint("%C", 0x20AC), u"\x20AC");
    EXPECT_EQ(sprint("%HS", u"a<b> c&"), u"a&lt;b&gt; c&amp;");
    EXPECT_EQ(sprint("%US", u"a b"), u"a%20b");
    // The text is reversed first and then percent-encoded: U+00E9 becomes %E9, and the space
    // becomes %20.
    EXPECT_EQ(sprint("%UR", u"a b\xE9"), u"%E9b%20a");
    // The reversed text "ba " ends in a space, which is written as &nbsp;.
    EXPECT_EQ(sprint("%HR", u" ab"), u"ba&nbsp;");
    EXPECT_EQ(sprint("%5d|%-4d|%+d", 42, 7, 3), u"   42|7   |+3");
    EXPECT_EQ(sprint("%.2f|%e|%g", 0.5, 1500.0, 0.25), u"0.50|1.500000e+03|0.25");
    EXPECT_EQ(sprint("%x|%X|%o|%u", 255u, 255u, 8u, 4000000000u), u"ff|FF|10|4000000000");
    EXPECT_EQ(sprint("%ld|%lld|%zu|%jd", LONG_MAX, -5LL, size_t{1} << 40, intmax_t{-1}),
              u"9223372036854775807|-5|1099511627776|-1");
    // The h and hh lengths truncate: 300 as a signed char is 300 - 256 = 44, and 70000 as a short
    // is 70000 - 65536 = 4464.
    EXPECT_EQ(sprint("%hhd|%hd|%lu", 300, 70000, ULONG_MAX), u"44|4464|18446744073709551615");
    EXPECT_EQ(sprint("%li|%lli|%llu|%lld|%5ld|%lx", -7L, LLONG_MIN, ULLONG_MAX, 0LL, 42L, 255L),
              u"-7|-9223372036854775808|18446744073709551615|0|   42|ff");
    // Widths and precisions marked * are taken from the arguments: width 4 for 1, precision 1 for
    // 2.25, width 3 for "x".
    EXPECT_EQ(sprint("%*d|%.*f|%-*s|", 4, 1, 1, 2.25, 3, "x"), u"   1|2.2|x  |");
    // %s takes bytes, and byte 0xE9 becomes the unit U+00E9.
    EXPECT_EQ(sprint("%s|%c|%s", "caf\xE9", 'z', static_cast<const char*>(nullptr)), u"caf\xE9|z|(null)");
    int count = -1;
    // %n stores the number of units written so far: "abcd" is 4.
    EXPECT_EQ(sprint("ab%S%n!", u"cd", &count), u"abcd!");
    EXPECT_EQ(count, 4);
    EXPECT_EQ(sprint("%Lf", 1.5L), u"1.500000");
}

TEST(UnicodePrintf, BadDirectivesAreFatal) {
    af_set_std_redirection(1, STD_TRASH, nullptr, nullptr);
    try {
        sprint("%HX");
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_EQ(e.status(), 1);
        EXPECT_STREQ(e.what(), "Invalid format option HX\n");
    }
    try {
        sprint("abc %5");
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "Invalid format option in u_printf:\n%5\n");
    }
    EXPECT_THROW(sprint("%HC", 'a'), FatalError);  // the string form takes only S and R after H and U
    EXPECT_THROW(sprint("%y"), FatalError);
    EXPECT_THROW(sprint("%lq"), FatalError);
    EXPECT_THROW(sprint("%Ld", 1), FatalError);  // a length that does not go with the conversion
    EXPECT_THROW(sprint("%lc", 'a'), FatalError);
    af_set_std_redirection(1, STD_PASS, nullptr, nullptr);
}

// With a null buffer, u_sprintf returns the full length: "abc-12345" is 9 units.
TEST(UnicodePrintf, SprintfMeasuresAndBounds) {
    EXPECT_EQ(u_sprintf(nullptr, 0, "%S-%d", u"abc", 12345), 9);
    unichar buffer[6];
    // Six units hold five characters plus the NUL, so the text is cut to "abc-1" while the return
    // value stays 9.
    EXPECT_EQ(u_sprintf(buffer, 6, "%S-%d", u"abc", 12345), 9);
    EXPECT_EQ(std::u16string(buffer), u"abc-1");
    EXPECT_EQ(u_sprintf(buffer, 6, "a\nb"), 3);
    EXPECT_EQ(std::u16string(buffer), u"a\nb");  // no carriage return in strings
}

class FileIo : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() / ("engine_printf_" + std::to_string(::getpid())))
                    .string();
    }
    void TearDown() override { std::filesystem::remove(path_); }
    std::string bytes() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    UnicodeFile* open_with(const std::string& content) {
        std::ofstream(path_, std::ios::binary) << content;
        // The file is overwritten with the given bytes and then opened as markless UTF-8 for
        // reading.
        return u_fopen(UTF8, NO_BOM, path_.c_str(), U_READ, 0);
    }
    std::string path_;
};

TEST_F(FileIo, FprintfWritesCrLfAndCountsNewlinesOnce) {
    UnicodeFile* f = u_fopen(UTF8, NO_BOM, path_.c_str(), U_WRITE, 0);
    // The count is 6 units, "x\ny|\xE9\n", even though each '\n' reaches the disk as CR LF.
    EXPECT_EQ(u_fprintf(f, "%S|%C\n", u"x\ny", 0xE9), 6);
    std::u16string long_text(300, u'\x20AC');  // beyond the output buffer
    EXPECT_EQ(u_fprintf(f, "%S", long_text.c_str()), 300);
    u_fclose(f);
    std::string expected = "x\r\ny|\xC3\xA9\r\n";
    for (int i = 0; i < 300; ++i) expected += "\xE2\x82\xAC";
    EXPECT_EQ(bytes(), expected);
}

TEST_F(FileIo, ScanfTable) {
    UnicodeFile* f = open_with("   12 ab");
    int n = 0;
    unichar word[8];
    // %S needs the destination's capacity in units right after the buffer.
    EXPECT_EQ(u_fscanf(f, "%d %S", &n, word, sizeof word / sizeof word[0]), 2);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(std::u16string(word), u"ab");
    u_fclose(f);

    f = open_with("");
    EXPECT_EQ(u_fscanf(f, "%d", &n), -1);
    u_fclose(f);
    f = open_with(" -");  // the input ends inside the first number
    EXPECT_EQ(u_fscanf(f, "%d", &n), -1);
    u_fclose(f);

    f = open_with("-2a ff\tX y\xC3\xA9 rest");
    int hex = 0;
    unichar wide = 0;
    char narrow[4] = "";  // a whitespace of the format matches that same character: "\t" here
    // %d reads -2. The first %x reads "a" (0xa), and the second overwrites hex with 0xff. Five
    // directives, five results.
    EXPECT_EQ(u_fscanf(f, "%d%x%x\t%C %s", &n, &hex, &hex, &wide, narrow, sizeof narrow), 5);
    EXPECT_EQ(n, -2);
    EXPECT_EQ(hex, 0xff);
    EXPECT_EQ(wide, u'X');
    EXPECT_STREQ(narrow, "y\xE9");  // the low byte of each character
    // Capacity 3 stores two units plus the NUL, so "re" is taken and "st" is left for the next
    // call.
    EXPECT_EQ(u_fscanf(f, "%S", word, size_t{3}), 1);
    EXPECT_EQ(std::u16string(word), u"re");  // bounded: the rest stays in the file
    EXPECT_EQ(u_fscanf(f, "%S", word, size_t{8}), 1);
    EXPECT_EQ(std::u16string(word), u"st");
    u_fclose(f);

    f = open_with("key=5 x");
    EXPECT_EQ(u_fscanf(f, "key=%d", &n), 1);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(u_fscanf(f, "%d", &n), 0);  // "x" is not a number
    EXPECT_EQ(u_fgetc(f), u'x');          // and was given back
    u_fclose(f);

    af_set_std_redirection(1, STD_TRASH, nullptr, nullptr);
    f = open_with("7");
    // The return counts only %d.
    EXPECT_EQ(u_fscanf(f, "%q%d", &n), 1);  // unsupported directive reported and skipped
    EXPECT_EQ(n, 7);
    u_fclose(f);
    af_set_std_redirection(1, STD_PASS, nullptr, nullptr);
}

TEST(ErrorPrinters, MessagesGoToTheStandardErrorSlot) {
    struct Capture {
        std::string text;
        // Appends the bytes the slot writes to the Capture object passed as user data and reports
        // them all as written.
        static size_t writer(const void* b, size_t n, void* u) {
            static_cast<Capture*>(u)->text.append(static_cast<const char*>(b), n);
            return n;
        }
    } capture;
    af_set_std_redirection(1, STD_PASS, Capture::writer, &capture);
    // Units written: "name: caf\xE9\n" is 11. The captured bytes are UTF-8 with CR LF.
    EXPECT_EQ(print_error("%s: %S\n", "name", u"caf\xE9"), 11);
    EXPECT_EQ(print_error("%c%HC\n", 0x4E2D, '<'), 6);  // the u_fprintf directives: %c is a whole character
    try {
        // The message also goes through the slot before FatalError is thrown with status 2.
        die_out_of_memory("af_fopen");
    } catch (const FatalError& e) {
        EXPECT_EQ(e.status(), 2);
        EXPECT_STREQ(e.what(), "Not enough memory in af_fopen\n");
    }
    EXPECT_THROW(die_with_code(3, "code %d\n", 3), FatalError);
    af_set_std_redirection(1, STD_PASS, nullptr, nullptr);
    // Everything, including the messages of the fatal errors, arrives through the writer as UTF-8
    // with CR LF line ends.
    EXPECT_EQ(capture.text,
              "name: caf\xC3\xA9\r\n\xE4\xB8\xAD&lt;\r\nNot enough memory in af_fopen\r\ncode 3\r\n");
}

}  // namespace
