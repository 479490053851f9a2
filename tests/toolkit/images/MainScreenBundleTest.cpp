// What the main screen finds in the bundle: each picture it asks for, found by the loader at the pixel
// size of its layout on a phone and on a tablet in each orientation; the help pictures that the string
// tables name in each language; the texts it shows, in English and French, with the arguments their
// formats take; its pages; the grammar help's examples among the golden queries; and the segment font
// of the result strip.
#include "platform/Bundle.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "toolkit/images/QVImageLoader.h"
#include "ui/DeviceProfile.h"
#include "ui/Font.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::ui::DeviceProfile;
using platform::ui::DeviceProfileScope;
using platform::ui::Idiom;

// One picture's pixel size on one device. A width of 0 is the only thing the tests check to decide
// that a picture is skipped on that device.
struct Pixels {
    int width = 0, height = 0;  // 0 x 0: not asked for on that device
};

// Each row pairs a name the loader is asked for with its expected size in three columns. The
// Device entries pick one column through a pointer to member.
struct Picture {
    const char* name;
    // Passed unchanged as the third argument of resourceImageNamed, so each row decides whether
    // the loader may use a fallback file on a tablet.
    bool iPadUsesRetinaFallback;
    Pixels phone, tabletPortrait, tabletLandscape;
};

// The names the screen asks for and the pixel size each layout draws them at ("_h_ipad" names are
// asked for by name on a tablet in landscape). A tablet without a picture of its own takes the
// phone's double-resolution one when the flag allows.
const Picture kPictures[] = {
    // Start-up and rotation.
    {"transition", true, {}, {768, 1024}, {1024, 768}},
    // Editor and result strip.
    {"editor_background", true, {320, 44}, {768, 44}, {1024, 44}},
    {"editor_pen_normal", false, {24, 44}, {24, 44}, {24, 44}},
    {"editor_pen_highlighted", false, {24, 44}, {24, 44}, {24, 44}},
    {"visualizer_background", true, {32, 32}, {64, 64}, {64, 64}},
    // Menu.
    {"menu_background", true, {320, 326}, {768, 824}, {1024, 768}},
    {"menu_overlay", true, {320, 154}, {768, 308}, {448, 636}},
    {"slice-light", true, {128, 79}, {256, 158}, {256, 158}},
    {"slice-dark", true, {128, 79}, {256, 158}, {256, 158}},
    {"centerpiece", true, {40, 40}, {80, 80}, {80, 80}},
    {"centerpiece-highlight", true, {40, 40}, {80, 80}, {80, 80}},
    {"menu-help-normal", true, {60, 42}, {120, 84}, {}},
    {"menu-help-highlight", true, {60, 42}, {120, 84}, {}},
    {"menu-help-normal_h_ipad", true, {}, {}, {64, 64}},
    {"menu-help-highlight_h_ipad", true, {}, {}, {64, 64}},
    {"menu-action-normal", true, {65, 43}, {130, 86}, {}},
    {"menu-action-highlight", true, {65, 43}, {130, 86}, {}},
    {"menu-action-normal_h_ipad", true, {}, {}, {86, 68}},
    {"menu-action-highlight_h_ipad", true, {}, {}, {86, 68}},
    {"menu-sound-on-normal", true, {65, 43}, {130, 86}, {}},
    {"menu-sound-on-highlight", true, {65, 43}, {130, 86}, {}},
    {"menu-sound-off-normal", true, {65, 43}, {130, 86}, {}},
    {"menu-sound-off-highlight", true, {65, 43}, {130, 86}, {}},
    {"menu-sound-on-normal_h_ipad", true, {}, {}, {86, 68}},
    {"menu-sound-on-highlight_h_ipad", true, {}, {}, {86, 68}},
    {"menu-sound-off-normal_h_ipad", true, {}, {}, {86, 68}},
    {"menu-sound-off-highlight_h_ipad", true, {}, {}, {86, 68}},
    // Category explorer and the pop-ups' close button.
    {"unitExplorer_overlay", true, {320, 75}, {768, 150}, {576, 110}},
    {"unitExplorer_background", true, {24, 24}, {48, 48}, {}},
    {"help-normal", true, {79, 43}, {158, 86}, {}},
    {"help-highlight", true, {79, 43}, {158, 86}, {}},
    {"menu-normal", true, {79, 43}, {158, 86}, {}},
    {"menu-highlight", true, {79, 43}, {158, 86}, {}},
    {"sound-on-normal", true, {81, 34}, {162, 68}, {}},
    {"sound-on-highlight", true, {81, 34}, {162, 68}, {}},
    {"sound-off-normal", true, {81, 34}, {162, 68}, {}},
    {"sound-off-highlight", true, {81, 34}, {162, 68}, {}},
    {"action-normal", true, {80, 34}, {162, 68}, {}},
    {"action-highlight", true, {80, 34}, {162, 68}, {}},
    {"closeButton", true, {44, 44}, {88, 88}, {88, 88}},
    // Keyboard bar (a stretchable cap) and units table.
    {"key", true, {21, 44}, {31, 62}, {31, 62}},
    {"left_arrow", false, {70, 50}, {130, 70}, {130, 70}},
    {"right_arrow", false, {70, 50}, {130, 70}, {130, 70}},
    // Settings, category list, speed slider.
    {"branding", false, {320, 50}, {320, 50}, {320, 50}},
    {"social-email", true, {40, 40}, {80, 80}, {80, 80}},
    {"social-twitter", true, {40, 40}, {80, 80}, {80, 80}},
    {"social-facebook", true, {40, 40}, {80, 80}, {80, 80}},
    {"CheckMark", false, {24, 24}, {24, 24}, {24, 24}},
    {"arrowsButton", true, {68, 50}, {136, 100}, {136, 100}},
    {"arrowsLeft", true, {116, 50}, {232, 100}, {232, 100}},
    {"arrowsRight", true, {116, 50}, {232, 100}, {232, 100}},
};

// The help pictures, named by the string tables: the size of their frames.
struct HelpPicture {
    // A string-table key, not a file name. Its translation in the current language is what the
    // loader gets asked for.
    const char* key;
    Pixels phone, tabletPortrait, tabletLandscape;
};
// The frame sizes differ per device while the key stays the same, so one translated name must
// resolve to a different file on each device. For example, GRAMMAR_PNG is 308 x 126 on a phone but
// 1012 x 104 on a tablet in landscape.
const HelpPicture kHelpPictures[] = {
    {"GRAMMAR_PNG", {308, 126}, {756, 172}, {1012, 104}},
    {"VISUALIZER_HELP", {300, 134}, {748, 180}, {1004, 112}},
    {"VISUALIZER_ALL_HELP", {300, 134}, {748, 180}, {1004, 112}},
    {"MENU_HELP", {310, 316}, {758, 814}, {442, 630}},
    {"CATEGORY_HELP", {314, 320}, {762, 818}, {570, 630}},
};

// Builds a profile with a fixed screen size per idiom: 768 x 1024 for a tablet, 320 x 480
// otherwise. Orientation and scale come from the caller, and scale defaults to 1, so only the
// scale-2 check asks for double pixels.
DeviceProfile device(Idiom idiom, int orientation, float scale = 1) {
    DeviceProfile profile;
    profile.setIdiom(idiom);
    // The tablet gets the portrait-shaped size even in landscape. Only the orientation value tells
    // the two tablet cases apart.
    profile.setScreenSize(idiom == Idiom::Tablet ? platform::ui::Size{768, 1024}
                                                 : platform::ui::Size{320, 480});
    profile.setOrientation(orientation);
    profile.setScreenScale(scale);
    return profile;
}

// Bundles a profile with the columns of both tables that hold the sizes expected under it. A loop
// can then read p.*d.size or h.*d.helpSize without branching on the device.
struct Device {
    const char* name;
    DeviceProfile profile;
    Pixels Picture::*size;
    Pixels HelpPicture::*helpSize;
};

// Three devices: a phone in portrait, and a tablet in portrait and in landscape-left. They are
// built fresh on each call, so a test that changes a profile cannot affect the next loop.
std::vector<Device> devices() {
    return {
        {"phone", device(Idiom::Phone, platform::ui::kOrientationPortrait), &Picture::phone,
         &HelpPicture::phone},
        {"tablet in portrait", device(Idiom::Tablet, platform::ui::kOrientationPortrait),
         &Picture::tabletPortrait, &HelpPicture::tabletPortrait},
        {"tablet in landscape", device(Idiom::Tablet, platform::ui::kOrientationLandscapeLeft),
         &Picture::tabletLandscape, &HelpPicture::tabletLandscape},
    };
}

// Checks the image's pixel dimensions, not its point size, so a double-resolution file of 640 x 88
// differs from a single one of 320 x 44.
void expectPixels(const std::shared_ptr<const platform::ui::Image>& image, Pixels size) {
    // An ASSERT inside a void helper returns only from the helper. A missing picture therefore
    // fails the test but lets the loop go on to the next name.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), size.width);
    EXPECT_EQ(image->pixelHeight(), size.height);
}

// Base fixture for every test in this file. Tests that switch language rely on its destructor to
// undo the switch.
class MainScreenBundle : public uitest::UiTest {
protected:
    // Runs after each test, so the language chosen by the loops below does not leak into tests
    // that run later.
    ~MainScreenBundle() override { platform::Bundle::mainBundle().setLocalizationForTesting(""); }
};

TEST_F(MainScreenBundle, EveryPictureAtTheSizeOfItsLayout) {
    // Each device is checked under its own scope. That scope ends at the end of the iteration,
    // before the next profile is installed.
    for (const Device& d : devices()) {
        SCOPED_TRACE(d.name);
        DeviceProfileScope scope(d.profile);
        // Constructed after the scope is entered, so it exists only under this device's profile
        // and is discarded with it.
        const QVImageLoader loader;
        for (const Picture& p : kPictures) {
            // Picks this device's column. For example, menu_overlay is expected at 320 x 154 on a
            // phone, 768 x 308 on a tablet in portrait and 448 x 636 in landscape.
            const Pixels size = p.*d.size;
            // Skips pictures the layout never asks for on this device, such as the "_h_ipad" names
            // on a phone or "menu-help-normal" on a tablet in landscape.
            if (size.width == 0) continue;
            SCOPED_TRACE(p.name);
            // The name is passed without extension or suffix. Choosing the right file for the
            // device and orientation is left to the loader, and that choice is what this checks.
            expectPixels(loader.resourceImageNamed(p.name, "png", p.iPadUsesRetinaFallback), size);
        }
    }
    // A phone at scale 2 draws every one of its pictures from a file of twice the pixels.
    DeviceProfileScope scope(device(Idiom::Phone, platform::ui::kOrientationPortrait, 2));
    // A new loader made under the scale-2 profile. The one from the loop above belonged to a scope
    // that has already ended.
    const QVImageLoader loader;
    for (const Picture& p : kPictures) {
        // Uses the phone column only. Names with no phone size, such as "transition", are not
        // checked at scale 2.
        if (p.phone.width == 0) continue;
        SCOPED_TRACE(p.name);
        // Doubles both sides. For example, editor_background must come back at 640 x 88 and
        // closeButton at 88 x 88.
        expectPixels(loader.resourceImageNamed(p.name, "png", p.iPadUsesRetinaFallback),
                     {2 * p.phone.width, 2 * p.phone.height});
    }
}

TEST_F(MainScreenBundle, HelpPicturesFollowTheLanguage) {
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        // Changes the shared main bundle. The fixture's destructor restores it after the test.
        platform::Bundle::mainBundle().setLocalizationForTesting(language);
        // Collects every name looked up across all three devices in one language.
        std::set<std::string> names;
        for (const Device& d : devices()) {
            SCOPED_TRACE(d.name);
            DeviceProfileScope scope(d.profile);
            const QVImageLoader loader;
            for (const HelpPicture& h : kHelpPictures) {
                SCOPED_TRACE(h.key);
                // The translation of the key is the picture's file name. It is the same string on
                // every device, and only the loader's choice of file varies.
                const std::string name = platform::Bundle::mainBundle().localizedString(h.key);
                // The name must contain "_" followed by the language code. An English table that
                // pointed at a French picture therefore fails in English.
                EXPECT_NE(name.find(std::string("_") + language), std::string::npos) << name;
                names.insert(name);
                // The help pictures always allow the fallback, unlike the rows of kPictures, where
                // the flag is set per picture.
                expectPixels(loader.resourceImageNamed(name, "png", true), h.*d.helpSize);
            }
        }
        // Fifteen lookups must collapse to exactly five names. This fails if two keys, for example
        // VISUALIZER_HELP and VISUALIZER_ALL_HELP, were given the same file.
        EXPECT_EQ(names.size(), std::size(kHelpPictures));
    }
}

// The number of arguments a format takes: its highest position, or its count of unnumbered
// placeholders ("%%" is none).
int argumentsOf(const std::string& format) {
    // A placeholder is "%" with an optional "n$" position and then one of @, d, s or D. "%%" is
    // matched as a separate alternative, so in "%%d" the "d" is a literal and is not counted.
    static const std::regex placeholder("%(?:([0-9]+)\\$)?[@dsD]|%%");
    // The two counters are kept apart so that numbered and unnumbered forms can be mixed without
    // double counting.
    int unnumbered = 0, highest = 0;
    for (std::sregex_iterator it(format.begin(), format.end(), placeholder), end; it != end; ++it) {
        // An escaped percent sign takes no argument.
        if (it->str() == "%%") continue;
        // A numbered placeholder counts by its position, not by how often it appears. "%1$@ %1$@"
        // takes one argument.
        if ((*it)[1].matched)
            highest = std::max(highest, std::stoi((*it)[1].str()));
        else
            ++unnumbered;
    }
    // The larger count wins. "%1$@ to %2$@" gives 2, "%@ and %@" gives 2, "%2$@ %@" gives 2, and
    // text with no placeholder gives 0.
    return std::max(highest, unnumbered);
}

// Checks each key in English and French. Plain texts must take no arguments, and formats must take
// exactly the number the screens supply.
TEST_F(MainScreenBundle, EveryTextInBothLanguagesWithItsArguments) {
    // Texts without arguments: start-up and rating prompt, editor, strip, menu, explorer, bounds,
    // keys, actions and locator, settings, category list, about screen and rating notice.
    const char* const texts[] = {"APPLICATION_WELCOME",
                                 "IFYOULIKE_RATE",
                                 "IFYOULIKE_NOTHANKS",
                                 "IFYOULIKE_NOW",
                                 "IFYOULIKE_LATER",
                                 "TARIMO_ITUNES_URL",
                                 "INFO_STRING",
                                 "UNKNOWN_CURRENCY_CONVERSION",
                                 "ACCESSIBILITY_VISUALIZER_COMPUTATION",
                                 "ACCESSIBILITY_VISUALIZER_ERROR",
                                 "ACCESSIBILITY_VISUALIZER_CONVERSION",
                                 "ACCESSIBILITY_VISUALIZER_SOURCE_UNIT",
                                 "ACCESSIBILITY_VISUALIZER_TARGET_UNIT",
                                 "ACCESSIBILITY_VISUALIZER_SWAP_UNITS",
                                 "TEXTFIELD_HELP_TITLE",
                                 "HELP_BUTTON_TITLE",
                                 "ALERT_NEW_STANDARD_UNITS_TITLE",
                                 "ALERT_NEW_STANDARD_UNITS_TEXT",
                                 "ALERT_NEW_STANDARD_UNITS_BUTTON",
                                 "WHEEL_ACCESSIBILITY_LABEL",
                                 "WHEEL_ACCESSIBILITY_HINT",
                                 "PREFERENCES_TITLE",
                                 "SOUND_BUTTON_TITLE",
                                 "BUTTON_ACTION",
                                 "TAP_TO_SELECT",
                                 "MENU_BUTTON_TITLE",
                                 "TAP_OR_SLIDE",
                                 "MIN_MAX_TITLE",
                                 "RULER_UPPER_BOUND",
                                 "RULER_LOWER_BOUND",
                                 "WRONG_NUMBER",
                                 "KEYBOARD_BAR_TO_BUTTON",
                                 "BUTTON_CANCEL",
                                 "BUTTON_OK",
                                 "COPYTOCLIPBOARD_ACTION",
                                 "COPYTOMAIL_ACTION",
                                 "SPEAK_ACTION",
                                 "TWEET_ACTION",
                                 "SHARE_INFORMATION",
                                 "SHARE_NO_EMAIL",
                                 "SHARE_RESULT",
                                 "SHARE_STATUS_SENT",
                                 "SHARE_STATUS_FAILED",
                                 "SHARE_STATUS_UNKNOWN",
                                 "COPYBYEMAIL_TITLE",
                                 "SPEAK_NO_INTERNET_TITLE",
                                 "SPEAK_NO_INTERNET_MESSAGE",
                                 "SPEAK_NO_INTERNET_OK_BUTTON",
                                 "ALERT_TWEET_CONFIG_TITLE",
                                 "ALERT_TWEET_CONFIG_MESSAGE",
                                 "ALERT_TWEET_CONFIG_CLOSE",
                                 "BUTTON_RETRY",
                                 "GETTING_LOCATION",
                                 "LOCATION_ERROR",
                                 "PREFERENCES_APPLICATION",
                                 "PREFERENCES_GENERAL",
                                 "PREFERENCES_CURRENCIES",
                                 "PREFERENCES_KEYBOARD",
                                 "PREFERENCES_REVIEW",
                                 "PREFERENCES_CONVERSION_TYPES",
                                 "PREFERENCES_SOUNDS",
                                 "PREFERENCES_DECIMAL_PLACES",
                                 "PREFERENCES_NORMALIZE_INPUT",
                                 "PREFERENCES_PICTURE",
                                 "PREFERENCES_EXT_KEYBOARD",
                                 "PREFERENCES_FRESH_KEYBOARD",
                                 "PREFERENCES_BACK_BUTTON",
                                 "PREFERENCES_GET_A_PICTURE",
                                 "PREFERENCES_WARNING",
                                 "PREFERENCES_MINIMUM_CONVERSIONS",
                                 "BUTTON_ADDRESS_BOOK",
                                 "BUTTON_PHOTO_LIBRARY",
                                 "BUTTON_RESTORE_DEFAULT",
                                 "BUTTON_SELECT_ALL",
                                 "BUTTON_REORDER",
                                 "BUTTON_DONE",
                                 "ABOUT_APPLICATION",
                                 "ABOUT_DIRECTFEEDBACK",
                                 "ABOUT_EMAILFEEDBACK",
                                 "ABOUT_WEBSITE",
                                 "ABOUT_ITUNES",
                                 "ABOUT_CRITIC",
                                 "ABOUT_EMAILFEEDBACK_TITLE_IPAD",
                                 "ABOUT_EMAILFEEDBACK_TITLE_IPHONE",
                                 "ABOUT_ACKNOWLEDGEMENT",
                                 "ABOUT_DEVELOPMENT_TITLE",
                                 "ABOUT_INTERFACE_TITLE",
                                 "ABOUT_LICENSE",
                                 "TELL_FRIEND_BUTTON_TITLE",
                                 "TWITTER_BUTTON_TITLE",
                                 "FACEBOOK_BUTTON_TITLE",
                                 "TWEET_TITLE",
                                 "TWEET_MESSAGE",
                                 "APPLICATION_URL",
                                 "TWITTER_URL",
                                 "FACEBOOK_URL",
                                 "USAGE_MESSAGE",
                                 "DEV_ENGINE",
                                 "DEV_GRAMMAR",
                                 "DEV_INTERFACE",
                                 "DEV_MODEL",
                                 "DEV_RATES",
                                 "DEV_SOUNDS"};
    // Formats and the number of arguments the screens fill in.
    const std::pair<const char*, int> formats[] = {{"CONVERSION_UNIT_FORMAT_FIRST", 3},
                                                   {"CONVERSION_UNIT_FORMAT_NEXT", 3},
                                                   {"CONVERT_MESSAGE", 2},
                                                   {"COPYBYEMAIL_BODY", 1},
                                                   {"TWEET_CONVERSION", 1},
                                                   {"ABOUT_FEEDBACK_TITLE", 1},
                                                   {"ABOUT_FEEDBACK_BODY_MESSAGE", 1},
                                                   {"ABOUT_TELLFRIEND_MSG", 1},
                                                   {"ABOUT_VERSION_FORMAT", 1},
                                                   {"SHARE_STATUS_SAVED", 1},
                                                   {"SHARE_STATUS_IN_OUTBOX", 1},
                                                   {"SHARE_STATUS_NO_MAIL_PROGRAM", 1},
                                                   {"SHARE_STATUS_NOT_TAKEN", 1},
                                                   {"SHARE_STATUS_TOO_LONG", 1}};
    // Any key ending in "_URL" must match this pattern in full, with regex_match rather than
    // search, in both languages.
    const std::regex projectAddress("https://qax\\.example\\.org/.*");
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        platform::Bundle::mainBundle().setLocalizationForTesting(language);
        // Wraps the lookup so that every key is checked for presence and non-emptiness before its
        // arguments are counted.
        auto textOf = [](const char* key) {
            SCOPED_TRACE(key);
            // "\x01" is passed as the fallback. A real translation will not consist of that byte,
            // so getting it back means the key is missing from this language's table.
            const std::string text = platform::Bundle::mainBundle().localizedString(key, "\x01");
            // Distinguishes a missing key from one that is present but empty; the next line
            // catches the empty case.
            EXPECT_NE(text, "\x01");
            EXPECT_FALSE(text.empty());
            return text;
        };
        for (const char* key : texts) {
            const std::string text = textOf(key);
            // A plain text that gained a placeholder, such as a stray "%@", would count 1 here and
            // fail. A literal "%%" is still allowed.
            EXPECT_EQ(argumentsOf(text), 0) << key << ": " << text;
            // Only the URL keys get the address check. Other keys may contain any text.
            if (std::string_view(key).ends_with("_URL")) {
                EXPECT_TRUE(std::regex_match(text, projectAddress)) << key << ": " << text;
            }
        }
        // The expected number ties each translation to the caller's argument count.
        for (const auto& [key, arguments] : formats) {
            const std::string text = textOf(key);
            // A French text may reorder its arguments as "%2$@ … %1$@" and still count 2 for
            // CONVERT_MESSAGE. A translation that drops one counts 1 and fails.
            EXPECT_EQ(argumentsOf(text), arguments) << key << ": " << text;
        }
    }
}

// Reads the whole file into a string. If the file cannot be opened nothing is inserted, so the
// result is empty and the later find checks fail rather than crash.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Checks a credits page per language, found through the bundle's lookup, and a folder of review
// dialog files read directly from the bundle directory.
TEST_F(MainScreenBundle, PagesAndTheReviewDialogsFolder) {
    const platform::Bundle& bundle = platform::Bundle::mainBundle();
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        // Searches the bundle's root for the given language's variant. ASSERT ends the test when a
        // language has no page.
        const auto credits = bundle.pathForResource("credits", "html", "", language);
        // The page must exist before it is dereferenced and read.
        ASSERT_TRUE(credits);
        // A page that is present but lacks a title element fails, as does an empty file.
        EXPECT_NE(fileText(*credits).find("<title>"), std::string::npos);
    }
    // This folder is read by path from the test bundle directory rather than through Bundle
    // lookups, so localization does not affect it.
    const auto folder = testsupport::bundleDir() / "CriticConnect.bundle";
    EXPECT_NE(fileText(folder / "networkerror.html").find("<title>"), std::string::npos);
    // Both images are decoded from disk and must have exactly the pixel sizes the dialog expects.
    expectPixels(platform::ui::Image::fromPNGFile(folder / "images" / "header-bite.png"), {21, 21});
    expectPixels(platform::ui::Image::fromPNGFile(folder / "images" / "close.png"), {24, 24});
}

TEST_F(MainScreenBundle, GrammarHelpShowsQueriesOfTheGoldenTables) {
    // The grammar help's examples are drawn from the picture texts; the golden tables run them through
    // the whole query road, so the picture shows only queries that answer.
    const auto root = testsupport::fixturesDir().parent_path().parent_path();
    // Captures the quoted value of each GRAMMAR_EXAMPLE_n entry in a strings file. A value
    // containing an escaped quote would be cut short at the backslash and not match as a whole.
    const std::regex example("\"GRAMMAR_EXAMPLE_[0-9]+\" = \"([^\"]*)\";");
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        const std::string texts =
            fileText(root / "data" / "art" / "texts" / (std::string(language) + ".strings"));
        const std::string golden =
            fileText(root / "tests" / "query" / "golden" / (std::string(language) + "-grammarhelp.tsv"));
        int examples = 0;
        // The count advances in the loop header, so it counts every match, even those whose golden
        // check fails.
        for (std::sregex_iterator it(texts.begin(), texts.end(), example), end; it != end; ++it, ++examples) {
            // The example must appear as a whole first column. It needs a preceding newline and a
            // following tab, so a longer query that only begins with the example does not count,
            // and neither does a match on the file's first line.
            EXPECT_NE(golden.find("\n" + (*it)[1].str() + "\t"), std::string::npos) << (*it)[1].str();
        }
        // Exactly eight examples per language. Adding or removing one in a strings file without
        // updating the picture and this count fails here.
        EXPECT_EQ(examples, 8);
    }
}

// Draws at size 100, so one em is 100 units, and 0.6 em and 0.21 em become widths of 60 and 21.
TEST_F(MainScreenBundle, SegmentFontHasEverySignOfTheStripInTwoWidths) {
    // Found by its family name, with every character the strip draws: a character the font lacked
    // would be drawn from another family, whose advance is not the font's. Signs (digits and what the
    // ghost draws under them) are 0.6 em wide, separators and the formatter's spaces 0.21 em, so that
    // the ghost's "#" and spaces line up with the number drawn over it.
    const platform::ui::Font font = platform::ui::Font::named("Torvenmark LED", 100);
    // Twenty characters: ten digits, five ASCII signs, the infinity sign, three letters and
    // symbols, and the minus sign. 20 × 60 gives the expected 1200.
    const std::string signs = "0123456789#-+eE\u221ENa@\u2212";
    // Eight characters: four ASCII ones and four Unicode spaces, giving 8 × 21 = 168.
    const std::string separators = ".,' \u00A0\u2005\u2009\u202F";
    // Measures the run as a whole, so any one character drawn from another family shifts the total
    // beyond the 0.05 tolerance.
    EXPECT_NEAR(font.measure(signs).width, 20 * 60, 0.05);
    EXPECT_NEAR(font.measure(separators).width, 8 * 21, 0.05);
    // "-1,234.5" has six signs and two separators, and the ghost "## ### #" has six "#" and two
    // spaces. Both come to 6 × 60 + 2 × 21 = 402, so the ghost lines up under the number.
    EXPECT_NEAR(font.measure("-1,234.5").width, font.measure("## ### #").width, 0.05);
}

}  // namespace
