#include "startup/Program.h"

#include "model/services/QVAppPreferences.h"
#include "platform/Bundle.h"
#include "platform/RunLoop.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace programs {
namespace {

// The bundle the platform finds for this program, named for the programs it starts (which may live in
// another folder of the tree and would not find it on their own).
void exportBundle() {
    if (const char* dir = std::getenv("QV_BUNDLE_DIR"); dir && *dir) return;
    const std::filesystem::path bundle = platform::Bundle::mainBundle().bundlePath();
    std::error_code error;
    if (std::filesystem::is_directory(bundle, error)) setenv("QV_BUNDLE_DIR", bundle.c_str(), 1);
}

}  // namespace

Program::Program(std::string name, Needs needs) : name_(std::move(name)) {
    if (needs.bundle) exportBundle();
    if (needs.preferences) QVAppPreferences::registerPreferences();
    if (needs.mainLoop) platform::RunLoop::makeCurrentMain();
}

std::optional<std::string> Program::bundleLacks(std::initializer_list<std::string_view> resources) {
    const std::filesystem::path bundle = platform::Bundle::mainBundle().bundlePath();
    std::string missing;
    for (std::string_view resource : resources) {
        std::error_code error;
        if (std::filesystem::exists(bundle / resource, error)) continue;
        missing += (missing.empty() ? "" : ", ") + std::string(resource);
    }
    if (missing.empty()) return std::nullopt;
    return "the bundle " + bundle.string() + " lacks " + missing +
           " (QV_BUNDLE_DIR names the folder of the resources)";
}

int Program::fail(std::string_view message, int status) const {
    // Through the C stream: a program that never prints otherwise need not set up the C++ ones.
    const std::string line = name_ + ": " + std::string(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return status;
}

}  // namespace programs
