// Concord tests: a tokenized text written into an analysis folder, concord.ind as Locate writes it,
// and the tool run through the dispatcher; files are compared byte for byte.
#pragma once

#include "engine/Engine.h"
#include "engine/files/AbstractFile.h"
#include "engine/memfiles/MemFile.h"
#include "engine/tools/ToolDispatcher.h"

#include <gtest/gtest.h>

#include "support/TempHome.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace concordtest {

// Texts as token lists: sentences between marks, lines broken in a sentence, plain words.
inline const std::vector<std::u16string> kSentences = {u"{S}", u"ab", u"{S}", u"cd", u"{S}"};
inline const std::vector<std::u16string> kLines = {u"{S}", u"a",  u"\n", u"b",  u" ",
                                                   u"c",   u"\n", u"d",  u"{S}"};
inline const std::vector<std::u16string> kPlain = {u"ab", u" ", u"cd", u" ", u"ef"};

// Reads any file through the file layer; "<missing>" when it cannot be opened.
inline std::string file_bytes(const std::string& name) {
    engine::AbstractFile* f = engine::af_fopen(name.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = engine::af_fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    engine::af_fclose(f);
    return bytes;
}

// The UTF-16 little-endian bytes of a text with a byte-order mark, "\n" written as CR LF.
inline std::string utf16_file(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        if (c == u'\n') bytes += std::string("\r\0", 2);
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

inline void write_bytes(const std::string& name, const std::string& bytes) {
    engine::AbstractFile* f = engine::af_fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    engine::af_fwrite(bytes.data(), 1, bytes.size(), f);
    engine::af_fclose(f);
}

// A tokenized text written into an analysis folder. Tokens are given in text order; "\n" stands
// for a space token that holds a line end (listed in enter.pos).
inline void write_text(const std::string& folder, const std::vector<std::u16string>& text) {
    std::map<std::u16string, int> numbers;
    std::vector<std::u16string> tokens;
    std::string cod;
    std::string enter;
    auto put32 = [](std::string& out, int32_t v) {
        for (int i = 0; i < 4; i++) out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    };
    for (size_t i = 0; i < text.size(); i++) {
        std::u16string token = text[i] == u"\n" ? u" " : text[i];
        if (text[i] == u"\n") put32(enter, static_cast<int32_t>(i));
        auto [it, added] = numbers.emplace(token, static_cast<int>(tokens.size()));
        if (added) tokens.push_back(token);
        put32(cod, it->second);
    }
    std::u16string list;
    std::string count = std::to_string(tokens.size());
    for (char c : std::string(10 - count.size(), '0') + count) list += static_cast<char16_t>(c);
    list += u"\n";
    for (const auto& t : tokens) list += t + u"\n";
    write_bytes(folder + "tokens.txt", utf16_file(list));
    write_bytes(folder + "text.cod", cod);
    write_bytes(folder + "enter.pos", enter);
}

inline int run_concord(std::vector<std::string> words) {
    words.insert(words.begin(), {"RavodoVuve", "Concord"});
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return engine::run_engine_tool(static_cast<int>(words.size()), argv.data());
}

inline std::u16string u16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// An analysis folder on disk (false) or in memory (true), with the tool's messages in memory.
class FolderTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        engine::initialize_engine();
        engine::clear_mem_files();
        engine::set_stdout_mem_file("*concord-out", false);
        engine::set_stderr_mem_file("*concord-err", false);
        folder_ = GetParam() ? std::string("*Corpus_1f/qax_snt/") : (home_.path() / "qax_snt").string() + "/";
        if (!GetParam()) std::filesystem::create_directories(home_.path() / "qax_snt");
    }
    void TearDown() override {
        engine::set_stdout_mem_file(nullptr, false);
        engine::set_stderr_mem_file(nullptr, false);
        engine::clear_mem_files();
    }

    static std::string errors() { return file_bytes("*concord-err"); }

    testsupport::TempHome home_;
    std::string folder_;
};

}  // namespace concordtest
