/*
 * Implements images as shared pixel holders that can be made lazily, PNG decoding through cairo or
 * through a reducing libpng reader, named bundle images with a cache, gradients, and ImageContext,
 * a cairo drawing context. An Image holds a shared Deferred; bundle images and crops record only
 * their size and a maker, and the first surface() call makes the pixels once. ImageContext keeps
 * fill, stroke, alpha, shadow and mask beside cairo's save stack in saved_. Each drawing call goes
 * through paint, which, when a shadow or mask is set, renders into a group and composites it.
 * Transparency layers record the depth of saved_, so restoreState cannot unwind past an open
 * layer.
 */
#include "ui/Image.h"

#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "ui/CairoSupport.h"
#include "ui/DeviceProfile.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <utility>

namespace platform::ui {

// The pixels of one or more Images: copies made by stretchable share them, and crops read them
// through their maker.
struct Image::Deferred {
    int width = 0, height = 0;
    std::function<cairo_surface_t*()> make;  // dropped once it ran
    cairo_surface_t* surface = nullptr;
    std::once_flag once;

    ~Deferred() {
        if (surface) cairo_surface_destroy(surface);
    }
    cairo_surface_t* get() {
        // call_once makes concurrent first callers wait until the one maker has run.
        std::call_once(once, [this] {
            // An Image made from a ready surface has no maker, so the surface is returned as set.
            if (!make) return;
            surface = make();
            make = nullptr;
            // A failed decode, or one whose size differs from the size read in advance, is
            // replaced by a transparent ARGB32 surface of the promised size. pixelWidth and
            // pixelHeight therefore stay true.
            if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                cairo_image_surface_get_width(surface) == width &&
                cairo_image_surface_get_height(surface) == height)
                return;
            log(LogLevel::Warning, "an image could not be made: it shows transparent");
            cairo_surface_destroy(surface);
            surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        });
        return surface;
    }
};

namespace {

// Cairo image surfaces are limited to 32767 pixels a side.
constexpr int kMaxSide = 32767;

// The size the first 24 bytes of a PNG file declare in its header chunk, when it is one an image may
// have: nothing for bytes that do not start as a PNG file does, or for a size beyond the cap.
std::optional<std::pair<int, int>> pngHeaderSize(const unsigned char (&head)[24]) {
    // pngDeclaredSize only reads the header; the cap check then rejects a zero side or one above
    // 8192.
    const auto size = Image::pngDeclaredSize(head);
    if (!size || !Image::fitsDecodeCap(size->first, size->second)) return std::nullopt;
    return std::pair{static_cast<int>(size->first), static_cast<int>(size->second)};
}

// Hands a PNG to cairo piece by piece and stops it before any pixel is made when the header declares a
// size beyond the caps: libpng reads the header chunk before cairo makes the surface for the pixels.
struct PngSource {
    std::function<bool(unsigned char*, unsigned)> read;  // exactly that many bytes, or false
    unsigned char head[24] = {};
    unsigned seen = 0;
};

// Cairo's stream callback. The first 24 bytes are also copied aside, and once they are all in, the
// header is checked, so an oversized picture is refused before cairo reaches its pixels. A short
// read returns a read error.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* source = static_cast<PngSource*>(closure);
    if (!source->read(data, length)) return CAIRO_STATUS_READ_ERROR;
    if (source->seen < sizeof source->head) {
        // A read may straddle the 24-byte mark: with 20 bytes seen and a length of 8, only 4 bytes
        // are copied.
        const unsigned n = std::min<unsigned>(sizeof source->head - source->seen, length);
        std::memcpy(source->head + source->seen, data, n);
        source->seen += n;
        if (source->seen == sizeof source->head && !pngHeaderSize(source->head))
            return CAIRO_STATUS_READ_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* decodePng(std::function<bool(unsigned char*, unsigned)> read) {
    PngSource source{std::move(read)};
    // source lives on this frame: cairo reads the whole stream within this call.
    return cairo_image_surface_create_from_png_stream(readPng, &source);
}

// The pixels of a PNG file, or an error surface.
cairo_surface_t* decodePngFile(const std::filesystem::path& path) {
    // If the file cannot be opened, in is null, the first read returns false and cairo yields an
    // error surface.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rbe"), std::fclose);
    return decodePng([in = file.get()](unsigned char* data, unsigned length) {
        return in && std::fread(data, 1, length, in) == length;
    });
}

// Takes ownership of the surface. An error surface is destroyed and gives null. A scale that is
// not positive, NaN included, becomes 1.
std::shared_ptr<Image> adopt(cairo_surface_t* surface, float scale) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::make_shared<Image>(surface, scale > 0 ? scale : 1);
}

// Any format other than RGB24 and A8 is reported as ARGB32.
PixelFormat formatOf(cairo_surface_t* surface) {
    switch (cairo_image_surface_get_format(surface)) {
        case CAIRO_FORMAT_RGB24:
            return PixelFormat::RGB24;
        case CAIRO_FORMAT_A8:
            return PixelFormat::A8;
        default:
            return PixelFormat::ARGB32;
    }
}

// The size in a PNG file's header; nothing when it is not a PNG file an image may be made of.
std::optional<std::pair<int, int>> pngSize(const std::filesystem::path& path) {
    unsigned char head[24] = {};
    std::ifstream in(path, std::ios::binary);
    // A file shorter than 24 bytes is not an image.
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    return pngHeaderSize(head);
}

// A bundle image is drawn long after the launch that names it, if at all: only its size is read now.
std::shared_ptr<const Image> loadNamed(const std::string& file, float scale) {
    auto path = Bundle::mainBundle().pathForResource(file, "");
    if (!path) return nullptr;
    const auto size = pngSize(*path);
    if (!size) return nullptr;
    auto pixels = std::make_shared<Image::Deferred>();
    pixels->width = size->first;
    pixels->height = size->second;
    // The maker holds the path by value; the file is opened only when the image is first drawn.
    pixels->make = [file = *path] { return decodePngFile(file); };
    return std::make_shared<Image>(std::move(pixels), scale);
}

// What the reduced PNG reader keeps outside the frame libpng may jump out of: its input, the rows it
// reads and the sums of the reduced pixels.
struct ReducedPng {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    int reduction = 1;
    float scale = 1;
    std::uint32_t width = 0, height = 0;  // the picture's
    int outWidth = 0, outHeight = 0;      // the reduced picture's
    bool alpha = false;
    std::vector<std::uint8_t> row;    // one row as read: four bytes a pixel, RGBA
    std::vector<std::uint32_t> sums;  // four premultiplied sums a reduced pixel, of the rows held
    int heldFrom = 0;                 // the first reduced row the sums hold
    int heldRows = 0;                 // how many reduced rows they hold
    std::shared_ptr<Image> image;
};

void readPngBytes(png_structp png, png_bytep out, std::size_t length) {
    auto* reader = static_cast<ReducedPng*>(png_get_io_ptr(png));
    // png_error does not return: it jumps back to the setjmp in readReducedPng.
    if (reader->bytes.size() - reader->at < length) png_error(png, "the file ends early");
    std::memcpy(out, reader->bytes.data() + reader->at, length);
    reader->at += length;
}

[[noreturn]] void pngFailed(png_structp png, png_const_charp) {
    // libpng's error handler must not return; this one jumps to the setjmp frame of
    // readReducedPng.
    png_longjmp(png, 1);
}

// Warnings are dropped.
void pngWarned(png_structp, png_const_charp) {}

// a × c / 255, rounded to the nearest, as premultiplied pixels are.
inline std::uint32_t premultiplied(std::uint32_t a, std::uint32_t c) {
    // For a = 255 and c = 200, t = 51128 and (51128 + 199) >> 8 = 200. For a = 128 and c = 255,
    // the result is 128. For a = 0, it is 0.
    const std::uint32_t t = a * c + 0x80;
    return (t + (t >> 8)) >> 8;
}

// Adds the pixels of a row as read to the sums: count pixels, the first at column x0 and each next one
// step columns further, all on row y of the picture.
void addRow(ReducedPng& r, const std::uint8_t* pixels, std::uint32_t count, std::uint32_t x0,
            std::uint32_t step, std::uint32_t y) {
    // y / k picks the reduced row, and subtracting heldFrom gives its place in sums; x / k picks
    // the block's column. With k = 4, heldFrom = 2 and y = 9, the row is index 0.
    const auto k = static_cast<std::uint32_t>(r.reduction);
    std::uint32_t* line =
        r.sums.data() + (static_cast<std::size_t>(y / k) - static_cast<std::size_t>(r.heldFrom)) *
                            static_cast<std::size_t>(r.outWidth) * 4;
    for (std::uint32_t i = 0, x = x0; i < count; ++i, x += step) {
        const std::uint8_t* p = pixels + static_cast<std::size_t>(i) * 4;
        std::uint32_t* sum = line + static_cast<std::size_t>(x / k) * 4;
        // Colours are summed premultiplied, so transparent pixels do not tint the mean.
        sum[0] += premultiplied(p[3], p[0]);
        sum[1] += premultiplied(p[3], p[1]);
        sum[2] += premultiplied(p[3], p[2]);
        sum[3] += p[3];
    }
}

// The reduced rows the sums hold become pixels of the image; the sums start again from zero.
void putHeldRows(ReducedPng& r) {
    cairo_surface_t* surface = r.image->surface();
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto k = static_cast<std::uint32_t>(r.reduction);
    for (int row = 0; row < r.heldRows; ++row) {
        const int y = r.heldFrom + row;
        // The last block row or column may be partial, so the mean divides by the pixels it
        // actually has. With a height of 10, k = 4 and y = 2, rows = min(4, 10 − 8) = 2.
        const std::uint32_t rows = std::min<std::uint32_t>(k, r.height - static_cast<std::uint32_t>(y) * k);
        auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        const std::uint32_t* sum = r.sums.data() + static_cast<std::size_t>(row) * r.outWidth * 4;
        for (int x = 0; x < r.outWidth; ++x, sum += 4) {
            const std::uint32_t columns =
                std::min<std::uint32_t>(k, r.width - static_cast<std::uint32_t>(x) * k);
            const std::uint32_t n = rows * columns;
            // The sum over n pixels is divided with rounding to the nearest.
            auto mean = [n](std::uint32_t total) { return (total + n / 2) / n; };
            const std::uint32_t a = r.alpha ? mean(sum[3]) : 0xff;
            // Packs cairo's 32-bit pixel: alpha in the top byte, then premultiplied red, green and
            // blue.
            out[x] = a << 24 | mean(sum[0]) << 16 | mean(sum[1]) << 8 | mean(sum[2]);
        }
    }
    // Zeroed for the next reduced rows. Without interlacing, heldRows is 1, so this holds one
    // reduced row at a time.
    std::fill(r.sums.begin(), r.sums.end(), 0u);
}

// Reads the PNG into r.image; false when it is damaged or beyond the cap. Kept free of objects with
// destructors: libpng leaves it by a long jump on an error.
bool readReducedPng(ReducedPng& r) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns nonzero when an error jumps back here; both structures are freed then, and
    // info only when it was made.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &r, readPngBytes);
    png_read_info(png, info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &r.width, &r.height, &depth, &colour, &interlace, nullptr, nullptr);
    // The cap is checked before any buffer or surface is made.
    if (!Image::fitsDecodeCap(r.width, r.height)) png_error(png, "beyond the cap");
    // Every row comes as 8-bit RGBA, whatever the file holds.
    r.alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // The filler adds an opaque byte after RGB, so every row comes as four bytes a pixel.
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    // Any combination that does not end as 8-bit RGBA is refused rather than misread.
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(r.width) * 4) png_error(png, "not RGBA");

    const auto k = static_cast<std::uint32_t>(r.reduction);
    // Rounded up: a width of 10 with k = 4 gives 3 columns, the last covering 2 pixels.
    r.outWidth = static_cast<int>((r.width + k - 1) / k);
    r.outHeight = static_cast<int>((r.height + k - 1) / k);
    r.image =
        Image::create(r.outWidth, r.outHeight, r.alpha ? PixelFormat::ARGB32 : PixelFormat::RGB24, r.scale);
    if (!r.image) png_error(png, "no memory");
    // Flushed before writing through the data pointer; the matching mark_dirty follows the writes.
    cairo_surface_flush(r.image->surface());
    r.row.resize(static_cast<std::size_t>(r.width) * 4);
    // An interlaced picture comes in seven passes over the whole of it: the sums of every reduced row
    // are held until the last; otherwise one reduced row's at a time.
    r.heldRows = interlace == PNG_INTERLACE_NONE ? 1 : r.outHeight;
    r.sums.assign(static_cast<std::size_t>(r.outWidth) * static_cast<std::size_t>(r.heldRows) * 4, 0u);
    if (interlace == PNG_INTERLACE_NONE) {
        for (std::uint32_t y = 0; y < r.height; ++y) {
            png_read_row(png, r.row.data(), nullptr);
            addRow(r, r.row.data(), r.width, 0, 1, y);
            // After every k rows, or after the last row, the reduced row is written and the sums
            // move on to the next reduced row.
            if ((y + 1) % k == 0 || y + 1 == r.height) {
                putHeldRows(r);
                ++r.heldFrom;
            }
        }
    } else {
        for (int pass = 0; pass < 7; ++pass) {
            // A small picture can leave a pass empty; libpng gives no rows for it, so it is
            // skipped.
            const std::uint32_t columns = PNG_PASS_COLS(r.width, pass), rows = PNG_PASS_ROWS(r.height, pass);
            if (columns == 0 || rows == 0) continue;
            for (std::uint32_t i = 0; i < rows; ++i) {
                png_read_row(png, r.row.data(), nullptr);
                // Maps the pass's row index and column positions onto rows and columns of the full
                // picture.
                const std::uint32_t y = PNG_PASS_START_ROW(pass) + (i << PNG_PASS_ROW_SHIFT(pass));
                addRow(r, r.row.data(), columns, PNG_PASS_START_COL(pass), 1u << PNG_PASS_COL_SHIFT(pass), y);
            }
        }
        putHeldRows(r);
    }
    cairo_surface_mark_dirty(r.image->surface());
    // On success the libpng structures are freed here, and r.image outlives them.
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

Image::Image(std::shared_ptr<Deferred> pixels, float scale) : pixels_(std::move(pixels)), scale_(scale) {
    // Every Image object gets its own serial, including copies from stretchable that share pixels.
    // A relaxed atomic increment is enough for distinct values.
    static std::atomic<std::uint64_t> next{1};
    serial_ = next.fetch_add(1, std::memory_order_relaxed);
}

// Wraps a ready surface in a Deferred with no maker; Deferred's destructor then destroys it.
Image::Image(cairo_surface_t* surface, float scale) : Image(std::make_shared<Deferred>(), scale) {
    pixels_->surface = surface;
    pixels_->width = cairo_image_surface_get_width(surface);
    pixels_->height = cairo_image_surface_get_height(surface);
}

Image::~Image() = default;

cairo_surface_t* Image::surface() const {
    return pixels_->get();
}

std::shared_ptr<Image> Image::create(int pixelWidth, int pixelHeight, PixelFormat format, float scale) {
    // Sizes are checked before cairo, so bad sizes give null instead of an error surface.
    if (pixelWidth <= 0 || pixelHeight <= 0 || pixelWidth > kMaxSide || pixelHeight > kMaxSide)
        return nullptr;
    // !(scale > 0) also refuses NaN.
    if (!(scale > 0) || !std::isfinite(scale)) return nullptr;
    return adopt(cairo_image_surface_create(detail::cairoFormat(format), pixelWidth, pixelHeight), scale);
}

std::shared_ptr<Image> Image::fromPNGFile(const std::filesystem::path& path, float scale) {
    return adopt(decodePngFile(path), scale);
}

std::shared_ptr<Image> Image::fromPNGData(const std::vector<uint8_t>& bytes, float scale) {
    std::size_t offset = 0;
    // offset is captured by reference and advances with each read; the lambda is used only within
    // decodePng.
    return adopt(decodePng([&](unsigned char* data, unsigned length) {
                     // offset never passes bytes.size(), so the difference is what remains; a read
                     // past the end makes cairo fail.
                     if (bytes.size() - offset < length) return false;
                     std::memcpy(data, bytes.data() + offset, length);
                     offset += length;
                     return true;
                 }),
                 scale);
}

std::shared_ptr<Image> Image::fromPNGDataReduced(const std::vector<uint8_t>& bytes, int reduction,
                                                 float scale) {
    if (reduction < 1 || !(scale > 0) || !std::isfinite(scale)) return nullptr;
    // No reduction goes through cairo's own decoder.
    if (reduction == 1) return fromPNGData(bytes, scale);
    ReducedPng reader;
    reader.bytes = bytes;
    // A sum of a block's 8-bit values stays within 32 bits.
    reader.reduction = std::min(reduction, 4096);
    reader.scale = scale;
    if (!readReducedPng(reader)) return nullptr;
    return reader.image;
}

// Each side must be between 1 and 8192.
bool Image::fitsDecodeCap(std::uint64_t width, std::uint64_t height) {
    constexpr std::uint64_t kMaxDecodedSide = 8192;
    static_assert(kMaxDecodedSide * kMaxDecodedSide == kMaxDecodedPixels);
    return width > 0 && height > 0 && width <= kMaxDecodedSide && height <= kMaxDecodedSide;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> Image::pngDeclaredSize(
    std::span<const std::uint8_t> head) {
    // Needs 24 bytes: kSignature at offset 0 and the chunk type "IHDR" at 12. Width and height are
    // big-endian at 16 and 20, so bytes 00 00 01 00 at 16 give a width of 256.
    static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (head.size() < 24 || std::memcmp(head.data(), kSignature, sizeof kSignature) != 0 ||
        std::memcmp(head.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    auto number = [&](std::size_t at) {
        return (std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
               (std::uint32_t{head[at + 2]} << 8) | std::uint32_t{head[at + 3]};
    };
    return std::pair{number(16), number(20)};
}

std::shared_ptr<const Image> Image::named(std::string_view name) {
    // Only images that loaded are cached, so a missing name is looked up again on each call.
    // Entries are never removed.
    static std::map<std::string, std::shared_ptr<const Image>, std::less<>> cache;
    const float screenScale = DeviceProfile::current().screenScale();
    // Keyed by the bundle too: a test may point the main bundle at another folder.
    const std::string key = Bundle::mainBundle().bundlePath().string() + '\n' + std::string(name) +
                            (screenScale >= 2 ? "@2x" : "@1x");
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    std::string stem(name), extension = ".png";
    const size_t dot = stem.rfind('.');
    // Only a dot after the last slash starts an extension: "icons/back.png" gives the stem
    // "icons/back", while "dir.v1/icon" keeps ".png".
    if (dot != std::string::npos && stem.find('/', dot) == std::string::npos) {
        extension = stem.substr(dot);
        stem.resize(dot);
    }
    const bool namedDouble = stem.ends_with("@2x");
    std::shared_ptr<const Image> image;
    if (screenScale >= 2 && !namedDouble) image = loadNamed(stem + "@2x" + extension, 2);
    if (!image) image = loadNamed(stem + extension, namedDouble ? 2 : 1);
    if (image) cache.emplace(key, image);
    return image;
}

Size Image::size() const {
    // In points: 200 pixels at scale 2 are 100 points.
    return {pixelWidth() / scale_, pixelHeight() / scale_};
}
int Image::pixelWidth() const {
    return pixels_->width;
}
int Image::pixelHeight() const {
    return pixels_->height;
}
PixelFormat Image::format() const {
    // Reading the format makes deferred pixels.
    return formatOf(surface());
}

std::shared_ptr<Image> Image::stretchable(int leftCapWidth, int topCapHeight) const {
    // The copy shares pixels_ and gets a serial of its own; negative caps become 0.
    auto copy = std::make_shared<Image>(pixels_, scale_);
    copy->leftCap_ = std::max(0, leftCapWidth);
    copy->topCap_ = std::max(0, topCapHeight);
    return copy;
}

std::shared_ptr<Image> Image::cropped(int x, int y, int width, int height) const {
    // Refuses crops that do not lie wholly inside the image. Comparing x with pixelWidth() − width
    // means x + width is never computed.
    if (width <= 0 || height <= 0 || x < 0 || y < 0) return nullptr;
    if (x > pixelWidth() - width || y > pixelHeight() - height) return nullptr;
    // A sheet sliced at launch is decoded when a slice is first drawn.
    auto pixels = std::make_shared<Deferred>();
    pixels->width = width;
    pixels->height = height;
    // Holds the source's Deferred, so the source lives as long as the crop and is decoded by the
    // crop's first draw if not before.
    pixels->make = [from = pixels_, x, y, width, height] {
        cairo_surface_t* source = from->get();
        cairo_surface_t* out =
            cairo_image_surface_create(cairo_image_surface_get_format(source), width, height);
        cairo_t* cr = cairo_create(out);
        // SOURCE copies the pixels exactly, alpha included, instead of blending them.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        // Offsetting by −x, −y puts the crop's corner at (0,0).
        cairo_set_source_surface(cr, source, -x, -y);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(out);
        return out;
    };
    return std::make_shared<Image>(std::move(pixels), scale_);
}

Rgba Image::pixel(int x, int y) const {
    return detail::readPixel(surface(), x, y);
}

bool Image::writePNG(const std::filesystem::path& path, std::string* error) const {
    const std::vector<uint8_t> png = pngData();
    // Empty bytes mean the encoding failed.
    if (png.empty()) {
        if (error) *error = "cannot write " + path.string() + ": the picture could not be encoded";
        return false;
    }
    return platform::writeFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), error, 0644);
}

std::vector<uint8_t> Image::pngData() const {
    return detail::pngBytes(surface());
}

Gradient::Gradient(std::vector<Color> colors, std::vector<float> locations) {
    // Locations are used only when there is one for each colour; otherwise the stops are spread
    // evenly. Three colours get 0, 0.5 and 1, and a single colour gets 0.
    const bool located = locations.size() == colors.size();
    for (size_t i = 0; i < colors.size(); ++i) {
        const float at =
            located ? locations[i]
            : colors.size() == 1
                ? 0.0f
                : static_cast<float>(static_cast<double>(i) / static_cast<double>(colors.size() - 1));
        stops_.push_back({at, std::move(colors[i])});
    }
}

bool Gradient::isDrawable() const {
    if (stops_.empty()) return false;
    return std::all_of(stops_.begin(), stops_.end(), [](const Stop& stop) {
        // Every stop must be finite and a plain colour, not a pattern.
        return std::isfinite(stop.location) && stop.color.isFinite() && !stop.color.isPattern();
    });
}

namespace {

bool finite(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

cairo_pattern_t* gradientPattern(cairo_pattern_t* pattern, const Gradient& gradient) {
    for (const Gradient::Stop& stop : gradient.stops()) {
        const Color& c = stop.color;
        // Locations and components are clamped to 0…1 before they reach cairo.
        auto unit = [](float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); };
        cairo_pattern_add_color_stop_rgba(pattern, unit(stop.location), unit(c.red), unit(c.green),
                                          unit(c.blue), unit(c.alpha));
    }
    return pattern;
}

// A length that reaches past every edge of the drawing from any point of it.
double farAway(cairo_t* cr, Point a, Point b) {
    double x0, y0, x1, y1;
    // Extents of the current clip, in user space.
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    auto reach = [&](Point p) {
        return std::max({std::fabs(p.x - x0), std::fabs(p.x - x1), std::fabs(p.y - y0), std::fabs(p.y - y1)});
    };
    // Twice the farthest reach plus the clip's width and height, plus 1, so shapes built with it
    // cover the whole clip from either point.
    return 2 * (std::max(reach(a), reach(b)) + (x1 - x0) + (y1 - y0)) + 1;
}

// The half plane on the side of the line through p (across direction d) that d points to.
void halfPlane(cairo_t* cr, Point p, double dx, double dy, double far) {
    // n is the normal scaled to far. The quadrilateral runs ±far along the line through p and far
    // in direction d.
    const double nx = -dy * far, ny = dx * far;
    cairo_move_to(cr, p.x + nx, p.y + ny);
    cairo_line_to(cr, p.x - nx, p.y - ny);
    cairo_line_to(cr, p.x - nx + dx * far, p.y - ny + dy * far);
    cairo_line_to(cr, p.x + nx + dx * far, p.y + ny + dy * far);
    cairo_close_path(cr);
}

cairo_line_cap_t cairoCap(LineCap cap) {
    switch (cap) {
        case LineCap::Round:
            return CAIRO_LINE_CAP_ROUND;
        case LineCap::Square:
            return CAIRO_LINE_CAP_SQUARE;
        case LineCap::Butt:
            break;
    }
    return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t cairoJoin(LineJoin join) {
    switch (join) {
        case LineJoin::Round:
            return CAIRO_LINE_JOIN_ROUND;
        case LineJoin::Bevel:
            return CAIRO_LINE_JOIN_BEVEL;
        case LineJoin::Miter:
            break;
    }
    return CAIRO_LINE_JOIN_MITER;
}

std::shared_ptr<cairo_surface_t> ownSurface(cairo_surface_t* surface) {
    return std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
}

}  // namespace

ImageContext::ImageContext(Size size, float scale, PixelFormat format)
    : size_(size), scale_(scale > 0 ? scale : DeviceProfile::current().screenScale()) {
    auto side = [this](float points) {
        const double pixels = std::ceil(static_cast<double>(points) * scale_);
        return std::isfinite(pixels) && pixels >= 1 && pixels <= kMaxSide ? static_cast<int>(pixels) : 1;
    };
    surface_ = cairo_image_surface_create(detail::cairoFormat(format), side(size.width), side(size.height));
    cr_ = cairo_create(surface_);
    // After this, drawing coordinates are in points.
    cairo_scale(cr_, scale_, scale_);
    cairo_set_line_width(cr_, 1);
}

ImageContext::~ImageContext() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void ImageContext::setLineWidth(float width) {
    // A width that is not positive or not finite is set as 0.
    cairo_set_line_width(cr_, width > 0 && std::isfinite(width) ? width : 0);
}
void ImageContext::setLineCap(LineCap cap) {
    cairo_set_line_cap(cr_, cairoCap(cap));
}
void ImageContext::setLineJoin(LineJoin join) {
    cairo_set_line_join(cr_, cairoJoin(join));
}
void ImageContext::setMiterLimit(float limit) {
    // A limit below 1 or not finite is ignored, and the previous limit stays.
    if (std::isfinite(limit) && limit >= 1) cairo_set_miter_limit(cr_, limit);
}

void ImageContext::setLineDash(float phase, const std::vector<float>& lengths) {
    // A pattern is used only when every length is finite and non-negative and at least one is
    // positive. An empty list or an unusable one turns dashing off.
    const bool usable =
        std::isfinite(phase) &&
        std::all_of(lengths.begin(), lengths.end(), [](float v) { return std::isfinite(v) && v >= 0; }) &&
        std::any_of(lengths.begin(), lengths.end(), [](float v) { return v > 0; });
    if (!usable) {
        cairo_set_dash(cr_, nullptr, 0, 0);
        return;
    }
    const std::vector<double> dashes(lengths.begin(), lengths.end());
    cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), phase);
}

void ImageContext::setBlendMode(BlendMode mode) {
    cairo_set_operator(cr_, detail::cairoOperator(mode));
}
void ImageContext::setAlpha(float alpha) {
    alpha_ = alpha;
}

void ImageContext::setShadow(Size offset, float blur, const Color& color) {
    const bool usable = std::isfinite(offset.width) && std::isfinite(offset.height) && std::isfinite(blur) &&
                        !color.isInvisible() && !color.isPattern();
    // An unusable shadow resets to Shadow{}; the blur is taken as its absolute value.
    shadow_ = usable ? Shadow{offset, std::fabs(blur), color} : Shadow{};
}

void ImageContext::clearShadow() {
    shadow_ = {};
}

template <class Draw>
void ImageContext::paint(Draw&& draw) {
    // Without a shadow or mask, the drawing goes straight onto the target.
    if (shadow_.color.isInvisible() && !mask_) {
        draw();
        return;
    }
    // Drawn alone first, so that the shadow and the mask act on the result as a whole.
    cairo_push_group(cr_);
    // Inside the group everything is drawn with OVER. Popping the group restores the caller's
    // blend mode, which then composites the group.
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    draw();
    cairo_pattern_t* body = cairo_pop_group(cr_);
    // The alpha is 1 here because draw already applied alpha_.
    composite(body, 1);
    cairo_pattern_destroy(body);
}

void ImageContext::composite(cairo_pattern_t* body, double alpha) {
    // An alpha that is zero, negative or NaN draws nothing, and an alpha above 1 counts as 1.
    if (!std::isfinite(alpha) || alpha <= 0) return;
    alpha = std::min(alpha, 1.0);
    // With a mask, shadow and body are grouped first so the mask cuts them together.
    if (mask_) cairo_push_group(cr_);
    if (!shadow_.color.isInvisible()) {
        // The offset and blur are given in device pixels: points × scale_, with the blur halved.
        detail::paintShadow(cr_, body, shadow_.offset.width * static_cast<double>(scale_),
                            shadow_.offset.height * static_cast<double>(scale_),
                            shadow_.blur * 0.5 * static_cast<double>(scale_), shadow_.color, alpha);
    }
    cairo_set_source(cr_, body);
    cairo_paint_with_alpha(cr_, alpha);
    if (!mask_) return;
    cairo_pattern_t* masked = cairo_pop_group(cr_);
    cairo_save(cr_);
    cairo_set_source(cr_, masked);
    // The identity matrix is needed because mask_ is in the target's device pixels, at the same
    // size as the surface.
    cairo_identity_matrix(cr_);
    cairo_mask_surface(cr_, mask_.get(), 0, 0);
    cairo_restore(cr_);
    cairo_pattern_destroy(masked);
}

void ImageContext::fillRect(const Rect& rect) {
    fillPath(Path::rect(rect));
}

void ImageContext::fillPath(const Path& path) {
    // A path that is not finite is skipped without drawing.
    if (!path.isFinite()) return;
    paint([&] {
        detail::appendPath(cr_, path);
        detail::fillCurrentPath(cr_, fill_, alpha_);
    });
}

void ImageContext::fillPathEvenOdd(const Path& path) {
    if (!path.isFinite()) return;
    paint([&] {
        // Saved and restored so the even-odd rule does not persist after this fill.
        cairo_save(cr_);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        detail::appendPath(cr_, path);
        detail::fillCurrentPath(cr_, fill_, alpha_);
        cairo_restore(cr_);
    });
}

void ImageContext::strokePath(const Path& path) {
    if (!path.isFinite()) return;
    paint([&] {
        detail::appendPath(cr_, path);
        detail::strokeCurrentPath(cr_, stroke_, alpha_, static_cast<float>(cairo_get_line_width(cr_)));
    });
}

void ImageContext::clearRect(const Rect& rect) {
    // Clears within the current clip and transform, bypassing paint, so alpha, shadow and mask
    // play no part.
    if (!rect.isFinite()) return;
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void ImageContext::drawImage(const Image& image, const Rect& rect) {
    paint([&] { detail::paintImage(cr_, image, rect, alpha_); });
}

void ImageContext::drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options) {
    // Equal ends give no direction, and nothing is drawn.
    if (!gradient.isDrawable() || !finite(start) || !finite(end) || start == end) return;
    if (!std::isfinite(alpha_) || alpha_ <= 0) return;
    const bool before = (options & kGradientDrawsBeforeStartLocation) != 0;
    const bool after = (options & kGradientDrawsAfterEndLocation) != 0;
    paint([&] {
        cairo_pattern_t* pattern =
            gradientPattern(cairo_pattern_create_linear(start.x, start.y, end.x, end.y), gradient);
        // With neither option set, nothing is drawn beyond the ends. With either one, the pattern
        // pads both ways and the clip below removes the side that should not carry on.
        cairo_pattern_set_extend(pattern, before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
        cairo_save(cr_);
        // With both options set, nothing is clipped.
        if (before != after) {
            // Padded both ways, then cut at the end that does not carry on.
            const double length = std::hypot(end.x - start.x, end.y - start.y);
            const double dx = (end.x - start.x) / length, dy = (end.y - start.y) / length;
            const double far = farAway(cr_, start, end);
            if (after) {
                // From (0,0) to (10,0), dx = 1 and the clip keeps x ≥ 0, removing the padding
                // before the start.
                halfPlane(cr_, start, dx, dy, far);
            } else {
                halfPlane(cr_, end, -dx, -dy, far);
            }
            cairo_clip(cr_);
        }
        cairo_set_source(cr_, pattern);
        // An alpha above 1 is drawn as 1.
        cairo_paint_with_alpha(cr_, std::min(1.0f, alpha_));
        cairo_restore(cr_);
        cairo_pattern_destroy(pattern);
    });
}

void ImageContext::drawRadialGradient(const Gradient& gradient, Point startCenter, float startRadius,
                                      Point endCenter, float endRadius, unsigned options) {
    if (!gradient.isDrawable() || !finite(startCenter) || !finite(endCenter)) return;
    if (!std::isfinite(startRadius) || !std::isfinite(endRadius) || startRadius < 0 || endRadius < 0) return;
    // Two zero radii give no gradient, and nothing is drawn.
    if (startRadius == 0 && endRadius == 0) return;
    if (!std::isfinite(alpha_) || alpha_ <= 0) return;
    const bool before = (options & kGradientDrawsBeforeStartLocation) != 0;
    const bool after = (options & kGradientDrawsAfterEndLocation) != 0;
    paint([&] {
        cairo_pattern_t* pattern =
            gradientPattern(cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius,
                                                        endCenter.x, endCenter.y, endRadius),
                            gradient);
        cairo_pattern_set_extend(pattern, before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
        cairo_save(cr_);
        // Before only: clipping to the end circle drops the padding beyond it.
        if (before && !after) {
            cairo_arc(cr_, endCenter.x, endCenter.y, endRadius, 0, 2 * std::numbers::pi);
            cairo_clip(cr_);
        } else if (after && !before && startRadius > 0) {
            const double far = farAway(cr_, startCenter, endCenter);
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_rectangle(cr_, startCenter.x - far, startCenter.y - far, 2 * far, 2 * far);
            cairo_arc(cr_, startCenter.x, startCenter.y, startRadius, 0, 2 * std::numbers::pi);
            cairo_clip(cr_);
        }
        cairo_set_source(cr_, pattern);
        cairo_paint_with_alpha(cr_, std::min(1.0f, alpha_));
        cairo_restore(cr_);
        cairo_pattern_destroy(pattern);
    });
}

void ImageContext::recordRun(std::string_view text, const Font& font, double x, double y) {
    // Recorded in untransformed points: user space is converted to device pixels, then divided by
    // the scale. At scale 2 after translate(10,0), x = 5 becomes 30 pixels, recorded as 15.
    cairo_user_to_device(cr_, &x, &y);
    runs_.push_back({std::string(text),
                     font,
                     {static_cast<float>(x / static_cast<double>(scale_)),
                      static_cast<float>(y / static_cast<double>(scale_))}});
}

void ImageContext::drawText(std::string_view text, const Rect& rect, const Font& font, const Color& color,
                            TextAlignment alignment) {
    if (text.empty() || !rect.isFinite()) return;
    paint([&] { detail::drawText(cr_, text, rect, font, color, alignment, alpha_); });
    // The recorded origin is computed apart from the drawing, by textOrigin with the same
    // arguments.
    const Point origin = detail::textOrigin(text, rect, font, alignment);
    recordRun(text, font, origin.x, origin.y);
}

Size ImageContext::drawText(std::string_view text, const Rect& rect, const Font& font, const Color& color,
                            TextAlignment alignment, LineBreakMode mode, int maxLines) {
    if (text.empty() || !rect.isFinite()) return {};
    Point origin;
    Size size;
    paint([&] {
        size =
            detail::drawTextInRect(cr_, text, rect, font, color, alignment, mode, maxLines, alpha_, &origin);
    });
    recordRun(text, font, origin.x, origin.y);
    return size;
}

Size ImageContext::drawText(std::string_view text, Point point, const Font& font, const Color& color) {
    if (text.empty() || !finite(point)) return {};
    // Measured first; the text is then drawn left-aligned in a rectangle of that size at point.
    const Size size = detail::measureText(text, font);
    paint([&] { detail::drawText(cr_, text, {point, size}, font, color, TextAlignment::Left, alpha_); });
    recordRun(text, font, point.x, point.y);
    return size;
}

void ImageContext::saveState() {
    cairo_save(cr_);
    // cairo's stack and saved_ grow together; restoreState pops both.
    saved_.push_back({fill_, stroke_, alpha_, shadow_, mask_});
}

void ImageContext::restoreState() {
    // A restore never reaches past the beginning of an open transparency layer.
    if (saved_.empty() || (!layers_.empty() && saved_.size() <= layers_.back())) return;
    cairo_restore(cr_);
    State& state = saved_.back();
    fill_ = state.fill;
    stroke_ = state.stroke;
    alpha_ = state.alpha;
    shadow_ = state.shadow;
    mask_ = std::move(state.mask);
    saved_.pop_back();
}

// Non-finite or singular steps are skipped: they would put the Cairo context in an error state.
void ImageContext::translate(float x, float y) {
    if (std::isfinite(x) && std::isfinite(y)) cairo_translate(cr_, x, y);
}
void ImageContext::scaleBy(float sx, float sy) {
    if (std::isfinite(sx) && std::isfinite(sy) && sx != 0 && sy != 0) cairo_scale(cr_, sx, sy);
}
void ImageContext::rotate(float angle) {
    if (std::isfinite(angle)) cairo_rotate(cr_, angle);
}

void ImageContext::clip(const Path& path) {
    if (!path.isFinite()) {
        // Nothing sensible to keep: everything is clipped away.
        cairo_reset_clip(cr_);
        cairo_rectangle(cr_, 0, 0, 0, 0);
        cairo_clip(cr_);
        return;
    }
    detail::appendPath(cr_, path);
    // The new clip is intersected with the current one.
    cairo_clip(cr_);
}

void ImageContext::clipToMask(const Rect& rect, const Image& mask) {
    // Coverage has the target's pixel size, and the mask is drawn through the current matrix, so
    // mask_ is always in device pixels.
    cairo_surface_t* coverage = cairo_image_surface_create(
        CAIRO_FORMAT_A8, cairo_image_surface_get_width(surface_), cairo_image_surface_get_height(surface_));
    if (cairo_surface_status(coverage) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(coverage);
        return;
    }
    cairo_t* cr = cairo_create(coverage);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr_, &ctm);
    cairo_set_matrix(cr, &ctm);
    // A rectangle that is not finite leaves the coverage at zero, which masks everything away.
    if (rect.isFinite()) detail::paintImage(cr, mask, rect, 1);
    if (mask_) {
        // Within an earlier mask clip only.
        cairo_identity_matrix(cr);
        // DEST_IN keeps coverage only where the earlier mask had it, intersecting the two.
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_surface(cr, mask_.get(), 0, 0);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(coverage);
    // Replaces the current mask; saved_ entries keep their own reference to the earlier one.
    mask_ = ownSurface(coverage);
}

void ImageContext::beginTransparencyLayer() {
    saveState();
    // Recorded after the layer's own save, so restoreState cannot pop it from inside the layer.
    layers_.push_back(saved_.size());
    cairo_push_group(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    alpha_ = 1;
    shadow_ = {};
    // The layer starts with alpha 1, no shadow and no mask. The outer settings act when the layer
    // is composited.
    mask_.reset();
}

void ImageContext::endTransparencyLayer() {
    if (layers_.empty()) return;
    // Unwinds saves left open inside the layer, down to the layer's own save.
    while (saved_.size() > layers_.back()) {
        cairo_restore(cr_);
        saved_.pop_back();
    }
    // Popping the group before restoreState matches the order of the pushes: the layer's own save,
    // then the group.
    cairo_pattern_t* body = cairo_pop_group(cr_);
    layers_.pop_back();
    restoreState();
    // restoreState has just brought back the outer alpha, shadow and mask, and these composite the
    // layer.
    composite(body, alpha_);
    cairo_pattern_destroy(body);
}

std::shared_ptr<Image> ImageContext::image() const {
    // Copies the pixels into a new image with SOURCE, so the context stays usable afterwards.
    cairo_surface_flush(surface_);
    auto copy = Image::create(cairo_image_surface_get_width(surface_),
                              cairo_image_surface_get_height(surface_), formatOf(surface_), scale_);
    if (!copy) return nullptr;
    cairo_t* cr = cairo_create(copy->surface());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copy->surface());
    return copy;
}

std::shared_ptr<Image> ImageContext::takeImage() {
    QV_ASSERT(surface_ != nullptr, "the image of a spent drawing context taken again");
    // Hands the surface over to the image: afterwards the context has neither a cairo context nor
    // a surface.
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_flush(surface_);
    cairo_surface_t* surface = std::exchange(surface_, nullptr);
    // A surface in an error state gives null.
    return adopt(surface, scale_);
}

}  // namespace platform::ui
