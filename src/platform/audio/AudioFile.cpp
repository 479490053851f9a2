/*
 * Reads audio files through libsndfile, keeping the SNDFILE handle and the SF_INFO filled at open,
 * and answers their sample format, audio byte count, duration and raw sample bytes; writeWaveFile
 * writes float samples as a 16-bit WAV. Byte counts derive from the sample width bitsOfSubtype
 * gives, as frames times channels times bytes per sample, and the total is checked against the
 * data-chunk size that WAV, CAF and AIFF headers state. Failures come back as Error values in
 * kAudioFileErrorDomain prefixed with the file's path.
 */
#include "platform/audio/AudioFile.h"

#include <bit>
#include <cstring>
#include <limits>

namespace platform::audio {
namespace {

// Bits stored per sample; µ-law and A-law store 8 bits each, and 0 marks any encoding without a
// fixed width, which the callers refuse.
int bitsOfSubtype(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 32;
        case SF_FORMAT_DOUBLE:
            return 64;
        default:
            return 0;
    }
}

// Float and double samples are not linear PCM here, so their formats also report no signed
// integer.
bool isLinearPCM(int subtype) {
    return subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_16 ||
           subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32;
}

// The size of the audio data chunk as the header states it, for the containers whose header does;
// nullopt for others (and for a CAF chunk that runs to the end of the file).
std::optional<std::uint64_t> announcedDataBytes(SNDFILE* file, int container) {
    const char* id = nullptr;
    std::uint64_t header = 0;  // bytes of the chunk that precede the samples
    switch (container) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
            id = "data";
            break;
        case SF_FORMAT_CAF:
            id = "data";
            header = 4;  // edit count
            break;
        case SF_FORMAT_AIFF:
            id = "SSND";
            header = 8;  // offset and block size
            break;
        default:
            return std::nullopt;
    }
    SF_CHUNK_INFO chunk{};
    // The zeroed id keeps its terminator because at most its size less one byte is copied.
    std::strncpy(chunk.id, id, sizeof chunk.id - 1);
    chunk.id_size = 4;
    SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file, &chunk);
    if (!it || sf_get_chunk_size(it, &chunk) != SF_ERR_NO_ERROR) return std::nullopt;
    if (container == SF_FORMAT_CAF && chunk.datalen == std::numeric_limits<unsigned>::max())
        return std::nullopt;
    // The chunk's leading fields are not samples: an AIFF SSND chunk of 1008 bytes gives 1000, and
    // a chunk smaller than its fields gives 0.
    return chunk.datalen >= header ? chunk.datalen - header : 0;
}

}  // namespace

std::unique_ptr<AudioFile> AudioFile::openForReading(const std::filesystem::path& path, Error* error) {
    SF_INFO info{};
    // sf_strerror(nullptr) reports the error of the last failed open.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        if (error)
            *error = Error(kAudioFileErrorDomain, AudioFileErrorOpen,
                           "Cannot open " + path.string() + " as audio: " + sf_strerror(nullptr));
        return nullptr;
    }
    // The AudioFile takes the handle, and its destructor closes it.
    return std::unique_ptr<AudioFile>(new AudioFile(file, info, path));
}

AudioFile::AudioFile(SNDFILE* file, SF_INFO info, std::filesystem::path path)
    : file_(file), info_(info), path_(std::move(path)) {}

AudioFile::~AudioFile() {
    sf_close(file_);
}

Error AudioFile::failure(long code, std::string description) const {
    return Error(kAudioFileErrorDomain, code, path_.string() + ": " + std::move(description));
}

std::optional<AudioDataFormat> AudioFile::dataFormat(Error* error) const {
    if (info_.channels <= 0 || info_.samplerate <= 0) {
        if (error) *error = failure(AudioFileErrorFormat, "no channels or no sample rate");
        return std::nullopt;
    }
    const int subtype = info_.format & SF_FORMAT_SUBMASK;
    AudioDataFormat format;
    format.linearPCM = isLinearPCM(subtype);
    format.signedInteger = format.linearPCM && subtype != SF_FORMAT_PCM_U8;
    format.channels = info_.channels;
    format.bitsPerChannel = bitsOfSubtype(subtype);
    format.sampleRate = info_.samplerate;
    // libsndfile answers whether stored samples are in the other byte order than this machine's.
    const bool swapped = sf_command(file_, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
    const bool hostBigEndian = std::endian::native == std::endian::big;
    // The stored order is the host's flipped when a swap is needed: AIFF on a little-endian host
    // gives swapped true and host false, so big-endian; WAV there gives false and false, so
    // little-endian.
    format.bigEndian = swapped != hostBigEndian;
    return format;
}

std::optional<std::uint64_t> AudioFile::audioDataByteCount(Error* error) const {
    const int bits = bitsOfSubtype(info_.format & SF_FORMAT_SUBMASK);
    if (bits == 0 || info_.frames < 0) {
        if (error) *error = failure(AudioFileErrorDataSize, "the encoding has no fixed sample width");
        return std::nullopt;
    }
    // What the file holds: libsndfile bounds the frame count by the file's length.
    const std::uint64_t held =
        static_cast<std::uint64_t>(info_.frames) * static_cast<std::uint64_t>(info_.channels) * (bits / 8);
    const std::optional<std::uint64_t> announced =
        announcedDataBytes(file_, info_.format & SF_FORMAT_TYPEMASK);
    // A header announcing more than the file holds marks a cut-off file and is an error;
    // announcing less, or nothing, keeps the held count.
    if (announced && *announced > held) {
        if (error)
            *error = failure(AudioFileErrorDataSize, "the header announces " + std::to_string(*announced) +
                                                         " bytes of audio, the file holds " +
                                                         std::to_string(held));
        return std::nullopt;
    }
    return held;
}

std::optional<double> AudioFile::estimatedDuration(Error* error) const {
    if (info_.samplerate <= 0 || info_.frames < 0) {
        if (error) *error = failure(AudioFileErrorDataSize, "unknown length");
        return std::nullopt;
    }
    // E.g. 44100 frames at 22050 Hz last 2.0 seconds.
    return static_cast<double>(info_.frames) / info_.samplerate;
}

std::optional<std::size_t> AudioFile::readBytes(std::uint64_t offset, std::span<std::uint8_t> out,
                                                Error* error) {
    const int bits = bitsOfSubtype(info_.format & SF_FORMAT_SUBMASK);
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(info_.channels) * (bits / 8);
    // The && keeps the modulo away from a zero width; with 16-bit stereo, frames are 4 bytes, so
    // offset 4000 seeks to frame 1000 and 4002 is refused.
    if (frameBytes == 0 || offset % frameBytes != 0) {
        if (error) *error = failure(AudioFileErrorRead, "read offset is not at a frame");
        return std::nullopt;
    }
    if (sf_seek(file_, static_cast<sf_count_t>(offset / frameBytes), SEEK_SET) < 0) {
        if (error) *error = failure(AudioFileErrorRead, std::string("seek failed: ") + sf_strerror(file_));
        return std::nullopt;
    }
    // Only whole frames are read: a 1023-byte buffer takes 1020 bytes of 16-bit stereo.
    const std::size_t wanted = out.size() - out.size() % frameBytes;
    const sf_count_t got = sf_read_raw(file_, out.data(), static_cast<sf_count_t>(wanted));
    if (got < 0) {
        if (error) *error = failure(AudioFileErrorRead, std::string("read failed: ") + sf_strerror(file_));
        return std::nullopt;
    }
    // Near the end of the data fewer bytes than wanted may come back.
    return static_cast<std::size_t>(got);
}

bool writeWaveFile(const std::filesystem::path& path, std::span<const float> samples, int rate, int channels,
                   Error* error) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        if (error)
            *error = Error(kAudioFileErrorDomain, AudioFileErrorOpen,
                           "Cannot create " + path.string() + ": " + sf_strerror(nullptr));
        return false;
    }
    // Full-scale floats would wrap around when converted; they are clipped instead.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // sf_write_float counts items across all channels, so samples holds interleaved values, frames
    // times channels of them.
    const sf_count_t written = sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    const bool complete = written == static_cast<sf_count_t>(samples.size());
    // The reason is taken before sf_close, since the handle is gone after it.
    std::string reason = complete ? "" : sf_strerror(file);
    // The file is closed in every case, and a failed close alone also fails the write.
    const bool closed = sf_close(file) == 0;
    if (complete && closed) return true;
    if (error)
        *error = Error(kAudioFileErrorDomain, AudioFileErrorRead,
                       "Cannot write " + path.string() + (reason.empty() ? "" : ": " + reason));
    return false;
}

}  // namespace platform::audio
