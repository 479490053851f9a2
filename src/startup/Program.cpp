#include "startup/Program.h"

#include "model/services/QVAppPreferences.h"
#include "platform/Bundle.h"
#include "platform/EndSignals.h"
#include "platform/Files.h"
#include "platform/MappedData.h"
#include "platform/RunLoop.h"

#include <fcntl.h>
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

}  // namespace

Program::Program(std::string name, Needs needs) : name_(std::move(name)) {
    std::signal(SIGXFSZ, SIG_IGN);
    if (needs.bundle) exportBundle();
    if (needs.preferences) QVAppPreferences::registerPreferences();
    if (needs.mainLoop) platform::RunLoop::makeCurrentMain();
    // The signal is noted (EndSignals::received), which is all a program's waits and loops look at.
    if (needs.endSignals) endSignals_ = std::make_unique<platform::EndSignals>([](int) {});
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
