// Runs a second process for a test: the current test binary again, for tests that check what one
// process leaves for the next (saved settings, files), or one of the tree's programs. The child
// inherits the environment (so a TempHome applies) with the given variables set over it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The child's exit status, or -1 when it could not be started or was killed.
int runProgram(const std::string& path, const std::vector<std::string>& arguments,
               const std::vector<std::pair<std::string, std::string>>& environment);

// runProgram with standard input read from input (nothing at all when nullopt: the end of input at once)
// and what the program prints on standard output kept in *output.
int runProgramWithInput(const std::string& path, const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& environment,
                        const std::optional<std::string>& input, std::string* output);

// runProgram on this binary running only the tests matching gtestFilter (0 when they passed).
int runThisTestBinary(const std::string& gtestFilter,
                      const std::vector<std::pair<std::string, std::string>>& environment);

// Runs $QV_BUILD_DIR/src/programs/<name> through the shell with arguments (quoted as a shell reads them)
// and, before it, environment assignments ("QV_DEVICE=tablet"); its standard error is silenced, or
// written to errorFile when one is given. Its exit status, or -1 when it did not exit.
int runBuiltProgram(const std::string& name, const std::string& arguments,
                    const std::string& environment = {}, const std::filesystem::path& errorFile = {});

}  // namespace testsupport
