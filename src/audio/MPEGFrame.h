// MPEG audio frame headers: the four bytes that open every frame of an MP3 stream, what they say
// (version, layer, rate, channels, frame length) and the VBR information frame some encoders put
// first. The stream parser (AudioFileStream.cpp) scans with these; the output queue sizes with them.
//
// Header layout, most significant bit first:
//   11 bits sync (all set) | 2 version (0: 2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1)
//   | 2 layer (1: III, 2: II, 3: I, 0: reserved) | 1 no-CRC | 4 bitrate index (0: free, 15: bad)
//   | 2 rate index (3: reserved) | 1 padding | 1 private | 2 channel mode (3: mono) | 6 other bits
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::audio {

enum class MPEGVersion { MPEG1, MPEG2, MPEG25 };

enum class MPEGHeaderKind {
    Layer3,      // a Layer III header this parser plays
    NoSync,      // not a header at all
    Invalid,     // reserved version, layer, rate or emphasis, or the bad bitrate index
    FreeFormat,  // bitrate index 0: the frame length is not in the header
    OtherLayer,  // a valid Layer I or II header
};

struct MPEGFrameHeader {
    MPEGVersion version = MPEGVersion::MPEG1;
    int sampleRate = 0;                 // Hz
    int channels = 0;                   // 1 or 2
    int bitrate = 0;                    // kbit/s
    bool crc = false;                   // a 16-bit CRC follows the header
    std::uint32_t frameBytes = 0;       // the whole frame, header included
    std::uint32_t samplesPerFrame = 0;  // 1,152 (MPEG-1) or 576 (MPEG-2 and 2.5)

    // Same stream: frames of one stream share version and rate.
    bool sameStream(const MPEGFrameHeader& other) const {
        return version == other.version && sampleRate == other.sampleRate;
    }
};

// Reads the header at bytes[0..4) (at least 4 bytes); header is filled for Layer3 only.
MPEGHeaderKind parseMPEGHeader(std::span<const std::uint8_t> bytes, MPEGFrameHeader* header);

// The largest Layer III frame of the version a stream at sampleRate belongs to: the top bitrate at
// the version's lowest rate, padded (1,441 bytes for MPEG-1 and MPEG-2.5, 721 for MPEG-2); 0 for a
// rate no version has.
std::uint32_t largestLayer3FrameBytes(double sampleRate);

// True when the frame (header included, frameBytes long) is a VBR information frame ("Xing", "Info"
// or "VBRI" after the side information) rather than audio.
bool isVBRInformationFrame(std::span<const std::uint8_t> frame, const MPEGFrameHeader& header);

}  // namespace platform::audio
