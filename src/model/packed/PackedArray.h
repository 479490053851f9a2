// Packed tables: read-only tables of fixed-schema records kept in one memory image and looked up by their
// key fields without building per-record objects. Two image forms exist, "PackedArrayDump" (records in key
// order, optional offset index) and "PackedHashArray" (records grouped by a CRC-32 hash of the key). This is
// the handle interface over the table classes, including the builder that writes both forms. QVPackedArray.h
// wraps it for the unit and currency name tables.
#pragma once

#include <cstddef>
#include <cstdint>

enum PackedFieldKind : uint32_t {
    PACKED_FIELD_UINT32 = 0,  // 4 bytes, little-endian
    PACKED_FIELD_STRING = 1,  // UTF-8 bytes and their terminating NUL
    PACKED_FIELD_UINT16 = 2,  // 2 bytes, little-endian
    PACKED_FIELD_UINT8 = 3,   // 1 byte
};

struct IMMUTABLE_PACKEDARRAY_HANDLE__;
using IMMUTABLE_PACKEDARRAY_HANDLE = IMMUTABLE_PACKEDARRAY_HANDLE__*;
struct MUTABLE_PACKEDARRAY_HANDLE__;
using MUTABLE_PACKEDARRAY_HANDLE = MUTABLE_PACKEDARRAY_HANDLE__*;

// Opens an image of either form; none when it is neither or is damaged (every count, offset and width is
// checked against the image's own length). A hashed table's records are checked as they are read: one
// that does not fill its place reads as empty strings and zeros, and no key finds it. With
// isPermanentPointer the image is read in place and must outlive the handle; otherwise what is needed is
// copied.
IMMUTABLE_PACKEDARRAY_HANDLE openImmutablePackedArray(const void* image, size_t size, int isPermanentPointer);

// The rows whose key fields equal those of `keyRecord` (a record holding at least the key fields): first
// row and count. An absent key gives its insertion point and count 0 (0, 0 for a hashed table).
void findPackedArrayItems(IMMUTABLE_PACKEDARRAY_HANDLE handle, const void* keyRecord, uint32_t* first,
                          uint32_t* count);

// Fields of a row, read in place. A row or column out of range, or a field of another kind, gives
// nullptr or 0.
const uint8_t* packedArrayFieldAt(IMMUTABLE_PACKEDARRAY_HANDLE handle, uint32_t row, uint32_t column);
uint32_t packedArrayUInt32At(IMMUTABLE_PACKEDARRAY_HANDLE handle, uint32_t row, uint32_t column);
uint16_t packedArrayUInt16At(IMMUTABLE_PACKEDARRAY_HANDLE handle, uint32_t row, uint32_t column);
uint8_t packedArrayUInt8At(IMMUTABLE_PACKEDARRAY_HANDLE handle, uint32_t row, uint32_t column);
// The first `count` fields of a row, read in place in one walk of the row (each call above walks it from
// its start): how many were written, fewer when the table has fewer fields, 0 for a row out of range.
uint32_t packedArrayFieldsAt(IMMUTABLE_PACKEDARRAY_HANDLE handle, uint32_t row, const uint8_t** fields,
                             uint32_t count);
// The number a field of that kind holds; 0 for a string field or none.
uint32_t packedArrayNumberIn(uint32_t kind, const uint8_t* field);
uint32_t packedArrayItemCount(IMMUTABLE_PACKEDARRAY_HANDLE handle);
uint32_t packedArrayKeyCount(IMMUTABLE_PACKEDARRAY_HANDLE handle);
uint32_t packedArrayFieldCount(IMMUTABLE_PACKEDARRAY_HANDLE handle);
uint32_t packedArrayFieldKind(IMMUTABLE_PACKEDARRAY_HANDLE handle, uint32_t column);  // UINT32_MAX when none
bool packedArrayIsSorted(IMMUTABLE_PACKEDARRAY_HANDLE handle);
void closeImmutablePackedArray(IMMUTABLE_PACKEDARRAY_HANDLE handle);

MUTABLE_PACKEDARRAY_HANDLE newMutablePackedArray();
// 1, or 0 (nothing changed) when the table has rows already, keyCount is 0 or fieldCount < keyCount.
int setMutablePackedArrayFieldMap(MUTABLE_PACKEDARRAY_HANDLE handle, const uint32_t* kinds, uint32_t keyCount,
                                  uint32_t fieldCount);
// `fields` holds one pointer per field: to a uint32_t, a NUL-terminated string, a uint16_t or a uint8_t.
// Rows with equal keys keep their insertion order.
int addMutablePackedArrayItem(MUTABLE_PACKEDARRAY_HANDLE handle, const void* const* fields);
// Writes an image: hashed when hashBits or targetBucketBytes is non-zero, else sorted (with the offset
// index when asked). Without a buffer answers the size needed; 0 on failure or a buffer too small.
size_t dumpPackedArray(MUTABLE_PACKEDARRAY_HANDLE handle, void* buffer, size_t bufferSize, uint32_t hashBits,
                       uint32_t targetBucketBytes, int withOffsetIndex);
void closeMutablePackedArray(MUTABLE_PACKEDARRAY_HANDLE handle);
