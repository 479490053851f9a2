// enginetool: the engine's tool dispatcher as a command.
//   enginetool TOOL [ARGUMENT]...
//   enginetool { TOOL [ARGUMENT]... } { TOOL [ARGUMENT]... } ...
// Everything after the tool's name (or the first brace) goes to the dispatcher untouched; each tool takes
// --help for its own options. Exits with the dispatcher's result, 2 for a bad command line.
#include "engine/Engine.h"
#include "engine/tools/ToolDispatcher.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"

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
    const programs::Program program("enginetool", {.bundle = false});
    engine::initialize_engine();
    // Element 0 stands for the dispatcher's own word; the tools permute their part of the vector.
    std::vector<char*> vector{argv[0]};
    vector.insert(vector.end(), argv + arguments.restStart(), argv + argc);
    vector.push_back(nullptr);
    const int result = engine::run_engine_tool(static_cast<int>(vector.size()) - 1, vector.data());
    return result < 0 ? 255 : result;
}
