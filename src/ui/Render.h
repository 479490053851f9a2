// Drawing a layer tree as it shows at a media time: render() paints the presentation of every layer
// (model values with the committed animations applied; see Layer.h and Transaction.h) into an ARGB32
// bitmap at a scale, and dumpTree() writes the same presentation as stable text for tests. The same
// tree, time and scale always give the same bytes. Neither runs delegates or completions: commit
// (Transaction::flush) first so that layout and display are done.
#pragma once

#include "ui/Image.h"
#include "ui/Layer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

// Premultiplied ARGB32 pixels (an Image of that format), with its scale.
class Bitmap {
public:
    Bitmap() = default;
    explicit Bitmap(std::shared_ptr<Image> image) : image_(std::move(image)) {}

    bool isEmpty() const { return !image_; }
    int width() const { return image_ ? image_->pixelWidth() : 0; }
    int height() const { return image_ ? image_->pixelHeight() : 0; }
    float scale() const { return image_ ? image_->scale() : 1; }
    Rgba pixel(int x, int y) const { return image_ ? image_->pixel(x, y) : Rgba{}; }
    bool writePNG(const std::filesystem::path& path, std::string* error = nullptr) const {
        if (image_) return image_->writePNG(path, error);
        if (error) *error = "cannot write " + path.string() + ": nothing was drawn";
        return false;
    }
    std::vector<uint8_t> pngData() const { return image_ ? image_->pngData() : std::vector<uint8_t>{}; }
    const std::shared_ptr<Image>& image() const { return image_; }

    // Same size and the same pixels.
    friend bool operator==(const Bitmap& a, const Bitmap& b);

private:
    std::shared_ptr<Image> image_;
};

// The layer and its sublayers in the layer's own bounds space (its position and transform are not
// applied; its opacity, mask and shadow are), on a transparent bitmap of its bounds size × scale.
// Empty when the bounds are not finite or too large. A root drawn again and again (a window) hands
// out the pixels it keeps to draw the next frame on: read them, never draw into them (while they are
// held, the next frame is drawn on a copy).
Bitmap render(const Layer& layer, double time, float scale);

// A rectangle of a bitmap's pixels.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};
// As above; changed receives where the pixels may differ from the root's last rendering (the whole
// bitmap when there was none to draw on; none when nothing changed), so that a window copies only those.
Bitmap render(const Layer& layer, double time, float scale, std::vector<PixelRect>* changed);

// For tests: how many layers the last render() on this thread looked at to tell what changed since
// the root's last frame: every layer of the tree, or only the pulsing ones when nothing else changed.
int layersSurveyedForTesting();

// One line per layer, sublayers indented by two spaces, masks marked "mask:": class, "name", frame,
// then what differs from the defaults (transform, opacity, hidden, masksToBounds, cornerRadius,
// background, border, shadow, contents size) and the subclass's own content (path bounds, colours,
// text).
std::string dumpTree(const Layer& layer, double time);

}  // namespace platform::ui
