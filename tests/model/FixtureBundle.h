// A temporary bundle folder for the model tests: every tests/fixtures/model/*.tsv built into the .paf
// table of the same name, QV_BUNDLE_DIR pointing at it while the object lives.
#pragma once

#include "model/PackedTableText.h"

#include "ZipTestSupport.h"
#include "support/TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace modeltest {

class FixtureBundle {
public:
    FixtureBundle() {
        const char* old = std::getenv("QV_BUNDLE_DIR");
        if (old != nullptr) saved_ = old;
        for (const auto& entry : std::filesystem::directory_iterator(testsupport::fixturesDir() / "model")) {
            if (entry.path().extension() != ".tsv") continue;
            std::string error;
            auto image = packedTableImageFromText(readText(entry.path()), false, error);
            std::filesystem::path target = dir() / (entry.path().stem().string() + ".paf");
            if (!image || !writePackedTableFile(target, *image, false, "", error))
                throw std::runtime_error(entry.path().string() + ": " + error);
        }
        setenv("QV_BUNDLE_DIR", dir().c_str(), 1);
    }
    ~FixtureBundle() {
        if (saved_) setenv("QV_BUNDLE_DIR", saved_->c_str(), 1);
        else unsetenv("QV_BUNDLE_DIR");
    }
    FixtureBundle(const FixtureBundle&) = delete;
    FixtureBundle& operator=(const FixtureBundle&) = delete;

    std::filesystem::path dir() const { return home_.path(); }

private:
    testsupport::TempHome home_;
    std::optional<std::string> saved_;
};

}  // namespace modeltest
