/*
 * Answers each question about a rate file by reading its bytes in place. Every public function
 * first runs validHeader, which checks the length field, the magic and that each table the header
 * points to lies inside the data, and only then reads. A currency code is packed into a u16 and
 * found by searching the ascending code table. A pair's factor is read at its pair index k:
 * directly in format 1, or as a ratio of base rates times a correction rebuilt from byte planes in
 * formats 2 and 3. Nothing is cached, so each call checks the header again.
 */
#include "rates/RateFile.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::size_t kHeaderLength = 128;          // the fixed header; the extended one follows
// The flags word sits at offset 144 and is four bytes long, so the extended header ends at 144 + 4
// = 148.
constexpr std::size_t kExtendedHeaderLength = 148;  // through the flags word
constexpr std::size_t kDateTextOffset = 80;
constexpr std::size_t kDateTextLength = 32;
constexpr std::uint32_t kIgnoreOtherSources = 2;

std::uint16_t u16At(const std::uint8_t* p) {
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t u32At(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
float f32At(const std::uint8_t* p) {
    // The four bytes are reinterpreted as an IEEE float bit for bit, with no numeric conversion.
    return std::bit_cast<float>(u32At(p));
}

// count items of size bytes from offset lie inside length; never overflows.
bool fits(std::uint64_t offset, std::uint64_t count, std::uint64_t size, std::uint64_t length) {
    // The count is compared with a quotient instead of multiplying count by size, so nothing can
    // overflow, and offset <= length is tested first so the subtraction cannot wrap. With offset
    // 100, length 120 and size 4, (120 - 100) / 4 = 5, so 5 items fit and 6 do not.
    return offset <= length && count <= (length - offset) / size;
}

// What the header says, once every table it points to has been found inside the data.
struct Header {
    int format = 0;
    std::uint32_t count = 0;  // n currencies
    std::uint64_t pairs = 0;  // n (n - 1)
    std::uint32_t codeOffset = 0;
    std::uint32_t rateOffset = 0;
    bool derivedTable = false;
    std::uint32_t derivedCount = 0;
    std::uint32_t derivedOffset = 0;
    // Stays 0 unless the header revision at offset 128 is 3 or more.
    std::uint32_t flags = 0;
};

std::optional<Header> validHeader(const std::uint8_t* data, std::size_t length) {
    // The length is checked against 128 before the field at offset 124 is read, and the stored
    // length must equal the real one.
    if (data == nullptr || length < kHeaderLength || u32At(data + 124) != length) return std::nullopt;
    if (std::memcmp(data, "QbZK", 4) != 0) return std::nullopt;
    Header h;
    // The digit is read as a signed byte minus '0', so '1' gives 1 and a byte below '0' gives a
    // negative value. Any nonzero value is kept, and callers treat a value outside 1 to 3 as an
    // unknown format. A '0' is refused because 0 is the invalid answer.
    h.format = static_cast<std::int8_t>(data[7] - '0');
    if (h.format == 0) return std::nullopt;
    h.count = u32At(data + 112);
    h.codeOffset = u32At(data + 116);
    h.rateOffset = u32At(data + 120);
    // The length field equals the length, so it is below 2^32: once the code table fits, n < 2^31
    // and every size below stays far from 64-bit overflow.
    if (!fits(h.codeOffset, h.count, 2, length)) return std::nullopt;
    // n = 0 gives 0 pairs instead of wrapping count - 1. For n = 3 there are 3 * 2 = 6 pairs.
    h.pairs = std::uint64_t(h.count) * (h.count > 0 ? h.count - 1 : 0);
    if (h.format == 1 && !fits(h.rateOffset, h.pairs, 4, length)) return std::nullopt;
    // Formats 2 and 3 need n four-byte base rates plus three bytes per pair: one exponent byte and
    // a u16 word, or three single-byte planes. For n = 3 that is 12 + 18 = 30 bytes. No table is
    // checked for other formats, and rate_file_factor refuses them.
    if ((h.format == 2 || h.format == 3) &&
        !fits(h.rateOffset, 4 * std::uint64_t(h.count) + 3 * h.pairs, 1, length))
        return std::nullopt;

    h.derivedTable = h.codeOffset > kHeaderLength && h.rateOffset > kHeaderLength;
    // The flags need the extended header, so the length check below rejects a file shorter than
    // 148 bytes in this case.
    const bool hasFlags = h.codeOffset >= 145;
    if ((h.derivedTable || hasFlags) && length < kExtendedHeaderLength) return std::nullopt;
    if (h.derivedTable) {
        h.derivedCount = u32At(data + 136);
        h.derivedOffset = u32At(data + 140);
        if (!fits(h.derivedOffset, h.derivedCount, 8, length)) return std::nullopt;
    }
    // With a revision below 3 the flags stay 0, even when the code table starts late.
    if (hasFlags && u32At(data + 128) >= 3) h.flags = u32At(data + 144);
    return h;
}

// A code packed as the file stores it; letters are not checked (values wrap into the other fields).
std::uint16_t packed(std::string_view code) {
    // Each character minus 64 is masked to 16 bits, so 'A' gives 1 and 'Z' gives 26. "USD" packs
    // as 21 << 10 + 19 << 5 + 4 = 22116. The code must have at least three characters.
    auto letter = [&](int i) { return (unsigned(static_cast<unsigned char>(code[i])) - 64u) & 0xFFFFu; };
    return static_cast<std::uint16_t>((letter(0) << 10) + (letter(1) << 5) + letter(2));
}

bool isCurrencyCode(std::string_view code) {
    return code.size() == 3 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The search of the file's tables: count entries of u16 keys stride bytes apart. The step halves
// whichever way it goes, so the key, when present, stays in [lo, lo + step).
std::optional<std::uint32_t> search(const std::uint8_t* table, std::uint32_t count, std::size_t stride,
                                    std::uint16_t key) {
    if (count == 0) return std::nullopt;
    const std::uint32_t last = count - 1;
    std::uint32_t lo = 0;
    std::uint32_t step = count;
    do {
        // Example: for keys [10, 20, 30, 40, 50] and key 40, step 5 probes index 2 (30), so lo
        // becomes 3. Step 2 probes index 4 (50). Step 1 probes index 3 and finds 40. Clamping mid
        // to last keeps every probe inside the table.
        const std::uint32_t mid = std::min(last, lo + step / 2);
        const std::uint16_t entry = u16At(table + std::size_t(mid) * stride);
        if (entry == key) return mid;
        // The table must be ascending. With stride 8, only the first u16 of each entry is
        // compared.
        if (key > entry) lo = mid + 1;
        step /= 2;
    } while (step != 0);
    // The loop can end without probing lo, so that entry is checked once more here.
    const std::uint32_t at = std::min(last, lo);
    if (u16At(table + std::size_t(at) * stride) == key) return at;
    return std::nullopt;
}

void unpack(std::uint16_t packedCode, char code[4]) {
    // Each five-bit field ORed with 64 gives a character from 64 to 95, 'A' to 'Z' for 1 to 26.
    // Bit 15 is dropped, so 22116 unpacks to "USD".
    code[0] = static_cast<char>(((packedCode >> 10) & 31) | 64);
    code[1] = static_cast<char>(((packedCode >> 5) & 31) | 64);
    code[2] = static_cast<char>((packedCode & 31) | 64);
    code[3] = '\0';
}

std::optional<std::uint32_t> codeIndex(const std::uint8_t* data, const Header& h, std::string_view code) {
    // Only three uppercase letters reach packed, so each packed field lies between 1 and 26.
    if (!isCurrencyCode(code)) return std::nullopt;
    return search(data + h.codeOffset, h.count, 2, packed(code));
}

// The correction of pair k, rebuilt as a float: sign from bit 15 of M, exponent E, the 15 other bits
// of M as the top of the fraction.
float correction(const std::uint8_t* data, const Header& h, std::uint64_t k) {
    // The correction planes start after the n four-byte base rates.
    const std::uint8_t* planes = data + h.rateOffset + 4 * std::uint64_t(h.count);
    const std::uint32_t e = planes[k];
    // Format 2 takes M from the u16 plane after the P exponent bytes. The other branch joins the
    // high-byte and low-byte planes, the format 3 layout. Only formats 2 and 3 call this function.
    const std::uint32_t m = h.format == 2 ? u16At(planes + h.pairs + 2 * k)
                                          : std::uint32_t(planes[h.pairs + k]) << 8 | planes[2 * h.pairs + k];
    // The sign goes to bit 31, the exponent byte to bits 30 to 23 and the 15 mantissa bits to bits
    // 22 to 8. E = 126 with M = 0 gives 0.5, which scales the base-rate ratio by 1.5. E = 0 with M
    // = 0 gives 0, meaning no correction.
    return std::bit_cast<float>((m & 0x8000u) << 16 | e << 23 | (m & 0x7FFFu) << 8);
}

}  // namespace

int rate_file_format(const std::uint8_t* data, std::size_t length, std::uint8_t* derivedTable,
                     std::uint32_t* flags) {
    // The flags are cleared first so the caller sees 0 on an invalid header. derivedTable is
    // written only for a valid one.
    if (flags) *flags = 0;
    const std::optional<Header> h = validHeader(data, length);
    if (!h) return 0;
    if (derivedTable) *derivedTable = h->derivedTable ? 1 : 0;
    if (flags) *flags = h->flags;
    return h->format;
}

std::optional<std::string_view> rate_file_date_text(const std::uint8_t* data, std::size_t length) {
    if (!validHeader(data, length)) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(data + kDateTextOffset);
    // strnlen stops at 32 bytes, so a date text without a NUL ends at the field's end. Bytes 80 to
    // 111 lie inside any valid header.
    return std::string_view(text, ::strnlen(text, kDateTextLength));
}

int rate_file_timestamp(const std::uint8_t* data, std::size_t length, std::uint32_t* low,
                        std::uint32_t* high) {
    if (!validHeader(data, length)) return 0;
    if (low) *low = u32At(data + 72);
    if (high) *high = u32At(data + 76);
    return 1;
}

int rate_file_code_index(const std::uint8_t* data, std::size_t length, std::string_view code,
                         std::uint32_t* index) {
    const std::optional<Header> h = validHeader(data, length);
    if (!h) return 0;
    const std::optional<std::uint32_t> found = codeIndex(data, *h, code);
    if (!found) return 0;
    if (index) *index = *found;
    return 1;
}

int rate_file_factor(const std::uint8_t* data, std::size_t length, std::string_view source,
                     std::string_view target, float* factor, int marker) {
    const std::optional<Header> h = validHeader(data, length);
    if (!h) return 0;
    const std::optional<std::uint32_t> s = codeIndex(data, *h, source);
    const std::optional<std::uint32_t> t = codeIndex(data, *h, target);
    if (!s || !t) return 0;
    // A pair of one currency answers 1.0 without reading any rate, whatever the format.
    float value = 1.0f;
    if (*s != *t) {
        // The diagonal s == t is skipped. For n = 4 and s = 2, t = 1 gives k = 2 * 3 + 1 = 7 and t
        // = 3 gives 2 * 3 + 2 = 8.
        const std::uint64_t k = std::uint64_t(*s) * (h->count - 1) + (*t < *s ? *t : *t - 1);
        if (h->format == 1) {
            value = f32At(data + h->rateOffset + 4 * k);
        } else if (h->format == 2 || h->format == 3) {
            const float bs = f32At(data + h->rateOffset + 4 * std::uint64_t(*s));
            const float bt = f32At(data + h->rateOffset + 4 * std::uint64_t(*t));
            // A zero base rate gives 0.0 instead of dividing by zero.
            if (bs == 0.0f || bt == 0.0f) {
                value = 0.0f;
            } else {
                float x = correction(data, *h, k);
                // A correction of -1 would make the factor 0. With the marker it counts as no
                // correction.
                if (marker && x == -1.0f) x = 0.0f;
                // Example: bs = 2, bt = 3 and x = 0.5 give (3 / 2) * 1.5 = 2.25.
                value = (bt / bs) * (x + 1.0f);
            }
        } else {
            return 0;
        }
    }
    if (factor) *factor = value;
    return 1;
}

int rate_file_derived_currency(const std::uint8_t* data, std::size_t length, std::string_view code,
                               char baseCode[4], int* operand, float* factor) {
    const std::optional<Header> h = validHeader(data, length);
    // Only the length of the code is checked here, not its letters.
    if (!h || !h->derivedTable || code.size() != 3) return 0;
    const std::optional<std::uint32_t> found =
        search(data + h->derivedOffset, h->derivedCount, 8, packed(code));
    if (!found) return 0;
    const std::uint8_t* entry = data + h->derivedOffset + 8 * std::size_t(*found);
    const std::uint16_t base = u16At(entry + 2);
    if (baseCode) unpack(base, baseCode);
    // The operand is bit 15 of the base field, which unpack ignores when it builds baseCode.
    if (operand) *operand = base >> 15;
    if (factor) *factor = f32At(entry + 4);
    return 1;
}

int rate_file_ignore_other_sources(const std::uint8_t* data, std::size_t length) {
    std::uint32_t flags = 0;
    if (rate_file_format(data, length, nullptr, &flags) == 0) return 0;
    // Only the low byte of the flags is considered, and of it only bit 1.
    return (flags & 0xFF & kIgnoreOtherSources) != 0 ? 1 : 0;
}

std::uint32_t rate_file_currency_count(const std::uint8_t* data, std::size_t length) {
    const std::optional<Header> h = validHeader(data, length);
    return h ? h->count : 0;
}

int rate_file_code_at(const std::uint8_t* data, std::size_t length, std::uint32_t index, char code[4]) {
    const std::optional<Header> h = validHeader(data, length);
    // index < count keeps the read inside the code table that validHeader checked.
    if (!h || index >= h->count) return 0;
    unpack(u16At(data + h->codeOffset + 2 * std::size_t(index)), code);
    return 1;
}

int rate_file_derived_code_at(const std::uint8_t* data, std::size_t length, std::uint32_t index,
                              char code[4]) {
    const std::optional<Header> h = validHeader(data, length);
    if (!h || !h->derivedTable || index >= h->derivedCount) return 0;
    unpack(u16At(data + h->derivedOffset + 8 * std::size_t(index)), code);
    return 1;
}
