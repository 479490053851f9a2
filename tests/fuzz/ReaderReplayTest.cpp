// The harnesses of the readers of what servers, replaceable files and devices send, built here with the
// project's compiler and sanitizers instead of libFuzzer: each takes its seed corpus (made at build
// time, as the fuzzing tree makes it) and the inputs fuzzing found (tests/fixtures/fuzz/<harness>/),
// whole and cut short as a damaged copy would be. Long fuzzing runs stay outside the tests.
#define LLVMFuzzerTestOneInput replayHttpHead
#include "http_head.cpp"
#undef LLVMFuzzerTestOneInput
// Like every define here, this gives the next harness its own function name, which the table below
// then refers to.
#define LLVMFuzzerTestOneInput replayHttpChunked
#include "http_chunked.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayGzip
#include "gzip.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayUrl
#include "url.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayCookies
#include "cookies.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayHttpDate
#include "http_date.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayAuthChallenge
#include "auth_challenge.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayPacAnswer
#include "pac_answer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayJson
#include "json.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayStorageListing
#include "storage_listing.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayRateReplies
#include "rate_replies.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replaySettingsPlist
#include "settings_plist.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayCrashReport
#include "crash_report.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayMp3
#include "mp3.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayWav
#include "wav.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replaySpeechRecords
#include "speech_records.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayParticleDescription
#include "particle_description.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayParticleTexture
#include "particle_texture.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayMailMessage
#include "mail_message.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayExifOrientation
#include "exif_orientation.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayPhoto
#include "photo.cpp"
#undef LLVMFuzzerTestOneInput

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using Harness = int (*)(const std::uint8_t*, std::size_t);

// Each name is both the seed folder under the build's seed directory and the findings folder under
// fixtures/fuzz; the second test checks every findings folder against this list.
const std::pair<const char*, Harness> kHarnesses[] = {
    {"http_head", replayHttpHead},
    {"http_chunked", replayHttpChunked},
    {"gzip", replayGzip},
    {"url", replayUrl},
    {"cookies", replayCookies},
    {"http_date", replayHttpDate},
    {"auth_challenge", replayAuthChallenge},
    {"pac_answer", replayPacAnswer},
    {"json", replayJson},
    {"storage_listing", replayStorageListing},
    {"rate_replies", replayRateReplies},
    {"settings_plist", replaySettingsPlist},
    {"crash_report", replayCrashReport},
    {"mp3", replayMp3},
    {"wav", replayWav},
    {"speech_records", replaySpeechRecords},
    {"particle_description", replayParticleDescription},
    {"particle_texture", replayParticleTexture},
    {"mail_message", replayMailMessage},
    {"exif_orientation", replayExifOrientation},
    {"photo", replayPhoto},
};

// Reads the whole file as raw bytes with no text translation; a file that cannot be opened gives
// an empty vector, which the harness still receives.
std::vector<std::uint8_t> bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of folder, none when it does not exist.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    // A missing folder is not an error here: a harness with no findings folder simply gets none,
    // while missing seeds are reported by the caller.
    if (!std::filesystem::is_directory(folder)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) found.push_back(entry.path());
    return found;
}

}  // namespace

TEST(ReaderReplay, EveryHarnessTakesItsSeedsAndWhatFuzzingFound) {
    for (const auto& [name, harness] : kHarnesses) {
        // QV_FUZZ_SEEDS_DIR is fixed when the test is compiled and points at the seeds made at
        // build time.
        std::vector<std::filesystem::path> inputs = filesIn(std::filesystem::path(QV_FUZZ_SEEDS_DIR) / name);
        // EXPECT rather than ASSERT, so a harness without seeds is reported but its findings and
        // the remaining harnesses are still replayed.
        EXPECT_FALSE(inputs.empty()) << name << " has no seeds";
        for (const auto& found : filesIn(testsupport::fixturesDir() / "fuzz" / name)) inputs.push_back(found);
        for (const auto& path : inputs) {
            SCOPED_TRACE(std::string(name) + " over " + path.string());
            const std::vector<std::uint8_t> bytes = bytesOf(path);
            // With an empty file, data() may be null with size 0, and the harness must accept that
            // too.
            EXPECT_EQ(harness(bytes.data(), bytes.size()), 0);
            // The cut copy takes the first half, rounded down: a 9-byte input is replayed again as
            // its first 4 bytes.
            EXPECT_EQ(harness(bytes.data(), bytes.size() / 2), 0);
        }
    }
}

// A finding kept in a folder no harness reads would never be replayed.
TEST(ReaderReplay, EveryFindingBelongsToAHarness) {
    // The fuzz fixtures folder must exist, since directory_iterator throws on a missing path;
    // every entry in it, file or folder, must be named exactly as a harness, case included.
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::fixturesDir() / "fuzz")) {
        const std::string folder = entry.path().filename().string();
        EXPECT_TRUE(std::any_of(std::begin(kHarnesses), std::end(kHarnesses), [&](const auto& harness) {
            return folder == harness.first;
        })) << entry.path();
    }
}
