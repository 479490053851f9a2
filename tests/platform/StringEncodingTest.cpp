/*
 * Tests of the StringEncodings functions: lookups between IANA charset names and encoding
 * constants, decoding bytes into UTF-8 text, and encoding UTF-8 text into bytes. Any name, byte or
 * character an encoding cannot take yields std::nullopt instead of a partial result.
 */
#include "platform/StringEncoding.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Copies each char of the text into a byte, so escapes such as \xe9 become the raw input and
// expected output.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace

TEST(StringEncoding, CharsetNamesBothWays) {
    const std::pair<const char*, StringEncoding> names[] = {
        {"UTF-8", kUTF8StringEncoding},           {"utf8", kUTF8StringEncoding},
        {"ISO-8859-1", kISOLatin1StringEncoding}, {"latin1", kISOLatin1StringEncoding},
        {"us-ascii", kASCIIStringEncoding},       {"windows-1252", kWindowsCP1252StringEncoding},
        {"cp1252", kWindowsCP1252StringEncoding}, {"UTF-16", kUnicodeStringEncoding},
        {"Shift_JIS", kShiftJISStringEncoding},   {"utf-16le", kUTF16LittleEndianStringEncoding},
    };
    // Names are matched without regard to case or hyphens: "utf8" and "UTF-8" give the same
    // constant.
    for (auto [name, encoding] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StringEncodings::fromIANACharsetName(name), encoding);
    }
    EXPECT_EQ(StringEncodings::fromIANACharsetName("no-such-charset"), std::nullopt);
    EXPECT_EQ(StringEncodings::fromIANACharsetName(""), std::nullopt);
    // The reverse lookup answers one lower-case spelling, whichever name was used to find the
    // constant.
    EXPECT_EQ(StringEncodings::ianaCharsetName(kUTF8StringEncoding), "utf-8");
    EXPECT_EQ(StringEncodings::ianaCharsetName(kISOLatin1StringEncoding), "iso-8859-1");
    EXPECT_EQ(StringEncodings::ianaCharsetName(999), std::nullopt);
}

TEST(StringEncoding, DecodesAndRefusesWhatIsNotValid) {
    // Latin-1 byte 0xE9 (é) comes back as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(StringEncodings::decode(bytes("caf\xe9"), kISOLatin1StringEncoding), "caf\xc3\xa9");
    EXPECT_EQ(StringEncodings::decode(bytes("\x80"), kWindowsCP1252StringEncoding), "\xe2\x82\xac");  // euro
    EXPECT_EQ(StringEncodings::decode(bytes("caf\xc3\xa9"), kUTF8StringEncoding), "caf\xc3\xa9");
    EXPECT_EQ(StringEncodings::decode(bytes("caf\xe9"), kUTF8StringEncoding), std::nullopt);
    EXPECT_EQ(StringEncodings::decode(bytes("caf\xe9"), kASCIIStringEncoding), std::nullopt);
    // The length 4 keeps the NUL: FF FE is a little-endian byte order mark, then 61 00 is 'a', and
    // the mark is not part of the result.
    EXPECT_EQ(StringEncodings::decode(bytes(std::string("\xff\xfe"
                                                        "a\0",
                                                        4)),
                                      kUnicodeStringEncoding),
              "a");
    EXPECT_EQ(StringEncodings::decode(bytes(""), kUTF8StringEncoding), "");
    // Long input crosses the converter's pivot buffer.
    std::string latin(5000, '\xe9');
    auto decoded = StringEncodings::decode(bytes(latin), kISOLatin1StringEncoding);
    ASSERT_TRUE(decoded);
    // Each of the 5,000 Latin-1 bytes becomes two UTF-8 bytes, giving 10,000.
    EXPECT_EQ(decoded->size(), 10000u);
}

TEST(StringEncoding, EncodesAndRefusesWhatCannotBeWritten) {
    EXPECT_EQ(StringEncodings::encode("caf\xc3\xa9", kISOLatin1StringEncoding), bytes("caf\xe9"));
    EXPECT_EQ(StringEncodings::encode("\xe2\x82\xac", kISOLatin1StringEncoding), std::nullopt);
    // The text given to encode must itself be valid UTF-8.
    EXPECT_EQ(StringEncodings::encode("caf\xe9", kUTF8StringEncoding), std::nullopt);  // not UTF-8 text
    EXPECT_EQ(StringEncodings::encode("a b", kASCIIStringEncoding), bytes("a b"));
}
