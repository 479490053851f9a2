// A decoded sound: its PCM bytes exactly as the file stores them, with their format. Decoders
// (Decoder.h) make samples; Sound (Sound.h) uploads one into an OpenAL buffer.
#pragma once

#include <cstdint>
#include <vector>

struct Sample {
    int channels = 0;
    int bitsPerChannel = 0;
    int sampleRate = 0;              // Hz
    int endianity = -1;              // -1 unknown, 0 little-endian, 1 big-endian
    float duration = -1;             // seconds; -1 unknown
    std::vector<std::uint8_t> data;  // interleaved frames; 8-bit samples are unsigned
};
