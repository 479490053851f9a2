// The binary form, big-endian throughout:
//   "bplist00", the objects, an offset table (one offset per object, of offsetSize bytes), then a
//   trailer of 32 bytes: 6 unused, offsetSize (1-8), refSize (1-8), the object count, the top object's
//   index and the offset table's offset (8 bytes each). The table ends where the trailer begins.
// An object begins with a marker byte, its kind in the high nibble:
//   0x08 false, 0x09 true;
//   0x1n an integer of 2^n bytes (n = 0-4); those of 1, 2 and 4 bytes are unsigned, those of 8 and 16
//        two's complement (16 bytes read only as far as they fit 64 bits);
//   0x22, 0x23 a real of 4 or 8 bytes; 0x33 a date, seconds from 2001 as a real of 8 bytes;
//   0x4n data, 0x5n one-byte text (read as Latin-1), 0x6n UTF-16 text (n units), 0xAn an array of n
//        references, 0xDn a dictionary of n key references then n value references: n is the count when
//        below 15, else n = 15 and an integer object follows with the count;
//   0x8n a UID of n + 1 bytes, read as {"CF$UID": value}.
// References are object indexes of refSize bytes. An object may be referred to from several places, and
// a reference may lead back up: each reference is built anew, so the budget counts what is built.
#include "platform/PropertyListFormats.h"
#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace platform::plist {
namespace {

constexpr std::size_t kTrailerBytes = 32;

std::uint64_t readBigEndian(const unsigned char* p, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
    return value;
}

class BinaryReader {
public:
    BinaryReader(std::string_view bytes, Tally& tally)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()), tally_(tally) {}

    std::optional<Value> read() {
        if (size_ < kBinaryHeader.size() + 1 + 1 + kTrailerBytes) return fail("too short");
        const unsigned char* trailer = data_ + size_ - kTrailerBytes;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objects_ = readBigEndian(trailer + 8, 8);
        const std::uint64_t top = readBigEndian(trailer + 16, 8);
        const std::uint64_t table = readBigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return fail("offsets or references of a width the form has not");
        const std::size_t tableEnd = size_ - kTrailerBytes;
        if (table <= kBinaryHeader.size() || table > tableEnd || (tableEnd - table) % offsetSize_ != 0 ||
            objects_ != (tableEnd - table) / offsetSize_)
            return fail("an offset table that does not end at the trailer");
        if (top >= objects_) return fail("a top object past the objects");
        objectsEnd_ = static_cast<std::size_t>(table);
        return object(top, 0);
    }

private:
    std::nullopt_t fail(std::string_view why) {
        tally_.damaged(why);
        return std::nullopt;
    }

    // Whether n bytes from at lie among the objects.
    bool within(std::size_t at, std::uint64_t n) const { return at <= objectsEnd_ && n <= objectsEnd_ - at; }

    // The offset of the object at index.
    std::optional<std::size_t> offsetOf(std::uint64_t index) {
        if (index >= objects_) return fail("a reference past the objects");
        const std::uint64_t offset = readBigEndian(data_ + objectsEnd_ + index * offsetSize_, offsetSize_);
        if (offset < kBinaryHeader.size() || offset >= objectsEnd_)
            return fail("an object offset out of range");
        return static_cast<std::size_t>(offset);
    }

    // An integer of 2^log2 bytes at at, as a signed 64-bit value (see the top of the file).
    std::optional<std::int64_t> integerAt(std::size_t at, unsigned log2) {
        if (log2 > 4) return fail("an integer of a width the form has not");
        const std::size_t width = std::size_t{1} << log2;
        if (!within(at, width)) return fail("an integer past the objects");
        if (width <= 8) return static_cast<std::int64_t>(readBigEndian(data_ + at, width));
        const std::uint64_t high = readBigEndian(data_ + at, 8), low = readBigEndian(data_ + at + 8, 8);
        const bool fits = high == 0 || (high == ~std::uint64_t{0} && (low >> 63) == 1);
        if (!fits) return fail("an integer past 64 bits");
        return static_cast<std::int64_t>(low);
    }

    // The count of the object at at (its marker's low nibble, or the integer after it), and where its
    // contents begin.
    bool count(std::size_t at, std::uint64_t* n, std::size_t* start) {
        const unsigned nibble = data_[at] & 0x0F;
        if (nibble != 0x0F) {
            *n = nibble;
            *start = at + 1;
            return true;
        }
        if (!within(at + 1, 1) || (data_[at + 1] >> 4) != 0x1)
            return tally_.damaged("a count that is no integer");
        const unsigned log2 = data_[at + 1] & 0x0F;
        const auto value = integerAt(at + 2, log2);
        if (!value) return false;
        if (*value < 0) return tally_.damaged("a count out of range");
        *n = static_cast<std::uint64_t>(*value);
        *start = at + 2 + (std::size_t{1} << log2);
        return true;
    }

    std::uint64_t referenceAt(std::size_t at) const { return readBigEndian(data_ + at, refSize_); }

    // The value of the object at index, with `above` arrays and dictionaries along its path.
    std::optional<Value> object(std::uint64_t index, int above) {
        const auto at = offsetOf(index);
        if (!at || !tally_.addObjects(1)) return std::nullopt;
        const unsigned char marker = data_[*at];
        const unsigned nibble = marker & 0x0F;
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x08 || marker == 0x09) return Value(marker == 0x09);
                break;
            case 0x1:
                if (auto integer = integerAt(*at + 1, nibble)) return Value(*integer);
                return std::nullopt;
            case 0x2:
                if (nibble == 2 && within(*at + 1, 4))
                    return Value(double{
                        std::bit_cast<float>(static_cast<std::uint32_t>(readBigEndian(data_ + *at + 1, 4)))});
                if (nibble == 3 && within(*at + 1, 8))
                    return Value(std::bit_cast<double>(readBigEndian(data_ + *at + 1, 8)));
                return fail("a real of a width the form has not");
            case 0x3:
                if (nibble == 3 && within(*at + 1, 8))
                    return date(std::bit_cast<double>(readBigEndian(data_ + *at + 1, 8)));
                return fail("a date of a width the form has not");
            case 0x4:
            case 0x5:
            case 0x6:
                return leafWithCount(*at);
            case 0x8:
                return uid(*at, above);
            case 0xA:
            case 0xD:
                return container(*at, above);
            default:
                break;
        }
        return fail("an object of a kind the form has not");
    }

    std::optional<Value> date(double fromReference) {
        const double nearest = std::round(fromReference * 1e6);
        // Past ±2^62 microseconds no date holds it; the comparison also refuses NaN.
        if (!(std::fabs(nearest) < 0x1p62)) return fail("a date out of range");
        const auto micros = static_cast<std::int64_t>(nearest);
        // The whole microsecond that this form's writer gives these seconds, where the product missed it.
        // More than 2^53 microseconds from 2001 (before 1716), neighbours share their seconds: the one a
        // date holds is taken, so that the earliest one the writer writes reads back.
        for (std::int64_t near : {micros, micros - 1, micros + 1}) {
            if (static_cast<double>(near) / 1e6 != fromReference) continue;
            if (auto date = dateFromUnixMicros(near + kReferenceDateOffset * 1000000)) return Value(*date);
        }
        if (auto date = dateFromUnixMicros(micros + kReferenceDateOffset * 1000000)) return Value(*date);
        return fail("a date out of range");
    }

    // Data or text: the bytes or units its count gives.
    std::optional<Value> leafWithCount(std::size_t at) {
        if ((data_[at] >> 4) != 0x4) {
            auto text = textAt(at);
            if (!text) return std::nullopt;
            return Value(std::move(*text));
        }
        std::uint64_t n = 0;
        std::size_t start = 0;
        if (!count(at, &n, &start)) return std::nullopt;
        if (!within(start, n)) return fail("data past the objects");
        if (!tally_.addBytes(n)) return std::nullopt;
        return Value::data(data_ + start, static_cast<std::size_t>(n));
    }

    // One-byte or UTF-16 text, as UTF-8.
    std::optional<std::string> textAt(std::size_t at) {
        const bool wide = (data_[at] >> 4) == 0x6;
        std::uint64_t n = 0;
        std::size_t start = 0;
        if (!count(at, &n, &start)) return std::nullopt;
        if (start > objectsEnd_ || n > (objectsEnd_ - start) / (wide ? 2 : 1))
            return fail("text past the objects");
        const auto length = static_cast<std::size_t>(n);
        if (!tally_.roomForBytes(length)) return std::nullopt;
        std::string text = wide ? utf16Text(data_ + start, length) : latin1Text(data_ + start, length);
        if (!tally_.addBytes(text.size())) return std::nullopt;
        return text;
    }

    static std::string latin1Text(const unsigned char* p, std::size_t n) {
        std::string text;
        text.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (p[i] < 0x80) {
                text += static_cast<char>(p[i]);
            } else {
                text += static_cast<char>(0xC0 | (p[i] >> 6));
                text += static_cast<char>(0x80 | (p[i] & 0x3F));
            }
        }
        return text;
    }

    static std::string utf16Text(const unsigned char* p, std::size_t units) {
        std::u16string text(units, u'\0');
        for (std::size_t i = 0; i < units; ++i)
            text[i] = static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
        return utf8FromUtf16(text);
    }

    std::optional<Value> uid(std::size_t at, int above) {
        const std::size_t width = (data_[at] & 0x0F) + std::size_t{1};
        if (!within(at + 1, width)) return fail("a UID past the objects");
        for (std::size_t i = 0; i + 8 < width; ++i)
            if (data_[at + 1 + i] != 0) return fail("a UID past 64 bits");
        const std::size_t low = std::min<std::size_t>(width, 8);
        const std::uint64_t value = readBigEndian(data_ + at + 1 + width - low, low);
        // Built as a dictionary holding one key and its integer.
        static constexpr std::string_view kKey = "CF$UID";
        if (!tally_.enter(above + 1) || !tally_.addObjects(2) || !tally_.addBytes(kKey.size()))
            return std::nullopt;
        Value::Dictionary reference;
        reference.emplace(kKey, Value(static_cast<std::int64_t>(value)));
        return Value(std::move(reference));
    }

    std::optional<Value> container(std::size_t at, int above) {
        const bool isDictionary = (data_[at] >> 4) == 0xD;
        std::uint64_t n = 0;
        std::size_t start = 0;
        if (!count(at, &n, &start)) return std::nullopt;
        const std::uint64_t references = (objectsEnd_ - std::min(start, objectsEnd_)) / refSize_;
        if (n > (isDictionary ? references / 2 : references)) return fail("a container past the objects");
        // Every element is at least one more object: a count past the budget is refused before room is
        // made for it.
        if (!tally_.enter(above + 1) || !tally_.roomForObjects(isDictionary ? 2 * n : n)) return std::nullopt;
        if (!isDictionary) {
            Value::Array items;
            items.reserve(static_cast<std::size_t>(n));
            for (std::uint64_t i = 0; i < n; ++i) {
                auto item = object(referenceAt(start + i * refSize_), above + 1);
                if (!item) return std::nullopt;
                items.push_back(std::move(*item));
            }
            return Value(std::move(items));
        }
        Value::Dictionary entries;
        for (std::uint64_t i = 0; i < n; ++i) {
            auto key = keyAt(referenceAt(start + i * refSize_));
            if (!key) return std::nullopt;
            auto item = object(referenceAt(start + (n + i) * refSize_), above + 1);
            if (!item) return std::nullopt;
            if (!entries.try_emplace(std::move(*key), std::move(*item)).second)
                return fail("a key twice in one dictionary");
        }
        return Value(std::move(entries));
    }

    std::optional<std::string> keyAt(std::uint64_t index) {
        const auto at = offsetOf(index);
        if (!at) return std::nullopt;
        const unsigned kind = data_[*at] >> 4;
        if (kind != 0x5 && kind != 0x6) return fail("a key that is no text");
        auto key = textAt(*at);
        if (!key) return std::nullopt;
        if (key->find('\0') != std::string::npos) return fail("a key holds U+0000");
        if (!tally_.addObjects(1)) return std::nullopt;
        return key;
    }

    const unsigned char* data_;
    std::size_t size_;
    Tally& tally_;
    unsigned offsetSize_ = 0, refSize_ = 0;
    std::uint64_t objects_ = 0;
    std::size_t objectsEnd_ = 0;  // where the objects end and the offset table begins
};

void appendBigEndian(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The fewest bytes of 1, 2, 4 or 8 that hold value.
std::size_t widthFor(std::uint64_t value) {
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFF ? 4 : 8;
}

// Writes each value and key as an object of its own, the top first; shares nothing.
class BinaryWriter {
public:
    explicit BinaryWriter(std::string* error) : error_(error) {}

    std::optional<std::string> write(const Value& value) {
        const PropertyListSize size = measurePropertyList(value);
        if (size.depth > kPropertyListMaxNesting) {
            setWriteError(error_, "the property list nests too deeply");
            return std::nullopt;
        }
        refSize_ = widthFor(size.objects - 1);
        objects_.resize(static_cast<std::size_t>(size.objects));
        if (!add(value)) return std::nullopt;
        std::string out(kBinaryHeader);
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (std::string& object : objects_) {
            offsets.push_back(out.size());
            out += object;
            std::string().swap(object);
        }
        const std::uint64_t table = out.size();
        const std::size_t offsetSize = widthFor(offsets.back());
        for (std::uint64_t offset : offsets) appendBigEndian(out, offset, offsetSize);
        out.append(6, '\0');
        out += static_cast<char>(offsetSize);
        out += static_cast<char>(refSize_);
        appendBigEndian(out, offsets.size(), 8);
        appendBigEndian(out, 0, 8);
        appendBigEndian(out, table, 8);
        return out;
    }

private:
    // Marker and count (in its low nibble, or as an integer object after it).
    static void appendMarker(std::string& out, unsigned kind, std::uint64_t n) {
        if (n < 15) {
            out += static_cast<char>((kind << 4) | n);
            return;
        }
        out += static_cast<char>((kind << 4) | 0x0F);
        const std::size_t width = widthFor(n);
        out += static_cast<char>(0x10 | std::countr_zero(width));
        appendBigEndian(out, n, width);
    }

    // The object of a string, or false when the text is not UTF-8.
    bool addText(std::string_view text, std::string& out) {
        if (std::all_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            appendMarker(out, 0x5, text.size());
            out += text;
            return true;
        }
        std::u16string units;
        for (std::size_t at = 0; at < text.size();) {
            const auto c = nextCodePoint(text, &at);
            if (!c) return setWriteError(error_, "the property list holds text that is not UTF-8");
            if (*c < 0x10000) {
                units += static_cast<char16_t>(*c);
            } else {
                units += static_cast<char16_t>(0xD800 + ((*c - 0x10000) >> 10));
                units += static_cast<char16_t>(0xDC00 + ((*c - 0x10000) & 0x3FF));
            }
        }
        appendMarker(out, 0x6, units.size());
        for (char16_t unit : units) appendBigEndian(out, unit, 2);
        return true;
    }

    void appendReference(std::string& out, std::size_t index) const { appendBigEndian(out, index, refSize_); }

    // Writes value as the next object, and what it holds after it.
    bool add(const Value& value) {
        const std::size_t index = next_++;
        std::string out;
        switch (value.type()) {
            case Value::Type::Null:
                return setWriteError(error_, "a null value has no property-list form");
            case Value::Type::Bool:
                out += value.boolean() ? '\x09' : '\x08';
                break;
            case Value::Type::Integer: {
                const std::int64_t integer = value.integer();
                const std::size_t width = integer < 0 ? 8 : widthFor(static_cast<std::uint64_t>(integer));
                out += static_cast<char>(0x10 | std::countr_zero(width));
                appendBigEndian(out, static_cast<std::uint64_t>(integer), width);
                break;
            }
            case Value::Type::Real:
                out += '\x23';
                appendBigEndian(out, std::bit_cast<std::uint64_t>(value.real()), 8);
                break;
            case Value::Type::Date: {
                // The reader looks for this microsecond back where the seconds cannot hold it exactly.
                const double seconds =
                    static_cast<double>(unixMicros(value.date()) - kReferenceDateOffset * 1000000) / 1e6;
                out += '\x33';
                appendBigEndian(out, std::bit_cast<std::uint64_t>(seconds), 8);
                break;
            }
            case Value::Type::Data:
                appendMarker(out, 0x4, value.bytes().size());
                out.append(reinterpret_cast<const char*>(value.bytes().data()), value.bytes().size());
                break;
            case Value::Type::String:
                if (!addText(value.string(), out)) return false;
                break;
            case Value::Type::Array:
                appendMarker(out, 0xA, value.size());
                for (const Value& item : value.asArray()) {
                    appendReference(out, next_);
                    if (!add(item)) return false;
                }
                break;
            case Value::Type::Dictionary: {
                // Keys first, each written where it is referred to; then the values.
                appendMarker(out, 0xD, value.size());
                for (const auto& entry : value.asDictionary()) {
                    appendReference(out, next_);
                    if (!addText(entry.first, objects_[next_++])) return false;
                }
                for (const auto& entry : value.asDictionary()) {
                    appendReference(out, next_);
                    if (!add(entry.second)) return false;
                }
                break;
            }
        }
        objects_[index] = std::move(out);
        return true;
    }

    std::string* error_;
    std::size_t refSize_ = 1;
    std::vector<std::string> objects_;  // by index
    std::size_t next_ = 0;              // the index of the next object written
};

}  // namespace

std::optional<Value> readBinary(std::string_view bytes, Tally& tally) {
    return BinaryReader(bytes, tally).read();
}

std::optional<std::string> writeBinary(const Value& value, std::string* error) {
    return BinaryWriter(error).write(value);
}

}  // namespace platform::plist
