// Decodes linear-PCM sound files ("wav" and "caf") through the audio-file reader of the platform.
// Errors, in domain "Sample Decoder": 2 the file cannot be opened; 3 its format, size, length or data
// cannot be read (or the header announces more data than the file holds); 4 not linear PCM; 5 the
// data is too large to hold.
#pragma once

#include "toolkit/sounds/Decoder.h"

#include <cstdint>

class PCMDecoder : public Decoder {
public:
    // Registers the decoder for "wav" and "caf"; later calls do nothing.
    static void load();

    // The largest audio data a sound may hold.
    static constexpr std::uint64_t kMaximumDataBytes = 64u << 20;

    std::string name() const override { return "PCMDecoder"; }
    std::shared_ptr<Sample> decode(const std::filesystem::path& file, platform::Error* error) const override;
};
