// Runs a second process for a test: the current test binary again, for tests that check what one
// process leaves for the next (saved settings, files), or one of the tree's programs. The child
// inherits the environment (so a TempHome applies) with the given variables set over it.
#pragma once

#include <sys/resource.h>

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

// What a program of the build did under a limit: its exit status (-1 when it did not exit) and what it
// wrote on standard error.
struct LimitedRun {
    int status = -1;
    std::string err;
};

// Runs $QV_BUILD_DIR/src/programs/<name> with one resource (RLIMIT_FSIZE, RLIMIT_NOFILE, ...) limited to
// limit, soft and hard, in the child before exec (none when limit is 0), and the given variables set.
// Standard input and output are /dev/null, standard error a pipe, and no other descriptor of the test
// goes with it, so that the limit is all the program has. SIGXFSZ is ignored: a write past a file size
// limit fails ("File too large") instead of ending the program.
LimitedRun runLimited(const std::string& name, const std::vector<std::string>& arguments, int resource,
                      rlim_t limit, const std::vector<std::pair<std::string, std::string>>& environment = {});

// Runs $QV_BUILD_DIR/src/programs/<name> through the shell with arguments (quoted as a shell reads them)
// and, before it, environment assignments ("QV_DEVICE=tablet"); its standard error is silenced, or
// written to errorFile when one is given. Its exit status, or -1 when it did not exit.
int runBuiltProgram(const std::string& name, const std::string& arguments,
                    const std::string& environment = {}, const std::filesystem::path& errorFile = {});

}  // namespace testsupport
