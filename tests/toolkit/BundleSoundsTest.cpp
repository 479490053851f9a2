// The synthesised sounds of the bundle as the interface needs them.
#include "support/FileContents.h"
#include "support/TempHome.h"
#include "support/audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;

struct Read {
    SF_INFO info{};
    std::vector<float> samples;
};

Read readSound(const fs::path& path) {
    Read read;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &read.info);
    if (!file) return read;
    read.samples.resize(static_cast<std::size_t>(read.info.frames * read.info.channels));
    sf_read_float(file, read.samples.data(), static_cast<sf_count_t>(read.samples.size()));
    sf_close(file);
    return read;
}

TEST(BundleSounds, EverySoundIsShortQuietEnoughMonoAndLoopsCleanly) {
    enum Kind { Click, Category, Loop };  // clicks 0.03-0.15 s, others 0.2-0.8 s; loops play while dragging
    const std::pair<const char*, Kind> sounds[] = {
        {"keybeep", Click},        {"preferences", Click},      {"tick", Click},
        {"angle", Category},       {"area", Category},          {"currency", Category},
        {"datarate", Category},    {"datasize", Category},      {"density", Category},
        {"energy", Category},      {"force", Category},         {"fuel", Category},
        {"illuminance", Category}, {"length", Category},        {"mass", Category},
        {"pressure", Category},    {"radioactivity", Category}, {"speed", Category},
        {"temperature", Category}, {"time", Category},          {"volume", Category},
        {"power", Loop},           {"volumetricflow", Loop},
    };

    std::uintmax_t totalBytes = 0;
    for (const auto& [name, kind] : sounds) {
        SCOPED_TRACE(name);
        const fs::path path = testsupport::bundleDir() / (std::string(name) + ".wav");
        const Read read = readSound(path);
        ASSERT_FALSE(read.samples.empty());
        totalBytes += fs::file_size(path);
        EXPECT_EQ(read.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(read.info.channels, 1);
        EXPECT_EQ(read.info.samplerate, 22050);
        const double seconds = static_cast<double>(read.info.frames) / read.info.samplerate;
        EXPECT_GE(seconds, kind == Click ? 0.03 - 1e-3 : 0.2);
        EXPECT_LE(seconds, kind == Click ? 0.15 : 0.8);
        const float peak = testsupport::peak(read.samples);
        EXPECT_GT(peak, 0.3f);
        EXPECT_LT(peak, 0.9f);  // headroom: no clipping when sounds overlap a little
        if (kind != Loop) continue;
        // Played in a loop, the step from the last sample to the first is no larger than the steps
        // around it: no click at the seam.
        const std::vector<float>& s = read.samples;
        float around = 0;
        for (std::size_t i = 0; i + 1 < 20; ++i) {
            around = std::max(
                {around, std::fabs(s[i + 1] - s[i]), std::fabs(s[s.size() - 1 - i] - s[s.size() - 2 - i])});
        }
        EXPECT_LE(std::fabs(s.front() - s.back()), 1.5f * around);
    }
    EXPECT_LT(totalBytes, 1u << 20);
}

TEST(BundleSounds, QvsoundRendersSoundsIntoAWaveFile) {
    testsupport::TempHome home;
    const char* build = std::getenv("QV_BUILD_DIR");
    const fs::path program = fs::path(build ? build : ".") / "src/programs/qvsound";
    const fs::path out = home.path() / "out.wav";
    const std::string command = program.string() + " tick power --loop 1 -o " + out.string() + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    const Read read = readSound(out);
    ASSERT_EQ(read.info.channels, 1);
    const int rate = read.info.samplerate;
    // The tick (0.03 s), a pause of 0.15 s, then power looping for one second.
    EXPECT_NEAR(read.info.frames, std::lround(0.03 * rate) + std::lround(0.15 * rate) + rate, 2);
    const auto at = [rate](double seconds) { return static_cast<std::size_t>(seconds * rate); };
    EXPECT_GT(testsupport::peak(read.samples, 0, at(0.01)), 0.3f);
    EXPECT_EQ(testsupport::peak(read.samples, at(0.031), at(0.18)), 0.0f);
    for (double t = 0.19; t < 1.15; t += 0.05)
        EXPECT_GT(testsupport::peak(read.samples, at(t), at(t + 0.05)), 0.2f) << t;

    const std::string bad = program.string() + " nosuchsound >/dev/null 2>&1";
    const int status = std::system(bad.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

// The sound files a run plays are never its output, by whatever name (a link, a hard link, another
// spelling): the run is refused in one line, the sound kept. Ctrl-C or SIGTERM (sent by the program to
// itself at a known step, QV_END_AT) stop a rendering with nothing left beside the output, whose
// previous file stays as it was, and the signal's status.
TEST(BundleSounds, QvsoundNeverWritesOverItsSoundsAndLeavesNothingWhenStopped) {
    testsupport::TempHome home;
    const char* build = std::getenv("QV_BUILD_DIR");
    const fs::path program = fs::path(build ? build : ".") / "src/programs/qvsound";
    const char* bundleDir = std::getenv("QV_BUNDLE_DIR");
    ASSERT_NE(bundleDir, nullptr);
    // A bundle of one sound, which the refused runs could only harm here.
    const fs::path bundle = home.path() / "bundle", tick = bundle / "tick.wav";
    fs::create_directories(bundle);
    fs::copy_file(fs::path(bundleDir) / "tick.wav", tick);
    const std::string before = testsupport::readFile(tick);
    fs::create_symlink(tick, home.path() / "link.wav");
    fs::create_hard_link(tick, home.path() / "hard.wav");
    const auto run = [&](const std::string& environment, const std::string& arguments) {
        const fs::path said = home.path() / "said.txt";
        const std::string command = environment + " '" + program.string() + "' " + arguments +
                                    " >/dev/null 2>'" + said.string() + "'";
        const int status = std::system(command.c_str());
        return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, testsupport::readFile(said)};
    };
    for (const fs::path& output :
         {tick, home.path() / "link.wav", home.path() / "hard.wav", bundle / "." / "tick.wav"}) {
        SCOPED_TRACE(output);
        EXPECT_EQ(run("QV_BUNDLE_DIR='" + bundle.string() + "'", "tick -o '" + output.string() + "'"),
                  std::pair(1, "qvsound: cannot write " + output.string() + ": it is " + tick.string() +
                                   ", which this run reads\n"));
        EXPECT_TRUE(testsupport::readFile(tick) == before);
    }
    EXPECT_TRUE(fs::is_symlink(home.path() / "link.wav"));

    const fs::path out = home.path() / "out.wav";
    std::ofstream(out) << "the previous file";
    const auto [status, said] =
        run("QV_END_AT=rendered-second:2", "power --loop 30 -o '" + out.string() + "'");
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_TRUE(said.ends_with("qvsound: stopped; " + out.string() + " was not written\n")) << said;
    EXPECT_EQ(testsupport::readFile(out), "the previous file");
    for (const auto& entry : fs::directory_iterator(home.path()))
        EXPECT_EQ(entry.path().filename().string().find("out.wav."), std::string::npos) << entry.path();
}

// --pitch and --loop belong to the pitched sounds: a sound that has no pitch plays as it is, and the
// program says so rather than seem to obey.
TEST(BundleSounds, QvsoundSaysWhenPitchDoesNotApply) {
    testsupport::TempHome home;
    const char* build = std::getenv("QV_BUILD_DIR");
    const fs::path program = fs::path(build ? build : ".") / "src/programs/qvsound";
    const auto run = [&](const std::string& arguments, const std::string& name) {
        const fs::path out = home.path() / (name + ".wav"), said = home.path() / (name + ".txt");
        const std::string command =
            program.string() + " " + arguments + " -o " + out.string() + " >/dev/null 2>" + said.string();
        EXPECT_EQ(std::system(command.c_str()), 0) << arguments;
        std::ifstream in(said);
        return std::pair{readSound(out).samples, std::string(std::istreambuf_iterator<char>(in), {})};
    };
    const auto [plain, plainSaid] = run("tick", "plain");
    const auto [pitched, pitchedSaid] = run("tick --pitch 2", "pitched");
    EXPECT_EQ(pitched, plain);
    EXPECT_EQ(plainSaid.find("not pitched"), std::string::npos) << plainSaid;
    EXPECT_NE(pitchedSaid.find("tick is not pitched"), std::string::npos) << pitchedSaid;
    const auto [power, powerSaid] = run("power --pitch 2", "power");
    EXPECT_EQ(powerSaid.find("not pitched"), std::string::npos) << powerSaid;
}

}  // namespace
