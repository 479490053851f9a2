/*
 * Reads a linear-PCM file through the platform's AudioFile into a Sample. It opens the file,
 * checks the format, size and length, reads all the bytes into the sample and copies the format
 * fields across. PCMDecoder::load registers one shared instance for two extensions. Each failure
 * returns nullptr after reporting a code in the decoder error domain.
 */
#include "toolkit/sounds/PCMDecoder.h"

#include "audio/AudioFile.h"
#include "toolkit/sounds/Reporter.h"

#include <new>

using platform::audio::AudioFile;

void PCMDecoder::load() {
    // The static's initializer runs only once, even under concurrent calls. A second load
    // therefore does not register again and trip the duplicate assertion.
    static const bool registered = [] {
        auto decoder = std::make_shared<const PCMDecoder>();
        registerDecoder(decoder, "wav");
        registerDecoder(decoder, "caf");
        return true;
    }();
    (void)registered;
}

std::shared_ptr<Sample> PCMDecoder::decode(const std::filesystem::path& file, platform::Error* error) const {
    const Reporter reporter = Reporter::forDomain(kSampleDecoderErrorDomain, error);
    // Each failure keeps the reader's own error underneath.
    auto fail = [&](long code, std::string description, const platform::Error& cause) {
        platform::Error failure = reporter.errorWithCode(code, std::move(description));
        failure.setUnderlyingError(cause);
        // *error is assigned after the cause is attached, so the caller sees the error together
        // with the reader's cause.
        if (error) *error = failure;
        return nullptr;
    };

    platform::Error cause;
    std::unique_ptr<AudioFile> audio = AudioFile::openForReading(file, &cause);  // closed on every path
    if (!audio) return fail(2, "Failed to open sound file " + file.string() + ".", cause);

    const auto format = audio->dataFormat(&cause);
    if (!format) return fail(3, "Failed to read sound file format.", cause);
    if (!format->linearPCM) {
        reporter.errorWithCode(4, "Sound file not linear PCM.");
        return nullptr;
    }
    const auto byteCount = audio->audioDataByteCount(&cause);
    if (!byteCount) return fail(3, "Failed to read sound file size.", cause);
    const auto duration = audio->estimatedDuration(&cause);
    if (!duration) return fail(3, "Failed to read sound length.", cause);

    auto sample = std::make_shared<Sample>();
    // The limit of 64 << 20 bytes is checked before allocating, so a header announcing gigabytes
    // fails with code 5 without trying to reserve them.
    if (*byteCount > kMaximumDataBytes) {
        reporter.errorWithCode(5, "Sound file too large (" + std::to_string(*byteCount) + " bytes).");
        return nullptr;
    }
    // An allocation failure below the limit is also reported as code 5 instead of being thrown to
    // the caller.
    try {
        sample->data.resize(static_cast<std::size_t>(*byteCount));
    } catch (const std::bad_alloc&) {
        reporter.errorWithCode(5, "Failed to allocate memory for sound data.");
        return nullptr;
    }
    const auto read = audio->readBytes(0, sample->data, &cause);
    if (!read) return fail(3, "Failed to read sound data.", cause);
    // A short read means the header promised more bytes than the file holds. There is no reader
    // error to attach in that case.
    if (*read != sample->data.size()) {
        reporter.errorWithCode(3, "Failed to read sound data.");
        return nullptr;
    }

    // OpenAL's 8-bit samples are unsigned; signed ones (CAF) would otherwise play as noise.
    if (format->bitsPerChannel == 8 && format->signedInteger) {
        // Flipping the top bit turns signed bytes into unsigned ones of the same shape: 0x00
        // (zero) becomes 0x80, 0x80 (-128) becomes 0x00, and 0xFF (-1) becomes 0x7F.
        for (std::uint8_t& byte : sample->data) byte ^= 0x80;
    }
    sample->channels = format->channels;
    // Endianity is 1 for big-endian data and 0 for little-endian. The sample rate is truncated to
    // a whole number.
    sample->endianity = format->bigEndian ? 1 : 0;
    sample->bitsPerChannel = format->bitsPerChannel;
    sample->sampleRate = static_cast<int>(format->sampleRate);
    sample->duration = static_cast<float>(*duration);
    return sample;
}
