// The particle demonstration as a person runs it: a bundle effect at a virtual time, the same bytes
// for the same seed and others for another, a description given by path, and its exit statuses.
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Runs the built particledemo with the argument string and returns its exit status.
int particledemo(const std::string& arguments) {
    return testsupport::runBuiltProgram("particledemo", arguments);
}

// Reads the whole file as bytes. A file that cannot be opened reads as empty.
std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Single quotes keep a temporary path as one argument on the command line.
std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

TEST(ParticledemoProgram, DrawsAnEffectAtAVirtualTimeTheSameWayForTheSameSeed) {
    testsupport::TempHome home;
    const auto a = home.path() / "a.png", b = home.path() / "b.png", c = home.path() / "c.png";
    // a has no seed and b uses seed 1, and their bytes must match, so a run without --seed draws
    // as seed 1 does. Seed 2 must give different bytes.
    ASSERT_EQ(particledemo("radioactivity.pex " + quoted(a) + " --time 1.5"), 0);
    ASSERT_EQ(particledemo("radioactivity.pex " + quoted(b) + " --time 1.5 --seed 1"), 0);
    ASSERT_EQ(particledemo("radioactivity.pex " + quoted(c) + " --time 1.5 --seed 2"), 0);
    EXPECT_EQ(bytesOf(a), bytesOf(b));
    EXPECT_NE(bytesOf(a), bytesOf(c));
    const auto picture = platform::ui::Image::fromPNGFile(a);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 256);
    // The glow at the source in the middle, over the half-dark clear colour at a corner.
    const auto middle = picture->pixel(128, 128), corner = picture->pixel(2, 2);
    // Green above 200 at the centre and below 60 near the corner; show prints the pixel when a
    // check fails.
    EXPECT_GT(middle.g, 200) << uitest::show(middle);
    EXPECT_LT(corner.g, 60) << uitest::show(corner);
    std::filesystem::copy_file(a, uitest::outputPath("particledemo_radioactivity.png"),
                               std::filesystem::copy_options::overwrite_existing);
}

TEST(ParticledemoProgram, ReadsADescriptionByPath) {
    testsupport::TempHome home;
    const auto description = home.path() / "dots.pex";
    // 50 red particles of size 12, spread up to 100 pixels around 128, 128, with a lifespan of 2
    // and a duration of -1.
    std::ofstream(description)
        << "<e><maxParticles value='50'/><particleLifeSpan value='2'/><duration value='-1'/>"
           "<sourcePosition x='128' y='128'/><sourcePositionVariance x='100' y='100'/>"
           "<startParticleSize value='12'/><finishParticleSize value='12'/>"
           "<startColor red='1' green='0' blue='0' alpha='1'/>"
           "<finishColor red='1' green='0' blue='0' alpha='1'/>"
           "<blendFuncSource value='1'/><blendFuncDestination value='771'/></e>";
    const auto out = home.path() / "dots.png";
    // No --time here, so the program's default time applies.
    ASSERT_EQ(particledemo(quoted(description) + " " + quoted(out)), 0);
    const auto picture = platform::ui::Image::fromPNGFile(out);
    ASSERT_TRUE(picture);
    int red = 0;
    for (int y = 0; y < picture->pixelHeight(); ++y) {
        for (int x = 0; x < picture->pixelWidth(); ++x) red += picture->pixel(x, y).r == 255;
    }
    // Fifty 12 by 12 squares cover 7,200 pixels. Requiring more than half, 3,600, leaves room for
    // overlap and edges.
    EXPECT_GT(red, 50 * 12 * 12 / 2);
}

TEST(ParticledemoProgram, RefusesABadCommandLineAndAMissingEffect) {
    testsupport::TempHome home;
    // Status 2 for a bad command line: no arguments, no output path, a time that is not a number,
    // a negative seed, an unknown option or an extra path.
    EXPECT_EQ(particledemo(""), 2);
    EXPECT_EQ(particledemo("snow.pex"), 2);
    EXPECT_EQ(particledemo("snow.pex x.png --time soon"), 2);
    EXPECT_EQ(particledemo("snow.pex x.png --seed -1"), 2);
    EXPECT_EQ(particledemo("snow.pex x.png --colour red"), 2);
    EXPECT_EQ(particledemo("snow.pex x.png y.png"), 2);
    // Status 1 when the arguments parse but the run fails: an output folder that does not exist,
    // or a description path with no file.
    EXPECT_EQ(particledemo("snow.pex /nonexistent/folder/x.png --time 0.1"), 1);
    EXPECT_EQ(particledemo(quoted(home.path() / "missing.pex") + " " + quoted(home.path() / "x.png")), 1);
}

}  // namespace
