// A temporary bundle folder for the model tests: every tests/fixtures/model/*.tsv built into the .paf
// table of the same name, beside a copy of the fixture string tables (*.lproj); the main bundle is that
// folder while the object lives.
#pragma once

#include "model/packed/PackedTableText.h"
#include "platform/Bundle.h"
#include "platform/Languages.h"
#include "platform/Locale.h"

#include "support/TempHome.h"
#include "support/ZipTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace modeltest {

class FixtureBundle {
public:
    FixtureBundle() {
        for (const auto& entry : std::filesystem::directory_iterator(testsupport::fixturesDir() / "model")) {
            if (entry.path().extension() == ".lproj")
                std::filesystem::copy(entry.path(), dir() / entry.path().filename(),
                                      std::filesystem::copy_options::recursive);
            if (entry.path().extension() != ".tsv") continue;
            std::string error;
            auto image = packedTableImageFromText(readText(entry.path()), false, error);
            std::filesystem::path target = dir() / (entry.path().stem().string() + ".paf");
            if (!image || !writePackedTableFile(target, *image, false, "", error))
                throw std::runtime_error(entry.path().string() + ": " + error);
        }
        platform::Bundle::mainBundle().setBundlePathForTesting(dir());
    }
    ~FixtureBundle() {
        platform::Bundle::mainBundle().setBundlePathForTesting(platform::Bundle::defaultMainBundlePath());
    }
    FixtureBundle(const FixtureBundle&) = delete;
    FixtureBundle& operator=(const FixtureBundle&) = delete;

    std::filesystem::path dir() const { return home_.path(); }

private:
    testsupport::TempHome home_;
};

// A test over the fixture bundle in English, leaving the language and locale as it found them.
class EnglishFixtureTest : public ::testing::Test {
protected:
    void SetUp() override { platform::setPreferredLanguages({"en"}); }
    void TearDown() override {
        platform::setPreferredLanguages({});
        platform::Locale::setCurrentIdentifier("");
    }
    FixtureBundle bundle;
};

}  // namespace modeltest
