// The about screen pushed over the settings: the version and the six credit rows of 72 points that
// move up one row every four seconds, the pulsing titles, the credits page behind the acknowledgements
// button, and leaving (the bar's back button or handleBack) stopping the column with a tick. On a tablet
// the column starts when the screen has appeared. Pictures of the screen are left for a person.
#include "SettingsPagesTesting.h"

#include "app/settings/QVAboutApplicationViewController.h"
#include "ui/services/WebUrl.h"

#include <algorithm>
#include <vector>

namespace settingspages {
namespace {

class AboutTest : public SettingsPagesTest {
protected:
    QVAboutApplicationViewController& showAbout(Device device = Device::Phone) {
        start(device);
        about_ = std::make_shared<QVAboutApplicationViewController>();
        return push(about_, Size(320, 436));
    }
    // The rows' places in the column now, top to bottom, as (text, y).
    std::vector<std::pair<std::string, float>> rows() const {
        std::vector<std::pair<std::string, float>> out;
        for (const auto& cell : about_->autoscrollerView().visibleCells()) {
            const auto* text = dynamic_cast<const TextLayer*>(cell.get());
            const LayerState state = cell->presentationState(mediaTime());
            out.emplace_back(text ? text->string() : "", state.position.y - state.bounds.height() / 2);
        }
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        return out;
    }

    std::shared_ptr<QVAboutApplicationViewController> about_;
};

TEST_F(AboutTest, SixCreditRowsOfSeventyTwoMovingUpEveryFourSeconds) {
    QVAboutApplicationViewController& about = showAbout();
    QVAutoScrollerView& scroller = about.autoscrollerView();
    EXPECT_EQ(about.autoScrollerRowHeight(scroller), 72);
    EXPECT_EQ(about.autoScrollerNumberOfRow(scroller), 6);
    EXPECT_EQ(about.autoScrollerSpeed(scroller), 4.0f);
    EXPECT_TRUE(scroller.backward());
    EXPECT_TRUE(scroller.fadeEffect());
    EXPECT_TRUE(scroller.clipsToBounds());
    EXPECT_LE(scroller.frame().height(), 360);
    EXPECT_GE(scroller.frame().height(), 144) << "at least two rows show on a phone";

    // The credits, in alphabetical order of their keys, one layer each.
    const auto& keys = QVAboutApplicationViewController::creditKeys();
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(),
                               [](const char* a, const char* b) { return std::string(a) < b; }));
    ASSERT_EQ(about.textLayers().size(), 6u);
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        const TextLayer& row = *about.textLayers()[i];
        EXPECT_EQ(std::string(keys[i]).rfind("DEV_", 0), 0u);
        EXPECT_EQ(row.string(), localized(keys[i]));
        EXPECT_NE(row.string(), keys[i]) << "the key has a text";
        EXPECT_EQ(row.frame().size, Size(scroller.bounds().width(), 72));
        EXPECT_EQ(row.fontSize(), 17);
        EXPECT_EQ(row.alignment(), TextAlignment::Center);
        EXPECT_EQ(about.autoScrollerLayerAtIndex(scroller, static_cast<int>(i)), about.textLayers()[i]);
    }

    // Running from loading on a phone: after one step of four seconds every row stands one row higher.
    EXPECT_TRUE(scroller.animating());
    const auto before = rows();
    settle(4.0);
    const auto after = rows();
    ASSERT_FALSE(before.empty());
    for (const auto& [text, y] : before) {
        if (y <= 0) continue;  // the top row has left and come back at the bottom
        const auto moved =
            std::find_if(after.begin(), after.end(), [&](const auto& r) { return r.first == text; });
        ASSERT_NE(moved, after.end()) << text;
        EXPECT_NEAR(moved->second, y - 72, 0.5) << text;
    }
    // Rows come in one a step: after a few more the column is full.
    settle(14);
    draw("about-phone");
}

TEST_F(AboutTest, VersionTitlesAndButtons) {
    QVAboutApplicationViewController& about = showAbout();
    const std::string version = platform::Bundle::mainBundle().infoString("CFBundleVersion").value_or("?");
    EXPECT_EQ(about.versionLabel().text(), "Version " + version);
    EXPECT_EQ(about.acknoledgementButton().titleForState(kControlStateNormal), "Acknowledgements");
    EXPECT_EQ(about.licenseButton().titleForState(kControlStateNormal), "Licence");
    EXPECT_EQ(about.acknoledgementButton().layer()->cornerRadius(), 10);
    EXPECT_EQ(about.licenseButton().layer()->cornerRadius(), 10);
    EXPECT_EQ(about.developmentTitleLabel().text(), "Development");
    // Both titles pulse between half and full opacity, without end.
    for (Label* title : {&about.developmentTitleLabel(), &about.uiTitleLabel()}) {
        const double t = mediaTime() + 30;
        float least = 1, most = 0;
        for (int k = 0; k <= 30; ++k) {
            const float opacity = title->layer()->presentationState(t + k * 0.1).opacity;
            least = std::min(least, opacity);
            most = std::max(most, opacity);
        }
        EXPECT_NEAR(least, 0.5f, 0.05f);
        EXPECT_NEAR(most, 1.0f, 0.05f);
    }
    EXPECT_EQ(about.navigationItem().backBarButtonItem()->title(), "Settings");
    EXPECT_EQ(about.contentSizeForViewInPopover(), Size(320, 436));
}

TEST_F(AboutTest, LeavingStopsTheColumnWithATick) {
    for (bool barButton : {true, false}) {
        SCOPED_TRACE(barButton ? "the bar's back button" : "handleBack");
        QVAboutApplicationViewController& about = showAbout();
        loudness(0.5);  // what played until now
        ASSERT_TRUE(about.autoscrollerView().animating());
        if (barButton) {
            touches().tap({40, 22});  // the back button at the left of the bar
        } else {
            about.handleBack();
        }
        EXPECT_FALSE(about.autoscrollerView().animating());
        EXPECT_GT(loudness(0.3), 0.01f) << "the tick";
        settle(NavigationController::kSlideDuration + 0.05);
        EXPECT_EQ(navigation_->topViewController(), settings_.get());
        // Nothing moves any more.
        const auto still = rows();
        settle(5);
        EXPECT_EQ(rows(), still);
        nextCase();
    }
}

TEST_F(AboutTest, AcknowledgementsOpenTheCreditsPage) {
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        platform::setPreferredLanguages({language});
        platform::Bundle::mainBundle().setLocalizationForTesting(language);
        QVAboutApplicationViewController& about = showAbout();
        tapOn(about.acknoledgementButton());
        ASSERT_TRUE(about.creditsView());
        EXPECT_EQ(about.creditsView()->frame(), about.view().bounds());
        settle(0.2);
        EXPECT_FALSE(about.creditsView()->isLoading());
        const auto page = filePathOfUrl(about.creditsView()->url());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->filename(), "credits.html");
        EXPECT_EQ(page->parent_path().filename(), std::string(language) + ".lproj");
        draw(std::string("about-credits-") + language);
        nextCase();
    }
}

TEST_F(AboutTest, TabletStartsTheColumnOnceShown) {
    for (Device device : {Device::TabletPortrait, Device::TabletLandscape}) {
        SCOPED_TRACE(name(device));
        start(device);
        about_ = std::make_shared<QVAboutApplicationViewController>();
        about_->view();
        EXPECT_FALSE(about_->autoscrollerView().animating()) << "not before it shows";
        push(about_, Size(320, 436));
        EXPECT_TRUE(about_->autoscrollerView().animating());
        EXPECT_LE(about_->autoscrollerView().frame().height(), 360);
        settle(18);
        draw(std::string("about-") + name(device));
        nextCase();
    }
}

}  // namespace
}  // namespace settingspages
