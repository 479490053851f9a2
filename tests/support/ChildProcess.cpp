#include "support/ChildProcess.h"

#include "support/TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

int spawnAndWait(const std::string& path, const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment,
                 const posix_spawn_file_actions_t* actions);

}  // namespace

int runProgram(const std::string& path, const std::vector<std::string>& arguments,
               const std::vector<std::pair<std::string, std::string>>& environment) {
    return spawnAndWait(path, arguments, environment, nullptr);
}

int runProgramWithInput(const std::string& path, const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& environment,
                        const std::optional<std::string>& input, std::string* output) {
    // Both go through files of their own, so that neither side can block on a full pipe.
    char inputPath[] = "/tmp/qv-child-in-XXXXXX";
    char outputPath[] = "/tmp/qv-child-out-XXXXXX";
    const int in = mkstemp(inputPath);
    const int out = mkstemp(outputPath);
    if (in < 0 || out < 0) return -1;
    if (input && write(in, input->data(), input->size()) != static_cast<ssize_t>(input->size())) return -1;
    close(in);
    close(out);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath, O_WRONLY | O_TRUNC, 0);
    const int status = spawnAndWait(path, arguments, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        std::ifstream printed(outputPath, std::ios::binary);
        output->assign(std::istreambuf_iterator<char>(printed), {});
    }
    unlink(inputPath);
    unlink(outputPath);
    return status;
}

namespace {

int spawnAndWait(const std::string& path, const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment,
                 const posix_spawn_file_actions_t* actions) {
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
    if (posix_spawn(&pid, path.c_str(), actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int runThisTestBinary(const std::string& gtestFilter,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
    return runProgram("/proc/self/exe", {"--gtest_filter=" + gtestFilter}, environment);
}

int runBuiltProgram(const std::string& name, const std::string& arguments, const std::string& environment,
                    const std::filesystem::path& errorFile) {
    const auto program = buildDir() / "src/programs" / name;
    const std::string errors = errorFile.empty() ? "/dev/null" : "'" + errorFile.string() + "'";
    const std::string command = (environment.empty() ? "" : environment + " ") + "'" + program.string() +
                                "' " + arguments + " 2>" + errors;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
