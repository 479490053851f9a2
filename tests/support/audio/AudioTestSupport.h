// Audio test files written with libsndfile (in any format it writes, so that readers meet real
// containers) and measures of rendered sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace testsupport {

// The samples of a 440 Hz tone at half scale, `frames` frames of `channels` interleaved channels.
std::vector<short> toneSamples(int frames, int channels);
// Writes toneSamples(frames, channels) to path in sfFormat (SF_FORMAT_WAV | SF_FORMAT_PCM_16, …) at rate Hz.
// Throws when libsndfile cannot write that format.
void writeToneFile(const std::filesystem::path& path, int sfFormat, int channels, int frames,
                   int rate = 22050);

// A sound file's samples as floats (-1…1), interleaved; its rate and channels in *rate, *channels.
// Throws when libsndfile cannot read it.
std::vector<float> readSamples(const std::filesystem::path& path, int* rate, int* channels);

// The largest magnitude among samples[from, to).
float peak(std::span<const float> samples, std::size_t from = 0, std::size_t to = SIZE_MAX);
// One past the last sample louder than threshold; 0 when none is.
std::size_t audibleEnd(std::span<const float> samples, float threshold = 1e-3f);

}  // namespace testsupport
