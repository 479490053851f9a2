#include "ui/services/Photos.h"

#include "platform/Base64.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"

#include <jerror.h>
#include <jpeglib.h>
#include <algorithm>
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

bool fits(long width, long height, std::string* why) {
    if (width > 0 && height > 0 && width <= kMaximumPhotoSide && height <= kMaximumPhotoSide) return true;
    setWhy(why, "a picture of " + std::to_string(width) + " × " + std::to_string(height) +
                    " pixels is larger than allowed");
    return false;
}

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::shared_ptr<Image> decodePng(const std::vector<uint8_t>& bytes, std::string* why) {
    // The size is in the header chunk right after the signature: checked before any pixel is made.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        setWhy(why, "a damaged PNG file");
        return nullptr;
    }
    if (!fits(bigEndian32(bytes.data() + 16), bigEndian32(bytes.data() + 20), why)) return nullptr;
    auto image = Image::fromPNGData(bytes);
    if (!image) setWhy(why, "a damaged PNG file");
    return image;
}

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg reports a fatal error by calling this; it must not return, so it jumps back to the decoder.
void jpegFailed(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// A corrupt-data warning (a truncated file, a bad marker) leaves grey where pixels are missing: such a
// file counts as damaged rather than shown half.
void jpegWarning(j_common_ptr info, int level) {
    if (level >= 0) return;
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (!errors->message[0]) info->err->format_message(info, errors->message);
}

// Kept free of objects with destructors between setjmp and longjmp: the caller owns the image. With
// cover > 0, decoded at the smallest scale (whole, a half, a quarter or an eighth) whose shorter side
// still has cover pixels.
bool decodeJpegInto(const std::vector<uint8_t>& bytes, std::shared_ptr<Image>& image, std::string* why,
                    int cover = 0) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.emit_message = jpegWarning;
    errors.message[0] = 0;
    if (setjmp(errors.jump)) {
        const bool tooLarge = info.err->msg_code == JERR_NO_BACKING_STORE;
        jpeg_destroy_decompress(&info);
        setWhy(why, tooLarge ? std::string("a JPEG file that needs more memory to decode than allowed")
                             : std::string("a damaged JPEG file: ") + errors.message);
        image.reset();
        return false;
    }
    jpeg_create_decompress(&info);
    // A progressive file keeps every coefficient of the picture while it decodes: no more than the
    // decoded pixels may take, or a few hundred bytes would ask for gigabytes.
    info.mem->max_memory_to_use = static_cast<long>(Image::kMaxDecodedPixels * 4);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    if (!fits(info.image_width, info.image_height, why)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    if (cover > 0) {
        const unsigned shorter = std::min(info.image_width, info.image_height);
        unsigned denominator = 8;
        while (denominator > 1 && shorter / denominator < unsigned(cover)) denominator /= 2;
        info.scale_num = 1;
        info.scale_denom = denominator;
    }
    jpeg_start_decompress(&info);
    image = Image::create(int(info.output_width), int(info.output_height), PixelFormat::RGB24);
    if (!image) {
        jpeg_destroy_decompress(&info);
        setWhy(why, "no memory for the picture");
        return false;
    }
    cairo_surface_t* surface = image->surface();
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<JSAMPLE> row(size_t(info.output_width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const unsigned y = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        auto* out = reinterpret_cast<uint32_t*>(pixels + size_t(y) * stride);
        for (unsigned x = 0; x < info.output_width; ++x)
            out[x] =
                0xff000000u | uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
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

// The centred square of image, side × side pixels: filtered down as a box filter does, its edges
// padded rather than faded.
std::shared_ptr<Image> squareThumbnail(const Image& image, int side, float scale) {
    auto thumbnail = Image::create(side, side, PixelFormat::ARGB32, scale);
    if (!thumbnail) return nullptr;
    const int w = image.pixelWidth(), h = image.pixelHeight(), crop = std::min(w, h);
    cairo_t* cr = cairo_create(thumbnail->surface());
    cairo_scale(cr, double(side) / crop, double(side) / crop);
    cairo_set_source_surface(cr, image.surface(), -((w - crop) / 2), -((h - crop) / 2));
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(thumbnail->surface());
    return thumbnail;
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

std::shared_ptr<Image> decodePhoto(const std::vector<uint8_t>& bytes, std::string* why) {
    if (isPng(bytes)) return decodePng(bytes, why);
    if (isJpeg(bytes)) {
        std::shared_ptr<Image> image;
        decodeJpegInto(bytes, image, why);
        return image;
    }
    setWhy(why, "neither a PNG nor a JPEG file");
    return nullptr;
}

std::shared_ptr<Image> decodePhotoThumbnail(const std::vector<uint8_t>& bytes, int side, float scale,
                                            std::string* why) {
    if (side <= 0) return nullptr;
    std::shared_ptr<Image> decoded;
    if (isJpeg(bytes)) {
        decodeJpegInto(bytes, decoded, why, side);
    } else {
        decoded = decodePhoto(bytes, why);
    }
    return decoded ? squareThumbnail(*decoded, side, scale) : nullptr;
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

std::shared_ptr<Image> loadPhoto(const std::filesystem::path& path, std::string* why) {
    const auto bytes = readPhotoFile(path, why);
    return bytes ? decodePhoto(*bytes, why) : nullptr;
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
