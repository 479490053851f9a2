/*
 * Builds property lists byte by byte. bigEndianBytes and binaryArray make single objects, and
 * binaryList puts them after the bplist00 header, then adds the offset table and the 32-byte
 * trailer. The shape builders pick objects that refer to later objects by index, always with
 * 4-byte references. The XML builders only join text.
 */
#include "support/PropertyListShapes.h"

#include <charconv>

namespace testsupport {

std::string bigEndianBytes(std::uint64_t value, int width) {
    // Starts as all zeros and fills at most the low 8 bytes from the right. So 0x0102 at width 4
    // gives 00 00 01 02, and width 16 adds eight leading zeros.
    std::string out(static_cast<std::size_t>(width), '\0');
    for (int i = 0; i < width && i < 8; ++i)
        out[static_cast<std::size_t>(width - 1 - i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string binaryList(const std::vector<std::string>& objects, int offsetWidth, int refWidth) {
    std::string out = "bplist00";
    std::vector<std::size_t> offsets;
    for (const std::string& object : objects) {
        // Offsets count from the start of the file, header included, so the first object sits at
        // 8.
        offsets.push_back(out.size());
        out += object;
    }
    const std::size_t table = out.size();
    for (std::size_t offset : offsets) out += bigEndianBytes(offset, offsetWidth);
    // The trailer holds six unused bytes, the two widths, then the object count, the top object's
    // index (0) and the table's offset, eight bytes each.
    out += std::string(6, '\0');
    out += static_cast<char>(offsetWidth);
    out += static_cast<char>(refWidth);
    return out + bigEndianBytes(objects.size(), 8) + bigEndianBytes(0, 8) + bigEndianBytes(table, 8);
}

std::string binaryArray(const std::vector<std::uint32_t>& items, int countWidth) {
    std::string out;
    if (countWidth == 0 && items.size() < 15) {
        // Three items give the single marker 0xA3. Otherwise 0xAF is followed by an integer marker
        // (0x10 plus the width's power of two, so 0x14 for 16 bytes) and the count.
        out += static_cast<char>(0xA0 | items.size());
    } else {
        const int width = countWidth == 0 ? 4 : countWidth;
        const int log2 = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : width == 8 ? 3 : 4;
        out += '\xAF';
        out += static_cast<char>(0x10 | log2);
        out += bigEndianBytes(items.size(), width);
    }
    for (std::uint32_t item : items) out += bigEndianBytes(item, 4);
    return out;
}

namespace {

// A top array with a 16-byte count holding `top`, over `length` arrays, each holding the next one
// `width` times, the last empty.
std::string wideCountOver(int length, int width) {
    // Object 0 refers to object 1 width times, and object i to i+1. With length 2 and width 2 the
    // objects are [1,1], [2,2], [].
    std::vector<std::string> objects{binaryArray(std::vector<std::uint32_t>(width, 1), 16)};
    for (int i = 1; i <= length; ++i) {
        const auto next = static_cast<std::uint32_t>(i + 1);
        objects.push_back(
            binaryArray(i < length ? std::vector<std::uint32_t>(width, next) : std::vector<std::uint32_t>{}));
    }
    return binaryList(objects);
}

}  // namespace

std::string wideCountChain(int length) {
    return wideCountOver(length, 1);
}

std::string wideCountFan(int levels) {
    return wideCountOver(levels, 2);
}

std::string sharedLevels(int levels) {
    // A one-entry dictionary (0xD1): its key is object 1, the 3-byte ASCII string Pad (0x53), and
    // its value is object 2. With levels 2 the rest are [3,3] and true (0x09).
    std::vector<std::string> objects{"\xD1" + bigEndianBytes(1, 4) + bigEndianBytes(2, 4), "\x53Pad"};
    for (int i = 0; i < levels; ++i) {
        const auto next = static_cast<std::uint32_t>(3 + i);
        objects.push_back(i + 1 < levels ? binaryArray({next, next}) : std::string("\x09"));
    }
    return binaryList(objects);
}

std::string endTagsBesideQuotedInstructions(int n) {
    const std::string instruction = "<?q \"?>";
    std::string opens, closes;
    for (int i = 0; i < n; ++i) {
        opens += "<array>" + instruction + "</array>" + instruction;
        closes += instruction + "<array>" + instruction + "</array>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>" + opens + closes +
           "</array></plist>\n";
}

std::string attributesOfTheirOwnNames(int n) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist";
    xml.reserve(xml.size() + static_cast<std::size_t>(n) * 12 + 32);
    char digits[16];
    for (int i = 0; i < n; ++i) {
        // to_chars writes no terminator, so only digits up to end are appended: i = 12 adds
        // a12="".
        const auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
        xml += " a";
        xml.append(digits, end);
        xml += "=\"\"";
    }
    return xml + "><dict/></plist>\n";
}

std::string manyKeys(int n) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n";
    for (int i = 0; i < n; ++i) xml += "<key>key" + std::to_string(i) + "</key><true/>";
    return xml + "</dict></plist>\n";
}

}  // namespace testsupport
