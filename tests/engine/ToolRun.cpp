#include "ToolRun.h"

#include "engine/Engine.h"
#include "engine/memfiles/MemFile.h"
#include "engine/tools/ToolDispatcher.h"
#include "support/AnalysisChain.h"

#include <fstream>
#include <sstream>

namespace enginetest {

int run_tools(const std::vector<std::string>& words) {
    engine::initialize_engine();
    std::vector<std::string> copy{"RavodoVuve"};
    copy.insert(copy.end(), words.begin(), words.end());
    testsupport::Argv argv(copy);
    engine::set_stdout_mem_file("*test-stdout", false);
    engine::set_stderr_mem_file("*test-stderr", false);
    int result = engine::run_engine_tool(argv.argc(), argv.argv());
    engine::set_stdout_mem_file(nullptr, false);
    engine::set_stderr_mem_file(nullptr, false);
    return result;
}

std::string mem_file(const std::string& name) {
    const void* buffer = nullptr;
    size_t size = 0;
    if (!engine::get_mem_file_buffer(name.c_str(), &buffer, &size)) return "<missing>";
    return std::string(static_cast<const char*>(buffer), size);
}

void put_mem_file(const std::string& name, const std::string& bytes) {
    engine::initialize_engine();  // the memory-file space, also for a test run on its own
    engine::create_mem_file_from_buffer(name.c_str(), bytes.data(), bytes.size(), false);
}

std::string disk_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put_disk_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string utf16le(const std::string& utf8) {
    std::string out = "\xFF\xFE";
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned code = c;
        int extra = 0;
        if (c >= 0xE0)
            code = c & 0x0F, extra = 2;
        else if (c >= 0xC0)
            code = c & 0x1F, extra = 1;
        for (int k = 1; k <= extra; k++)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        out += static_cast<char>(code & 0xFF);
        out += static_cast<char>(code >> 8);
    }
    return out;
}

std::string without_cr(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

bool any_mem_file_begins_with(const std::string& prefix) {
    engine::MemFileEnumeration e;
    engine::begin_mem_file_enumeration(&e);
    bool found = false;
    while (engine::next_enumerated_mem_file(&e)) found = found || std::string(e.name).rfind(prefix, 0) == 0;
    engine::end_mem_file_enumeration(&e);
    return found;
}

std::string ascii_of_utf16le(const std::string& bytes) {
    std::string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        out += bytes[i + 1] == 0 && static_cast<unsigned char>(bytes[i]) < 0x80 ? bytes[i] : '?';
    return out;
}

}  // namespace enginetest
