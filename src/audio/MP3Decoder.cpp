/*
 * Wraps one mpg123 handle in feed mode. create() restricts the output to signed 16-bit samples at
 * the stream's rate and channel count, then opens the feed. decode() pushes each packet's bytes in
 * and drains every frame the library can produce before feeding the next. Any result other than
 * needing more data closes and reopens the feed, so a bad packet does not carry into the following
 * ones.
 */
#include "audio/MP3Decoder.h"

#include "platform/Log.h"

#include <mpg123.h>

#include <string>

namespace platform::audio {

std::unique_ptr<MP3Decoder> MP3Decoder::create(const AudioStreamBasicDescription& format) {
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (!handle) return nullptr;
    // mpg123_format_none first clears every accepted output format, so the one mpg123_format call
    // leaves this rate and layout as the only choice; any channel count other than 2 is set up as
    // mono.
    const bool ok = mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_NO_READAHEAD, 0) == MPG123_OK &&
                    mpg123_format_none(handle) == MPG123_OK &&
                    mpg123_format(handle, static_cast<long>(format.mSampleRate),
                                  format.mChannelsPerFrame == 2 ? MPG123_STEREO : MPG123_MONO,
                                  MPG123_ENC_SIGNED_16) == MPG123_OK &&
                    mpg123_open_feed(handle) == MPG123_OK;
    if (!ok) {
        mpg123_delete(handle);
        return nullptr;
    }
    return std::unique_ptr<MP3Decoder>(new MP3Decoder(handle));
}

MP3Decoder::~MP3Decoder() {
    mpg123_delete(handle_);
}

std::vector<std::int16_t> MP3Decoder::decode(std::span<const std::uint8_t> bytes,
                                             std::span<const AudioStreamPacketDescription> packets) {
    std::vector<std::int16_t> pcm;
    for (const AudioStreamPacketDescription& packet : packets) {
        mpg123_feed(handle_, bytes.data() + packet.mStartOffset, packet.mDataByteSize);
        for (;;) {
            off_t frame = 0;
            unsigned char* audio = nullptr;
            std::size_t audioBytes = 0;
            const int result = mpg123_decode_frame(handle_, &frame, &audio, &audioBytes);
            // A format change comes back without samples, so the loop asks again for the frame's
            // data.
            if (result == MPG123_NEW_FORMAT) continue;
            if (result == MPG123_OK) {
                const auto* samples = reinterpret_cast<const std::int16_t*>(audio);
                pcm.insert(pcm.end(), samples, samples + audioBytes / sizeof(std::int16_t));
                continue;
            }
            // MPG123_NEED_MORE ends this packet normally; anything else drops the library's
            // buffered bytes by closing and reopening the feed.
            if (result != MPG123_NEED_MORE) {
                if (!errorLogged_)
                    platform::log(
                        platform::LogLevel::Warning,
                        std::string("audio queue: undecodable MP3 data: ") + mpg123_strerror(handle_));
                errorLogged_ = true;
                mpg123_close(handle_);
                mpg123_open_feed(handle_);
            }
            break;
        }
    }
    return pcm;
}

}  // namespace platform::audio
