/*
 * Checks a downloaded rate file against the shipped one through the RateFile reader and answers
 * the first problem found as a sentence. rateFileImplausibility tests, in order, that the shipped
 * file can be read, then the candidate's format, its date text, its currency coverage, a usable
 * rate for every pair and derived code, and finally the movement of the major pairs.
 * rateFileDateProblem separately weighs the candidate's date against the clock and against the
 * file in use and the shipped one. Every read goes through the reader, which checks the header
 * again on each call.
 */
#include "rates/RateFileCheck.h"

#include "model/services/QVDateExtensions.h"
#include "platform/DateFormatter.h"
#include "platform/Text.h"
#include "rates/RateFile.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::string_view kBaseCurrency = "USD";
constexpr std::string_view kMajorCurrencies[] = {"EUR", "USD", "GBP", "JPY", "CHF"};
// How far a major pair may move from the shipped rate, either way.
constexpr double kLargestMove = 10.0;

// The codes of a table of the file, as its reader unpacks them (always printable: 64 to 95).
std::vector<std::string> codesOf(Bytes file,
                                 int (*codeAt)(const std::uint8_t*, std::size_t, std::uint32_t, char*)) {
    std::vector<std::string> codes;
    char code[4];
    // The loop ends at the first index the reader refuses, which is the table's count. An invalid
    // file gives no codes.
    for (std::uint32_t i = 0; codeAt(file.data(), file.size(), i, code); ++i) codes.emplace_back(code);
    return codes;
}

bool hasCurrency(Bytes file, std::string_view code) {
    return rate_file_code_index(file.data(), file.size(), code, nullptr) != 0;
}

bool hasDerivedCurrency(Bytes file, std::string_view code) {
    return rate_file_derived_currency(file.data(), file.size(), code, nullptr, nullptr, nullptr) != 0;
}

// The factor from one currency to another, when the file gives a finite positive one.
std::optional<float> rateOf(Bytes file, std::string_view from, std::string_view to) {
    float factor = 0;
    // The marker is set, so a correction of exactly -1 counts as none instead of giving a zero
    // rate.
    if (!rate_file_factor(file.data(), file.size(), from, to, &factor, 1)) return std::nullopt;
    // NaN, infinities, zero and negative factors are all refused.
    if (!std::isfinite(factor) || factor <= 0) return std::nullopt;
    return factor;
}

std::string number(double value) {
    char text[32];
    // %g keeps numbers short: 1.5 prints "1.5" and 0.0001 prints "0.0001".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::optional<std::string> formatProblem(Bytes candidate) {
    const int format = rate_file_format(candidate.data(), candidate.size());
    if (format == 0) return "the rate file is damaged";
    if (format >= 1 && format <= 3) return std::nullopt;
    // A nonzero format means the header is valid, so the file has at least 128 bytes and byte 7 is
    // readable. A format byte '4' gives "format 4 is unknown".
    const char digit = static_cast<char>(candidate[7]);
    if (digit >= '0' && digit <= '9') return std::string("the rate file's format ") + digit + " is unknown";
    return "the rate file's format is unknown";
}

std::optional<std::string> currencyProblem(Bytes candidate, Bytes shipped) {
    if (!hasCurrency(candidate, kBaseCurrency))
        return "the rate file lacks the base currency " + std::string(kBaseCurrency);
    for (const auto& code : codesOf(shipped, rate_file_code_at))
        if (!hasCurrency(candidate, code))
            return "the rate file lacks " + code + ", which the shipped one has";
    // A derived code of the shipped file counts as present when the candidate lists it in either
    // table.
    for (const auto& code : codesOf(shipped, rate_file_derived_code_at))
        if (!hasCurrency(candidate, code) && !hasDerivedCurrency(candidate, code))
            return "the rate file lacks " + code + ", which the shipped one has";
    return std::nullopt;
}

std::optional<std::string> rateProblem(Bytes candidate) {
    const std::vector<std::string> codes = codesOf(candidate, rate_file_code_at);
    for (const auto& from : codes) {
        for (const auto& to : codes) {
            // Every ordered pair is tried: n(n - 1) lookups, 150 * 149 = 22350 for 150 currencies.
            if (from != to && !rateOf(candidate, from, to))
                return "the rate file gives no usable rate from " + from + " to " + to;
        }
    }
    for (const auto& code : codesOf(candidate, rate_file_derived_code_at)) {
        char base[4];
        float factor = 0;
        rate_file_derived_currency(candidate.data(), candidate.size(), code, base, nullptr, &factor);
        // factor starts at 0 and is tested first, so base is read only after the reader has
        // written a positive factor.
        if (!std::isfinite(factor) || factor <= 0 || !hasCurrency(candidate, base))
            return "the rate file gives no usable rate for " + code;
    }
    return std::nullopt;
}

std::optional<std::string> majorPairProblem(Bytes candidate, Bytes shipped) {
    for (std::string_view from : kMajorCurrencies) {
        for (std::string_view to : kMajorCurrencies) {
            const auto before = rateOf(shipped, from, to);
            const auto after = rateOf(candidate, from, to);
            // A pair missing or unusable in either file is skipped, not reported.
            if (from == to || !before || !after) continue;
            const double move = double(*after) / double(*before);
            // Example: a shipped rate of 1.1 against 12 is a move of about 10.9 and is refused,
            // and against 0.1 a move of about 0.09 is refused too.
            if (move > kLargestMove || move < 1 / kLargestMove)
                return "the rate file's " + std::string(from) + " to " + std::string(to) + " rate (" +
                       number(*after) + ") is not within a factor of 10 of the shipped one (" +
                       number(*before) + ")";
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> rateFileImplausibility(Bytes candidate, Bytes shipped) {
    // Without a readable shipped file, coverage and major pairs cannot be compared, so nothing is
    // installed.
    if (rate_file_format(shipped.data(), shipped.size()) == 0)
        return "the shipped rate file, which a new one is checked against, cannot be read";
    if (auto problem = formatProblem(candidate)) return problem;
    const auto date = rate_file_date_text(candidate.data(), candidate.size()).value_or("");
    if (!rateFileDateOfText(date))
        return "the rate file's date \"" + platform::printableText(date) + "\" is not a date";
    if (auto problem = currencyProblem(candidate, shipped)) return problem;
    if (auto problem = rateProblem(candidate)) return problem;
    // The pairwise checks run only after coverage has passed, and the major pairs come last.
    return majorPairProblem(candidate, shipped);
}

std::optional<std::chrono::system_clock::time_point> rateFileDate(Bytes file) {
    const auto text = rate_file_date_text(file.data(), file.size());
    if (!text) return std::nullopt;
    return rateFileDateOfText(*text);
}

std::optional<std::chrono::system_clock::time_point> rateFileDateOfText(std::string_view text) {
    // The platform's RFC 3339 parser is tried first, then the application's own reader of dates.
    if (auto date = platform::dateWithRFC3339String(text)) return date;
    return QVDateExtensions::dateWithRFC3339String(text);
}

std::optional<std::string> rateFileDateProblem(Bytes candidate, Bytes inUse, Bytes shipped,
                                               std::chrono::system_clock::time_point now) {
    const auto date = rateFileDate(candidate);
    if (!date) return "the rate file has no date";
    const std::string dated = "the rate file is dated " + QVDateExtensions::rfc3339String(*date);
    // Example: with now at noon, a file dated noon of the next day passes, and one dated a minute
    // later is refused.
    if (*date > now + kRateFileLargestLead) return dated + ", more than a day ahead of this computer's clock";
    const std::pair<Bytes, const char*> references[] = {{inUse, "the rates in use"},
                                                        {shipped, "the shipped rates"}};
    for (const auto& [file, what] : references) {
        const auto reference = rateFileDate(file);
        // A reference whose own date lies more than a day ahead of the clock is ignored. Otherwise
        // a candidate older than it is refused, because it would bring older rates back.
        if (reference && *reference <= now + kRateFileLargestLead && *date < *reference)
            return dated + ", before " + what + " (" + QVDateExtensions::rfc3339String(*reference) + ")";
    }
    return std::nullopt;
}
