// The qax program: its command line, a headless run that ends itself and saves what it keeps, a
// scenario's pictures, and the main screen in a real window under Xvfb matching the headless frame.
#include "AppTesting.h"

#include "platform/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/present/Scenario.h"

#include <fstream>
#include <iterator>
#include <string>

// Last: X11 defines macros that other headers use as names.
#include "support/ui/XvfbSupport.h"

using namespace apptest;

namespace {

TEST(QaxProgram, BadCommandLinesAreRefused) {
    testsupport::TempHome home;
    for (const char* arguments : {"--bogus", "--device watch", "--scale 3", "--lang de", "--exit-after soon",
                                  "--orientation sideways --headless --exit-after 0", "--device"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(testsupport::runBuiltProgram("qax", arguments), 2);
    }
    EXPECT_EQ(testsupport::runBuiltProgram("qax", "--help"), 0);
}

TEST(QaxProgram, AHeadlessRunEndsWhenAskedAndSavesWhatTheNextLaunchReads) {
    testsupport::TempHome home;
    ASSERT_EQ(testsupport::runBuiltProgram("qax", "--headless --exit-after 0.2"), 0);
    platform::UserDefaults saved(platform::UserDefaults::defaultFilePath());
    EXPECT_EQ(saved.integerForKey("qax.UsageCount"), 1);
    EXPECT_EQ(saved.integerForKey("qax.LastLaunchUnitType"), 17);
    EXPECT_TRUE(saved.boolForKey("qax.LastLaunchMenu")) << "written on the way out, through the background";
}

TEST(QaxProgram, AScenarioDrawsTheScreenOfTheDeviceAsked) {
    testsupport::TempHome home;
    const auto script = home.path() / "shot.scn";
    std::ofstream(script) << "settle\nsnapshot screen\n";
    const auto out = home.path() / "out";
    ASSERT_EQ(
        testsupport::runBuiltProgram("qax", "--device tablet --orientation landscape --lang fr --scenario '" +
                                                script.string() + "' --out '" + out.string() + "'"),
        0);
    const auto picture = platform::ui::Image::fromPNGFile(out / "screen.png");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixelWidth(), 1024);
    EXPECT_EQ(picture->pixelHeight(), 768);
}

// The whole road as a person walks it: the strip tapped, queries typed into the editor, the answers
// drawn in the strip (tests/fixtures/app/type-query.scn). Not the first launch, so no help overlay.
TEST(QaxProgram, ATypedQueryShowsItsAnswerInTheStrip) {
    testsupport::TempHome home;
    {
        platform::UserDefaults saved(platform::UserDefaults::defaultFilePath());
        saved.setInteger(5, "qax.UsageCount");
        ASSERT_TRUE(saved.synchronize());
    }
    const auto out = home.path() / "out";
    const auto script = testsupport::fixturesDir() / "app" / "type-query.scn";
    ASSERT_EQ(testsupport::runBuiltProgram(
                  "qax", "--scenario '" + script.string() + "' --out '" + out.string() + "'"),
              0);
    auto read = [&](const char* name) {
        std::ifstream in(out / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string conversion = read("conversion.txt");
    EXPECT_NE(conversion.find("3\u2005ft 4\u2005in"), std::string::npos) << conversion;
    EXPECT_NE(conversion.find("101.6\u2005cm"), std::string::npos) << conversion;
    const std::string computation = read("computation.txt");
    EXPECT_NE(computation.find("1,024"), std::string::npos) << computation;
    EXPECT_NE(computation.find("Torvenmark LED"), std::string::npos) << computation;
    EXPECT_NE(platform::ui::Image::fromPNGFile(out / "bogus.png"), nullptr);
}

// The first launch in a fresh home (tests/fixtures/app/first-launch.scn): the help overlay until a
// tap, then the editor with the keys above the keyboard and the grammar help; the script checks the
// typed text and ends with 1 at the first check that fails.
TEST(QaxProgram, TheFirstLaunchShowsTheHelpThenTheEditorWithItsKeys) {
    testsupport::TempHome home;
    const auto out = home.path() / "out";
    const auto script = testsupport::fixturesDir() / "app" / "first-launch.scn";
    ASSERT_EQ(testsupport::runBuiltProgram(
                  "qax", "--scenario '" + script.string() + "' --out '" + out.string() + "'"),
              0);
    for (const char* shot : {"help-0.2.png", "help-0.8.png", "help-2.png", "editing.png", "keys.png"}) {
        EXPECT_NE(platform::ui::Image::fromPNGFile(out / shot), nullptr) << shot;
    }
}

TEST(QaxProgram, ThePersonTurningTheWheelOpensTheCategoryTheTurnBrought) {
    // Each script says what it expects of the screen; qax ends with 1 at the first that fails.
    for (const char* name : {"wheel.scn", "wheel-tablet.scn"}) {
        SCOPED_TRACE(name);
        testsupport::TempHome home;
        const auto out = home.path() / "out";
        const auto script = testsupport::fixturesDir() / "app" / name;
        EXPECT_EQ(testsupport::runBuiltProgram(
                      "qax", "--scenario '" + script.string() + "' --out '" + out.string() + "'"),
                  0);
        for (const char* shot : {"menu.png", "opened.png"}) EXPECT_TRUE(std::filesystem::exists(out / shot));
    }
}

class QaxWindowTest : public AppTest {};

TEST_F(QaxWindowTest, TheWindowShowsTheHeadlessFrame) {
    platform::ui::DeviceProfileScope phone(device(platform::ui::Idiom::Phone));
    const std::string script = "settle\nsnapshot last\n";
    platform::Error error;
    const auto scenario = platform::ui::Scenario::parse(script, "t.scn", &error);
    ASSERT_TRUE(scenario) << error.description();
    platform::UserDefaults::standardUserDefaults().setInteger(5, "qax.UsageCount");

    platform::ui::Application headless(std::make_unique<AppDelegate>());
    {
        platform::ui::ScenarioRunner runner(headless,
                                            {.outputDir = home.path(), .goldenDir = {}, .onScreen = false});
        ASSERT_EQ(runner.run(*scenario), std::nullopt);
    }
    const platform::ui::Bitmap frame = headless.keyWindow().snapshot();
    headless.terminate();

    uitest::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    uitest::EnvironmentScope display("DISPLAY", xvfb.display());
    uitest::EnvironmentScope driver("SDL_VIDEODRIVER", "x11");
    platform::ui::Application onScreen(std::make_unique<AppDelegate>());
    platform::ui::ScenarioRunner runner(onScreen,
                                        {.outputDir = home.path(), .goldenDir = {}, .onScreen = true});
    ASSERT_EQ(runner.run(*scenario), std::nullopt);
    platform::ui::Window& window = onScreen.keyWindow();
    window.presentFrame();
    XSync(static_cast<Display*>(window.nativeDisplay()), False);
    const platform::ui::Bitmap seen =
        uitest::readScreen(xvfb.display(), window.nativeWindow(), frame.width(), frame.height());
    ASSERT_FALSE(seen.isEmpty());
    seen.writePNG(uitest::outputPath("app-window-screen.png"));
    EXPECT_LT(uitest::differingPixels(frame, seen, 8), frame.width() * frame.height() / 100);
    onScreen.terminate();
}

}  // namespace
