// Reads zip archives from a file or from bytes held in memory: one member into memory, or every member
// into a folder. Decompression and CRC checks are minizip's; this class adds ownership, in-memory reading
// and safe extraction. Packed tables (QVPackedArray.h) use it for tables stored zipped as "paf.paf".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Receives the archive's messages and decides whether an existing file may be replaced during extraction.
class ZipArchiveDelegate {
public:
    virtual ~ZipArchiveDelegate() = default;
    virtual void ErrorMessage(const std::string& message) { (void)message; }
    // Asked for a file that exists when extraction was not told to overwrite. Replacing it needs a yes.
    virtual bool OverWriteOperation(const std::string& path) {
        (void)path;
        return false;
    }
};

class ZipArchive {
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool UnzipOpenFile(const std::string& path);
    bool UnzipOpenFilePassword(const std::string& path, const std::string& password);
    // The bytes must stay alive and unchanged while the archive is open.
    bool UnzipOpenFromData(std::span<const uint8_t> data);
    bool UnzipOpenFromDataPassword(std::span<const uint8_t> data, const std::string& password);

    // Extracts every member below `folder`. Fails, writing nothing, when a member name is absolute or
    // climbs out of the folder; a member that cannot be read completely (CRC or read error) fails the
    // whole extraction and leaves no partial file behind.
    bool UnzipFileTo(const std::string& folder, bool overWrite);

    // The bytes of one member (name compared without regard to case); nullopt when the member is missing,
    // cannot be opened, does not read back completely and intact, or inflates to more than limit bytes
    // (reading stops there).
    std::optional<std::vector<uint8_t>> UnzipFileToData(const std::string& name,
                                                        std::size_t limit = SIZE_MAX);
    std::optional<std::vector<uint8_t>> dataFromFileIntoZip(const std::string& name) {
        return UnzipFileToData(name);
    }

    bool UnzipCloseFile();

    void OutputErrorMessage(const std::string& message);
    bool OverWrite(const std::string& path);

    static std::chrono::system_clock::time_point Date1980();

    ZipArchiveDelegate* delegate() const { return delegate_; }
    void setDelegate(ZipArchiveDelegate* delegate) { delegate_ = delegate; }  // not owned

private:
    bool openWithHandle(void* handle);
    bool extractCurrentMember(const std::string& folder, bool overWrite);

    void* unzFile_ = nullptr;  // open minizip handle, or none
    std::string password_;     // for encrypted members; empty when none
    ZipArchiveDelegate* delegate_ = nullptr;
};
