// The speak program against the speech service stub: it reads each text to its end and says by its
// exit status whether every one was read. It plays in real time on openal-soft's wave device, whose
// file shows that what was heard lasted as long as the served audio, over http and verified https.
#include "net/NetworkReachability.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/audio/AudioTestSupport.h"
#include "support/net/SpeechServiceStub.h"
#include "support/net/TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {

std::string speakProgram() {
    const char* dir = std::getenv("QV_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/src/programs/speak";
}

// Seconds from the first to the last audible frame of a sound file; 0 when nothing is audible.
double audibleSeconds(const std::filesystem::path& file) {
    int rate = 0, channels = 0;
    const std::vector<float> samples = testsupport::readSamples(file, &rate, &channels);
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) <= 0.01f) continue;
        first = std::min(first, i);
        last = i;
    }
    if (first > last || rate <= 0 || channels <= 0) return 0;
    return static_cast<double>(last / channels - first / channels) / rate;
}

// The session speaks only when the internet (the machine's default route) is reachable.
bool internetReachable() {
    const auto flags = platform::net::SystemReachabilityService().flagsForNumericAddress("0.0.0.0");
    return flags && (*flags & platform::net::kReachabilityFlagReachable);
}

class SpeechProgram : public ::testing::Test {
protected:
    // The environment of a speak run that writes what it plays to wav.
    std::vector<std::pair<std::string, std::string>> environment() {
        std::ofstream(home.path() / "alsoft.conf") << "[wave]\nfile = " << wav.string() << "\n";
        return {{"QV_SPEECH_API_KEY", testsupport::SpeechServiceStub::kApiKey},
                {"ALSOFT_DRIVERS", "wave"},
                {"ALSOFT_CONF", (home.path() / "alsoft.conf").string()}};
    }

    testsupport::TempHome home;
    std::filesystem::path wav = home.path() / "played.wav";
};

TEST_F(SpeechProgram, SpeakReadsEachTextAndTellsWhetherAllWereRead) {
    testsupport::SpeechServiceStub stub;
    stub.setReply(testsupport::SpeechReply::audio("mpeg2_22k"));  // 1.5 s
    if (!internetReachable()) {
        // A machine without a default route: the program refuses, offline, and asks nothing.
        EXPECT_EQ(testsupport::runProgram(speakProgram(), {"--server", stub.url(), "1 m"}, environment()), 1);
        EXPECT_TRUE(stub.converts().empty());
        GTEST_SKIP() << "no default route here: only the offline refusal was checked";
    }
    EXPECT_EQ(testsupport::runProgram(
                  speakProgram(),
                  {"--server", stub.url(), "--voice", "usenglishfemale", "--speed", "-3", "3 ft = 91.44 cm"},
                  environment()),
              0);
    ASSERT_EQ(stub.converts().size(), 1u);
    EXPECT_EQ(stub.converts()[0].text, "3 ft = 91.44 cm");
    EXPECT_EQ(stub.converts()[0].voice, "usenglishfemale");
    EXPECT_EQ(stub.converts()[0].speed, -3);
    EXPECT_TRUE(stub.problems().empty()) << stub.problems().front();
    EXPECT_NEAR(audibleSeconds(wav), 1.5, 0.05);

    // Two texts play one after the other into the same output: the file holds both.
    EXPECT_EQ(testsupport::runProgram(speakProgram(), {"--server", stub.url(), "1 m", "2 m"}, environment()),
              0);
    EXPECT_GE(audibleSeconds(wav), 3.0 - 0.05);

    testsupport::SpeechReply refused =
        testsupport::SpeechReply::errorForm("result=error&code=101&message=Bad+key");
    stub.setReply(refused);
    EXPECT_EQ(testsupport::runProgram(speakProgram(), {"--server", stub.url(), "1 m", "2 m"}, environment()),
              1);
    EXPECT_EQ(stub.converts().size(), 5u);
    EXPECT_EQ(testsupport::runProgram(speakProgram(), {}, environment()), 2);
}

// A reply whose bytes hold no audio (the right headers over noise) plays nothing: no success.
TEST_F(SpeechProgram, SpeakFailsOnAReplyThatIsNotAudio) {
    testsupport::SpeechServiceStub stub;
    testsupport::SpeechReply noise = testsupport::SpeechReply::audio("mpeg2_22k");
    std::uint32_t seed = 12345;
    for (char& byte : noise.body) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    stub.setReply(noise);
    if (!internetReachable()) GTEST_SKIP() << "no default route here: the session does not speak offline";
    EXPECT_EQ(testsupport::runProgram(speakProgram(), {"--server", stub.url(), "1 m"}, environment()), 1);
    EXPECT_EQ(stub.converts().size(), 1u);
    if (std::filesystem::exists(wav)) {
        EXPECT_EQ(audibleSeconds(wav), 0);
    }
}

// A service that sends an endless page of something else once held each text for its whole two
// minutes. The program now stops the reply once it has brought 128 KB without audio, and says why.
TEST_F(SpeechProgram, SpeakStopsAReplyThatBringsNoAudioInItsFirstBytes) {
    testsupport::SpeechServiceStub stub;
    testsupport::SpeechReply page = testsupport::SpeechReply::audio("mpeg2_22k");
    page.body.assign(4 << 20, 'x');
    auto never = std::make_shared<testsupport::ResponseGate>();
    page.heldBy(never, 1 << 20);  // a megabyte, then nothing more for as long as the test lasts
    stub.setReply(page);
    if (!internetReachable()) GTEST_SKIP() << "no default route here: the session does not speak offline";
    environment();
    // Through a shell, for standard error; the settings are set in its command, as a shell keeps the
    // last of two equal names it inherits.
    const std::string command =
        "QV_SPEECH_API_KEY=\"$1\" ALSOFT_DRIVERS=wave ALSOFT_CONF=\"$2\" \"$0\" "
        "--server \"$3\" \"1 m\" 2>&1";
    std::string output;
    EXPECT_EQ(testsupport::runProgramWithInput(
                  "/bin/sh",
                  {"-c", command, speakProgram(), testsupport::SpeechServiceStub::kApiKey,
                   (home.path() / "alsoft.conf").string(), stub.url()},
                  {}, std::nullopt, &output),
              1);
    EXPECT_NE(output.find("speak: 1 m: The speech service's answer is not playable audio."),
              std::string::npos)
        << output;
    never->release();
}

// Over https the program trusts the authority the setting names, and no other.
TEST_F(SpeechProgram, SpeakReadsOverVerifiedTls) {
    testsupport::TestCertificateAuthority authority{home.path()};
    testsupport::SpeechServiceStub::Options options;
    options.tls = authority.issue();
    testsupport::SpeechServiceStub stub(options);
    stub.setReply(testsupport::SpeechReply::audio("cbr_2500ms"));
    if (!internetReachable()) GTEST_SKIP() << "no default route here: the session does not speak offline";
    ASSERT_EQ(stub.url().rfind("https://127.0.0.1:", 0), 0u);
    auto trusting = environment();
    trusting.emplace_back("QV_TLS_CA_FILE", authority.caFile().string());
    EXPECT_EQ(testsupport::runProgram(speakProgram(), {"--server", stub.url(), "3 ft = 91.44 cm"}, trusting),
              0);
    EXPECT_EQ(stub.converts().size(), 1u);
    EXPECT_NEAR(audibleSeconds(wav), 2.5, 0.05);

    EXPECT_EQ(
        testsupport::runProgram(speakProgram(), {"--server", stub.url(), "3 ft = 91.44 cm"}, environment()),
        1);
    EXPECT_EQ(stub.converts().size(), 1u);
}

}  // namespace
