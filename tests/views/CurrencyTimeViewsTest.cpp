// The bank-note piles, the currency view and the hourglass: the geometry of a pile, the pile heights
// the amounts and the percentage give, touches by height, the falling sand and its stream, the flat
// colours of older systems, and what the pictures show.
#include "ViewsTesting.h"
#include "ui/Render.h"
#include "views/QVBankNoteLayer.h"
#include "views/QVCurrencyView.h"
#include "views/QVTimeView.h"

#include <array>
#include <cmath>

namespace {

using platform::ui::Bitmap;
using platform::ui::Point;
using platform::ui::Rect;

// How bright a pixel is, 0 to 255.
int brightness(const Bitmap& bitmap, int x, int y) {
    const auto p = bitmap.pixel(x, y);
    return (p.r + p.g + p.b) / 3;
}

std::shared_ptr<QVBankNoteLayer> pile(Point start, float height = 70) {
    auto layer = QVBankNoteLayer::create();
    layer->setFrame({0, 0, 172, 166});
    layer->configureBankNoteWithStartingPoint(start, {86, 65}, 30, 28, height);
    return layer;
}

class CurrencyTimeViews : public viewstest::ViewsTest {
protected:
    // 100 dollars for 50 euros, the source bounds 0 to 125: 80 %.
    static void useAmounts(const char* source, const char* target) {
        const std::string text = std::string("3|1|8~3141~") + source + "~|8~3041~" + target + "~|" + target +
                                 "|" + source + "|" + target + "|2011-03-25T09:00:00Z|0|125|0|62.5";
        ASSERT_TRUE(model().populateFromString(text));
    }
    std::array<float, 4> shownHeights() {
        auto& view = shownView<QVCurrencyView>();
        return {view.bankNoteBottomLeft()->pileHeight(), view.bankNoteSecondBottomLeft()->pileHeight(),
                view.bankNoteSecondBottomRight()->pileHeight(), view.bankNoteBottomRight()->pileHeight()};
    }
};

TEST_F(CurrencyTimeViews, APileSeesItsSideByWhereItStands) {
    struct Case {
        float x;
        bool left;
    };
    for (const Case& c : {Case{6, true}, Case{132, false}, Case{86, false}}) {
        auto layer = pile({c.x, 161});
        EXPECT_EQ(layer->left(), c.left) << c.x;
        // The right-hand side face runs along b-c, the left-hand one along a-d.
        const Rect side = layer->newSidePath().boundingBox();
        const Rect rope = layer->newSideRopePath().boundingBox();
        if (c.left) {
            EXPECT_FLOAT_EQ(side.minX(), layer->xb().x) << c.x;
            EXPECT_GE(rope.minX(), layer->xb().x) << c.x;
        } else {
            EXPECT_FLOAT_EQ(side.maxX(), layer->xa().x) << c.x;
            EXPECT_LE(rope.maxX(), layer->xa().x + 0.01f) << c.x;
        }
    }
}

TEST_F(CurrencyTimeViews, TheCornersOfAKnownPile) {
    auto layer = pile({6, 161});
    // The far bottom corners lie on the lines to the vanishing point, the far top ones level above
    // them on the top edges' lines: a note's depth of 28 rises 28 points on screen.
    struct Corner {
        Point got, want;
    };
    const Corner corners[] = {
        {layer->xa(), {6, 161}},
        {layer->xb(), {36, 161}},
        {layer->xc(), {36, 91}},
        {layer->xd(), {6, 91}},
        {layer->xe(), {29.3333f, 133}},
        {layer->xf(), {50.5833f, 133}},
        {layer->xg(), {50.5833f, 83.4167f}},
        {layer->xh(), {29.3333f, 83.4167f}},
    };
    for (const Corner& c : corners) {
        EXPECT_NEAR(c.got.x, c.want.x, 1e-3);
        EXPECT_NEAR(c.got.y, c.want.y, 1e-3);
    }
    // Points are measured from the pile's own corner: a frame elsewhere changes none of them.
    auto moved = QVBankNoteLayer::create();
    moved->setFrame({40, 50, 172, 166});
    moved->configureBankNoteWithStartingPoint({6, 161}, {86, 65}, 30, 28, 70);
    EXPECT_NEAR(moved->frontLayer()->path().boundingBox().minX() + moved->frontLayer()->frame().minX(), 6,
                1e-3);
}

TEST_F(CurrencyTimeViews, LowPilesLoseTheirBandAndEmptyOnesVanish) {
    auto layer = pile({6, 161});
    struct Case {
        float height;
        bool hidden, bandHidden;
    };
    for (const Case& c :
         {Case{0, true, true}, Case{4.5f, false, true}, Case{5, false, false}, Case{70, false, false}}) {
        layer->animateBankNotePileHeight(c.height, 1);
        EXPECT_EQ(layer->isHidden(), c.hidden) << c.height;
        EXPECT_EQ(layer->topRopeLayer()->isHidden(), c.bandHidden) << c.height;
        EXPECT_FALSE(layer->sideLayer()->isHidden());
        EXPECT_NEAR(layer->frontLayer()->path().boundingBox().height(), c.height, 1e-3) << c.height;
    }
    // The type colours the top face when the faces are built, not before.
    const platform::ui::Color green = layer->topLayer()->fillColor();
    layer->setBankNoteType(1);
    EXPECT_EQ(layer->topLayer()->fillColor(), green);
    layer->configureBankNoteWithStartingPoint({6, 161}, {86, 65}, 30, 28, 70);
    EXPECT_NE(layer->topLayer()->fillColor(), green);
}

TEST_F(CurrencyTimeViews, PileHeightsFromTheAmounts) {
    struct Case {
        std::optional<double> source, target;
        float percentage;
        std::optional<std::array<float, 4>> heights;  // outer left, inner left, inner right, outer right
    };
    const Case cases[] = {
        {100, 50, 80, std::array<float, 4>{70, 42, 56, 0}},
        {50, 100, 80, std::array<float, 4>{56, 0, 70, 42}},
        {100, 0, 80, std::array<float, 4>{70, 42, 70, 42}},  // a zero amount: both sides at 80 %
        {0, 0, 30, std::array<float, 4>{42, 0, 42, 0}},
        {100, 50, 0, std::array<float, 4>{0, 0, 0, 0}},
        {100, 100, 0.5f, std::array<float, 4>{1, 0, 1, 0}},     // the first pile of a side at least 1
        {-100, 50, 80, std::array<float, 4>{70, 42, 56, 0}},    // magnitudes
        {100, 50, -40, std::array<float, 4>{0, 0, 0, 0}},       // never below 0
        {100, 100, 150, std::array<float, 4>{70, 70, 70, 70}},  // never above the full pile
        {std::nullopt, 50, 80, std::nullopt},
        {100, NAN, 80, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QVCurrencyView::pileHeights(c.source, c.target, c.percentage, 70), c.heights)
            << c.source.value_or(-1) << " " << c.target.value_or(-1) << " " << c.percentage;
    }
    EXPECT_EQ(QVCurrencyView::pileHeights(100, 50, 80, 140), (std::array<float, 4>{140, 84, 112, 0}));
}

TEST_F(CurrencyTimeViews, CurrencyPilesThroughTheHost) {
    useAmounts("100", "50");
    QVCategoryViewHost& host = showHost();
    EXPECT_EQ(shownHeights(), (std::array<float, 4>{70, 42, 56, 0}));
    auto& view = shownView<QVCurrencyView>();
    EXPECT_TRUE(view.bankNoteBottomRight()->isHidden());
    // The layers in their order, the piles within the safe.
    const auto& layers = view.layer()->sublayers();
    ASSERT_EQ(layers.size(), 7u);
    EXPECT_EQ(layers[0], view.safeBackgroundLayer());
    EXPECT_EQ(layers[6], view.funItemLayer());
    EXPECT_EQ(view.photoLayer()->frame(), Rect(135, 69, 40, 40));
    EXPECT_TRUE(view.photoLayer()->contents());  // the bundle's unknown contact

    // A tap writes the source amount back; the target follows at the model's rate.
    touches().tap({128, 0});
    EXPECT_FLOAT_EQ(lastPercentage(), 100);
    EXPECT_EQ(shownHeights(), QVCurrencyView::pileHeights(model().sourceValue()->toDouble(),
                                                          model().targetValue()->toDouble(), 100, 70));
    touches().tap({128, 255.9f});
    EXPECT_NEAR(lastPercentage(), 0, 0.1);
    view.moveToLocation({128, 400});  // below the view
    EXPECT_FLOAT_EQ(lastPercentage(), 0);
    for (const auto& p : {view.bankNoteBottomLeft(), view.bankNoteSecondBottomLeft(),
                          view.bankNoteSecondBottomRight(), view.bankNoteBottomRight()})
        EXPECT_TRUE(p->isHidden());
    EXPECT_EQ(manager().soundName(), "currency");
    (void)host;
}

TEST_F(CurrencyTimeViews, NegativeAmountsStayWithinTheSafe) {
    useAmounts("-100", "-50");  // below the bounds: -80 %
    showHost();
    for (float percentage : {-80.0f, 30.0f, 100.0f, 180.0f}) {
        host_->categoryView()->animatePercentage(percentage);
        shownView<QVCurrencyView>().animateBankNotes();
        for (float h : shownHeights()) {
            EXPECT_GE(h, 0) << percentage;
            EXPECT_LE(h, 70) << percentage;
        }
    }
}

TEST_F(CurrencyTimeViews, APictureThatDoesNotDecodeLeavesThePhotoEmpty) {
    QVAppPreferences::setPersonImageData(
        std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    useAmounts("100", "50");
    showHost();
    EXPECT_FALSE(shownView<QVCurrencyView>().photoLayer()->contents());
}

TEST_F(CurrencyTimeViews, OlderSystemsDrawFlatNotesAndSand) {
    EXPECT_TRUE(pile({6, 161})->frontLayer()->fillColor().isPattern());
    EXPECT_TRUE(QVTimeView::sandColor().isPattern());
    platform::ui::DeviceProfile old = viewstest::device();
    old.setSystemVersion("4.0");
    platform::ui::DeviceProfileScope scope(old);
    EXPECT_EQ(pile({6, 161})->frontLayer()->fillColor(), platform::ui::Color::white(1));
    EXPECT_EQ(QVTimeView::sandColor(), platform::ui::Color::rgba(0.73f, 0.64f, 0.3f));
}

// The notes' paper shows where a pile stands: the outer left pile's front face at 100 %, the floor
// there at 0 %.
TEST_F(CurrencyTimeViews, PileHeightsOnThePicture) {
    useAmounts("125", "125");
    QVCategoryViewHost& host = showHost();
    host.categoryView()->animatePercentage(100);
    shownView<QVCurrencyView>().animateBankNotes();
    runFor(1.5);
    const Bitmap full = viewstest::picture(host);
    full.writePNG(viewstest::outputPath("currency-100.png"));
    // Outer left front face: x 38..68, from y 205 up to 135.
    EXPECT_GT(brightness(full, 53, 140), 180);
    EXPECT_GT(brightness(full, 53, 200), 180);
    EXPECT_LT(brightness(full, 53, 125), 180);  // above the pile: the notes' tops are coloured, not paper
    host.categoryView()->animatePercentage(0);
    shownView<QVCurrencyView>().animateBankNotes();
    runFor(1.5);
    const Bitmap empty = viewstest::picture(host);
    EXPECT_LT(brightness(empty, 53, 200), 150);
}

TEST_F(CurrencyTimeViews, TimeTouchesByHeightMoveBothSands) {
    useConversion(QVConversionUnitTypeTime, "0", "0", "10");
    showHost();
    auto& time = shownView<QVTimeView>();
    struct Case {
        float y;
        float percentage;
        double mound;  // offset of the mound
    };
    for (const Case& c : {Case{0, 0, 64}, Case{255.99f, 100, 0}, Case{128, 50, 32}}) {
        touches().tap({128, c.y});
        EXPECT_NEAR(lastPercentage(), c.percentage, 0.01) << c.y;
        EXPECT_NEAR(time.oldLowerSandPosition(), c.mound, 0.01) << c.y;
        runFor(0.1);
        const auto shown =
            time.lowerShapeLayer()->presentationValue("transform.translation.y", platform::ui::mediaTime());
        EXPECT_NEAR(std::get<double>(shown), c.mound, 0.01) << c.y;
    }
    // Outside the frame: clamped.
    time.moveToLocation({128, -40}, true);
    EXPECT_FLOAT_EQ(lastPercentage(), 0);
    time.moveToLocation({128, 900}, true);
    EXPECT_FLOAT_EQ(lastPercentage(), 100);
    // The upper sand: the bulb full at 0 %, only the surface's bulge at the bottom at 100 %.
    EXPECT_GE(QVTimeView::newUpperPathInRect({0, 0, 94, 81}, 0).boundingBox().height(), 81);
    EXPECT_LE(QVTimeView::newUpperPathInRect({0, 0, 94, 81}, 100).boundingBox().height(), 94.0f / 15 + 0.01f);
    EXPECT_EQ(manager().soundName(), "time");
}

TEST_F(CurrencyTimeViews, TheTabletsMoundStartsTwiceAsLow) {
    platform::ui::DeviceProfileScope tablet(viewstest::device(platform::ui::Idiom::Tablet));
    useConversion(QVConversionUnitTypeTime, "0", "0", "10");
    showHost();
    auto& time = shownView<QVTimeView>();
    EXPECT_FLOAT_EQ(time.lowerSandStartPosition(), 128);
    EXPECT_EQ(time.upperShapeLayer()->frame(), Rect(162, 84, 188, 162));
}

TEST_F(CurrencyTimeViews, TheStreamRunsOnlyWhileSandFalls) {
    useConversion(QVConversionUnitTypeTime, "0", "0", "10");
    showHost();
    auto& time = shownView<QVTimeView>();
    EXPECT_TRUE(time.sandFlowLayer()->isHidden());
    touches().tap({128, 128});
    runFor(0.1);  // the sand's animation ended, no finger on the glass
    EXPECT_TRUE(time.sandFlowLayer()->isHidden());
    EXPECT_FLOAT_EQ(lastPercentage(), 50);
    for (float y : {0.0f, 256.0f}) {  // all sand above or below: no stream, not even for a moment
        time.moveToLocation({128, y}, true);
        EXPECT_TRUE(time.sandFlowLayer()->isHidden()) << y;
    }
    // A drag keeps the stream running between its moves and stops it when it ends.
    auto t = touches();
    t.down(0, {128, 60});
    t.move(0, {128, 90});
    t.move(0, {128, 120});
    EXPECT_TRUE(time.moving());
    runFor(0.1);
    EXPECT_FALSE(time.sandFlowLayer()->isHidden());
    t.up(0, {128, 120});
    EXPECT_TRUE(time.sandFlowLayer()->isHidden());
    EXPECT_FALSE(time.moving());
}

// The sand on the picture: at 0 % the upper bulb is full and the lower one empty; at 100 % the other
// way round, the lower bulb filled up to near its neck.
TEST_F(CurrencyTimeViews, SandLevelsOnThePicture) {
    useConversion(QVConversionUnitTypeTime, "0", "0", "10");
    QVCategoryViewHost& host = showHost();
    auto sandy = [](const Bitmap& b, int x, int y) {
        const auto p = b.pixel(x, y);
        return p.r > p.b + 40 && p.g > p.b + 20;  // yellow-brown
    };
    touches().tap({128, 0});
    runFor(0.5);
    const Bitmap empty = viewstest::picture(host);
    EXPECT_TRUE(sandy(empty, 128, 90));    // upper bulb
    EXPECT_FALSE(sandy(empty, 128, 165));  // lower bulb, below the neck
    EXPECT_FALSE(sandy(empty, 128, 205));  // lower bulb
    touches().tap({128, 255.99f});
    runFor(0.5);
    const Bitmap full = viewstest::picture(host);
    full.writePNG(viewstest::outputPath("time-100.png"));
    EXPECT_FALSE(sandy(full, 128, 90));
    EXPECT_TRUE(sandy(full, 128, 165));
    EXPECT_TRUE(sandy(full, 128, 205));
}

}  // namespace
