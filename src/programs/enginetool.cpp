// The engine's tool dispatcher as a command: enginetool <Tool> [OPTIONS], or
// enginetool { <Tool> [OPTIONS] } { <Tool> [OPTIONS] } ... Exits with the dispatcher's result.
#include "engine/Engine.h"
#include "engine/tools/ToolDispatcher.h"
#include "startup/Program.h"

#include <vector>

int main(int argc, char** argv) {
    const programs::Program program("enginetool", {.bundle = false});
    engine::initialize_engine();
    // Element 0 stands for the dispatcher's own word; the tools permute their part of the vector.
    std::vector<char*> vector(argv, argv + argc);
    vector.push_back(nullptr);
    int result = engine::run_engine_tool(argc, vector.data());
    return result < 0 ? 255 : result;
}
