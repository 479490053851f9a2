// The photo readers: JPEGs of every kind programs write (inks, a later revision, stray bytes) are read;
// JPEG bombs (a frame declaring more than the picture cap is refused from its header, a progressive one
// within the cap whose coefficients alone would take more than the decoded pixels may is refused before
// they are made, one repeating its scans past the scan cap is given up); the EXIF orientation of each of
// the eight ways a camera stores a photo, in the layouts makers write and damaged; PNGs decoded at a
// reduced size as the average of their blocks, within bounded memory at the cap; and fine detail scaled
// down to its mean colour, not to moiré.
#include "PhotoFixtures.h"
#include "support/MemoryBudget.h"
#include "support/ui/DeclaredPictures.h"
#include "support/ui/UiTestSupport.h"
#include "ui/services/Photos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace phototest;
using platform::ui::Image;
using platform::ui::Rgba;

TEST(PhotoDecoding, JpegBombsAreRefusedWithinBoundedMemory) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> jpeg;
        std::string why;
    };
    const Case cases[] = {
        {"progressive at the cap", uitest::declaredJpeg(8192, 8192, true),
         "a JPEG file that needs more memory to decode than allowed"},
        {"progressive over the cap", uitest::declaredJpeg(20000, 20000, true),
         "a picture of 20000 × 20000 pixels is larger than allowed"},
        {"baseline over the cap", uitest::declaredJpeg(30000, 8, false),
         "a picture of 30000 × 8 pixels is larger than allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.jpeg.size(), 200u);
        const auto run = testsupport::runsWithinMemory(320 << 20, [&] {
            std::string why;
            return platform::ui::decodePhoto(c.jpeg, &why) ? std::string("decoded") : why;
        });
        EXPECT_EQ(run.output, c.why);
    }
}

// Each of the eight ways a camera stores a photo, told by its EXIF block: the picture decoded (whole,
// and as a thumbnail) stands upright, red at its top left, white at its bottom right.
TEST(PhotoDecoding, TheExifOrientationTurnsThePhotoUpright) {
    constexpr int kWidth = 48, kHeight = 32;  // landscape, in quarters of 24 × 16
    for (int o = 1; o <= 8; ++o) {
        for (const bool little : {true, false}) {
            SCOPED_TRACE("orientation " + std::to_string(o) + (little ? ", little-endian" : ", big-endian"));
            const auto jpeg = sidewaysJpeg(o, kWidth, kHeight, little);
            std::string why;
            const auto photo = platform::ui::decodePhoto(jpeg, &why);
            ASSERT_TRUE(photo) << why;
            ASSERT_EQ(photo->pixelWidth(), kWidth);
            ASSERT_EQ(photo->pixelHeight(), kHeight);
            for (const auto& [x, y] :
                 {std::pair{12, 8}, std::pair{36, 8}, std::pair{12, 24}, std::pair{36, 24}})
                EXPECT_TRUE(uitest::near(photo->pixel(x, y), quarterColour(x, y, kWidth, kHeight), 40))
                    << x << "," << y << ": " << uitest::show(photo->pixel(x, y));
            // The thumbnail's square is the middle of the upright picture: red top left, white bottom right.
            const auto thumbnail = platform::ui::decodePhotoThumbnail(jpeg, 16, 1);
            ASSERT_TRUE(thumbnail);
            EXPECT_TRUE(uitest::near(thumbnail->pixel(3, 3), {255, 0, 0, 255}, 40));
            EXPECT_TRUE(uitest::near(thumbnail->pixel(12, 12), {255, 255, 255, 255}, 40));
        }
    }
}

// The EXIF layouts makers write, and damaged ones: every offset is checked against the bytes there are,
// and whatever cannot be read counts as upright.
TEST(PhotoDecoding, ExifBlocksOfEveryLayoutAndDamage) {
    auto cut = [](Bytes b, std::size_t n) { return b.resize(n), b; };
    auto with = [](Bytes b, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    const Bytes le = exifBlock(6, true), be = exifBlock(6, false);
    // Offsets in the little-endian block of one tag: magic at 8, IFD0 offset at 10, count at 14, the
    // entry at 16 (tag, type at 18, count at 20, value at 24).
    const struct {
        const char* name;
        Bytes block;
        int orientation;
    } cases[] = {
        {"little-endian, alone", le, 6},
        {"big-endian, alone", be, 6},
        {"after five other tags", exifBlock(8, false, 5), 8},
        {"IFD0 past a gap", exifBlock(3, true, 2, 40), 3},
        {"no orientation tag", with(le, 16, {0x10, 0x01}), 1},
        {"a LONG, not a SHORT", with(le, 18, {4, 0}), 1},
        {"two values", with(le, 20, {2, 0, 0, 0}), 1},
        {"value 0", with(le, 24, {0, 0}), 1},
        {"value 9", with(le, 24, {9, 0}), 1},
        {"value of the other byte order", with(le, 24, {0, 6}), 1},
        {"bad magic", with(le, 8, {43, 0}), 1},
        {"neither byte order", with(le, 6, {'I', 'M'}), 1},
        {"IFD0 past the end", with(le, 10, {0xF0, 0xFF, 0xFF, 0xFF}), 1},
        {"IFD0 at the very end", with(le, 10, {static_cast<std::uint8_t>(le.size() - 6), 0, 0, 0}), 1},
        {"a count past the end", with(with(le, 14, {0xFF, 0xFF}), 16, {0x0F, 0x01}), 1},
        {"not EXIF", with(le, 0, {'X'}), 1},
        {"empty", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::ui::exifOrientation(c.block), c.orientation);
    }
    // Cut anywhere, a block reads as upright until its orientation is whole.
    for (std::size_t n = 0; n <= le.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(platform::ui::exifOrientation(cut(le, n)), n >= 26 ? 6 : 1);
    }
}

// A JPEG may carry other APP1 segments beside its EXIF block, or two EXIF blocks: the first EXIF block
// counts, and a damaged one leaves the photo as stored.
TEST(PhotoDecoding, TheFirstExifBlockOfAJpegCounts) {
    const Bytes stored = sidewaysJpeg(6, 48, 32);  // upright only when turned a quarter clockwise
    const std::string packet = "http://ns.example.org/packet/\0<x/>";
    const Bytes other(packet.begin(), packet.end());
    const struct {
        const char* name;
        Bytes jpeg;
        bool upright;
    } cases[] = {
        {"after another APP1", withApp1(stored, other), true},
        {"before a second EXIF block", withApp1(withApp1(stored, exifBlock(1, true)), other), false},
        {"a damaged block first", withApp1(stored, Bytes{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto photo = platform::ui::decodePhoto(c.jpeg);
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->pixelWidth(), c.upright ? 48 : 32);
    }
}

// A progressive JPEG repeating one scan: up to the caps it decodes; past the count of scans, or past
// the blocks its scans may walk in all (a large picture reaches it after far fewer scans), it is given
// up at the scan that goes over.
// Valid JPEGs as printers' programs, scanners and cameras write them are read, not left out as
// damaged: inks (CMYK, or YCCK, stored inverted under an Adobe marker as every such program does, or
// plain without it), a later JFIF revision, stray bytes after the last scan. Each shows its four
// quarters in their colours, whole and decoded smaller; a file cut short is still refused.
TEST(PhotoDecoding, ValidJpegsOfEveryKindAreRead) {
    constexpr int kWidth = 64, kHeight = 48;
    auto inks = [&](uitest::InkJpeg kind) {
        return uitest::inkJpegOf(kWidth, kHeight, kind, [&](int y, std::uint8_t* cmyk) {
            for (int x = 0; x < kWidth; ++x) {
                const Rgba c = quarterColour(x, y, kWidth, kHeight);
                // No black: each ink is what its colour lacks.
                cmyk[4 * x] = std::uint8_t(255 - c.r), cmyk[4 * x + 1] = std::uint8_t(255 - c.g);
                cmyk[4 * x + 2] = std::uint8_t(255 - c.b), cmyk[4 * x + 3] = 0;
            }
        });
    };
    const Bytes rgb = uitest::jpegOf(kWidth, kHeight, [&](int y, std::uint8_t* out) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgba c = quarterColour(x, y, kWidth, kHeight);
            out[3 * x] = c.r, out[3 * x + 1] = c.g, out[3 * x + 2] = c.b;
        }
    });
    ASSERT_EQ(std::string(rgb.begin() + 6, rgb.begin() + 11), std::string("JFIF\0", 5));
    Bytes laterRevision = rgb;
    laterRevision[11] = 2;  // JFIF 2.01
    Bytes strayBytes(rgb.begin(), rgb.end() - 2);
    strayBytes.insert(strayBytes.end(), {0x12, 0x34, 0xFF, 0xD9});
    Bytes cut(rgb.begin(), rgb.begin() + std::ptrdiff_t(rgb.size() * 2 / 3));
    const struct {
        const char* name;
        Bytes jpeg;
        bool read;
    } cases[] = {
        {"CMYK under an Adobe marker", inks(uitest::InkJpeg::AdobeCmyk), true},
        {"YCCK under an Adobe marker", inks(uitest::InkJpeg::AdobeYcck), true},
        {"CMYK without a marker", inks(uitest::InkJpeg::PlainCmyk), true},
        {"a later JFIF revision", laterRevision, true},
        {"stray bytes after the last scan", strayBytes, true},
        {"cut short", cut, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int cover : {0, 12}) {
            std::string why;
            const auto photo = platform::ui::decodePhoto(c.jpeg, &why, cover);
            if (!c.read) {
                EXPECT_FALSE(photo);
                EXPECT_TRUE(why.starts_with("a damaged JPEG file")) << why;
                continue;
            }
            ASSERT_TRUE(photo) << why;
            const int w = photo->pixelWidth(), h = photo->pixelHeight();
            EXPECT_EQ(w, cover ? kWidth / 4 : kWidth) << "a quarter still covers 12";
            for (const auto& [x, y] : {std::pair{w / 4, h / 4}, std::pair{3 * w / 4, h / 4},
                                       std::pair{w / 4, 3 * h / 4}, std::pair{3 * w / 4, 3 * h / 4}})
                EXPECT_TRUE(uitest::near(photo->pixel(x, y), quarterColour(x, y, w, h), 40))
                    << x << "," << y << ": " << uitest::show(photo->pixel(x, y));
        }
    }
}

TEST(PhotoDecoding, RepeatedScansPastTheCapsAreRefused) {
    const std::string tooMany = "a JPEG file of more than 1000 scans";
    const std::string tooLong = "a JPEG file whose scans go over its picture more times than allowed";
    const struct {
        int width, height, scans;
        std::string why;  // empty: decodes
    } cases[] = {
        {64, 64, 10, ""},
        {64, 64, platform::ui::kMaximumJpegScans - 1, ""},
        {64, 64, platform::ui::kMaximumJpegScans, tooMany},
        {16, 16, 20000, tooMany},
        // 2048 × 4096: 131,072 blocks a scan, 512 scans' worth of the budget.
        {2048, 4096, 20, ""},
        {2048, 4096, 520, tooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " × " + std::to_string(c.height) + ", " +
                     std::to_string(c.scans + 1) + " scans");
        const Bytes jpeg = repeatedScansJpeg(c.width, c.height, c.scans);
        for (const int cover : {0, 4}) {
            if (c.width > 64 && cover == 0) continue;  // the same scans; only the pixels made differ
            std::string why;
            const auto photo = platform::ui::decodePhoto(jpeg, &why, cover);
            EXPECT_EQ(bool(photo), c.why.empty()) << why;
            EXPECT_EQ(why, c.why);
        }
    }
}

// The pixel as stored, colours premultiplied by alpha (and alpha 255 in an opaque picture).
Rgba stored(const Image& image, int x, int y) {
    cairo_surface_t* surface = image.surface();
    cairo_surface_flush(surface);
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    std::uint32_t p = 0;
    std::memcpy(&p, row + 4 * x, 4);
    const bool opaque = image.format() == platform::ui::PixelFormat::RGB24;
    return {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p),
            std::uint8_t(opaque ? 255 : p >> 24)};
}

// The stored pixels of image averaged over blocks of k × k (cut short at the right and bottom edges):
// the slow and simple reference of the reduced decoding.
std::vector<Rgba> blockAverages(const Image& image, int k) {
    std::vector<Rgba> out;
    for (int by = 0; by < image.pixelHeight(); by += k) {
        for (int bx = 0; bx < image.pixelWidth(); bx += k) {
            double sum[4] = {};
            int n = 0;
            for (int y = by; y < std::min(by + k, image.pixelHeight()); ++y) {
                for (int x = bx; x < std::min(bx + k, image.pixelWidth()); ++x, ++n) {
                    const Rgba p = stored(image, x, y);
                    sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
                }
            }
            auto mean = [n](double s) { return std::uint8_t(std::lround(s / n)); };
            out.push_back({mean(sum[0]), mean(sum[1]), mean(sum[2]), mean(sum[3])});
        }
    }
    return out;
}

// A PNG of every kind decoded at a reduced size is its picture's block averages (blocks cut short at
// the right and bottom edges), and a 1-pixel checkerboard is grey.
TEST(PhotoDecoding, APngDecodedSmallerIsTheAverageOfItsBlocks) {
    auto pattern = [](int x, int y) { return std::uint8_t((x * 37 + y * 91 + x * y) % 256); };
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 0, 255}, {250, 250, 250}, {0, 0, 0}};
    const struct {
        const char* name;
        PngKind kind;
        int channels, bytes;
    } kinds[] = {
        {"RGBA", {}, 4, 1},
        {"RGB", {PNG_COLOR_TYPE_RGB}, 3, 1},
        {"RGBA interlaced", {PNG_COLOR_TYPE_RGB_ALPHA, 8, true}, 4, 1},
        {"grey 16-bit interlaced", {PNG_COLOR_TYPE_GRAY, 16, true}, 1, 2},
        {"grey and alpha", {PNG_COLOR_TYPE_GRAY_ALPHA}, 2, 1},
        {"palette with transparency", {PNG_COLOR_TYPE_PALETTE, 8, false, palette, {255, 128, 0}}, 1, 1},
    };
    for (const auto& k : kinds) {
        for (const auto& [w, h, reduction] :
             {std::tuple{37, 23, 4}, std::tuple{16, 16, 2}, std::tuple{5, 9, 7}}) {
            const int width = w, height = h;  // captured below
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(width) + "×" + std::to_string(height) +
                         " by " + std::to_string(reduction));
            const Bytes png = pngOf(width, height, k.kind, [&](int y, std::uint8_t* s) {
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < k.channels * k.bytes; ++c)
                        s[(x * k.channels * k.bytes) + c] = k.kind.colour == PNG_COLOR_TYPE_PALETTE
                                                                ? std::uint8_t((x + y) % 4)
                                                                : std::uint8_t(pattern(x + c, y) + c * 50);
            });
            const auto whole = Image::fromPNGData(png);
            const auto reduced = Image::fromPNGDataReduced(png, reduction);
            ASSERT_TRUE(whole && reduced);
            EXPECT_EQ(reduced->format(), whole->format());
            ASSERT_EQ(reduced->pixelWidth(), (width + reduction - 1) / reduction);
            ASSERT_EQ(reduced->pixelHeight(), (height + reduction - 1) / reduction);
            const auto expected = blockAverages(*whole, reduction);
            for (int y = 0; y < reduced->pixelHeight(); ++y)
                for (int x = 0; x < reduced->pixelWidth(); ++x) {
                    const Rgba want = expected[std::size_t(y * reduced->pixelWidth() + x)];
                    ASSERT_TRUE(uitest::near(stored(*reduced, x, y), want, 2))
                        << x << "," << y << ": " << uitest::show(stored(*reduced, x, y)) << " for "
                        << uitest::show(want);
                }
        }
    }
    const Bytes checkerboard = pngOf(64, 64, {PNG_COLOR_TYPE_GRAY}, [](int y, std::uint8_t* s) {
        for (int x = 0; x < 64; ++x) s[x] = (x + y) % 2 ? 255 : 0;
    });
    const auto grey = Image::fromPNGDataReduced(checkerboard, 2);
    ASSERT_TRUE(grey);
    EXPECT_TRUE(uitest::near(grey->pixel(17, 30), {128, 128, 128, 255}, 1));
    EXPECT_FALSE(Image::fromPNGDataReduced(Bytes(checkerboard.begin(), checkerboard.end() - 40), 2))
        << "cut short";
    EXPECT_FALSE(Image::fromPNGDataReduced(checkerboard, 0));
}

// A PNG at the picture cap, 8192 × 8192, of a few hundred kilobytes: decoded whole it takes 256 MB; as
// the settings' picture needs it (a shorter side of 256) it takes a fraction of that, in a child
// whose memory may grow by 48 MB.
TEST(PhotoDecoding, APngAtTheCapIsDecodedSmallerWithinBoundedMemory) {
    constexpr int kSide = 8192;
    const Bytes png = pngOf(kSide, kSide, {PNG_COLOR_TYPE_GRAY},
                            [](int y, std::uint8_t* s) { std::memset(s, y < kSide / 2 ? 40 : 200, kSide); });
    EXPECT_LT(png.size(), 1u << 20);
    const auto run = testsupport::runsWithinMemory(48 << 20, [&]() -> std::string {
        std::string why;
        const auto picture = platform::ui::decodePhoto(png, &why, 256);
        if (!picture) return "refused: " + why;
        const bool asDrawn = picture->pixelWidth() == 256 && picture->pixelHeight() == 256 &&
                             picture->pixel(10, 10) == Rgba{40, 40, 40, 255} &&
                             picture->pixel(10, 200) == Rgba{200, 200, 200, 255};
        return asDrawn ? "decoded" : "decoded otherwise";
    });
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.output, "decoded");
}

// Fine detail scaled down becomes its mean colour: a 1-pixel checkerboard brought to sizes that are no
// whole fraction of it is grey all over, with no bands of moiré.
TEST(PhotoDecoding, ScaledDownFineDetailTurnsGreyNotToMoire) {
    const auto image = Image::create(300, 300, platform::ui::PixelFormat::RGB24);
    ASSERT_TRUE(image);
    cairo_surface_t* surface = image->surface();
    cairo_surface_flush(surface);
    for (int y = 0; y < 300; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                     y * cairo_image_surface_get_stride(surface));
        for (int x = 0; x < 300; ++x) row[x] = (x + y) % 2 ? 0xffffffffu : 0xff000000u;
    }
    cairo_surface_mark_dirty(surface);
    for (const int side : {256, 111, 37}) {
        SCOPED_TRACE(side);
        const auto scaled = platform::ui::scaledImage(*image, side, side);
        ASSERT_TRUE(scaled);
        int worst = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const Rgba p = scaled->pixel(x, y);
                worst = std::max({worst, std::abs(p.r - 128), std::abs(p.g - 128), std::abs(p.b - 128)});
            }
        EXPECT_LE(worst, 16) << "the farthest from grey";
        platform::ui::Bitmap(scaled).writePNG(
            uitest::outputPath("photo-checkerboard-" + std::to_string(side) + ".png"));
    }
}

}  // namespace
