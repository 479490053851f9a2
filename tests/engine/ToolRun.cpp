/*
 * Helpers that run engine tools in process or in a forked child and move bytes between memory
 * files, disk files and strings. Tool runs send the tools' standard output and error to two memory
 * files only for the length of the run. The child runner bounds a body in time, and can deny it
 * room to write, by returning a string through a pipe. The remaining helpers convert UTF-8 to
 * UTF-16 LE and back to ASCII, and place special files where a test expects an ordinary one.
 */
#include "ToolRun.h"

#include "engine/Engine.h"
#include "engine/memfiles/MemFile.h"
#include "engine/tools/ToolDispatcher.h"
#include "support/AnalysisChain.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace enginetest {

// Initializing here lets a test that runs alone start the engine; "RavodoVuve" becomes argv[0]
// before the words. Output is set back to nullptr afterwards so later code does not keep writing
// into the captured files.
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
    // "<missing>" tells an absent file apart from an empty one.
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

// Each UTF-8 sequence becomes one code unit: a lead byte from 0xE0 takes two continuation bytes,
// from 0xC0 one, otherwise none. For "é" (C3 A9) the code is (0x03 << 6) | 0x29 = 0xE9, written
// low byte first as E9 00.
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

// The parent reads the pipe to its end before waitpid, so a child that says more than the pipe
// holds cannot block. A SIGALRM death means the body outlasted the bound, and any other abnormal
// end gives "the child died".
std::string in_child(const std::function<std::string()>& body, bool no_room) {
    constexpr unsigned kBoundSeconds = 30;  // a run of a tool here takes well under a second
    int channel[2];
    if (pipe(channel) != 0) return "no pipe";
    // Flushing before fork keeps buffered output from being written by both processes.
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return "no child";
    }
    if (child == 0) {
        close(channel[0]);
        alarm(kBoundSeconds);
        // With SIGXFSZ ignored, a write beyond the zero file-size limit returns an error instead
        // of killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        const std::string said = !no_room || setrlimit(RLIMIT_FSIZE, &none) == 0 ? body() : "no limit";
        // Loops because a pipe write may take only part of the string.
        for (size_t at = 0; at < said.size();) {
            const ssize_t written = write(channel[1], said.data() + at, said.size() - at);
            if (written <= 0) break;
            at += static_cast<size_t>(written);
        }
        // _exit leaves without running the parent's exit handlers or flushing its streams a second
        // time.
        _exit(0);
    }
    // Closing the write end lets read see end of file once the child exits.
    close(channel[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return "still waiting after " + std::to_string(kBoundSeconds) + " s";
    return WIFEXITED(status) ? said : "the child died";
}

bool make_at(const std::filesystem::path& path, Standing what) {
    switch (what) {
        case Standing::Fifo:
            return mkfifo(path.c_str(), 0600) == 0;
        case Standing::LinkToFifo: {
            const std::filesystem::path fifo = path.string() + ".fifo";
            // The link target is the bare file name, so it resolves beside the link;
            // create_symlink throws if the link cannot be made.
            std::filesystem::create_symlink(fifo.filename(), path);
            return mkfifo(fifo.c_str(), 0600) == 0;
        }
        case Standing::Folder:
            return std::filesystem::create_directory(path);
        case Standing::Socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The zeroed address keeps a terminating NUL, so the path must be shorter than
            // sun_path. Closing the socket leaves the bound file in place.
            if (path.string().size() >= sizeof address.sun_path) return false;
            path.string().copy(address.sun_path, sizeof address.sun_path - 1);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            return bound;
        }
        case Standing::Null:
            std::filesystem::create_symlink("/dev/null", path);
            return true;
        case Standing::Full:
            std::filesystem::create_symlink("/dev/full", path);
            return true;
    }
    return false;
}

bool any_mem_file_begins_with(const std::string& prefix) {
    engine::MemFileEnumeration e;
    engine::begin_mem_file_enumeration(&e);
    bool found = false;
    while (engine::next_enumerated_mem_file(&e)) found = found || std::string(e.name).rfind(prefix, 0) == 0;
    engine::end_mem_file_enumeration(&e);
    return found;
}

// Starts at byte 2 to skip the mark; a unit whose high byte is zero and low byte below 0x80 is
// kept, so E9 00 turns into "?". A trailing odd byte is dropped.
std::string ascii_of_utf16le(const std::string& bytes) {
    std::string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        out += bytes[i + 1] == 0 && static_cast<unsigned char>(bytes[i]) < 0x80 ? bytes[i] : '?';
    return out;
}

}  // namespace enginetest
