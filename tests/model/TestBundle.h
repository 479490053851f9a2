// A main bundle of a test's own: a temporary folder (the environment is left alone) made the main bundle with
// a fixed English localisation, restored when the object goes away. Files are added with add().
#pragma once

#include "platform/Bundle.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

class TestBundle {
public:
    TestBundle() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-bundle-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a test bundle");
        folder_ = pattern;
        platform::Bundle::mainBundle().setBundlePathForTesting(folder_);
        platform::Bundle::mainBundle().setLocalizationForTesting("en");
    }
    ~TestBundle() {
        platform::Bundle::mainBundle().setLocalizationForTesting("");
        platform::Bundle::mainBundle().setBundlePathForTesting(platform::Bundle::defaultMainBundlePath());
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;

    // Writes a file at a path relative to the bundle ("en.lproj/Localizable.strings").
    void add(const std::filesystem::path& relative, std::string_view content) {
        std::filesystem::path file = folder_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

private:
    std::filesystem::path folder_;  // removed with everything in it
};
