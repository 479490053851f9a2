// Libraries opened on first use: a missing library or function is an error naming it.
#include "platform/LoadedLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::LoadedLibrary;

TEST(LoadedLibrary, ResolvesFunctionsAndNamesWhatIsMissing) {
    const struct {
        const char* file;
        const char* function;
        std::string error;  // empty when the function is found
    } cases[] = {
        {"libm.so.6", "sqrt", ""},
        {"libm.so.6", "sqrt_of_nothing", "libm.so.6 has no sqrt_of_nothing"},
        {"libqv-not-installed.so.1", "sqrt", "libqv-not-installed.so.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.function);
        std::string error;
        LoadedLibrary library;
        double (*root)(double) = nullptr;
        const bool found = library.open(c.file, &error) && library.resolve(c.function, root, &error);
        EXPECT_EQ(found, c.error.empty());
        if (found) {
            EXPECT_EQ(root(16.0), 4.0);
        } else {
            EXPECT_EQ(root, nullptr);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

}  // namespace
