/*
 * Starts desktop programs with posix_spawnp and hears them end through a pidfd watched on the main
 * run loop. Each running child sits in a map keyed by pid, along with its pidfd, its run-loop
 * source, its completion and its words. When the pidfd becomes readable, desktopChildEnded reaps
 * the child without blocking, drops its entry, stops watching, closes the descriptor and calls the
 * completion with the exit status. The map's emptiness is registered once as background work, so
 * scenario settling waits until every watched child has been reaped. runDesktopCommand reduces the
 * status form's result to success when the status is 0.
 */
#include "ui/services/DesktopCommand.h"

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "ui/present/Application.h"
#include "ui/present/Scenario.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

// Passed to the child so that it inherits this process's environment.
extern char** environ;

namespace platform::ui {
namespace {

struct DesktopChild {
    pid_t pid = -1;
    int pidfd = -1;
    std::shared_ptr<FileSource> source;
    std::function<void(int)> completion;
    std::vector<std::string> words;  // the program and its arguments
};

// By pid; an entry goes when its program has ended and been reaped.
std::map<pid_t, DesktopChild>& desktopChildren() {
    static std::map<pid_t, DesktopChild> children;
    return children;
}

void desktopChildEnded(pid_t pid) {
    auto it = desktopChildren().find(pid);
    if (it == desktopChildren().end()) return;
    int status = 0;
    // WNOHANG keeps the main loop from blocking. A result of 0 means the child still runs, and its
    // source stays registered to call again.
    if (::waitpid(pid, &status, WNOHANG) == 0) return;  // not yet: the descriptor will tell again
    // The entry is erased before the completion runs, so the completion sees the command as ended
    // and may start it again.
    DesktopChild child = std::move(it->second);
    desktopChildren().erase(it);
    // The source is invalidated before the descriptor is closed, so the loop stops polling the
    // number first.
    child.source->invalidate();
    ::close(child.pidfd);
    // A child ended by a signal reports -1.
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (exitStatus != 0)
        log(LogLevel::Warning,
            "desktop: " + child.words.front() + " ended with status " + std::to_string(exitStatus));
    if (child.completion) child.completion(exitStatus);
}

// Settle waits for the desktop's programs as it does for other work off the main loop.
void letScenariosWaitForDesktopChildren() {
    // The function-local static registers the predicate only once, on the first watched start. The
    // predicate reads the map each time it is asked.
    static const int token = Scenario::registerBackgroundWork([] { return !desktopChildren().empty(); });
    (void)token;
}

}  // namespace

bool isDesktopSession() {
    const Application* application = Application::shared();
    return application != nullptr && application->isOnScreen();
}

bool runDesktopCommand(const std::string& program, const std::vector<std::string>& arguments,
                       std::function<void(bool succeeded)> completion, int* startError) {
    return runDesktopCommandForStatus(
        program, arguments, false,
        [completion = std::move(completion)](int status) {
            // Only status 0 counts as success; -1 and any other code count as failure.
            if (completion) completion(status == 0);
        },
        startError);
}

bool runDesktopCommandForStatus(const std::string& program, const std::vector<std::string>& arguments,
                                bool quiet, std::function<void(int status)> completion, int* startError) {
    if (startError) *startError = 0;
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings owned by words, so it is only valid while words is unchanged;
    // it is used just for the spawn.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // Standard output is opened on /dev/null first, then copied onto standard error, so both
        // are discarded.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    // Descriptors above standard error are closed in the child (a glibc extension).
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // Searches PATH for the program. It returns an error number directly instead of setting errno.
    const int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        log(LogLevel::Warning, "desktop: " + program + " could not be started: " + std::strerror(error));
        if (startError) *startError = error;
        return false;
    }
    // Through syscall(): glibc's <sys/pidfd.h> declares pidfd_open without C linkage for C++.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        // It runs, but its end cannot be heard without blocking: it is taken as done.
        log(LogLevel::Warning, "desktop: " + program + " cannot be watched: " + std::strerror(errno));
        // The program is reported as succeeded on the next pass. It is not entered in the map, so
        // it counts neither as running nor as background work.
        RunLoop::main().perform([completion = std::move(completion)] {
            if (completion) completion(0);
        });
        return true;
    }
    letScenariosWaitForDesktopChildren();
    DesktopChild child{pid, pidfd, nullptr, std::move(completion), std::move(words)};
    // Registered for the run loop's common modes. The callback looks the child up by pid, so it
    // does nothing once the entry has gone.
    child.source = RunLoop::main().addFileDescriptor(
        pidfd, POLLIN, [pid](short) { desktopChildEnded(pid); }, RunLoop::kCommonModes);
    desktopChildren().emplace(pid, std::move(child));
    return true;
}

int runningDesktopCommands() {
    return static_cast<int>(desktopChildren().size());
}

bool isDesktopCommandRunning(const std::string& program, const std::vector<std::string>& arguments) {
    for (const auto& [pid, child] : desktopChildren()) {
        // A match needs the same program word and the same arguments, both count and order:
        // "xdg-open" with {"a"} matches only the words {"xdg-open", "a"}.
        if (child.words.size() == arguments.size() + 1 && child.words.front() == program &&
            std::equal(arguments.begin(), arguments.end(), child.words.begin() + 1))
            return true;
    }
    return false;
}

}  // namespace platform::ui
