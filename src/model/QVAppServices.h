// The application's toolbox for numbers, locale and files: the display text of decimal numbers and
// reading it back, the rewriting of typed numbers into a locale-free form before a query is analysed,
// locale questions, folders and property lists. Class methods only; failures answer empty values.
#pragma once

#include "model/MathEvaluator.h"
#include "model/QVReplacementSubstring.h"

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

    // The numbers of a query in text order, each with its locale-free spelling. Uses the current
    // locale's grouping and decimal separators; the second form takes them explicitly.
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
};
