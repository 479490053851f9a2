// AAC (low complexity) in ADTS frames, the form of a recorded voice note: a streaming encoder from
// 16-bit linear PCM, and a decoder of a whole ADTS stream held in memory back to 16-bit samples.
// Errors are in the domain kAudioFileErrorDomain (AudioFile.h). The media libraries doing the work are
// opened at the first encoder or decoding (MediaLibraries.h); without them both fail with that error.
#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform::audio {

class AacEncoder {
public:
    // An encoder for rate (one of the ADTS rates, 8 kHz to 96 kHz) and 1 or 2 channels.
    static std::unique_ptr<AacEncoder> create(int rate, int channels, Error* error);
    ~AacEncoder();
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;

    // Takes interleaved samples (whole frames); appends each ADTS frame now complete to out.
    bool encode(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out, Error* error);
    // Encodes what is left and appends the last frames; the encoder takes nothing after.
    bool finish(std::vector<std::uint8_t>& out, Error* error);
    // Sample frames taken so far.
    std::uint64_t framesTaken() const { return framesTaken_; }

private:
    struct Codec;
    explicit AacEncoder(std::unique_ptr<Codec> codec);
    bool encodePending(bool last, std::vector<std::uint8_t>& out, Error* error);
    bool drain(std::vector<std::uint8_t>& out, Error* error);

    std::unique_ptr<Codec> codec_;
    std::vector<std::vector<float>> pending_;  // per channel, less than one codec frame after encode()
    std::uint64_t framesTaken_ = 0;
    bool finished_ = false;
};

struct DecodedAudio {
    std::vector<std::int16_t> samples;  // interleaved
    int channels = 0;
    int rate = 0;
};

// Decodes an ADTS stream of AAC; nullopt with *error set when the bytes are not one (or hold more than
// two channels, or no audio at all).
std::optional<DecodedAudio> decodeAac(std::span<const std::uint8_t> bytes, Error* error);

}  // namespace platform::audio
