#include "programs/support/Program.h"

#include "model/services/QVAppPreferences.h"
#include "platform/Bundle.h"
#include "platform/RunLoop.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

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

int Program::fail(std::string_view message, int status) const {
    std::cerr << name_ << ": " << message << "\n";
    return status;
}

}  // namespace programs
