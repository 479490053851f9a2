// Runs the current test binary again as a second process, for tests that check what one process
// leaves for the next (saved settings, files). The child inherits the environment (so a TempHome
// applies) plus the given variables, and runs only the tests matching gtestFilter.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The child's exit status (0 when its tests passed), or -1 when it could not be started or was killed.
int runThisTestBinary(const std::string& gtestFilter,
                      const std::vector<std::pair<std::string, std::string>>& environment);

}  // namespace testsupport
