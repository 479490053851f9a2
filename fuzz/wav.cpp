// Audio files a user can hand over (WAV and the other containers the audio file reader knows): their
// format, length and samples as stored and as 16-bit; the capture's reading of a file as its
// microphone (at the speech client's 8 kHz mono and at 44.1 kHz stereo), which must give the length
// the rates say; and a short sound player made from the bytes, which decodes them in full.
#include "audio/AudioFile.h"
#include "audio/AudioInputQueueInternal.h"
#include "audio/AudioPlayer.h"

#include "QuietLog.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace platform::audio;

void readStored(AudioFile& file) {
    platform::Error error;
    file.dataFormat(&error);
    file.audioDataByteCount(&error);
    file.estimatedDuration(&error);
    std::vector<std::uint8_t> bytes(4096);
    file.readBytes(0, bytes, &error);
    std::vector<std::int16_t> samples(2048);
    file.readSamples16(0, samples, &error);
    file.readSamples16(1000, samples, &error);
}

void record(AudioFile& file, const AudioStreamBasicDescription& queue) {
    platform::Error error;
    const auto samples = detail::recordedSamples(file, queue, &error);
    if (!samples) return;
    const auto format = file.dataFormat(&error);
    const auto bytes = file.audioDataByteCount(&error);
    if (!format || !bytes) std::abort();
    const double seconds = double(*bytes / format->bytesPerFrame()) / format->sampleRate;
    const double frames = double(samples->size() / queue.mChannelsPerFrame);
    if (samples->size() % queue.mChannelsPerFrame != 0 || std::fabs(frames - seconds * queue.mSampleRate) > 2)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quietLog();
    const std::span<const std::uint8_t> bytes(data, size);
    platform::Error error;
    if (auto file = AudioFile::openForReading(bytes, &error)) {
        readStored(*file);
        record(*file, linearPCM16Format(8000, 1));
        record(*file, linearPCM16Format(44100, 2));
    }
    AudioPlayer::initWithData(bytes, &error);
    return 0;
}
