// The result strip: what it shows for each command, its swap button and information line, its
// corners, what taps and swipes on it report, and what a screen reader finds in it.
#include "support/app/StripTestSupport.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

using namespace striptest;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

// Adds nothing to apptest::AppTest; each test gets that base's setup and teardown.
class VisualizerViewTest : public apptest::AppTest {};

// Counts whole-string matches only. It is used to count the "@" text the strip draws while its
// swap button shows.
long countOf(const std::vector<std::string>& texts, const std::string& text) {
    return std::count(texts.begin(), texts.end(), text);
}

// Returns the base QVCommandNode pointer so the command fits the same case table as the commands
// made from queries.
std::shared_ptr<QVCommandNode> textCommand(const std::string& text) {
    auto command = std::make_shared<QVCommandText>();
    command->setTextValue(text);
    return command;
}

TEST_F(VisualizerViewTest, EachCommandShowsInItsModeThroughItsLayer) {
    const struct {
        const char* what;
        std::shared_ptr<QVCommandNode> command;
        int mode;
        const char* layerClass;
    } cases[] = {
        {"nothing", nullptr, 0, "QVCommandNoneLayer"},
        {"text", textCommand("Hello"), 1, "QVCommandTextLayer"},
        {"computation", apptest::commandFor("=2+3"), 2, "QVCommandComputationLayer"},
        {"conversion", apptest::commandFor("3 ft 4 in in cm"), 3, "QVCommandConvertLayer"},
        // An error comes as a convert command.
        {"error",
         convertCommandWith(
             QVCommandConversionError::conversionErrorWithErrorCode(QVCommandConversionError::ToUnknownUnit)),
         3, "QVCommandConvertLayer"},
        {"a note", std::make_shared<QVCommandNote>(), 0, "QVCommandNoneLayer"},
    };
    // One strip serves every case, so each show must replace the content layer rather than add
    // one; the sublayer count stays two throughout.
    auto strip = makeStrip();
    for (const auto& c : cases) {
        show(*strip, c.command);
        EXPECT_EQ(strip->currentMode(), c.mode) << c.what;
        auto content = strip->visualizerLayer()->contentLayer();
        ASSERT_NE(content, nullptr) << c.what;
        EXPECT_EQ(content->className(), c.layerClass) << c.what;
        EXPECT_EQ(content->name(), "contentLayer");
        // Laid out inside the inset frame, keeping the origin the tap offset counts on.
        EXPECT_EQ(content->frame(), Rect(10, 10, 300, 120)) << c.what;
        // Only the drawing modes shift their bounds to -10,-10. Mode 0, for nothing and for a
        // note, is left out of that check.
        if (c.mode != 0) {
            EXPECT_EQ(content->bounds().origin, (Point{-10, -10})) << c.what;
        }
        EXPECT_EQ(strip->visualizerLayer()->sublayers().size(), 2u);
    }
    show(*strip, textCommand("Hello"));
    EXPECT_EQ(drawnTexts(*strip), std::vector<std::string>{"Hello"});
    EXPECT_EQ(strip->resultString(), "Hello");
}

TEST_F(VisualizerViewTest, SwapButtonChangesOnlyOnAConversionAndItsFlagCarriesOver) {
    auto strip = makeStrip();
    show(*strip, apptest::commandFor("=2+3"));
    // While a computation shows, hiding the swap is ignored and the stored flag stays true.
    strip->showSwap(false);
    EXPECT_TRUE(strip->showSwapButton()) << "a computation has no swap button to hide";

    const auto conversion = apptest::commandFor("3 ft in cm");
    show(*strip, conversion);
    auto layer = std::dynamic_pointer_cast<QVCommandConvertLayer>(strip->visualizerLayer()->contentLayer());
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->showSwapButton());
    EXPECT_EQ(countOf(drawnTexts(*strip), "@"), 1);

    // With a conversion shown, the call clears the layer's flag, and once settle redraws, the "@"
    // text is gone.
    strip->showSwap(false);
    settle(*strip);
    EXPECT_FALSE(layer->showSwapButton());
    EXPECT_EQ(countOf(drawnTexts(*strip), "@"), 0);
    // The next conversion keeps the stored flag.
    show(*strip, conversion);
    // Fetched again after show, so the check reads the layer the strip holds now rather than the
    // one just changed.
    layer = std::dynamic_pointer_cast<QVCommandConvertLayer>(strip->visualizerLayer()->contentLayer());
    EXPECT_FALSE(layer->showSwapButton());
}

TEST_F(VisualizerViewTest, InformationLineFollowsTheFlagAndNothingLeavesItAlone) {
    auto strip = makeStrip();
    const std::string info = "Tap the strip to type a new query";
    show(*strip, apptest::commandFor("=2+3"));
    const auto texts = drawnTexts(*strip);
    ASSERT_EQ(texts.size(), 3u);  // the ghost, the number, the information line
    EXPECT_EQ(texts[2], info);

    // Only the information line goes; the ghost and the number remain, leaving two texts.
    strip->showInfo(false);
    settle(*strip);
    EXPECT_EQ(drawnTexts(*strip).size(), 2u);

    // Nothing to show does not touch the line; the next command takes the stored flag.
    strip->updateViewWithCommand(nullptr);
    EXPECT_FALSE(strip->showInfoText());
    // The none layer holds no information text. The computation shown next gets the text back with
    // showInfo false, so the text and its visibility are kept apart.
    EXPECT_TRUE(strip->visualizerLayer()->contentLayer()->infoString().empty());
    show(*strip, apptest::commandFor("=7"));
    EXPECT_FALSE(strip->visualizerLayer()->contentLayer()->showInfo());
    EXPECT_EQ(strip->visualizerLayer()->contentLayer()->infoString(), info);
}

TEST_F(VisualizerViewTest, CornerRadiiNeverFallBelowFourPoints) {
    for (const float height : {24.f, 60.f, 300.f}) {
        auto strip = makeStrip(Rect(0, 0, 320, height));
        show(*strip, apptest::commandFor("=1"));
        auto inset = strip->visualizerLayer()->layerNamed("insetLayer");
        auto content = strip->visualizerLayer()->contentLayer();
        ASSERT_NE(inset, nullptr);
        // For a height of 60, the inset's (60-16)/12 is about 3.67 and is raised to 4. For 300 it
        // is 284/12, about 23.67, and the content's 280/12 is about 23.33. For 24, both are raised
        // to 4.
        EXPECT_FLOAT_EQ(inset->cornerRadius(), std::max(4.f, (height - 16) / 12)) << height;
        EXPECT_FLOAT_EQ(content->cornerRadius(), std::max(4.f, (height - 20) / 12)) << height;
    }
}

TEST_F(VisualizerViewTest, TapsReportTheUnitsTheSwapOrTheStrip) {
    auto root = platform::ui::View::create(Rect(0, 0, 320, 480));
    auto strip = QVVisualizerView::create(Rect(0, 0, 320, 140));
    root->addSubview(strip);
    platform::ui::Window window(root);
    Recorder recorder;
    // Cleared again at the end of the test. The recorder is destroyed before the window and views
    // declared earlier, and the strip would otherwise hold its address while they are torn down.
    strip->setDelegate(&recorder);
    platform::ui::TouchSynthesizer touch(window);

    show(*strip, apptest::commandFor("3 ft in cm"));
    auto layer = std::dynamic_pointer_cast<QVCommandConvertLayer>(strip->visualizerLayer()->contentLayer());
    ASSERT_NE(layer, nullptr);
    // Layer points are the strip's moved by the content's origin and its bounds origin.
    const auto onStrip = [](const Rect& r) { return Point{r.midX() + 20, r.midY() + 20}; };
    touch.tap(onStrip(layer->sourceUnitRect()));
    touch.tap(onStrip(layer->targetUnitRect()));
    touch.tap(onStrip(layer->swapUnitRect()));
    // The converted value is not a unit or the swap, so a tap there reports the plain strip tap.
    touch.tap(onStrip(layer->targetRect()));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"source", "target", "swap", "visualizer"}));

    // An error and a computation have no parts.
    recorder.calls.clear();
    show(*strip, convertCommandWith(QVCommandConversionError::conversionErrorWithErrorCode(
                     QVCommandConversionError::ToUnknownUnit)));
    // The old layer's source-unit rect serves only as a position here. Over an error or a
    // computation, the same spot reports a plain strip tap.
    touch.tap(onStrip(layer->sourceUnitRect()));
    show(*strip, apptest::commandFor("=2"));
    touch.tap(onStrip(layer->sourceUnitRect()));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"visualizer", "visualizer"}));

    recorder.calls.clear();
    // Both swipes are vertical and cross most of the 140-point strip, the first upward and the
    // second downward.
    touch.swipe({160, 120}, {160, 20});
    touch.swipe({160, 20}, {160, 130});
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"up", "down"}));
    strip->setDelegate(nullptr);
}

TEST_F(VisualizerViewTest, ScreenReaderFindsTheConversionItsUnitsAndTheSwap) {
    auto root = platform::ui::View::create(Rect(0, 0, 320, 480));
    auto strip = QVVisualizerView::create(Rect(0, 0, 320, 140));
    root->addSubview(strip);
    platform::ui::Window window(root);
    show(*strip, apptest::commandFor("3 ft in cm"));
    // The strip is a container rather than an element itself. Its four elements are the result,
    // the source unit, the target unit and the swap button.
    EXPECT_FALSE(strip->isAccessibilityElement());
    ASSERT_EQ(strip->accessibilityElementCount(), 4);
    const auto element = [&](int i) { return strip->accessibilityElementAt(i); };
    // value_or makes a missing result fail the comparison instead of reading an empty optional.
    EXPECT_EQ(element(0)->accessibilityValue(), strip->resultString().value_or("?"));
    EXPECT_EQ(element(0)->accessibilityTraits(), platform::ui::kAccessibilityTraitStaticText);
    EXPECT_EQ(element(1)->accessibilityValue(), "Feet");
    EXPECT_EQ(element(2)->accessibilityValue(), "Centimeters");
    EXPECT_EQ(element(3)->accessibilityTraits(), platform::ui::kAccessibilityTraitButton);
    EXPECT_EQ(strip->indexOfAccessibilityElement(*element(2)), 2);
    // An index past the end yields nullptr.
    EXPECT_EQ(element(4), nullptr);

    // Hiding the swap removes the button's element, leaving three.
    strip->showSwap(false);
    EXPECT_EQ(strip->accessibilityElementCount(), 3);
    show(*strip, apptest::commandFor("=2+3"));
    ASSERT_EQ(strip->accessibilityElementCount(), 1);
    EXPECT_EQ(element(0)->accessibilityValue(), "5");
    // A computation's single element carries the image trait, where the conversion's result is
    // static text.
    EXPECT_EQ(element(0)->accessibilityTraits(), platform::ui::kAccessibilityTraitImage);
    show(*strip, nullptr);
    EXPECT_EQ(strip->accessibilityElementCount(), 0);
}

}  // namespace
