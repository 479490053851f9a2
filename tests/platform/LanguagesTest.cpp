/*
 * Checks how a language code is taken from a locale name, and that an explicit list of preferred
 * languages replaces the environment's until it is cleared.
 */
#include "platform/Languages.h"

#include <gtest/gtest.h>

// The code is the part before the first '_', '-', '.' or '@'. "C", "POSIX" and "" map to "en" with
// any suffix, but "Cy_GB" gives "cy", so only the bare C name counts.
TEST(Languages, CodeOfLocaleNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"fr_FR.UTF-8", "fr"}, {"en-GB", "en"},       {"C", "en"},       {"POSIX", "en"},
        {"C.UTF-8", "en"},     {"de", "de"},          {"", "en"},        {"sr_RS@latin", "sr"},
        {"POSIX.UTF-8", "en"}, {"C.utf8@euro", "en"}, {"POSIX@x", "en"}, {"Cy_GB", "cy"},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(platform::languageCodeOf(name), code) << name;
}

TEST(Languages, OverrideWinsOverEnvironment) {
    platform::setPreferredLanguages({"fr", "en"});
    EXPECT_EQ(platform::preferredLanguages(), (std::vector<std::string>{"fr", "en"}));
    // An empty list clears the override, and the environment still gives at least one language.
    platform::setPreferredLanguages({});
    EXPECT_FALSE(platform::preferredLanguages().empty());
}
