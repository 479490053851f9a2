// A fixture whose main bundle is a fresh folder of pictures the test writes (solid colours, sheets of
// coloured rows), on a phone at scale 1 in virtual time; the real bundle comes back afterwards.
#pragma once

#include "platform/Bundle.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

class TempBundle : public uitest::UiTest {
protected:
    TempBundle() { platform::Bundle::mainBundle().setBundlePathForTesting(home_.path()); }
    ~TempBundle() override {
        platform::Bundle::mainBundle().setBundlePathForTesting(testsupport::bundleDir());
    }

    // A file of w x h pixels in one colour (red, green, blue 0-255; opaque).
    void writeSolid(const std::string& file, int w, int h, uint8_t r, uint8_t g, uint8_t b) const {
        platform::ui::ImageContext ctx({static_cast<float>(w), static_cast<float>(h)}, 1);
        ctx.setFillColor(platform::ui::Color::rgba(r / 255.0f, g / 255.0f, b / 255.0f));
        ctx.fillRect({0, 0, static_cast<float>(w), static_cast<float>(h)});
        ASSERT_TRUE(ctx.image()->writePNG(home_.path() / file));
    }
    // A sheet w pixels wide whose row y has the red value y % 256 and the green value y / 256.
    void writeRows(const std::string& file, int w, int h) const {
        platform::ui::ImageContext ctx({static_cast<float>(w), static_cast<float>(h)}, 1);
        for (int y = 0; y < h; ++y) {
            ctx.setFillColor(platform::ui::Color::rgba((y % 256) / 255.0f, (y / 256) / 255.0f, 0));
            ctx.fillRect({0, static_cast<float>(y), static_cast<float>(w), 1});
        }
        ASSERT_TRUE(ctx.image()->writePNG(home_.path() / file));
    }
    // The row a pixel of a writeRows sheet came from.
    static int rowOf(platform::ui::Rgba pixel) { return pixel.r + 256 * pixel.g; }

    static platform::ui::DeviceProfile device(platform::ui::Idiom idiom, int orientation, float scale = 1) {
        platform::ui::DeviceProfile profile;
        profile.setIdiom(idiom);
        profile.setOrientation(orientation);
        profile.setScreenScale(scale);
        return profile;
    }

    testsupport::TempHome home_;
};
