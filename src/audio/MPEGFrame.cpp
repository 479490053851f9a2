/*
 * Decodes the four-byte MPEG audio header into an MPEGFrameHeader. It rejects reserved fields
 * before it checks the layer, then derives the frame length from the bitrate and sample-rate
 * tables here. The same tables give the largest Layer III frame for a sample rate.
 * Side-information sizes locate the tag of a VBR information frame.
 */
#include "audio/MPEGFrame.h"

#include <algorithm>
#include <cstring>

namespace platform::audio {
namespace {

// kbit/s by bitrate index (1…14) for Layer III.
constexpr int kLayer3BitratesMPEG1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kLayer3BitratesMPEG2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// Hz by rate index (0…2).
constexpr int kRatesMPEG1[3] = {44100, 48000, 32000};
constexpr int kRatesMPEG2[3] = {22050, 24000, 16000};
constexpr int kRatesMPEG25[3] = {11025, 12000, 8000};

const int* ratesOf(MPEGVersion version) {
    switch (version) {
        case MPEGVersion::MPEG1:
            return kRatesMPEG1;
        case MPEGVersion::MPEG2:
            return kRatesMPEG2;
        case MPEGVersion::MPEG25:
            return kRatesMPEG25;
    }
    return kRatesMPEG1;
}

}  // namespace

MPEGHeaderKind parseMPEGHeader(std::span<const std::uint8_t> bytes, MPEGFrameHeader* header) {
    // The mask checks the last three of the 11 sync bits; bytes[0] == 0xFF holds the other eight.
    if (bytes.size() < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return MPEGHeaderKind::NoSync;
    const int versionBits = (bytes[1] >> 3) & 3;
    const int layerBits = (bytes[1] >> 1) & 3;
    const int bitrateIndex = bytes[2] >> 4;
    const int rateIndex = (bytes[2] >> 2) & 3;
    const int emphasis = bytes[3] & 3;
    // Reserved fields are checked first, so a reserved rate makes the header Invalid even when its
    // layer is not III.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3 || emphasis == 2)
        return MPEGHeaderKind::Invalid;
    if (layerBits != 1) return MPEGHeaderKind::OtherLayer;
    if (bitrateIndex == 0) return MPEGHeaderKind::FreeFormat;

    MPEGFrameHeader h;
    h.version = versionBits == 3   ? MPEGVersion::MPEG1
                : versionBits == 2 ? MPEGVersion::MPEG2
                                   : MPEGVersion::MPEG25;
    const bool mpeg1 = h.version == MPEGVersion::MPEG1;
    h.sampleRate = ratesOf(h.version)[rateIndex];
    // Only channel mode 3 is mono; stereo, joint stereo and dual channel all count as two
    // channels.
    h.channels = (bytes[3] >> 6) == 3 ? 1 : 2;
    h.bitrate = (mpeg1 ? kLayer3BitratesMPEG1 : kLayer3BitratesMPEG2)[bitrateIndex];
    h.crc = (bytes[1] & 1) == 0;
    h.samplesPerFrame = mpeg1 ? 1152 : 576;
    // Example: MPEG-1 at 128 kbit/s and 44,100 Hz gives 144 × 128000 / 44100 = 417 by integer
    // division, plus padding 1, so 418 bytes.
    const int padding = (bytes[2] >> 1) & 1;
    // Bytes per frame: samples per frame / 8 bits × bitrate / rate.
    h.frameBytes = static_cast<std::uint32_t>((mpeg1 ? 144 : 72) * h.bitrate * 1000 / h.sampleRate + padding);
    if (header) *header = h;
    return MPEGHeaderKind::Layer3;
}

std::uint32_t largestLayer3FrameBytes(double sampleRate) {
    for (MPEGVersion version : {MPEGVersion::MPEG1, MPEGVersion::MPEG2, MPEGVersion::MPEG25}) {
        const int* rates = ratesOf(version);
        // A rate belongs to the first version whose table lists it exactly; a fractional rate is
        // truncated before the lookup.
        if (std::find(rates, rates + 3, static_cast<int>(sampleRate)) == rates + 3) continue;
        const bool mpeg1 = version == MPEGVersion::MPEG1;
        const int topBitrate = mpeg1 ? kLayer3BitratesMPEG1[14] : kLayer3BitratesMPEG2[14];
        const int lowestRate = *std::min_element(rates, rates + 3);
        // Example: 22,050 Hz is in the MPEG-2 table, so 72 × 160000 / 16000 + 1 = 721.
        return static_cast<std::uint32_t>((mpeg1 ? 144 : 72) * topBitrate * 1000 / lowestRate + 1);
    }
    return 0;
}

bool isVBRInformationFrame(std::span<const std::uint8_t> frame, const MPEGFrameHeader& header) {
    // The information frame keeps its tag where the side information ends: 32 or 17 bytes for
    // MPEG-1 stereo or mono, 17 or 9 for the others; "VBRI" always 32 bytes after the header.
    const bool mpeg1 = header.version == MPEGVersion::MPEG1;
    const std::size_t sideInfo = mpeg1 ? (header.channels == 2 ? 32 : 17) : (header.channels == 2 ? 17 : 9);
    // Example: MPEG-1 stereo with a CRC puts the tag at 4 + 2 + 32 = 38.
    const std::size_t tagAt = 4 + (header.crc ? 2 : 0) + sideInfo;
    auto tagIs = [&](std::size_t at, const char* tag) {
        // Each probe first checks that the frame is long enough, so a short frame simply answers
        // false.
        return frame.size() >= at + 4 && std::memcmp(frame.data() + at, tag, 4) == 0;
    };
    return tagIs(tagAt, "Xing") || tagIs(tagAt, "Info") || tagIs(4 + 32, "VBRI");
}

}  // namespace platform::audio
