// The decoding half of the output queue (AudioQueue.h): MP3 packets, whole Layer III frames as the
// stream parser (AudioFileStream.h) hands them out, turned into 16-bit samples at the stream's rate and
// channel count by mpg123 in feed mode. Whole frames are fed, so it needs no look-ahead; there is no
// gapless trimming, so every frame gives its samples.
#pragma once

#include "audio/AudioTypes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct mpg123_handle_struct;

namespace platform::audio {

class MP3Decoder {
public:
    // nullptr when the decoder cannot be set up for the format (its rate and channels).
    static std::unique_ptr<MP3Decoder> create(const AudioStreamBasicDescription& format);
    ~MP3Decoder();
    MP3Decoder(const MP3Decoder&) = delete;
    MP3Decoder& operator=(const MP3Decoder&) = delete;

    // The samples of the packets (each inside bytes), interleaved, in order. A packet that cannot be
    // decoded gives nothing (logged once) and the decoder starts afresh with the next one.
    std::vector<std::int16_t> decode(std::span<const std::uint8_t> bytes,
                                     std::span<const AudioStreamPacketDescription> packets);

private:
    explicit MP3Decoder(mpg123_handle_struct* handle) : handle_(handle) {}

    mpg123_handle_struct* handle_;  // owned
    bool errorLogged_ = false;
};

}  // namespace platform::audio
