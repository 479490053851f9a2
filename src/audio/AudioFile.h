// Reading audio files (WAV, CAF, AIFF and the other containers libsndfile knows): what a decoder
// needs to take a file's samples as they are stored, without conversion. Errors are in the domain
// kAudioFileErrorDomain; the decoders above wrap them in their own.
#pragma once

#include "platform/Error.h"

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform::audio {

inline constexpr const char* kAudioFileErrorDomain = "AudioFile";

// Codes of kAudioFileErrorDomain.
enum AudioFileErrorCode : long {
    AudioFileErrorOpen = 1,      // missing, unreadable or not an audio file
    AudioFileErrorFormat = 2,    // no usable data format
    AudioFileErrorDataSize = 3,  // the data size is unknown or larger than the file holds
    AudioFileErrorRead = 4,      // a read or write failed, or a read was not frame-aligned
};

// How the audio data is stored.
struct AudioDataFormat {
    bool linearPCM = false;      // signed or unsigned integer samples (not float, µ-law, ADPCM…)
    bool signedInteger = false;  // linear PCM with signed samples (8-bit WAV is unsigned)
    int channels = 0;
    int bitsPerChannel = 0;  // 0 when the encoding has no fixed sample width
    double sampleRate = 0;
    bool bigEndian = false;  // the container's byte order (RIFX, AIFF, big-endian CAF)

    int bytesPerFrame() const { return channels * ((bitsPerChannel + 7) / 8); }
};

class AudioFile {
public:
    // Opens path read-only; nullptr with *error set when it is missing or not an audio file.
    static std::unique_ptr<AudioFile> openForReading(const std::filesystem::path& path, Error* error);
    // Opens a file held in memory (libsndfile virtual I/O); the bytes must outlive the AudioFile.
    static std::unique_ptr<AudioFile> openForReading(std::span<const std::uint8_t> bytes, Error* error);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    std::optional<AudioDataFormat> dataFormat(Error* error) const;
    // The bytes of audio data the header announces; an error when that is more than the file holds or
    // the encoding has no fixed sample width.
    std::optional<std::uint64_t> audioDataByteCount(Error* error) const;
    // Seconds of audio (frames over rate).
    std::optional<double> estimatedDuration(Error* error) const;
    // Reads up to out.size() bytes of audio data (whole frames) from the frame-aligned byte offset, as
    // stored; the count read (short at the end of the data), or nullopt on failure.
    std::optional<std::size_t> readBytes(std::uint64_t offset, std::span<std::uint8_t> out, Error* error);
    // Reads up to out.size() samples (whole frames, interleaved) from frame `frame` on, converted to
    // 16-bit signed samples whatever the encoding; the count read (short at the end), or nullopt.
    std::optional<std::size_t> readSamples16(std::uint64_t frame, std::span<std::int16_t> out, Error* error);

private:
    struct MemorySource;
    AudioFile(SNDFILE* file, SF_INFO info, std::filesystem::path path,
              std::unique_ptr<MemorySource> memory = nullptr);
    Error failure(long code, std::string description) const;

    SNDFILE* file_;                         // owned; closed by the destructor
    SF_INFO info_;                          // as sf_open answered it
    std::filesystem::path path_;            // for messages
    std::unique_ptr<MemorySource> memory_;  // what virtual I/O reads, for a file in memory
};

// The bytes of an audio file read whole, such as an MP3 to stream: only a regular file, not empty and
// at most maxBytes. nullopt with *error (AudioFileErrorOpen, or AudioFileErrorRead) saying in one
// line which file and why.
std::optional<std::vector<std::uint8_t>> readAudioFileBytes(const std::filesystem::path& path,
                                                            std::uint64_t maxBytes, Error* error);

// A 16-bit PCM WAV file written as its samples come (interleaved floats, -1…1, clipped beyond), so that
// a long rendering is never held whole. flush() brings the header up to date, so that what was written
// so far reads as a whole file; the destructor closes the file the same way. A WAV file holds at most
// 4 GB of samples: an append past that writes nothing and fails. Errors are in kAudioFileErrorDomain
// and name the file.
class WaveFileWriter {
public:
    // nullptr with *error set when the file cannot be made.
    static std::unique_ptr<WaveFileWriter> create(const std::filesystem::path& path, int rate, int channels,
                                                  Error* error);
    ~WaveFileWriter();
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    bool append(std::span<const float> samples, Error* error);
    bool flush(Error* error);
    // Closes the file; whether every sample and the header were written.
    bool close(Error* error);
    std::uint64_t frames() const { return frames_; }

private:
    WaveFileWriter(SNDFILE* file, std::filesystem::path path, int channels);
    bool fail(std::string reason, Error* error);

    SNDFILE* file_;               // owned; closed by close() or the destructor
    std::filesystem::path path_;  // for messages
    int channels_;
    std::uint64_t frames_ = 0;  // written so far
};

// Writes interleaved float samples (-1…1, clipped beyond) as a 16-bit PCM WAV file.
bool writeWaveFile(const std::filesystem::path& path, std::span<const float> samples, int rate, int channels,
                   Error* error);

}  // namespace platform::audio
