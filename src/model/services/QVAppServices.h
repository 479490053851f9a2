// The application's toolbox for numbers, locale and files: the display text of decimal numbers and
// reading it back, the rewriting of typed numbers into a locale-free form, locale questions, folders and
// property lists. Class methods only; failures answer empty values.
#pragma once

#include "model/commands/MathEvaluator.h"
#include "model/services/QVReplacementSubstring.h"
#include "platform/Decimal.h"
#include "platform/Locale.h"
#include "platform/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QVAppServices {
public:
    QVAppServices() = delete;

    // The evaluator of the amounts of queries. An evaluator keeps state between calls, and both the
    // query worker and the main thread use this one, so each thread gets its own, made on first use.
    static MathEvaluator& mathEvaluator();

    // A number written as the evaluator writes it: "." as decimal separator, no grouping
    // ("1E6", "-459.67"); not-a-number for text that is not a number.
    static platform::Decimal decimalNumberForString(std::string_view text);

    // The display text of a number in the current locale, with kQVNumberOfDigitsKey fraction digits
    // (trailing zeros dropped): "∞" above the largest number / 100, the scientific form beyond +-1E9 and
    // for values too small to show with those digits, "0" for zero.
    static std::string formattedStringForNumber(const platform::Decimal& value);
    // What that reads from the settings and the environment for every number, read once for the
    // several numbers of one answer, and the same formatting with it.
    struct NumberStyle {
        int digits = 0;  // fraction digits
        platform::Locale locale;
    };
    static NumberStyle currentNumberStyle();
    static std::string formattedStringForNumber(const platform::Decimal& value, const NumberStyle& style);
    // Whether a value's magnitude lies beyond the numbers the display shows (above the largest number
    // / 100, where "∞" begins): every result clamped at the largest number or overflowed lies there.
    // Not-a-number is not.
    static bool isBeyondDisplayRange(const platform::Decimal& value);
    // Reads display text back: "∞" is the largest number; the locale's grouping is dropped, its decimal
    // separator read as ".", the scientific form as its value. Not-a-number for text that is not a number.
    static platform::Decimal decimalNumberForFormattedString(std::string_view text);

    // What a calculator's result shows as: a double, with what its evaluator noted of it (an infinity
    // that stands for a value too large, a zero that stands for one too small; MathEvaluator.h).
    enum class ResultKind {
        Number,      // written as formattedStringForNumber writes its decimal
        NotANumber,  // "NaN"
        Infinite,    // "∞" or "-∞": a division by zero
        TooLarge,    // beyond what the display shows of a decimal (where "∞" would begin), or an
                     // infinity noted as too large a value
        TooSmall,    // other than zero, below the smallest decimal or left with fewer digits there
                     // than the scientific form shows
    };
    static ResultKind kindOfResult(double value, bool overflowed, bool underflowed);
    // Its display text: the number, "NaN", "∞" or "-∞", or the string tables' sentence that it is too
    // large or too small to show.
    static std::string formattedStringForResult(double value, bool overflowed, bool underflowed);
    // The same for a kind already found by kindOfResult (value's own), which is then not found again.
    static std::string formattedStringForResult(double value, ResultKind kind);

    static constexpr const char* kInfinityText = "\u221E";
    static constexpr const char* kNotANumberText = "NaN";
    // U+2009 (thin space), "e", U+2009.
    static constexpr const char* kExponentSymbol = "\u2009e\u2009";

    // The numbers of a query in text order, each with its locale-free spelling, with the current
    // locale's grouping and decimal separators, or with the given ones.
    static std::vector<QVReplacementSubstring> normalizeNumbersFromString(std::u16string_view text);
    static std::vector<QVReplacementSubstring> normalizeNumbersFromString(std::u16string_view text,
                                                                          char16_t groupingSeparator,
                                                                          char16_t decimalSeparator);

    // Maps a decimal digit of seven scripts (Arabic-Indic, Devanagari, Gurmukhi, Gujarati, Thai, Tibetan,
    // Mongolian) to its ASCII digit in place; true when the unit is then an ASCII digit.
    static bool internalIsDigit(char16_t& unit);

    static bool isInternetConnectionAvailable() { return true; }

    // The hour of a 12-hour clock on the 24-hour clock; unchanged without a meridiem.
    static int hourFromAmPmFormat(int hour, const std::optional<std::string>& meridiem);

    // The language of the data files: "fr" when the first preferred language is French, else "en".
    static std::string languageIsoCode();

    // The current locale's identifier ("fr_FR"), country code ("FR") and measurement system.
    static std::string inputIsoCode();
    static std::string inputCountryCode();
    static bool inputIsMetric();

    // The application's own folder of data ($XDG_DATA_HOME/QAX, made when missing) and its "db" folder.
    static std::filesystem::path applicationSupportFolder();
    static std::filesystem::path applicationDatabaseFolder();
    // The user's library folder of the application; on this platform the data folder itself.
    static std::filesystem::path applicationUserLibraryFolder();

    // The property list "<name>.plist" of the bundle; nullopt when it is missing or damaged.
    static std::optional<platform::Value> dictionaryFromPListInResource(const std::string& name);
    // The property list "<name>.plist" of the application's data folder; nullopt when the file is
    // missing or damaged.
    static std::optional<platform::Value> dictionaryFromPListInSupportFolder(const std::string& name);
};
