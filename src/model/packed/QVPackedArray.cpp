/*
 * Implements the packed-table reader and builder over the PackedArray C calls. The reader's
 * constructor copies non-permanent bytes into ownedData_, then loads either on a worker thread or
 * inline. When the bytes do not open as an image, the load tries them as a zip and opens its
 * "paf.paf" member, kept in memoryUncompressedData_. Every lookup goes through loadedHandle, which
 * blocks until the load has published handle_. The builder wraps a mutable handle, and dump writes
 * its image with a size query followed by a fill.
 */
#include "model/packed/QVPackedArray.h"

#include "model/services/ZipArchive.h"

#include <system_error>

QVPackedArray::QVPackedArray(std::span<const uint8_t> data, bool isPermanentPointer, bool backgroundInit)
    : isDataPermanentPointer_(isPermanentPointer) {
    // The copy is made before `data` is repointed at it, so the load (and the worker's captured
    // span) reads bytes this object owns rather than the caller's.
    if (!isPermanentPointer) {
        ownedData_.assign(data.begin(), data.end());
        data = ownedData_;
    }
    if (backgroundInit) {
        try {
            // Capturing `this` is sound because the destructor waits for the load and joins the
            // thread before any member goes away.
            worker_ = std::thread([this, data] {
                performRealInitWork(data);
                // initDone_ is set under initLock_ so that a waiter that has just tested the
                // predicate under the lock cannot miss the notify.
                std::lock_guard<std::mutex> lock(initLock_);
                initDone_.store(true, std::memory_order_release);
                initFinished_.notify_all();
            });
            // The worker now owns the load, so the inline path below must not run too.
            return;
        } catch (const std::system_error&) {
            // No thread to be had: load on the caller's thread instead.
        }
    }
    performRealInitWork(data);
    // No notify is needed: the constructor has not returned, so nobody can be waiting yet.
    initDone_.store(true, std::memory_order_release);
}

QVPackedArray::~QVPackedArray() {
    waitInitTermination();
    // joinable only when a worker was actually started.
    if (worker_.joinable()) worker_.join();
    closeImmutablePackedArray(handle_);
}

void QVPackedArray::performRealInitWork(std::span<const uint8_t> data) {
    // The image is read where it lies: the caller's permanent bytes or our own copy.
    handle_ = openImmutablePackedArray(data.data(), data.size(), 1);
    // A null handle means the bytes are not a packed image; they are tried next as a zip archive.
    if (handle_ != nullptr) return;
    ZipArchive archive;
    if (!archive.UnzipOpenFromData(data)) return;
    auto member = archive.dataFromFileIntoZip("paf.paf");
    archive.UnzipCloseFile();
    if (!member) return;
    // The member is moved into a field because the handle reads it in place, so it must live as
    // long as handle_.
    memoryUncompressedData_ = std::move(*member);
    handle_ = openImmutablePackedArray(memoryUncompressedData_.data(), memoryUncompressedData_.size(), 1);
}

void QVPackedArray::waitInitTermination() const {
    // This acquire pairs with the release store after the load, so handle_ is visible once it
    // reads true.
    if (initDone_.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> lock(initLock_);
    initFinished_.wait(lock, [this] { return initDone_.load(std::memory_order_acquire); });
}

IMMUTABLE_PACKEDARRAY_HANDLE QVPackedArray::loadedHandle() const {
    waitInitTermination();
    return handle_;
}

bool QVPackedArray::hasTable() const {
    return loadedHandle() != nullptr;
}

QVPackedRange QVPackedArray::itemsForKey(const char* key) const {
    IMMUTABLE_PACKEDARRAY_HANDLE handle = loadedHandle();
    // The key string is the whole key record, so only a table keyed by one string field can be asked.
    if (key == nullptr || handle == nullptr || packedArrayKeyCount(handle) != 1 ||
        packedArrayFieldKind(handle, 0) != PACKED_FIELD_STRING)
        return {};
    QVPackedRange range;
    findPackedArrayItems(handle, key, &range.location, &range.length);
    return range;
}

QVPackedRange QVPackedArray::itemsForKey(const std::string& key) const {
    return itemsForKey(key.c_str());
}

std::string QVPackedArray::stringAtLocation(uint32_t row, uint32_t column) const {
    // Only a string field is known to hold its NUL: a number at the end of the image would be read past it.
    IMMUTABLE_PACKEDARRAY_HANDLE handle = loadedHandle();
    if (packedArrayFieldKind(handle, column) != PACKED_FIELD_STRING) return std::string();
    const uint8_t* field = packedArrayFieldAt(handle, row, column);
    return field == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(field));
}

uint32_t QVPackedArray::unsignedIntegerAtLocation(uint32_t row, uint32_t column) const {
    return packedArrayUInt32At(loadedHandle(), row, column);
}

uint32_t QVPackedArray::unsignedInt16AtLocation(uint32_t row, uint32_t column) const {
    return packedArrayUInt16At(loadedHandle(), row, column);
}

uint32_t QVPackedArray::unsignedInt8AtLocation(uint32_t row, uint32_t column) const {
    return packedArrayUInt8At(loadedHandle(), row, column);
}

QVPackedRow QVPackedArray::rowAtLocation(uint32_t row) const {
    IMMUTABLE_PACKEDARRAY_HANDLE handle = loadedHandle();
    QVPackedRow found;
    // Kinds are recorded only for the columns found, so stringAt and numberAt can reject a column
    // past count_ or of another kind.
    found.count_ = packedArrayFieldsAt(handle, row, found.fields_.data(), QVPackedRow::kMaxFields);
    for (uint32_t column = 0; column < found.count_; ++column)
        found.kinds_[column] = packedArrayFieldKind(handle, column);
    return found;
}

std::string_view QVPackedRow::stringAt(uint32_t column) const {
    if (column >= count_ || kinds_[column] != PACKED_FIELD_STRING) return {};
    // fields_ points into the image; a string_view from a char pointer scans up to the field's
    // NUL.
    return reinterpret_cast<const char*>(fields_[column]);
}

uint32_t QVPackedRow::numberAt(uint32_t column, PackedFieldKind kind) const {
    if (column >= count_ || kinds_[column] != kind) return 0;
    return packedArrayNumberIn(kind, fields_[column]);
}

QVMutablePackedArray::QVMutablePackedArray() : handle_(newMutablePackedArray()) {}

QVMutablePackedArray::~QVMutablePackedArray() {
    closeMutablePackedArray(handle_);
}

bool QVMutablePackedArray::setFieldMap(const uint32_t* kinds, uint32_t keyCount, uint32_t fieldCount) {
    return setMutablePackedArrayFieldMap(handle_, kinds, keyCount, fieldCount) != 0;
}

bool QVMutablePackedArray::addItem(const void* const* fields) {
    return addMutablePackedArrayItem(handle_, fields) != 0;
}

namespace {

std::optional<std::vector<uint8_t>> dump(MUTABLE_PACKEDARRAY_HANDLE handle, uint32_t target, int withIndex) {
    // The first call, with no buffer, reports the needed size; the second fills it. Any other
    // result from the fill, or a size of 0, gives nullopt.
    size_t size = dumpPackedArray(handle, nullptr, 0, 0, target, withIndex);
    if (size == 0) return std::nullopt;
    std::vector<uint8_t> image(size);
    if (dumpPackedArray(handle, image.data(), image.size(), 0, target, withIndex) != size)
        return std::nullopt;
    return image;
}

}  // namespace

std::optional<std::vector<uint8_t>> QVMutablePackedArray::data() const {
    // data and sortedData differ only in the target and index arguments passed to dump.
    return dump(handle_, 2048, 0);
}

std::optional<std::vector<uint8_t>> QVMutablePackedArray::sortedData() const {
    return dump(handle_, 0, 1);
}
