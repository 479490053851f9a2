// The reader of the currency collection file ("cpi", magic "QbZK"): plain functions that answer each
// question by reading the bytes in place, with no state, no parsing ahead and no allocation. The
// file manager (QVCurrencyConversionFileManager.h) maps the current file and calls these.
//
// Layout, all numbers little-endian, offsets from the first byte:
//   0   4  magic "QbZK"                 7   1  format digit "1", "2" or "3"
//   72  8  rate time stamp: u32 low word, u32 high word, 100-ns intervals since 1601-01-01 UTC
//   80 32  rate date, RFC 3339 text in UTC, NUL-terminated ("2024-12-31T00:00:00Z")
//   112 u32 n currencies   116 u32 code-table offset   120 u32 rate-data offset   124 u32 file length
//   extended header, read only when the tables start after it:
//   128 u32 header revision   136 u32 d derived entries   140 u32 derived-table offset   144 u32 flags
// Code table: n packed codes (u16: letters minus 64 in bits 14-10, 9-5, 4-0), strictly ascending.
// Pairs (s, t), s != t, are numbered k = s * (n - 1) + (t < s ? t : t - 1).
// Format 1: P = n(n-1) f32 factors in pair order. Formats 2 and 3: n f32 base rates B, then the
// corrections X[k] of the pairs as byte planes (format 2: P exponent bytes, P u16 sign-and-mantissa
// words; format 3: P exponent bytes, P high bytes, P low bytes): factor = B[t] / B[s] * (X[k] + 1).
// Derived table: d entries of 8 bytes ascending by their first field: u16 derived code, u16 base
// code with the operand in bit 15, f32 factor.
//
// Every table the header points to must lie inside the data, or the file is invalid for every
// question: nothing is ever read outside [data, data + length).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The format number (1, 2, 3, or another digit's value), or 0 when the header is not valid. The
// derived-table flag is 1 when both tables start after byte 128; the flags are those of offset 144
// when the header revision is 3 or more and the code table starts at byte 145 or later, else 0.
int rate_file_format(const std::uint8_t* data, std::size_t length, std::uint8_t* derivedTable = nullptr,
                     std::uint32_t* flags = nullptr);

// The rate date text at offset 80, up to its NUL (at most 32 bytes), or nullopt for an invalid header.
std::optional<std::string_view> rate_file_date_text(const std::uint8_t* data, std::size_t length);

// 1 and the two words of the time stamp, or 0 for an invalid header.
int rate_file_timestamp(const std::uint8_t* data, std::size_t length, std::uint32_t* low,
                        std::uint32_t* high);

// 1 and the table index of a code of exactly three letters "A".."Z", or 0.
int rate_file_code_index(const std::uint8_t* data, std::size_t length, std::string_view code,
                         std::uint32_t* index);

// 1 and the factor that turns an amount in source into one in target, or 0 when the file is not valid,
// a code is not in its table or the format is unknown. A pair of one currency is 1.0 in any format; a
// zero base rate gives 0.0. With the marker flag a correction of exactly -1.0 counts as none.
int rate_file_factor(const std::uint8_t* data, std::size_t length, std::string_view source,
                     std::string_view target, float* factor, int marker);

// 1 with the base code (three letters and a NUL), the operand (bit 15: 1 when an amount in the
// derived currency is multiplied by the factor to give the base, 0 when it is divided) and the factor,
// or 0 when the file has no derived table or does not list the code.
int rate_file_derived_currency(const std::uint8_t* data, std::size_t length, std::string_view code,
                               char baseCode[4], int* operand, float* factor);

// The number of currencies of the code table, or 0 for an invalid header.
std::uint32_t rate_file_currency_count(const std::uint8_t* data, std::size_t length);

// 1 and the code at index of the code table, unpacked (three characters and a NUL), or 0 past the
// table or for an invalid header.
int rate_file_code_at(const std::uint8_t* data, std::size_t length, std::uint32_t index, char code[4]);

// The same for the derived-currency table (0 without one).
int rate_file_derived_code_at(const std::uint8_t* data, std::size_t length, std::uint32_t index,
                              char code[4]);

// 1 when flag bit 1 (ignore other sources) is set, else 0 (also for an invalid header).
int rate_file_ignore_other_sources(const std::uint8_t* data, std::size_t length);
