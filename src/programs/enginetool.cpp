// enginetool: the engine's tool dispatcher as a command.
//   enginetool TOOL [ARGUMENT]...
//   enginetool { TOOL [ARGUMENT]... } { TOOL [ARGUMENT]... } ...
// Everything after the tool's name (or the first brace) goes to the dispatcher untouched; each tool takes
// --help for its own options. Exits with the dispatcher's result, 2 for a bad command line. What the
// tools say on standard error reaches it as printable text, each line after the program's name: their
// messages quote the files they read. SIGINT and SIGTERM cancel the run: a tool stops where it polls
// (between two pieces of a text, between exploration steps), a file it rewrites is left as it was, and
// the program ends with 128 and the signal's number.
#include "engine/Engine.h"
#include "engine/files/AbstractFile.h"
#include "engine/files/Registries.h"
#include "engine/tools/ToolDispatcher.h"
#include "platform/KillPoint.h"
#include "platform/Text.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string toolList() {
    std::string list = "Tools (each tool's --help gives its own options):\n";
    for (const engine::ToolEntry* tool = engine::tool_table(); tool->name_length > 0; ++tool)
        list += "  " + std::string(tool->name) + "\n";
    list += R"(
Exit status: the last tool's result (0 when every tool succeeded), 2 for a bad
command line.)";
    return list;
}

// The engine's standard error, a line at a time, each made printable: a tool quotes a dictionary's line
// or a text's tag as the file holds it, which may hold escapes, bells or characters that turn it round.
class PrintableErrors {
public:
    PrintableErrors() { engine::af_set_std_redirection(1, engine::STD_PASS, &PrintableErrors::write, this); }
    ~PrintableErrors() { engine::af_set_std_redirection(1, engine::STD_PASS, nullptr, nullptr); }
    PrintableErrors(const PrintableErrors&) = delete;
    PrintableErrors& operator=(const PrintableErrors&) = delete;

private:
    // An empty write says the engine is done: what is left of a line goes out too.
    static size_t write(const void* bytes, size_t count, void* user) {
        auto& self = *static_cast<PrintableErrors*>(user);
        if (count > 0) self.pending_.append(static_cast<const char*>(bytes), count);
        for (size_t end; (end = self.pending_.find('\n')) != std::string::npos;) self.say(end + 1);
        if (count == 0 && !self.pending_.empty()) self.say(self.pending_.size());
        return count;
    }

    void say(size_t length) {
        const std::string line =
            "enginetool: " + platform::printableText(std::string_view(pending_).substr(0, length)) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        pending_.erase(0, length);
    }

    std::string pending_;  // the start of a line not ended yet
};

// A signal that asked the program to end is the run's cancel request, which the tools poll.
class CancelOnEndSignals {
public:
    CancelOnEndSignals() { engine::add_cancel_callback(&kCallbacks, nullptr); }
    ~CancelOnEndSignals() { engine::remove_cancel_callback(&kCallbacks, nullptr); }
    CancelOnEndSignals(const CancelOnEndSignals&) = delete;
    CancelOnEndSignals& operator=(const CancelOnEndSignals&) = delete;

private:
    static int poll(void*) {
        platform::endPoint("cancel-poll");
        return programs::Program::endedBy() != 0 ? 1 : 0;
    }
    static constexpr engine::CancelCallbacks kCallbacks{sizeof(engine::CancelCallbacks), poll, nullptr,
                                                        nullptr};
};

}  // namespace

int main(int argc, char** argv) {
    const std::string tools = toolList();
    const programs::CommandLine commandLine{
        .name = "enginetool",
        .description = "Runs the linguistic engine's tools, one or a chain of them in braces.",
        .operands = "TOOL [ARGUMENT]...",
        .usage = "TOOL [ARGUMENT]...\n{ TOOL [ARGUMENT]... } { TOOL [ARGUMENT]... }...",
        .epilogue = tools,
        .passesRest = true,
    };
    const auto arguments = commandLine.parse(argc, argv);
    const std::string_view tool = arguments.operands().front();
    if (tool != "{" && engine::find_tool(argv[arguments.restStart()]) == nullptr)
        return commandLine.usageError("unknown tool '" + std::string(tool) +
                                      "' (enginetool --help lists them)");
    const programs::Program program("enginetool", {.bundle = false, .endSignals = true});
    engine::initialize_engine();
    const PrintableErrors errors;
    const CancelOnEndSignals cancel;
    // Element 0 stands for the dispatcher's own word; the tools permute their part of the vector.
    std::vector<char*> vector{argv[0]};
    vector.insert(vector.end(), argv + arguments.restStart(), argv + argc);
    vector.push_back(nullptr);
    const int result = engine::run_engine_tool(static_cast<int>(vector.size()) - 1, vector.data());
    // A tool that stopped early said so; one that ran to its end, or was not started, did not.
    if (programs::Program::endedBy() != 0) {
        if (result == 0) program.fail("stopped");
        return programs::Program::endStatus();
    }
    return result < 0 ? 255 : result;
}
