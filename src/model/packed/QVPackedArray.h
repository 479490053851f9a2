// The packed-table reader used by the unit and currency name tables, and the builder that makes table
// images. A reader takes an image of either form (PackedArray.h) or a zip archive holding it as "paf.paf",
// optionally loading on a thread of its own; every lookup waits for that load to finish.
#pragma once

#include "model/packed/PackedArray.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A run of rows: the first row and how many.
struct QVPackedRange {
    uint32_t location = 0;
    uint32_t length = 0;
};

// A row's fields, found in one walk of the row where each accessor of QVPackedArray walks it from its
// start. Strings are read in place: they live as long as the table's image.
class QVPackedRow {
public:
    static constexpr uint32_t kMaxFields = 8;  // fields past these read as absent

    // The text of a string field; empty for a field of another kind or none.
    std::string_view stringAt(uint32_t column) const;
    // The value of a number field of that kind; 0 for a field of another kind or none.
    uint32_t numberAt(uint32_t column, PackedFieldKind kind) const;

private:
    friend class QVPackedArray;
    std::array<const uint8_t*, kMaxFields> fields_{};
    std::array<uint32_t, kMaxFields> kinds_{};
    uint32_t count_ = 0;  // fields found; 0 for a row out of range or no table
};

class QVPackedArray {
public:
    // With isPermanentPointer the caller keeps `data` alive and unchanged for the reader's lifetime and the
    // image is read in place; otherwise the bytes are copied first. A damaged image, or bytes that are
    // neither form nor a zip holding one, give a reader without a table: every lookup finds nothing.
    QVPackedArray(std::span<const uint8_t> data, bool isPermanentPointer, bool backgroundInit = true);
    ~QVPackedArray();
    QVPackedArray(const QVPackedArray&) = delete;
    QVPackedArray& operator=(const QVPackedArray&) = delete;

    void waitInitTermination() const;
    bool hasTable() const;

    // Rows filed under a string key (the table's single key field); allocates nothing.
    QVPackedRange itemsForKey(const std::string& key) const;
    QVPackedRange itemsForKey(const char* key) const;
    std::string stringAtLocation(uint32_t row, uint32_t column) const;
    uint32_t unsignedIntegerAtLocation(uint32_t row, uint32_t column) const;
    uint32_t unsignedInt16AtLocation(uint32_t row, uint32_t column) const;
    uint32_t unsignedInt8AtLocation(uint32_t row, uint32_t column) const;
    // Every field of a row at once, for a caller that reads several.
    QVPackedRow rowAtLocation(uint32_t row) const;

private:
    void performRealInitWork(std::span<const uint8_t> data);
    IMMUTABLE_PACKEDARRAY_HANDLE loadedHandle() const;

    bool isDataPermanentPointer_;
    std::vector<uint8_t> ownedData_;  // the caller's bytes, when they are not permanent
    std::vector<uint8_t>
        memoryUncompressedData_;  // "paf.paf" taken out of a zip; the handle reads it in place
    IMMUTABLE_PACKEDARRAY_HANDLE handle_ = nullptr;  // written only by the load, read after initDone_
    std::atomic<bool> initDone_{false};
    mutable std::mutex initLock_;  // with initFinished_: the load's completion
    mutable std::condition_variable initFinished_;
    std::thread worker_;  // the background load, joined on destruction
};

// Builds a table row by row and writes its image. Used by the table builder program, never at run time.
class QVMutablePackedArray {
public:
    QVMutablePackedArray();
    ~QVMutablePackedArray();
    QVMutablePackedArray(const QVMutablePackedArray&) = delete;
    QVMutablePackedArray& operator=(const QVMutablePackedArray&) = delete;

    bool setFieldMap(const uint32_t* kinds, uint32_t keyCount, uint32_t fieldCount);
    bool addItem(const void* const* fields);
    // A "PackedHashArray" image of the table; nullopt on failure (a table without rows has none).
    std::optional<std::vector<uint8_t>> data() const;
    // A "PackedArrayDump" image with its offset index; nullopt on failure.
    std::optional<std::vector<uint8_t>> sortedData() const;

private:
    MUTABLE_PACKEDARRAY_HANDLE handle_;
};
