// The command layers of the strip over real conversions and computations: the texts they draw,
// copy and speak, the segment display's ghost, and the autofit routine's limits.
#include "model/services/QVAppServices.h"
#include "model/services/QVDateExtensions.h"
#include "model/units/QVConversionManager.h"
#include "platform/Bundle.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "startup/rates/RateSources.h"
#include "support/NumberEnvironments.h"
#include "support/app/StripTestSupport.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace striptest;
using platform::ui::Rect;

namespace {

class CommandLayersTest : public apptest::AppTest {
protected:
    void SetUp() override {
        apptest::AppTest::SetUp();
        rates_.serve();  // the rates the bundle ships
    }
    programs::RateSources rates_;
};

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::shared_ptr<QVCommandConversion> conversionOf(const std::shared_ptr<QVCommandNode>& command) {
    return command ? std::get<std::shared_ptr<QVCommandConversion>>(command->resolvedValue()) : nullptr;
}

TEST_F(CommandLayersTest, ConversionTextsForCopyingAndSpeaking) {
    const struct {
        const char* query;
        const char* copied;
        const char* spoken;
    } cases[] = {
        {"3 ft 4 in in cm", "3\u2005ft 4\u2005in = 101.6\u2005cm",
         "3\u2005Feet 4\u2005Inches = 101.6\u2005Centimeters"},
        {"2 kg in lb", "2\u2005kg = 4.41\u2005lb", "2\u2005Kilograms = 4.41\u2005Pounds"},
    };
    for (const auto& c : cases) {
        QVCommandConvertLayer layer(apptest::commandFor(c.query));
        EXPECT_EQ(layer.resultString(), c.copied) << c.query;
        EXPECT_EQ(layer.voiceString(), c.spoken) << c.query;
    }
    // An error is copied and spoken as its message; a conversion without both lists as nothing.
    QVCommandConvertLayer error(convertCommandWith(
        QVCommandConversionError::conversionErrorWithErrorCode(QVCommandConversionError::OutOfBounds)));
    EXPECT_FALSE(error.resultString().value_or("").empty());
    EXPECT_EQ(error.resultString(), error.voiceString());
    EXPECT_EQ(error.tapPoint({0, 60}), QVBaseCommandLayer::TapNone);
    QVCommandConvertLayer empty(convertCommandWith(std::make_shared<QVCommandConversion>()));
    EXPECT_EQ(empty.resultString(), std::nullopt);
    EXPECT_TRUE(empty.accessibilityChildrenWithinFrame(Rect(0, 0, 300, 120), nullptr).empty());
}

// Read aloud, a unit after an amount that takes the singular in the interface's language is said in the
// singular, as each language has it: only 1 in English, 0 to below 2 in French; the amount as the strip
// writes it decides (1.0004 m is written, and said, "1"). Copied texts keep their symbols.
TEST_F(CommandLayersTest, ReadAloudAUnitAfterOneIsSaidInTheSingular) {
    const struct {
        const char* language;
        const char* query;
        const char* spoken;
    } cases[] = {
        {"en", "1 m in ft", "1\u2005Meter = 3.28\u2005Feet"},
        {"en", "1 ft 1 in in cm", "1\u2005Foot 1\u2005Inch = 33.02\u2005Centimeters"},
        {"en", "1 ft in m", "1\u2005Foot = 0.3\u2005Meters"},
        {"en", "1 km/h in mph", "1\u2005Kilometer per hour = 0.62\u2005Miles per hour"},
        {"en", "1.5 km/h in mph", "1.5\u2005Kilometers per hour = 0.93\u2005Miles per hour"},
        {"en", "1.001 km/h in mph", "1\u2005Kilometer per hour = 0.62\u2005Miles per hour"},
        {"fr", "1 m en pieds", "1\u2005Mètre = 3,28\u2005Pieds"},
        {"fr", "1 pied en mètres", "1\u2005Pied = 0,3\u2005Mètre"},
        {"fr", "1,5 km/h en mph", "1,5\u2005Kilomètre par heure = 0,93\u2005Mille par heure"},
        {"fr", "2 m en pieds", "2\u2005Mètres = 6,56\u2005Pieds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + ": " + c.query);
        apptest::useLanguage(c.language);
        QVCommandConvertLayer layer(apptest::commandFor(c.query));
        EXPECT_EQ(layer.voiceString(), c.spoken);
    }
    apptest::useLanguage("en");
    QVCommandConvertLayer layer(apptest::commandFor("1 m in ft"));
    EXPECT_EQ(layer.resultString(), "1\u2005m = 3.28\u2005ft");
}

// The bundle with the English table giving the Canadian dollar the US dollar's symbol: the shipped
// tables have no two currencies of one symbol. Everything else is the real bundle's.
class SameSymbolBundle {
public:
    explicit SameSymbolBundle(const std::filesystem::path& dir) : real_(testsupport::bundleDir()) {
        namespace fs = std::filesystem;
        fs::create_directories(dir / "en.lproj");
        for (const auto& entry : fs::directory_iterator(real_)) {
            if (entry.path().filename() != "en.lproj")
                fs::create_symlink(entry.path(), dir / entry.path().filename());
        }
        for (const auto& entry : fs::directory_iterator(real_ / "en.lproj")) {
            const auto name = entry.path().filename();
            if (name != "Localizable.strings" && name != "Localizable.stringspk") {
                fs::create_symlink(entry.path(), dir / "en.lproj" / name);
            }
        }
        std::ifstream in(real_ / "en.lproj" / "Localizable.strings");
        std::ofstream out(dir / "en.lproj" / "Localizable.strings");
        out << in.rdbuf() << "\n\"CONVERSION_UNIT_SYMBOL_CURRENCY_USD\" = \"$\";\n"
            << "\"CONVERSION_UNIT_SYMBOL_CURRENCY_CAD\" = \"$\";\n";
        out.close();
        platform::Bundle::mainBundle().setBundlePathForTesting(dir);
        platform::Bundle::mainBundle().setLocalizationForTesting("en");
    }
    ~SameSymbolBundle() {
        platform::Bundle::mainBundle().setBundlePathForTesting(real_);
        platform::Bundle::mainBundle().setLocalizationForTesting("en");
    }

private:
    std::filesystem::path real_;
};

TEST_F(CommandLayersTest, CurrenciesOfOneSymbolAreToldApartAndOnlyTheyShowTheRateDate) {
    auto& units = QVConversionManager::sharedManager();
    const auto dollars = apptest::commandFor("10 USD in CAD");
    const auto conversion = conversionOf(dollars);
    ASSERT_NE(conversion, nullptr);
    const int cad = conversion->targetArray().front().itemUnit();
    QVCommandConvertLayer layer(dollars);
    const std::string distinct = layer.resultString().value_or("");
    EXPECT_NE(distinct.find("\u2005" + units.symbolFor(cad)), std::string::npos) << distinct;
    {
        // Two dollars: the copied text names the target by its alternate symbol.
        SameSymbolBundle bundle(home_.path() / "bundle");
        ASSERT_EQ(units.symbolFor(cad), "$");
        const std::string copied = layer.resultString().value_or("");
        EXPECT_EQ(copied.rfind("10\u2005$ = ", 0), 0u) << copied;
        EXPECT_NE(copied.find("\u2005CA$"), std::string::npos) << copied;
    }

    // Drawn: the rate's date at the top left for a currency, nothing of the kind for a length.
    auto strip = makeStrip();
    show(*strip, dollars);
    ASSERT_TRUE(conversion->date().has_value());
    const std::string stamp = QVDateExtensions::smartDateFormat(*conversion->date());
    EXPECT_TRUE(contains(drawnTexts(*strip), stamp));
    auto drawn = std::dynamic_pointer_cast<QVCommandConvertLayer>(strip->visualizerLayer()->contentLayer());
    const auto& runs = drawn->textRuns();
    const auto run = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.text == stamp; });
    ASSERT_NE(run, runs.end());
    EXPECT_GE(run->origin.x, drawn->timeStampRect().minX());
    show(*strip, apptest::commandFor("3 ft in cm"));
    EXPECT_EQ(drawnTexts(*strip).size(), 5u);  // amounts, two unit names, the swap sign
}

TEST_F(CommandLayersTest, ACurrencyWithoutRateShowsTheUnknownConversionText) {
    auto conversion = conversionOf(apptest::commandFor("10 USD in EUR"));
    ASSERT_NE(conversion, nullptr);
    auto targets = conversion->targetArray();
    targets.front().setItemValue(platform::Decimal::zero());
    conversion->setTargetArray(targets);
    auto strip = makeStrip();
    show(*strip, convertCommandWith(conversion));
    EXPECT_TRUE(contains(drawnTexts(*strip), "No exchange rate"));
}

TEST_F(CommandLayersTest, TheGhostHasASignUnderEveryDigitAndASpaceUnderEverySeparator) {
    const struct {
        const char* number;
        const char* mask;
    } cases[] = {
        {"-1,234.5", "## ### #"},           {"1\u00A0234,5", "# ### #"}, {"1\u202F234", "# ###"},
        {"1.5\u2009e\u200910", "# # # ##"}, {"1'000\u066B5", "# ### #"}, {"\u221E", "#"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QVCommandComputationLayer::maskStringFor(c.number), c.mask) << c.number;
    }
    // The formatter's own output lines up with its ghost, one glyph for one glyph.
    const std::string formatted =
        QVAppServices::formattedStringForNumber(platform::Decimal::fromDouble(-1234.5));
    EXPECT_EQ(QVCommandComputationLayer::maskStringFor(formatted), "## ### #") << formatted;
}

TEST_F(CommandLayersTest, TheSegmentDisplayDrawsGhostAndNumberOrNothingAtAll) {
    auto strip = makeStrip();
    show(*strip, apptest::commandFor("=2^10"));
    const auto texts = drawnTexts(*strip);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "# ###");
    EXPECT_EQ(texts[1], "1,024");
    const auto& runs = strip->visualizerLayer()->contentLayer()->textRuns();
    EXPECT_EQ(runs[1].font.family, QVBaseCommandLayer::kSegmentFontName);
    // Ghost and number share their right edge and size.
    EXPECT_EQ(runs[0].font, runs[1].font);
    EXPECT_FLOAT_EQ(runs[0].origin.x, runs[1].origin.x);

    // Too wide for 6 points: neither the number nor its ghost.
    QVCommandComputationLayer narrow(QVCommandComputation::initWithResult(123456789, 0));
    narrow.setFrame(Rect(0, 0, 30, 60));
    narrow.displayIfNeeded();
    narrow.display();
    EXPECT_TRUE(narrow.textRuns().empty());

    // A value that is not a number: the gradient only, and no texts to copy or speak.
    QVCommandComputationLayer nan(
        QVCommandComputation::initWithResult(std::numeric_limits<double>::quiet_NaN(), 0));
    nan.setFrame(Rect(0, 0, 300, 100));
    nan.display();
    EXPECT_TRUE(nan.textRuns().empty());
    EXPECT_NE(nan.contents(), nullptr);
    EXPECT_EQ(nan.resultString(), std::nullopt);
    EXPECT_EQ(nan.voiceString(), std::nullopt);
}

// A calculation whose value the display cannot show as a number is said in a sentence, on the red panel
// of a conversion's error, and copied and spoken as it reads; a number shows in the segment display. A
// value that is no number (a division by zero) is no answer at all. A query not understood says so, with
// nothing to copy or speak.
TEST_F(CommandLayersTest, ResultsBeyondTheDecimalsRangeAreSaidTooLargeOrTooSmall) {
    const std::string tooLarge = platform::Bundle::mainBundle().localizedString("COMPUTATION_TOO_LARGE");
    const std::string tooSmall = platform::Bundle::mainBundle().localizedString("COMPUTATION_TOO_SMALL");
    ASSERT_NE(tooLarge, "COMPUTATION_TOO_LARGE");
    const struct {
        const char* query;
        std::string shown;
        bool sentence;
    } cases[] = {
        {"= 10^300", tooLarge, true},  {"= -10^300", tooLarge, true}, {"= 10^400", tooLarge, true},
        {"= 10^-300", tooSmall, true}, {"= 10^-400", tooSmall, true}, {"= 2^10", "1,024", false},
    };
    for (const char* noNumber : {"= 1/0", "= 2 +"})
        EXPECT_EQ(apptest::commandFor(noNumber), nullptr) << noNumber;
    auto strip = makeStrip();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        show(*strip, apptest::commandFor(c.query));
        ASSERT_EQ(strip->currentMode(), QVVisualizerView::ModeComputation);
        EXPECT_EQ(strip->resultString(), c.shown);
        EXPECT_EQ(strip->voiceString(), c.shown);
        // The sentence stands alone on the error panel; a number has its ghost of segments before it
        // and the information line after it.
        const auto texts = drawnTexts(*strip);
        ASSERT_EQ(texts.size(), c.sentence ? 1u : 3u);
        const size_t said = c.sentence ? 0 : 1;
        EXPECT_EQ(texts[said], c.shown);
        const auto& layer = *strip->visualizerLayer()->contentLayer();
        EXPECT_EQ(layer.textRuns()[said].font.family,
                  c.sentence ? QVBaseCommandLayer::textFontName() : QVBaseCommandLayer::kSegmentFontName);
        ASSERT_NE(layer.contents(), nullptr);
        const auto middle = layer.contents()->pixel(4, layer.contents()->pixelHeight() / 2);
        EXPECT_EQ(middle.r > 2 * middle.g, c.sentence) << int(middle.r) << " " << int(middle.g);
    }

    strip->showMessage("Not understood");
    settle(*strip);
    EXPECT_EQ(strip->currentMode(), QVVisualizerView::ModeText);
    EXPECT_EQ(drawnTexts(*strip), std::vector<std::string>{"Not understood"});
    EXPECT_EQ(strip->resultString(), std::nullopt);
    EXPECT_EQ(strip->voiceString(), std::nullopt);
    EXPECT_EQ(strip->command(), nullptr);
    ASSERT_EQ(strip->accessibilityElementCount(), 1);
    EXPECT_EQ(strip->accessibilityElementAt(0)->accessibilityValue(), "Not understood");
}

// The strip writes a number as the converter does in the environment the application started in
// (the one table of support/NumberEnvironments.h); the language given on qax's command line picks
// that language's own locale instead.
TEST_F(CommandLayersTest, NumbersFollowTheLanguageWhereTheEnvironmentNamesNoFormat) {
    const auto command = apptest::commandFor("=3500+1/2");
    ASSERT_NE(command, nullptr);
    auto strip = makeStrip();
    platform::Locale::setCurrentIdentifier("");
    for (const auto& row : testsupport::kNumberEnvironments) {
        testsupport::NumberEnvironmentScope scope(row);
        platform::setPreferredLanguages(row.chosen ? std::vector<std::string>{row.chosen}
                                                   : std::vector<std::string>{});
        show(*strip, command);
        EXPECT_TRUE(contains(drawnTexts(*strip), row.written)) << row.what;
    }
}

TEST_F(CommandLayersTest, AutofitShrinksToTheRectangleAndStopsAtTheMinimum) {
    platform::ui::ImageContext ctx({400, 200}, 1);
    const auto& font = QVBaseCommandLayer::textFontName();
    const auto ink = QVBaseCommandLayer::inkColor();
    // Fits: the largest size whose line is no taller than the rectangle.
    ASSERT_TRUE(QVBaseCommandLayer::drawAutofitText("Hello", ctx, Rect(0, 0, 400, 40), font, 6, 120,
                                                    QVBaseCommandLayer::AlignCenter, ink));
    const auto run = ctx.textRuns().back();
    EXPECT_LE(run.font.withSize(run.font.size).lineHeight(), 40.f);
    EXPECT_GT(run.font.withSize(run.font.size + 1).lineHeight(), 40.f);
    EXPECT_NEAR(run.origin.x + run.font.measure("Hello").width / 2, 200, 1);
    // Too short for the minimum, too narrow for it: nothing, and no endless step-down.
    EXPECT_FALSE(QVBaseCommandLayer::drawAutofitText("Hello", ctx, Rect(0, 0, 400, 3), font, 6, 120, 1, ink));
    EXPECT_FALSE(
        QVBaseCommandLayer::drawAutofitText("Hello world", ctx, Rect(0, 0, 5, 40), font, 6, 120, 1, ink));
    EXPECT_EQ(ctx.textRuns().size(), 1u);
}

}  // namespace
