// Read-only bytes of a file mapped into memory (mmap), shared by its users and unmapped when the
// last one lets go. Large bundle resources (dictionaries, grammars, packed tables) are read in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class MappedData {
public:
    // The mapped file, or nullptr (with *error set) when it cannot be opened or mapped.
    // An empty file maps to an empty MappedData.
    static std::shared_ptr<MappedData> map(const std::filesystem::path& path, std::string* error = nullptr);
    // The same for a file named by plain text, without building a path.
    static std::shared_ptr<MappedData> mapFile(const std::string& file, std::string* error = nullptr);

    ~MappedData();
    MappedData(const MappedData&) = delete;
    MappedData& operator=(const MappedData&) = delete;

    const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(address_); }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> span() const { return {bytes(), size_}; }
    std::string_view view() const { return {static_cast<const char*>(address_), size_}; }

private:
    MappedData(void* address, std::size_t size) : address_(address), size_(size) {}

    void* address_;     // start of the mapping; nullptr when size_ is 0
    std::size_t size_;  // bytes mapped: the file's size when mapped
};

}  // namespace platform
