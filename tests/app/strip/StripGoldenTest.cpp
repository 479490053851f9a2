// The strip as a person sees it, for each kind of result, in English and French, on the phone and
// the tablet: the layer tree with the texts drawn (tests/fixtures/app/strip/<name>.txt) and the picture
// (<name>.png, also left in test-output/ui/ to look at). QV_UPDATE_GOLDENS=1 writes both again, for a
// change a person has looked at.
#include "startup/rates/RateSources.h"
#include "support/Golden.h"
#include "support/app/StripTestSupport.h"
#include "ui/Render.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace striptest;
namespace fs = std::filesystem;

namespace {

struct Scene {
    const char* name;
    std::shared_ptr<QVCommandNode> command;
};

std::vector<Scene> scenes() {
    auto currency = apptest::commandFor("250 USD in EUR");
    // The rate's age as the time stamp says it, the same on every run.
    if (currency) {
        const auto& conversion = std::get<std::shared_ptr<QVCommandConversion>>(currency->resolvedValue());
        conversion->setDate(std::chrono::system_clock::now() - std::chrono::minutes(210));
    }
    auto message = std::make_shared<QVCommandText>();
    message->setTextValue("Rates updated");
    return {
        {"computation", apptest::commandFor("=2^10/3")},
        {"length", apptest::commandFor("3 ft 4 in in cm")},
        {"currency", currency},
        {"error", convertCommandWith(QVCommandConversionError::conversionErrorWithErrorCode(
                      QVCommandConversionError::ToUnknownUnit))},
        {"message", message},
    };
}

fs::path goldenDir() {
    return testsupport::fixturesDir() / "app" / "strip";
}

class StripGoldenTest : public apptest::AppTest {
protected:
    void SetUp() override {
        apptest::AppTest::SetUp();
        rates_.serve();
    }
    programs::RateSources rates_;
};

TEST_F(StripGoldenTest, EveryKindOfResultInBothLanguagesOnBothDevices) {
    const auto all = scenes();  // made in English, drawn in each language
    for (const char* device : {"phone", "tablet"}) {
        const bool tablet = std::string(device) == "tablet";
        auto profile = uitest::phone();
        profile.setIdiom(tablet ? platform::ui::Idiom::Tablet : platform::ui::Idiom::Phone);
        if (tablet) profile.setScreenSize({768, 1024});
        platform::ui::DeviceProfileScope scope(profile);
        for (const char* language : {"en", "fr"}) {
            apptest::useLanguage(language);
            for (const auto& scene : all) {
                ASSERT_NE(scene.command, nullptr) << scene.name;
                const std::string name = std::string(scene.name) + "-" + language + "-" + device;
                auto strip = makeStrip(platform::ui::Rect(0, 0, tablet ? 768 : 320, tablet ? 200 : 154));
                show(*strip, scene.command);
                const std::string dump = platform::ui::dumpTree(*strip->layer(), 0);
                const auto bitmap = platform::ui::render(*strip->layer(), 0, 1);
                bitmap.writePNG(uitest::outputPath("app-strip-" + name + ".png"));
                testsupport::expectMatchesGolden(dump, goldenDir() / (name + ".txt"));
                uitest::expectMatchesReference(bitmap, goldenDir() / (name + ".png"));
            }
        }
    }
}

}  // namespace
