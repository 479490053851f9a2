// qax as a person meets it, driven by scenarios of tests/fixtures/app: word queries in the interface's
// language from the first one and after the language changes, a phone that stays in portrait and a
// tablet whose turn runs under its cover, a query not understood that stays so through turns, and
// actions whose service is not set up; the mail sheet a person fills, kept in the outbox headless and
// handed to the desktop's mail program in a window, and a link opened by the desktop. In the running
// application: the settings pop-over and the locator panel placed again after a turn, and the main screen's
// views named once each. The pictures are left in the test output for a person to look at.
#include "app/settings/QVPreferencesViewController.h"
#include "model/services/QVPreferenceKeys.h"
#include "support/FileContents.h"
#include "support/app/LaunchTestSupport.h"

#include "platform/Base64.h"
#include "platform/Languages.h"
#include "platform/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/ui/DesktopStandIn.h"
#include "support/ui/UiTestSupport.h"
#include "support/ui/XvfbSupport.h"
#include "ui/Font.h"
#include "ui/Render.h"
#include "ui/controls/Keyboard.h"
#include "ui/present/NavigationController.h"
#include "ui/present/PopoverController.h"
#include "ui/services/Location.h"
#include "ui/services/MailComposeViewController.h"
#include "ui/services/Outbox.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qaxscenario {

using apptest::device;
using platform::ui::Bitmap;
using platform::ui::DeviceProfile;
using platform::ui::DeviceProfileScope;
using platform::ui::Idiom;
using platform::ui::Rect;

// Plays a scenario of tests/fixtures/app with qax's arguments as a returning user's run (no help
// overlay), its standard error kept in out/errors.txt; qax's exit status.
int play(const std::string& scenario, const std::string& arguments, const std::filesystem::path& out,
         const std::string& environment = {}) {
    platform::UserDefaults saved(platform::UserDefaults::defaultFilePath());
    saved.setInteger(5, kQVUsageCountKey);
    if (!saved.synchronize()) return -1;
    std::filesystem::create_directories(out);
    const auto script = testsupport::fixturesDir() / "app" / scenario;
    return testsupport::runBuiltProgram(
        "qax", arguments + " --scenario '" + script.string() + "' --out '" + out.string() + "'", environment,
        out / "errors.txt");
}

// The picture a scenario wrote, also left in the test output under name.
Bitmap picture(const std::filesystem::path& out, const std::string& shot, const std::string& name) {
    Bitmap bitmap(platform::ui::Image::fromPNGFile(out / (shot + ".png")));
    bitmap.writePNG(uitest::outputPath("app-" + name + "-" + shot + ".png"));
    return bitmap;
}

// The share of a picture's pixels that are near black.
double darkShare(const Bitmap& bitmap) {
    int dark = 0;
    for (int y = 0; y < bitmap.height(); y += 2)
        for (int x = 0; x < bitmap.width(); x += 2) {
            const auto p = bitmap.pixel(x, y);
            if (p.r < 40 && p.g < 40 && p.b < 40) ++dark;
        }
    return dark / (bitmap.width() / 2.0 * bitmap.height() / 2.0);
}

// Under an English or a C locale with French asked for, and the reverse, the word queries of
// language.scn are read in the interface's language from the first one on, with its unit names and
// its numbers; the language then changes while qax runs, and the next query is read in the other one.
TEST(QaxScenario, WordQueriesAreReadInTheInterfacesLanguageFromTheFirstOne) {
    struct Case {
        const char* environment;
        const char* language;
        std::vector<std::string> shown;  // in the first, second and switched dumps
    };
    const Case cases[] = {
        {"LANG=C.UTF-8",
         "fr",
         {"value=\"3\u2005m = 9,84\u2005pi\"", "text \"Pieds\"", "value=\"5\u2005kg = 11,02\u2005lb\"",
          "value=\"10\u2005km = 6.21\u2005mi\""}},
        {"LANG=en_US.UTF-8",
         "fr",
         {"value=\"3\u2005m = 9,84\u2005pi\"", "text \"Pieds\"", "value=\"5\u2005kg = 11,02\u2005lb\"",
          "value=\"10\u2005km = 6.21\u2005mi\""}},
        {"LANG=fr_FR.UTF-8",
         "en",
         {"value=\"2,500,000\u2005s = 28.94\u2005d\"", "text \"Days\"", "value=\"5\u2005kg = 11.02\u2005lb\"",
          "value=\"10\u2005km = 6,21\u2005mi\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.environment) + " --lang " + c.language);
        testsupport::TempHome home;
        const auto out = home.path() / "out";
        ASSERT_EQ(play("language.scn", std::string("--device phone --lang ") + c.language, out,
                       std::string(c.environment) + " LC_ALL= LC_MESSAGES= LC_NUMERIC= LANGUAGE="),
                  0)
            << testsupport::readFile(out / "errors.txt");
        const std::string first = testsupport::readFile(out / "first.txt");
        EXPECT_NE(first.find(c.shown[0]), std::string::npos) << first;
        EXPECT_NE(first.find(c.shown[1]), std::string::npos) << "the strip names the units in the language";
        EXPECT_NE(testsupport::readFile(out / "second.txt").find(c.shown[2]), std::string::npos);
        EXPECT_NE(testsupport::readFile(out / "switched.txt").find(c.shown[3]), std::string::npos)
            << "read in the language chosen while qax runs";
        picture(out, "first", std::string("language-") + c.language);
        picture(out, "switched", std::string("language-") + c.language);
    }
}

// A phone's screen does not turn: the device's quarter turn (ctrl + o in the window) leaves it as it
// was, and a phone asked for in landscape starts in portrait and says so once. A tablet's turn shows
// its cover while it runs (0.1 s in), then the screen laid out for the new orientation, whole from the
// frame the cover lifts on: no frame after it shows a half-laid-out screen (once, back to portrait,
// the menu still sliding in under the landscape one's upside-down name band).
TEST(QaxScenario, APhoneStaysInPortraitAndATabletTurnsUnderItsCover) {
    struct Case {
        const char* name;
        const char* arguments;
        int width, height;  // of the screen once turned
        bool turns;
        bool told;  // standard error says that a phone stays in portrait
    };
    const Case cases[] = {
        {"phone", "--device phone", 320, 480, false, false},
        {"phone-landscape", "--device phone --orientation landscape", 320, 480, false, true},
        {"tablet", "--device tablet --orientation portrait", 1024, 768, true, false},
        {"tablet-back", "--device tablet --orientation landscape-left", 768, 1024, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempHome home;
        const auto out = home.path() / "out";
        ASSERT_EQ(play("turn.scn", std::string(c.arguments) + " --lang en", out), 0)
            << testsupport::readFile(out / "errors.txt");
        const std::string errors = testsupport::readFile(out / "errors.txt");
        const std::string said = "a phone stays in portrait";
        EXPECT_EQ(errors.find(said) != std::string::npos, c.told) << errors;
        EXPECT_EQ(errors.find(said), errors.rfind(said)) << "said once";

        const Bitmap before = picture(out, "before", std::string("turn-") + c.name);
        const Bitmap mid = picture(out, "mid", std::string("turn-") + c.name);
        const Bitmap after = picture(out, "after", std::string("turn-") + c.name);
        ASSERT_FALSE(before.isEmpty() || mid.isEmpty() || after.isEmpty());
        EXPECT_EQ(after.width(), c.width);
        EXPECT_EQ(after.height(), c.height);
        const std::string laidOut = testsupport::readFile(out / "after.txt");
        if (!c.turns) {
            EXPECT_EQ(before.width(), 320);
            EXPECT_LT(uitest::differingPixels(before, mid, 8), 320 * 480 / 100) << "nothing moved";
            EXPECT_LT(uitest::differingPixels(before, after, 8), 320 * 480 / 100);
            EXPECT_NE(laidOut.find("frame=(0.00, 0.00, 320.00, 154.00)"), std::string::npos)
                << "the strip of portrait";
            continue;
        }
        // Mid-turn the cover hides the screen, in the new orientation's shape; after it, the screen
        // shows again with the strip of the new orientation across its width (132 points high in
        // landscape, 200 in portrait), and from the cover's lifting on, the upper half of each frame
        // is the settled one's (below it, the name wheel may still be turning to its category).
        EXPECT_EQ(mid.width(), c.width);
        EXPECT_GT(darkShare(mid), 0.8);
        EXPECT_LT(darkShare(after), 0.5);
        const std::string strip =
            c.width == 1024 ? "frame=(0.00, 0.00, 1024.00, 132.00)" : "frame=(0.00, 0.00, 768.00, 200.00)";
        EXPECT_NE(laidOut.find(strip), std::string::npos) << laidOut;
        for (const char* shot : {"lifted", "lifted-20", "lifted-40"}) {
            const Bitmap frame = picture(out, shot, std::string("turn-") + c.name);
            int differing = 0;
            for (int y = 0; y < after.height() / 2; ++y)
                for (int x = 0; x < after.width(); ++x)
                    differing += !uitest::near(frame.pixel(x, y), after.pixel(x, y), 24);
            EXPECT_LT(differing, c.width * c.height / 400) << shot;
        }
    }
}

// A query not understood stays so when the device turns (tests/fixtures/app/not-understood-turn.scn), on
// a phone and on a tablet, in each language: the strip says so before and after each turn, the share
// sheet open or not, and the sheet has nothing to share; the answer of the query before never comes back.
TEST(QaxScenario, AQueryNotUnderstoodStaysSoWhenTheDeviceTurns) {
    const struct {
        const char* language;
        const char* answer;
        const char* said;
        const char* nothingToShare;
    } languages[] = {
        {"en", "10\u2005km = 6.21\u2005mi", "Not understood", "There is no answer to share"},
        {"fr", "10\u2005km = 6,21\u2005mi", "Non compris", "Il n'y a aucune réponse à partager"}};
    for (const std::string device : {"phone", "tablet"}) {
        for (const auto& c : languages) {
            SCOPED_TRACE(device + " " + c.language);
            testsupport::TempHome home;
            const auto out = home.path() / "out";
            ASSERT_EQ(play("not-understood-turn.scn", "--device " + device + " --lang " + c.language, out), 0)
                << testsupport::readFile(out / "errors.txt");
            const std::string answered = testsupport::readFile(out / "answered.txt");
            EXPECT_NE(answered.find(c.answer), std::string::npos) << answered;
            for (const std::string shot : {"notunderstood", "turned", "shared", "turnedshared", "closed"}) {
                const std::string dump = testsupport::readFile(out / (shot + ".txt"));
                EXPECT_NE(dump.find(std::string("value=\"") + c.said + "\""), std::string::npos) << shot;
                EXPECT_EQ(dump.find(c.answer), std::string::npos) << shot << ": the answer before came back";
                const bool sharing = shot == "shared" || shot == "turnedshared";
                EXPECT_EQ(dump.find(c.nothingToShare) != std::string::npos, sharing) << shot;
            }
            for (const char* shot : {"notunderstood", "turned", "turnedshared", "closed"}) {
                EXPECT_FALSE(
                    picture(out, shot, "not-understood-turn-" + device + "-" + c.language).isEmpty());
            }
        }
    }
}

// The units table's value field, typed into as a person does, reads amounts as the editor does in the
// interface's language: a comma that groups three digits in English is the decimal comma in French,
// blanks group digits in both. An amount the category has not, and text, are refused in the field
// while the strip keeps the conversion it had.
TEST(QaxScenario, TheUnitsFieldReadsAmountsAsTheEditorDoesAndRefusesTheRestInTheField) {
    struct Step {
        const char* dump;
        const char* strip;
        const char* field;
    };
    struct Case {
        const char* language;
        std::vector<Step> steps;
    };
    const char* const kEnglishKept = "12,000\u2005km = 7,456.45\u2005mi";
    const char* const kFrenchKept = "12\u202F000\u2005km = 7\u202F456,45\u2005mi";
    const Case cases[] = {
        {"en",
         {{"comma", "2\u2005km 500\u2005m = 1.55\u2005mi", "2,5"},
          {"grouped", "1,500\u2005km = 932.06\u2005mi", "1,500"},
          {"spaced", kEnglishKept, "12 000"},
          {"negative", kEnglishKept, "Out of range"},
          {"text", kEnglishKept, "Not a number"}}},
        {"fr",
         {{"comma", "2\u2005km 500\u2005m = 1,55\u2005mi", "2,5"},
          {"grouped", "1\u2005km 500\u2005m = 0,93\u2005mi", "1,500"},
          {"spaced", kFrenchKept, "12 000"},
          {"negative", kFrenchKept, "Hors limites"},
          {"text", kFrenchKept, "Nombre invalide"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        testsupport::TempHome home;
        const auto out = home.path() / "out";
        ASSERT_EQ(play("units-field.scn", std::string("--device phone --lang ") + c.language, out), 0)
            << testsupport::readFile(out / "errors.txt");
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.dump);
            const std::string shown = testsupport::readFile(out / (std::string(step.dump) + ".txt"));
            EXPECT_NE(shown.find("\"Conversion\" value=\"" + std::string(step.strip) + "\""),
                      std::string::npos)
                << shown;
            EXPECT_NE(shown.find("value=\"" + std::string(step.field) + "\" frame=(80.00, 164.00"),
                      std::string::npos)
                << "the field";
        }
        for (const char* shot : {"spaced", "negative", "text"})
            picture(out, shot, std::string("units-field-") + c.language);
    }
}

// A settings file whose category numbers name no category (the category shown last, a menu position)
// or one category twice opens a category view as with no settings, and the wheel and the settings' list
// of categories hold every category in the default order, rather than an empty screen, a wheel without
// Currency and a list with an empty row or Length twice.
TEST(QaxScenario, DamagedCategoryNumbersInTheSettingsOpenAFullScreenWheelAndList) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, platform::Value>> stored;
    };
    const Case cases[] = {
        {"out-of-range", {{kQVLastLaunchUnitTypeKey, 99}, {"qax.ConversionIndex:2", 999}}},
        {"duplicate",
         {{kQVLastLaunchUnitTypeKey, 19}, {"qax.ConversionIndex:15", 11}, {"qax.ConversionIndex:16", 11}}},
    };
    const std::vector<int> order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21};
    const char* const names[] = {"Angle",   "Area",        "Currency", "Data rate",        "Data size",
                                 "Density", "Energy",      "Force",    "Fuel consumption", "Illuminance",
                                 "Length",  "Mass",        "Power",    "Pressure",         "Radioactivity",
                                 "Speed",   "Temperature", "Time",     "Volume",           "Flow rate"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempHome home;
        {
            platform::UserDefaults damaged(platform::UserDefaults::defaultFilePath());
            damaged.setBool(false, kQVLastLaunchMenuKey);
            for (const auto& [key, value] : c.stored) damaged.setObject(value, key);
            ASSERT_TRUE(damaged.synchronize());
        }
        const auto out = home.path() / "out";
        ASSERT_EQ(play("damaged-settings.scn", "--device phone --lang en", out), 0)
            << testsupport::readFile(out / "errors.txt");

        // The default category, Temperature, with its view and the bounds of its scale.
        const std::string screen = testsupport::readFile(out / "screen.txt");
        EXPECT_NE(screen.find("\"Conversion\" value=\"100\u2005°F = 37.78\u2005°C\""), std::string::npos)
            << screen;
        EXPECT_NE(screen.find("\"Category view: tap or slide to change the value\""), std::string::npos);
        EXPECT_NE(screen.find("text \"1,340.33\""), std::string::npos);

        // Every slice of the wheel holds the category of its place in the default order.
        const std::string wheel = testsupport::readFile(out / "wheel.txt");
        int slices = 0;
        for (std::size_t at = wheel.find(" unitType="); at != std::string::npos;
             at = wheel.find(" unitType=", at + 1)) {
            int type = 0, index = 0;
            ASSERT_EQ(std::sscanf(wheel.c_str() + at, " unitType=%d favoriteIndex=%d", &type, &index), 2);
            ASSERT_GE(index, 0);
            ASSERT_LT(index, 20);
            EXPECT_EQ(type, order[static_cast<std::size_t>(index)]) << "slice " << index;
            ++slices;
        }
        EXPECT_EQ(slices, 20) << "ten slices on each of the two wheels";

        // The list, seen in three strokes, names every category.
        const std::string list = testsupport::readFile(out / "list.txt") +
                                 testsupport::readFile(out / "listMiddle.txt") +
                                 testsupport::readFile(out / "listEnd.txt");
        for (const char* name : names)
            EXPECT_NE(list.find("text \"" + std::string(name) + "\""), std::string::npos) << name;
        for (const char* shot : {"screen", "wheel", "list", "listEnd"})
            picture(out, shot, std::string("damaged-settings-") + c.name);
    }
}

// Escape closes the editor's examples, the settings' digits sheet and the photo and contacts pickers
// on a phone and on a tablet (tests/fixtures/app/escape.scn, whose "key escape" fails when nothing
// closes), and only them: the settings are still in front after them; one more closes the settings,
// a phone's flipped in as a tablet's pop-over. The pictures of each step are left in
// test-output/ui/app-escape-*.png.
TEST(QaxScenario, EscapeClosesTheExamplesTheDigitsSheetAndThePickers) {
    for (const char* device : {"phone", "tablet"}) {
        SCOPED_TRACE(device);
        testsupport::TempHome home;
        const auto out = home.path() / "out";
        ASSERT_EQ(play("escape.scn", std::string("--device ") + device + " --lang en", out), 0)
            << testsupport::readFile(out / "errors.txt");
        const std::string back = testsupport::readFile(out / "back.txt");
        EXPECT_NE(back.find("header \"Settings\""), std::string::npos) << "the settings stay";
        EXPECT_EQ(back.find("\"No Contacts\""), std::string::npos) << "the picker went";
        const std::string closed = testsupport::readFile(out / "closed.txt");
        EXPECT_EQ(closed.find("header \"Settings\""), std::string::npos) << "the settings went";
        EXPECT_NE(closed.find("\"Category wheel\""), std::string::npos) << closed;
        for (const char* shot : {"examples", "examples-closed", "digits", "photos", "contacts", "back"})
            picture(out, shot, std::string("escape-") + device);
    }
}

// Escape goes back from each page the settings push (the about screen, the category list) to the
// settings, on a phone (flipped in) as on a tablet (in a pop-over), in English and in French; the next
// one closes the settings (tests/fixtures/app/escape-pushed.scn).
TEST(QaxScenario, EscapeGoesBackFromEachPageTheSettingsPush) {
    const struct {
        const char* device;
        const char* language;
        const char* settings;    // the settings' title
        const char* categories;  // a row of the category list only
    } cases[] = {
        {"phone", "en", "header \"Settings\"", "\"All\""},
        {"tablet", "fr", "header \"R\u00E9glages\"", "\"Toutes\""},
        {"phone", "fr", "header \"R\u00E9glages\"", "\"Toutes\""},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.device) + "-" + c.language;
        SCOPED_TRACE(name);
        testsupport::TempHome home;
        const auto out = home.path() / "out";
        ASSERT_EQ(
            play("escape-pushed.scn", std::string("--device ") + c.device + " --lang " + c.language, out), 0)
            << testsupport::readFile(out / "errors.txt");
        EXPECT_NE(testsupport::readFile(out / "categories.txt").find(c.categories), std::string::npos);
        for (const char* back : {"settings-after-about", "settings-after-categories"}) {
            const std::string dump = testsupport::readFile(out / (std::string(back) + ".txt"));
            EXPECT_NE(dump.find(c.settings), std::string::npos) << back << "\n" << dump;
            EXPECT_EQ(dump.find(c.categories), std::string::npos) << back;
        }
        const std::string closed = testsupport::readFile(out / "closed.txt");
        EXPECT_EQ(closed.find(c.settings), std::string::npos) << "the settings went\n" << closed;
        for (const char* shot : {"about", "settings-after-about", "categories", "settings-after-categories"})
            picture(out, shot, "escape-pushed-" + name);
    }
}

// With no speech service and no review service set up, "Read aloud" says so in an alert, and the
// review dialog's page says so rather than blaming the connection, in the interface's language.
TEST(QaxScenario, ServicesThatAreNotSetUpSaySoInTheInterfacesLanguage) {
    struct Case {
        const char* device;
        const char* language;
        const char* alert;
        const char* page;
    };
    const Case cases[] = {
        {"phone", "en", "Reading aloud is not set up", "h1 \"Reviews are not set up\""},
        {"phone", "fr", "Lecture à voix haute non configurée", "h1 \"Les avis ne sont pas configurés\""},
        {"tablet", "fr", "Lecture à voix haute non configurée", "h1 \"Les avis ne sont pas configurés\""},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.device) + "-" + c.language;
        SCOPED_TRACE(name);
        testsupport::TempHome home;
        const auto out = home.path() / "out";
        ASSERT_EQ(play("not-set-up.scn", std::string("--device ") + c.device + " --lang " + c.language, out),
                  0)
            << testsupport::readFile(out / "errors.txt");
        EXPECT_NE(testsupport::readFile(out / "speak.txt").find(c.alert), std::string::npos);
        const std::string review = testsupport::readFile(out / "review.txt");
        EXPECT_NE(review.find(c.page), std::string::npos) << review;
        for (const char* shot : {"speak", "review"})
            EXPECT_FALSE(picture(out, shot, "not-set-up-" + name).isEmpty()) << shot;
    }
}

class TurnedPanelsTest : public apptest::LaunchTest {
protected:
    QVMainViewController& launchAgain() {
        platform::UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);
        return launch();
    }
    void turnTo(int orientation) {
        DeviceProfile::current().setOrientation(orientation);
        runFor(platform::ui::Application::kRotationDuration + 0.5);
    }
    Rect screen() { return {{0, 0}, application().keyWindow().size()}; }
    static bool inside(const Rect& inner, const Rect& outer) {
        return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
               inner.maxY() <= outer.maxY();
    }
};

// After a tablet's turn the settings pop-over points from where the new orientation puts it, whole on
// the screen (hidden while the turn runs), and the locator panel covers the turned screen with its
// buttons above the keyboard.
TEST_F(TurnedPanelsTest, ThePopoverAndTheLocatorPanelArePlacedAgainAfterATurn) {
    DeviceProfileScope tablet(device(Idiom::Tablet, platform::ui::kOrientationPortrait));
    QVMainViewController& main = launchAgain();
    main.showPreferences();
    runFor(1);
    auto popover = main.preferencesPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_NE(popover->bubbleView(), nullptr);
    EXPECT_TRUE(inside(popover->bubbleView()->frame(), screen()));

    DeviceProfile::current().setOrientation(platform::ui::kOrientationLandscapeRight);
    EXPECT_TRUE(popover->bubbleView()->isHidden()) << "hidden while the screen turns";
    runFor(platform::ui::Application::kRotationDuration + 0.5);
    ASSERT_TRUE(popover->isPopoverVisible());
    EXPECT_FALSE(popover->bubbleView()->isHidden());
    EXPECT_EQ(screen().size.width, 1024);
    EXPECT_TRUE(inside(popover->bubbleView()->frame(), screen()));
    EXPECT_EQ(popover->popoverContentSize(), (platform::ui::Size{320, 592})) << "the landscape size";
    application().keyWindow().snapshot().writePNG(uitest::outputPath("app-turned-settings.png"));
    popover->dismiss(false);
    runFor(0.5);

    // Location switched off: the panel stays, offering Retry.
    platform::ui::LocationSource::install(std::make_shared<platform::ui::OffLocationSource>());
    struct Uninstall {
        ~Uninstall() { platform::ui::LocationSource::install(nullptr); }
    } uninstall;
    turnTo(platform::ui::kOrientationPortrait);
    main.toggleEditMode();
    runFor(1);
    main.findUserLocation();
    runFor(0.5);
    turnTo(platform::ui::kOrientationLandscapeRight);
    const auto panel = main.theLocatorView();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->frame(), main.view().bounds());
    EXPECT_EQ(panel->frame().size.width, 1024);
    const platform::ui::Keyboard* keyboard = application().keyWindow().keyboard();
    ASSERT_NE(keyboard, nullptr);
    for (const auto& button : {panel->cancelButton(), panel->retryButton()}) {
        const Rect place = button->convertRectTo(button->bounds(), nullptr);
        EXPECT_LE(place.maxY(), keyboard->frame().minY()) << "above the keyboard";
        EXPECT_TRUE(inside(place, screen()));
    }
    application().keyWindow().snapshot().writePNG(uitest::outputPath("app-turned-locator.png"));
}

// A tablet turns while the mail sheet shows, and the sheet follows: laid out for the window's new shape,
// its bar (Save Draft) rests on the keyboard of the new orientation, not under it nor where the old one
// ended, and the body between the fields and the bar keeps room for its lines, whichever way the
// tablet started and turns; so too the sheet the settings' pop-over shows (telling a friend), the
// bar at the foot of the pop-over or on the keyboard, whichever comes first.
TEST_F(TurnedPanelsTest, TheMailSheetIsLaidOutAgainAfterATurn) {
    using platform::ui::kOrientationLandscapeLeft;
    using platform::ui::kOrientationLandscapeRight;
    using platform::ui::kOrientationPortrait;
    const struct {
        const char* name;
        int start;
        bool fromSettings;
        std::vector<int> turns;
    } cases[] = {
        {"main", kOrientationPortrait, false, {kOrientationLandscapeRight, kOrientationPortrait}},
        {"main",
         kOrientationLandscapeRight,
         false,
         {kOrientationPortrait, kOrientationLandscapeLeft, kOrientationLandscapeRight}},
        {"settings", kOrientationPortrait, true, {kOrientationLandscapeRight, kOrientationPortrait}},
        {"settings", kOrientationLandscapeRight, true, {kOrientationPortrait, kOrientationLandscapeRight}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.start));
        DeviceProfileScope tablet(device(Idiom::Tablet, c.start));
        QVMainViewController& main = launchAgain();
        std::shared_ptr<platform::ui::MailComposeViewController> kept;
        platform::ui::MailComposeViewController* mail = nullptr;
        if (c.fromSettings) {
            QVPreferencesViewController& preferences = openPreferences();
            ASSERT_NE(main.preferencesPopover(), nullptr);
            preferences.aboutTellFriend();
            runFor(1);
            mail = preferences.mailComposer();
        } else {
            main.displayComposerSheetWithSubject("A conversion", "<p>12 km = 7.46 mi</p>", std::nullopt);
            runFor(1);
            kept = main.mailComposer();
            mail = kept.get();
        }
        ASSERT_NE(mail, nullptr);
        auto* body = find("mail.body");
        ASSERT_NE(body, nullptr);
        ASSERT_TRUE(body->becomeFirstResponder());
        runFor(1);
        for (const int orientation : c.turns) {
            SCOPED_TRACE(orientation);
            turnTo(orientation);
            EXPECT_EQ(screen().size.width, orientation == kOrientationPortrait ? 768 : 1024)
                << "the screen turns with a sheet up";
            const platform::ui::Keyboard* keyboard = application().keyWindow().keyboard();
            ASSERT_TRUE(keyboard != nullptr && keyboard->isUp());
            auto* save = find("mail.save");
            ASSERT_NE(save, nullptr);
            const Rect bar = save->superview()->convertRectTo(save->superview()->bounds(), nullptr);
            const Rect sheet = mail->view()->convertRectTo(mail->view()->bounds(), nullptr);
            EXPECT_EQ(bar.maxY(), std::min(keyboard->frame().minY(), sheet.maxY()))
                << "on the keyboard or at the sheet's foot";
            const Rect text = body->convertRectTo(body->bounds(), nullptr);
            EXPECT_GE(text.height(), platform::ui::MailComposeViewController::kBodyLines *
                                         platform::ui::Font::systemFont(15).lineHeight())
                << "room for the body's lines";
            EXPECT_LE(text.maxY(), bar.minY());
            if (!c.fromSettings) EXPECT_EQ(mail->view()->frame().width(), screen().size.width);
            application().keyWindow().snapshot().writePNG(
                uitest::outputPath("app-turned-mail-" + std::string(c.name) + "-" + std::to_string(c.start) +
                                   "-to-" + std::to_string(orientation) + ".png"));
        }
        quit();
    }
}

// Every view of the main screen that carries an identifier carries its own, with the category view
// open, the keyboard up and, on a tablet, menu and category side by side; the explorer's buttons and
// the keys above the keyboard are among them, so a scenario taps them by name.
TEST_F(TurnedPanelsTest, TheMainScreensViewsAreNamedOnceEach) {
    for (const int orientation :
         {platform::ui::kOrientationPortrait, platform::ui::kOrientationLandscapeRight}) {
        for (const Idiom idiom : {Idiom::Phone, Idiom::Tablet}) {
            if (idiom == Idiom::Phone && orientation != platform::ui::kOrientationPortrait) continue;
            SCOPED_TRACE(std::to_string(static_cast<int>(idiom)) + "/" + std::to_string(orientation));
            DeviceProfileScope scope(device(idiom, orientation));
            QVMainViewController& main = launchAgain();
            main.didSelectSliceType(11);
            main.toggleEditMode();
            runFor(1);
            std::map<std::string, int> seen;
            std::function<void(platform::ui::View&)> walk = [&](platform::ui::View& view) {
                if (!view.identifier().empty()) ++seen[view.identifier()];
                for (const auto& subview : view.subviews()) walk(*subview);
            };
            walk(application().keyWindow().rootView());
            for (const auto& [identifier, count] : seen) EXPECT_EQ(count, 1) << identifier;
            for (const char* expected :
                 {"editorHelpButton", "menuHelpButton", "explorerHelpButton", "menuButton",
                  "explorerSoundButton", "explorerActionButton", "soundButton", "actionButton",
                  "localCurrencyButton", "squareCubeButton"})
                EXPECT_EQ(seen.count(expected), 1u) << expected;
            quit();
        }
    }
}

std::vector<std::filesystem::path> outboxMessages() {
    std::vector<std::filesystem::path> messages;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(platform::ui::mailOutboxFolder(), ec))
        if (entry.path().extension() == ".eml") messages.push_back(entry.path());
    return messages;
}

// The header lines and the decoded body of a one-part message.
std::pair<std::string, std::string> readMessage(const std::filesystem::path& path) {
    const std::string text = testsupport::readFile(path);
    const size_t split = text.find("\r\n\r\n");
    const auto body = platform::base64Decode(text.substr(split + 4));
    return {text.substr(0, split + 2), std::string(body.begin(), body.end())};
}

// The X server of the window runs, as qax's environment gives it.
std::string windowEnvironment(const uitest::Xvfb& xvfb, const std::string& path) {
    return "DISPLAY=" + xvfb.display() + " SDL_VIDEODRIVER=x11 PATH='" + path + "'";
}

// Headless, the sheet a person fills (tests/fixtures/app/mail.scn) keeps its message in the outbox as
// typed, with the body as text, and the notice names the folder; Send is off until a recipient is
// typed. On a phone and a tablet, in English and in French.
TEST(QaxMail, TheSheetAPersonFillsIsKeptInTheOutboxHeadless) {
    const struct {
        const char* device;
        const char* language;
        const char* send;
        const char* subject;
        const char* signature;
        const char* kept;
    } cases[] = {
        {"phone", "en", "Send", "A conversion -rf $(ls)", "Converted with QAX.",
         "It is kept in the outbox folder, "},
        {"tablet", "fr", "Envoyer", "Une conversion -rf $(ls)", "Converti avec QAX.",
         "Il est gardé dans le dossier d'envoi, "},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.device) + "-" + c.language;
        SCOPED_TRACE(name);
        testsupport::TempHome home;
        const auto out = home.path() / "out";
        ASSERT_EQ(play("mail.scn", std::string("--device ") + c.device + " --lang " + c.language, out), 0)
            << testsupport::readFile(out / "errors.txt");
        EXPECT_NE(testsupport::readFile(out / "empty.txt")
                      .find(std::string("button notEnabled \"") + c.send + "\""),
                  std::string::npos);
        EXPECT_NE(testsupport::readFile(out / "filled.txt").find(std::string("button \"") + c.send + "\""),
                  std::string::npos);
        const auto messages = outboxMessages();
        ASSERT_EQ(messages.size(), 1u);
        const auto [headers, body] = readMessage(messages[0]);
        for (const std::string& line :
             std::vector<std::string>{"To: ami@example.org\r\n", "Cc: moi@example.org\r\n",
                                      "Subject: " + std::string(c.subject) + "\r\n",
                                      "Content-Type: text/plain; charset=UTF-8\r\n"})
            EXPECT_NE(headers.find(line), std::string::npos) << line << headers;
        EXPECT_TRUE(body.starts_with("10 km = 6")) << body;  // ordinary spaces, as the result reads
        EXPECT_TRUE(body.ends_with(std::string(c.signature) + "\n\nUntil Sunday; \"see you\".")) << body;
        EXPECT_NE(testsupport::readFile(out / "sent.txt")
                      .find(c.kept + platform::ui::mailOutboxFolder().string() + "."),
                  std::string::npos);
        for (const char* shot : {"empty", "filled", "sent"})
            EXPECT_FALSE(picture(out, shot, "mail-" + name).isEmpty()) << shot;
    }
}

// In a window (on an X server of the test's own) Send hands the message to xdg-email, a stand-in
// first on PATH: each value after its option, so that none is read as one, the body as text; what it
// prints (the recipient and the body) stays out of qax's own output. When it fails, finds no mail
// program of the desktop (its status 3), or there is no xdg-email at all, the message is kept in the
// outbox and the notice says why and where.
TEST(QaxMail, InAWindowSendGoesToTheMailProgramOrElseIsKeptInTheOutbox) {
    uitest::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    const struct {
        const char* name;
        std::optional<int> status;  // none: no xdg-email
        const char* why;            // what the notice says of a mail kept in the outbox
    } cases[] = {
        {"taken", 0, nullptr},
        {"failing", 4, "Your mail program did not take the mail. "},
        {"no mail program", 3, "xdg-email found no mail program on this computer to hand the mail to. "},
        {"missing", std::nullopt, "No mail program was found (xdg-email is missing). "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempHome home;
        const auto out = home.path() / "out";
        std::string path = (home.path() / "bin").string();
        std::optional<uitest::DesktopStandIn> mailProgram;
        if (c.status) {
            mailProgram.emplace(home.path(), "xdg-email", *c.status, uitest::DesktopStandIn::Ending::AtOnce);
            path += std::string(":") + std::getenv("PATH");
        } else {
            std::filesystem::create_directories(path);
        }
        ASSERT_EQ(play("mail.scn", "--window --device phone --lang en", out, windowEnvironment(xvfb, path)),
                  0)
            << testsupport::readFile(out / "errors.txt");
        const std::string notice = testsupport::readFile(out / "sent.txt");
        const std::string errors = testsupport::readFile(out / "errors.txt");
        EXPECT_EQ(errors.find("ami@example.org"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("see you"), std::string::npos) << errors;
        if (c.status) {
            const auto arguments = mailProgram->arguments();
            ASSERT_EQ(arguments.size(), 9u) << mailProgram->record();
            EXPECT_EQ(
                std::vector<std::string>(arguments.begin(), arguments.begin() + 8),
                (std::vector<std::string>{"--utf8", "--to", "ami@example.org", "--cc", "moi@example.org",
                                          "--subject", "A conversion -rf $(ls)", "--body"}));
            EXPECT_TRUE(arguments[8].ends_with("Converted with QAX.\n\nUntil Sunday; \"see you\"."))
                << arguments[8];
            EXPECT_EQ(arguments[8].find('<'), std::string::npos) << "no HTML in the body";
        }
        if (c.status == 0) {
            EXPECT_TRUE(outboxMessages().empty());
            EXPECT_NE(notice.find("The mail was handed to your mail program."), std::string::npos) << notice;
            continue;
        }
        ASSERT_EQ(outboxMessages().size(), 1u);
        EXPECT_NE(readMessage(outboxMessages()[0]).first.find("To: ami@example.org\r\n"), std::string::npos);
        EXPECT_NE(notice.find(std::string(c.why) + "It is kept in the outbox folder, " +
                              platform::ui::mailOutboxFolder().string()),
                  std::string::npos)
            << notice;
    }
}

// In a window the notice waits for the mail program's answer, however long it takes: a moment after
// Send the sheet says it hands the mail over and no notice shows; the stand-in xdg-email answers only
// once the picture of that moment is taken (or a minute on), and the notice then tells what it did.
// A run that ends before the answer leaves the mail in the outbox, and keeps no draft of it.
TEST(QaxMail, InAWindowTheNoticeWaitsForTheMailProgramAndAQuitLeavesTheMailInTheOutbox) {
    uitest::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    const struct {
        const char* name;
        const char* scenario;
        int status;
        bool waitsForQuit;  // the stand-in answers once qax has gone
        const char* notice;
    } cases[] = {
        {"taken", "mail-handing-over.scn", 0, false, "The mail was handed to your mail program."},
        {"refused", "mail-handing-over.scn", 1, false, "Your mail program did not take the mail. It is kept"},
        {"quit", "mail-quit-while-handing.scn", 0, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempHome home;
        const auto out = home.path() / "out";
        const std::string until = c.waitsForQuit ? "! kill -0 $PPID 2>/dev/null"
                                                 : "[ -e '" + (out / "handing.png").string() + "' ]";
        const uitest::DesktopStandIn mailProgram(home.path(), "xdg-email", c.status, until);
        const std::string path = mailProgram.bin().string() + ":" + std::getenv("PATH");
        ASSERT_EQ(play(c.scenario, "--window --device phone --lang en", out, windowEnvironment(xvfb, path)),
                  0)
            << testsupport::readFile(out / "errors.txt");
        picture(out, "handing", std::string("mail-handing-over-") + c.name);
        EXPECT_FALSE(mailProgram.arguments().empty()) << "the mail program was asked";
        if (!c.notice) {
            EXPECT_EQ(outboxMessages().size(), 1u) << "quitting inside the wait keeps the mail";
            EXPECT_FALSE(std::filesystem::exists(platform::ui::mailDraftsFolder()))
                << "and makes no draft of it";
            continue;
        }
        const std::string handing = testsupport::readFile(out / "handing.txt");
        EXPECT_NE(handing.find("Handing the mail to your mail program"), std::string::npos) << handing;
        EXPECT_EQ(handing.find("alert.button"), std::string::npos) << "no outcome is told before the answer";
        const std::string answered = testsupport::readFile(out / "answered.txt");
        EXPECT_NE(answered.find(c.notice), std::string::npos) << answered;
        EXPECT_EQ(outboxMessages().size(), c.status == 0 ? 0u : 1u);
        picture(out, "answered", std::string("mail-handing-over-") + c.name);
    }
}

// Each mail a person typed and did not send is kept as a draft (saved, or kept when qax quits with the
// sheet open), and comes back only in a mail of the same kind, never in place of the mail asked for:
// the next run's mail of another conversion opens with that conversion and offers the first one's
// draft, which opens when asked and says it is a draft; Escape asks before anything goes, Save Draft
// says in which folder it is; the mails to the support address and to a friend each open their own;
// once sent, a draft is no draft any more. Typed on an English phone, taken up on a French tablet (one
// home, two runs), so that both devices and both languages show.
TEST(QaxMail, EachUnsentMailIsKeptAndOfferedAgainOnlyInAMailOfTheSameKind) {
    testsupport::TempHome home;
    const auto out = home.path() / "out";
    ASSERT_EQ(play("mail-draft-kept.scn", "--device phone --lang en", out), 0)
        << testsupport::readFile(out / "errors.txt");
    std::map<std::string, std::pair<std::string, std::string>> drafts;  // by purpose: headers, body
    for (const auto& entry : std::filesystem::directory_iterator(platform::ui::mailDraftsFolder())) {
        auto message = readMessage(entry.path());
        const size_t at = message.first.find("X-QAX-Draft-Purpose: ");
        ASSERT_NE(at, std::string::npos) << message.first;
        drafts[message.first.substr(at + 21, message.first.find("\r\n", at) - at - 21)] = std::move(message);
    }
    ASSERT_EQ(drafts.size(), 3u) << "two saved, one kept when qax quit";
    EXPECT_NE(drafts["result"].first.find("To: ami@example.org\r\n"), std::string::npos)
        << drafts["result"].first;
    EXPECT_TRUE(drafts["result"].second.ends_with("Until Sunday.")) << drafts["result"].second;
    EXPECT_TRUE(drafts["support"].second.ends_with("The wheel sticks.")) << drafts["support"].second;
    EXPECT_TRUE(drafts["friend"].second.ends_with("You will like it.")) << drafts["friend"].second;
    picture(out, "typed", "mail-draft-phone-en");

    const auto again = home.path() / "again";
    ASSERT_EQ(play("mail-draft-offered.scn", "--device tablet --lang fr", again), 0)
        << testsupport::readFile(again / "errors.txt");
    const std::string offered = testsupport::readFile(again / "offered.txt");
    EXPECT_NE(offered.find("11,02"), std::string::npos) << "the conversion asked for\n" << offered;
    EXPECT_EQ(offered.find("Until Sunday."), std::string::npos) << offered;
    EXPECT_NE(offered.find("Voir le brouillon"), std::string::npos) << "the draft offered\n" << offered;
    const std::string opened = testsupport::readFile(again / "opened.txt");
    EXPECT_NE(opened.find("value=\"ami@example.org\""), std::string::npos) << opened;
    EXPECT_NE(opened.find("Until Sunday."), std::string::npos) << opened;
    EXPECT_NE(opened.find("text \"Brouillon\""), std::string::npos) << "said to be a draft\n" << opened;
    EXPECT_NE(testsupport::readFile(again / "asked.txt").find("Supprimer le brouillon"), std::string::npos);
    EXPECT_NE(testsupport::readFile(again / "saved.txt")
                  .find("Le courriel a été enregistré comme brouillon dans le dossier des brouillons, " +
                        platform::ui::mailDraftsFolder().string() + "."),
              std::string::npos);
    for (const auto& [shot, typed] :
         {std::pair{"support", "The wheel sticks."}, std::pair{"friend", "You will like it."}}) {
        const std::string dump = testsupport::readFile(again / (std::string(shot) + ".txt"));
        EXPECT_NE(dump.find(typed), std::string::npos) << shot << "\n" << dump;
        EXPECT_NE(dump.find("text \"Brouillon\""), std::string::npos) << shot << "\n" << dump;
        EXPECT_EQ(dump.find("Until Sunday."), std::string::npos) << shot;
    }
    ASSERT_EQ(outboxMessages().size(), 1u);
    EXPECT_TRUE(readMessage(outboxMessages()[0]).second.ends_with("Until Sunday."));
    size_t left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(platform::ui::mailDraftsFolder())) {
        EXPECT_EQ(readMessage(entry.path()).first.find("X-QAX-Draft-Purpose: result"), std::string::npos)
            << "sent, it is no draft any more";
        ++left;
    }
    EXPECT_EQ(left, 2u) << "the support and friend drafts stay";
    for (const char* shot : {"offered", "opened", "asked", "saved", "support", "friend", "sent"})
        picture(again, shot, "mail-draft-tablet-fr");
}

}  // namespace qaxscenario
