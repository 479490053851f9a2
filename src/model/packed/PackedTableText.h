// Packed tables from readable text, for the table builder program (programs/pafbuild.cpp).
// The text is UTF-8. Lines starting with "#" are comments or directives: "#fields K1 K2 ..." (kinds string,
// uint32, uint16, uint8, in column order) and "#keys N" (key count, 1 when absent), both before the
// first row. Every other non-empty line is one row, fields separated by TAB, numbers in decimal.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The image of the table in the text: hashed as QVMutablePackedArray::data makes it, or sorted with its
// offset index. nullopt with `error` set (naming the line) when the text is malformed.
std::optional<std::vector<uint8_t>> packedTableImageFromText(std::string_view text, bool sorted,
                                                             std::string& error);

// Writes `bytes` to `path` through a temporary file renamed into place (platform::AtomicFileWriter), so
// that a failure leaves no half-written file and a link, a FIFO or a device at path is never replaced by
// a file; with `zipped` the bytes become the single member `memberName` of a zip archive.
bool writePackedTableFile(const std::string& path, std::span<const uint8_t> bytes, bool zipped,
                          const std::string& memberName, std::string& error);
