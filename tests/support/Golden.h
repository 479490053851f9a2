// Golden files: what a test produces against the copy kept below tests/fixtures. A run with
// QV_UPDATE_GOLDENS=1 writes the copies again from what it produced, for a change a person has looked
// at (any other value compares, as the scenario runner does); the pictures' own comparison is
// uitest::expectMatchesReference (support/ui/UiTestSupport.h).
#pragma once

#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace testsupport {

inline bool updatingGoldens() {
    const char* update = std::getenv("QV_UPDATE_GOLDENS");
    return update != nullptr && std::string_view(update) == "1";
}

// Expects text to be the golden file's content, after writing it there when the goldens are updated.
inline void expectMatchesGolden(const std::string& text, const std::filesystem::path& golden) {
    if (updatingGoldens()) {
        std::filesystem::create_directories(golden.parent_path());
        std::ofstream(golden, std::ios::binary) << text;
    }
    EXPECT_EQ(text, readFile(golden)) << golden;
}

}  // namespace testsupport
