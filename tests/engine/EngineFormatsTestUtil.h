// Helpers for the tests of the engine's runtime, containers, characters and formats.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/core/Error.h"
#include "engine/core/Owned.h"
#include "engine/core/Unichar.h"

namespace engine_test {

using engine::Owned;
using engine::unichar;

// A unichar view of a UTF-16 literal.
inline const unichar* U(const char16_t* s) {
    return reinterpret_cast<const unichar*>(s);
}

inline std::u16string S(const unichar* s) {
    if (s == nullptr) return u"(null)";
    return std::u16string(reinterpret_cast<const char16_t*>(s));
}

// Runs `body`, which must end in a fatal error with `status` whose message contains `message`.
inline void expect_fatal(const std::function<void()>& body, const std::string& message, int status = 1) {
    try {
        body();
    } catch (const engine::FatalError& e) {
        EXPECT_EQ(e.status(), status);
        EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << "message: " << e.what();
        return;
    }
    ADD_FAILURE() << "no fatal error, expected: " << message;
}

// A temporary folder removed with the object.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "engine-formats-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes `text` as UTF-16 LE with a byte-order mark, "\n" as "\r\n" (the engine's text file form).
inline void write_utf16_file(const std::string& path, const std::u16string& text) {
    std::ofstream out(path, std::ios::binary);
    auto put = [&](char16_t c) {
        out.put(static_cast<char>(c & 0xFF));
        out.put(static_cast<char>(c >> 8));
    };
    put(0xFEFF);
    for (char16_t c : text) {
        if (c == u'\n') put(u'\r');
        put(c);
    }
}

inline void write_bytes_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace engine_test
