/*
 * Writes real sound files through libsndfile and reads them back as interleaved floats, with two
 * measures over such samples. toneSamples feeds writeToneFile, while readSamples, peak and
 * audibleEnd work on whatever a file holds. A test can therefore write a tone, run code over the
 * file and inspect the samples that come out.
 */
#include "support/audio/AudioTestSupport.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace testsupport {

std::vector<short> toneSamples(int frames, int channels) {
    std::vector<short> samples;
    samples.reserve(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i) {
        // The phase advances by 440/22050 of a cycle per frame, so the tone repeats about every 50
        // frames. 16384 is half of the short range, and every channel of a frame gets the same
        // sample.
        const double value = 16384 * std::sin(2 * std::numbers::pi * 440 * i / 22050.0);
        for (int c = 0; c < channels; ++c) samples.push_back(static_cast<short>(std::lround(value)));
    }
    return samples;
}

void writeToneFile(const std::filesystem::path& path, int sfFormat, int channels, int frames, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = sfFormat;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    const std::vector<short> samples = toneSamples(frames, channels);
    sf_writef_short(file, samples.data(), frames);
    sf_close(file);
}

std::vector<float> readSamples(const std::filesystem::path& path, int* rate, int* channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw std::runtime_error("cannot read " + path.string() + ": " + sf_strerror(nullptr));
    // The buffer is sized from the header's frame count and later cut to the frames actually read,
    // so a short read leaves no trailing zeros.
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    samples.resize(static_cast<std::size_t>(read * info.channels));
    if (rate) *rate = info.samplerate;
    if (channels) *channels = info.channels;
    return samples;
}

float peak(std::span<const float> samples, std::size_t from, std::size_t to) {
    float largest = 0;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i)
        largest = std::max(largest, std::fabs(samples[i]));
    return largest;
}

std::size_t audibleEnd(std::span<const float> samples, float threshold) {
    // Walks back from the end with i one past the sample tested, so index 0 is reached without
    // unsigned underflow and silent or empty input returns 0.
    for (std::size_t i = samples.size(); i > 0; --i)
        if (std::fabs(samples[i - 1]) > threshold) return i;
    return 0;
}

}  // namespace testsupport
