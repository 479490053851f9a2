// The settings as qax presents them, with the sheets they open. The program, played through
// tests/fixtures/app/settings-sheets.scn on a phone (the settings flipped in over the main screen)
// and a tablet (in a pop-over): each sheet closed either way leaves the settings in front, the
// sketch editor's Done the composer, and the run ends with status 0 under the sanitizers. In the
// application itself: leaving the settings after the sheets runs their closing steps (the menu's
// sound button follows the switch, a change of the category list reaches the menu), and the
// composer's keyboard goes with the composer.
#include "support/app/LaunchTestSupport.h"

#include "app/menu/QVMenuView.h"
#include "app/settings/QVUnitsTableViewController.h"
#include "feedback/FCIssueStore.h"
#include "feedback/FCRequestQueue.h"
#include "feedback/ui/FCViewController.h"
#include "model/services/QVAppPreferences.h"
#include "model/services/QVPreferenceKeys.h"
#include "platform/Base64.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "query/addressbook/VCardReader.h"
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/TempHome.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/tracker/TrackerStub.h"
#include "support/ui/CameraPhoto.h"
#include "support/ui/UiTestSupport.h"
#include "support/ui/XvfbSupport.h"
#include "toolkit/images/QVImageLoader.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/controls/Keyboard.h"
#include "ui/controls/Label.h"
#include "ui/controls/Switch.h"
#include "ui/present/NavigationController.h"
#include "ui/services/Photos.h"
#include "ui/services/Pickers.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace apptest;

namespace {

// The scans of the heavy contact photo (8192 × 8192, grey): within the decoder's budget, each one a
// walk over every block; the photo takes a second or more to decode, far longer than the scenario's
// next commands, which come while the choice is pending.
constexpr int kHeavyScans = 40;

// The line of a dump where text first stands, or npos.
std::size_t lineOf(const std::string& dump, const std::string& text) {
    const auto at = dump.find(text);
    return at == std::string::npos ? at : std::count(dump.begin(), dump.begin() + at, '\n');
}

TEST(SettingsSheetsProgram, EachSheetClosedEitherWayLeavesWhatOpenedItInFront) {
    // What each dump of the scenario must show in front of the main screen ("" for the main screen
    // alone); every other screen's header is gone.
    const std::vector<std::pair<std::string, std::string>> fronts = {
        {"photos-cancel", "Settings"},   {"photos-pick", "Settings"},
        {"contacts-cancel", "Settings"}, {"contacts-pick", "Settings"},
        {"composer-close", "Settings"},  {"sketch-done", "Feedback"},
        {"composer-send", "Settings"},   {"back", ""}};
    const std::vector<std::string> headers = {"Settings", "Photos", "Contacts", "Feedback"};
    for (const char* device : {"phone", "tablet"}) {
        SCOPED_TRACE(device);
        testsupport::TempHome home;
        const auto support = platform::Folders::applicationSupport();
        std::filesystem::create_directories(support / "Photos");
        std::filesystem::create_directories(support / "Contacts");
        platform::ui::ImageContext picture({60, 40}, 1);
        picture.setFillColor(platform::ui::Color::rgba(1, 0, 0, 1));
        picture.fillRect({0, 0, 60, 40});
        const auto red = picture.image()->pngData();
        std::ofstream(support / "Photos" / "red.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(red.data()), static_cast<std::streamsize>(red.size()));
        std::ofstream(support / "Contacts" / "ann.vcf")
            << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Example\r\nPHOTO:data:image/png;base64,"
            << platform::base64Encode(red) << "\r\nEND:VCARD\r\n";
        testsupport::LoopbackHttpServer server;
        testsupport::TrackerStub tracker(server, "QAX", "");
        setenv("QV_FEEDBACK_URL", tracker.baseUrl().c_str(), 1);
        setenv("QV_FEEDBACK_PROJECT", "QAX", 1);
        const auto out = home.path() / "out";
        const auto script = testsupport::fixturesDir() / "app" / "settings-sheets.scn";
        const int status = testsupport::runBuiltProgram(
            "qax", std::string("--headless --lang en --device ") + device + " --scenario '" +
                       script.string() + "' --out '" + out.string() + "'");
        unsetenv("QV_FEEDBACK_URL");
        unsetenv("QV_FEEDBACK_PROJECT");
        ASSERT_EQ(status, 0);
        for (const auto& [name, front] : fronts) {
            SCOPED_TRACE(name);
            const std::string dump = testsupport::readFile(out / (name + ".txt"));
            const auto wheel = lineOf(dump, "\"Category wheel\"");
            ASSERT_NE(wheel, std::string::npos);
            for (const std::string& header : headers) {
                const auto line = lineOf(dump, "header \"" + header + "\"");
                if (header != front) {
                    EXPECT_EQ(line, std::string::npos) << header << " still shows";
                } else {
                    ASSERT_NE(line, std::string::npos) << header << " is gone";
                    EXPECT_GT(line, wheel) << header << " is behind the main screen";
                }
            }
        }
    }
}

// The picture the settings on disk keep: the bytes of the file they name beside them.
std::optional<std::vector<std::uint8_t>> savedPicture() {
    const platform::UserDefaults saved(platform::UserDefaults::defaultFilePath());
    const auto name = saved.stringForKey(kQVPersonPictureFileKey);
    if (!name) return std::nullopt;
    const auto bytes =
        platform::readWholeFile(platform::UserDefaults::defaultFilePath().parent_path() / *name);
    if (!bytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// Pixels of a picture the scenario wrote (also left in the test output under name) that are colour.
int pixelsOf(const std::filesystem::path& file, const std::string& name, platform::ui::Rgba colour) {
    platform::ui::Bitmap picture(platform::ui::Image::fromPNGFile(file));
    picture.writePNG(uitest::outputPath("app-pickers-" + name + ".png"));
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) count += uitest::near(picture.pixel(x, y), colour, 8);
    return count;
}

// A person with 30 photos and 14 contacts (the last of each in a colour of its own, the contacts' files
// named p1 … p14, so that their order is not the names') scrolls each picker, on a phone and in a
// tablet's pop-over, and picks the last one: the settings then show its picture. The people come in
// the order of their names.
TEST(SettingsSheetsProgram, PickersScrollToTheirLastPhotoAndPerson) {
    const platform::ui::Rgba magenta{255, 0, 255, 255}, cyan{0, 255, 255, 255};
    auto picture = [](platform::ui::Rgba colour, float width, float height) {
        platform::ui::ImageContext context({width, height}, 1);
        context.setFillColor(
            platform::ui::Color::rgba(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f));
        context.fillRect({0, 0, width, height});
        return context.image()->pngData();
    };
    struct Case {
        const char* device;
        const char* language;
    } cases[] = {{"phone", "en"}, {"tablet", "fr"}};
    for (const Case& c : cases) {
        const std::string name = std::string(c.device) + "-" + c.language;
        SCOPED_TRACE(name);
        testsupport::TempHome home;
        const auto support = platform::Folders::applicationSupport();
        std::filesystem::create_directories(support / "Photos");
        std::filesystem::create_directories(support / "Contacts");
        for (int i = 0; i < 30; ++i) {
            const auto grey = static_cast<std::uint8_t>(60 + 6 * i);
            const auto png = picture(i == 29 ? magenta : platform::ui::Rgba{grey, grey, grey, 255}, 60, 40);
            char file[32];
            std::snprintf(file, sizeof file, "photo-%02d.png", i);
            std::ofstream(support / "Photos" / file, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
        for (int i = 1; i <= 14; ++i) {
            const auto grey = static_cast<std::uint8_t>(100 + 8 * i);
            char person[16];
            std::snprintf(person, sizeof person, "Person %02d", i);
            std::ofstream(support / "Contacts" / ("p" + std::to_string(i) + ".vcf"))
                << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:" << person << "\r\nPHOTO:data:image/png;base64,"
                << platform::base64Encode(
                       picture(i == 14 ? cyan : platform::ui::Rgba{grey, grey, grey, 255}, 30, 30))
                << "\r\nEND:VCARD\r\n";
        }
        const auto out = home.path() / "out";
        std::filesystem::create_directories(out);
        const auto script = testsupport::fixturesDir() / "app" / "pickers.scn";
        ASSERT_EQ(testsupport::runBuiltProgram("qax",
                                               std::string("--headless --lang ") + c.language + " --device " +
                                                   c.device + " --scenario '" + script.string() +
                                                   "' --out '" + out.string() + "'",
                                               {}, out / "errors.txt"),
                  0)
            << testsupport::readFile(out / "errors.txt");

        // Top to bottom, as the rows' frames in the dump place them.
        const std::string people = testsupport::readFile(out / "people-top.txt");
        float above = -1;
        for (const char* person : {"Person 01", "Person 02", "Person 03", "Person 04", "Person 05"}) {
            const auto at = people.find("\"" + std::string(person) + "\" frame=(");
            ASSERT_NE(at, std::string::npos) << person << " is in the first screenful\n" << people;
            const float top = std::stof(people.substr(people.find(", ", at) + 2));
            EXPECT_GT(top, above) << person << " comes after the one before";
            above = top;
        }
        EXPECT_EQ(people.find("\"Person 10\""), std::string::npos) << "Person 10 comes later";
        EXPECT_EQ(pixelsOf(out / "photos-top.png", name + "-photos-top", magenta), 0)
            << "the last photo is below";
        pixelsOf(out / "photos-end.png", name + "-photos-end", magenta);
        EXPECT_GT(pixelsOf(out / "photo-chosen.png", name + "-photo-chosen", magenta), 40 * 40);
        EXPECT_EQ(lineOf(testsupport::readFile(out / "photo-chosen.txt"), "header \"Photos\""),
                  std::string::npos)
            << "the picker is gone";
        pixelsOf(out / "people-end.png", name + "-people-end", cyan);
        pixelsOf(out / "person-chosen.png", name + "-person-chosen", cyan);
        // The last person's picture is the one kept.
        const auto kept = savedPicture();
        ASSERT_TRUE(kept);
        const auto image = platform::ui::decodePhoto(*kept);
        ASSERT_TRUE(image);
        EXPECT_TRUE(uitest::near(image->pixel(5, 5), cyan, 8));
    }
}

// A camera's photo (3264 × 2448 pixels of noise, a PNG of some 24 MB that no compression brings down)
// chosen as the settings' picture is kept as a picture of its own beside the settings, scaled to what
// the screens show; the settings stay small, and the next launch finds every setting as it was (the
// digits, the sounds, the usage count that keeps the first-launch help away) and the picture.
TEST(SettingsSheetsProgram, ACameraPhotoAsThePictureLeavesEverySettingAsItWasAtTheNextLaunch) {
    testsupport::TempHome home;
    const auto photos = platform::Folders::applicationSupport() / "Photos";
    std::filesystem::create_directories(photos);
    {
        const auto photo = platform::ui::Image::create(3264, 2448, platform::ui::PixelFormat::RGB24);
        ASSERT_TRUE(photo);
        cairo_surface_t* surface = photo->surface();
        cairo_surface_flush(surface);
        unsigned char* pixels = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        std::uint32_t state = 2463534242u;  // xorshift: the same noise on every run
        for (int y = 0; y < photo->pixelHeight(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(y) * stride);
            for (int x = 0; x < photo->pixelWidth(); ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                row[x] = state | 0xff000000u;
            }
        }
        cairo_surface_mark_dirty(surface);
        ASSERT_TRUE(photo->writePNG(photos / "camera.png"));
    }
    ASSERT_GT(std::filesystem::file_size(photos / "camera.png"), platform::UserDefaults::kMaxFileBytes);
    {
        platform::UserDefaults saved(platform::UserDefaults::defaultFilePath());
        saved.setInteger(5, kQVUsageCountKey);
        saved.setInteger(7, kQVNumberOfDigitsKey);
        saved.setBool(false, kQVSoundsKey);
        ASSERT_TRUE(saved.synchronize());
    }
    const auto out = home.path() / "out";
    std::filesystem::create_directories(out);
    auto play = [&](const char* scenario, const char* errors) {
        const auto script = testsupport::fixturesDir() / "app" / scenario;
        return testsupport::runBuiltProgram("qax",
                                            "--headless --lang en --device phone --scenario '" +
                                                script.string() + "' --out '" + out.string() + "'",
                                            {}, out / errors);
    };
    ASSERT_EQ(play("camera-picture.scn", "chosen-errors.txt"), 0)
        << testsupport::readFile(out / "chosen-errors.txt");
    const auto settingsFile = platform::UserDefaults::defaultFilePath();
    EXPECT_LT(std::filesystem::file_size(settingsFile), 64u * 1024) << "the picture is not inside";
    const auto kept = savedPicture();
    ASSERT_TRUE(kept) << "a picture of its own beside the settings";
    const auto picture = platform::ui::decodePhoto(*kept);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 256);
    EXPECT_EQ(picture->pixelHeight(), 256) << "the photo's centred square, scaled down";
    pixelsOf(out / "chosen.png", "camera-photo-chosen", {0, 0, 0, 255});

    ASSERT_EQ(play("settings-again.scn", "again-errors.txt"), 0)
        << testsupport::readFile(out / "again-errors.txt");
    for (const char* errors : {"chosen-errors.txt", "again-errors.txt"})
        EXPECT_EQ(testsupport::readFile(out / errors).find("damaged"), std::string::npos)
            << testsupport::readFile(out / errors);
    for (const auto& entry : std::filesystem::directory_iterator(settingsFile.parent_path()))
        EXPECT_EQ(entry.path().string().find(".damaged"), std::string::npos) << entry.path();
    const platform::UserDefaults saved(settingsFile);
    EXPECT_GE(saved.integerForKey(kQVUsageCountKey), 7) << "counted at each launch, never started afresh";
    EXPECT_EQ(saved.integerForKey(kQVNumberOfDigitsKey), 7);
    EXPECT_FALSE(saved.boolForKey(kQVSoundsKey));
    EXPECT_EQ(savedPicture(), kept);
    EXPECT_NE(testsupport::readFile(out / "settings.txt").find("\"   7   \""), std::string::npos)
        << testsupport::readFile(out / "settings.txt");
    pixelsOf(out / "picture.png", "camera-photo-again", {0, 0, 0, 255});
}

// In a window, on an X server of the test's own (tests/fixtures/app/contact-photo.scn): a contact's
// photo that takes a second or more to decode is chosen as the settings' picture. Right after the tap on the
// person the picker shows its spinner over the people, and the taps made meanwhile stay in the picker:
// once the photo has come, the settings are in front (not the main screen) and the person's picture is
// kept. The second person's photo, which cannot be kept, is said in one line and the picker stays.
// The pictures are left in test-output/ui/app-contact-photo-*.png.
TEST(SettingsSheetsProgram, InAWindowAContactsHeavyPhotoNeverStopsTheDrawing) {
    uitest::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    testsupport::TempHome home;
    const auto contacts = platform::Folders::applicationSupport() / "Contacts";
    std::filesystem::create_directories(contacts);
    auto cut = uitest::cameraPhotoJpeg(90, 60);
    cut.resize(cut.size() / 3);
    std::ofstream(contacts / "people.vcf")
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anne Heavy\r\nPHOTO;ENCODING=b;TYPE=JPEG:"
        << platform::base64Encode(uitest::repeatedScansJpeg(8192, 8192, kHeavyScans)) << "\r\nEND:VCARD\r\n"
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bruno Cut\r\nPHOTO;ENCODING=b;TYPE=JPEG:"
        << platform::base64Encode(cut) << "\r\nEND:VCARD\r\n";
    {
        platform::UserDefaults saved(platform::UserDefaults::defaultFilePath());
        saved.setInteger(5, kQVUsageCountKey);  // no help overlay
        ASSERT_TRUE(saved.synchronize());
    }
    const auto out = home.path() / "out";
    std::filesystem::create_directories(out);
    const auto script = testsupport::fixturesDir() / "app" / "contact-photo.scn";
    const std::string environment =
        "DISPLAY=" + xvfb.display() + " SDL_VIDEODRIVER=x11 PATH='" + std::getenv("PATH") + "'";
    ASSERT_EQ(testsupport::runBuiltProgram("qax",
                                           "--window --device phone --lang en --scenario '" +
                                               script.string() + "' --out '" + out.string() + "'",
                                           environment, out / "errors.txt"),
              0)
        << testsupport::readFile(out / "errors.txt");
    const std::string working = testsupport::readFile(out / "working.txt");
    EXPECT_NE(working.find("header \"Contacts\""), std::string::npos) << "the picker works\n" << working;
    EXPECT_NE(working.find("\"In progress\""), std::string::npos) << "its spinner shows\n" << working;
    const std::string chosen = testsupport::readFile(out / "chosen.txt");
    EXPECT_NE(chosen.find("header \"Settings\""), std::string::npos) << "the settings stay\n" << chosen;
    EXPECT_EQ(chosen.find("header \"Contacts\""), std::string::npos) << "the picker went";
    const auto kept = savedPicture();
    ASSERT_TRUE(kept) << testsupport::readFile(out / "errors.txt");
    const auto picture = platform::ui::decodePhoto(*kept);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 256);
    EXPECT_EQ(picture->pixelHeight(), 256);
    const std::string notice = testsupport::readFile(out / "notice.txt");
    EXPECT_NE(notice.find("\"This picture is damaged or too large to use.\""), std::string::npos) << notice;
    EXPECT_NE(notice.find("header \"Contacts\""), std::string::npos) << "the picker stays";
    for (const char* shot : {"working", "chosen", "notice"}) {
        platform::ui::Bitmap shown(platform::ui::Image::fromPNGFile(out / (std::string(shot) + ".png")));
        EXPECT_FALSE(shown.isEmpty()) << shot;
        shown.writePNG(uitest::outputPath(std::string("app-contact-photo-") + shot + ".png"));
    }
}

// However a run ends, everything that draws goes before the drawing layer's clocks: a scenario that
// stops on a missing view with the composer open ends with the scenario's own status, and a headless
// run ended by SIGTERM with the feedback client's banner made ends with 0; the sanitizers, which would
// end it with 86, find nothing.
TEST(SettingsSheetsProgram, EveryWayARunEndsLeavesNothingThatDrawsBehind) {
    testsupport::TempHome home;
    testsupport::LoopbackHttpServer server;
    testsupport::TrackerStub tracker(server, "QAX", "");
    const auto script = home.path() / "stops.scn";
    std::ofstream(script) << "settle\ntap #helpView\nsettle\ntap #preferencesButton\nsettle\n"
                             "tap #preferences.row.ABOUT_DIRECTFEEDBACK\nsettle\ntap #no-such-view\n";
    const std::string environment = "ASAN_OPTIONS=exitcode=86 QV_FEEDBACK_URL='" + tracker.baseUrl() + "'";
    EXPECT_EQ(testsupport::runBuiltProgram("qax",
                                           "--headless --device tablet --scenario '" + script.string() +
                                               "' --out '" + (home.path() / "out").string() + "'",
                                           environment),
              1);
    EXPECT_EQ(testsupport::runBuiltProgram("qax", "--headless --device tablet --exit-after 0.5", environment),
              0);
}

class SettingsSheetsTest : public LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        FCRequestQueue::resetForTesting();
        FCIssueStore::resetForTesting();
        setenv("QV_FEEDBACK_URL", tracker_.url("/tracker").c_str(), 1);  // nothing is sent here
        platform::UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);
    }
    void TearDown() override {
        LaunchTest::TearDown();
        unsetenv("QV_FEEDBACK_URL");
        FCRequestQueue::resetForTesting();
        FCIssueStore::resetForTesting();
    }
    QVPreferencesViewController& settings() {
        auto& navigation = *controller().preferencesNavigation();
        return dynamic_cast<QVPreferencesViewController&>(*navigation.viewControllers().front());
    }
    bool settingsShow() { return find("preferences.table") != nullptr; }
    std::shared_ptr<const platform::ui::Image> soundPicture() {
        return controller().menuView()->soundButton()->imageForState(platform::ui::kControlStateNormal);
    }

    platform::ui::DeviceProfileScope phone_{device(platform::ui::Idiom::Phone)};
    testsupport::LoopbackHttpServer tracker_;
};

// On a tablet the photo picker's pop-over, over the settings' own, follows each turn: once the turn is
// over, both lie whole in the window's new shape, the photos above the settings in portrait and beside
// them in landscape, where the settings reach the window's top. The pictures are left in
// test-output/ui/app-settings-photos-turned-*.png.
TEST_F(SettingsSheetsTest, OnATabletThePhotoPopoverFollowsATurn) {
    using namespace platform::ui;
    DeviceProfileScope tablet(device(Idiom::Tablet));
    launch();
    controller().showPreferences();
    runFor(1);
    const auto settingsPopover = controller().preferencesPopover();
    ASSERT_NE(settingsPopover, nullptr);
    auto& navigation = dynamic_cast<NavigationController&>(settingsPopover->contentViewController());
    auto& preferences = dynamic_cast<QVPreferencesViewController&>(*navigation.viewControllers().front());
    preferences.loadingPicFromPhotoLibrary();
    runFor(1);
    const auto photos = preferences.imagePickerPopover();
    ASSERT_NE(photos, nullptr);
    const auto inside = [](const Rect& inner, const Rect& outer) {
        return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
               inner.maxY() <= outer.maxY();
    };
    for (const int orientation : {kOrientationLandscapeRight, kOrientationPortrait}) {
        SCOPED_TRACE(orientation);
        DeviceProfile::current().setOrientation(orientation);
        runFor(Application::kRotationDuration + 0.5);
        const Rect window{{0, 0}, application().keyWindow().size()};
        ASSERT_EQ(window.width() > window.height(), orientation != kOrientationPortrait);
        ASSERT_TRUE(photos->isPopoverVisible());
        EXPECT_FALSE(photos->bubbleView()->isHidden());
        EXPECT_TRUE(inside(photos->bubbleView()->frame(), window)) << "the photos";
        EXPECT_EQ(photos->bubbleView()->frame().height(), 320 + 2 * PopoverController::kBorder)
            << "whole, not squeezed";
        EXPECT_EQ(photos->popoverArrowDirection(), orientation == kOrientationPortrait
                                                       ? kPopoverArrowDirectionDown
                                                       : kPopoverArrowDirectionLeft);
        EXPECT_TRUE(inside(controller().preferencesPopover()->bubbleView()->frame(), window))
            << "the settings";
        snapshot(std::string("app-settings-photos-turned-") +
                 (orientation == kOrientationPortrait ? "portrait" : "landscape") + ".png");
    }
}

TEST_F(SettingsSheetsTest, LeavingAfterTheSheetsRunsTheSettingsClosingSteps) {
    launch();
    ASSERT_TRUE(tapButton("preferencesButton"));
    ASSERT_TRUE(settingsShow());

    // Sounds off, then the photo picker closed with Cancel.
    auto* sounds = dynamic_cast<platform::ui::Switch*>(find("preferences.sounds"));
    ASSERT_NE(sounds, nullptr);
    sounds->setOn(false);
    sounds->sendActionsForControlEvents(platform::ui::kControlEventValueChanged);
    settings().loadingPicFromPhotoLibrary();
    runFor(1);
    ASSERT_NE(settings().imagePicker(), nullptr);
    settings().imagePicker()->cancel();
    runFor(1);
    EXPECT_TRUE(settingsShow());

    // A category taken off the menu's list.
    const auto before = controller().menuView()->favoriteUnits();
    settings().showCategoryList();
    runFor(1);
    auto& navigation = *controller().preferencesNavigation();
    auto* list = dynamic_cast<QVUnitsTableViewController*>(navigation.viewControllers().back().get());
    ASSERT_NE(list, nullptr);
    list->tableView().delegate()->didSelectRow(list->tableView(), {0, 0});
    navigation.popViewController(false);
    runFor(1);

    // The composer, typed into and closed: its keyboard goes with it.
    settings().showFeedback();
    runFor(1);
    // The settings' navigation holds the presentation.
    auto* composerNavigation = dynamic_cast<platform::ui::NavigationController*>(
        controller().preferencesNavigation()->modalViewController());
    ASSERT_NE(composerNavigation, nullptr);
    auto& composer = dynamic_cast<FCViewController&>(*composerNavigation->viewControllers().front());
    platform::ui::Window& window = application().keyWindow();
    ASSERT_NE(window.keyboard(), nullptr);
    EXPECT_TRUE(window.keyboard()->isUp());
    composer.dismiss();
    runFor(1);
    EXPECT_TRUE(settingsShow());
    EXPECT_FALSE(window.keyboard()->isUp());

    // Back: the menu shows the sound off and the list as changed.
    ASSERT_TRUE(tapButton("preferences.back"));
    EXPECT_FALSE(settingsShow());
    EXPECT_FALSE(window.keyboard()->isUp());
    EXPECT_EQ(soundPicture(),
              QVImageLoader::sharedImageLoader().resourceImageNamed("menu-sound-off-normal", "png", true));
    EXPECT_NE(controller().menuView()->favoriteUnits(), before);
}

// The centre of a visible view, in the window.
platform::ui::Point centreOf(platform::ui::View& view) {
    return view.convertPointTo(view.bounds().center(), nullptr);
}

// A person chooses the settings' picture from the contacts, one of whose pictures is a camera's photo
// (1200 × 900, nearly as large as a card's picture may be): it is decoded off the main thread, and the window
// keeps drawing meanwhile (the picker's spinner turns from one frame to the next). A tap on the picker's
// Cancel meanwhile cancels the choice and leaves the settings in front, not the main screen: it never lands
// on the settings' Back under it. Chosen again, the taps made meanwhile (another person, the spinner) are
// taken by the picker; the picture kept is the person's, no larger than the screens show. A contact whose
// picture cannot be kept says so in one line and the picker stays for another choice.
TEST_F(SettingsSheetsTest, AContactsCameraPhotoIsDecodedWhileTheWindowKeepsDrawing) {
    using namespace platform::ui;
    const auto contacts = platform::Folders::applicationSupport() / "Contacts";
    std::filesystem::create_directories(contacts);
    auto cut = uitest::cameraPhotoJpeg(90, 60);
    cut.resize(cut.size() / 3);
    const auto photo = uitest::cameraPhotoJpeg(1200, 900);
    ASSERT_LE(photo.size(), addressbook::kMaximumPhotoBytes) << "as large as a card's picture may be";
    std::ofstream(contacts / "people.vcf")
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anne Camera\r\nPHOTO;ENCODING=b;TYPE=JPEG:"
        << platform::base64Encode(photo) << "\r\nEND:VCARD\r\n"
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bruno Cut\r\nPHOTO;ENCODING=b;TYPE=JPEG:"
        << platform::base64Encode(cut) << "\r\nEND:VCARD\r\n";
    launch();
    ASSERT_TRUE(tapButton("preferencesButton"));
    Window& window = application().keyWindow();
    TouchSynthesizer finger(window);
    // Opens the contacts and puts a finger down and up on a person, without the main loop running
    // between: the decoding cannot come meanwhile.
    auto choose = [&](const std::string& person) -> PeoplePickerNavigationController* {
        settings().loadingPicFromAddressBook();
        runFor(1);
        PeoplePickerNavigationController* picker = settings().peoplePicker();
        if (!picker) return nullptr;
        while (picker->isLoading()) platform::RunLoop::main().runOnce();
        View* row = find(person);
        if (!row) return nullptr;
        finger.down(1, centreOf(*row));
        finger.up(1, centreOf(*row));
        return picker;
    };
    auto waitFor = [](PeoplePickerNavigationController* picker) {
        while (picker->isChoosing()) platform::RunLoop::main().runOnce();
        runFor(1);
    };

    PeoplePickerNavigationController* picker = choose("picker.person.0");
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isChoosing()) << "decoded off the main thread";
    View* spinner = find("picker.working");
    ASSERT_NE(spinner, nullptr);
    Transaction::flush();
    const Rect turning = spinner->convertRectTo(spinner->bounds(), nullptr);
    const auto frameAt = [&](double later) {
        const Bitmap frame = platform::ui::render(*window.rootView().layer(), mediaTime() + later, 1);
        return Bitmap(frame.image()->cropped(int(turning.minX()), int(turning.minY()), int(turning.width()),
                                             int(turning.height())));
    };
    // A quarter turn apart, well inside the spinner's steps of a twelfth of a second.
    EXPECT_NE(frameAt(0.1), frameAt(0.35)) << "the spinner turns while the photo is decoded";
    snapshot("app-settings-contact-working.png");
    finger.down(1, {37, 22});  // the picker's Cancel, over the settings' Back
    finger.up(1, {37, 22});
    waitFor(picker);
    EXPECT_TRUE(settingsShow()) << "the settings stay";
    EXPECT_EQ(settings().peoplePicker(), nullptr) << "the picker went";
    EXPECT_FALSE(savedPicture()) << "the choice was cancelled";

    picker = choose("picker.person.0");
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isChoosing());
    for (const char* meanwhile : {"picker.person.1", "picker.working"}) {
        View* view = find(meanwhile);
        ASSERT_NE(view, nullptr) << meanwhile;
        const Point at = centreOf(*view);
        finger.down(1, at);
        finger.up(1, at);
    }
    waitFor(picker);
    EXPECT_TRUE(settingsShow());
    EXPECT_EQ(settings().peoplePicker(), nullptr);
    const auto kept = savedPicture();
    ASSERT_TRUE(kept) << "the person's picture is kept";
    const auto picture = decodePhoto(*kept);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 256);
    EXPECT_EQ(picture->pixelHeight(), 192);
    EXPECT_TRUE(uitest::near(picture->pixel(128, 96), {24, 231, 24, 255}, 30))
        << uitest::show(picture->pixel(128, 96));
    snapshot("app-settings-contact-kept.png");

    picker = choose("picker.person.1");
    ASSERT_NE(picker, nullptr);
    waitFor(picker);
    ASSERT_EQ(settings().peoplePicker(), picker) << "the picker stays";
    auto* notice = dynamic_cast<Label*>(find("picker.notice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "This picture is damaged or too large to use.");
    EXPECT_EQ(savedPicture(), kept) << "the picture kept stays";
    snapshot("app-settings-contact-notice.png");
}

// A picture an earlier version kept inside the settings (600 × 400 pixels) leaves them at the next
// launch: it becomes a file of its own beside them, scaled down to what the screens show, the settings
// naming it, and every other setting stays.
TEST_F(SettingsSheetsTest, APictureKeptInsideTheSettingsMovesToAFileOfItsOwnAtLaunch) {
    platform::ui::ImageContext picture({600, 400}, 1);
    picture.setFillColor(platform::ui::Color::rgba(0, 0.5f, 1));
    picture.fillRect({0, 0, 600, 400});
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setObject(platform::Value(picture.image()->pngData()), kQVPersonPictureKey);
    defaults.setInteger(7, kQVNumberOfDigitsKey);
    ASSERT_TRUE(defaults.synchronize());
    launch();
    const platform::UserDefaults saved(platform::UserDefaults::defaultFilePath());
    EXPECT_FALSE(saved.dataForKey(kQVPersonPictureKey)) << "out of the settings";
    EXPECT_EQ(saved.integerForKey(kQVNumberOfDigitsKey), 7);
    const auto kept = savedPicture();
    ASSERT_TRUE(kept);
    const auto moved = platform::ui::decodePhoto(*kept);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->pixelWidth(), 256);
    EXPECT_EQ(moved->pixelHeight(), 171);
    EXPECT_TRUE(uitest::near(moved->pixel(128, 85), {0, 128, 255, 255}));
}

// A picture an earlier version kept inside the settings that no screen can show and that is too large
// to be the picture's file (bytes of no image, a panorama wider than any picture decoded) leaves them
// all the same, into a file beside them that keeps its bytes: the settings do not carry megabytes that
// every launch would read, write and try to move again. Every other setting stays, and the next launch
// finds nothing more to do.
TEST_F(SettingsSheetsTest, APictureKeptInsideTheSettingsThatNoScreenShowsLeavesThemWithItsBytesKept) {
    const auto panorama = platform::ui::Image::create(8300, 200, platform::ui::PixelFormat::RGB24);
    ASSERT_TRUE(panorama);
    const std::vector<std::uint8_t> cases[] = {
        std::vector<std::uint8_t>(QVAppPreferences::kLongestPersonPicture + 1, 'x'),
        panorama->pngData(),
    };
    ASSERT_GT(cases[1].size(), 0u);
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        const auto settingsFile = platform::UserDefaults::defaultFilePath();
        std::filesystem::remove_all(settingsFile.parent_path());
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        defaults.resetForTesting();
        defaults.setObject(platform::Value(bytes), kQVPersonPictureKey);
        defaults.setInteger(7, kQVNumberOfDigitsKey);
        defaults.setInteger(5, kQVUsageCountKey);
        ASSERT_TRUE(defaults.synchronize());
        auto filesBeside = [&] {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(settingsFile.parent_path()))
                if (entry.path() != settingsFile) files.push_back(entry.path());
            return files;
        };
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            launch();
            quit();
            const platform::UserDefaults saved(settingsFile);
            EXPECT_FALSE(saved.dataForKey(kQVPersonPictureKey)) << "out of the settings";
            EXPECT_LT(std::filesystem::file_size(settingsFile), 64u * 1024);
            EXPECT_EQ(saved.integerForKey(kQVNumberOfDigitsKey), 7);
            const auto files = filesBeside();
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(platform::readWholeFile(files[0]), std::string(bytes.begin(), bytes.end()));
        }
    }
}

}  // namespace
