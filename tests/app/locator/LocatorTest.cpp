// The locator: one geocoder per attempt however many positions arrive, both kinds of failure, the
// panel's locating and failed states with their buttons, Retry starting over, Cancel detaching before
// the delegate hears of it, Escape as Cancel; and on the main screen the local-currency key inserting
// the code of the country found, or nothing.
#include "app/locator/QVLocator.h"
#include "app/locator/QVLocatorView.h"
#include "support/app/DispatchTestSupport.h"
#include "ui/Animation.h"
#include "ui/Render.h"
#include "ui/services/Location.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using platform::ui::Color;
using platform::ui::Coordinate;
using platform::ui::FixedLocationSource;
using platform::ui::GradientLayer;
using platform::ui::LocationSource;
using platform::ui::LocationUpdate;
using platform::ui::OffLocationSource;
using platform::ui::Placemark;
using platform::ui::Rect;
using platform::ui::ScriptedLocationSource;
using namespace std::chrono_literals;

namespace {

// Installs a location source for the life of the object.
class SourceScope {
public:
    // Installing here and uninstalling in the destructor ties the source to one scope, so each
    // loop case below gets its own source and no source outlives its test.
    explicit SourceScope(std::shared_ptr<const LocationSource> source) {
        LocationSource::install(std::move(source));
    }
    ~SourceScope() { LocationSource::install(nullptr); }
};

// Positions at 0, 0.1 and 0.2 s; the placemark (country "FR") 1 s after it is asked for.
std::shared_ptr<const LocationSource> slowGeocoding() {
    // The delays count from the previous update, which gives the 0, 0.1 and 0.2 s above. The 1 s
    // geocoding delay outlasts the 0.5 s and 0.3 s waits in the tests, so the geocoder is still
    // querying when they look at it.
    return std::make_shared<ScriptedLocationSource>(
        std::vector<LocationUpdate>{{0s, Coordinate{48.85, 2.35}},
                                    {100ms, Coordinate{48.86, 2.36}},
                                    {100ms, Coordinate{48.87, 2.37}}},
        Placemark{{}, "FR"}, 1s);
}

// Each callback is appended in arrival order, so the size of each vector is how many times the
// locator reported that kind of result.
class LocatorRecorder : public QVLocatorProtocol {
public:
    void locatorDidFindUserLocation(QVLocator&, Coordinate location) override {
        locations.push_back(location);
    }
    void locatorDidFindPlacemark(QVLocator&, const Placemark& placemark) override {
        placemarks.push_back(placemark);
    }
    void locatorDidFailedWithError(QVLocator&, const platform::Error& error) override {
        errors.push_back(error);
    }
    std::vector<Coordinate> locations;
    std::vector<Placemark> placemarks;
    std::vector<platform::Error> errors;
};

// All three callbacks go into one vector of strings, so a single comparison checks both which
// calls came and in what order.
class ViewRecorder : public QVLocatorViewProtocol {
public:
    void locatorDidFindPlacemark(QVLocatorView&, const Placemark& placemark) override {
        calls.push_back("placemark " + placemark.countryCode);
    }
    void locatorDidFailedWithError(QVLocatorView&, const platform::Error& error) override {
        calls.push_back("error " + std::to_string(error.code()));
    }
    void locatorViewdidClose(QVLocatorView& view) override {
        // Reading locator() during the close callback tells whether the view had already dropped
        // its locator before telling its delegate.
        calls.push_back(view.locator() ? "close, still attached" : "close");
    }
    std::vector<std::string> calls;
};

class LocatorTest : public apptest::AppTest {};

// slowGeocoding sends three positions before any placemark, so a geocoder per position would show
// up as extra placemarks.
TEST_F(LocatorTest, SeveralPositionsStartOneGeocoderAtTheFirst) {
    SourceScope source(slowGeocoding());
    LocatorRecorder recorder;
    QVLocator locator;
    locator.setDelegate(&recorder);
    locator.startLocating();
    EXPECT_TRUE(locator.locating());
    // At 0.5 s all three positions (0, 0.1, 0.2 s) have arrived, but the placemark, due 1 s after
    // the first, has not.
    runFor(0.5);
    ASSERT_EQ(recorder.locations.size(), 3u);
    ASSERT_NE(locator.reverseGeocoder(), nullptr);
    EXPECT_TRUE(locator.reverseGeocoder()->isQuerying());
    // The geocoder still holds the first coordinate, so the later positions neither replaced it
    // nor started another.
    EXPECT_EQ(locator.reverseGeocoder()->coordinate(), (Coordinate{48.85, 2.35}));
    // This brings the total to 2.5 s, well past the placemark's arrival at 1 s.
    runFor(2);
    ASSERT_EQ(recorder.placemarks.size(), 1u) << "one geocoder answers once";
    EXPECT_EQ(recorder.placemarks[0].countryCode, "FR");
    EXPECT_EQ(recorder.placemarks[0].coordinate, (Coordinate{48.85, 2.35}));
    EXPECT_EQ(locator.placemark()->countryCode, "FR");
    EXPECT_FALSE(locator.locating());
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(LocatorTest, APositionOrAPlacemarkNotFoundIsReportedAsAFailure) {
    struct Case {
        const char* what;
        std::shared_ptr<const LocationSource> source;
        // The expected error code, compared with the reported error's code().
        long code;
    } cases[] = {
        {"positioning off", std::make_shared<OffLocationSource>(),
         platform::ui::kLocationErrorLocationUnknown},
        {"no country here", std::make_shared<FixedLocationSource>(Coordinate{0, 0}, ""),
         platform::ui::kLocationErrorGeocodeFailed},
    };
    // Each case builds its own source scope, recorder and locator, so nothing from the first case
    // carries into the second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SourceScope source(c.source);
        LocatorRecorder recorder;
        QVLocator locator;
        locator.setDelegate(&recorder);
        locator.startLocating();
        // 3 s leaves time for any late report, so exactly one error also shows that the locator
        // does not try again by itself.
        runFor(3);
        ASSERT_EQ(recorder.errors.size(), 1u) << "a failed attempt stays failed";
        EXPECT_EQ(recorder.errors[0].domain(), platform::ui::kLocationErrorDomain);
        EXPECT_EQ(recorder.errors[0].code(), c.code);
        EXPECT_TRUE(recorder.placemarks.empty());
        EXPECT_FALSE(locator.locating());
    }
}

class LocatorViewTest : public apptest::AppTest {
protected:
    void SetUp() override {
        apptest::AppTest::SetUp();
        // Every frame expected below derives from this 320 by 480 panel, whose middle is (160,
        // 240).
        view_ = QVLocatorView::create(Rect(0, 0, 320, 480));
        view_->setDelegate(&recorder_);
    }
    void TearDown() override {
        view_.reset();
        // These tests install sources directly, without SourceScope, so the source is cleared here
        // before the next test.
        LocationSource::install(nullptr);
        apptest::AppTest::TearDown();
    }

    // The Retry background: the first sublayer, bottom colour then top colour.
    std::vector<Color> retryColors() const {
        // If the first sublayer is not a gradient, the cast yields null and the empty vector makes
        // the colour comparison fail.
        auto gradient = std::dynamic_pointer_cast<GradientLayer>(view_->layer()->sublayers().front());
        return gradient ? gradient->colors() : std::vector<Color>{};
    }
    // Bottom colour first: white 0.3, then the darker white 0.1 above it.
    static std::vector<Color> dark() { return {Color::white(0.3f), Color::white(0.1f)}; }
    static std::vector<Color> green() { return {Color::rgba(0, 0.4f, 0), Color::rgba(0, 0.9f, 0)}; }

    ViewRecorder recorder_;
    std::shared_ptr<QVLocatorView> view_;
};

TEST_F(LocatorViewTest, ThePanelIsLaidOutAroundTheMiddleWithRetryDarkAndDisabled) {
    // Retry starts 12 points right of the middle (160 + 12 = 172), and Cancel ends 12 points left
    // of it (160 − 12 − 120 = 28). Both buttons end at y 240 (196 + 44).
    EXPECT_EQ(view_->retryButton()->frame(), Rect(172, 196, 120, 44));
    EXPECT_EQ(view_->cancelButton()->frame(), Rect(28, 196, 120, 44));
    EXPECT_EQ(view_->activityIndicator()->frame(), Rect(142, 122, 37, 37));
    EXPECT_EQ(view_->statusLabel()->frame(), Rect(0, 78, 320, 44));
    EXPECT_EQ(view_->statusLabel()->text(), "Finding where you are…");
    EXPECT_EQ(view_->retryButton()->currentTitle(), "Retry");
    EXPECT_EQ(view_->cancelButton()->currentTitle(), "Cancel");
    EXPECT_FALSE(view_->retryButton()->isEnabled());
    EXPECT_EQ(retryColors(), dark());
    // Each gradient lies just beneath its button, with the button's frame.
    const auto& layers = view_->layer()->sublayers();
    for (const auto& button : {view_->retryButton(), view_->cancelButton()}) {
        auto at = std::find(layers.begin(), layers.end(), button->layer());
        // The button's layer must not be the first sublayer, so that at - 1 names a real layer,
        // its gradient.
        ASSERT_NE(at, layers.begin());
        EXPECT_EQ((*(at - 1))->frame(), button->frame());
        EXPECT_EQ((*(at - 1))->cornerRadius(), 8);
    }
    // The view has no locator before startLocating, and its spinner is still.
    EXPECT_EQ(view_->locator(), nullptr);
    EXPECT_FALSE(view_->activityIndicator()->isAnimating());
}

TEST_F(LocatorViewTest, AFailureOffersAGreenRetryThatStartsANewAttempt) {
    // Positioning is off, so the attempt fails without ever reaching a geocoder.
    LocationSource::install(std::make_shared<OffLocationSource>());
    view_->startLocating();
    EXPECT_TRUE(view_->activityIndicator()->isAnimating());
    EXPECT_NE(view_->locator(), nullptr);
    runFor(0.5);
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"error 0"}));
    EXPECT_EQ(view_->statusLabel()->text(), "Your location could not be found.");
    EXPECT_TRUE(view_->retryButton()->isEnabled());
    EXPECT_EQ(retryColors(), green());
    // After a failure the view drops its locator, and only Retry creates a new one.
    EXPECT_EQ(view_->locator(), nullptr);
    EXPECT_FALSE(view_->activityIndicator()->isAnimating());
    // The layer count, taken now, later shows that Retry swaps the gradient instead of adding a
    // second one.
    const size_t layerCount = view_->layer()->sublayers().size();

    // Located now: Retry goes back to dark and disabled and a fresh locator finds the country.
    LocationSource::install(std::make_shared<FixedLocationSource>(Coordinate{46.2, 6.15}, "CH"));
    view_->retryButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
    EXPECT_FALSE(view_->retryButton()->isEnabled());
    EXPECT_EQ(retryColors(), dark());
    EXPECT_EQ(view_->layer()->sublayers().size(), layerCount) << "the gradient is replaced, not added";
    ASSERT_NE(view_->locator(), nullptr);
    EXPECT_TRUE(view_->locator()->locating());
    EXPECT_TRUE(view_->activityIndicator()->isAnimating());
    // The failure text stays up while the new attempt runs and is replaced only when it ends.
    EXPECT_EQ(view_->statusLabel()->text(), "Your location could not be found.") << "kept until the end";
    runFor(0.5);
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"error 0", "placemark CH"}));
    EXPECT_EQ(view_->locator(), nullptr);
}

TEST_F(LocatorViewTest, CancelWhileGeocodingDetachesFirstAndNothingFollows) {
    LocationSource::install(slowGeocoding());
    view_->startLocating();
    // At 0.3 s every position has arrived and the geocoder started at 0 s is still waiting for its
    // 1 s answer.
    runFor(0.3);
    ASSERT_NE(view_->locator(), nullptr);
    ASSERT_NE(view_->locator()->reverseGeocoder(), nullptr);
    EXPECT_TRUE(view_->locator()->reverseGeocoder()->isQuerying());
    view_->cancelButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
    // "close" and not "close, still attached": the view dropped the locator before its delegate
    // heard of the close.
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"close"}));
    EXPECT_FALSE(view_->activityIndicator()->isAnimating());
    // Running past the 1 s geocoding time shows that the cancelled geocoder never reports.
    runFor(3);
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"close"})) << "the geocoder in flight was cancelled";
}

class LocalCurrencyKeyTest : public dispatchtest::ScreenTest {
protected:
    void TearDown() override {
        LocationSource::install(nullptr);
        dispatchtest::ScreenTest::TearDown();
    }
    std::string typed() const { return editorField().text(); }
    // The picture of the screen as it shows now, kept for a person to look at.
    void keepPicture(const char* name) {
        // Flushing first puts pending layer changes into the render.
        platform::ui::Transaction::flush();
        const auto picture = platform::ui::render(*controller_.view().layer(), platform::ui::mediaTime(), 1);
        ASSERT_FALSE(picture.isEmpty());
        EXPECT_TRUE(picture.writePNG(uitest::outputPath(name)));
        // The bitmaps are kept so the pixel checks can compare the locating picture with the
        // failed one.
        pictures_.push_back(picture);
    }
    std::vector<platform::ui::Bitmap> pictures_;
};

TEST_F(LocalCurrencyKeyTest, TheKeyInsertsTheCurrencyOfTheCountryFound) {
    struct Case {
        const char* country;
        const char* inserted;
    } cases[] = {{"FR", "EUR"}, {"CH", "CHF"}, {"JP", "JPY"}, {"ZZ", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.country);
        // The field is cleared before each case, so typed() shows only what that case inserted.
        controller_.editorView()->textField()->setText("");
        LocationSource::install(std::make_shared<FixedLocationSource>(Coordinate{}, c.country));
        controller_.didHitKeyboardBarKey(3);
        auto panel = controller_.theLocatorView();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->superview(), &controller_.view());
        // The panel fills the controller's view and is its last subview, so it sits above
        // everything.
        EXPECT_EQ(panel->frame(), controller_.view().bounds());
        EXPECT_EQ(controller_.view().subviews().back(), panel) << "on top";
        runFor(0.5);
        // On success the panel removes itself, and the controller forgets it.
        EXPECT_EQ(controller_.theLocatorView(), nullptr);
        EXPECT_EQ(panel->superview(), nullptr);
        EXPECT_EQ(typed(), c.inserted);
    }
}

TEST_F(LocalCurrencyKeyTest, AFailedSearchStaysOnScreenUntilCancelledAndInsertsNothing) {
    LocationSource::install(std::make_shared<OffLocationSource>());
    controller_.editorView()->textField()->setText("10 ");
    controller_.didHitKeyboardBarKey(3);
    auto panel = controller_.theLocatorView();
    ASSERT_NE(panel, nullptr);
    runFor(0.5);
    // After a failure the controller keeps the same panel on screen, waiting for Retry or Cancel.
    EXPECT_EQ(controller_.theLocatorView(), panel);
    EXPECT_EQ(panel->statusLabel()->text(), "Your location could not be found.");
    panel->cancelButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
    EXPECT_EQ(controller_.theLocatorView(), nullptr);
    EXPECT_EQ(panel->superview(), nullptr);
    // The 2 s wait after Cancel shows that nothing arrives late into the field.
    runFor(2);
    EXPECT_EQ(typed(), "10 ");
}

// Escape is the panel's Cancel, while it searches as after a failure: the panel goes, nothing is
// inserted, and nothing follows from the search it stopped.
TEST_F(LocalCurrencyKeyTest, EscapeIsThePanelsCancel) {
    // Both states are covered: still geocoding (slowGeocoding at 0.5 s) and already failed
    // (positioning off).
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "after a failure" : "while it searches");
        LocationSource::install(failed ? std::make_shared<OffLocationSource>() : slowGeocoding());
        controller_.editorView()->textField()->setText("10 ");
        controller_.didHitKeyboardBarKey(3);
        auto panel = controller_.theLocatorView();
        ASSERT_NE(panel, nullptr);
        runFor(0.5);
        // Escape is routed to the window's escape target, which must be the panel itself.
        ASSERT_EQ(window_->escapeTarget(), panel.get());
        EXPECT_TRUE(window_->escape());
        EXPECT_EQ(controller_.theLocatorView(), nullptr);
        EXPECT_EQ(panel->superview(), nullptr);
        // The 3 s wait runs past the 1 s geocoding delay, so a search that was stopped would have
        // had time to insert.
        runFor(3);
        EXPECT_EQ(typed(), "10 ");
    }
}

TEST_F(LocalCurrencyKeyTest, ThePanelLooksDarkWithItsButtonsWhileLocatingAndAfterAFailure) {
    // Slow enough to be seen searching, then failing.
    LocationSource::install(std::make_shared<ScriptedLocationSource>(
        std::vector<LocationUpdate>{{2s, platform::ui::locationUnknownError()}}, Placemark{}));
    controller_.didHitKeyboardBarKey(3);
    runFor(0.5);
    keepPicture("locator-locating.png");
    runFor(2);
    keepPicture("locator-failed.png");
    ASSERT_EQ(pictures_.size(), 2u);

    // Mid-button pixels: Retry dark grey, then green; Cancel red in both; the panel darkens the
    // screen behind it.
    auto at = [](const platform::ui::Bitmap& b, float x, float y) { return b.pixel(int(x), int(y)); };
    // These are the middle of the 320 by 480 screen, where the panel's buttons are laid out as in
    // the layout test.
    const float midX = 160, midY = 240;
    // x = 160 + 12 + 10 = 182 is 10 points inside Retry (172 to 292), and y = 240 − 22 = 218 is
    // halfway down its height (196 to 240).
    const auto retryLocating = at(pictures_[0], midX + 12 + 10, midY - 22);
    const auto retryFailed = at(pictures_[1], midX + 12 + 10, midY - 22);
    // x = 160 − 120 − 12 + 10 = 38 is 10 points inside Cancel (28 to 148), at the same height as
    // the Retry sample.
    const auto cancel = at(pictures_[1], midX - 120 - 12 + 10, midY - 22);
    // Grey has red and green nearly equal, and a dark grey keeps red low.
    EXPECT_LT(std::abs(retryLocating.r - retryLocating.g), 8) << uitest::show(retryLocating);
    EXPECT_LT(retryLocating.r, 90) << uitest::show(retryLocating);
    EXPECT_GT(retryFailed.g, 80) << uitest::show(retryFailed);
    EXPECT_LT(retryFailed.r, 20) << uitest::show(retryFailed);
    EXPECT_GT(cancel.r, 80) << uitest::show(cancel);
    EXPECT_LT(cancel.g, 20) << uitest::show(cancel);
    // (5, 475) lies near the bottom-left corner, away from both buttons, so it shows only the
    // panel's dimming over the screen.
    const auto corner = at(pictures_[1], 5, 475);
    EXPECT_LT(std::max({corner.r, corner.g, corner.b}), 60) << uitest::show(corner);
}

}  // namespace
