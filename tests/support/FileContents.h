// A whole file's content, for comparing what code wrote with what a test expects; empty when the file
// cannot be read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the process has a shared library whose file name holds `name` mapped.
inline bool libraryMapped(const std::string& name) {
    return readFile("/proc/self/maps").find(name) != std::string::npos;
}

}  // namespace testsupport
