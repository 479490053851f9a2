/*
 * Starts child processes for tests and reports how they ended. runProgram and runProgramWithInput
 * share spawnAndWait, which builds argv and envp from strings it keeps alive for the call and then
 * waits for the child; runProgramWithInput adds file actions that connect standard input and
 * output to temporary files. runLimited forks and execs by hand so it can set a resource limit and
 * capture standard error through a pipe, while runBuiltProgram goes through the shell. Each
 * variant blocks until the child ends and reports a death by signal as -1.
 */
#include "support/ChildProcess.h"

#include "support/TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// This process's environment with the given variables set over it.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& environment) {
    // The given variables come first: the first of two equal names is the one a program reads.
    std::vector<std::string> variables;
    // Duplicates are kept, not removed: a name in environment that is also in environ appears
    // twice, with the given one first.
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    for (char** e = environ; *e; ++e) variables.emplace_back(*e);
    return variables;
}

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
    // mkstemp rewrites the trailing XXXXXX in place with a unique name and creates the file, which
    // is why these are writable arrays and why the child's opens below need no O_CREAT.
    char outputPath[] = "/tmp/qv-child-out-XXXXXX";
    const int in = mkstemp(inputPath);
    const int out = mkstemp(outputPath);
    if (in < 0 || out < 0) return -1;
    // With nullopt nothing is written, so the child reads an empty file and sees end of input at
    // once.
    if (input && write(in, input->data(), input->size()) != static_cast<ssize_t>(input->size())) return -1;
    close(in);
    // Both descriptors are closed here; the child reopens the files by name through the file
    // actions, and the parent reopens the output only after the child has exited.
    close(out);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath, O_WRONLY | O_TRUNC, 0);
    const int status = spawnAndWait(path, arguments, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        std::ifstream printed(outputPath, std::ios::binary);
        // Reads the whole output file byte for byte; an empty file gives an empty string.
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
    // envp and argv point into variables and words, which stay alive until after posix_spawn
    // returns.
    std::vector<std::string> variables = environmentWith(environment);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    // argv[0] is the path itself, followed by the arguments.
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn reports failure through its return value; a failed start gives -1 without
    // waiting.
    if (posix_spawn(&pid, path.c_str(), actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by a signal has no exit status, so it also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

LimitedRun runLimited(const std::string& name, const std::vector<std::string>& arguments, int resource,
                      rlim_t limit, const std::vector<std::pair<std::string, std::string>>& environment) {
    // Everything the child needs is made before the fork: a process with threads may only make system
    // calls between fork and exec.
    const std::string path = (buildDir() / "src/programs" / name).string();
    // These pointers refer to path and arguments, which outlive the execve in the child.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The leak check at each exit would double the time; the programs' own tests keep it.
    std::vector<std::pair<std::string, std::string>> variables{{"ASAN_OPTIONS", "detect_leaks=0"}};
    // ASAN_OPTIONS is placed ahead of the caller's variables, so by environmentWith's ordering it
    // wins over an ASAN_OPTIONS given here or inherited.
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<std::string> assignments = environmentWith(variables);
    std::vector<char*> envp;
    for (auto& assignment : assignments) envp.push_back(assignment.data());
    envp.push_back(nullptr);
    const rlimit limits{limit, limit};
    int pipe[2];
    // The ends are close-on-exec, so the child's original pipe ends vanish at exec and only the
    // duplicate on descriptor 2 remains; a failed pipe2 gives the default result, status -1 and no
    // error text.
    if (pipe2(pipe, O_CLOEXEC) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(pipe[1], STDERR_FILENO);
        // Closes every descriptor above standard error, so a limit such as RLIMIT_NOFILE counts
        // only the program's own files.
        close_range(STDERR_FILENO + 1, ~0U, 0);
        signal(SIGXFSZ, SIG_IGN);
        if (limit > 0) setrlimit(resource, &limits);
        execve(path.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; 127 is then the status the parent sees.
        _exit(127);
    }
    // The parent must drop its write end, or the read loop below would never see end of file.
    close(pipe[1]);
    LimitedRun ran;
    char buffer[512];
    // Reads standard error until every copy of the write end is closed, normally at the child's
    // exit; draining it before waitpid keeps a child that writes a lot from blocking on a full
    // pipe.
    for (ssize_t got; (got = read(pipe[0], buffer, sizeof buffer)) > 0;) ran.err.append(buffer, got);
    close(pipe[0]);
    int status = 0;
    // A failed fork (child -1) skips waitpid and leaves status at -1, as does a child killed by a
    // signal.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        ran.status = WEXITSTATUS(status);
    return ran;
}

int runThisTestBinary(const std::string& gtestFilter,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
    // /proc/self/exe names the running executable on Linux, so the child is a fresh copy of this
    // test binary narrowed by the filter.
    return runProgram("/proc/self/exe", {"--gtest_filter=" + gtestFilter}, environment);
}

int runBuiltProgram(const std::string& name, const std::string& arguments, const std::string& environment,
                    const std::filesystem::path& errorFile) {
    const auto program = buildDir() / "src/programs" / name;
    const std::string errors = errorFile.empty() ? "/dev/null" : "'" + errorFile.string() + "'";
    // Only the program path and errorFile are quoted here; arguments and environment are pasted
    // verbatim, so the caller quotes them. With B the build directory, name "qv", arguments "-x 'a
    // b'" and environment "QV_DEVICE=tablet" give QV_DEVICE=tablet 'B/src/programs/qv' -x 'a b'
    // 2>/dev/null.
    const std::string command = (environment.empty() ? "" : environment + " ") + "'" + program.string() +
                                "' " + arguments + " 2>" + errors;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, decoded the same way as waitpid's.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
