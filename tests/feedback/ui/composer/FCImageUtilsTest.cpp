/*
 * Exercises the composer's image and view helpers: the toolbar button's widened touch area, label
 * alignment by padding, frame setters, orientation-aware resizing, centre-square thumbnails,
 * alpha, rounded corners, transparent borders, cropping and aspect fit or fill. Most pictures are
 * drawn as four coloured quadrants, so the colours sampled near the corners of a result show how
 * it was turned, mirrored or scaled. The resized and thumbnail results are also written to the
 * output folder for inspection.
 */
#include "feedback/ui/FCImageUtils.h"
#include "platform/Assert.h"
#include "support/ui/UiTestSupport.h"

using namespace platform::ui;
using namespace fcui;
using uitest::near;
using uitest::show;

namespace {

// Alpha is 255 in each, so they compare exactly with the pixels of opaque results.
const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255},
    kYellow{255, 255, 0, 255};

Color color(Rgba c) {
    return Color::rgba(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1);
}

// A picture in four quadrants: red, green above; blue, white below.
std::shared_ptr<Image> quadrants(int w, int h) {
    ImageContext ctx({static_cast<float>(w), static_cast<float>(h)}, 1);
    // Halves as floats, so odd sizes split without truncation; quadrants(150, 100) gives 75 × 50
    // quadrants.
    const float hw = w / 2.0f, hh = h / 2.0f;
    const std::pair<Rect, Rgba> parts[] = {{{0, 0, hw, hh}, kRed},
                                           {{hw, 0, hw, hh}, kGreen},
                                           {{0, hh, hw, hh}, kBlue},
                                           {{hw, hh, hw, hh}, kWhite}};
    for (const auto& [rect, c] : parts) {
        ctx.setFillColor(color(c));
        ctx.fillRect(rect);
    }
    return ctx.image();
}

class FCImageUtilsTest : public uitest::UiTest {};

}  // namespace

// Points are in the button's own coordinates on a 41 × 31 frame: x = -10 is taken and x = -11
// missed, so the area reaches 10 points left and above; x = 46 (41 + 5) and y = 36 miss, so it
// ends at the right and bottom edges. The subview covers the bounds, yet each hit inside returns
// the button itself.
TEST_F(FCImageUtilsTest, ToolbarButtonTakesTouchesTenPointsLeftAndAboveButNotBeyondItsRight) {
    auto button = FCToolbarButton::create({50, 50, 41, 31});
    button->addSubview(View::create({0, 0, 41, 31}));
    const struct {
        Point point;
        bool hit;
    } cases[] = {{{-5, 10}, true},  {{20, -5}, true},  {{-10, -10}, true}, {{20, 15}, true},
                 {{46, 10}, false}, {{20, 36}, false}, {{-11, 10}, false}};
    for (const auto& c : cases) {
        View* hit = button->hitTest(c.point);
        EXPECT_EQ(hit, c.hit ? button.get() : nullptr) << c.point.x << "," << c.point.y;
    }
}

// With three lines and one line of text, each blank line is padded as a newline and a space, after
// the text for alignTop and before it for alignBottom; text that already fills the lines is left
// unchanged.
TEST_F(FCImageUtilsTest, AlignmentPadsOnlyTheLinesLeftBlank) {
    auto label = Label::create({0, 0, 200, 100});
    label->setNumberOfLines(3);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setText("one line");
    alignTop(*label);
    EXPECT_EQ(label->text(), "one line\n \n ");

    label->setText("one line");
    alignBottom(*label);
    EXPECT_EQ(label->text(), " \n \none line");

    label->setText("a text long enough to fill every one of the three lines of this label and more");
    const std::string full = label->text();
    alignTop(*label);
    EXPECT_EQ(label->text(), full);
}

// setRight moves x so x + width = 100 (100 - 30 = 70); setBottom gives y = 100 - 40 = 60; setSize
// keeps the origin, so right is 70 + 10 = 80 and bottom is 60 + 20 = 80.
TEST_F(FCImageUtilsTest, FrameSettersKeepTheOtherParts) {
    auto view = View::create({5, 6, 30, 40});
    setRight(*view, 100);
    EXPECT_EQ(view->frame(), (Rect{70, 6, 30, 40}));
    setBottom(*view, 100);
    EXPECT_EQ(view->frame(), (Rect{70, 60, 30, 40}));
    setSize(*view, {10, 20});
    EXPECT_EQ(view->frame(), (Rect{70, 60, 10, 20}));
    EXPECT_EQ(right(*view), 80);
    EXPECT_EQ(bottom(*view), 80);

    view->addSubview(View::create());
    view->addSubview(View::create());
    removeAllSubviews(*view);
    EXPECT_TRUE(view->subviews().empty());
}

TEST_F(FCImageUtilsTest, ResizingTurnsEveryOrientationUpright) {
    // Stored on its side (150 × 100), shown 100 × 150 once turned; the corners' colours tell the turn.
    const auto stored = quadrants(150, 100);
    const struct {
        ImageOrientation orientation;
        Rgba topLeft, topRight, bottomLeft;
    } cases[] = {
        {ImageOrientation::Right, kBlue, kRed, kWhite},
        {ImageOrientation::Left, kGreen, kWhite, kRed},
        {ImageOrientation::RightMirrored, kWhite, kGreen, kBlue},
        {ImageOrientation::LeftMirrored, kRed, kBlue, kGreen},
    };
    for (const auto& c : cases) {
        // The target 100 × 150 is the upright size; the samples sit 10 pixels inside the 50 × 75
        // quadrants, clear of the blended seams.
        const auto upright = resizedImage({stored, c.orientation}, {100, 150}, InterpolationQuality::Medium);
        ASSERT_TRUE(upright);
        ASSERT_EQ(upright->pixelWidth(), 100);
        ASSERT_EQ(upright->pixelHeight(), 150);
        EXPECT_TRUE(near(upright->pixel(10, 10), c.topLeft))
            << static_cast<int>(c.orientation) << show(upright->pixel(10, 10));
        EXPECT_TRUE(near(upright->pixel(90, 10), c.topRight))
            << static_cast<int>(c.orientation) << show(upright->pixel(90, 10));
        EXPECT_TRUE(near(upright->pixel(10, 140), c.bottomLeft))
            << static_cast<int>(c.orientation) << show(upright->pixel(10, 140));
    }
    // Standing pictures keep their sides; half the size keeps the quadrants.
    const struct {
        ImageOrientation orientation;
        Rgba topLeft, topRight, bottomLeft;
    } standing[] = {{ImageOrientation::Up, kRed, kGreen, kBlue},
                    {ImageOrientation::Down, kWhite, kBlue, kGreen},
                    {ImageOrientation::UpMirrored, kGreen, kRed, kWhite},
                    {ImageOrientation::DownMirrored, kBlue, kWhite, kRed}};
    for (const auto& c : standing) {
        // Down turns it 180 degrees, so white comes top-left; the samples sit 5 pixels inside the
        // 37.5 × 25 quadrants of the 75 × 50 result.
        const auto half = resizedImage({stored, c.orientation}, {75, 50}, InterpolationQuality::Default);
        ASSERT_TRUE(half);
        EXPECT_FALSE(hasAlpha(*half));
        EXPECT_TRUE(near(half->pixel(5, 5), c.topLeft)) << static_cast<int>(c.orientation);
        EXPECT_TRUE(near(half->pixel(70, 5), c.topRight)) << static_cast<int>(c.orientation);
        EXPECT_TRUE(near(half->pixel(5, 45), c.bottomLeft)) << static_cast<int>(c.orientation);
    }
    resizedImage({stored, ImageOrientation::Right}, {100, 150}, InterpolationQuality::Medium)
        ->writePNG(uitest::outputPath("fc-resized-right.png"));
}

// Only the middle 100 × 100 square survives the crop, so red and blue must not appear anywhere in
// the thumbnail.
TEST_F(FCImageUtilsTest, ThumbnailIsTheCentreSquareScaledToItsSize) {
    // 300 × 100: red, then green over yellow, then blue.
    ImageContext ctx({300, 100}, 1);
    const std::pair<Rect, Rgba> parts[] = {{{0, 0, 100, 100}, kRed},
                                           {{100, 0, 100, 50}, kGreen},
                                           {{100, 50, 100, 50}, kYellow},
                                           {{200, 0, 100, 100}, kBlue}};
    for (const auto& [rect, c] : parts) {
        ctx.setFillColor(color(c));
        ctx.fillRect(rect);
    }
    // The 100-pixel square scaled to 30 puts green in rows 0–15 and yellow in rows 15–30; the
    // tolerance of 8 absorbs interpolation.
    const auto thumbnail = thumbnailImage({ctx.image()}, 30, 0, 0, InterpolationQuality::Default);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->pixelWidth(), 30);
    EXPECT_EQ(thumbnail->pixelHeight(), 30);
    for (const Point p : {Point{1, 1}, Point{28, 1}, Point{15, 10}})
        EXPECT_TRUE(near(thumbnail->pixel(p.x, p.y), kGreen, 8))
            << p.x << "," << p.y << show(thumbnail->pixel(p.x, p.y));
    for (const Point p : {Point{1, 28}, Point{28, 28}, Point{15, 20}})
        EXPECT_TRUE(near(thumbnail->pixel(p.x, p.y), kYellow, 8))
            << p.x << "," << p.y << show(thumbnail->pixel(p.x, p.y));
    thumbnail->writePNG(uitest::outputPath("fc-thumbnail.png"));
}

TEST_F(FCImageUtilsTest, CornersBordersAndAlpha) {
    const auto picture = quadrants(40, 40);
    // A picture without alpha gains it; one with alpha is itself.
    const auto opaque = resizedImage({picture}, {40, 40}, InterpolationQuality::None);
    ASSERT_FALSE(hasAlpha(*opaque));
    const auto withAlpha = imageWithAlpha(opaque);
    EXPECT_TRUE(hasAlpha(*withAlpha));
    EXPECT_EQ(imageWithAlpha(withAlpha), withAlpha);

    const auto square = roundedCornerImage(*opaque, 0, 0);
    EXPECT_EQ(square->pixel(0, 0), kRed) << "a corner size of 0 keeps square corners";
    // A radius of 10 clears the corner pixels (0, 0) and (39, 39); (20, 0) on the top edge and (5,
    // 20) on the left edge lie outside the curves and keep their colours.
    const auto rounded = roundedCornerImage(*opaque, 10, 0);
    EXPECT_EQ(rounded->pixel(0, 0).a, 0);
    EXPECT_EQ(rounded->pixel(39, 39).a, 0);
    EXPECT_EQ(rounded->pixel(20, 0), kGreen);
    EXPECT_EQ(rounded->pixel(5, 20), kBlue);

    // Three pixels each side give 40 + 6 = 46; column 2 is border, (3, 3) is the picture's first
    // pixel and (42, 42) = 3 + 39 its last.
    const auto bordered = transparentBorderImage(*opaque, 3);
    ASSERT_EQ(bordered->pixelWidth(), 46);
    EXPECT_EQ(bordered->pixel(2, 20).a, 0);
    EXPECT_EQ(bordered->pixel(3, 3), kRed);
    EXPECT_EQ(bordered->pixel(42, 42), kWhite);

    const auto cropped = croppedImage(*opaque, {20, 0, 20, 20});
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->pixel(0, 0), kGreen);
    // The rect runs to 50, past the 40-pixel edge, so no image is returned.
    EXPECT_FALSE(croppedImage(*opaque, {30, 30, 20, 20}));
}

// Fit takes min(50/200, 50/100) = 0.25, giving 50 × 25; fill takes the larger 0.5, giving 100 ×
// 50.
TEST_F(FCImageUtilsTest, ResizingToFitOrFillTakesTheSmallerOrLargerRatio) {
    const OrientedImage picture{quadrants(200, 100)};
    const auto fit = resizedImageWithContentMode(picture, ContentMode::ScaleAspectFit, {50, 50},
                                                 InterpolationQuality::Low);
    EXPECT_EQ(fit->pixelWidth(), 50);
    EXPECT_EQ(fit->pixelHeight(), 25);
    const auto fill = resizedImageWithContentMode(picture, ContentMode::ScaleAspectFill, {50, 50},
                                                  InterpolationQuality::Low);
    EXPECT_EQ(fill->pixelWidth(), 100);
    EXPECT_EQ(fill->pixelHeight(), 50);
    // A portrait picture stored on its side measures as it stands.
    const OrientedImage turned{quadrants(200, 100), ImageOrientation::Right};
    // Right swaps the stored 200 × 100 to 100 × 200.
    EXPECT_EQ(turned.size(), (Size{100, 200}));
    // Center is not a scaling mode, so the call fails an assertion instead of returning an image.
    EXPECT_THROW(
        resizedImageWithContentMode(picture, ContentMode::Center, {50, 50}, InterpolationQuality::Low),
        platform::AssertionFailure);
}
