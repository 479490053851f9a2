// MP3 data as a spoken reply streams in: the stream parser scans it for frames, fed in pieces as a
// download arrives, and hands out packets, which the output queue's decoder turns into samples. Every
// packet must lie inside the bytes handed out with it, and no more samples may come than its frames hold.
#include "audio/AudioFileStream.h"
#include "audio/MP3Decoder.h"

#include "FuzzText.h"
#include "QuietLog.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using namespace platform::audio;

struct Listening {
    AudioFileStreamID stream = nullptr;
    std::unique_ptr<MP3Decoder> decoder;
    AudioStreamBasicDescription format{};
};

void propertyChanged(void* client, AudioFileStreamID stream, AudioFileStreamPropertyID property,
                     std::uint32_t*) {
    auto& listening = *static_cast<Listening*>(client);
    if (property != kAudioFileStreamProperty_DataFormat || listening.decoder) return;
    std::uint32_t size = sizeof listening.format;
    if (AudioFileStreamGetProperty(stream, property, &size, &listening.format) != noErr) std::abort();
    listening.decoder = MP3Decoder::create(listening.format);
}

void packetsArrived(void* client, std::uint32_t bytes, std::uint32_t count, const void* data,
                    AudioStreamPacketDescription* packets) {
    auto& listening = *static_cast<Listening*>(client);
    if (count == 0 || !packets) std::abort();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (packets[i].mStartOffset < 0 || packets[i].mDataByteSize == 0 ||
            static_cast<std::uint64_t>(packets[i].mStartOffset) + packets[i].mDataByteSize > bytes)
            std::abort();
    }
    if (!listening.decoder) return;
    const auto pcm =
        listening.decoder->decode({static_cast<const std::uint8_t*>(data), bytes}, {packets, count});
    const std::uint64_t most =
        std::uint64_t(count) * listening.format.mFramesPerPacket * listening.format.mChannelsPerFrame;
    if (pcm.size() > most) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quietLog();
    Listening listening;
    if (AudioFileStreamOpen(&listening, propertyChanged, packetsArrived, kAudioFileMP3Type,
                            &listening.stream) != noErr)
        std::abort();
    const std::size_t piece = fuzzing::pieceSizeOf(size) * 97;
    for (std::size_t at = 0; at < size; at += piece) {
        const auto length = static_cast<std::uint32_t>(std::min(piece, size - at));
        if (AudioFileStreamParseBytes(listening.stream, length, data + at, 0) != noErr) break;
    }
    AudioFileStreamParseBytes(listening.stream, 0, nullptr, kAudioFileStreamParseFlag_EndOfData);
    AudioFileStreamClose(listening.stream);
    return 0;
}
