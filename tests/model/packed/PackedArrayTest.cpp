/*
 * Checks the packed table format end to end. QVMutablePackedArray and the C builder make sorted
 * (PackedArrayDump) and hashed (PackedHashArray) images of keyed rows, and QVPackedArray or the C
 * handle API opens them and finds rows by key. The tests pin the byte layout of both headers, the
 * order of equal keys, the insertion points of absent keys, compound numeric keys and the
 * builder's refusals. Truncated and byte-altered images must either be refused or be read without
 * leaving the image. Zipped images, background loading and the key memory of QVPackedTableFile
 * come last.
 */
#include "model/packed/PackedArray.h"
#include "model/packed/QVPackedArray.h"
#include "model/packed/QVPackedTableFile.h"

#include "support/TempHome.h"
#include "support/ZipTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

// One row of the test tables, with its fields in the order of kKinds.
struct Row {
    std::string word;
    uint8_t category;
    uint16_t unit;
};

// A unit-name table in the shape the application reads: word, category (8-bit), unit id (16-bit).
const std::vector<Row> kRows = {
    {"meter", 11, 1223},
    {"m", 11, 1223},
    {"m", 15, 1510},
    {"m", 18, 1905},
    {"ft", 11, 1210},
    {"foot", 11, 1210},
    {"gallon", 20, 2130},
    {"kg", 13, 1311},
    {"l", 20, 2115},
    {"zz", 1, 1},
    {"\xc3\xa9t\xc3\xa9", 18, 1911},  // UTF-8 key
};

// The field kinds of every test row; with a key count of 1, only the first field, the word, is the
// key.
const uint32_t kKinds[] = {PACKED_FIELD_STRING, PACKED_FIELD_UINT8, PACKED_FIELD_UINT16};

// Each row is handed over as an array of pointers, one per field in kind order. Failures are
// recorded without stopping the test, and the table is returned for chaining.
QVMutablePackedArray& fill(QVMutablePackedArray& table, const std::vector<Row>& rows) {
    EXPECT_TRUE(table.setFieldMap(kKinds, 1, 3));
    for (const Row& row : rows) {
        const void* fields[] = {row.word.c_str(), &row.category, &row.unit};
        EXPECT_TRUE(table.addItem(fields));
    }
    return table;
}

// The image in a heap block of exactly its size, so that a read past its end is caught by the sanitizer.
struct ExactImage {
    // A zero size still allocates one byte, so data is never null; only the first size bytes are
    // copied, which is how the truncation test takes each prefix.
    explicit ExactImage(const std::vector<uint8_t>& bytes, size_t size)
        : data(new uint8_t[std::max<size_t>(size, 1)]), size(size) {
        std::memcpy(data.get(), bytes.data(), size);
    }
    std::unique_ptr<uint8_t[]> data;
    size_t size;
};

// Builds kRows, or the given rows, into either image form; a failed build is a test failure and
// yields an empty vector.
std::vector<uint8_t> image(bool sorted, const std::vector<Row>& rows = kRows) {
    QVMutablePackedArray table;
    fill(table, rows);
    auto bytes = sorted ? table.sortedData() : table.data();
    EXPECT_TRUE(bytes);
    return bytes.value_or(std::vector<uint8_t>{});
}

// Reads a little-endian 32-bit header field; the top byte is widened to uint32 before the shift by
// 24, so a byte of 0x80 or more does not shift into an int's sign bit.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Every word of kRows answers its rows, in insertion order, through the reader.
void expectAllRows(const QVPackedArray& table) {
    for (const Row& row : kRows) {
        QVPackedRange range = table.itemsForKey(row.word);
        std::vector<uint16_t> units;
        for (uint32_t i = range.location; i < range.location + range.length; ++i) {
            EXPECT_EQ(table.stringAtLocation(i, 0), row.word);
            units.push_back(static_cast<uint16_t>(table.unsignedInt16AtLocation(i, 2)));
            // The row read whole answers as its fields read one by one.
            const QVPackedRow whole = table.rowAtLocation(i);
            EXPECT_EQ(whole.stringAt(0), row.word);
            EXPECT_EQ(whole.numberAt(1, PACKED_FIELD_UINT8), table.unsignedInt8AtLocation(i, 1));
            EXPECT_EQ(whole.numberAt(2, PACKED_FIELD_UINT16), units.back());
        }
        // A key's rows form one run, so its units must equal kRows' units for that word in
        // insertion order: m gives 1223, 1510, 1905.
        std::vector<uint16_t> expected;
        for (const Row& other : kRows)
            if (other.word == row.word) expected.push_back(other.unit);
        EXPECT_EQ(units, expected) << row.word;
    }
    // An absent word and the empty string both give an empty range.
    EXPECT_EQ(table.itemsForKey("absent").length, 0u);
    EXPECT_EQ(table.itemsForKey("").length, 0u);
}

// Three images are read: the sorted and hashed images from the C++ builder, and a plain sorted
// dump made through the C API. Each is read in all four mixes of the permanent and background
// flags.
TEST(PackedArray, BothImageFormsRoundTripInPlaceAndCopied) {
    std::vector<std::vector<uint8_t>> images = {image(true), image(false)};
    // The sorted form without its offset index is read by walking the records.
    QVMutablePackedArray table;
    fill(table, kRows);
    MUTABLE_PACKEDARRAY_HANDLE raw = newMutablePackedArray();
    setMutablePackedArrayFieldMap(raw, kKinds, 1, 3);
    for (const Row& row : kRows) {
        const void* fields[] = {row.word.c_str(), &row.category, &row.unit};
        addMutablePackedArrayItem(raw, fields);
    }
    // With no buffer, dumpPackedArray returns the size it needs; a buffer one byte short gets
    // nothing and the call returns 0.
    size_t size = dumpPackedArray(raw, nullptr, 0, 0, 0, 0);
    std::vector<uint8_t> plain(size);
    EXPECT_EQ(dumpPackedArray(raw, plain.data(), size - 1, 0, 0, 0), 0u);  // buffer too small
    ASSERT_EQ(dumpPackedArray(raw, plain.data(), size, 0, 0, 0), size);
    closeMutablePackedArray(raw);
    images.push_back(plain);

    for (const auto& bytes : images) {
        for (bool permanent : {true, false}) {
            for (bool background : {true, false}) {
                QVPackedArray reader(bytes, permanent, background);
                ASSERT_TRUE(reader.hasTable());
                expectAllRows(reader);
                // m has three rows, in categories 11, 15 and 18, so the second reads 15.
                QVPackedRange m = reader.itemsForKey("m");
                EXPECT_EQ(m.length, 3u);
                EXPECT_EQ(reader.unsignedInt8AtLocation(m.location + 1, 1), 15u);
                EXPECT_EQ(reader.unsignedIntegerAtLocation(m.location, 2), 0u);  // wrong kind reads nothing
                const QVPackedRow second = reader.rowAtLocation(m.location + 1);
                EXPECT_EQ(second.numberAt(1, PACKED_FIELD_UINT8), 15u);
                // A field read with the wrong kind, or as a string when it is a number, gives 0 or
                // an empty string.
                EXPECT_EQ(second.numberAt(2, PACKED_FIELD_UINT32), 0u);
                EXPECT_EQ(second.stringAt(1), "");
                EXPECT_EQ(second.numberAt(0, PACKED_FIELD_UINT8), 0u);
                EXPECT_EQ(second.stringAt(3), "");  // past the last field
                // kRows has 11 rows, so location 11 is one past the last, and that row reads as
                // empty and 0.
                const QVPackedRow beyond = reader.rowAtLocation(static_cast<uint32_t>(kRows.size()));
                EXPECT_EQ(beyond.stringAt(0), "");
                EXPECT_EQ(beyond.numberAt(2, PACKED_FIELD_UINT16), 0u);
                // The last record of the plain sorted image ends the image: its number is no string.
                QVPackedRange last = reader.itemsForKey("\xc3\xa9t\xc3\xa9");
                ASSERT_EQ(last.length, 1u);
                EXPECT_EQ(reader.stringAtLocation(last.location, 2), "");
            }
        }
    }
}

// Two rows inserted b then a come out sorted, with a first. The 64-byte header starts with the
// 16-byte name and its NUL, and the value at 24 is the whole image, 64 + 16 + 12 = 92 bytes. The
// values at 32, 40, 48 and 56 match the row count 2, the 10 record bytes, the 3 fields and the 1
// key field.
TEST(PackedArray, SortedImageIsLaidOutByteForByte) {
    std::vector<uint8_t> bytes = image(true, {{"b", 2, 0x0302}, {"a", 1, 0x0201}});
    std::vector<uint8_t> expected(64, 0);
    std::memcpy(expected.data(), "PackedArrayDump", 16);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) expected[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(16, 67);  // records follow the three kind bytes
    put(20, 80);  // 67 + 10 record bytes = 77, padded to 80
    put(24, 80 + 4 * 2 + 4);
    put(32, 2);
    put(40, 10);
    put(48, 3);
    put(56, 1);
    // First the three kind bytes, then each record: the word with its NUL, the uint8, and the
    // uint16 low byte first (0x0201 as 01 02), then padding up to 80.
    for (uint8_t b :
         std::initializer_list<uint8_t>{1, 3, 2, 'a', 0, 1, 0x01, 0x02, 'b', 0, 2, 0x02, 0x03, 0, 0, 0})
        expected.push_back(b);
    // The offset index holds 0 and 5, since each record is 5 bytes, followed by 4 more bytes that
    // complete the 92.
    for (uint8_t b : std::initializer_list<uint8_t>{0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0})
        expected.push_back(b);
    EXPECT_EQ(bytes, expected);
}

// The hashed header is 128 bytes with the kind bytes after it, so the bucket table starts at 131.
// With 4 bits it has 2^4 + 1 = 17 one-byte entries, which puts the position table at 148. Its 12
// one-byte entries (rows + 1) put the records at 160, and the records plus their length at 120 end
// the image.
TEST(PackedArray, HashedImageHeaderAndTables) {
    std::vector<uint8_t> bytes = image(false);
    ASSERT_EQ(std::memcmp(bytes.data(), "PackedHashArray", 16), 0);
    uint32_t bits = le32(bytes, 96), bucketWidth = le32(bytes, 92), positionWidth = le32(bytes, 88);
    EXPECT_EQ(bits, 4u);  // a small table fits the 2048-byte target with the fewest bits
    EXPECT_EQ(le32(bytes, 24), bytes.size());
    EXPECT_EQ(le32(bytes, 32), kRows.size());
    EXPECT_EQ(le32(bytes, 72), 128u + 3);
    EXPECT_EQ(bucketWidth, 1u);
    EXPECT_EQ(positionWidth, 1u);
    EXPECT_EQ(le32(bytes, 80), 128u + 3 + ((1u << bits) + 1) * bucketWidth);
    // The extra bucket entry closes the last bucket and holds the row count, 11.
    EXPECT_EQ(bytes[le32(bytes, 72) + (1u << bits)], kRows.size());  // the last bucket entry
    EXPECT_EQ(le32(bytes, 40), le32(bytes, 80) + (kRows.size() + 1) * positionWidth);
    EXPECT_EQ(le32(bytes, 40) + le32(bytes, 120), bytes.size());

    // Position entries widen when the record bytes plus one no longer fit in a byte.
    for (auto [length, width] : {std::pair{253u, 1u}, std::pair{254u, 2u}}) {
        // A word of length - 3 chars, its NUL, a uint8 and a uint16 take length + 1 record bytes.
        // For 253 that is 254, and 254 + 1 still fits a byte. For 254 it is 255, and 256 does not
        // fit, so the entries widen to two bytes.
        std::vector<uint8_t> one = image(false, {{std::string(length - 3, 'w'), 1, 1}});
        EXPECT_EQ(le32(one, 120), length + 1);
        EXPECT_EQ(le32(one, 88), width) << length;
    }
}

// Keys b, d three times and f sit at rows 0 to 4. An absent key gets count 0 and, as first, the
// row where it would be inserted: c at 1, e at 4, g at the end, 5.
TEST(PackedArray, SearchAnswersRunsAndInsertionPoints) {
    std::vector<uint8_t> bytes =
        image(true, {{"b", 0, 1}, {"d", 0, 2}, {"d", 0, 3}, {"d", 0, 4}, {"f", 0, 5}});
    IMMUTABLE_PACKEDARRAY_HANDLE handle = openImmutablePackedArray(bytes.data(), bytes.size(), 1);
    ASSERT_NE(handle, nullptr);
    struct Case {
        const char* key;
        uint32_t first, count;
    } cases[] = {{"a", 0, 0}, {"b", 0, 1}, {"c", 1, 0}, {"d", 1, 3}, {"e", 4, 0}, {"f", 4, 1}, {"g", 5, 0}};
    for (const auto& c : cases) {
        // Both outputs start at 99, so a call that left either untouched would fail.
        uint32_t first = 99, count = 99;
        findPackedArrayItems(handle, c.key, &first, &count);
        EXPECT_EQ(first, c.first) << c.key;
        EXPECT_EQ(count, c.count) << c.key;
    }
    EXPECT_EQ(packedArrayUInt16At(handle, 3, 2), 4u);  // equal keys keep their insertion order
    closeImmutablePackedArray(handle);
}

// Two key fields, a uint16 and a uint32, form a compound key; the rows are inserted out of order,
// and the pair (2, 70000) occurs twice.
TEST(PackedArray, NumericAndCompoundKeys) {
    const uint32_t kinds[] = {PACKED_FIELD_UINT16, PACKED_FIELD_UINT32, PACKED_FIELD_STRING};
    QVMutablePackedArray table;
    ASSERT_TRUE(table.setFieldMap(kinds, 2, 3));
    uint16_t majors[] = {300, 2, 300, 2};
    uint32_t minors[] = {7, 70000, 6, 70000};
    const char* names[] = {"c", "a", "b", "a2"};
    for (int i = 0; i < 4; ++i) {
        const void* fields[] = {&majors[i], &minors[i], names[i]};
        ASSERT_TRUE(table.addItem(fields));
    }
    EXPECT_FALSE(table.setFieldMap(kinds, 1, 3));  // rows exist already
    for (auto bytes : {*table.data(), *table.sortedData()}) {
        IMMUTABLE_PACKEDARRAY_HANDLE handle = openImmutablePackedArray(bytes.data(), bytes.size(), 0);
        ASSERT_NE(handle, nullptr);
        // A compound key is passed as the key fields laid end to end, each little-endian: 2 bytes,
        // then 4.
        uint8_t key[6] = {2, 0, 0x70, 0x11, 0x01, 0};  // 2, 70000
        uint32_t first, count;
        findPackedArrayItems(handle, key, &first, &count);
        ASSERT_EQ(count, 2u);
        // Rows with equal keys keep their insertion order, so a comes first and a2 second.
        EXPECT_STREQ(reinterpret_cast<const char*>(packedArrayFieldAt(handle, first + 1, 2)), "a2");
        uint8_t other[6] = {0x2c, 0x01, 6, 0, 0, 0};  // 300, 6
        findPackedArrayItems(handle, other, &first, &count);
        ASSERT_EQ(count, 1u);
        EXPECT_STREQ(reinterpret_cast<const char*>(packedArrayFieldAt(handle, first, 2)), "b");
        closeImmutablePackedArray(handle);
    }
    QVPackedArray reader(*table.data(), false, false);
    EXPECT_EQ(reader.itemsForKey("a").length, 0u);  // not a single string key: nothing to compare with
}

// A key count of 0, or more than the fields, is refused, as is a row before any field map. A table
// with no rows has no hashed image but does have a sorted one, which loads and answers nothing.
TEST(PackedArray, BuilderRefusals) {
    QVMutablePackedArray table;
    EXPECT_FALSE(table.setFieldMap(kKinds, 0, 3));
    EXPECT_FALSE(table.setFieldMap(kKinds, 3, 2));
    const void* fields[] = {"x", nullptr, nullptr};
    EXPECT_FALSE(table.addItem(fields));  // no field map yet
    ASSERT_TRUE(table.setFieldMap(kKinds, 1, 3));
    EXPECT_FALSE(table.data().has_value());  // no rows: no hashed image
    ASSERT_TRUE(table.sortedData().has_value());
    QVPackedArray empty(*table.sortedData(), false, false);
    EXPECT_TRUE(empty.hasTable());
    EXPECT_EQ(empty.itemsForKey("x").length, 0u);
}

TEST(PackedArray, TruncatedImagesAreRefused) {
    for (bool sorted : {true, false}) {
        std::vector<uint8_t> bytes = image(sorted);
        // Every proper prefix of each image, down to zero bytes, is refused by the C open.
        for (size_t size = 0; size < bytes.size(); ++size) {
            ExactImage exact(bytes, size);
            IMMUTABLE_PACKEDARRAY_HANDLE handle = openImmutablePackedArray(exact.data.get(), size, 1);
            EXPECT_EQ(handle, nullptr) << "sorted " << sorted << " size " << size;
            closeImmutablePackedArray(handle);
        }
    }
}

// Each byte of each image is set in turn to 0, to 0xff, to its value with the low bit flipped, and
// to its value plus 8, and each result is opened both permanent and not. A refused image must
// still answer lookups with nothing, and a loaded one must read all its rows alike through both
// paths.
TEST(PackedArray, AlteredImagesLoadAsNoTableOrReadOnlyInside) {
    for (bool sorted : {true, false}) {
        std::vector<uint8_t> original = image(sorted);
        int refused = 0;
        for (size_t at = 0; at < original.size(); ++at) {
            for (uint8_t value :
                 {uint8_t(0), uint8_t(0xff), uint8_t(original[at] ^ 0x01), uint8_t(original[at] + 8)}) {
                std::vector<uint8_t> bytes = original;
                bytes[at] = value;
                for (bool permanent : {true, false}) {
                    ExactImage exact(bytes, bytes.size());
                    QVPackedArray reader(std::span<const uint8_t>(exact.data.get(), exact.size), permanent,
                                         false);
                    if (!reader.hasTable()) {
                        ++refused;
                        EXPECT_EQ(reader.itemsForKey("m").length, 0u);
                        continue;
                    }
                    // Whatever loads must be readable everywhere without leaving the image.
                    for (const Row& row : kRows) {
                        QVPackedRange range = reader.itemsForKey(row.word);
                        for (uint32_t i = range.location; i < range.location + range.length; ++i) {
                            reader.stringAtLocation(i, 0);
                            reader.unsignedInt8AtLocation(i, 1);
                            reader.unsignedInt16AtLocation(i, 2);
                            const QVPackedRow whole = reader.rowAtLocation(i);
                            EXPECT_EQ(whole.stringAt(0), reader.stringAtLocation(i, 0));
                            EXPECT_EQ(whole.numberAt(2, PACKED_FIELD_UINT16),
                                      reader.unsignedInt16AtLocation(i, 2));
                        }
                    }
                }
            }
        }
        // At least one alteration in each form must be refused.
        EXPECT_GT(refused, 0);
    }
    // Header values the loader must refuse outright.
    std::vector<uint8_t> bytes = image(true);
    // Writes the low two bytes: a key count of 0, or of 4 against 3 fields, and 0xffff at 24 or
    // 40, which is beyond the image.
    for (auto [at, value] :
         {std::pair{56, 0u}, std::pair{56, 4u}, std::pair{24, 0xffffu}, std::pair{40, 0xffffu}}) {
        std::vector<uint8_t> altered = bytes;
        altered[at] = static_cast<uint8_t>(value);
        altered[at + 1] = static_cast<uint8_t>(value >> 8);
        EXPECT_EQ(openImmutablePackedArray(altered.data(), altered.size(), 1), nullptr) << at;
    }
}

// A hashed table checks a record when it reads it: a record whose string lost its end is found by no
// key and reads as empty, and every other word still answers.
TEST(PackedArray, ADamagedRecordOfAHashedTableReadsAsNothing) {
    std::vector<uint8_t> bytes = image(false);
    const std::string word = "gallon";
    // Searching up to end() + 1 takes the word's NUL too, so the match is the whole record string
    // gallon, not a prefix of a longer string.
    auto at = std::search(bytes.begin(), bytes.end(), word.begin(), word.end() + 1);  // with its NUL
    ASSERT_NE(at, bytes.end());
    // Overwriting that NUL leaves the string unterminated inside its record.
    at[static_cast<long>(word.size())] = 'x';
    ExactImage exact(bytes, bytes.size());
    QVPackedArray reader(std::span<const uint8_t>(exact.data.get(), exact.size), true, false);
    ASSERT_TRUE(reader.hasTable());
    EXPECT_EQ(reader.itemsForKey(word).length, 0u);
    for (const Row& row : kRows) {
        if (row.word == word) continue;
        QVPackedRange range = reader.itemsForKey(row.word);
        EXPECT_GT(range.length, 0u) << row.word;
        for (uint32_t i = range.location; i < range.location + range.length; ++i)
            EXPECT_EQ(reader.stringAtLocation(i, 0), row.word);
    }
}

// A hashed table checks a bucket when it reads it: a bucket entry pushed past the items or back below
// its neighbour empties the buckets beside it, and whatever else answers still answers right.
TEST(PackedArray, ADamagedBucketOfAHashedTableReadsAsNothing) {
    const std::vector<uint8_t> original = image(false);
    const uint32_t bits = le32(original, 96), bucketTable = le32(original, 72);
    ASSERT_EQ(le32(original, 92), 1u);  // one byte per bucket entry
    // Each bucket entry after the first is set in turn to 12 (past the row count), to 0xff and to
    // 0.
    for (uint32_t b = 1; b < (1u << bits); ++b) {
        for (uint8_t value : {uint8_t(kRows.size() + 1), uint8_t(0xff), uint8_t(0)}) {
            std::vector<uint8_t> bytes = original;
            bytes[bucketTable + b] = value;
            ExactImage exact(bytes, bytes.size());
            QVPackedArray reader(std::span<const uint8_t>(exact.data.get(), exact.size), true, false);
            ASSERT_TRUE(reader.hasTable()) << b;
            size_t answered = 0;
            for (const Row& row : kRows) {
                QVPackedRange range = reader.itemsForKey(row.word);
                answered += range.length > 0;
                for (uint32_t i = range.location; i < range.location + range.length; ++i)
                    EXPECT_EQ(reader.stringAtLocation(i, 0), row.word) << b;
            }
            // Damage to one entry must not silence the whole table.
            EXPECT_GT(answered, 0u) << b;
        }
    }
}

// The reader takes a zip archive and reads its member named paf.paf; the same image stored under
// another name gives no table.
TEST(PackedArray, ZippedTableIsReadFromPafMember) {
    testsupport::TempHome home;
    std::vector<uint8_t> hashed = image(false);
    modeltest::writeZip(home.path() / "t.zip", {{"paf.paf", std::string(hashed.begin(), hashed.end())}});
    std::vector<uint8_t> zipped = modeltest::readBytes(home.path() / "t.zip");
    QVPackedArray reader(zipped, true, true);
    ASSERT_TRUE(reader.hasTable());
    expectAllRows(reader);

    modeltest::writeZip(home.path() / "u.zip", {{"other.paf", std::string(hashed.begin(), hashed.end())}});
    std::vector<uint8_t> wrongMember = modeltest::readBytes(home.path() / "u.zip");
    QVPackedArray none(wrongMember, true, true);
    EXPECT_FALSE(none.hasTable());
    EXPECT_EQ(none.itemsForKey("m").length, 0u);
}

TEST(PackedArray, LookupsRightAfterABackgroundStartWaitForTheLoad) {
    // A table big enough that its load is still running when the first lookups arrive.
    std::vector<Row> rows;
    for (int i = 0; i < 20000; ++i) rows.push_back({"word" + std::to_string(i), 1, static_cast<uint16_t>(i)});
    std::vector<uint8_t> bytes = image(false, rows);
    // Each round looks up word12345 right after a background load starts and must find its one
    // row, with unit 12345.
    for (int round = 0; round < 20; ++round) {
        QVPackedArray reader(bytes, true, true);
        QVPackedRange range = reader.itemsForKey("word12345");
        ASSERT_EQ(range.length, 1u);
        EXPECT_EQ(reader.unsignedInt16AtLocation(range.location, 2), 12345u);
    }
    // Destroying a reader whose load may still be running waits for it.
    for (int round = 0; round < 5; ++round) QVPackedArray discarded(bytes, false, true);
}

// rowsForKey must agree with a direct lookup in every case: when a key is asked the first time,
// when it is asked again, and when it is asked after kRememberedKeys + 1 new keys have filled the
// memory.
TEST(PackedArray, ATableFileRemembersTheRowsOfKeysAskedBefore) {
    testsupport::TempHome home;
    const std::vector<uint8_t> bytes = image(false);
    const auto path = home.path() / "t.paf";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto mapped = platform::MappedData::map(path);
    ASSERT_TRUE(mapped);
    const QVPackedTableFile file(mapped, false);
    const auto same = [&](const std::string& key) {
        const QVPackedRange remembered = file.rowsForKey(key), read = file.table().itemsForKey(key);
        EXPECT_EQ(remembered.location, read.location) << key;
        EXPECT_EQ(remembered.length, read.length) << key;
    };
    // Asked once, asked again, and asked only once the memory is full.
    for (int round = 0; round < 2; ++round) {
        for (const Row& row : kRows) same(row.word);
        same("absent");
    }
    for (std::size_t i = 0; i <= QVPackedTableFile::kRememberedKeys; ++i) same("w" + std::to_string(i));
    same("ft");
    same("gallon");
    // M differs from m only in case and must still agree with the direct lookup, so m's remembered
    // rows are not handed out for it.
    same("M");
}

}  // namespace
