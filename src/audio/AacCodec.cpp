/*
 * Encodes 16-bit PCM to AAC low complexity wrapped in ADTS frames, and decodes an ADTS stream held
 * in memory back to interleaved 16-bit samples, both through the FFmpeg functions that
 * MediaLibraries exposes. AacEncoder::create validates rate and channels, opens the codec and
 * hands a Codec holding every FFmpeg object to the encoder. encode() converts samples to float and
 * buffers them per channel, and encodePending() cuts the buffer into codec frames. drain() turns
 * each packet the codec answers into one ADTS frame appended to the caller's output. decodeAac
 * runs the ADTS demuxer over a MemoryReader, decodes each packet and converts the frames to 16-bit
 * samples.
 */
#include "audio/AacCodec.h"

#include "audio/AudioFile.h"
#include "audio/MediaLibraries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace platform::audio {
namespace {

// Ordered as the ADTS sampling-frequency table: the position of a rate here is the index written
// into each frame header, so 44100 Hz goes out as index 4.
constexpr std::array<int, 13> kAdtsRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350};
// The requested bit rate scales with the channel count: 64000 for mono, 128000 for stereo.
constexpr int kBitRatePerChannel = 64000;
// Header length without the optional CRC; it is counted inside the 13-bit frame length.
constexpr std::size_t kAdtsHeaderBytes = 7;

// Turns an FFmpeg error code into its message for an Error description.
std::string avText(const MediaLibraries& av, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av.av_strerror(code, text, sizeof text);
    return text;
}

// Every error of this file is built in the audio file domain.
Error failure(long code, std::string description) {
    return Error(kAudioFileErrorDomain, code, std::move(description));
}

// Lets callers pass a null error pointer; the value is then dropped.
void set(Error* error, Error value) {
    if (error) *error = std::move(value);
}

// The 7-byte header (no checksum) of one ADTS frame of payload bytes.
void appendAdtsFrame(const AVPacket& packet, int rateIndex, int channels, std::vector<std::uint8_t>& out) {
    // The frame length includes the header: a 200-byte packet gives 207, which must fit the 13-bit
    // field (at most 8191).
    const std::size_t length = kAdtsHeaderBytes + static_cast<std::size_t>(packet.size);
    const int profile = 1;  // low complexity, as object type minus one
    out.push_back(0xFF);
    out.push_back(0xF1);  // MPEG-4, layer 0, no checksum
    // The 3-bit channel configuration straddles bytes 2 and 3; for 1 or 2 channels channels >> 2
    // is 0. At 44100 Hz (index 4) this byte is 0x40 | 0x10 = 0x50.
    out.push_back(static_cast<std::uint8_t>((profile << 6) | (rateIndex << 2) | (channels >> 2)));
    // The top two of the 13 length bits; a 207-byte frame puts 0 here.
    out.push_back(static_cast<std::uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3)));
    // The middle eight length bits: 207 >> 3 is 25.
    out.push_back(static_cast<std::uint8_t>((length >> 3) & 0xFF));
    // The low three length bits, followed by the high five bits of buffer fullness: 207 gives (7
    // << 5) | 0x1F = 0xFF.
    out.push_back(static_cast<std::uint8_t>(((length & 7) << 5) | 0x1F));
    out.push_back(0xFC);  // buffer fullness 0x7FF (variable rate), one raw block
    out.insert(out.end(), packet.data, packet.data + packet.size);
}

}  // namespace

// Owns the FFmpeg objects; the destructor frees them whether or not they were ever allocated, so
// create() can return at any failure and the unique_ptr cleans up.
struct AacEncoder::Codec {
    explicit Codec(const MediaLibraries& libraries) : av(libraries) {}
    ~Codec() {
        av.av_frame_free(&frame);
        av.av_packet_free(&packet);
        av.avcodec_free_context(&context);
    }
    const MediaLibraries& av;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Position of the rate in kAdtsRates, copied into every ADTS header.
    int rateIndex = 0;
    int channels = 0;
    // Whether the codec accepts a final frame shorter than frame_size; if not, encodePending pads
    // the last frame with silence.
    bool smallLastFrame = false;
};

std::unique_ptr<AacEncoder> AacEncoder::create(int rate, int channels, Error* error) {
    // Only rates in the ADTS table pass, since the header can carry no other rate.
    const auto rateAt = std::find(kAdtsRates.begin(), kAdtsRates.end(), rate);
    if (rateAt == kAdtsRates.end() || channels < 1 || channels > 2) {
        set(error,
            failure(AudioFileErrorFormat, "AAC encoder: " + std::to_string(rate) + " Hz, " +
                                              std::to_string(channels) + " channels is not supported"));
        return nullptr;
    }
    const MediaLibraries* libraries = MediaLibraries::shared(error);
    if (!libraries) return nullptr;
    const MediaLibraries& av = *libraries;
    const AVCodec* aac = av.avcodec_find_encoder(AV_CODEC_ID_AAC);
    auto codec = std::make_unique<Codec>(av);
    if (aac) codec->context = av.avcodec_alloc_context3(aac);
    if (!codec->context) {
        set(error, failure(AudioFileErrorFormat, "AAC encoder: not available"));
        return nullptr;
    }
    // The context must be configured before avcodec_open2; frame_size, which encodePending relies
    // on, is known only after the open succeeds.
    AVCodecContext* c = codec->context;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = rate;
    av.av_channel_layout_default(&c->ch_layout, channels);
    c->bit_rate = kBitRatePerChannel * channels;
    c->profile = FF_PROFILE_AAC_LOW;
    if (const int status = av.avcodec_open2(c, aac, nullptr); status < 0) {
        set(error, failure(AudioFileErrorFormat, "AAC encoder: " + avText(av, status)));
        return nullptr;
    }
    codec->frame = av.av_frame_alloc();
    codec->packet = av.av_packet_alloc();
    if (!codec->frame || !codec->packet) {
        set(error, failure(AudioFileErrorFormat, "AAC encoder: out of memory"));
        return nullptr;
    }
    // For example, 48000 sits at position 3 of the table, so each header carries index 3.
    codec->rateIndex = static_cast<int>(rateAt - kAdtsRates.begin());
    codec->channels = channels;
    codec->smallLastFrame = (aac->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    return std::unique_ptr<AacEncoder>(new AacEncoder(std::move(codec)));
}

// pending_ is sized from codec_->channels, which relies on codec_ being declared before pending_
// so that it is initialized first.
AacEncoder::AacEncoder(std::unique_ptr<Codec> codec)
    : codec_(std::move(codec)), pending_(static_cast<std::size_t>(codec_->channels)) {}

AacEncoder::~AacEncoder() = default;

bool AacEncoder::encode(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out, Error* error) {
    if (finished_) {
        set(error, failure(AudioFileErrorRead, "AAC encoder: already finished"));
        return false;
    }
    const auto channels = static_cast<std::size_t>(codec_->channels);
    // Integer division drops any trailing samples that do not make a whole interleaved frame.
    const std::size_t frames = samples.size() / channels;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c)
            pending_[c].push_back(static_cast<float>(samples[f * channels + c]) / 32768.0f);
    framesTaken_ += frames;
    return encodePending(false, out, error);
}

bool AacEncoder::finish(std::vector<std::uint8_t>& out, Error* error) {
    const MediaLibraries& av = codec_->av;
    // A second finish() succeeds without output. finished_ is set before encoding so that even a
    // failing finish() ends the encoder.
    if (finished_) return true;
    finished_ = true;
    if (!encodePending(true, out, error)) return false;
    // A null frame puts the codec into draining mode, so drain() can collect the packets it still
    // holds until it reports end of stream.
    if (const int status = av.avcodec_send_frame(codec_->context, nullptr); status < 0) {
        set(error, failure(AudioFileErrorRead, "AAC encoder: " + avText(av, status)));
        return false;
    }
    return drain(out, error);
}

// Hands the codec every whole frame of pending samples (and, when last, the rest, padded with
// silence where the codec wants whole frames).
bool AacEncoder::encodePending(bool last, std::vector<std::uint8_t>& out, Error* error) {
    const MediaLibraries& av = codec_->av;
    // Every channel buffer has the same length because encode() appends to all of them together,
    // so pending_[0] stands for all.
    const auto frameSize = static_cast<std::size_t>(codec_->context->frame_size);
    std::size_t from = 0;
    const std::size_t available = pending_[0].size();
    // available is fixed on entry. With frame_size 1024 and 2500 samples pending, two frames go
    // out and 452 samples stay for the next call. When last is set, a third pass sends those 452
    // samples.
    while (available - from >= frameSize || (last && available > from)) {
        const std::size_t count = std::min(frameSize, available - from);
        // A codec without small-last-frame support always gets a full frame: the 452 samples are
        // followed by 572 zeros.
        const std::size_t size = codec_->smallLastFrame ? count : frameSize;
        AVFrame* frame = codec_->frame;
        // The frame is reused. Unreferencing drops the previous buffer, which the codec may still
        // share, before a fresh one is allocated.
        av.av_frame_unref(frame);
        frame->nb_samples = static_cast<int>(size);
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = codec_->context->sample_rate;
        av.av_channel_layout_copy(&frame->ch_layout, &codec_->context->ch_layout);
        int status = av.av_frame_get_buffer(frame, 0);
        if (status >= 0) {
            for (std::size_t c = 0; c < pending_.size(); ++c) {
                auto* plane = reinterpret_cast<float*>(frame->extended_data[c]);
                std::copy_n(pending_[c].begin() + static_cast<std::ptrdiff_t>(from), count, plane);
                std::fill(plane + count, plane + size, 0.0f);
            }
            status = av.avcodec_send_frame(codec_->context, frame);
        }
        if (status < 0) {
            set(error, failure(AudioFileErrorRead, "AAC encoder: " + avText(av, status)));
            return false;
        }
        // Packets are collected after every frame sent, so the codec never holds more input than
        // it accepts.
        if (!drain(out, error)) return false;
        from += count;
    }
    for (auto& channel : pending_)
        channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(from));
    return true;
}

bool AacEncoder::drain(std::vector<std::uint8_t>& out, Error* error) {
    const MediaLibraries& av = codec_->av;
    for (;;) {
        const int status = av.avcodec_receive_packet(codec_->context, codec_->packet);
        // EAGAIN means the codec needs more input, and EOF means it is fully drained after
        // finish(). Neither is an error.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
        if (status < 0) {
            set(error, failure(AudioFileErrorRead, "AAC encoder: " + avText(av, status)));
            return false;
        }
        // Each packet becomes exactly one ADTS frame with its own header.
        appendAdtsFrame(*codec_->packet, codec_->rateIndex, codec_->channels, out);
        // The packet is reused for the next receive, so its data is released after it has been
        // copied.
        av.av_packet_unref(codec_->packet);
    }
}

namespace {

// What libavformat reads: the bytes in memory.
struct MemoryReader {
    // The bytes must stay alive while the demuxer reads them; only the view is kept.
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto& r = *static_cast<MemoryReader*>(opaque);
        // Reads at most what remains past at. Once at reaches the end, the result is AVERROR_EOF
        // rather than 0, which tells libavformat the input is over.
        const std::size_t count = std::min(static_cast<std::size_t>(size), r.bytes.size() - r.at);
        if (count == 0) return AVERROR_EOF;
        std::memcpy(buffer, r.bytes.data() + r.at, count);
        r.at += count;
        return static_cast<int>(count);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& r = *static_cast<MemoryReader*>(opaque);
        const auto size = static_cast<std::int64_t>(r.bytes.size());
        // AVSEEK_SIZE asks only for the total length, so the position does not move.
        if (whence & AVSEEK_SIZE) return size;
        std::int64_t to = offset;
        // The low two bits carry SEEK_SET, SEEK_CUR or SEEK_END; higher flags such as AVSEEK_FORCE
        // are masked off. SEEK_SET keeps to as offset.
        if ((whence & 3) == SEEK_CUR) to += static_cast<std::int64_t>(r.at);
        if ((whence & 3) == SEEK_END) to += size;
        // A target outside 0 to size answers -1 and leaves the position where it was.
        if (to < 0 || to > size) return -1;
        r.at = static_cast<std::size_t>(to);
        return to;
    }
};

struct Demuxer {
    explicit Demuxer(const MediaLibraries& libraries) : av(libraries) {}
    ~Demuxer() {
        av.avcodec_free_context(&decoder);
        av.avformat_close_input(&format);
        // The buffer is freed through io->buffer rather than the original pointer, because
        // libavformat may replace the buffer it was given.
        if (io) av.av_freep(&io->buffer);
        av.avio_context_free(&io);
        av.av_frame_free(&frame);
        av.av_packet_free(&packet);
    }
    const MediaLibraries& av;
    MemoryReader reader;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
};

std::int16_t toSample16(float v) {
    // The upper clamp makes the largest result 32767, so 1.0 cannot overflow int16_t. -1.0 gives
    // -32768 and 0.5 gives 16384.
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 32767.0f / 32768) * 32768));
}

}  // namespace

std::optional<DecodedAudio> decodeAac(std::span<const std::uint8_t> bytes, Error* error) {
    const MediaLibraries* libraries = MediaLibraries::shared(error);
    if (!libraries) return std::nullopt;
    const MediaLibraries& av = *libraries;
    // Reports every decoding failure with the open error code under the AAC data prefix.
    auto notAac = [&](std::string why) {
        set(error, failure(AudioFileErrorOpen, "AAC data: " + why));
        return std::nullopt;
    };
    Demuxer d(av);
    d.reader.bytes = bytes;
    constexpr int kBufferBytes = 4096;
    auto* buffer = static_cast<std::uint8_t*>(av.av_malloc(kBufferBytes));
    if (!buffer) return notAac("out of memory");
    d.io = av.avio_alloc_context(buffer, kBufferBytes, 0, &d.reader, &MemoryReader::read, nullptr,
                                 &MemoryReader::seek);
    if (!d.io) {
        // Until avio_alloc_context succeeds the buffer belongs to the caller; after that the
        // Demuxer destructor frees it through io.
        av.av_free(buffer);
        return notAac("out of memory");
    }
    d.format = av.avformat_alloc_context();
    if (!d.format) return notAac("out of memory");
    d.format->pb = d.io;
    // With custom I/O set, avformat_close_input leaves the AVIOContext alone, and the Demuxer
    // frees it separately.
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only the ADTS reader looks at the bytes: no other container is probed.
    const AVInputFormat* adts = av.av_find_input_format("aac");
    if (int status = av.avformat_open_input(&d.format, nullptr, adts, nullptr); status < 0) {
        // avformat_open_input frees the context when it fails, so the pointer is cleared to keep
        // the destructor from closing it again.
        d.format = nullptr;  // freed by the failed open
        return notAac(avText(av, status));
    }
    if (int status = av.avformat_find_stream_info(d.format, nullptr); status < 0)
        return notAac(avText(av, status));
    const AVCodec* codec = nullptr;
    // The found decoder must be AAC; any other codec that the ADTS reader reports is rejected.
    const int stream = av.av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec || codec->id != AV_CODEC_ID_AAC) return notAac("no AAC stream");
    d.decoder = av.avcodec_alloc_context3(codec);
    if (!d.decoder || av.avcodec_parameters_to_context(d.decoder, d.format->streams[stream]->codecpar) < 0)
        return notAac("no decoder");
    if (int status = av.avcodec_open2(d.decoder, codec, nullptr); status < 0)
        return notAac(avText(av, status));
    d.frame = av.av_frame_alloc();
    d.packet = av.av_packet_alloc();
    if (!d.frame || !d.packet) return notAac("out of memory");

    DecodedAudio audio;
    std::string problem;
    // Receives every frame the decoder has ready. The first frame fixes the channel count and
    // rate, and any later frame that differs, or a frame with more than two channels, stops
    // decoding with problem set.
    auto take = [&]() {
        for (;;) {
            const int status = av.avcodec_receive_frame(d.decoder, d.frame);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
            if (status < 0) {
                problem = avText(av, status);
                return false;
            }
            const int channels = d.frame->ch_layout.nb_channels;
            if (audio.channels == 0) {
                audio.channels = channels;
                audio.rate = d.frame->sample_rate;
            }
            if (channels != audio.channels || d.frame->sample_rate != audio.rate || channels > 2) {
                problem = channels > 2
                              ? std::to_string(channels) + " channels; only mono and stereo sounds play"
                              : "the format changes within the stream";
                return false;
            }
            const auto format = static_cast<AVSampleFormat>(d.frame->format);
            for (int i = 0; i < d.frame->nb_samples; ++i)
                for (int c = 0; c < channels; ++c) {
                    float v = 0;
                    // Planar formats keep one plane per channel indexed by i. Interleaved formats
                    // keep all channels in plane 0 at i * channels + c, so the output is
                    // interleaved in either case.
                    if (format == AV_SAMPLE_FMT_FLTP)
                        v = reinterpret_cast<const float*>(d.frame->extended_data[c])[i];
                    else if (format == AV_SAMPLE_FMT_FLT)
                        v = reinterpret_cast<const float*>(d.frame->extended_data[0])[i * channels + c];
                    else if (format == AV_SAMPLE_FMT_S16P)
                        v = reinterpret_cast<const std::int16_t*>(d.frame->extended_data[c])[i] / 32768.0f;
                    else if (format == AV_SAMPLE_FMT_S16)
                        v = reinterpret_cast<const std::int16_t*>(
                                d.frame->extended_data[0])[i * channels + c] /
                            32768.0f;
                    audio.samples.push_back(toSample16(v));
                }
            av.av_frame_unref(d.frame);
        }
    };
    for (;;) {
        const int status = av.av_read_frame(d.format, d.packet);
        if (status == AVERROR_EOF) break;
        if (status < 0) return notAac(avText(av, status));
        const bool ours = d.packet->stream_index == stream;
        // Packets of other streams are not sent; sent stays 0 for them so that decoding continues.
        const int sent = ours ? av.avcodec_send_packet(d.decoder, d.packet) : 0;
        // The packet is released before checking the result, so no return path leaves it
        // referenced.
        av.av_packet_unref(d.packet);
        // A damaged frame is skipped, as a player does; the rest still plays.
        if (sent < 0 && sent != AVERROR_INVALIDDATA) return notAac(avText(av, sent));
        if (!take()) return notAac(problem);
    }
    // A null packet flushes the decoder, and the following take() collects the frames it was still
    // holding.
    av.avcodec_send_packet(d.decoder, nullptr);
    if (!take()) return notAac(problem);
    // Input that demuxes but yields no samples, for example only damaged frames, is reported as no
    // audio.
    if (audio.channels == 0 || audio.samples.empty()) return notAac("no audio");
    return audio;
}

}  // namespace platform::audio
