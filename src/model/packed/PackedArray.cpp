#include "model/packed/PackedArray.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

// Image layouts (all integers little-endian):
//
// "PackedArrayDump" (sorted): 64-byte header
//   0 magic "PackedArrayDump\0" | 16 record offset (64 + field count; 0 reads as that) | 20 offset index
//   offset or 0 | 24 total size | 32 item count | 40 byte length of all records | 48 field count |
//   56 key count | other header words 0
//   then one kind byte per field, the records in key order, and optionally zero padding to a multiple of 16
//   followed by item count + 1 uint32 offsets of each record from the first (the last entry 0).
//
// "PackedHashArray" (hashed): 128-byte header
//   0 magic "PackedHashArray\0" | 16 128 + field count | 24 total size | 32 item count | 40 record area
//   offset | 48 field count | 56 key count | 64 kind bytes offset (128) | 72 bucket table offset |
//   80 positions table offset | 88 position width | 92 bucket width | 96 hash bits b | 100 128 |
//   104 largest bucket in items | 112 largest bucket in bytes | 120 byte length of all records
//   then the kind bytes, 2^b + 1 bucket entries (first item of each bucket; the last = item count),
//   item count + 1 positions (offset of each record in the area; the last = byte length of all records),
//   and the records grouped by bucket, in key order within a bucket.

namespace {

constexpr char kSortedMagic[16] = "PackedArrayDump";
constexpr char kHashedMagic[16] = "PackedHashArray";
constexpr uint32_t kSortedHeader = 64;
constexpr uint32_t kHashedHeader = 128;

// Inlined: lookups read a few positions and lengths per probe.
[[gnu::always_inline]] inline uint32_t readLE(const uint8_t* p, uint32_t width) {
    // Tables hold 1- to 4-byte entries; those are read without a loop.
    switch (width) {
        case 1:
            return p[0];
        case 2:
            return p[0] | (uint32_t{p[1]} << 8);
        case 3:
            return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
        case 4:
            return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
        default:
            break;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
    return value;
}

void writeLE(uint8_t* p, uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t read32(const uint8_t* p) {
    return readLE(p, 4);
}

// Whether [p, p + n) holds a zero byte, looked for eight bytes at a time: loading a table checks the
// strings of tens of thousands of records.
bool hasZeroByte(const uint8_t* p, size_t n) {
    constexpr uint64_t kLow = 0x0101010101010101, kHigh = 0x8080808080808080;
    const auto zeroIn = [](uint64_t v) { return ((v - kLow) & ~v & kHigh) != 0; };
    if (n < 8) {
        for (size_t i = 0; i < n; ++i) {
            if (p[i] == 0) return true;
        }
        return false;
    }
    uint64_t word;
    for (size_t i = 0; i + 8 <= n; i += 8) {
        std::memcpy(&word, p + i, 8);
        if (zeroIn(word)) return true;
    }
    std::memcpy(&word, p + n - 8, 8);  // the last bytes, overlapping the words before
    return zeroIn(word);
}

bool isKnownKind(uint32_t kind) {
    return kind <= PACKED_FIELD_UINT8;
}

uint32_t fixedWidth(uint32_t kind) {
    switch (kind) {
        case PACKED_FIELD_UINT32:
            return 4;
        case PACKED_FIELD_UINT16:
            return 2;
        case PACKED_FIELD_UINT8:
            return 1;
        default:
            return 0;
    }
}

// Length of a field of trusted data (a validated record or a caller's key record).
uint32_t fieldLength(uint32_t kind, const uint8_t* field) {
    if (kind == PACKED_FIELD_STRING)
        return static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(field))) + 1;
    return fixedWidth(kind);
}

// Bytes needed for table entries whose largest value is v.
uint32_t entryWidth(uint64_t v) {
    if (v + 1 < 256) return 1;
    if (v + 1 < 65536) return 2;
    if (v + 1 < (1u << 24)) return 3;
    return 4;
}

class PackedArray {
public:
    virtual ~PackedArray() = default;
    virtual void keyRange(const uint8_t* key, uint32_t& start, uint32_t& count) const = 0;
    virtual const uint8_t* itemAt(uint32_t index) const = 0;
    virtual bool isSorted() const = 0;

    uint32_t itemCount() const { return itemCount_; }
    uint32_t keyCount() const { return keyCount_; }
    uint32_t fieldCount() const { return fieldCount_; }
    uint32_t kind(uint32_t field) const { return kinds_[field]; }

    // Binary search within the candidate range; see the header for the answer.
    void findItems(const uint8_t* key, uint32_t& first, uint32_t& count) const {
        first = 0;
        count = 0;
        if (itemCount_ == 0 || key == nullptr) return;
        uint32_t s = 0, n = 0;
        keyRange(key, s, n);
        if (n == 0) return;
        uint32_t last = s + n - 1;
        uint32_t step = n, low = s, stop;
        bool equal = false;  // the probe at `stop` holds the key
        for (;;) {
            uint32_t probe = std::min(last, low + step / 2);
            int order = compareKeys(key, itemAt(probe));
            if (order == 0) {
                stop = probe;
                equal = true;
                break;
            }
            if (order > 0) low = probe + 1;
            if (step < 2) {
                stop = low;
                break;
            }
            step /= 2;
        }
        uint32_t m = std::min(last, stop);
        int order = equal ? 0 : compareKeys(key, itemAt(m));
        if (order != 0) {
            first = order > 0 ? m + 1 : m;
            return;
        }
        uint32_t begin = m;
        while (begin > 0 && compareKeys(key, itemAt(begin - 1)) == 0) --begin;
        uint32_t end = m + 1;
        while (end < s + n && compareKeys(key, itemAt(end)) == 0) ++end;
        first = begin;
        count = end - begin;
    }

    int compareKeys(const uint8_t* x, const uint8_t* y) const {
        for (uint32_t f = 0; f < keyCount_; ++f) {
            uint32_t k = kinds_[f];
            if (k == PACKED_FIELD_STRING) {
                int order = std::strcmp(reinterpret_cast<const char*>(x), reinterpret_cast<const char*>(y));
                if (order != 0) return order < 0 ? -1 : 1;  // strcmp compares as unsigned bytes
            } else {
                uint32_t a = readLE(x, fixedWidth(k)), b = readLE(y, fixedWidth(k));
                if (a != b) return a < b ? -1 : 1;
            }
            x += fieldLength(k, x);
            y += fieldLength(k, y);
        }
        return 0;
    }

    uint32_t keyLength(const uint8_t* record) const {
        uint32_t length = 0;
        for (uint32_t f = 0; f < keyCount_; ++f) length += fieldLength(kinds_[f], record + length);
        return length;
    }

    uint32_t keyHash(const uint8_t* record, uint32_t bits) const {
        uint32_t crc = static_cast<uint32_t>(crc32(0L, record, keyLength(record)));
        return bits >= 32 ? crc : crc & ((1u << bits) - 1);
    }

    const uint8_t* fieldAt(uint32_t row, uint32_t column) const {
        if (row >= itemCount_ || column >= fieldCount_) return nullptr;
        const uint8_t* field = itemAt(row);
        for (uint32_t f = 0; f < column; ++f) field += fieldLength(kinds_[f], field);
        return field;
    }

    // The first `count` fields of a row in one walk of it; how many there were (0 for no such row).
    uint32_t fieldsAt(uint32_t row, const uint8_t** fields, uint32_t count) const {
        if (row >= itemCount_) return 0;
        count = std::min(count, fieldCount_);
        const uint8_t* field = itemAt(row);
        for (uint32_t f = 0; f < count; ++f) {
            fields[f] = field;
            field += fieldLength(kinds_[f], field);
        }
        return count;
    }

protected:
    // Length of one record starting at p that must end at or before `end`; nullopt when it does not.
    // Loading checks every record of a table this way, so it goes by segments (a string, then the
    // fixed-width fields that follow it, together) rather than field by field.
    std::optional<uint32_t> checkedRecordLength(const uint8_t* p, const uint8_t* end) const {
        const uint8_t* start = p;
        for (const Segment& segment : segments_) {
            if (segment.string) {
                const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
                if (nul == nullptr) return std::nullopt;
                p = static_cast<const uint8_t*>(nul) + 1;
            }
            if (static_cast<size_t>(end - p) < segment.fixed) return std::nullopt;
            p += segment.fixed;
        }
        return static_cast<uint32_t>(p - start);
    }

    // Whether [p, end) is one record exactly. Records of one string and the fixed-width fields after it
    // (the unit and currency tables) are checked without walking their bytes one by one.
    bool recordFills(const uint8_t* p, const uint8_t* end) const {
        if (segments_.size() == 1 && segments_[0].string) {
            const size_t length = static_cast<size_t>(end - p), fixed = segments_[0].fixed;
            if (length <= fixed) return false;
            const size_t nul = length - fixed - 1;
            return p[nul] == 0 && !hasZeroByte(p, nul);
        }
        const auto length = checkedRecordLength(p, end);
        return length && *length == static_cast<size_t>(end - p);
    }

    // Smallest possible record: bounds the item count an image may claim before anything is allocated.
    uint32_t minimumRecordLength() const {
        uint32_t length = 0;
        for (uint32_t k : kinds_) length += k == PACKED_FIELD_STRING ? 1 : fixedWidth(k);
        return length;
    }

    bool readKinds(const uint8_t* bytes, uint32_t fieldCount, uint32_t keyCount) {
        if (keyCount == 0 || keyCount > fieldCount) return false;
        kinds_.assign(bytes, bytes + fieldCount);
        fieldCount_ = fieldCount;
        keyCount_ = keyCount;
        segments_.clear();
        for (uint32_t k : kinds_) {
            if (k == PACKED_FIELD_STRING || segments_.empty())
                segments_.push_back({k == PACKED_FIELD_STRING, 0});
            segments_.back().fixed += fixedWidth(k);
        }
        // A kind this code does not know would give 0-byte fields and make the record sizes meaningless.
        return std::all_of(kinds_.begin(), kinds_.end(), isKnownKind) && minimumRecordLength() > 0;
    }

    std::vector<uint32_t> kinds_;  // one kind per field
    struct Segment {
        bool string;     // begins with a string field
        uint32_t fixed;  // bytes of the fixed-width fields after it
    };
    std::vector<Segment> segments_;  // the fields of an image's records, as checkedRecordLength reads them
    uint32_t itemCount_ = 0;
    uint32_t keyCount_ = 0;  // 1 <= keyCount_ <= fieldCount_ once a field map is set
    uint32_t fieldCount_ = 0;
};

class ImmutablePackedArray : public PackedArray {
public:
    virtual bool loadFromData(const uint8_t* image, size_t size, bool isPermanentPointer) = 0;
};

class ImmutablePackedArraySorted final : public ImmutablePackedArray {
public:
    void keyRange(const uint8_t*, uint32_t& start, uint32_t& count) const override {
        start = 0;
        count = itemCount_;
    }
    const uint8_t* itemAt(uint32_t index) const override {
        uint32_t offset = storedIndex_ != nullptr ? read32(storedIndex_ + 4 * index) : offsets_[index];
        return records_ + offset;
    }
    bool isSorted() const override { return true; }

    bool loadFromData(const uint8_t* image, size_t size, bool isPermanentPointer) override {
        if (size < kSortedHeader || std::memcmp(image, kSortedMagic, 16) != 0) return false;
        uint64_t total = read32(image + 24);
        if (total > size || total < kSortedHeader) return false;
        uint64_t fieldCount = read32(image + 48);
        if (kSortedHeader + fieldCount > total) return false;
        if (!readKinds(image + kSortedHeader, static_cast<uint32_t>(fieldCount), read32(image + 56)))
            return false;
        uint64_t recordOffset = read32(image + 16);
        if (recordOffset == 0) recordOffset = kSortedHeader + fieldCount;
        uint64_t recordBytes = read32(image + 40);
        uint64_t items = read32(image + 32);
        if (recordOffset < kSortedHeader + fieldCount || recordOffset + recordBytes > total) return false;
        if (items * minimumRecordLength() > recordBytes) return false;
        itemCount_ = static_cast<uint32_t>(items);

        const uint8_t* records = image + recordOffset;
        uint64_t indexOffset = read32(image + 20);
        const uint8_t* index = nullptr;
        if (indexOffset != 0) {
            if (indexOffset < recordOffset + recordBytes || indexOffset + 4 * (items + 1) > total)
                return false;
            index = image + indexOffset;
            if (read32(index + 4 * items) != 0) return false;
        }
        // Walk every record once: each must lie inside the record area, and a stored index must agree.
        bool useStoredIndex = isPermanentPointer && index != nullptr;
        std::vector<uint32_t> offsets;
        if (!useStoredIndex) offsets.resize(itemCount_);
        const uint8_t* end = records + recordBytes;
        uint32_t offset = 0;
        for (uint32_t i = 0; i < itemCount_; ++i) {
            if (index != nullptr && read32(index + 4 * i) != offset) return false;
            if (!useStoredIndex) offsets[i] = offset;
            auto length = checkedRecordLength(records + offset, end);
            if (!length) return false;
            offset += *length;
        }
        if (offset != recordBytes) return false;

        offsets_ = std::move(offsets);
        if (useStoredIndex) storedIndex_ = index;
        if (isPermanentPointer) {
            records_ = records;
        } else {
            ownedRecords_.reset(new uint8_t[recordBytes + 16]());
            std::memcpy(ownedRecords_.get(), records, recordBytes);
            records_ = ownedRecords_.get();
        }
        return true;
    }

private:
    std::vector<uint32_t> offsets_;            // computed offset of each record, when the index is not used
    const uint8_t* storedIndex_ = nullptr;     // the image's offset index, used in place
    std::unique_ptr<uint8_t[]> ownedRecords_;  // copy of the records when the image is not permanent
    const uint8_t* records_ = nullptr;         // first record
};

class ImmutablePackedArrayHashed final : public ImmutablePackedArray {
public:
    void keyRange(const uint8_t* key, uint32_t& start, uint32_t& count) const override {
        bucketRange(keyHash(key, hashBits_), start, count);
    }
    // A record is checked when it is read, not when the table loads: start-up would otherwise walk tens
    // of thousands of records of which a query reads a few dozen. One that does not fill its place
    // exactly reads as a record of empty strings and zeros, which no key finds.
    const uint8_t* itemAt(uint32_t index) const override {
        const uint64_t from = readLE(positions_ + positionWidth_ * index, positionWidth_);
        const uint64_t to = readLE(positions_ + positionWidth_ * (index + 1), positionWidth_);
        if (from > to || to > recordBytes_ || !recordFills(records_ + from, records_ + to))
            return emptyRecord_.data();
        return records_ + from;
    }
    bool isSorted() const override { return false; }

    // A bucket is checked when it is read, as a record is: its entries must run forward inside the
    // items, else it holds nothing.
    void bucketRange(uint32_t bucket, uint32_t& start, uint32_t& count) const {
        const uint32_t from = readLE(buckets_ + bucketWidth_ * bucket, bucketWidth_);
        const uint32_t to = readLE(buckets_ + bucketWidth_ * (bucket + 1), bucketWidth_);
        const bool inside = from <= to && to <= itemCount_;
        start = inside ? from : 0;
        count = inside ? to - from : 0;
    }

    bool loadFromData(const uint8_t* image, size_t size, bool isPermanentPointer) override {
        if (size < kHashedHeader || std::memcmp(image, kHashedMagic, 16) != 0) return false;
        uint64_t total = read32(image + 24);
        if (total > size || total < kHashedHeader) return false;
        uint64_t fieldCount = read32(image + 48), kindOffset = read32(image + 64);
        if (kindOffset < kHashedHeader || kindOffset + fieldCount > total) return false;
        if (!readKinds(image + kindOffset, static_cast<uint32_t>(fieldCount), read32(image + 56)))
            return false;
        uint64_t items = read32(image + 32), recordArea = read32(image + 40),
                 recordBytes = read32(image + 120);
        uint64_t bucketOffset = read32(image + 72), positionOffset = read32(image + 80);
        uint32_t positionWidth = read32(image + 88), bucketWidth = read32(image + 92),
                 bits = read32(image + 96);
        if (positionWidth < 1 || positionWidth > 4 || bucketWidth < 1 || bucketWidth > 4 || bits > 31)
            return false;
        uint64_t buckets = (uint64_t{1} << bits) + 1;
        if (bucketOffset < kHashedHeader || bucketOffset + buckets * bucketWidth > total) return false;
        if (positionOffset < kHashedHeader || positionOffset + (items + 1) * positionWidth > total)
            return false;
        if (recordArea < kHashedHeader || recordArea + recordBytes > total) return false;
        if (items * minimumRecordLength() > recordBytes) return false;

        if (!isPermanentPointer) {
            ownedImage_.reset(new uint8_t[total]);
            std::memcpy(ownedImage_.get(), image, total);
            image = ownedImage_.get();
        }
        const uint8_t* bucketTable = image + bucketOffset;
        const uint8_t* positions = image + positionOffset;
        const uint8_t* records = image + recordArea;

        // The bucket table's ends and the positions' ends are checked here; each bucket and each record
        // is checked when it is read (bucketRange, itemAt), so that no read leaves the table and loading
        // does not walk every bucket.
        if (readLE(bucketTable, bucketWidth) != 0 ||
            readLE(bucketTable + bucketWidth * (buckets - 1), bucketWidth) != items)
            return false;
        if (readLE(positions, positionWidth) != 0 && items > 0) return false;
        if (readLE(positions + positionWidth * items, positionWidth) != recordBytes) return false;
        emptyRecord_.assign(minimumRecordLength() + 4, 0);
        recordBytes_ = recordBytes;

        itemCount_ = static_cast<uint32_t>(items);
        buckets_ = bucketTable;
        positions_ = positions;
        records_ = records;
        positionWidth_ = positionWidth;
        bucketWidth_ = bucketWidth;
        hashBits_ = bits;
        return true;
    }

private:
    std::unique_ptr<uint8_t[]> ownedImage_;  // copy of the image when it is not permanent
    std::vector<uint8_t> emptyRecord_;       // zeros: what a damaged record reads as
    uint64_t recordBytes_ = 0;               // of the record area
    const uint8_t* records_ = nullptr;       // record area
    const uint8_t* positions_ = nullptr;     // item count + 1 entries of positionWidth_ bytes
    const uint8_t* buckets_ = nullptr;       // 2^hashBits_ + 1 entries of bucketWidth_ bytes
    uint32_t positionWidth_ = 0;             // 1..4
    uint32_t bucketWidth_ = 0;               // 1..4
    uint32_t hashBits_ = 0;                  // <= 31
};

struct BucketStatistics {
    std::vector<uint32_t> bucketOf;    // bucket of each item
    std::vector<uint32_t> itemCounts;  // per bucket
    std::vector<uint64_t> byteCounts;  // per bucket
    uint32_t largestItems = 0;
    uint64_t largestBytes = 0;
};

class MutablePackedArray final : public PackedArray {
public:
    void keyRange(const uint8_t*, uint32_t& start, uint32_t& count) const override {
        start = 0;
        count = itemCount_;
    }
    const uint8_t* itemAt(uint32_t index) const override { return rows_[index].data(); }
    bool isSorted() const override { return true; }

    bool setFieldMap(const uint32_t* kinds, uint32_t keyCount, uint32_t fieldCount) {
        if (itemCount_ != 0 || keyCount == 0 || fieldCount < keyCount || kinds == nullptr) return false;
        kinds_.assign(kinds, kinds + fieldCount);
        keyCount_ = keyCount;
        fieldCount_ = fieldCount;
        return true;
    }

    bool addItem(const void* const* fields) {
        if (fieldCount_ == 0 || fields == nullptr) return false;
        try {
            if (rows_.capacity() < itemCount_ + 1) rows_.reserve(std::bit_ceil(itemCount_ + 1u));
            std::vector<uint8_t> row;
            for (uint32_t f = 0; f < fieldCount_; ++f) {
                const auto* value = static_cast<const uint8_t*>(fields[f]);
                uint32_t k = kinds_[f];
                if (k == PACKED_FIELD_STRING) {
                    row.insert(row.end(), value,
                               value + std::strlen(static_cast<const char*>(fields[f])) + 1);
                } else if (isKnownKind(k)) {
                    uint8_t bytes[4];
                    uint32_t v = k == PACKED_FIELD_UINT32   ? *static_cast<const uint32_t*>(fields[f])
                                 : k == PACKED_FIELD_UINT16 ? *static_cast<const uint16_t*>(fields[f])
                                                            : *value;
                    writeLE(bytes, v, fixedWidth(k));
                    row.insert(row.end(), bytes, bytes + fixedWidth(k));
                }
            }
            uint32_t first, count;
            findItems(row.data(), first, count);
            rows_.insert(rows_.begin() + first + count, std::move(row));
        } catch (const std::bad_alloc&) {
            return false;
        }
        ++itemCount_;
        return true;
    }

    uint64_t recordBytes() const {
        uint64_t total = 0;
        for (const auto& row : rows_) total += row.size();
        return total;
    }

    size_t dumpSorted(uint8_t* buffer, size_t bufferSize, bool withOffsetIndex) const {
        uint64_t records = recordBytes();
        uint64_t plain = kSortedHeader + fieldCount_ + records;
        uint64_t size = withOffsetIndex ? roundUp16(plain) + 4ull * itemCount_ + 4 : plain;
        if (size > UINT32_MAX) return 0;
        if (buffer == nullptr) return size;
        if (bufferSize < size) return 0;
        writeHeaderAndKinds(buffer, size, kSortedMagic, kSortedHeader, plain, records);
        uint8_t* out = buffer + kSortedHeader + fieldCount_;
        for (const auto& row : rows_) out = std::copy(row.begin(), row.end(), out);
        if (withOffsetIndex && !addOffsetIndex(buffer, bufferSize)) return 0;
        return size;
    }

    size_t dumpHashed(uint8_t* buffer, size_t bufferSize, uint32_t bits, uint32_t targetBucketBytes) const {
        if (itemCount_ == 0 || bits > 31) return 0;
        if (bits == 0) bits = chooseHashBits(targetBucketBytes);
        if (bits == 0) return 0;
        BucketStatistics stats = analyseBuckets(bits);
        uint64_t records = recordBytes();
        uint32_t positionWidth = entryWidth(records), bucketWidth = entryWidth(itemCount_);
        uint64_t buckets = (uint64_t{1} << bits) + 1;
        uint64_t bucketOffset = kHashedHeader + fieldCount_;
        uint64_t positionOffset = bucketOffset + buckets * bucketWidth;
        uint64_t recordArea = positionOffset + (uint64_t{itemCount_} + 1) * positionWidth;
        uint64_t size = recordArea + records;
        if (size > UINT32_MAX) return 0;
        if (buffer == nullptr) return size;
        if (bufferSize < size) return 0;

        writeHeaderAndKinds(buffer, size, kHashedMagic, kHashedHeader, size, recordArea);
        writeLE(buffer + 64, kHashedHeader, 4);
        writeLE(buffer + 72, static_cast<uint32_t>(bucketOffset), 4);
        writeLE(buffer + 80, static_cast<uint32_t>(positionOffset), 4);
        writeLE(buffer + 88, positionWidth, 4);
        writeLE(buffer + 92, bucketWidth, 4);
        writeLE(buffer + 96, bits, 4);
        writeLE(buffer + 100, kHashedHeader, 4);
        writeLE(buffer + 104, stats.largestItems, 4);
        writeLE(buffer + 112, static_cast<uint32_t>(stats.largestBytes), 4);
        writeLE(buffer + 120, static_cast<uint32_t>(records), 4);

        // Items of bucket b take the slots after those of buckets before it, in their table order.
        std::vector<uint32_t> next(buckets);
        uint32_t first = 0;
        for (uint64_t b = 0; b + 1 < buckets; ++b) {
            writeLE(buffer + bucketOffset + b * bucketWidth, first, bucketWidth);
            next[b] = first;
            first += stats.itemCounts[b];
        }
        writeLE(buffer + bucketOffset + (buckets - 1) * bucketWidth, itemCount_, bucketWidth);
        std::vector<uint32_t> slotOf(itemCount_);
        for (uint32_t i = 0; i < itemCount_; ++i) slotOf[i] = next[stats.bucketOf[i]]++;
        std::vector<uint32_t> itemInSlot(itemCount_);
        for (uint32_t i = 0; i < itemCount_; ++i) itemInSlot[slotOf[i]] = i;
        uint32_t position = 0;
        for (uint32_t slot = 0; slot < itemCount_; ++slot) {
            const auto& row = rows_[itemInSlot[slot]];
            writeLE(buffer + positionOffset + uint64_t{slot} * positionWidth, position, positionWidth);
            std::memcpy(buffer + recordArea + position, row.data(), row.size());
            position += static_cast<uint32_t>(row.size());
        }
        writeLE(buffer + positionOffset + uint64_t{itemCount_} * positionWidth, position, positionWidth);

        std::printf(
            "%u items, hash %u bits, hash entry:%u, size of hash table %u bytes, size of pos items : %u, "
            "size of data : %u max bytes\n",
            itemCount_, bits, bucketWidth, static_cast<unsigned>(buckets * bucketWidth), positionWidth,
            static_cast<unsigned>(stats.largestBytes));
        for (uint32_t f = 0; f < fieldCount_; ++f)
            std::printf("field %u : kind %u, %s\n", f, kinds_[f], f < keyCount_ ? "key" : "nokey");
        return size;
    }

private:
    // The words both forms share (16: end of the kind bytes, 24: total size, 32: items, 40: records or
    // record area, 48: fields, 56: keys) and the kind bytes right after the header.
    void writeHeaderAndKinds(uint8_t* buffer, uint64_t size, const char* magic, uint32_t headerSize,
                             uint64_t total, uint64_t word40) const {
        std::memset(buffer, 0, size);
        std::memcpy(buffer, magic, 16);
        writeLE(buffer + 16, headerSize + fieldCount_, 4);
        writeLE(buffer + 24, static_cast<uint32_t>(total), 4);
        writeLE(buffer + 32, itemCount_, 4);
        writeLE(buffer + 40, static_cast<uint32_t>(word40), 4);
        writeLE(buffer + 48, fieldCount_, 4);
        writeLE(buffer + 56, keyCount_, 4);
        for (uint32_t f = 0; f < fieldCount_; ++f) buffer[headerSize + f] = static_cast<uint8_t>(kinds_[f]);
    }

    static uint64_t roundUp16(uint64_t n) { return (n + 15) & ~uint64_t{15}; }

    static bool addOffsetIndex(uint8_t* image, size_t bufferSize) {
        if (std::memcmp(image, kSortedMagic, 16) != 0 || read32(image + 20) != 0) return false;
        uint64_t end = read32(image + 24);
        uint32_t items = read32(image + 32), fieldCount = read32(image + 48), keyCount = read32(image + 56);
        if (end != kSortedHeader + uint64_t{fieldCount} + read32(image + 40) || keyCount == 0 ||
            keyCount > fieldCount)
            return false;
        uint64_t indexOffset = roundUp16(end);
        uint64_t total = indexOffset + 4ull * items + 4;
        if (total > bufferSize) return false;
        std::memset(image + end, 0, indexOffset - end);
        const uint8_t* records = image + read32(image + 16);
        uint32_t offset = 0;
        for (uint32_t i = 0; i < items; ++i) {
            writeLE(image + indexOffset + 4ull * i, offset, 4);
            uint32_t length = 0;
            for (uint32_t f = 0; f < fieldCount; ++f)
                length += fieldLength(image[kSortedHeader + f], records + offset + length);
            offset += length;
        }
        writeLE(image + indexOffset + 4ull * items, 0, 4);
        writeLE(image + 20, static_cast<uint32_t>(indexOffset), 4);
        writeLE(image + 24, static_cast<uint32_t>(total), 4);
        return true;
    }

    BucketStatistics analyseBuckets(uint32_t bits) const {
        BucketStatistics stats;
        size_t buckets = size_t{1} << bits;
        stats.bucketOf.resize(itemCount_);
        stats.itemCounts.assign(buckets, 0);
        stats.byteCounts.assign(buckets, 0);
        for (uint32_t i = 0; i < itemCount_; ++i) {
            uint32_t b = keyHash(rows_[i].data(), bits);
            stats.bucketOf[i] = b;
            stats.largestItems = std::max(stats.largestItems, ++stats.itemCounts[b]);
            stats.largestBytes = std::max(stats.largestBytes, stats.byteCounts[b] += rows_[i].size());
        }
        return stats;
    }

    uint32_t chooseHashBits(uint32_t targetBucketBytes) const {
        if (targetBucketBytes == 0) return 0;
        uint32_t best = 0;
        uint64_t bestBytes = UINT64_MAX;
        for (uint32_t bits = 4; bits <= 19; ++bits) {
            BucketStatistics stats = analyseBuckets(bits);
            std::printf("analysis result for %u bits : %u max items,%u max bytes, %u hash entry\n", bits,
                        stats.largestItems, static_cast<unsigned>(stats.largestBytes),
                        entryWidth(itemCount_));
            if (stats.largestBytes < targetBucketBytes) return bits;
            if (stats.largestBytes < bestBytes) {
                best = bits;
                bestBytes = stats.largestBytes;
            }
        }
        return best;
    }

    std::vector<std::vector<uint8_t>> rows_;  // serialised rows in key order; equal keys in insertion order
};

PackedArray* table(IMMUTABLE_PACKEDARRAY_HANDLE handle) {
    return reinterpret_cast<PackedArray*>(handle);
}
MutablePackedArray* table(MUTABLE_PACKEDARRAY_HANDLE handle) {
    return reinterpret_cast<MutablePackedArray*>(handle);
}

template <typename T>
T numberAt(IMMUTABLE_PACKEDARRAY_HANDLE handle, uint32_t row, uint32_t column, uint32_t kind) {
    if (handle == nullptr) return 0;
    const PackedArray* array = table(handle);
    if (column >= array->fieldCount() || array->kind(column) != kind) return 0;
    return static_cast<T>(packedArrayNumberIn(kind, array->fieldAt(row, column)));
}

}  // namespace

IMMUTABLE_PACKEDARRAY_HANDLE openImmutablePackedArray(const void* image, size_t size,
                                                      int isPermanentPointer) {
    if (image == nullptr) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(image);
    std::unique_ptr<ImmutablePackedArray> candidates[] = {std::make_unique<ImmutablePackedArraySorted>(),
                                                          std::make_unique<ImmutablePackedArrayHashed>()};
    for (auto& candidate : candidates) {
        try {
            if (candidate->loadFromData(bytes, size, isPermanentPointer != 0))
                return reinterpret_cast<IMMUTABLE_PACKEDARRAY_HANDLE>(
                    static_cast<PackedArray*>(candidate.release()));
        } catch (const std::bad_alloc&) {
        }
    }
    return nullptr;
}

void findPackedArrayItems(IMMUTABLE_PACKEDARRAY_HANDLE handle, const void* keyRecord, uint32_t* first,
                          uint32_t* count) {
    uint32_t f = 0, n = 0;
    if (handle != nullptr) table(handle)->findItems(static_cast<const uint8_t*>(keyRecord), f, n);
    if (first != nullptr) *first = f;
    if (count != nullptr) *count = n;
}

const uint8_t* packedArrayFieldAt(IMMUTABLE_PACKEDARRAY_HANDLE handle, uint32_t row, uint32_t column) {
    return handle == nullptr ? nullptr : table(handle)->fieldAt(row, column);
}

uint32_t packedArrayFieldsAt(IMMUTABLE_PACKEDARRAY_HANDLE handle, uint32_t row, const uint8_t** fields,
                             uint32_t count) {
    return handle == nullptr ? 0 : table(handle)->fieldsAt(row, fields, count);
}

uint32_t packedArrayNumberIn(uint32_t kind, const uint8_t* field) {
    return field == nullptr ? 0 : readLE(field, fixedWidth(kind));
}

uint32_t packedArrayUInt32At(IMMUTABLE_PACKEDARRAY_HANDLE handle, uint32_t row, uint32_t column) {
    return numberAt<uint32_t>(handle, row, column, PACKED_FIELD_UINT32);
}

uint16_t packedArrayUInt16At(IMMUTABLE_PACKEDARRAY_HANDLE handle, uint32_t row, uint32_t column) {
    return numberAt<uint16_t>(handle, row, column, PACKED_FIELD_UINT16);
}

uint8_t packedArrayUInt8At(IMMUTABLE_PACKEDARRAY_HANDLE handle, uint32_t row, uint32_t column) {
    return numberAt<uint8_t>(handle, row, column, PACKED_FIELD_UINT8);
}

uint32_t packedArrayItemCount(IMMUTABLE_PACKEDARRAY_HANDLE handle) {
    return handle == nullptr ? 0 : table(handle)->itemCount();
}

uint32_t packedArrayKeyCount(IMMUTABLE_PACKEDARRAY_HANDLE handle) {
    return handle == nullptr ? 0 : table(handle)->keyCount();
}

uint32_t packedArrayFieldCount(IMMUTABLE_PACKEDARRAY_HANDLE handle) {
    return handle == nullptr ? 0 : table(handle)->fieldCount();
}

uint32_t packedArrayFieldKind(IMMUTABLE_PACKEDARRAY_HANDLE handle, uint32_t column) {
    if (handle == nullptr || column >= table(handle)->fieldCount()) return UINT32_MAX;
    return table(handle)->kind(column);
}

bool packedArrayIsSorted(IMMUTABLE_PACKEDARRAY_HANDLE handle) {
    return handle != nullptr && table(handle)->isSorted();
}

void closeImmutablePackedArray(IMMUTABLE_PACKEDARRAY_HANDLE handle) {
    delete table(handle);
}

MUTABLE_PACKEDARRAY_HANDLE newMutablePackedArray() {
    return reinterpret_cast<MUTABLE_PACKEDARRAY_HANDLE>(new (std::nothrow) MutablePackedArray());
}

int setMutablePackedArrayFieldMap(MUTABLE_PACKEDARRAY_HANDLE handle, const uint32_t* kinds, uint32_t keyCount,
                                  uint32_t fieldCount) {
    return handle != nullptr && table(handle)->setFieldMap(kinds, keyCount, fieldCount) ? 1 : 0;
}

int addMutablePackedArrayItem(MUTABLE_PACKEDARRAY_HANDLE handle, const void* const* fields) {
    return handle != nullptr && table(handle)->addItem(fields) ? 1 : 0;
}

size_t dumpPackedArray(MUTABLE_PACKEDARRAY_HANDLE handle, void* buffer, size_t bufferSize, uint32_t hashBits,
                       uint32_t targetBucketBytes, int withOffsetIndex) {
    if (handle == nullptr || table(handle)->fieldCount() == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    try {
        if (hashBits != 0 || targetBucketBytes != 0)
            return table(handle)->dumpHashed(out, bufferSize, hashBits, targetBucketBytes);
        return table(handle)->dumpSorted(out, bufferSize, withOffsetIndex != 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void closeMutablePackedArray(MUTABLE_PACKEDARRAY_HANDLE handle) {
    delete table(handle);
}
