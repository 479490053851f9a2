// The one start-up of every program in src/programs and of the application: a program names itself and
// says what it needs, and its process is set up as every other program's is. The currency rate providers
// are one more piece on top (startup/rates/RateSources.h), which the application's composition root
// (app/AppDelegate.h) hands to its main screen.
//
//   always       the program's name, for its messages ("converter: ..."), and the main bundle found once
//                (QV_BUNDLE_DIR, else beside the program, else its build tree's; see platform/Bundle.h)
//                and named in QV_BUNDLE_DIR for what the program starts
//   preferences  the user settings' registered defaults (model/services/QVAppPreferences.h)
//   mainLoop     the calling thread's run loop is the main one
//   endSignals   SIGINT and SIGTERM no longer end the process at once, for a program that puts back
//                what was on its way before it ends (platform/EndSignals.h): its waits and loops stop
//                once endedBy() is set, and it ends with endStatus()
//   descriptors  how many files, sockets and pipes the program may hold open at once; a process that
//                may not open that many ends at once in one line, status 1, rather than half run
//
// Every program ignores SIGXFSZ: a write past the file-size limit fails ("File too large") as a write
// to a full disk does, and is said as such, rather than killing the process without a word. A program
// without endSignals ends on SIGINT and SIGTERM as the system ends it (status 130 and 143 in a shell).
//
// Its command line comes first, read by the program's table (startup/CommandLine.h), which also makes
// its standard streams safe and checked (startup/StandardStreams.h).
//
// The folders and the log need nothing here: the platform takes them from the environment when first
// used ($HOME and XDG_*, QV_LOG_LEVEL), so that a program and its tests agree.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class EndSignals;
}

namespace programs {

struct Needs {
    // The bundle named in the environment for the programs this one starts; false for the build tools
    // that make the bundle, and for a program that starts none (the converter, started once per query).
    bool bundle = true;
    bool preferences = false;
    bool mainLoop = false;
    bool endSignals = false;
    // The busiest command-line run, a feedback send, holds 12 at once (its standard streams, the run
    // loop's wake-up and the signal pipe, the settings and outbox folders with their locks, the item,
    // the inbox database, a socket); the sanitizers' checks take 2 more. The rest is room to grow.
    int descriptors = 20;
};

class Program {
public:
    explicit Program(std::string name, Needs needs = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    const std::string& name() const { return name_; }

    // Prints "<name>: <message>" on standard error and answers status, for `return program.fail(...)`.
    int fail(std::string_view message, int status = 1) const;

    // For a tool reading input and writing output: whether output names the very file input does, by
    // any name (another spelling, a link, a hard link), which the write would replace with what was
    // made of it. Said in one line in *error.
    static bool outputIsInput(const std::string& input, const std::string& output, std::string* error);

    // The signal (SIGINT, SIGTERM) that asked the program to end since Needs::endSignals took them; 0
    // while none came. endStatus() is the status a program ended by it gives: 128 and its number.
    static int endedBy();
    static int endStatus() { return 128 + endedBy(); }

    // What the main bundle lacks of the files its manifest lists (kManifest, written by the build
    // beside them, one path a line: first what answering a query reads, an empty line, then the
    // rest), in one line for the person who started the program: without them a program shows raw
    // keys and understands nothing. nullopt when it has them all. A program that only answers
    // queries checks only theirs: it starts once per query.
    enum class Use { Queries, Everything };
    static std::optional<std::string> bundleLacks(Use use = Use::Everything);

    static constexpr const char* kManifest = "manifest.txt";

private:
    std::string name_;
    std::unique_ptr<platform::EndSignals> endSignals_;
};

}  // namespace programs
