// The check a downloaded rate file passes before it replaces the current one. It is read by the reader
// the converter answers from (RateFile.h) and compared with the shipped file: its format must be one
// the reader knows, its date an RFC 3339 date, and it must hold the base currency (USD) and every
// currency of the shipped file, give a finite positive rate for every pair and derived currency, and
// keep the rates of the major pairs (EUR, USD, GBP, JPY, CHF against each other) within a factor of
// 10 of the shipped file's. A file that passes may still be wrong, but not so wrong that currency
// queries fail or answer wildly with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Why candidate must not be installed, in words for the person who asked for the update (server text
// in it made printable), or nullopt when it may be.
std::optional<std::string> rateFileImplausibility(std::span<const std::uint8_t> candidate,
                                                  std::span<const std::uint8_t> shipped);

// The date a rate file gives (its RFC 3339 date text), which the registry weighs against web quotes.
std::optional<std::chrono::system_clock::time_point> rateFileDate(std::span<const std::uint8_t> file);
// A rate file's date text read as RFC 3339 says, with an offset from UTC or a fraction of a second, and
// as the application reads its own dates.
std::optional<std::chrono::system_clock::time_point> rateFileDateOfText(std::string_view text);

// How far ahead of the clock a file's date may lie: servers and computers disagree by hours, not more.
inline constexpr std::chrono::hours kRateFileLargestLead{24};

// Why candidate must not replace the rates in use by its date, in words for the person who asked for
// the update, or nullopt when it may. A file dated more than kRateFileLargestLead after now would win
// over every later web quote; one dated before the file in use or the shipped one would bring older
// rates back. A file in use whose own date lies that far ahead is no measure.
std::optional<std::string> rateFileDateProblem(std::span<const std::uint8_t> candidate,
                                               std::span<const std::uint8_t> inUse,
                                               std::span<const std::uint8_t> shipped,
                                               std::chrono::system_clock::time_point now);
