// The person's picture as the settings keep it: a file of its own beside them (QVAppPreferences), no
// larger than the screens that show it need (the settings' row, the currency view on a tablet's
// doubled screen), so that a camera's photo neither fills the settings nor is decoded whole at each
// drawing. Earlier versions kept the picture inside the settings: moveInlinePicture takes it out.
#pragma once

#include "ui/Image.h"

#include <cstdint>
#include <vector>

class QVPersonPicture {
public:
    QVPersonPicture() = delete;

    // The longest side, in pixels, of a picture kept.
    static constexpr int kLongestSide = 256;

    // Keeps the bytes of an image file: as they are for a PNG no larger than kLongestSide a side, else
    // as a PNG of the picture (scaled down when larger); false (nothing kept) for bytes that are no
    // picture, or a picture that cannot be written.
    static bool store(const std::vector<std::uint8_t>& bytes);
    // The same with the bytes' picture decoded already (at least as large as what is kept, or whole
    // when smaller), as a picker hands it over: nothing is decoded here.
    static bool store(const std::vector<std::uint8_t>& bytes, const platform::ui::Image& picture);
    // Keeps the picture as a PNG, scaled down to kLongestSide when it is larger.
    static bool store(const platform::ui::Image& image);
    // At launch: a picture an earlier version kept inside the settings goes to its file, scaled as
    // store() does (bytes that are no picture go as they are, beside the settings if they are too large
    // to be the picture's file: nothing the person chose is lost). What picture writes killed midway
    // left goes first (QVAppPreferences::sweepPersonPictureFiles).
    static void moveInlinePicture();

    // The picture with its longest side brought down to kLongestSide pixels; the picture itself when
    // it is no larger.
    static std::shared_ptr<const platform::ui::Image> scaledForScreens(
        const std::shared_ptr<const platform::ui::Image>& image);
};
