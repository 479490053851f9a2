#include "ui/services/Photos.h"

#include "platform/Base64.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"

#include <jerror.h>
#include <jpeglib.h>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace platform::ui {

namespace {

constexpr uintmax_t kMaximumFileSize = 64u << 20;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

void setWhy(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

bool fits(std::uint64_t width, std::uint64_t height, std::string* why) {
    if (Image::fitsDecodeCap(width, height)) return true;
    setWhy(why, "a picture of " + std::to_string(width) + " × " + std::to_string(height) +
                    " pixels is larger than allowed");
    return false;
}

// How many times smaller a picture may be decoded and still have cover pixels on its shorter side.
int reductionFor(std::uint64_t width, std::uint64_t height, int cover) {
    if (cover <= 0) return 1;
    return static_cast<int>(std::max<std::uint64_t>(1, std::min(width, height) / std::uint64_t(cover)));
}

std::shared_ptr<Image> decodePng(const std::vector<uint8_t>& bytes, std::string* why, int cover) {
    // The size is in the header chunk right after the signature: checked before any pixel is made.
    const auto size = Image::pngDeclaredSize(bytes);
    if (!size) {
        setWhy(why, "a damaged PNG file");
        return nullptr;
    }
    if (!fits(size->first, size->second, why)) return nullptr;
    auto image = Image::fromPNGDataReduced(bytes, reductionFor(size->first, size->second, cover));
    if (!image) setWhy(why, "a damaged PNG file");
    return image;
}

// EXIF is a TIFF file inside the APP1 segment, after "Exif\0\0": a byte order ("II" little-endian, "MM"
// big-endian), 42, and the offset of the first directory (IFD0); a directory is a count of 12-byte
// entries (tag, type, count, value or offset), offsets counting from the TIFF header.
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

struct TiffBytes {
    std::span<const uint8_t> bytes;
    bool little = false;

    // Nothing when the bytes do not reach that far.
    std::optional<std::uint32_t> number(std::size_t at, int width) const {
        if (at > bytes.size() || bytes.size() - at < std::size_t(width)) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            const std::uint32_t byte = bytes[at + std::size_t(little ? width - 1 - i : i)];
            value = value << 8 | byte;
        }
        return value;
    }
};

// Where each stored pixel of a width × height picture goes, the picture turned as an EXIF orientation
// says: the first pixel of stored row y at start, each next one step further (in pixels of a surface
// of stride pixels a row; the turned picture is height × width for 5 to 8).
struct Placement {
    std::ptrdiff_t start, step;
};
Placement placementOf(int orientation, std::ptrdiff_t width, std::ptrdiff_t height, std::ptrdiff_t y,
                      std::ptrdiff_t stride) {
    switch (orientation) {
        case 2:  // mirrored left to right
            return {y * stride + width - 1, -1};
        case 3:  // turned half a turn
            return {(height - 1 - y) * stride + width - 1, -1};
        case 4:  // mirrored top to bottom
            return {(height - 1 - y) * stride, 1};
        case 5:  // mirrored along the diagonal from the top left
            return {y, stride};
        case 6:  // to be turned a quarter clockwise
            return {height - 1 - y, stride};
        case 7:  // mirrored along the other diagonal
            return {(width - 1) * stride + height - 1 - y, -stride};
        case 8:  // to be turned a quarter anticlockwise
            return {(width - 1) * stride + y, -stride};
        default:
            return {y * stride, 1};
    }
}

struct JpegErrors {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    const char* overBudget;     // why the scans were given up; null while they are within budget
    int scan;                   // the last scan counted
    std::uint64_t blockVisits;  // the blocks of every scan so far, each counted once a scan
};

// libjpeg reports a fatal error by calling this; it must not return, so it jumps back to the decoder.
void jpegFailed(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings about what surrounds the pixels, none of which are lost: a later JFIF revision, an Adobe
// transform code of a later version, a damaged colour profile (not used here), and stray bytes after the
// last scan, before the end marker, as some cameras write.
bool leavesThePixelsWhole(const jpeg_error_mgr& manager) {
    switch (manager.msg_code) {
        case JWRN_JFIF_MAJOR:
        case JWRN_ADOBE_XFORM:
        case JWRN_BOGUS_ICC:
            return true;
        case JWRN_EXTRANEOUS_DATA:
            return manager.msg_parm.i[1] == JPEG_EOI;
        default:
            return false;
    }
}

// A corrupt-data warning (a truncated file, a bad marker) leaves grey where pixels are missing: such a
// file counts as damaged rather than shown half.
void jpegWarning(j_common_ptr info, int level) {
    if (level >= 0 || leavesThePixelsWhole(*info->err)) return;
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (!errors->message[0]) info->err->format_message(info, errors->message);
}

// One decoded pixel as the picture holds it: RGB as it comes, or the inks of a CMYK (or YCCK) file,
// stored inverted (0 the full ink) when an Adobe marker says the file follows its convention, as every
// program that writes CMYK JPEGs does.
inline uint32_t rgbOf(const JSAMPLE* p, bool cmyk, bool inverted) {
    if (!cmyk) return 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    auto lit = [&](int i) { return uint32_t(inverted ? p[i] : 255 - p[i]); };
    const uint32_t k = lit(3);
    auto channel = [&](int i) { return (lit(i) * k + 127) / 255; };
    return 0xff000000u | channel(0) << 16 | channel(1) << 8 | channel(2);
}

// Called as the decoder reads each part of a scan: a file past the scan cap, or whose scans have walked
// more blocks than the budget, is given up at once.
void jpegProgress(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number == errors->scan) return;
    errors->scan = decompress->input_scan_number;
    for (int i = 0; i < decompress->comps_in_scan; ++i) {
        const jpeg_component_info* component = decompress->cur_comp_info[i];
        if (component)
            errors->blockVisits += std::uint64_t{component->width_in_blocks} * component->height_in_blocks;
    }
    if (errors->scan > kMaximumJpegScans) {
        errors->overBudget = "a JPEG file of more than 1000 scans";
    } else if (errors->blockVisits > kMaximumJpegBlockVisits) {
        errors->overBudget = "a JPEG file whose scans go over its picture more times than allowed";
    } else {
        return;
    }
    std::longjmp(errors->jump, 1);
}

// The orientation of the first APP1 segment that holds an EXIF block.
int jpegOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6 ||
            std::memcmp(marker->data, "Exif\0\0", 6) != 0)
            continue;
        return exifOrientation(std::span<const uint8_t>(marker->data, marker->data_length));
    }
    return 1;
}

// Kept free of objects with destructors between setjmp and longjmp: the caller owns the image. With
// cover > 0, decoded at the smallest scale (whole, a half, a quarter or an eighth) whose shorter side
// still has cover pixels. The picture is turned as its EXIF orientation says as its rows come.
bool decodeJpegInto(const std::vector<uint8_t>& bytes, std::shared_ptr<Image>& image, std::string* why,
                    int cover = 0) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.emit_message = jpegWarning;
    errors.message[0] = 0;
    errors.overBudget = nullptr;
    errors.scan = 0;
    errors.blockVisits = 0;
    errors.progress.progress_monitor = jpegProgress;
    if (setjmp(errors.jump)) {
        const bool tooLarge = info.err->msg_code == JERR_NO_BACKING_STORE;
        jpeg_destroy_decompress(&info);
        setWhy(why, errors.overBudget ? std::string(errors.overBudget)
                    : tooLarge ? std::string("a JPEG file that needs more memory to decode than allowed")
                               : std::string("a damaged JPEG file: ") + errors.message);
        image.reset();
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &errors.progress;
    // A progressive file keeps every coefficient of the picture while it decodes: no more than the
    // decoded pixels may take, or a few hundred bytes would ask for gigabytes.
    info.mem->max_memory_to_use = static_cast<long>(Image::kMaxDecodedPixels * 4);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    // The EXIF blocks, for the orientation (no larger than the file they come from).
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&info, TRUE);
    if (!fits(info.image_width, info.image_height, why)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const int orientation = jpegOrientation(info);
    // libjpeg turns no inks into RGB: they come as they are and are mixed here.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool inverted = info.saw_Adobe_marker != 0;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    if (cover > 0) {
        const unsigned shorter = std::min(info.image_width, info.image_height);
        unsigned denominator = 8;
        while (denominator > 1 && shorter / denominator < unsigned(cover)) denominator /= 2;
        info.scale_num = 1;
        info.scale_denom = denominator;
    }
    jpeg_start_decompress(&info);
    const bool turned = orientation >= 5;
    image = Image::create(int(turned ? info.output_height : info.output_width),
                          int(turned ? info.output_width : info.output_height), PixelFormat::RGB24);
    if (!image) {
        jpeg_destroy_decompress(&info);
        setWhy(why, "no memory for the picture");
        return false;
    }
    cairo_surface_t* surface = image->surface();
    cairo_surface_flush(surface);
    auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
    const std::ptrdiff_t stride = cairo_image_surface_get_stride(surface) / 4;
    const int components = cmyk ? 4 : 3;
    // From libjpeg's own pool, which jpeg_destroy_decompress frees: a damaged file leaves by a long jump.
    JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                info.output_width * JDIMENSION(components), 1);
    while (info.output_scanline < info.output_height) {
        const unsigned y = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        const Placement at =
            placementOf(orientation, info.output_width, info.output_height, std::ptrdiff_t(y), stride);
        uint32_t* out = pixels + at.start;
        const JSAMPLE* in = rows[0];
        for (unsigned x = 0; x < info.output_width; ++x, out += at.step, in += components)
            *out = rgbOf(in, cmyk, inverted);
    }
    cairo_surface_mark_dirty(surface);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (errors.message[0]) {
        setWhy(why, std::string("a damaged JPEG file: ") + errors.message);
        image.reset();
        return false;
    }
    return true;
}

// Which source pixels (from the first, with their weights) make each of out pixels along an axis of
// length pixels: a tent as wide on either side of the out pixel's centre as the step between out pixels,
// and two pixels at least (the narrowest that sums a 1-pixel alternation to its mean whatever its
// phase), so that detail finer than the step fades to its mean rather than beating against it as
// moiré. An axis kept at its length is copied.
struct Spans {
    std::vector<int> first, count;
    std::vector<float> weights;  // count[i] a pixel, in order; each out pixel's sum to 1
};
Spans tentSpans(int length, int out) {
    Spans spans;
    const double step = double(length) / out, radius = std::max(2.0, step);
    for (int i = 0; i < out; ++i) {
        if (out == length) {
            spans.first.push_back(i);
            spans.count.push_back(1);
            spans.weights.push_back(1);
            continue;
        }
        const double centre = (i + 0.5) * step;
        const int first = std::max(0, int(std::floor(centre - radius))),
                  last = std::min(length - 1, int(std::ceil(centre + radius)));
        double total = 0;
        std::vector<double> w;
        for (int p = first; p <= last; ++p) {
            w.push_back(std::max(0.0, 1 - std::fabs(p + 0.5 - centre) / radius));
            total += w.back();
        }
        spans.first.push_back(first);
        spans.count.push_back(last - first + 1);
        for (const double v : w) spans.weights.push_back(float(total > 0 ? v / total : 0));
    }
    return spans;
}

// The part (x, y, width, height) of source, no smaller than out each way, brought down to out: each
// pixel a weighted average of the pixels about it (premultiplied, as the pixels are).
void filteredDown(cairo_surface_t* source, int x, int y, int width, int height, cairo_surface_t* out) {
    const int outWidth = cairo_image_surface_get_width(out), outHeight = cairo_image_surface_get_height(out);
    const bool opaque = cairo_image_surface_get_format(source) == CAIRO_FORMAT_RGB24;
    const unsigned char* in = cairo_image_surface_get_data(source);
    const int inStride = cairo_image_surface_get_stride(source);
    unsigned char* to = cairo_image_surface_get_data(out);
    const int outStride = cairo_image_surface_get_stride(out);
    const Spans across = tentSpans(width, outWidth), down = tentSpans(height, outHeight);
    std::vector<float> row(size_t(outWidth) * 4), sum(size_t(outWidth) * 4);
    size_t downWeight = 0;
    for (int oy = 0; oy < outHeight; ++oy) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int j = 0; j < down.count[size_t(oy)]; ++j) {
            const float wy = down.weights[downWeight++];
            const auto* line =
                reinterpret_cast<const uint32_t*>(in + ptrdiff_t(y + down.first[size_t(oy)] + j) * inStride) +
                x;
            // The line brought down across, then added in with its weight.
            std::fill(row.begin(), row.end(), 0.0f);
            size_t acrossWeight = 0;
            for (int ox = 0; ox < outWidth; ++ox) {
                float* p = &row[size_t(ox) * 4];
                for (int i = 0; i < across.count[size_t(ox)]; ++i) {
                    const float wx = across.weights[acrossWeight++];
                    const uint32_t v = line[across.first[size_t(ox)] + i];
                    p[0] += wx * float((v >> 16) & 0xff);
                    p[1] += wx * float((v >> 8) & 0xff);
                    p[2] += wx * float(v & 0xff);
                    p[3] += wx * float(opaque ? 0xffu : v >> 24);
                }
            }
            for (size_t k = 0; k < sum.size(); ++k) sum[k] += wy * row[k];
        }
        auto* target = reinterpret_cast<uint32_t*>(to + ptrdiff_t(oy) * outStride);
        for (int ox = 0; ox < outWidth; ++ox) {
            const float* p = &sum[size_t(ox) * 4];
            auto byte = [](float v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
            const uint32_t a = byte(p[3]);
            // Premultiplied colours never exceed their alpha.
            target[ox] = a << 24 | std::min(a, byte(p[0])) << 16 | std::min(a, byte(p[1])) << 8 |
                         std::min(a, byte(p[2]));
        }
    }
}

// The part (x, y, width, height) of image drawn into a new one of outWidth × outHeight pixels at scale:
// shrunk through a tent filter (fine detail turns to its mean colour, not to moiré), enlarged with
// cairo's good filter, its edges padded rather than faded.
std::shared_ptr<Image> resampled(const Image& image, int x, int y, int width, int height, int outWidth,
                                 int outHeight, float scale) {
    auto out = Image::create(outWidth, outHeight, PixelFormat::ARGB32, scale);
    if (!out || width <= 0 || height <= 0) return nullptr;
    cairo_surface_t* source = image.surface();
    cairo_surface_flush(source);
    cairo_surface_flush(out->surface());
    const cairo_format_t format = cairo_image_surface_get_format(source);
    if (outWidth <= width && outHeight <= height &&
        (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
        filteredDown(source, x, y, width, height, out->surface());
        cairo_surface_mark_dirty(out->surface());
        return out;
    }
    cairo_t* cr = cairo_create(out->surface());
    cairo_scale(cr, double(outWidth) / width, double(outHeight) / height);
    cairo_set_source_surface(cr, source, -x, -y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out->surface());
    return out;
}

// The centred square of image, side × side pixels.
std::shared_ptr<Image> squareThumbnail(const Image& image, int side, float scale) {
    const int w = image.pixelWidth(), h = image.pixelHeight(), crop = std::min(w, h);
    return resampled(image, (w - crop) / 2, (h - crop) / 2, crop, crop, side, side, scale);
}

// A photo file's bytes; empty, with why, for a file too large to be a photo or one that cannot be read.
std::optional<std::vector<uint8_t>> readPhotoFile(const std::filesystem::path& path, std::string* why) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) > kMaximumFileSize) {
        setWhy(why, "the file is too large");
        return std::nullopt;
    }
    auto text = readWholeFile(path, why);
    if (!text) return std::nullopt;
    return std::vector<uint8_t>(text->begin(), text->end());
}

bool isPng(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0;
}

bool isJpeg(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

std::string unfoldedLines(std::string_view text) {
    // vCard lines continue on the next line when it starts with a blank.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') continue;
        if (text[i] == '\n' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string upperCased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::shared_ptr<Image> decodePhoto(const std::vector<uint8_t>& bytes, std::string* why, int cover) {
    if (isPng(bytes)) return decodePng(bytes, why, cover);
    if (isJpeg(bytes)) {
        std::shared_ptr<Image> image;
        decodeJpegInto(bytes, image, why, cover);
        return image;
    }
    setWhy(why, "neither a PNG nor a JPEG file");
    return nullptr;
}

int exifOrientation(std::span<const uint8_t> block) {
    if (block.size() < 6 || std::memcmp(block.data(), "Exif\0\0", 6) != 0) return 1;
    TiffBytes tiff{block.subspan(6)};
    if (tiff.bytes.size() < 8) return 1;
    if (tiff.bytes[0] == 'I' && tiff.bytes[1] == 'I') {
        tiff.little = true;
    } else if (tiff.bytes[0] != 'M' || tiff.bytes[1] != 'M') {
        return 1;
    }
    const auto magic = tiff.number(2, 2), directory = tiff.number(4, 4);
    if (magic != 42u || !directory) return 1;
    const auto count = tiff.number(*directory, 2);
    if (!count) return 1;
    // Entries past the end of the bytes (a count that lies) are not read.
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::size_t entry = std::size_t(*directory) + 2 + std::size_t(i) * 12;
        const auto tag = tiff.number(entry, 2), type = tiff.number(entry + 2, 2),
                   values = tiff.number(entry + 4, 4), value = tiff.number(entry + 8, 2);
        if (!tag || !type || !values || !value) return 1;
        if (*tag != kOrientationTag) continue;
        if (*type != kShortType || *values != 1 || *value < 1 || *value > 8) return 1;
        return static_cast<int>(*value);
    }
    return 1;
}

std::shared_ptr<Image> decodePhotoThumbnail(const std::vector<uint8_t>& bytes, int side, float scale,
                                            std::string* why) {
    if (side <= 0) return nullptr;
    const auto decoded = decodePhoto(bytes, why, side);
    return decoded ? squareThumbnail(*decoded, side, scale) : nullptr;
}

std::shared_ptr<Image> scaledImage(const Image& image, int width, int height) {
    return resampled(image, 0, 0, image.pixelWidth(), image.pixelHeight(), width, height, image.scale());
}

std::shared_ptr<const Image> scaledToFit(const std::shared_ptr<const Image>& image, int longestSide) {
    if (!image || longestSide <= 0) return image;
    const int longest = std::max(image->pixelWidth(), image->pixelHeight());
    if (longest <= longestSide) return image;
    const double ratio = static_cast<double>(longestSide) / longest;
    auto side = [ratio](int pixels) { return std::max(1, static_cast<int>(std::lround(pixels * ratio))); };
    return scaledImage(*image, side(image->pixelWidth()), side(image->pixelHeight()));
}

std::shared_ptr<const Image> decodePhotoToFit(const std::vector<uint8_t>& bytes, int longestSide,
                                              std::string* why) {
    return scaledToFit(decodePhoto(bytes, why, longestSide), longestSide);
}

std::shared_ptr<Image> squareCrop(const Image& image) {
    const int w = image.pixelWidth(), h = image.pixelHeight();
    const int side = std::min(w, h);
    return image.cropped((w - side) / 2, (h - side) / 2, side, side);
}

std::filesystem::path photosFolder() {
    return Folders::applicationSupport() / "Photos";
}

std::vector<std::filesystem::path> photoFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string extension = upperCased(entry.path().extension().string());
        if (!entry.is_regular_file(ec) ||
            (extension != ".PNG" && extension != ".JPG" && extension != ".JPEG"))
            continue;
        if (std::filesystem::file_size(entry.path(), ec) > kMaximumFileSize) {
            log(LogLevel::Warning,
                "photos: " + entry.path().filename().string() + " is left out: the file is too large");
            continue;
        }
        paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::shared_ptr<Image> loadPhoto(const std::filesystem::path& path, std::string* why, int cover) {
    const auto bytes = readPhotoFile(path, why);
    return bytes ? decodePhoto(*bytes, why, cover) : nullptr;
}

std::shared_ptr<Image> loadPhotoThumbnail(const std::filesystem::path& path, int side, float scale,
                                          std::string* why) {
    const auto bytes = readPhotoFile(path, why);
    return bytes ? decodePhotoThumbnail(*bytes, side, scale, why) : nullptr;
}

std::vector<Person> VCardContactsProvider::parse(std::string_view text) {
    std::vector<Person> people;
    std::optional<Person> card;
    const std::string lines = unfoldedLines(text);
    size_t pos = 0;
    while (pos < lines.size()) {
        size_t end = lines.find('\n', pos);
        if (end == std::string::npos) end = lines.size();
        const std::string_view line(lines.data() + pos, end - pos);
        pos = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = upperCased(line.substr(0, colon));
        const std::string_view value = line.substr(colon + 1);
        const std::string property = name.substr(0, name.find(';'));
        if (name == "BEGIN" && upperCased(value) == "VCARD") {
            card = Person{};
        } else if (name == "END" && upperCased(value) == "VCARD" && card) {
            people.push_back(std::move(*card));
            card.reset();
        } else if (card && property == "FN") {
            card->name = std::string(value);
        } else if (card && property == "PHOTO") {
            std::string_view data = value;
            // vCard 4: "data:image/png;base64,..."; vCard 3: "PHOTO;ENCODING=b;TYPE=PNG:...".
            if (data.substr(0, 5) == "data:") {
                const size_t comma = data.find(',');
                if (comma == std::string_view::npos ||
                    data.substr(0, comma).find(";base64") == std::string_view::npos)
                    continue;
                data = data.substr(comma + 1);
            } else if (name.find("ENCODING=B") == std::string::npos) {
                continue;
            }
            card->imageData = base64Decode(data);
        }
    }
    return people;
}

std::vector<Person> VCardContactsProvider::people() const {
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec))
        if (entry.is_regular_file(ec) && upperCased(entry.path().extension().string()) == ".VCF")
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<Person> people;
    for (const auto& path : paths) {
        if (std::filesystem::file_size(path, ec) > kMaximumFileSize) continue;
        if (auto text = readWholeFile(path))
            for (auto& person : parse(*text)) people.push_back(std::move(person));
    }
    return people;
}

}  // namespace platform::ui
