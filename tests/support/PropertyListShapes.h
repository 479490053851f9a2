// Property lists built by hand for the tests of their readers: a binary list from its objects, and the
// shapes that make a reader build far more than their bytes suggest or nest past every limit (a count
// written as a 16-byte integer, references shared level after level, end tags followed by processing
// instructions that hold a quote, a great many keys, a great many attributes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// value as width big-endian bytes (up to 16; the bytes above the 8th are zero).
std::string bigEndianBytes(std::uint64_t value, int width);

// A binary list of the given objects, the first at the top. The offset table has offsets of
// offsetWidth bytes; the trailer declares references of refWidth bytes, which the objects must use.
std::string binaryList(const std::vector<std::string>& objects, int offsetWidth = 4, int refWidth = 4);

// An array object holding the objects of the given indexes as 4-byte references. Its count is in the
// marker when below 15, else an integer of 4 bytes after it; with countWidth, always an integer of
// that many bytes (1, 2, 4, 8 or 16).
std::string binaryArray(const std::vector<std::uint32_t>& items, int countWidth = 0);

// Binary: a top array whose count is a 16-byte integer, over a chain of `length` arrays.
std::string wideCountChain(int length);
// Binary: a top array whose count is a 16-byte integer holding `levels` arrays, each holding the next
// one twice: 2^(levels+1) objects when built.
std::string wideCountFan(int levels);
// Binary: the dictionary {"Pad": `levels` arrays, each holding the next one twice, the last true}.
std::string sharedLevels(int levels);
// XML: an array of 2n empty arrays, each tag followed by the instruction <?q "?>, which holds a quote.
std::string endTagsBesideQuotedInstructions(int n);
// XML: a dictionary of n keys ("key0", "key1", ...), each holding true.
std::string manyKeys(int n);
// XML: an empty dictionary whose <plist> holds n attributes, each of its own name (a0="" a1="" ...).
std::string attributesOfTheirOwnNames(int n);

}  // namespace testsupport
