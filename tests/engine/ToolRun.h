// Helpers for tests that run engine tools: a vector of words through the dispatcher with the
// tools' console output kept in memory files, and memory-file contents as strings.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace enginetest {

// Runs "RavodoVuve" + words; standard output and error go to "*test-stdout" / "*test-stderr".
int run_tools(const std::vector<std::string>& words);
std::string mem_file(const std::string& name);  // "<missing>" when absent
void put_mem_file(const std::string& name, const std::string& bytes);
std::string disk_file(const std::string& path);
void put_disk_file(const std::string& path, const std::string& bytes);
// UTF-16 LE with its byte-order mark, from UTF-8 text (BMP only).
std::string utf16le(const std::string& utf8);
// The text with every carriage return taken out (the engine writes CR LF line ends).
std::string without_cr(const std::string& text);

// What body answers when run in a forked child, which an alarm ends should the body wait on something
// without end: the test then fails ("still waiting ...") rather than hangs. With no_room the child's
// files may not grow at all, as on a full disk: a write past the limit fails (EFBIG), the signal it
// would raise being ignored.
std::string in_child(const std::function<std::string()>& body, bool no_room = false);

// What a test puts where a file is expected: a FIFO, a link to one (beside it, named PATH.fifo), a folder,
// a socket, or a link to /dev/null or /dev/full. Whether it could be made.
enum class Standing { Fifo, LinkToFifo, Folder, Socket, Null, Full };

bool make_at(const std::filesystem::path& path, Standing what);

// Whether any memory file's name begins with the prefix.
bool any_mem_file_begins_with(const std::string& prefix);
// The characters of a UTF-16 LE file after its byte-order mark; those beyond ASCII become "?".
std::string ascii_of_utf16le(const std::string& bytes);

}  // namespace enginetest
