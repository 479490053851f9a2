/*
 * Reads audio with libsndfile, from a path or from bytes in memory through virtual I/O, and writes
 * 16-bit PCM WAV files from float samples. An AudioFile wraps an open SNDFILE and its SF_INFO. It
 * derives the data format, the byte count (checked against the size the container header
 * announces), the duration, frame-aligned raw byte reads and 16-bit sample reads.
 * readAudioFileBytes loads a whole regular file under a size limit. WaveFileWriter appends floats
 * within the 32-bit WAV size limit, can rewrite the header mid-stream with flush, and is closed
 * once.
 */
#include "audio/AudioFile.h"

#include "platform/Files.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace platform::audio {
namespace {

// Bits per sample for fixed-width encodings. Any other subtype answers 0, which callers take to
// mean there is no fixed sample width.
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

// Only integer PCM counts: mu-law, A-law and float data are not linear PCM here even though they
// have a fixed width.
bool isLinearPCM(int subtype) {
    return subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_16 ||
           subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32;
}

// The size of the audio data chunk as the header states it, for the containers whose header does;
// nullopt for others (and for a CAF chunk that runs to the end of the file).
std::optional<std::uint64_t> announcedDataBytes(SNDFILE* file, int container) {
    // Each container names its sample chunk differently, and some chunks begin with fields that
    // are not samples.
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
    // Four-character chunk ids are matched by id_size, so the copy leaves the terminating zero in
    // place.
    std::strncpy(chunk.id, id, sizeof chunk.id - 1);
    chunk.id_size = 4;
    SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file, &chunk);
    if (!it || sf_get_chunk_size(it, &chunk) != SF_ERR_NO_ERROR) return std::nullopt;
    if (container == SF_FORMAT_CAF && chunk.datalen == std::numeric_limits<unsigned>::max())
        return std::nullopt;
    // Subtracts the leading fields: an AIFF SSND chunk of 1008 bytes announces 1000 bytes of
    // samples. A chunk shorter than its fields gives 0.
    return chunk.datalen >= header ? chunk.datalen - header : 0;
}

}  // namespace

// The bytes of a file in memory and the read position libsndfile's virtual I/O moves.
struct AudioFile::MemorySource {
    std::span<const std::uint8_t> bytes;
    sf_count_t position = 0;

    // libsndfile passes back the pointer given to sf_open_virtual, which is this object.
    static MemorySource& of(void* data) { return *static_cast<MemorySource*>(data); }
    static sf_count_t length(void* data) { return static_cast<sf_count_t>(of(data).bytes.size()); }
    static sf_count_t seek(sf_count_t offset, int whence, void* data) {
        MemorySource& m = of(data);
        const sf_count_t base = whence == SEEK_CUR ? m.position : whence == SEEK_END ? length(data) : 0;
        // Keeps position within 0 to length. At position 40 in 100 bytes, SEEK_CUR by -50 is
        // refused and the position stays 40.
        if (offset < -base || offset > length(data) - base) return -1;  // outside the bytes
        m.position = base + offset;
        return m.position;
    }
    static sf_count_t read(void* out, sf_count_t count, void* data) {
        MemorySource& m = of(data);
        // Copies no more than remains and never a negative count; at the end it answers 0, which
        // libsndfile reads as end of data.
        const sf_count_t n =
            std::clamp<sf_count_t>(length(data) - m.position, 0, std::max<sf_count_t>(count, 0));
        if (n > 0) std::memcpy(out, m.bytes.data() + m.position, static_cast<std::size_t>(n));
        m.position += n;
        return n;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }  // read-only
    static sf_count_t tell(void* data) { return of(data).position; }
};

std::unique_ptr<AudioFile> AudioFile::openForReading(std::span<const std::uint8_t> bytes, Error* error) {
    // One static table serves every in-memory file; the per-file state is the MemorySource passed
    // alongside it.
    static SF_VIRTUAL_IO io = {MemorySource::length, MemorySource::seek, MemorySource::read,
                               MemorySource::write, MemorySource::tell};
    auto memory = std::make_unique<MemorySource>();
    memory->bytes = bytes;
    SF_INFO info{};
    // sf_open_virtual uses memory.get() for as long as the file is open. The AudioFile keeps
    // ownership of it, so the MemorySource outlives sf_close in the destructor.
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, memory.get());
    if (!file) {
        // With no file handle, sf_strerror(nullptr) answers the error of the last failed open.
        if (error)
            *error = Error(kAudioFileErrorDomain, AudioFileErrorOpen,
                           std::string("Cannot open the audio data: ") + sf_strerror(nullptr));
        return nullptr;
    }
    return std::unique_ptr<AudioFile>(new AudioFile(file, info, "audio data", std::move(memory)));
}

std::unique_ptr<AudioFile> AudioFile::openForReading(const std::filesystem::path& path, Error* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        if (error)
            *error = Error(kAudioFileErrorDomain, AudioFileErrorOpen,
                           "Cannot open " + path.string() + " as audio: " + sf_strerror(nullptr));
        return nullptr;
    }
    return std::unique_ptr<AudioFile>(new AudioFile(file, info, path));
}

AudioFile::AudioFile(SNDFILE* file, SF_INFO info, std::filesystem::path path,
                     std::unique_ptr<MemorySource> memory)
    : file_(file), info_(info), path_(std::move(path)), memory_(std::move(memory)) {}

AudioFile::~AudioFile() {
    // The destructor body runs before the members are destroyed, so libsndfile is closed while the
    // memory source still exists.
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
    // Unsigned 8-bit PCM is the only unsigned integer encoding. Non-PCM data is never reported as
    // signed.
    format.signedInteger = format.linearPCM && subtype != SF_FORMAT_PCM_U8;
    format.channels = info_.channels;
    format.bitsPerChannel = bitsOfSubtype(subtype);
    format.sampleRate = info_.samplerate;
    // libsndfile answers whether stored samples are in the other byte order than this machine's.
    const bool swapped = sf_command(file_, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
    const bool hostBigEndian = std::endian::native == std::endian::big;
    // Stored order is the host order flipped when a swap is needed. On a little-endian host a
    // swapped file, such as big-endian AIFF, is reported as big-endian.
    format.bigEndian = swapped != hostBigEndian;
    return format;
}

std::optional<std::uint64_t> AudioFile::audioDataByteCount(Error* error) const {
    const int bits = bitsOfSubtype(info_.format & SF_FORMAT_SUBMASK);
    // Compressed encodings have no byte count derivable from frames, and a negative frame count
    // means the length is unknown.
    if (bits == 0 || info_.frames < 0) {
        if (error) *error = failure(AudioFileErrorDataSize, "the encoding has no fixed sample width");
        return std::nullopt;
    }
    // What the file holds: libsndfile bounds the frame count by the file's length.
    const std::uint64_t held =
        static_cast<std::uint64_t>(info_.frames) * static_cast<std::uint64_t>(info_.channels) * (bits / 8);
    const std::optional<std::uint64_t> announced =
        announcedDataBytes(file_, info_.format & SF_FORMAT_TYPEMASK);
    // A header announcing more than the file holds means the data was cut short, and this is
    // reported instead of answering the smaller count. A smaller announcement is accepted.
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
    // For example, 44100 frames at 22050 Hz last 2.0 seconds.
    return static_cast<double>(info_.frames) / info_.samplerate;
}

std::optional<std::size_t> AudioFile::readBytes(std::uint64_t offset, std::span<std::uint8_t> out,
                                                Error* error) {
    const int bits = bitsOfSubtype(info_.format & SF_FORMAT_SUBMASK);
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(info_.channels) * (bits / 8);
    // Offsets must fall on a frame boundary: with stereo 16-bit frames of 4 bytes, offset 6 is
    // refused. Encodings without a fixed width give frameBytes 0 and are refused too.
    if (frameBytes == 0 || offset % frameBytes != 0) {
        if (error) *error = failure(AudioFileErrorRead, "read offset is not at a frame");
        return std::nullopt;
    }
    // libsndfile seeks in frames, so the byte offset is converted to a frame index.
    if (sf_seek(file_, static_cast<sf_count_t>(offset / frameBytes), SEEK_SET) < 0) {
        if (error) *error = failure(AudioFileErrorRead, std::string("seek failed: ") + sf_strerror(file_));
        return std::nullopt;
    }
    // Only whole frames are read: with 4-byte frames a 10-byte buffer takes 8 bytes.
    const std::size_t wanted = out.size() - out.size() % frameBytes;
    const sf_count_t got = sf_read_raw(file_, out.data(), static_cast<sf_count_t>(wanted));
    if (got < 0) {
        if (error) *error = failure(AudioFileErrorRead, std::string("read failed: ") + sf_strerror(file_));
        return std::nullopt;
    }
    // Near the end of the data fewer bytes than asked come back, and 0 once it is past the end.
    return static_cast<std::size_t>(got);
}

std::optional<std::size_t> AudioFile::readSamples16(std::uint64_t frame, std::span<std::int16_t> out,
                                                    Error* error) {
    if (info_.channels <= 0) {
        if (error) *error = failure(AudioFileErrorFormat, "no channels");
        return std::nullopt;
    }
    // Here frame is a frame index, not a byte offset.
    if (sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) < 0) {
        if (error) *error = failure(AudioFileErrorRead, std::string("seek failed: ") + sf_strerror(file_));
        return std::nullopt;
    }
    // Float samples are stored within -1…1: scaled to the integer range rather than truncated to 0.
    sf_command(file_, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    const std::size_t channels = static_cast<std::size_t>(info_.channels);
    // The count is whole frames, so any tail of out shorter than one frame is left untouched.
    const sf_count_t frames =
        sf_readf_short(file_, out.data(), static_cast<sf_count_t>(out.size() / channels));
    // sf_error is checked as well, since a read can return a count and still leave an error
    // behind.
    if (frames < 0 || sf_error(file_) != SF_ERR_NO_ERROR) {
        if (error) *error = failure(AudioFileErrorRead, std::string("read failed: ") + sf_strerror(file_));
        return std::nullopt;
    }
    // Answers samples, not frames: 100 stereo frames are 200 values.
    return static_cast<std::size_t>(frames) * channels;
}

std::optional<std::vector<std::uint8_t>> readAudioFileBytes(const std::filesystem::path& path,
                                                            std::uint64_t maxBytes, Error* error) {
    // Only a regular file: a FIFO would block the open, a device would never end.
    std::string why;
    const std::optional<std::string> bytes = platform::readRegularFile(
        path, static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes, SIZE_MAX)), &why);
    if (!bytes || bytes->empty()) {
        // An empty file opens but has nothing to decode, so it is an open error; a failed read
        // carries the reason from readRegularFile.
        if (error)
            *error = Error(kAudioFileErrorDomain, bytes ? AudioFileErrorOpen : AudioFileErrorRead,
                           bytes ? path.string() + " is empty" : std::move(why));
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

WaveFileWriter::WaveFileWriter(SNDFILE* file, std::filesystem::path path, int channels)
    : file_(file), path_(std::move(path)), channels_(channels) {}

std::unique_ptr<WaveFileWriter> WaveFileWriter::create(const std::filesystem::path& path, int rate,
                                                       int channels, Error* error) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        if (error)
            *error = Error(kAudioFileErrorDomain, AudioFileErrorOpen,
                           "Cannot create " + path.string() + ": " + sf_strerror(nullptr));
        return nullptr;
    }
    // Full-scale floats would wrap around when converted; they are clipped instead.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The file takes 16-bit PCM; floats are converted by libsndfile on write.
    return std::unique_ptr<WaveFileWriter>(new WaveFileWriter(file, path, channels));
}

WaveFileWriter::~WaveFileWriter() {
    if (file_) sf_close(file_);
}

bool WaveFileWriter::fail(std::string reason, Error* error) {
    if (error)
        *error = Error(kAudioFileErrorDomain, AudioFileErrorRead,
                       "Cannot write " + path_.string() + (reason.empty() ? "" : ": " + reason));
    return false;
}

bool WaveFileWriter::append(std::span<const float> samples, Error* error) {
    // After close() file_ is null, so every later call fails rather than touching a closed handle.
    if (!file_) return fail("it is closed", error);
    // The RIFF and data chunk sizes are 32-bit: 4 GB less the header is the most a WAV file holds.
    constexpr std::uint64_t kLargestData = 0xFFFFFFFFu - 64;
    const std::uint64_t frames = samples.size() / static_cast<std::size_t>(channels_);
    // The check adds the new frames to those already written, at 2 bytes per 16-bit sample, before
    // anything is written.
    if ((frames_ + frames) * static_cast<std::uint64_t>(channels_) * 2 > kLargestData)
        return fail("a WAV file holds at most 4 GB", error);
    const sf_count_t written = sf_write_float(file_, samples.data(), static_cast<sf_count_t>(samples.size()));
    // sf_write_float counts samples, so frames_ advances by whole frames of what was actually
    // written, even on a short write.
    if (written > 0) frames_ += static_cast<std::uint64_t>(written) / static_cast<std::uint64_t>(channels_);
    if (written != static_cast<sf_count_t>(samples.size())) return fail(sf_strerror(file_), error);
    return true;
}

bool WaveFileWriter::flush(Error* error) {
    if (!file_) return fail("it is closed", error);
    // Rewrites the chunk sizes to match the data so far, so the file is readable before close.
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    sf_write_sync(file_);
    if (sf_error(file_) != SF_ERR_NO_ERROR) return fail(sf_strerror(file_), error);
    return true;
}

bool WaveFileWriter::close(Error* error) {
    if (!file_) return fail("it is closed", error);
    // The error state is read before sf_close, which invalidates the handle.
    const bool clean = sf_error(file_) == SF_ERR_NO_ERROR;
    std::string reason = clean ? "" : sf_strerror(file_);
    const bool closed = sf_close(file_) == 0;
    // The writer is closed even when closing failed, so the destructor does not close it again.
    file_ = nullptr;
    if (clean && closed) return true;
    return fail(reason, error);
}

bool writeWaveFile(const std::filesystem::path& path, std::span<const float> samples, int rate, int channels,
                   Error* error) {
    const auto writer = WaveFileWriter::create(path, rate, channels, error);
    // Stops at the first failure. A writer left open is closed by its destructor, and error keeps
    // the first failure's message.
    return writer && writer->append(samples, error) && writer->close(error);
}

}  // namespace platform::audio
