#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using platform::ByteOrderMark;

TEST(Text, Utf8AndUtf16RoundTripEveryPlane) {
    // ASCII, a two-byte, a three-byte and a four-byte character (a surrogate pair in UTF-16).
    const std::string utf8 = "a\u00E9\u20AC\U0001F600";
    const std::u16string utf16 = u"a\u00E9\u20AC\U0001F600";
    EXPECT_EQ(platform::utf16FromUtf8(utf8), utf16);
    EXPECT_EQ(platform::utf16FromUtf8(utf8).size(), 5u);
    EXPECT_EQ(platform::utf8FromUtf16(utf16), utf8);
    EXPECT_EQ(platform::utf16FromUtf8(""), u"");
    EXPECT_EQ(platform::utf8FromUtf16(u""), "");
}

TEST(Text, IllFormedInputBecomesTheReplacementCharacter) {
    EXPECT_EQ(platform::utf16FromUtf8("a\xFF"
                                      "b"),
              u"a\uFFFDb");
    EXPECT_EQ(platform::utf16FromUtf8("\xE2\x82"), u"\uFFFD");  // cut short
    const char16_t loneSurrogate[] = {u'x', 0xD800, u'y', 0};
    EXPECT_EQ(platform::utf8FromUtf16(loneSurrogate), "x\uFFFDy");
}

TEST(Text, WellFormedUtf8IsTold) {
    for (const char* good : {"", "plain", "a\u00E9\u20AC\U0001F600", "\uFFFD"})
        EXPECT_TRUE(platform::isValidUtf8(good)) << good;
    const std::string bad[] = {"a\xFF", "\xE2\x82", "\xC0\xAF" /* overlong "/" */,
                               "\xED\xA0\x80" /* a surrogate */, "\xF4\x90\x80\x80" /* past U+10FFFF */};
    for (const std::string& text : bad) EXPECT_FALSE(platform::isValidUtf8(text));
    EXPECT_TRUE(platform::isValidUtf8(std::string("a\0b", 3)));
}

TEST(Text, PrintableTextKeepsLettersAndDropsWhatDrivesATerminal) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"r\u00E9ponse \u20AC \U0001F600", "r\u00E9ponse \u20AC \U0001F600"},
        {"\x1B]0;owned\x07title", "]0;ownedtitle"},  // an escape that retitles the window
        {"\x1B[2Jcleared\x1B[H", "[2Jcleared[H"},    // clears the screen, moves home
        {"bell\x07 tab\t line\r\nforged", "bell tab lineforged"},
        {"C1 \u009B31m CSI, DEL\x7F", "C1 31m CSI, DEL"},  // the one-unit CSI of the C1 set
        {std::string("nul\0here", 8), "nulhere"},
        {"ill \xFF formed", "ill \uFFFD formed"},
        // Overrides, embeddings and isolates turn what follows around; marks and right-to-left letters stay.
        {"file\u202Etxt.exe\u202C, \u202A\u202B\u202D\u2066\u2067\u2068\u2069done", "filetxt.exe, done"},
        {"\u200F\u05E9\u05DC\u05D5\u05DD \u200E\u2065\u206A",
         "\u200F\u05E9\u05DC\u05D5\u05DD \u200E\u2065\u206A"},
    };
    for (const auto& [text, printable] : cases) EXPECT_EQ(platform::printableText(text), printable) << text;
}

TEST(Text, LittleEndianBytesWithAndWithoutTheByteOrderMark) {
    const std::vector<std::uint8_t> marked = {0xFF, 0xFE, 'h', 0, 0xAC, 0x20};
    EXPECT_EQ(platform::utf16LittleEndianBytes(u"h\u20AC", ByteOrderMark::Present), marked);
    EXPECT_EQ(platform::utf16LittleEndianBytes("h\u20AC", ByteOrderMark::Present), marked);
    EXPECT_EQ(platform::utf16LittleEndianBytes(u"h\u20AC", ByteOrderMark::Absent),
              std::vector<std::uint8_t>(marked.begin() + 2, marked.end()));

    // Decoding keeps the mark as the first unit; the UTF-8 form drops it, and only it.
    EXPECT_EQ(platform::utf16FromLittleEndianBytes(marked), u"\uFEFFh\u20AC");
    EXPECT_EQ(platform::utf8FromUtf16LittleEndianBytes(marked), "h\u20AC");
    const std::vector<std::uint8_t> plain = {'o', 0, 'k', 0, 'x'};  // an odd last byte is no unit
    EXPECT_EQ(platform::utf16FromLittleEndianBytes(plain), u"ok");
    EXPECT_EQ(platform::utf8FromUtf16LittleEndianBytes(plain), "ok");
}
