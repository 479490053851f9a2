// Runs the current test binary again as a second process, for tests that check what one process
// leaves for the next (saved settings, files). The child inherits the environment (so a TempHome
// applies) plus the given variables, and runs only the tests matching gtestFilter. Programs of the build
// tree run the same way, as a person starts them from a shell.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The child's exit status (0 when its tests passed), or -1 when it could not be started or was killed.
int runThisTestBinary(const std::string& gtestFilter,
                      const std::vector<std::pair<std::string, std::string>>& environment);

// Runs $QV_BUILD_DIR/src/programs/<name> through the shell with arguments (quoted as a shell reads them)
// and, before it, environment assignments ("QV_DEVICE=tablet"); its standard error is silenced. Its
// exit status, or -1 when it did not exit.
int runBuiltProgram(const std::string& name, const std::string& arguments,
                    const std::string& environment = {});

}  // namespace testsupport
