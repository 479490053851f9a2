/*
 * Checks images made in drawing contexts and loaded from PNG data, files and named bundle
 * resources. It covers pixel formats, cropping, blend modes, and picking a double-resolution file
 * on a double-scale device. It also checks that named images and their crops decode only when
 * their pixels are first read, and that oversize declared dimensions are refused from the header.
 * Tests that load by name point the main bundle at a temporary directory and restore the saved
 * path at their end. Throughout, a pixel read outside an image returns an all-zero Rgba.
 */
#include "platform/Bundle.h"
#include "support/MemoryBudget.h"
#include "support/TempHome.h"
#include "support/ui/DeclaredPictures.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Image.h"

#include <fstream>
#include <numbers>

using namespace platform::ui;
using uitest::near;
using uitest::show;

namespace {

// A w × h image of one colour.
std::shared_ptr<Image> filled(int w, int h, const Color& color, float scale = 1) {
    // The context is sized in points, w / scale by h / scale, so filled(4, 4, c, 2) would make 4 ×
    // 4 pixels covering 2 × 2 points.
    ImageContext ctx({w / scale, h / scale}, scale);
    ctx.setFillColor(color);
    ctx.fillRect({0, 0, w / scale, h / scale});
    return ctx.image();
}

class ImageTest : public uitest::UiTest {};

}  // namespace

TEST_F(ImageTest, PngRoundTripKeepsPixelsAndTakesTheGivenScale) {
    // 4 × 3 points at scale 2 is 8 × 6 pixels. Filling the left 2 points colours pixel columns 0–3
    // and leaves columns 4–7 clear.
    ImageContext ctx({4, 3}, 2);
    ctx.setFillColor(Color::rgba(1, 0, 0, 0.5f));
    ctx.fillRect({0, 0, 2, 3});
    const auto image = ctx.image();
    ASSERT_EQ(image->pixelWidth(), 8);
    EXPECT_EQ(image->size(), (Size{4, 3}));

    // Decoding with scale 2 turns the 8 × 6 pixels back into 4 × 3 points.
    const auto back = Image::fromPNGData(image->pngData(), 2);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (Size{4, 3}));
    EXPECT_EQ(back->format(), PixelFormat::ARGB32);
    // Alpha 0.5 stores as about 128 and is checked with near(); pixel (1, 1) lies in the filled
    // left half.
    EXPECT_TRUE(near(back->pixel(1, 1), {255, 0, 0, 128})) << show(back->pixel(1, 1));
    // Column 6 is in the unfilled right half, so it reads as all zero, like the out-of-range
    // column 99.
    EXPECT_EQ(back->pixel(6, 1), (Rgba{}));
    EXPECT_EQ(back->pixel(99, 1), (Rgba{})) << "outside the image";

    // Bytes that are not PNG, a missing file and a zero width each give an empty pointer.
    EXPECT_FALSE(Image::fromPNGData({'n', 'o', 't', ' ', 'p', 'n', 'g'}));
    EXPECT_FALSE(Image::fromPNGFile("/nonexistent.png"));
    EXPECT_FALSE(Image::create(0, 5, PixelFormat::ARGB32));
}

TEST_F(ImageTest, FormatsAndCrop) {
    // RGB24 has no alpha, so a new image reads as opaque black; a new A8 image reads as all zero.
    const auto opaque = Image::create(2, 2, PixelFormat::RGB24);
    EXPECT_EQ(opaque->pixel(0, 0), (Rgba{0, 0, 0, 255}));
    const auto alpha = Image::create(2, 2, PixelFormat::A8);
    EXPECT_EQ(alpha->format(), PixelFormat::A8);
    EXPECT_EQ(alpha->pixel(1, 1), (Rgba{}));

    ImageContext ctx({4, 4}, 1);
    ctx.setFillColor(Color::rgba(0, 0, 1));
    ctx.fillRect({2, 1, 2, 2});
    const auto sheet = ctx.image();
    // The crop starts at sheet (2, 1) and is 2 wide and 3 tall. Its (0, 0) is sheet (2, 1), inside
    // the blue fill on rows 1–2. Its (1, 2) is sheet (3, 3), one row below the fill, so it is
    // clear.
    const auto piece = sheet->cropped(2, 1, 2, 3);
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->size(), (Size{2, 3}));
    EXPECT_EQ(piece->pixel(0, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(piece->pixel(1, 2), (Rgba{}));
    // x 3 plus width 2 runs past the sheet's width of 4, so the crop is refused rather than
    // shortened; a zero width is refused too.
    EXPECT_FALSE(sheet->cropped(3, 0, 2, 2)) << "beyond the right edge";
    EXPECT_FALSE(sheet->cropped(0, 0, 0, 2));
}

TEST_F(ImageTest, BlendModesTintASilhouette) {
    // A disc on a clear square: filled with a colour, then kept only where the disc is
    // (destination-in), then the disc drawn again over the tint at half strength (source-atop).
    ImageContext shape({20, 20}, 1);
    shape.setFillColor(Color::white(1));
    // A full turn of radius 8 around (10, 10) gives a disc that leaves the corners, such as (0,
    // 0), clear.
    shape.fillPath(PathBuilder().arc({10, 10}, 8, 0, 2 * std::numbers::pi, false).close().build());
    const auto disc = shape.image();

    ImageContext tint({20, 20}, 1);
    tint.setFillColor(Color::rgba(0, 0.5f, 1));
    tint.fillRect({0, 0, 20, 20});
    tint.setBlendMode(BlendMode::DestinationIn);
    tint.drawImage(*disc, {0, 0, 20, 20});
    const auto silhouette = tint.image();
    // DestinationIn keeps the tint only where the disc has alpha, so the centre shows the fill (0,
    // 0.5, 1) as (0, 128, 255) and the corner is cleared.
    EXPECT_TRUE(near(silhouette->pixel(10, 10), {0, 128, 255, 255})) << show(silhouette->pixel(10, 10));
    EXPECT_EQ(silhouette->pixel(0, 0), (Rgba{}));

    tint.setBlendMode(BlendMode::SourceAtop);
    tint.setAlpha(0.5f);
    tint.drawImage(*disc, {0, 0, 20, 20});
    const auto tinted = tint.image();
    // SourceAtop at alpha 0.5 mixes white halfway over the tint where the tint already has
    // coverage: (0 + 255) / 2 ≈ 128, (128 + 255) / 2 ≈ 192, and blue stays 255.
    EXPECT_TRUE(near(tinted->pixel(10, 10), {128, 192, 255, 255})) << show(tinted->pixel(10, 10));
    EXPECT_EQ(tinted->pixel(0, 0), (Rgba{})) << "source-atop adds nothing outside";
}

TEST_F(ImageTest, NamedImagesPreferDoubleResolutionOnDoubleScreens) {
    testsupport::TempHome home;
    // The main bundle is shared by all tests, so its path is saved here and set back at the end of
    // the test.
    const auto saved = platform::Bundle::mainBundle().bundlePath();
    platform::Bundle::mainBundle().setBundlePathForTesting(home.path());
    filled(2, 2, Color::rgba(1, 0, 0))->writePNG(home.path() / "dial.png");
    filled(4, 4, Color::rgba(0, 1, 0))->writePNG(home.path() / "dial@2x.png");
    filled(3, 3, Color::rgba(0, 0, 1))->writePNG(home.path() / "plain.png");

    const auto one = Image::named("dial");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->scale(), 1);
    EXPECT_EQ(one->pixel(0, 0), (Rgba{255, 0, 0, 255}));
    // Two lookups of one name give the same pointer, and the name may include the .png extension.
    EXPECT_EQ(Image::named("dial.png"), Image::named("dial.png")) << "cached";
    {
        // Inside this scope the device profile has scale 2, so lookups prefer the @2x file. With
        // no @2x file, "plain" falls back to the 1x file at scale 1.
        DeviceProfileScope retina(uitest::phone(2));
        const auto two = Image::named("dial");
        ASSERT_TRUE(two);
        EXPECT_EQ(two->scale(), 2);
        EXPECT_EQ(two->size(), (Size{2, 2}));
        EXPECT_EQ(two->pixel(0, 0), (Rgba{0, 255, 0, 255}));
        const auto fallback = Image::named("plain");
        ASSERT_TRUE(fallback);
        EXPECT_EQ(fallback->scale(), 1);
    }
    EXPECT_FALSE(Image::named("missing"));
    platform::Bundle::mainBundle().setBundlePathForTesting(saved);
}

TEST_F(ImageTest, NamedImagesAndTheirSlicesAreDecodedWhenFirstDrawn) {
    testsupport::TempHome home;
    const auto saved = platform::Bundle::mainBundle().bundlePath();
    platform::Bundle::mainBundle().setBundlePathForTesting(home.path());
    ImageContext sheet({4, 6}, 1);
    sheet.setFillColor(Color::rgba(1, 0, 0));
    sheet.fillRect({0, 0, 4, 3});
    sheet.setFillColor(Color::rgba(0, 0, 1));
    sheet.fillRect({0, 3, 4, 3});
    sheet.image()->writePNG(home.path() / "sheet.png");
    // The size comes from the header alone; the pixels are still unread at this point.
    const auto named = Image::named("sheet");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->size(), (Size{4, 6})) << "from the file's header";
    // Cropping a named image that is still undecoded stays lazy as well, so the crop reads the
    // file only at its first pixel access.
    const auto lower = named->cropped(0, 3, 4, 3);
    ASSERT_TRUE(lower);
    // Only now are the pixels read: the file as it is now shows.
    filled(4, 6, Color::rgba(0, 1, 0))->writePNG(home.path() / "sheet.png");
    // Both the crop and the whole image show green, the content written after they were made,
    // because neither had decoded before this read.
    EXPECT_EQ(lower->pixel(1, 1), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(lower->size(), (Size{4, 3}));
    EXPECT_EQ(named->pixel(0, 0), (Rgba{0, 255, 0, 255}));

    // A file damaged after its header: an image of the header's size, transparent, no failure.
    auto bytes = filled(5, 7, Color::rgba(1, 1, 0))->pngData();
    // The first 40 bytes hold the PNG signature and header chunk, which carry the 5 × 7 size, but
    // no pixel data.
    bytes.resize(40);
    std::ofstream(home.path() / "damaged.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto damaged = Image::named("damaged");
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->size(), (Size{5, 7}));
    EXPECT_EQ(damaged->pixel(2, 2), (Rgba{}));
    // A .png file holding text has no valid header, so unlike the truncated file it is refused
    // outright.
    std::ofstream(home.path() / "text.png") << "not a picture";
    EXPECT_FALSE(Image::named("text"));
    platform::Bundle::mainBundle().setBundlePathForTesting(saved);
}

// A PNG may declare any size in a few bytes: one over the pixel cap, or over a side cairo can hold, is
// refused from its header, before any pixel is made, whichever way it is read; a child process whose
// memory may grow by 64 MB shows that nothing larger is ever asked for.
TEST_F(ImageTest, PicturesLargerThanTheCapAreRefusedBeforeDecoding) {
    testsupport::TempHome home;
    const auto saved = platform::Bundle::mainBundle().bundlePath();
    platform::Bundle::mainBundle().setBundlePathForTesting(home.path());
    struct Case {
        const char* name;
        std::vector<uint8_t> png;
    };
    // Each entry is only a header declaring the given size, with no pixel data behind it. The
    // interlaced entry passes the third argument, and a zero width must be refused as well.
    const Case cases[] = {
        {"square", uitest::declaredPng(20000, 20000)},
        {"interlaced", uitest::declaredPng(20000, 20000, true)},
        {"just-over", uitest::declaredPng(8193, 8192)},
        {"wide", uitest::declaredPng(32768, 1)},
        {"widest", uitest::declaredPng(0x7FFFFFFF, 1)},
        {"tall", uitest::declaredPng(1, 4'000'000)},
        {"no-width", uitest::declaredPng(0, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = home.path() / (std::string(c.name) + ".png");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.png.data()), static_cast<std::streamsize>(c.png.size()));
        // All three loaders must return empty inside a child limited to 64 << 20 bytes (64 MiB).
        // 20000 × 20000 four-byte pixels would need 1.6 GB, so the "refused" output must come from
        // the header check.
        const auto run = testsupport::runsWithinMemory(64 << 20, [&] {
            return !Image::fromPNGData(c.png) && !Image::fromPNGFile(file) && !Image::named(c.name)
                       ? "refused"
                       : "read";
        });
        EXPECT_EQ(run.output, "refused");
    }
    // A picture within the cap and the budget is read.
    const auto wide = filled(4000, 500, Color::rgba(0, 0, 1))->pngData();
    const auto run = testsupport::runsWithinMemory(64 << 20, [&] {
        const auto image = Image::fromPNGData(wide);
        return image && image->pixelWidth() == 4000 && image->pixel(3999, 499) == (Rgba{0, 0, 255, 255})
                   ? "read"
                   : "not read as drawn";
    });
    EXPECT_EQ(run.output, "read");
    platform::Bundle::mainBundle().setBundlePathForTesting(saved);
}
