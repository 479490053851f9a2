// Where the device is: the sources a program installs (fixed, the locale's country, off, scripted),
// the tracker's updates and failure on the virtual clock, and a geocoder that answers once, or never
// once cancelled.
#include "platform/Locale.h"
#include "support/ui/UiTestSupport.h"
#include "ui/services/Location.h"

#include <string>
#include <vector>

using namespace platform::ui;
using platform::Error;

namespace {

// Records what a tracker and a geocoder say, with the virtual second it was said at.
struct Recorder : UserLocationTracker::Delegate, ReverseGeocoder::Delegate {
    // Positions print to two decimals, so 46.2 shows as 46.20.
    void didUpdateUserLocation(UserLocationTracker&, Coordinate c) override {
        events.push_back("update " + format(c));
    }
    void didFailToLocateUser(UserLocationTracker&, const Error& error) override {
        // Only the error's code is kept, so the "off" case reads "fail 0".
        events.push_back("fail " + std::to_string(error.code()));
    }
    void didFindPlacemark(ReverseGeocoder&, const Placemark& placemark) override {
        events.push_back("placemark " + placemark.countryCode + " " + format(placemark.coordinate));
    }
    void didFail(ReverseGeocoder&, const Error& error) override {
        events.push_back("geocoding failed " + error.domain());
    }
    static std::string format(Coordinate c) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f,%.2f", c.latitude, c.longitude);
        return text;
    }
    std::vector<std::string> events;
};

class LocationTest : public uitest::UiTest {
protected:
    void TearDown() override {
        // Uninstalls the source and clears the locale so that later tests start from the defaults.
        LocationSource::install(nullptr);
        platform::Locale::setCurrentIdentifier("");
        UiTest::TearDown();
    }
    // What a tracker over the installed source reports in 2.5 virtual seconds, then what a geocoder
    // at its first position answers.
    std::vector<std::string> track() {
        // The cases expect three updates in the 2.5 s window while the source answers.
        Recorder recorder;
        UserLocationTracker tracker;
        tracker.setDelegate(&recorder);
        tracker.start();
        runFor(2.5);
        tracker.stop();
        // With no known position, as under "off", the geocoder is asked about Coordinate{}.
        ReverseGeocoder geocoder(tracker.location().value_or(Coordinate{}));
        geocoder.setDelegate(&recorder);
        geocoder.start();
        runFor(1);
        return recorder.events;
    }
};

TEST_F(LocationTest, InstalledSourcesAnswerPositionsAndCountries) {
    struct Case {
        std::string setting;  // "" : nothing installed, the locale's country
        std::vector<std::string> events;
    };
    // With nothing installed the position is 0,0 and the country comes from the fr_FR locale. A
    // fixed setting supplies both position and country. "off" fails the tracker with code 0 and
    // the geocoder in LocationErrorDomain.
    const std::vector<Case> cases = {
        {"", {"update 0.00,0.00", "update 0.00,0.00", "update 0.00,0.00", "placemark FR 0.00,0.00"}},
        {"46.20,6.15 CH",
         {"update 46.20,6.15", "update 46.20,6.15", "update 46.20,6.15", "placemark CH 46.20,6.15"}},
        {"off", {"fail 0", "geocoding failed LocationErrorDomain"}},
    };
    platform::Locale::setCurrentIdentifier("fr_FR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Nothing uninstalls between cases, so the empty setting must come first, before any
        // source has been installed.
        if (!c.setting.empty()) {
            std::string error;
            auto source = LocationSource::fromSetting(c.setting, &error);
            ASSERT_TRUE(source) << error;
            LocationSource::install(source);
        }
        EXPECT_EQ(track(), c.events);
    }
}

TEST_F(LocationTest, MalformedSettingsAreRefused) {
    // Refused: empty, a word, a missing longitude, a missing country, a lowercase country,
    // latitude 91, a non-number and nan. Every error names the "latitude,longitude" form.
    for (const char* setting :
         {"", "on", "46.2 CH", "46.2,6.15", "46.2,6.15 ch", "91,0 FR", "1,x FR", "nan,0 FR"}) {
        std::string error;
        EXPECT_FALSE(LocationSource::fromSetting(setting, &error)) << setting;
        EXPECT_NE(error.find("latitude,longitude"), std::string::npos) << setting;
    }
}

TEST_F(LocationTest, ScriptedUpdatesKeepTheirTimesAndAFailureEndsTheRun) {
    using std::chrono::milliseconds;
    // Delays count from the previous step: updates at 0.3 and 0.8 s, the failure at 0.9 s, and the
    // 1.0 s update is never sent because the failure ends the run.
    LocationSource::install(std::make_shared<ScriptedLocationSource>(
        std::vector<LocationUpdate>{{milliseconds(300), Coordinate{1, 2}},
                                    {milliseconds(500), Coordinate{3, 4}},
                                    {milliseconds(100), platform::Error(kLocationErrorDomain, 1, "denied")},
                                    {milliseconds(100), Coordinate{5, 6}}},
        Placemark{{}, "JP"}));
    Recorder recorder;
    UserLocationTracker tracker;
    tracker.setDelegate(&recorder);
    tracker.start();
    runFor(0.7);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"update 1.00,2.00"}));
    runFor(5);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"update 1.00,2.00", "update 3.00,4.00", "fail 1"}));
    EXPECT_FALSE(tracker.isUpdating());
    // The failure leaves the last good position, 3,4.
    EXPECT_EQ(tracker.location(), (Coordinate{3, 4}));

    // Started again, the script plays from its start; stopped, nothing more arrives.
    tracker.start();
    // The replayed first update arrives at 0.3 s as the fourth event; stopping at 0.4 s comes
    // before the second.
    runFor(0.4);
    tracker.stop();
    runFor(5);
    EXPECT_EQ(recorder.events.size(), 4u);
}

TEST_F(LocationTest, ACancelledGeocoderNeverCallsBack) {
    // With the two-second value the geocoder is still querying after one second, as the test
    // checks, and it answers within five.
    LocationSource::install(std::make_shared<ScriptedLocationSource>(
        std::vector<LocationUpdate>{}, Placemark{{}, "JP"}, std::chrono::seconds(2)));
    Recorder recorder;
    auto geocoder = std::make_unique<ReverseGeocoder>(Coordinate{35.7, 139.7});
    geocoder->setDelegate(&recorder);
    geocoder->start();
    runFor(1);
    EXPECT_TRUE(geocoder->isQuerying());
    geocoder->cancel();
    runFor(5);
    EXPECT_TRUE(recorder.events.empty());

    // Released while asking, it leaves nothing behind to call.
    geocoder = std::make_unique<ReverseGeocoder>(Coordinate{35.7, 139.7});
    geocoder->setDelegate(&recorder);
    geocoder->start();
    // Released while its query is pending; no callback reaches the recorder afterwards.
    geocoder.reset();
    runFor(5);
    EXPECT_TRUE(recorder.events.empty());

    // Left to finish, the geocoder answers with the script's country and its own coordinate.
    ReverseGeocoder answered(Coordinate{35.7, 139.7});
    answered.setDelegate(&recorder);
    answered.start();
    runFor(5);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"placemark JP 35.70,139.70"}));
}

}  // namespace
