#include "support/ChildProcess.h"

#include "support/TempHome.h"

#include <cstdlib>
#include <filesystem>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

int runProgram(const std::string& path, const std::vector<std::string>& arguments,
               const std::vector<std::pair<std::string, std::string>>& environment) {
    // The given variables come first: the first of two equal names is the one a program reads.
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    for (char** e = environ; *e; ++e) variables.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runThisTestBinary(const std::string& gtestFilter,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
    return runProgram("/proc/self/exe", {"--gtest_filter=" + gtestFilter}, environment);
}

int runBuiltProgram(const std::string& name, const std::string& arguments, const std::string& environment) {
    const auto program = buildDir() / "src/programs" / name;
    const std::string command = (environment.empty() ? "" : environment + " ") + "'" + program.string() +
                                "' " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
