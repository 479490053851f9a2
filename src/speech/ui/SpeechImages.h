// The speech screens' pictures, PNG bytes compiled into the program (SpeechImages.inc, made from
// data/art at build time), turned into images at the screen's scale when asked for: the 2x bytes on
// a screen of scale exactly 2, else the 1x ones.
#pragma once

#include "ui/Image.h"

#include <memory>

namespace speechui {

// An image of PNG bytes with the screen's scale; empty for bytes that are not a PNG image.
std::shared_ptr<const platform::ui::Image> UIImageWithCharacterArray(const unsigned char* bytes,
                                                                     unsigned int length);

enum class SpeechPicture { Button, ButtonPressed, DefaultButton, Logo, Microphone };
// The picture for the current screen scale.
std::shared_ptr<const platform::ui::Image> speechPicture(SpeechPicture picture);
// The microphone as a clip mask at the screen's scale: opaque where the picture is black (the
// microphone), clear where it is white. Made once per scale and kept.
std::shared_ptr<const platform::ui::Image> microphoneMask();

}  // namespace speechui
