// The media libraries behind AAC are opened when AAC is first used, not when the program starts,
// and their absence is an error that names what is missing.
#include "audio/AacCodec.h"
#include "audio/AudioFile.h"
#include "audio/MediaLibraries.h"

#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using platform::Error;
using platform::audio::MediaLibraries;

using testsupport::libraryMapped;

// Run alone (CMakeLists.txt): nothing before it used AAC.
TEST(MediaLibraries, OpenOnTheFirstAacUse) {
    EXPECT_FALSE(libraryMapped("libavcodec")) << "linked: loaded with the program";
    EXPECT_FALSE(libraryMapped("libavformat"));
    Error error;
    auto encoder = platform::audio::AacEncoder::create(16000, 1, &error);
    ASSERT_TRUE(encoder) << error.description();
    EXPECT_TRUE(libraryMapped("libavcodec"));
    EXPECT_TRUE(MediaLibraries::shared(nullptr));
}

TEST(MediaLibraries, AMissingLibraryOrFunctionIsAnErrorNamingIt) {
    const auto& names = MediaLibraries::defaultNames();
    const struct {
        std::array<std::string, 3> names;
        std::string named;
    } cases[] = {
        {{names[0], "libavcodec.so.0-not-installed", names[2]}, "libavcodec.so.0-not-installed"},
        // A library of the right kind without the functions: libm has none of them.
        {{names[0], names[1], "libm.so.6"}, "libm.so.6 has no avio_alloc_context"},
    };
    for (const auto& c : cases) {
        Error error;
        EXPECT_FALSE(MediaLibraries::open(c.names, &error));
        EXPECT_EQ(error.domain(), platform::audio::kAudioFileErrorDomain);
        EXPECT_NE(error.description().find(c.named), std::string::npos) << error.description();
        EXPECT_NE(error.description().find("libavcodec59"), std::string::npos) << error.description();
    }
}

}  // namespace
