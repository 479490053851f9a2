// The qax program: its command line, a headless run that ends itself and saves what it keeps, a
// scenario's pictures, and the main screen in a real window under Xvfb: matching the headless frame, and
// taking a query typed there whole however its answers come.
#include "model/services/QVPreferenceKeys.h"
#include "support/FileContents.h"
#include "support/app/LaunchTestSupport.h"

#include "support/app/AppTestSupport.h"

#include "model/services/QVServiceSettings.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/Languages.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/controls/Pasteboard.h"
#include "ui/controls/TextField.h"
#include "ui/present/Scenario.h"
#include "ui/services/Outbox.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

// Without its bundle qax once drew raw string keys and ended with 0: a folder that is no built bundle,
// and one that lacks files its manifest lists, are named in one line.
TEST(QaxProgram, WithoutItsBundleItSaysWhatIsMissingAndEndsWith1) {
    testsupport::TempHome home;
    const auto empty = home.path() / "empty-bundle", partial = home.path() / "partial-bundle";
    std::filesystem::create_directories(empty);
    std::filesystem::create_directories(partial / "en.lproj");
    std::ofstream(partial / "manifest.txt") << "Info.plist\nen.lproj/Localizable.strings\nAlphabet.txt\n";
    std::ofstream(partial / "Info.plist") << "<plist/>";
    const std::string qax = (testsupport::buildDir() / "src/programs/qax").string();
    const struct {
        std::filesystem::path bundle;
        std::string line;
    } cases[] = {
        {empty, "qax: the bundle " + empty.string() + " is not a built one: it has no manifest.txt"},
        {partial,
         "qax: the bundle " + partial.string() + " lacks en.lproj/Localizable.strings, Alphabet.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        std::string output;
        // Through a shell, for standard error; the folder is set in the shell's command, as a shell keeps
        // the last of two equal names it inherits.
        const std::string command = "QV_BUNDLE_DIR=\"$1\" \"$0\" --headless --exit-after 0 2>&1";
        EXPECT_EQ(testsupport::runProgramWithInput("/bin/sh", {"-c", command, qax, c.bundle.string()}, {},
                                                   std::nullopt, &output),
                  1);
        EXPECT_EQ(output, c.line + " (QV_BUNDLE_DIR names the folder of the resources)\n");
    }
}

// Without a display it can reach, qax says so in one line naming the display it tried and ends with 1,
// rather than running unseen on a driver that shows nothing.
TEST(QaxProgram, WithoutADisplayItSaysWhichOneItTriedAndEndsWith1) {
    testsupport::TempHome home;
    const std::string qax = (testsupport::buildDir() / "src/programs/qax").string();
    struct Case {
        const char* display;
        const char* said;
    } cases[] = {
        {"", "qax: no window: no display: DISPLAY is not set\n"},
        {":4999", "qax: no window: no display: DISPLAY=:4999 names no X server this program can reach\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        std::string output;
        // Through a shell, for standard error, with no other display or driver named.
        const std::string command = "unset WAYLAND_DISPLAY SDL_VIDEODRIVER; DISPLAY=\"$1\" \"$0\" 2>&1";
        EXPECT_EQ(testsupport::runProgramWithInput("/bin/sh", {"-c", command, qax, c.display}, {},
                                                   std::nullopt, &output),
                  1);
        EXPECT_EQ(output, c.said);
    }
}

TEST(QaxProgram, AHeadlessRunEndsWhenAskedAndSavesWhatTheNextLaunchReads) {
    testsupport::TempHome home;
    ASSERT_EQ(testsupport::runBuiltProgram("qax", "--headless --exit-after 0.2"), 0);
    platform::UserDefaults saved(platform::UserDefaults::defaultFilePath());
    EXPECT_EQ(saved.integerForKey(kQVUsageCountKey), 1);
    EXPECT_EQ(saved.integerForKey(kQVLastLaunchUnitTypeKey), 17);
    EXPECT_TRUE(saved.boolForKey(kQVLastLaunchMenuKey)) << "written on the way out, through the background";
}

// Settings that cannot be read for now (a person's link to what holds no file) are left as they are: the
// run goes on with the defaults, says so once, saves nothing over them, and ends with 1, for its state
// was not saved.
TEST(QaxProgram, ARunWhoseStateCouldNotBeSavedSaysSoOnceAndEndsWith1) {
    testsupport::TempHome home;
    const auto file = platform::UserDefaults::defaultFilePath();
    std::filesystem::create_directories(file.parent_path());
    const auto fifo = home.path() / "dotfiles-fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, file);
    const auto errors = home.path() / "errors.txt";
    EXPECT_EQ(testsupport::runBuiltProgram("qax", "--headless --exit-after 0", "", errors), 1);
    // (Lines about the sound device or the feedback tracker of a test machine say nothing of the settings.)
    const std::string said = testsupport::readFile(errors);
    std::vector<std::string> ours;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        if (line.find("user defaults") != std::string::npos) ours.push_back(line);
    ASSERT_EQ(ours.size(), 1u) << said;
    EXPECT_EQ(
        ours[0].rfind("qax: error: user defaults: cannot read " + file.string() + ": it leads to a FIFO", 0),
        0u)
        << said;
    EXPECT_EQ(std::filesystem::read_symlink(file), fifo);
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

// Plays a scenario of tests/fixtures/app into out as a returning user's run (no help overlay on
// launch) and gives qax's exit status.
int playPastTheFirstLaunch(const char* scenario, const std::filesystem::path& out) {
    platform::UserDefaults saved(platform::UserDefaults::defaultFilePath());
    saved.setInteger(5, kQVUsageCountKey);
    if (!saved.synchronize()) return -1;
    const auto script = testsupport::fixturesDir() / "app" / scenario;
    return testsupport::runBuiltProgram("qax",
                                        "--scenario '" + script.string() + "' --out '" + out.string() + "'");
}

// The whole road as a person walks it: the strip tapped, queries typed into the editor, the answers
// drawn in the strip (tests/fixtures/app/type-query.scn). Not the first launch, so no help overlay.
TEST(QaxProgram, ATypedQueryShowsItsAnswerInTheStrip) {
    testsupport::TempHome home;
    const auto out = home.path() / "out";
    ASSERT_EQ(playPastTheFirstLaunch("type-query.scn", out), 0);
    auto read = [&](const char* name) { return testsupport::readFile(out / name); };
    const std::string conversion = read("conversion.txt");
    EXPECT_NE(conversion.find("3\u2005ft 4\u2005in"), std::string::npos) << conversion;
    EXPECT_NE(conversion.find("101.6\u2005cm"), std::string::npos) << conversion;
    const std::string computation = read("computation.txt");
    EXPECT_NE(computation.find("1,024"), std::string::npos) << computation;
    EXPECT_NE(computation.find("Torvenmark LED"), std::string::npos) << computation;
    EXPECT_NE(platform::ui::Image::fromPNGFile(out / "bogus.png"), nullptr);
}

// Calculations without an ordinary number, typed in each interface language
// (tests/fixtures/app/calculator-strip.scn): the strip shows what the converter prints for each (a value
// that is no number is not understood, never "NaN"; a value beyond what a decimal holds is said too large
// or too small, not "∞" or 0), never nothing, and reads numbers in the language ("= 2,5 * 2" is 5 in both).
TEST(QaxProgram, TheStripShowsEveryCalculationAsTheConverterPrintsIt) {
    const struct {
        const char* language;
        const char* huge;
        const char* tiny;
        const char* notUnderstood;
    } cases[] = {
        {"en", "This result is too large to show.", "This result is too small to show.", "Not understood"},
        {"fr", "Ce résultat est trop grand pour être affiché.",
         "Ce résultat est trop petit pour être affiché.", "Non compris"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        testsupport::TempHome home;
        const auto out = home.path() / "out";
        platform::UserDefaults saved(platform::UserDefaults::defaultFilePath());
        saved.setInteger(5, kQVUsageCountKey);  // past the first launch: no help overlay
        ASSERT_TRUE(saved.synchronize());
        const auto script = testsupport::fixturesDir() / "app" / "calculator-strip.scn";
        ASSERT_EQ(testsupport::runBuiltProgram("qax", std::string("--lang ") + c.language + " --scenario '" +
                                                          script.string() + "' --out '" + out.string() + "'"),
                  0);
        const struct {
            const char* shot;
            std::string shown;
        } shots[] = {{"huge", c.huge}, {"nonumber", c.notUnderstood}, {"tiny", c.tiny}, {"comma", "5"}};
        for (const auto& shot : shots) {
            SCOPED_TRACE(shot.shot);
            const std::string dump = testsupport::readFile(out / (std::string(shot.shot) + ".txt"));
            EXPECT_NE(dump.find("\"" + shot.shown + "\""), std::string::npos) << dump;
            const platform::ui::Bitmap picture(
                platform::ui::Image::fromPNGFile(out / (std::string(shot.shot) + ".png")));
            ASSERT_FALSE(picture.isEmpty());
            EXPECT_TRUE(picture.writePNG(
                uitest::outputPath("app-calculator-" + std::string(c.language) + "-" + shot.shot + ".png")));
        }
    }
}

// A query not understood, closed with Done, in each interface language
// (tests/fixtures/app/not-understood.scn): the strip says so in place of the last answer, and the share
// button's sheet says there is no answer to share, offering only its Cancel, which leaves what another
// program copied on the clipboard and opens no mail.
TEST(QaxProgram, AQueryNotUnderstoodSaysSoAndNothingOfTheLastAnswerIsShared) {
    const struct {
        const char* language;
        const char* said;
        const char* nothingToShare;
        std::vector<std::string> notOffered;
    } cases[] = {
        {"en", "Not understood", "There is no answer to share", {"Copy", "Send by mail", "Read aloud"}},
        {"fr",
         "Non compris",
         "Il n'y a aucune réponse à partager",
         {"Copier", "Envoyer par courriel", "Lire à voix haute"}}};
    for (const auto& [language, said, nothingToShare, notOffered] : cases) {
        SCOPED_TRACE(language);
        testsupport::TempHome home;
        const auto out = home.path() / "out";
        platform::UserDefaults saved(platform::UserDefaults::defaultFilePath());
        saved.setInteger(5, kQVUsageCountKey);  // past the first launch: no help overlay
        ASSERT_TRUE(saved.synchronize());
        platform::ui::Pasteboard::general()->setString("copied before");
        const auto script = testsupport::fixturesDir() / "app" / "not-understood.scn";
        ASSERT_EQ(testsupport::runBuiltProgram("qax", std::string("--lang ") + language + " --scenario '" +
                                                          script.string() + "' --out '" + out.string() + "'"),
                  0);
        const std::string answered = testsupport::readFile(out / "answered.txt");
        EXPECT_NE(answered.find("\u2005km = 6"), std::string::npos) << answered;
        const std::string refused = testsupport::readFile(out / "notunderstood.txt");
        EXPECT_NE(refused.find(std::string("value=\"") + said + "\""), std::string::npos) << refused;
        EXPECT_EQ(refused.find("\u2005km = 6"), std::string::npos) << "the last answer is gone";
        const std::string shared = testsupport::readFile(out / "shared.txt");
        EXPECT_NE(shared.find(nothingToShare), std::string::npos) << shared;
        for (const std::string& choice : notOffered)
            EXPECT_EQ(shared.find("accessibility button \"" + choice + "\""), std::string::npos)
                << "nothing offered but Cancel: " << choice;
        EXPECT_EQ(platform::ui::Pasteboard::general()->string(), "copied before") << "the clipboard kept";
        const std::string closed = testsupport::readFile(out / "closed.txt");
        EXPECT_EQ(closed.find("mail.to"), std::string::npos) << "no mail opened: " << closed;
        EXPECT_EQ(closed.find(nothingToShare), std::string::npos) << "the sheet went: " << closed;
        for (const char* shot : {"notunderstood", "shared", "closed"}) {
            const platform::ui::Bitmap picture(
                platform::ui::Image::fromPNGFile(out / (std::string(shot) + ".png")));
            ASSERT_FALSE(picture.isEmpty());
            EXPECT_TRUE(picture.writePNG(
                uitest::outputPath("app-not-understood-" + std::string(language) + "-" + shot + ".png")));
        }
    }
}

// The local-currency key with the setting "LocationCountry" = "CH" types "CHF"
// (tests/fixtures/app/local-currency.scn).
TEST(QaxProgram, TheLocalCurrencyKeyTypesTheCurrencyOfTheSettingsCountry) {
    testsupport::TempHome home;
    std::filesystem::create_directories(QVServiceSettings::filePath().parent_path());
    const platform::Value::Dictionary settings{{"LocationCountry", "CH"}};
    ASSERT_TRUE(platform::writePropertyListFile(QVServiceSettings::filePath(), platform::Value(settings)));
    const auto out = home.path() / "out";
    ASSERT_EQ(playPastTheFirstLaunch("local-currency.scn", out), 0);
    EXPECT_NE(platform::ui::Image::fromPNGFile(out / "local-currency.png"), nullptr);
}

// The first launch in a fresh home (tests/fixtures/app/first-launch.scn) on a phone and on a tablet in
// landscape: the help overlay until a tap, then the editor with the keys above the keyboard and the
// grammar help; the script checks the typed text and ends with 1 at the first check that fails. The
// phone's overlay matches the reference pictures of tests/fixtures/app/first-launch/ as it fades in and
// flashes; all the pictures are left in the test output.
TEST(QaxProgram, TheFirstLaunchShowsTheHelpThenTheEditorWithItsKeys) {
    struct Case {
        const char* name;
        const char* device;
        bool compared;
    };
    const Case cases[] = {{"phone", "--device phone --orientation portrait", true},
                          {"tablet", "--device tablet --orientation landscape", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempHome home;
        const auto out = home.path() / "out";
        const auto script = testsupport::fixturesDir() / "app" / "first-launch.scn";
        ASSERT_EQ(testsupport::runBuiltProgram("qax", std::string(c.device) + " --scenario '" +
                                                          script.string() + "' --out '" + out.string() + "'"),
                  0);
        for (const char* shot : {"help-0.2", "help-0.8", "help-2", "editing", "keys"}) {
            SCOPED_TRACE(shot);
            const std::string name = std::string(c.name) + "-" + shot + ".png";
            const platform::ui::Bitmap picture(
                platform::ui::Image::fromPNGFile(out / (std::string(shot) + ".png")));
            ASSERT_FALSE(picture.isEmpty());
            EXPECT_TRUE(picture.writePNG(uitest::outputPath("app-first-launch-" + name)));
            if (c.compared && std::string_view(shot).starts_with("help"))
                uitest::expectMatchesReference(picture,
                                               testsupport::fixturesDir() / "app" / "first-launch" / name);
        }
    }
}

// A typed conversion opens its category view; the rulers, the strip and the view follow a drag and
// a tilt, and the next query's category replaces it (tests/fixtures/app/explore.scn).
TEST(QaxProgram, ATypedConversionOpensItsCategoryViewAndTheRulersFollowIt) {
    testsupport::TempHome home;
    const auto out = home.path() / "out";
    ASSERT_EQ(playPastTheFirstLaunch("explore.scn", out), 0);
    auto read = [&](const char* name) { return testsupport::readFile(out / name); };
    auto number = [](const std::string& text, const std::regex& pattern) {
        std::smatch found;
        return std::regex_search(text, found, pattern) ? std::stod(found[1]) : -1.0;
    };
    // Where both indicators must stand for a percentage: a phone ruler is 251 high, its scale of 41
    // ticks 4 apart (201 long) starts 25 down, and the 16-point indicator is centred on the place.
    auto standsAt = [&](const std::string& dump, double percentage) {
        const double top = 25.5 + 201 * (1 - percentage / 100) - 8;
        EXPECT_NEAR(number(dump, std::regex(R"(frame=\(16\.00, ([-0-9.]+), 16\.00, 16\.00\) opacity)")), top,
                    0.01)
            << "left ruler";
        EXPECT_NEAR(number(dump, std::regex(R"(frame=\(0\.00, ([-0-9.]+), 16\.00, 16\.00\) opacity)")), top,
                    0.01)
            << "right ruler";
    };
    // The temperature view spans -459.67 to 1,340.33 °F.
    auto fahrenheitPercentage = [](double value) { return (value + 459.67) / 1800 * 100; };

    const std::string opened = read("opened.txt");
    EXPECT_NE(opened.find("value=\"100\u2005°F = 37.78\u2005°C\""), std::string::npos) << opened;
    EXPECT_NE(opened.find("QVFluidLayer"), std::string::npos) << "the thermometer shows";
    standsAt(opened, fahrenheitPercentage(100));

    const std::string panned = read("panned.txt");
    const double dragged = number(panned, std::regex("value=\"([0-9.]+)\u2005°F = "));
    EXPECT_GT(dragged, 100) << "a drag up raises the value: " << panned;
    standsAt(panned, fahrenheitPercentage(dragged));

    // The fluid layer and its two shapes (body and surface).
    auto fluid = [](const std::string& dump) {
        std::smatch found;
        return std::regex_search(dump, found, std::regex("QVFluidLayer.*\n.*\n.*\n")) ? found.str() : "";
    };
    EXPECT_NE(fluid(read("tilted.txt")), fluid(panned)) << "a tilt slants the fluid";

    const std::string length = read("length.txt");
    EXPECT_NE(length.find("value=\"10\u2005km = 6.21\u2005mi\""), std::string::npos) << length;
    EXPECT_EQ(length.find("QVFluidLayer"), std::string::npos) << "the thermometer is gone";
    EXPECT_NE(length.find("text \"62.14\""), std::string::npos) << "the bounds are the length view's";
    standsAt(length, 10);
    for (const char* shot : {"opened.png", "panned.png", "tilted.png", "length.png"})
        EXPECT_NE(platform::ui::Image::fromPNGFile(out / shot), nullptr) << shot;
}

// A tap on the strip's source unit opens the units table on the conversion's category; a unit
// picked in its left list becomes the strip's source, and a tap on the strip closes the table. The
// share button's Copy then puts the strip's result on the general pasteboard, and its mail sheet's
// Send, a recipient typed, leaves the message in the outbox and says so (tests/fixtures/app/act.scn;
// the script checks the table shows and keeps the typed value).
TEST(QaxProgram, AUnitPickedInTheUnitsTableBecomesTheStripsSourceAndIsShared) {
    testsupport::TempHome home;
    const auto out = home.path() / "out";
    ASSERT_EQ(playPastTheFirstLaunch("act.scn", out), 0);
    const std::string opened = testsupport::readFile(out / "opened.txt");
    EXPECT_NE(opened.find("value=\"10\u2005km = 6.21\u2005mi\""), std::string::npos) << opened;
    EXPECT_NE(opened.find("accessibility selected \"Kilometers, km\""), std::string::npos)
        << "the source unit's row is chosen";
    const std::string picked = testsupport::readFile(out / "picked.txt");
    EXPECT_NE(picked.find("\"Unit converted from\" value=\"Meters\""), std::string::npos) << picked;
    EXPECT_NE(picked.find("accessibility selected \"Meters, m\""), std::string::npos) << picked;
    EXPECT_NE(picked.find("value=\"10\u2005m = "), std::string::npos) << picked;
    const std::string closed = testsupport::readFile(out / "closed.txt");
    EXPECT_NE(closed.find("\"Swap the units\""), std::string::npos) << "the swap button is back";
    for (const char* shot :
         {"opened.png", "picked.png", "closed.png", "share.png", "copied.png", "mail.png", "sent.png"})
        EXPECT_NE(platform::ui::Image::fromPNGFile(out / shot), nullptr) << shot;

    // The pasteboard holds what the strip shows with ordinary spaces, as qax wrote it in the test's home.
    std::smatch shown;
    ASSERT_TRUE(std::regex_search(closed, shown, std::regex("\"Conversion\" value=\"([^\"]*)\""))) << closed;
    EXPECT_EQ(shown[1], "10\u2005m = 6.2137\u2009e\u2009-3\u2005mi");
    EXPECT_EQ(platform::ui::Pasteboard::general()->string(), "10 m = 6.2137 e -3 mi");

    std::vector<std::filesystem::path> sent;
    for (const auto& entry : std::filesystem::directory_iterator(platform::ui::mailOutboxFolder()))
        if (entry.path().extension() == ".eml") sent.push_back(entry.path());
    ASSERT_EQ(sent.size(), 1u);
    const std::string mail = testsupport::readFile(sent.front());
    EXPECT_TRUE(std::regex_search(mail, std::regex("(^|\n)Subject: A conversion\r?\n"))) << mail;
    EXPECT_TRUE(std::regex_search(mail, std::regex("(^|\n)To: ami@example.org\r?\n"))) << mail;
    EXPECT_NE(
        testsupport::readFile(out / "sent.txt")
            .find("It is kept in the outbox folder, " + platform::ui::mailOutboxFolder().string() + "."),
        std::string::npos);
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

// The whole application in one walk from a fresh home (tests/fixtures/app/tour.scn), on a phone in
// English and in French and on a tablet in landscape: the help closed, a conversion typed, a category
// opened by the wheel, another source unit picked, the sounds turned off and four digits chosen in the
// settings. Every dump equals its golden file in tests/fixtures/app/tour/, the phone's main pictures
// match the references kept beside them, and all the pictures are left in the test output.
TEST(QaxProgram, TheTourWalksTheWholeApplicationFromAFreshHome) {
    struct Case {
        const char* name;
        const char* device;
        const char* typed;              // what the strip shows once the query is typed
        const char* fourDigits;         // the last answer, with four digits
        std::vector<std::string> kept;  // the pictures compared with references
    };
    const Case cases[] = {
        {"phone-en",
         "--device phone --orientation portrait --lang en",
         "value=\"3\u2005ft 4\u2005in = 101.6\u2005cm\"",
         "value=\"1\u2005flame = 43.0556\u2005lx\"",
         {"typed", "settings", "digits"}},
        {"phone-fr",
         "--device phone --orientation portrait --lang fr",
         "value=\"3\u2005pi 4\u2005po = 101,6\u2005cm\"",
         "value=\"1\u2005flamme = 43,0556\u2005lx\"",
         {"settings", "back"}},
        {"tablet-landscape",
         "--device tablet --orientation landscape --lang en",
         "value=\"3\u2005ft 4\u2005in = 101.6\u2005cm\"",
         "value=\"1\u2005flame = 43.0556\u2005lx\"",
         {}},
    };
    const auto script = testsupport::fixturesDir() / "app" / "tour.scn";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempHome home;
        const auto out = home.path() / "out";
        const auto golden = testsupport::fixturesDir() / "app" / "tour" / c.name;
        ASSERT_EQ(testsupport::runBuiltProgram("qax", std::string(c.device) + " --scenario '" +
                                                          script.string() + "' --out '" + out.string() +
                                                          "' --golden '" + golden.string() + "'"),
                  0);
        EXPECT_NE(testsupport::readFile(out / "typed.txt").find(c.typed), std::string::npos);
        EXPECT_NE(testsupport::readFile(out / "back.txt").find(c.fourDigits), std::string::npos);
        platform::UserDefaults saved(platform::UserDefaults::defaultFilePath());
        EXPECT_EQ(saved.integerForKey(kQVNumberOfDigitsKey), 4);
        EXPECT_FALSE(saved.boolForKey(kQVSoundsKey));
        for (const char* shot : {"home", "typed", "opened", "picked", "settings", "digits", "four", "back"}) {
            SCOPED_TRACE(shot);
            const platform::ui::Bitmap picture(
                platform::ui::Image::fromPNGFile(out / (std::string(shot) + ".png")));
            ASSERT_FALSE(picture.isEmpty());
            EXPECT_TRUE(picture.writePNG(
                uitest::outputPath("app-tour-" + std::string(c.name) + "-" + shot + ".png")));
            if (std::find(c.kept.begin(), c.kept.end(), shot) != c.kept.end())
                uitest::expectMatchesReference(picture, golden / (std::string(shot) + ".png"));
        }
    }
}

class QaxWindowTest : public LaunchTest {
protected:
    // Plays the scenario in a real window on an X server of its own and expects the screen to end on
    // frame (a headless run's last), within a few pixels; the screen is left in the test output.
    void expectTheWindowEndsOn(const platform::ui::Scenario& scenario, const platform::ui::Bitmap& frame,
                               const std::string& name) {
        uitest::Xvfb xvfb;
        ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
        uitest::EnvironmentScope display("DISPLAY", xvfb.display());
        uitest::EnvironmentScope driver("SDL_VIDEODRIVER", "x11");
        platform::ui::Application onScreen(std::make_unique<AppDelegate>());
        platform::ui::ScenarioRunner runner(
            onScreen, {.outputDir = home.path() / "window", .goldenDir = {}, .onScreen = true});
        ASSERT_EQ(runner.run(scenario), std::nullopt);
        platform::ui::Window& window = onScreen.keyWindow();
        window.presentFrame();
        uitest::syncDisplay(window.nativeDisplay());
        const platform::ui::Bitmap seen =
            uitest::readScreen(xvfb.display(), window.nativeWindow(), frame.width(), frame.height());
        ASSERT_FALSE(seen.isEmpty());
        seen.writePNG(uitest::outputPath(name));
        EXPECT_LT(uitest::differingPixels(frame, seen, 8), frame.width() * frame.height() / 100);
        onScreen.terminate();
    }
};

TEST_F(QaxWindowTest, TheWindowShowsTheHeadlessFrame) {
    platform::ui::DeviceProfileScope phone(device(platform::ui::Idiom::Phone));
    const std::string script = "settle\nsnapshot last\n";
    platform::Error error;
    const auto scenario = platform::ui::Scenario::parse(script, "t.scn", &error);
    ASSERT_TRUE(scenario) << error.description();
    platform::UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);

    platform::ui::Application headless(std::make_unique<AppDelegate>());
    {
        platform::ui::ScenarioRunner runner(headless,
                                            {.outputDir = home.path(), .goldenDir = {}, .onScreen = false});
        ASSERT_EQ(runner.run(*scenario), std::nullopt);
    }
    const platform::ui::Bitmap frame = headless.keyWindow().snapshot();
    headless.terminate();
    expectTheWindowEndsOn(*scenario, frame, "app-window-screen.png");
}

// The tour in a real window under Xvfb ends on the frame the headless run ends on. Each run starts
// from a fresh home: the settings the first one saved are forgotten.
TEST_F(QaxWindowTest, TheTourInTheWindowEndsOnTheHeadlessFrame) {
    platform::ui::DeviceProfileScope phone(device(platform::ui::Idiom::Phone));
    platform::setPreferredLanguages({"en"});
    struct Restore {
        ~Restore() { platform::setPreferredLanguages({}); }
    } restore;
    platform::Error error;
    const auto scenario =
        platform::ui::Scenario::load(testsupport::fixturesDir() / "app" / "tour.scn", &error);
    ASSERT_TRUE(scenario) << error.description();
    auto forget = [] {
        std::filesystem::remove(platform::UserDefaults::defaultFilePath());
        platform::UserDefaults::standardUserDefaults().resetForTesting();
        QVConversionDataManager::sharedManager().setCommandConversion(nullptr);
    };
    forget();
    platform::ui::Bitmap frame;
    {
        platform::ui::Application headless(std::make_unique<AppDelegate>());
        platform::ui::ScenarioRunner runner(
            headless, {.outputDir = home.path() / "headless", .goldenDir = {}, .onScreen = false});
        ASSERT_EQ(runner.run(*scenario), std::nullopt);
        frame = headless.keyWindow().snapshot();
        headless.terminate();
    }
    frame.writePNG(uitest::outputPath("app-tour-headless-last.png"));
    forget();
    expectTheWindowEndsOn(*scenario, frame, "app-tour-window-last.png");
}

// Typed in the real window as a person types, with a pause after the first words that lets them be
// answered (the first answer with decimal data units in a fresh home): the query reaches the editor
// whole, Return closes it, and only then does the one-time notice about those units show, in each
// language. The screens are left in test-output/ui/app-window-data-units-*.png.
TEST_F(QaxWindowTest, AQueryTypedWithAPauseReachesTheEditorWholeAndTheDataUnitsNoticeWaitsForDone) {
    platform::ui::DeviceProfileScope phone(device(platform::ui::Idiom::Phone));
    struct Restore {
        ~Restore() { apptest::useLanguage("en"); }
    } restore;
    uitest::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    uitest::EnvironmentScope display("DISPLAY", xvfb.display());
    uitest::EnvironmentScope driver("SDL_VIDEODRIVER", "x11");
    const struct {
        const char* language;
        const char* first;
        const char* rest;
        const char* target;  // the unit the whole query asks for, in the strip's answer
    } cases[] = {
        {"en", "5 GB", " in MB", "MB"},
        {"fr", "1 To", " en Go", "Go"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        std::filesystem::remove(platform::UserDefaults::defaultFilePath());
        platform::UserDefaults::standardUserDefaults().resetForTesting();
        QVConversionDataManager::sharedManager().setCommandConversion(nullptr);
        platform::UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);  // no help overlay
        apptest::useLanguage(c.language);
        platform::ui::Application app(std::make_unique<AppDelegate>());
        platform::ui::ScenarioRunner runner(
            app, {.outputDir = home.path() / c.language, .goldenDir = {}, .onScreen = true});
        const auto play = [&](const std::string& script) {
            platform::Error error;
            const auto scenario = platform::ui::Scenario::parse(script, "t.scn", &error);
            ASSERT_TRUE(scenario) << error.description();
            ASSERT_EQ(runner.run(*scenario), std::nullopt);
        };
        play("settle\ntap #visualizerView\nsettle\n");
        platform::ui::Window& window = app.keyWindow();
        auto* field = dynamic_cast<platform::ui::TextField*>(runner.findView("textField"));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isFirstResponder());

        uitest::typeCharacters(c.first);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        play("advance 1\nsettle\nsnapshot paused\n");
        EXPECT_EQ(field->text(), c.first);
        EXPECT_TRUE(platform::Alert::visibleAlerts().empty()) << "no notice over the open editor";

        uitest::typeCharacters(c.rest);
        uitest::pushKey(SDLK_RETURN);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        play("advance 1\nsettle\nsnapshot done\n");
        EXPECT_EQ(field->text(), std::string(c.first) + c.rest) << "every key reached the editor";
        EXPECT_FALSE(field->isFirstResponder()) << "Return closed the editor";
        QVMainViewController& main = *AppDelegate::shared()->mainView();
        const auto answer = main.visualizerView()->resultString();
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->find(std::string("\u2005") + c.target), std::string::npos) << *answer;
        const auto shown = platform::Alert::visibleAlerts();
        ASSERT_EQ(shown.size(), 1u) << "the notice, now that the query is done";
        EXPECT_EQ(shown[0]->title(),
                  platform::Bundle::mainBundle().localizedString("ALERT_NEW_STANDARD_UNITS_TITLE"));
        for (const char* shot : {"paused", "done"}) {
            const platform::ui::Bitmap picture(
                platform::ui::Image::fromPNGFile(home.path() / c.language / (std::string(shot) + ".png")));
            EXPECT_TRUE(picture.writePNG(uitest::outputPath("app-window-data-units-" +
                                                            std::string(c.language) + "-" + shot + ".png")));
        }
        play("alert 0\nsettle\n");
        EXPECT_TRUE(platform::Alert::visibleAlerts().empty());
        EXPECT_TRUE(
            platform::UserDefaults::standardUserDefaults().boolForKey(kQVNewStandardUnitAlreadyUsedKey));

        // A notice that comes on its own mid-typing (as the offer of an earlier crash's report does a
        // moment after a launch) takes nothing typed either: the keys go on into the editor, Return
        // closes it, and the notice waits for its answer, which Escape gives.
        play("tap #visualizerView\nsettle\n");
        ASSERT_TRUE(field->isFirstResponder());
        uitest::pushKey(SDLK_a, KMOD_LCTRL);
        uitest::typeCharacters(c.first);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        platform::Alert::create("Send the report?", "The application ended unexpectedly.", nullptr, "No",
                                {"Yes"})
            ->show();
        play("advance 1\nsettle\n");
        uitest::typeCharacters(c.rest);
        uitest::pushKey(SDLK_RETURN);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        play("advance 1\nsettle\nsnapshot other\n");
        EXPECT_TRUE(
            platform::ui::Bitmap(platform::ui::Image::fromPNGFile(home.path() / c.language / "other.png"))
                .writePNG(uitest::outputPath("app-window-data-units-" + std::string(c.language) +
                                             "-other-notice.png")));
        EXPECT_EQ(field->text(), std::string(c.first) + c.rest);
        EXPECT_FALSE(field->isFirstResponder());
        EXPECT_NE(main.visualizerView()->resultString().value_or("").find(std::string("\u2005") + c.target),
                  std::string::npos);
        ASSERT_EQ(platform::Alert::visibleAlerts().size(), 1u);
        uitest::pushKey(SDLK_ESCAPE);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        play("settle\n");
        EXPECT_TRUE(platform::Alert::visibleAlerts().empty());
        app.terminate();
    }
}

}  // namespace
