// The rate-file reader over writer-made files and damaged copies of them.
#include "rates/RateFile.h"

#include "RatesTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace ratestest;

// The fixtures' codes in table order.
const std::vector<std::string> kCodes = {"CHF", "EUR", "GBP", "JPY", "KWD", "USD"};

// Returns the factor only when rate_file_factor succeeds; the -123 start value would show up in a
// comparison if a success left the output unwritten. The marker is passed through and is 1 unless
// a test asks otherwise.
std::optional<float> factor(const Bytes& b, const char* from, const char* to, int marker = 1) {
    float f = -123.0f;
    if (!rate_file_factor(b.data(), b.size(), from, to, &f, marker)) return std::nullopt;
    return f;
}

// The code's position in the file's code table, or nothing when the search does not find it.
std::optional<std::uint32_t> indexOf(const Bytes& b, std::string_view code) {
    std::uint32_t i = 0;
    if (!rate_file_code_index(b.data(), b.size(), code, &i)) return std::nullopt;
    return i;
}

struct Derived {
    std::string base;
    int operand;
    float factor;
};
// The base buffer holds three characters and a terminating NUL, and is read into d.base as a C
// string after a success.
std::optional<Derived> derived(const Bytes& b, const char* code) {
    char base[4] = "???";
    Derived d{};
    if (!rate_file_derived_currency(b.data(), b.size(), code, base, &d.operand, &d.factor))
        return std::nullopt;
    d.base = base;
    return d;
}

// A file that no question may read anything from.
void expectAnswersNothing(const Bytes& b, const std::string& what) {
    SCOPED_TRACE(what);
    // The outputs start nonzero so the checks below show that a rejected file still gets its flags
    // set to 0.
    std::uint8_t derivedFlag = 7;
    std::uint32_t flags = 7, low = 0, high = 0;
    EXPECT_EQ(rate_file_format(b.data(), b.size(), &derivedFlag, &flags), 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_FALSE(rate_file_date_text(b.data(), b.size()));
    EXPECT_EQ(rate_file_timestamp(b.data(), b.size(), &low, &high), 0);
    EXPECT_FALSE(factor(b, "USD", "USD"));
    EXPECT_FALSE(factor(b, "USD", "EUR"));
    EXPECT_FALSE(indexOf(b, "USD"));
    EXPECT_FALSE(derived(b, "FRF"));
    EXPECT_EQ(rate_file_ignore_other_sources(b.data(), b.size()), 0);
}

TEST(RateFileFormats, EachFormatAnswersItsTables) {
    // The three format fixtures hold the same tables, so each must give the same answers.
    for (int format : {1, 2, 3}) {
        SCOPED_TRACE(format);
        const Bytes b = fixture("format" + std::to_string(format));
        std::uint8_t derivedFlag = 0;
        std::uint32_t flags = 99, low = 0, high = 0;
        EXPECT_EQ(rate_file_format(b.data(), b.size(), &derivedFlag, &flags), format);
        EXPECT_EQ(derivedFlag, 1);
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(rate_file_date_text(b.data(), b.size()), "2011-03-25T09:00:00Z");
        ASSERT_EQ(rate_file_timestamp(b.data(), b.size(), &low, &high), 1);
        // The 64-bit value comes in two 32-bit halves: 129455172000000000 / 10^7 = 12945517200 s
        // since 1601, less 11644473600 s to 1970, is 1301043600 s, the instant of the date text.
        EXPECT_EQ(std::uint64_t(high) << 32 | low,
                  129455172000000000u);  // the same instant in 100 ns since 1601

        EXPECT_EQ(factor(b, "USD", "USD"), 1.0f);
        EXPECT_EQ(factor(b, "USD", "EUR"), 0.8f);
        EXPECT_EQ(factor(b, "EUR", "USD"), 1.0f / 0.8f);
        EXPECT_EQ(factor(b, "USD", "KWD"), 0.25f);
        EXPECT_EQ(factor(b, "JPY", "USD"), 1.0f / 160.0f);
        // JPY to USD stays 1/160 above, so the quote alters this direction only: 160 × 1.5 = 240.
        EXPECT_EQ(factor(b, "USD", "JPY"), 240.0f);  // the quote: 1.5 times the base ratio
        ASSERT_TRUE(factor(b, "GBP", "CHF"));
        // A cross pair without USD is compared within 1e-6, as its float result need not equal
        // 1.17f exactly.
        EXPECT_NEAR(*factor(b, "GBP", "CHF"), 1.17f, 1e-6f);
        EXPECT_FALSE(factor(b, "USD", "SEK"));
        EXPECT_FALSE(factor(b, "SEK", "USD"));
    }
}

TEST(RateFileFormats, FormatsTwoAndThreeAgreeAndFormatOneStoresTheSameFactors) {
    const Bytes f1 = fixture("format1"), f2 = fixture("format2"), f3 = fixture("format3");
    for (const auto& s : kCodes) {
        for (const auto& t : kCodes) {
            SCOPED_TRACE(s + " " + t);
            ASSERT_TRUE(factor(f3, s.c_str(), t.c_str()));
            EXPECT_EQ(factor(f2, s.c_str(), t.c_str()), factor(f3, s.c_str(), t.c_str()));
            // Format 1 may differ from format 3 by a few float units in the last place, so
            // EXPECT_FLOAT_EQ, whose tolerance is four of them.
            EXPECT_FLOAT_EQ(*factor(f1, s.c_str(), t.c_str()), *factor(f3, s.c_str(), t.c_str()));
        }
    }
}

TEST(RateFileFormats, AnotherFormatDigitAnswersOnlyPairsOfOneCurrency) {
    struct Case {
        char digit;
        int format;  // 0: not valid
    };
    // The format is the digit's value less '0': '/' gives -1 and '0' gives 0, the one value
    // treated as invalid here.
    for (Case c : {Case{'7', 7}, Case{'4', 4}, Case{'/', -1}, Case{'0', 0}}) {
        Bytes b = fixture("format3");
        b[7] = static_cast<std::uint8_t>(c.digit);
        SCOPED_TRACE(c.digit);
        EXPECT_EQ(rate_file_format(b.data(), b.size()), c.format);
        if (c.format == 0) {
            expectAnswersNothing(b, "format digit 0");
            continue;
        }
        // A file of an unknown but nonzero format still answers a currency against itself and its
        // date, but not USD to EUR.
        EXPECT_EQ(factor(b, "EUR", "EUR"), 1.0f);
        EXPECT_FALSE(factor(b, "USD", "EUR"));
        EXPECT_EQ(rate_file_date_text(b.data(), b.size()), "2011-03-25T09:00:00Z");
    }
}

TEST(RateFileCodes, TheSearchFindsExactlyTheTablesCodes) {
    // Every three-letter code against a plain scan, in tables of 0 to 6 codes and in the shipped one.
    auto check = [](const Bytes& b, const std::vector<std::string>& table) {
        SCOPED_TRACE(table.size());
        // All 26^3 = 17576 upper-case codes are tried, so a search that misses or invents a code
        // at any position shows.
        std::string code = "AAA";
        for (code[0] = 'A'; code[0] <= 'Z'; ++code[0])
            for (code[1] = 'A'; code[1] <= 'Z'; ++code[1])
                for (code[2] = 'A'; code[2] <= 'Z'; ++code[2]) {
                    const auto at = std::find(table.begin(), table.end(), code);
                    const auto expected =
                        at == table.end() ? std::nullopt : std::optional<std::uint32_t>(at - table.begin());
                    ASSERT_EQ(indexOf(b, code), expected) << code;
                }
    };
    for (std::uint32_t n = 0; n <= kCodes.size(); ++n) {
        Bytes b = fixture("format3");
        // Lowering the count to n leaves the bytes alone; only the first n codes of the table may
        // then be found.
        setU32(b, kCount, n);
        check(b, std::vector<std::string>(kCodes.begin(), kCodes.begin() + n));
    }
    const Bytes shipped = shippedFile();
    std::vector<std::string> table;
    for (std::uint32_t i = 0; i < u32(shipped, kCount); ++i) {
        // Each code is a little-endian 16-bit word with 5 bits per letter, the first letter in
        // bits 10 to 14; OR 64 turns 1 to 26 into 'A' to 'Z'. USD: 21<<10 | 19<<5 | 4 = 22116.
        const std::uint16_t v = static_cast<std::uint16_t>(
            shipped[u32(shipped, kCodeOffset) + 2 * i] | shipped[u32(shipped, kCodeOffset) + 2 * i + 1] << 8);
        table.push_back({char(((v >> 10) & 31) | 64), char(((v >> 5) & 31) | 64), char((v & 31) | 64)});
    }
    ASSERT_EQ(table.size(), 148u);
    check(shipped, table);
}

TEST(RateFileCodes, OnlyThreeUpperCaseLettersAreCodes) {
    const Bytes b = fixture("format3");
    // Lower case, mixed case, two, four or no letters, a space and a non-ASCII byte are all
    // refused, on either side of a pair.
    for (const char* code : {"usd", "Usd", "US", "USDX", "", "U D", "US\xC3"}) {
        EXPECT_FALSE(indexOf(b, code)) << code;
        EXPECT_FALSE(factor(b, code, "EUR")) << code;
        EXPECT_FALSE(factor(b, "EUR", code)) << code;
    }
    // Even a pair of the same invalid code is refused rather than answered with 1.
    EXPECT_FALSE(factor(b, "usd", "usd"));
}

TEST(RateFileCorrections, MarkerZeroBaseRatesAndPlanes) {
    const Bytes original = fixture("format3");
    const std::uint32_t n = 6, usd = 5, eur = 1;
    {
        Bytes b = original;  // -1.0: none with the marker, a zero factor without it
        setFormat3Correction(b, pairIndex(n, usd, eur), -1.0f);
        EXPECT_EQ(factor(b, "USD", "EUR", 1), 0.8f);
        // Without the marker, -1 is applied like any correction: 0.8 × (1 − 1) = 0.
        EXPECT_EQ(factor(b, "USD", "EUR", 0), 0.0f);
        EXPECT_EQ(factor(b, "EUR", "USD", 1), 1.0f / 0.8f);  // the other direction is its own pair
    }
    {
        Bytes b = original;
        setFormat3Correction(b, pairIndex(n, usd, eur), 0.5f);
        // A correction c multiplies the base ratio by 1 + c: 0.8 × (1 + 0.5).
        EXPECT_EQ(factor(b, "USD", "EUR"), 0.8f * 1.5f);
    }
    for (std::uint32_t zero : {usd, eur}) {
        Bytes b = original;  // a zero base rate answers 0.0, as a success, either way round
        // A zero base rate for either currency gives 0.0 in both directions and the call still
        // succeeds; only the identity pair keeps 1.
        setF32(b, baseRateAt(b, zero), 0.0f);
        EXPECT_EQ(factor(b, "USD", "EUR"), 0.0f);
        EXPECT_EQ(factor(b, "EUR", "USD"), 0.0f);
        EXPECT_EQ(factor(b, "USD", "USD"), 1.0f);
    }
}

TEST(RateFileHeader, TheExtendedHeaderCountsOnlyWhenTheTablesFollowIt) {
    struct Case {
        const char* fixture;
        int derivedFlag;
        bool ignoreOthers;
    };
    // flagged has the ignore-other-sources bit set; revision2 and offset144 have it set too but
    // must not have it read; short gives derived flag 0, so FRF is not found there.
    for (Case c : {Case{"format3", 1, false}, Case{"flagged", 1, true}, Case{"revision2", 1, false},
                   Case{"offset144", 1, false}, Case{"short", 0, false}}) {
        SCOPED_TRACE(c.fixture);
        const Bytes b = fixture(c.fixture);
        std::uint8_t derivedFlag = 9;
        std::uint32_t flags = 9;
        ASSERT_EQ(rate_file_format(b.data(), b.size(), &derivedFlag, &flags), 3);
        EXPECT_EQ(derivedFlag, c.derivedFlag);
        EXPECT_EQ(rate_file_ignore_other_sources(b.data(), b.size()), c.ignoreOthers ? 1 : 0);
        EXPECT_EQ(flags, c.ignoreOthers ? 2u : 0u);
        EXPECT_EQ(factor(b, "USD", "JPY"), 240.0f);
        EXPECT_EQ(rate_file_date_text(b.data(), b.size()), "2011-03-25T09:00:00Z");
        EXPECT_EQ(derived(b, "FRF").has_value(), c.derivedFlag == 1);
    }
    // Bit 1 is set at 144 in both, but revision 2 and a code table at 144 keep the flags unread.
    EXPECT_EQ(u32(fixture("revision2"), kFlags), 2u);
    EXPECT_EQ(u32(fixture("revision2"), kRevision), 2u);
    EXPECT_EQ(fixture("offset144")[kFlags] & 2, 2);
}

TEST(RateFileHeader, ADateTextWithoutItsNulStopsAtItsField) {
    Bytes b = fixture("format3");
    // Bytes 80 to 111 are the 32-byte date field; filled without a NUL, the text is cut at the
    // field's end rather than read into what follows.
    std::fill(b.begin() + 80, b.begin() + 112, std::uint8_t('9'));
    EXPECT_EQ(rate_file_date_text(b.data(), b.size()), std::string(32, '9'));
}

TEST(RateFileDerived, EntriesGiveTheirBaseOperandAndFactor) {
    const Bytes b = fixture("format3");
    const auto frf = derived(b, "FRF");
    ASSERT_TRUE(frf);
    EXPECT_EQ(frf->base, "EUR");
    EXPECT_EQ(frf->operand, 0);
    EXPECT_EQ(frf->factor, 6.55957f);
    const auto two = derived(b, "TWO");  // second field 0x8000 | code("USD"), factor 2.0
    ASSERT_TRUE(two);
    EXPECT_EQ(two->base, "USD");
    // Operand 1 is bit 15 of that second field; the low 15 bits are the base's packed code.
    EXPECT_EQ(two->operand, 1);
    EXPECT_EQ(two->factor, 2.0f);
    // Base currencies, a code the fixture does not derive, a short code and codes outside the
    // table give no entry.
    for (const char* code : {"EUR", "USD", "DEM", "FR", "ZZZ", "AAA"}) EXPECT_FALSE(derived(b, code)) << code;
}

TEST(RateFileDamage, ALengthOffByOneIsRejectedByEveryQuestion) {
    for (const char* name : {"format1", "format3", "short"}) {
        Bytes longer = fixture(name);
        // The length field must equal the data's size exactly, so one byte more or less rejects
        // the whole file.
        longer.push_back(0);
        expectAnswersNothing(longer, std::string(name) + " one byte longer");
        Bytes shorter = fixture(name);
        shorter.pop_back();
        expectAnswersNothing(shorter, std::string(name) + " one byte shorter");
    }
    expectAnswersNothing({}, "no data");
    Bytes magic = fixture("format3");
    magic[3] = 'X';
    expectAnswersNothing(magic, "another magic");
}

TEST(RateFileDamage, AnOffsetOrCountPointingOutsideInvalidatesTheFile) {
    for (const char* name : {"format1", "format2", "format3"}) {
        const Bytes original = fixture(name);
        const std::uint32_t length = static_cast<std::uint32_t>(original.size());
        // Code entries take 2 bytes each, derived entries 8, and the rates span from the rate
        // offset to the derived offset; these give the last offsets that still fit.
        const std::uint32_t n = u32(original, kCount), d = u32(original, kDerivedCount);
        const std::uint32_t rateBytes = u32(original, kDerivedOffset) - u32(original, kRateOffset);
        struct Case {
            std::size_t field;
            std::uint32_t value;
        };
        // One past the last byte that still fits, and the largest value.
        for (Case c :
             {Case{kCount, n + 1}, Case{kCount, 0xFFFFFFFF}, Case{kCodeOffset, length - 2 * n + 1},
              Case{kCodeOffset, 0xFFFFFFFF}, Case{kRateOffset, length - rateBytes + 1},
              Case{kRateOffset, 0xFFFFFFFF}, Case{kDerivedCount, d + 1}, Case{kDerivedCount, 0xFFFFFFFF},
              Case{kDerivedOffset, length - 8 * d + 1}, Case{kDerivedOffset, 0xFFFFFFFF}}) {
            Bytes b = original;
            // Each case raises one field one past what fits, or to 0xFFFFFFFF, where an offset
            // plus its size overflows 32 bits.
            setU32(b, c.field, c.value);
            expectAnswersNothing(
                b, std::string(name) + " field " + std::to_string(c.field) + " = " + std::to_string(c.value));
        }
    }
}

TEST(RateFileDamage, EveryTruncationIsRejected) {
    // Cut anywhere, with the length field saying the new length where it is still there.
    for (const char* name : {"format1", "format3", "short", "offset144"}) {
        const Bytes original = fixture(name);
        for (std::size_t cut = 0; cut < original.size(); ++cut) {
            Bytes b(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut));
            // The length is rewritten only when all 4 of its bytes survive the cut, so rejection
            // comes from the missing data, not from a stale length.
            if (cut >= kLength + 4) setU32(b, kLength, static_cast<std::uint32_t>(cut));
            expectAnswersNothing(b, std::string(name) + " cut at " + std::to_string(cut));
            // Stops at the first cut that answers something, instead of reporting one failure per
            // remaining byte.
            if (HasFailure()) return;
        }
    }
}

}  // namespace
