// The base view against the real conversion data manager: the percentage a value loads at, the bounds
// as they are stored, the value a percentage writes back (exactly, and only when it changes
// something), the turning of layers, the sublayer lookup and the sound switch's notification.
#include "ViewsTesting.h"
#include "platform/Assert.h"
#include "toolkit/animation/QVAnimationEvaluator.h"
#include "views/QVLengthView.h"
#include "views/QVPressureView.h"
#include "views/QVSpeedView.h"

#include <cmath>
#include <numbers>

namespace {

using platform::ui::Layer;
using viewstest::dec;

class BaseView : public viewstest::ViewsTest {};

TEST_F(BaseView, LoadsTheValueAsAPercentageOfTheSourceBoundsUnclamped) {
    struct Case {
        const char* value;
        const char* min;
        const char* max;
        float percentage;
    };
    const Case cases[] = {
        {"5", "0", "10", 50},   {"15", "0", "10", 150},
        {"5", "10", "20", -50}, {"2", "10", "0", 80},  // source bounds stay the other way round
        {"0.25", "0", "1", 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " in " + c.min + ".." + c.max);
        useConversion(QVConversionUnitTypePressure, c.value, c.min, c.max);
        QVCategoryViewHost& host = showHost();
        const QVBaseConversionView& view = *host.categoryView();
        EXPECT_FLOAT_EQ(view.currentPercentage(), c.percentage);
        EXPECT_FLOAT_EQ(lastPercentage(), c.percentage);
        EXPECT_EQ(view.sourceMinValue()->toString(), c.min);
        EXPECT_EQ(view.sourceMaxValue()->toString(), c.max);
        EXPECT_EQ(sourceValue(), c.value);  // loading writes nothing back
    }
}

TEST_F(BaseView, StoresTargetBoundsInOrderAndTheUnitsOfTheModel) {
    useConversion(QVConversionUnitTypeSpeed, "5", "0", "10");
    model().setTargetMinBound(dec("10"));
    model().setTargetMaxBound(dec("0"));
    const QVBaseConversionView& view = *showHost().categoryView();
    EXPECT_EQ(view.targetMinValue()->toString(), "0");
    EXPECT_EQ(view.targetMaxValue()->toString(), "10");
    EXPECT_EQ(view.sourceUnit(), model().sourceUnit());
    EXPECT_EQ(view.targetUnit(), model().targetUnit());
    EXPECT_NE(view.sourceUnit(), view.targetUnit());
}

TEST_F(BaseView, EqualBoundsShowAFullPictureWithoutTellingTheHost) {
    useConversion(QVConversionUnitTypeSpeed, "4", "4", "4");
    QVCategoryViewHost& host = showHost();
    EXPECT_EQ(host.categoryView()->currentPercentage(), 100);
    EXPECT_TRUE(host.percentages().empty());
    EXPECT_EQ(sourceValue(), "4");
}

TEST_F(BaseView, AnEditErrorLeavesTheViewAsItWas) {
    useConversion(QVConversionUnitTypeSpeed, "5", "0", "10");
    QVCategoryViewHost& host = showHost();
    model().setCommandConversionError(QVCommandConversionError());
    model().setSourceMaxBound(dec("100"));
    host.categoryView()->setValuesFromConversionDataManager();
    EXPECT_FLOAT_EQ(host.categoryView()->currentPercentage(), 50);
    EXPECT_EQ(host.categoryView()->sourceMaxValue()->toString(), "10");
    model().setCommandConversionError(std::nullopt);
}

TEST_F(BaseView, AViewOfAnotherCategoryIsAProgrammingError) {
    useConversion(QVConversionUnitTypeSpeed, "5", "0", "10");
    QVPressureView pressure;
    try {
        pressure.setValuesFromConversionDataManager();
        FAIL() << "no assertion";
    } catch (const platform::AssertionFailure& failure) {
        EXPECT_EQ(failure.message(), "ERROR - CONVERSION TYPE!!!");
    }
}

TEST_F(BaseView, APercentageWritesTheValueBetweenTheBoundsExactly) {
    struct Case {
        const char* min;
        const char* max;
        float percentage;
        const char* written;
    };
    const Case cases[] = {
        {"0", "1000", 25, "250"},
        {"3", "7", 25, "4"},
        {"10", "0", 25, "7.5"},  // from the minimum as stored, even above the maximum
        {"0", "1", 100, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.min) + ".." + c.max);
        useConversion(QVConversionUnitTypeLength, c.min, c.min, c.max);
        showHost().categoryView()->animatePercentage(c.percentage);
        EXPECT_EQ(sourceValue(), c.written);
        EXPECT_FLOAT_EQ(lastPercentage(), c.percentage);
    }
}

TEST_F(BaseView, ATouchOnTheRulerWritesAQuarterOfTheRange) {
    useConversion(QVConversionUnitTypeLength, "0", "0", "1000");
    showHost();
    touches().tap({64, 128});  // a quarter of the ruler's 256 points
    EXPECT_EQ(sourceValue(), "250");
}

TEST_F(BaseView, AValueWrittenForAnInvertedUnitLoadsAgainWhereItWasTouched) {
    useConversion(QVConversionUnitTypeSpeed, "5", "0", "10");
    model().changeSourceUnit(QVUnit::MINUTEPERKILOMETER);
    ASSERT_FALSE(model().commandConversionError());
    QVCategoryViewHost& host = showHost();
    touches().tap({128, 74});  // straight above the dial's pivot: 0 degrees
    const float touched = host.categoryView()->currentPercentage();
    EXPECT_NEAR(touched, 85 * 100 / 165.0f, 1e-4);
    host.updateExplorerViewWithConversionDataManagerWithAnimation(false);
    EXPECT_NEAR(host.categoryView()->currentPercentage(), touched, 1e-4);
}

TEST_F(BaseView, LayoutsDoNotChangeATypedValue) {
    useConversion(QVConversionUnitTypePressure, "3.7", "0", "10");
    QVCategoryViewHost& host = showHost();
    runFor(3);
    for (int i = 0; i < 3; ++i) {
        host.restartAnimationsAndSounds();  // lays the view out again, which announces the percentage
        host.setNeedsLayout();
        host.layoutIfNeeded();
    }
    EXPECT_EQ(sourceValue(), "3.7");
    EXPECT_NEAR(host.percentages().back(), 37, 1e-4);
}

TEST_F(BaseView, ANaNPercentageOrAMissingBoundWritesNothing) {
    useConversion(QVConversionUnitTypeLength, "2", "0", "10");
    QVBaseConversionView& view = *showHost().categoryView();
    view.setCurrentIndicatorPercentage(NAN);
    view.updateConversionDataManagerWithValue();
    EXPECT_EQ(sourceValue(), "2");

    view.setSourceMinValue(std::nullopt);
    view.animatePercentage(30);
    EXPECT_EQ(sourceValue(), "2");

    view.setSourceMinValue(dec("0"));
    view.setSourceMaxValue(platform::Decimal::notANumber());
    view.animatePercentage(30);
    EXPECT_EQ(sourceValue(), "2");
}

TEST_F(BaseView, PercentagesKeepTheirPreviousValue) {
    QVBaseConversionView view;
    view.setCurrentPercentage(20);
    view.setCurrentIndicatorPercentage(70);
    EXPECT_EQ(view.previousPercentage(), 20);
    EXPECT_EQ(view.currentPercentage(), 70);
}

TEST_F(BaseView, TurnsALayerForAShareOfTheDurationOrInATenthWhileDragging) {
    auto layer = Layer::create();
    const QVAnimationSecondOrderResponseEvaluator spring(30, 0.5);
    struct Case {
        float from, to;
        bool continuous;
        double seconds;
    };
    const Case cases[] = {{0, 90, false, 1}, {0, 90, true, 0.1}, {90, -90, false, 2}, {-90, -80, true, 0.1}};
    for (const Case& c : cases) {
        QVBaseConversionView::setStoredAngle(*layer, c.from);
        QVBaseConversionView::rotateLayer(*layer, c.to, 2, spring, 5, c.continuous);
        const auto turn = std::dynamic_pointer_cast<const platform::ui::KeyframeAnimation>(
            layer->animationForKey("transform.rotation.z"));
        ASSERT_TRUE(turn);
        EXPECT_NEAR(turn->duration(), c.seconds, 1e-6) << c.from << " to " << c.to;
        EXPECT_EQ(turn->keyPath(), "transform.rotation.z");
        ASSERT_EQ(turn->values().size(), 7u);
        EXPECT_DOUBLE_EQ(std::get<double>(turn->values().front()), c.from * std::numbers::pi / 180);
        EXPECT_FALSE(turn->isRemovedOnCompletion());
        EXPECT_EQ(turn->fillMode(), platform::ui::FillMode::Forwards);
        EXPECT_EQ(QVBaseConversionView::storedAngle(*layer), c.to);
    }
}

TEST_F(BaseView, FindsOnlyNamedDirectSublayersByName) {
    QVBaseConversionView view;
    auto unnamed = Layer::create(), needle = Layer::create(), inner = Layer::create();
    needle->setName("needle");
    inner->setName("hub");
    needle->addSublayer(inner);
    view.layer()->addSublayer(unnamed);
    view.layer()->addSublayer(needle);
    EXPECT_EQ(view.layerNamed("needle"), needle);
    EXPECT_EQ(view.layerNamed("hub"), nullptr);
    EXPECT_EQ(view.layerNamed(""), nullptr);
    EXPECT_EQ(view.layerNamed("dial"), nullptr);
}

TEST_F(BaseView, CentresAFrameInTheViewsOwnSize) {
    QVBaseConversionView view({40, 30, 256, 300});
    EXPECT_EQ(view.createCenteredFrameWithWidth(200, 100), platform::ui::Rect(28, 100, 200, 100));
    EXPECT_EQ(view.createCenteredFrameWithWidth(300, 300), platform::ui::Rect(22, 0, 300, 300));
}

class SoundListener : public QVBaseConversionView {
public:
    explicit SoundListener(std::vector<bool>& heard) : heard_(heard) {}
    void soundOnOffDidUpdate(const platform::Notification& notification) override {
        heard_.push_back(QVSoundStateOf(notification));
    }

private:
    std::vector<bool>& heard_;
};

TEST_F(BaseView, HearsTheSoundSwitchUntilItIsGone) {
    std::vector<bool> heard;
    auto view = std::make_shared<SoundListener>(heard);
    QVCategoryViewHost::setSoundsOn(false);
    QVCategoryViewHost::setSoundsOn(true);
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey("qax.Sounds"));
    view.reset();
    QVCategoryViewHost::setSoundsOn(false);
    EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
