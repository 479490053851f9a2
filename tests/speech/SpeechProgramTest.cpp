// The speak program against the speech service stub: it reads each text to its end and says by its
// exit status whether every one was read. It plays in real time on openal-soft's wave device, whose
// file shows that what was heard lasted as long as the served audio, over http and verified https.
#include "net/NetworkReachability.h"
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/TempHome.h"
#include "support/audio/AudioTestSupport.h"
#include "support/net/SpeechServiceStub.h"
#include "support/net/TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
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

    // Runs speak with arguments through a shell, for its standard error, kept with its standard
    // output in *output. The settings are set in the shell's command, as a shell keeps the last of
    // two equal names it inherits; no endpoint comes from outside.
    int speakWithErrors(const std::vector<std::string>& arguments, std::string* output) {
        environment();
        std::string command =
            "env -u QV_SPEECH_TTS_URL -u QV_SPEECH_RECOGNITION_URL -u QV_SPEECH_TEST_URL "
            "QV_SPEECH_API_KEY=\"$1\" ALSOFT_DRIVERS=wave ALSOFT_CONF=\"$2\" \"$0\"";
        for (std::size_t i = 0; i < arguments.size(); ++i) command += " \"${" + std::to_string(i + 3) + "}\"";
        std::vector<std::string> words = {"-c", command + " 2>&1", speakProgram(),
                                          testsupport::SpeechServiceStub::kApiKey,
                                          (home.path() / "alsoft.conf").string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return testsupport::runProgramWithInput("/bin/sh", words, {}, std::nullopt, output);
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

// Two services that never end a reply once held the program: a page of something else for each
// text's whole two minutes, and audio streamed for ever (bounded here at 64 MB) for good, as the
// two-minute bound never fired while data kept coming and the audio piled up in memory. The first is
// now stopped once it has brought 128 KB without audio, the second once it holds more than any
// reading of the text; the program says why and ends.
TEST_F(SpeechProgram, SpeakStopsRepliesThatAreNoReadingOfTheText) {
    testsupport::SpeechReply page = testsupport::SpeechReply::audio("mpeg2_22k");
    page.body.assign(4 << 20, 'x');
    auto never = std::make_shared<testsupport::ResponseGate>();
    page.heldBy(never, 1 << 20);  // a megabyte, then nothing more for as long as the test lasts
    testsupport::SpeechReply endless = testsupport::SpeechReply::audio("mpeg2_22k");
    endless.repeated = endless.body;
    endless.repeatedUpTo = 64 << 20;
    const std::pair<testsupport::SpeechReply, std::string> cases[] = {
        {page, "speak: 1 m: The speech service's answer is not playable audio."},
        {endless, "speak: 1 m: The speech service's answer is longer than any reading of the text."},
    };
    for (const auto& [reply, said] : cases) {
        SCOPED_TRACE(said);
        testsupport::SpeechServiceStub stub;
        stub.setReply(reply);
        if (!internetReachable()) GTEST_SKIP() << "no default route here: the session does not speak offline";
        std::string output;
        EXPECT_EQ(speakWithErrors({"--server", stub.url(), "1 m"}, &output), 1);
        EXPECT_NE(output.find(said), std::string::npos) << output;
    }
    never->release();
}

// A reply cut short (closed before its length, reset, chunked without its last chunk) once ended the
// program with 0 after a part of the text: what came plays, then the program says in one line that
// the text was not read whole and exits 1.
TEST_F(SpeechProgram, SpeakFailsOnAReplyCutShort) {
    const testsupport::SpeechReply whole = testsupport::SpeechReply::audio("mpeg2_22k");  // 1.5 s
    testsupport::SpeechReply closed = whole;
    closed.cutAfter = whole.body.size() / 2;
    testsupport::SpeechReply reset = closed;
    reset.reset = true;
    testsupport::SpeechReply chunkCut = closed;
    chunkCut.withoutLength = true;
    const std::pair<const char*, testsupport::SpeechReply> cases[] = {
        {"closed", closed}, {"reset", reset}, {"chunk cut", chunkCut}};
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        testsupport::SpeechServiceStub stub;
        stub.setReply(reply);
        if (!internetReachable()) GTEST_SKIP() << "no default route here: the session does not speak offline";
        std::filesystem::remove(wav);
        std::string output;
        EXPECT_EQ(speakWithErrors({"--server", stub.url(), "1 m"}, &output), 1);
        // Its one line, the last (after the log's lines, if any).
        const auto said = output.find("speak: 1 m: ");
        EXPECT_NE(said, std::string::npos) << output;
        EXPECT_EQ(output.find('\n', said), output.size() - 1) << output;
        EXPECT_TRUE(output.ends_with(" (NSURLErrorDomain -1005)\n")) << output;
        const double heard = audibleSeconds(wav);
        EXPECT_GT(heard, 0.3);
        EXPECT_LT(heard, 1.2);
    }
}

// Without a service set the program says so and asks nobody, instead of blaming a host name.
TEST_F(SpeechProgram, SpeakWithoutAServiceSaysSo) {
    std::string output;
    EXPECT_EQ(speakWithErrors({"1 m"}, &output), 2);
    EXPECT_EQ(output, "speak: no speech service is set; set QV_SPEECH_TTS_URL (or \"SpeechTTSURL\" in " +
                          (home.path() / ".config/QAX/services.plist").string() + ")\n");
}

// A file qvspeechplay cannot play ends it at once with one line naming the file and why: an empty
// file once kept it waiting for ever and a folder ended it in an uncaught exception.
TEST_F(SpeechProgram, QvspeechplayEndsAtOnceOnAFileWithoutAudio) {
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(home.path() / name, std::ios::binary) << bytes;
        return (home.path() / name).string();
    };
    const std::string empty = write("empty.mp3", "");
    const std::string text = write("text.mp3", std::string(5000, 'x'));
    const std::string folder = (home.path() / "folder.mp3").string();
    std::filesystem::create_directory(folder);
    const std::string missing = (home.path() / "missing.mp3").string();
    struct Case {
        std::string file;
        std::string line;
    };
    const Case cases[] = {
        {empty, empty + " is empty"},
        {text, text + " holds no MP3 audio"},
        {folder, "cannot read " + folder + ": it is a folder"},
        {missing, "cannot open " + missing + ": No such file or directory"},
    };
    const char* build = std::getenv("QV_BUILD_DIR");
    const std::string program = std::string(build ? build : ".") + "/src/programs/qvspeechplay";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Bounded, so that a program that waits fails here instead of holding the test.
        std::string output;
        EXPECT_EQ(
            testsupport::runProgramWithInput(
                "/bin/sh", {"-c", "timeout 60 \"$0\" \"$1\" -o \"$2\" 2>&1", program, c.file, wav.string()},
                {}, std::nullopt, &output),
            1);
        // After the parser's own log line, if any.
        EXPECT_TRUE(output.ends_with("\nqvspeechplay: " + c.line + "\n") ||
                    output == "qvspeechplay: " + c.line + "\n")
            << output;
    }
}

// The file qvspeechplay plays is never its output, by whatever name (once it was replaced by what played
// and the program said "wrote"): refused in one line, the file kept. Ctrl-C or SIGTERM (sent by the
// program to itself at a known step, QV_END_AT) stop a rendering with nothing left beside the output,
// whose previous file stays, and the signal's status.
TEST_F(SpeechProgram, QvspeechplayNeverWritesOverItsInputAndLeavesNothingWhenStopped) {
    const char* build = std::getenv("QV_BUILD_DIR");
    const std::string program = std::string(build ? build : ".") + "/src/programs/qvspeechplay";
    const std::filesystem::path input = home.path() / "in.mp3";
    const std::string mp3 = testsupport::SpeechReply::audio("mpeg2_22k").body;
    std::ofstream(input, std::ios::binary) << mp3;
    std::filesystem::create_symlink("in.mp3", home.path() / "link.mp3");
    std::filesystem::create_hard_link(input, home.path() / "hard.mp3");
    const auto run = [&](const std::string& environment, const std::filesystem::path& output) {
        std::string said;
        const int status = testsupport::runProgramWithInput(
            "/bin/sh",
            {"-c", environment + " timeout 60 \"$0\" \"$1\" -o \"$2\" 2>&1 >/dev/null", program,
             input.string(), output.string()},
            {}, std::nullopt, &said);
        return std::pair{status, said};
    };
    for (const std::filesystem::path& output :
         {input, home.path() / "link.mp3", home.path() / "hard.mp3", home.path() / "." / "in.mp3"}) {
        SCOPED_TRACE(output);
        EXPECT_EQ(run("", output), std::pair(1, "qvspeechplay: cannot write " + output.string() + ": it is " +
                                                    input.string() + ", which this run reads\n"));
        EXPECT_TRUE(testsupport::readFile(input) == mp3);
    }
    const std::filesystem::path out = home.path() / "out.wav";
    std::ofstream(out) << "the previous file";
    const auto [status, said] = run("QV_END_AT=downloaded-piece:3", out);
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_TRUE(said.ends_with("qvspeechplay: stopped; " + out.string() + " was not written\n")) << said;
    EXPECT_EQ(testsupport::readFile(out), "the previous file");
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
        EXPECT_EQ(entry.path().filename().string().find("out.wav."), std::string::npos) << entry.path();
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
