// The check a downloaded rate file passes before it is installed, on copies of the shipped file with
// one fault each.
#include "rates/RateFileCheck.h"

#include "RatesTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using ratestest::Bytes;

// Each case is a copy of the shipped file with one change, checked against the shipped file
// itself; an empty refusal means the copy must pass.
TEST(RateFileCheck, RefusesWhatWouldAnswerWronglyOrNotAtAllAndSaysWhy) {
    const Bytes shipped = ratestest::shippedFile();
    float eur = 0;
    // The shipped USD to EUR factor, read with marker 1, is what the EUR cases scale: by 9 the
    // copy still passes, by 1000 or by one twentieth it is refused.
    ASSERT_TRUE(rate_file_factor(shipped.data(), shipped.size(), "USD", "EUR", &eur, 1));
    // Each patched copy starts again from the intact shipped bytes, so every case carries exactly
    // one fault.
    auto patched = [&](auto change) {
        Bytes b = shipped;
        change(b);
        return b;
    };
    struct Case {
        const char* name;
        Bytes candidate;
        std::string refusal;  // the start of the reason; empty: installed
    };
    const Case cases[] = {
        {"the shipped file", shipped, ""},
        {"EUR at 0.8", ratestest::downloadableFile(0.8f), ""},
        {"EUR nine times as dear", ratestest::withBaseRate(shipped, "EUR", eur * 9), ""},
        {"EUR a thousand times as dear", ratestest::withBaseRate(shipped, "EUR", eur * 1000),
         "the rate file's EUR to USD rate ("},
        {"EUR a twentieth", ratestest::withBaseRate(shipped, "EUR", eur / 20),
         "the rate file's EUR to USD rate ("},
        {"format digit 7", patched([](Bytes& b) { b[7] = '7'; }), "the rate file's format 7 is unknown"},
        {"format byte not a digit", patched([](Bytes& b) { b[7] = 0xFF; }),
         "the rate file's format is unknown"},
        {"cut short", patched([](Bytes& b) { b.resize(b.size() - 10); }), "the rate file is damaged"},
        {"escapes in the date",
         ratestest::withDateText(shipped,
                                 "2050-01\xFF"
                                 "01T\x1b[2J\x07"),
         "the rate file's date \"2050-01\xEF\xBF\xBD"
         "01T[2J\" is not a date"},
        {"no date", ratestest::withDateText(shipped, ""), "the rate file's date \"\" is not a date"},
        {"a date with an offset", ratestest::withDateText(shipped, "2025-01-01T10:00:00+01:00"), ""},
        {"a date with a fraction", ratestest::withDateText(shipped, "2025-01-01T09:00:00.125Z"), ""},
        {"an offset out of range", ratestest::withDateText(shipped, "2025-01-01T10:00:00+24:00"),
         "the rate file's date \"2025-01-01T10:00:00+24:00\" is not a date"},
        {"six currencies", ratestest::fixture("format3"),
         "the rate file lacks AED, which the shipped one has"},
        {"a zero base rate", ratestest::withBaseRate(shipped, "AED", 0),
         "the rate file gives no usable rate from AED to AFN"},
        {"a base rate not a number", ratestest::withBaseRate(shipped, "JPY", NAN),
         "the rate file gives no usable rate from AED to JPY"},
        {"a derived factor below zero", patched([](Bytes& b) {
             // The float 4 bytes past the start of the derived table, the first entry's factor, is
             // set to -1.
             ratestest::setF32(b, ratestest::u32(b, ratestest::kDerivedOffset) + 4, -1);
         }),
         "the rate file gives no usable rate for ADF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = rateFileImplausibility(c.candidate, shipped);
        if (c.refusal.empty()) {
            // The message after << is built only when the expectation fails, which is when a
            // refusal exists to dereference.
            EXPECT_FALSE(refusal) << *refusal;
        } else {
            ASSERT_TRUE(refusal);
            // Only the start is compared, since some reasons go on with the numbers they found, as
            // the EUR rate ones do after the parenthesis.
            EXPECT_EQ(refusal->substr(0, c.refusal.size()), c.refusal) << *refusal;
        }
    }
    // Without a readable reference there is nothing to compare a candidate with, and that has its
    // own refusal.
    EXPECT_EQ(rateFileImplausibility(shipped, {}),
              "the shipped rate file, which a new one is checked against, cannot be read");
}
