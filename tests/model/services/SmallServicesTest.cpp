/*
 * Unit tests for the small model services: the shared error reporter, the stack and array helpers,
 * clearing an attributed string, range storage, the stopwatch, hashing, the block cipher and the
 * 32-character key scramble, base64, string helpers and Unicode case mapping. Log output is caught
 * by swapping the platform log sink for the life of a LogCapture. The stopwatch test runs under a
 * virtual clock that only moves when the test advances it. The case-mapping test changes ICU's
 * default locale in turn and ends on the one found at start, so later tests see it again.
 */
#include "model/TestBundle.h"
#include "model/commands/QVRange.h"
#include "model/services/QVAttributedStringExtensions.h"
#include "model/services/QVCrypto.h"
#include "model/services/QVDataExtensions.h"
#include "model/services/QVErrorReporter.h"
#include "model/services/QVStack.h"
#include "model/services/QVStopwatch.h"
#include "model/services/QVStringExtensions.h"
#include "model/services/QVTextCase.h"
#include "platform/Log.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Renders bytes as lowercase hex, two digits per byte, high nibble first: 0xba gives 'b' (0xba >>
// 4 = 11) then 'a' (0xba & 15 = 10). An empty vector gives an empty string.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Copies the characters byte for byte with no encoding step, so UTF-8 text stays UTF-8 bytes.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// While it lives, every platform log line goes into these two vectors; they grow in step, so index
// i of each comes from the same call. A second capture would replace the first one's sink, and
// either destructor leaves no sink at all.
class LogCapture {
public:
    LogCapture() {
        // The lambda keeps this, so the capture must stay where it was built for as long as the
        // sink is installed.
        platform::setLogSink([this](platform::LogLevel level, std::string_view line) {
            levels.push_back(level);
            lines.emplace_back(line);
        });
    }
    ~LogCapture() { platform::setLogSink({}); }
    std::vector<platform::LogLevel> levels;
    std::vector<std::string> lines;
};

TEST(QVErrorReporter, LogsOneLineWithSeverityAndGoesOn) {
    LogCapture capture;
    auto& reporter = QVErrorReporter::sharedErrorReporter();
    // The plain forms log the text unchanged; the fatal forms prefix "cannot go on: " and still
    // return, so the test goes on after them.
    reporter.reportErrorWithString("disk full");
    reporter.reportFatalErrorWithString("no grammar");
    // An exception is reported by its message alone, with nothing added for its type.
    reporter.reportError(std::runtime_error("save failed"));
    reporter.reportFatalError(std::runtime_error("fetch failed"));
    EXPECT_EQ(capture.lines, (std::vector<std::string>{"disk full", "cannot go on: no grammar", "save failed",
                                                       "cannot go on: fetch failed"}));
    // Only the first entry's level is checked, the one for the plain string form.
    EXPECT_EQ(capture.levels.front(), platform::LogLevel::Error);
    // Every call to sharedErrorReporter hands back the same object.
    EXPECT_EQ(&reporter, &QVErrorReporter::sharedErrorReporter());
}

TEST(QVErrorReporter, LocalizedFormsReportTheBundleText) {
    TestBundle bundle;
    bundle.add("en.lproj/Localizable.strings",
               "\"ERROR_INITIALIZATION_FAILED\" = \"The engine could not start\";\n");
    LogCapture capture;
    QVErrorReporter::sharedErrorReporter().reportFatalErrorWithLocalizedString("ERROR_INITIALIZATION_FAILED");
    // A key found in the bundle's table logs its translation; a key absent from it is logged as
    // the key itself.
    QVErrorReporter::sharedErrorReporter().reportErrorWithLocalizedString("ERROR_NOT_IN_TABLE");
    EXPECT_EQ(capture.lines,
              (std::vector<std::string>{"cannot go on: The engine could not start", "ERROR_NOT_IN_TABLE"}));
}

TEST(QVStack, LastInFirstOutAndEmptyAnswersNull) {
    QVStack<std::shared_ptr<int>> stack;
    EXPECT_TRUE(stack.isEmpty());
    // An empty stack answers pop and peek with an empty pointer rather than throwing.
    EXPECT_EQ(stack.pop(), nullptr);
    EXPECT_EQ(stack.peek(), nullptr);
    stack.push(std::make_shared<int>(1));
    stack.push(std::make_shared<int>(2));
    EXPECT_EQ(*stack.peek(), 2);
    EXPECT_EQ(*stack.pop(), 2);
    EXPECT_EQ(*stack.pop(), 1);
    EXPECT_TRUE(stack.isEmpty());
    stack.push(std::make_shared<int>(3));
    // empty() clears the stack; isEmpty is the query.
    stack.empty();
    EXPECT_TRUE(stack.isEmpty());
}

TEST(QVArrayExtensions, PushIgnoresNullAndPopOfEmptyIsNull) {
    std::vector<std::shared_ptr<int>> array;
    EXPECT_EQ(QVArrayExtensions::pop(array), nullptr);
    // A null pointer is dropped by push, so the vector stays empty.
    QVArrayExtensions::push(array, std::shared_ptr<int>());
    EXPECT_TRUE(array.empty());
    QVArrayExtensions::push(array, std::make_shared<int>(7));
    EXPECT_EQ(*QVArrayExtensions::pop(array), 7);
    EXPECT_TRUE(array.empty());
}

TEST(QVAttributedStringExtensions, EmptyStringDeletesEveryCharacterAndRun) {
    // The text starts with one run over all five characters and a second run over characters 3 and
    // 4 ("km"); emptyString must remove the characters and both runs.
    platform::MutableAttributedString text("12 km", {{"font", platform::Value("Bold")}});
    text.setAttributes({{"colour", platform::Value("red")}}, 3, 2);
    QVAttributedStringExtensions::emptyString(text);
    EXPECT_EQ(text.length(), 0u);
    EXPECT_EQ(text.string(), "");
    // Clearing text that is already empty must not fail.
    QVAttributedStringExtensions::emptyString(text);  // empty already
    text.replaceCharacters(0, 0, "5 mi");             // new text carries no old attribute
    EXPECT_TRUE(text.attributesAtIndex(0).empty());
}

TEST(QVRange, KeepsItsOwnCopyOrNothing) {
    std::string text = "3 ft";
    QVRange range = QVRange::rangeWithString(text);
    // Reassigning the source after the call leaves the range's storage as it was, so the range
    // holds its own copy.
    text = "changed";
    EXPECT_EQ(range.temporaryStorage(), "3 ft");
    // No string in gives no storage out, not an empty string.
    EXPECT_FALSE(QVRange::rangeWithString(std::nullopt).temporaryStorage().has_value());
}

TEST(QVStopwatch, MillisecondsOfTheProcessClock) {
    // The platform clock is virtual within this scope, so the watch reads exactly zero until
    // advance is called.
    platform::VirtualTimeScope virtualTime;
    QVStopwatch watch;
    EXPECT_EQ(watch.elapsedTime(), 0.0);
    platform::Clock::advance(std::chrono::microseconds(1250500));
    // 1,250,500 microseconds is 1250.5 milliseconds, so elapsedTime reports milliseconds as a
    // double and keeps the fraction.
    EXPECT_DOUBLE_EQ(watch.elapsedTime(), 1250.5);
}

TEST(QVCrypto, DigestsOfUtf8Text) {
    EXPECT_EQ(hex(QVCrypto::sha256FromString("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(QVCrypto::sha512FromString("abc")),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    // Non-ASCII input still gives 32 bytes, the SHA-256 digest size.
    EXPECT_EQ(QVCrypto::sha256FromString("é").size(), 32u);
}

TEST(QVCrypto, CipherRoundTripsAndPadsToBlocks) {
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 100u}) {
        std::vector<std::uint8_t> plain(length);
        // Bytes follow i × 7 modulo 256, so a round trip that moves or drops any byte shows.
        for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
        auto cipher = QVCrypto::encryptData(plain, "grammar key");
        ASSERT_TRUE(cipher.has_value());
        // (length + 16) / 16 × 16 rounds up to a whole block and always adds at least one byte: 0
        // and 15 give 16, 16 and 17 give 32, 100 gives 112.
        EXPECT_EQ(cipher->size(), (length + 16) / 16 * 16) << length;
        auto back = QVCrypto::decryptData(*cipher, "grammar key");
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, plain);
    }
}

TEST(QVCrypto, WrongKeyOrDamagedCipherNeverThrows) {
    auto cipher = QVCrypto::encryptData(bytesOf("a grammar of some length"), "right");
    ASSERT_TRUE(cipher.has_value());
    auto wrong = QVCrypto::decryptData(*cipher, "wrong");
    // The wrong key may give no data or some bytes; if bytes come back they must differ from the
    // plain text.
    if (wrong) {
        EXPECT_NE(*wrong, bytesOf("a grammar of some length"));
    }
    // This input is 20 bytes, not a whole number of 16-byte blocks, so no data comes back; the
    // same holds for no bytes at all.
    EXPECT_FALSE(QVCrypto::decryptData(bytesOf("not a multiple of 16"), "right").has_value());
    EXPECT_FALSE(QVCrypto::decryptData({}, "right").has_value());
}

TEST(QVCrypto, ObfuscationIsUndoneByItsInverse) {
    const std::string key = "0123456789abcdefghijKLMNOPQRSTUV";
    std::string scrambled = QVCrypto::obfuscationFromKey(key);
    // The scramble keeps the length at 32 and moves characters rather than changing them.
    EXPECT_EQ(scrambled.size(), 32u);
    EXPECT_NE(scrambled, key);
    EXPECT_EQ(scrambled[5], '1');  // key character i sits at (5 x i) mod 32
    // Worked: i = 2 gives (5 × 2) mod 32 = 10, and the key's character at index 2 is '2'; as 5 and
    // 32 share no factor, every index is hit exactly once, which lets the inverse restore the key.
    EXPECT_EQ(scrambled[10], '2');
    EXPECT_EQ(QVCrypto::keyFromObfuscation(scrambled), key);
}

TEST(QVCrypto, ShortKeysAreFilledWithLetters) {
    // A key shorter than 32 is filled out before scrambling; index 0 maps to (5 × 0) mod 32 = 0,
    // so 'k' stays first and every other slot holds one of the filler letters.
    std::string scrambled = QVCrypto::obfuscationFromKey("k");
    ASSERT_EQ(scrambled.size(), 32u);
    EXPECT_EQ(scrambled[0], 'k');
    for (std::size_t i = 1; i < scrambled.size(); ++i)
        EXPECT_NE(std::string("abcdefghijklmnopqrstuvwxyzABCDEF").find(scrambled[i]), std::string::npos);
}

TEST(QVCrypto, KeyFromObfuscationNeedsExactly32Characters) {
    // Any length other than 32 characters, the empty string included, gives no key.
    EXPECT_FALSE(QVCrypto::keyFromObfuscation(std::string(31, 'a')).has_value());
    EXPECT_FALSE(QVCrypto::keyFromObfuscation(std::string(33, 'a')).has_value());
    EXPECT_FALSE(QVCrypto::keyFromObfuscation("").has_value());
    // Characters, not bytes: 32 accented letters are 64 bytes of UTF-8.
    std::string accented;
    for (int i = 0; i < 32; ++i) accented += "é";
    // Thirty-two copies of one character are their own scramble whatever the order, so the inverse
    // returns the input unchanged.
    EXPECT_EQ(QVCrypto::keyFromObfuscation(accented), accented);
}

TEST(QVCrypto, ObfuscationLeavesTheProcessRandomGeneratorAlone) {
    // Seeding with 42 and drawing once gives a reference draw; if the scramble drew from random(),
    // the draw after it would differ.
    srandom(42);
    long expected = random();
    srandom(42);
    QVCrypto::obfuscationFromKey("key");
    EXPECT_EQ(random(), expected);
}

TEST(QVDataExtensions, Base64) {
    struct Case {
        std::string plain, encoded;
    };
    // Inputs of one, two and three bytes cover each padding case: one byte gives two characters
    // and "==", two give three and "=", three give four with none.
    for (const Case& c : std::vector<Case>{{"", ""},
                                           {"f", "Zg=="},
                                           {"fo", "Zm8="},
                                           {"foo", "Zm9v"},
                                           {"foob", "Zm9vYg=="},
                                           {"fooba", "Zm9vYmE="},
                                           {"foobar", "Zm9vYmFy"}}) {
        EXPECT_EQ(QVDataExtensions::base64Encoded(bytesOf(c.plain)), c.encoded);
        EXPECT_EQ(QVDataExtensions::base64Decoded(c.encoded), bytesOf(c.plain)) << c.encoded;
    }
    // Every byte value from 0 to 255 must survive an encode and decode.
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(QVDataExtensions::base64Decoded(QVDataExtensions::base64Encoded(all)), all);
}

TEST(QVDataExtensions, Base64DecodingSkipsNoiseAndStopsAtPadding) {
    // Line breaks and spaces inside the text are skipped.
    EXPECT_EQ(QVDataExtensions::base64Decoded("Zm9v\r\nYm Fy"), bytesOf("foobar"));
    // Decoding ends at the first '=', so the group after it is ignored.
    EXPECT_EQ(QVDataExtensions::base64Decoded("Zm8=Zm9v"), bytesOf("fo"));
    EXPECT_EQ(QVDataExtensions::base64Decoded("Zm9vY"),
              bytesOf("foo"));  // a lone final character gives nothing
    // Missing padding is accepted: two leftover characters still give one byte.
    EXPECT_EQ(QVDataExtensions::base64Decoded("Zm9vYg"), bytesOf("foob"));
}

TEST(QVStringExtensions, IsEmpty) {
    // An absent string and an empty one both count as empty; a single space does not.
    EXPECT_TRUE(QVStringExtensions::isEmpty(std::optional<std::string>()));
    EXPECT_TRUE(QVStringExtensions::isEmpty(std::optional<std::string>("")));
    EXPECT_FALSE(QVStringExtensions::isEmpty(std::optional<std::string>(" ")));
}

TEST(QVStringExtensions, UuidsAreWellFormedAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string id = QVStringExtensions::uuid();
        // Each id is 36 characters with a hyphen at index 8, the version digit '4' at 14 and one
        // of 8, 9, A or B at 19; 50 draws must give 50 distinct ids.
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[8], '-');
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(QVStringExtensions, RemoveExtraneousWhiteSpaces) {
    struct Case {
        std::string in, out;
    };
    // A run of spaces and tabs shrinks to its first character ("\t  " keeps the tab, " \t " keeps
    // the space), runs at either end shrink to one character rather than vanish, and newlines are
    // left alone.
    for (const Case& c : std::vector<Case>{{"", ""},
                                           {"3\t  ft", "3\tft"},
                                           {"  a  b  ", " a b "},
                                           {"a \t b", "a b"},
                                           {"a\n\nb", "a\n\nb"}}) {
        EXPECT_EQ(QVStringExtensions::removeExtraneousWhiteSpaces(c.in), c.out) << c.in;
    }
}

TEST(QVStringExtensions, RemoveDiacritics) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{{"Québec", "Quebec"},
                                           {"e\xCC\x81t\xC3\xA9", "ete"},  // already decomposed, and composed
                                           {"Ångström", "Angstrom"},
                                           {"mètre cube", "metre cube"},
                                           {"plain", "plain"},
                                           {"", ""}}) {
        // Accents go however they are encoded, and text without them comes back unchanged.
        EXPECT_EQ(QVStringExtensions::removeDiacritics(c.in), c.out) << c.in;
    }
}

TEST(QVStringExtensions, OnlyContainsDigits) {
    // The empty string passes since it holds no character that is not a digit.
    EXPECT_TRUE(QVStringExtensions::onlyContainsDigits(""));
    EXPECT_TRUE(QVStringExtensions::onlyContainsDigits("0123456789"));
    EXPECT_TRUE(QVStringExtensions::onlyContainsDigits("\xD9\xA1\xD9\xA2"));  // Arabic-Indic 1 2
    EXPECT_FALSE(QVStringExtensions::onlyContainsDigits("12a"));
    EXPECT_FALSE(QVStringExtensions::onlyContainsDigits("1.5"));
    EXPECT_FALSE(QVStringExtensions::onlyContainsDigits("\xC2\xBD"));  // one half is a number, not a digit
}

}  // namespace

// ASCII words change case, and compare or contain each other, by their letters alone; other text, and
// any pair with a character that folds to an ASCII letter (the Kelvin sign, the long s), goes by
// Unicode's rules.
TEST(QVTextCase, LowercaseAndCaselessEquality) {
    std::string ascii, lowered;
    // Every ASCII character but NUL and its lowercase form are built by hand, so QVLowercase is
    // checked over the whole ASCII range against a letters-only rule.
    for (int c = 1; c < 128; ++c) {
        ascii.push_back(static_cast<char>(c));
        lowered.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    EXPECT_EQ(QVLowercase(ascii), lowered);
    EXPECT_EQ(QVLowercase("MB"), "mb");
    EXPECT_EQ(QVLowercase("M\xc3\x88TRES \xc3\x89T\xc3\x89"), "m\xc3\xa8tres \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(QVLowercase("\xce\xa3\xce\x9c"), "\xcf\x83\xce\xbc");  // Greek capitals
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } pairs[] = {
        {"KM", "km", true},
        {"Gb", "gB", true},
        {"km", "kmh", false},
        {"mi", "mo", false},
        {"\xe2\x84\xaa", "k", true},  // Kelvin sign
        {"\xc5\xbf", "S", true},      // long s
        {"\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89", true},
        {"", "", true},
        {"a", "", false},
    };
    // Pairs of different lengths, such as "km" and "kmh", are never equal.
    for (const auto& p : pairs) EXPECT_EQ(QVEqualsIgnoringCase(p.a, p.b), p.equal) << p.a << " " << p.b;

    const struct {
        const char* text;
        const char* part;
        bool contained;
    } parts[] = {
        {"US Dollar", "dollar", true},
        {"Euro", "dollar", false},
        {"Canadian Dollar", "DOLLAR", true},
        {"dolla", "dollar", false},  // the part longer than what is left
        {"euro", "", true},
        {"", "", true},
        {"", "a", false},
        {"1 \xe2\x84\xaa", "1 k", true},  // the Kelvin sign folds to an ASCII k
        {"dollar am\xc3\xa9ricain", "DOLLAR AM\xc3\x89", true},
        {"\xc5\xbfun", "SUN", true},  // long s
    };
    // An empty part is contained in any text, even an empty one.
    for (const auto& p : parts)
        EXPECT_EQ(QVContainsIgnoringCase(p.text, p.part), p.contained) << p.text << " " << p.part;
}

// Text beyond ASCII maps as Unicode's root locale maps it, whatever ICU's default locale: no Turkish
// dotless i nor Lithuanian dot, sigma final at a word's end, letters that grow into several, ill-formed
// UTF-8 as U+FFFD.
TEST(QVTextCase, MapsCaseAsTheRootLocale) {
    const struct {
        const char* text;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"\xc4\xb0STANBUL IZMIR", "i\xcc\x87stanbul izmir", "\xc4\xb0STANBUL IZMIR"},  // Turkish
        {"Di\xc5\x9f \xc4\xb1", "di\xc5\x9f \xc4\xb1", "DI\xc5\x9e I"},
        {"\xc3\x8c\xc3\x8d\xc4\xa8", "\xc3\xac\xc3\xad\xc4\xa9", "\xc3\x8c\xc3\x8d\xc4\xa8"},  // Lithuanian
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3 \xce\xa3\xce\x91\xce\xa3.",
         "\xce\xbf\xce\xb4\xce\xbf\xcf\x82 \xcf\x83\xce\xb1\xcf\x82.",
         "\xce\x9f\xce\x94\xce\x9f\xce\xa3 \xce\xa3\xce\x91\xce\xa3."},  // final sigma
        {"Ma\xc3\x9f \xe1\xba\x9e", "ma\xc3\x9f \xc3\x9f", "MASS \xe1\xba\x9e"},
        {"\xef\xac\x81n \xc5\x89 \xce\x90", "\xef\xac\x81n \xc5\x89 \xce\x90",
         "FIN \xca\xbcN \xce\x99\xcc\x88\xcc\x81"},
        {"\xc7\x85", "\xc7\x86", "\xc7\x84"},  // title-case digraph
        {"\xc3\x89\xffZ", "\xc3\xa9\xef\xbf\xbdz", "\xc3\x89\xef\xbf\xbdZ"},
        {"", "", ""},
    };
    // The default locale is saved first and set again on the last pass, so the test leaves ICU as
    // it found it; every pass must give the same results.
    const std::string initial = uloc_getDefault();
    for (const char* locale : {"tr_TR", "lt_LT", "el_GR", initial.c_str()}) {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(locale, &status);
        for (const auto& c : cases) {
            EXPECT_EQ(QVLowercase(c.text), c.lower) << c.text << " in " << locale;
            EXPECT_EQ(QVUppercase(c.text), c.upper) << c.text << " in " << locale;
        }
    }
}
