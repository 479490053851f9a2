#include "ui/Image.h"

#include "platform/Bundle.h"
#include "ui/CairoSupport.h"
#include "ui/DeviceProfile.h"

#include <cmath>
#include <cstring>
#include <map>

namespace platform::ui {
namespace {

// Cairo image surfaces are limited to 32767 pixels a side.
constexpr int kMaxSide = 32767;

struct ByteReader {
    const std::vector<uint8_t>* bytes;
    size_t offset = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<ByteReader*>(closure);
    if (reader->bytes->size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes->data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<Image> adopt(cairo_surface_t* surface, float scale) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::make_shared<Image>(surface, scale > 0 ? scale : 1);
}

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

std::shared_ptr<const Image> loadNamed(const std::string& file, float scale) {
    auto path = Bundle::mainBundle().pathForResource(file, "");
    if (!path) return nullptr;
    return Image::fromPNGFile(*path, scale);
}

}  // namespace

Image::Image(cairo_surface_t* surface, float scale) : surface_(surface), scale_(scale) {}

Image::~Image() {
    cairo_surface_destroy(surface_);
}

std::shared_ptr<Image> Image::create(int pixelWidth, int pixelHeight, PixelFormat format, float scale) {
    if (pixelWidth <= 0 || pixelHeight <= 0 || pixelWidth > kMaxSide || pixelHeight > kMaxSide)
        return nullptr;
    if (!(scale > 0) || !std::isfinite(scale)) return nullptr;
    return adopt(cairo_image_surface_create(detail::cairoFormat(format), pixelWidth, pixelHeight), scale);
}

std::shared_ptr<Image> Image::fromPNGFile(const std::filesystem::path& path, float scale) {
    return adopt(cairo_image_surface_create_from_png(path.c_str()), scale);
}

std::shared_ptr<Image> Image::fromPNGData(const std::vector<uint8_t>& bytes, float scale) {
    ByteReader reader{&bytes};
    return adopt(cairo_image_surface_create_from_png_stream(readBytes, &reader), scale);
}

std::shared_ptr<const Image> Image::named(std::string_view name) {
    static std::map<std::string, std::shared_ptr<const Image>, std::less<>> cache;
    const float screenScale = DeviceProfile::current().screenScale();
    // Keyed by the bundle too: a test may point the main bundle at another folder.
    const std::string key = Bundle::mainBundle().bundlePath().string() + '\n' + std::string(name) +
                            (screenScale >= 2 ? "@2x" : "@1x");
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    std::string stem(name), extension = ".png";
    const size_t dot = stem.rfind('.');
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
    return {pixelWidth() / scale_, pixelHeight() / scale_};
}
int Image::pixelWidth() const {
    return cairo_image_surface_get_width(surface_);
}
int Image::pixelHeight() const {
    return cairo_image_surface_get_height(surface_);
}
PixelFormat Image::format() const {
    return formatOf(surface_);
}

std::shared_ptr<Image> Image::cropped(int x, int y, int width, int height) const {
    if (width <= 0 || height <= 0 || x < 0 || y < 0) return nullptr;
    if (x > pixelWidth() - width || y > pixelHeight() - height) return nullptr;
    auto out = create(width, height, format(), scale_);
    if (!out) return nullptr;
    cairo_t* cr = cairo_create(out->surface());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface_, -x, -y);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out->surface());
    return out;
}

Rgba Image::pixel(int x, int y) const {
    return detail::readPixel(surface_, x, y);
}

bool Image::writePNG(const std::filesystem::path& path) const {
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::vector<uint8_t> Image::pngData() const {
    return detail::pngBytes(surface_);
}

ImageContext::ImageContext(Size size, float scale, PixelFormat format)
    : size_(size), scale_(scale > 0 ? scale : DeviceProfile::current().screenScale()) {
    auto side = [this](float points) {
        const double pixels = std::ceil(static_cast<double>(points) * scale_);
        return std::isfinite(pixels) && pixels >= 1 && pixels <= kMaxSide ? static_cast<int>(pixels) : 1;
    };
    surface_ = cairo_image_surface_create(detail::cairoFormat(format), side(size.width), side(size.height));
    cr_ = cairo_create(surface_);
    cairo_scale(cr_, scale_, scale_);
    cairo_set_line_width(cr_, 1);
}

ImageContext::~ImageContext() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void ImageContext::setLineWidth(float width) {
    cairo_set_line_width(cr_, width > 0 ? width : 0);
}
void ImageContext::setBlendMode(BlendMode mode) {
    cairo_set_operator(cr_, detail::cairoOperator(mode));
}
void ImageContext::setAlpha(float alpha) {
    alpha_ = alpha;
}

void ImageContext::fillRect(const Rect& rect) {
    fillPath(Path::rect(rect));
}

void ImageContext::fillPath(const Path& path) {
    detail::appendPath(cr_, path);
    detail::fillCurrentPath(cr_, fill_, alpha_);
}

void ImageContext::strokePath(const Path& path) {
    detail::appendPath(cr_, path);
    detail::strokeCurrentPath(cr_, stroke_, alpha_, static_cast<float>(cairo_get_line_width(cr_)));
}

void ImageContext::drawImage(const Image& image, const Rect& rect) {
    detail::paintImage(cr_, image, rect, alpha_);
}

void ImageContext::drawText(std::string_view text, const Rect& rect, const Font& font, const Color& color,
                            TextAlignment alignment) {
    detail::drawText(cr_, text, rect, font, color, alignment, alpha_);
}

void ImageContext::saveState() {
    cairo_save(cr_);
    saved_.push_back({fill_, stroke_, alpha_});
}

void ImageContext::restoreState() {
    if (saved_.empty()) return;
    cairo_restore(cr_);
    fill_ = saved_.back().fill;
    stroke_ = saved_.back().stroke;
    alpha_ = saved_.back().alpha;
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
    detail::appendPath(cr_, path);
    cairo_clip(cr_);
}

std::shared_ptr<Image> ImageContext::image() const {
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

}  // namespace platform::ui
