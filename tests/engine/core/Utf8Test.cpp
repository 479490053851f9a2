// The engine's UTF-8 encoder: each length of sequence, pairs joined into one character, and a
// surrogate without its partner written as it stands.
#include "engine/core/Utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, Utf16TextBecomesUtf8) {
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {u"km", "km"},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u20ac5",
         "\xE2\x82\xAC"
         "5"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)) + u"x",
         "\xED\xA0\xBD"
         "x"},
        {std::u16string(1, char16_t(0xDE00)), "\xED\xB8\x80"},
        {u"a" + std::u16string(1, char16_t(0xD83D)), "a\xED\xA0\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::utf16_to_utf8(c.text), c.bytes);
}

TEST(Utf8, TheLargestCharacterTakesFourBytes) {
    unsigned char bytes[engine::UTF8_MAX_BYTES];
    ASSERT_EQ(engine::utf8_encode(0x10FFFF, bytes), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "\xF4\x8F\xBF\xBF");
    EXPECT_EQ(engine::utf8_encode(0x7FF, bytes), 2);
    EXPECT_EQ(engine::utf8_encode(0x800, bytes), 3);
}

}  // namespace
