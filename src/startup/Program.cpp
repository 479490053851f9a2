#include "startup/Program.h"

#include "model/services/QVAppPreferences.h"
#include "platform/Bundle.h"
#include "platform/EndSignals.h"
#include "platform/Files.h"
#include "platform/MappedData.h"
#include "platform/RunLoop.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace programs {
namespace {

// The bundle the platform finds for this program, named for the programs it starts (which may live in
// another folder of the tree and would not find it on their own).
void exportBundle() {
    if (const char* dir = std::getenv("QV_BUNDLE_DIR"); dir && *dir) return;
    const std::string bundle = platform::Bundle::mainBundle().bundleFolder();
    struct stat info {};
    if (::stat(bundle.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        setenv("QV_BUNDLE_DIR", bundle.c_str(), 1);
}

// Why the process may not open the descriptors the program needs, or nothing: a run that meets the
// limit midway half works (a string table unread shows raw keys, settings go unsaved, a queue index
// cannot be read) and says so in a dozen lines, or not at all.
std::optional<std::string> tooFewDescriptors(int needed) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    // Well above the need, the few descriptors a parent may have left open are not worth counting.
    constexpr rlim_t kRoom = 64;
    if (limit.rlim_cur >= static_cast<rlim_t>(needed) + kRoom) return std::nullopt;
    // The need counts the standard streams; what else is open already takes from the limit.
    rlim_t inherited = 0;
    for (int fd = STDERR_FILENO + 1; static_cast<rlim_t>(fd) < limit.rlim_cur; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) ++inherited;
    const rlim_t wanted = static_cast<rlim_t>(needed) + inherited;
    if (limit.rlim_cur >= wanted) return std::nullopt;
    return "too few file descriptors: it needs " + std::to_string(wanted) + " and the limit is " +
           std::to_string(limit.rlim_cur) + " (ulimit -n)";
}

}  // namespace

Program::Program(std::string name, Needs needs) : name_(std::move(name)) {
    // Before anything opens a file. A program that cannot be set up ends here and at once: it has
    // done nothing an exit would finish, and the destructors of the statics made so far could only
    // meet the limit again.
    if (const auto why = tooFewDescriptors(needs.descriptors)) std::_Exit(fail(*why));
    std::signal(SIGXFSZ, SIG_IGN);
    if (needs.bundle) exportBundle();
    if (needs.preferences) QVAppPreferences::registerPreferences();
    if (needs.mainLoop) platform::RunLoop::makeCurrentMain();
    // The signal is noted (EndSignals::received), which is all a program's waits and loops look at.
    if (needs.endSignals) {
        endSignals_ = std::make_unique<platform::EndSignals>([](int) {});
        if (!endSignals_->held()) std::_Exit(fail(endSignals_->failure()));
    }
}

Program::~Program() = default;

int Program::endedBy() {
    return platform::EndSignals::received();
}

std::optional<std::string> Program::bundleLacks(Use use) {
    const std::string bundle = platform::Bundle::mainBundle().bundleFolder();
    auto lacks = [&](const std::string& what) {
        return "the bundle " + bundle + what + " (QV_BUNDLE_DIR names the folder of the resources)";
    };
    std::string manifestPath = bundle;
    platform::appendPathPart(manifestPath, kManifest);
    // Mapped, not read: a program that only answers queries looks at the first few lines of a few
    // hundred, and a copy of the whole list would cost it more than the look-ups.
    const auto manifest = platform::MappedData::mapFile(manifestPath);
    // The build lists a few hundred files: a megabyte is no manifest of ours.
    if (!manifest || manifest->size() > 1024 * 1024)
        return lacks(std::string(" is not a built one: it has no ") + kManifest);
    const int folder = open(bundle.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return lacks(std::string(" cannot be opened: ") + std::strerror(errno));
    // The first few missing files are named, and how many more there are.
    constexpr int kNamed = 4;
    std::string missing, line;  // line: the C string the look-up takes, its room kept from line to line
    int count = 0;
    for (std::string_view rest = manifest->view(); !rest.empty();) {
        const std::size_t lineEnd = std::min(rest.find('\n'), rest.size());
        line.assign(rest.substr(0, lineEnd));
        rest.remove_prefix(std::min(lineEnd + 1, rest.size()));
        if (line.empty() && use == Use::Queries) break;
        if (!line.empty() && faccessat(folder, line.c_str(), F_OK, 0) != 0 && ++count <= kNamed)
            missing += (missing.empty() ? "" : ", ") + line;
    }
    close(folder);
    if (count == 0) return std::nullopt;
    if (count > kNamed) missing += " and " + std::to_string(count - kNamed) + " more";
    return lacks(" lacks " + missing);
}

int Program::fail(std::string_view message, int status) const {
    // Through the C stream: a program that never prints otherwise need not set up the C++ ones.
    const std::string line = name_ + ": " + std::string(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return status;
}

bool Program::outputIsInput(const std::string& input, const std::string& output, std::string* error) {
    struct stat read = {};
    struct stat written = {};
    if (::stat(input.c_str(), &read) != 0 || ::stat(output.c_str(), &written) != 0) return false;
    if (read.st_dev != written.st_dev || read.st_ino != written.st_ino) return false;
    if (error) *error = "cannot write " + output + ": it is " + input + ", which this run reads";
    return true;
}

}  // namespace programs
