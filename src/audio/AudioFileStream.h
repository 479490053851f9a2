// An audio file stream: a parser that takes an MP3 file in pieces, as they download, and hands out
// its frames as packets. It skips an ID3v2 tag and an ID3v1 trailer, finds frame sync, reads MPEG-1,
// 2 and 2.5 Layer III headers, and takes a frame only when the next header follows at the frame's
// length (or the data has ended), so garbage is passed over and the parser syncs again behind it.
// Free-format frames and Layers I and II are skipped (and logged); a Xing, Info or VBRI frame
// describes the stream and gives no packet.
//
// Before the first packet the property listener hears of the data format (kAudioFileStreamProperty_
// DataFormat) and then that packets follow (…_ReadyToProducePackets). Each parse call that completes
// frames calls the packets listener once with those frames back to back and one packet description
// each; a frame split between calls is delivered by the call that completes it.
// Listeners run inside AudioFileStreamParseBytes, on its thread; they must not close the stream.
// The packets listener's bytes and descriptions are valid for the call only.
#pragma once

#include "audio/AudioTypes.h"

#include <cstdint>

namespace platform::audio {

struct OpaqueAudioFileStreamID;
using AudioFileStreamID = OpaqueAudioFileStreamID*;
using AudioFileStreamPropertyID = std::uint32_t;

using AudioFileStream_PropertyListenerProc = void (*)(void* inClientData, AudioFileStreamID inAudioFileStream,
                                                      AudioFileStreamPropertyID inPropertyID,
                                                      std::uint32_t* ioFlags);
using AudioFileStream_PacketsProc = void (*)(void* inClientData, std::uint32_t inNumberBytes,
                                             std::uint32_t inNumberPackets, const void* inInputData,
                                             AudioStreamPacketDescription* inPacketDescriptions);

// Properties.
// 'redy' UInt32, 1 once packets can follow.
inline constexpr AudioFileStreamPropertyID kAudioFileStreamProperty_ReadyToProducePackets =
    fourCharCode("redy");
// 'dfmt' AudioStreamBasicDescription: ".mp3", rate, channels, 1,152 or 576 frames per packet.
inline constexpr AudioFileStreamPropertyID kAudioFileStreamProperty_DataFormat = fourCharCode("dfmt");
// 'pkub' UInt32: the largest frame the stream's MPEG version allows (1,441 bytes for MPEG-1).
inline constexpr AudioFileStreamPropertyID kAudioFileStreamProperty_PacketSizeUpperBound =
    fourCharCode("pkub");
// 'psze' UInt32, settable: the largest packet the client expects (kept and answered as set; MP3
// frames are always far smaller than any useful value).
inline constexpr AudioFileStreamPropertyID kAudioFileStreamProperty_MaximumPacketSize = fourCharCode("psze");

// Listener flags.
enum : std::uint32_t {
    kAudioFileStreamPropertyFlag_PropertyIsCached = 1,
    kAudioFileStreamPropertyFlag_CacheProperty = 2,
};

// Parse flags.
enum : std::uint32_t {
    // No more data follows: a last frame still waiting for the header after it is taken now.
    kAudioFileStreamParseFlag_EndOfData = 1u << 1,
};

// Errors.
inline constexpr OSStatus kAudioFileStreamError_UnsupportedFileType =
    static_cast<OSStatus>(fourCharCode("typ?"));
inline constexpr OSStatus kAudioFileStreamError_UnsupportedProperty =
    static_cast<OSStatus>(fourCharCode("pty?"));
inline constexpr OSStatus kAudioFileStreamError_BadPropertySize = static_cast<OSStatus>(fourCharCode("!siz"));
inline constexpr OSStatus kAudioFileStreamError_DataUnavailable = static_cast<OSStatus>(fourCharCode("more"));
inline constexpr OSStatus kAudioFileStreamError_InvalidParameter =
    static_cast<OSStatus>(fourCharCode("prm?"));
inline constexpr OSStatus kAudioFileStreamError_InvalidFile = static_cast<OSStatus>(fourCharCode("dta?"));

// Opens a parser. inFileTypeHint is kAudioFileMP3Type or 0 (unknown, taken as MP3); any other type
// is unsupported.
OSStatus AudioFileStreamOpen(void* inClientData, AudioFileStream_PropertyListenerProc inPropertyListenerProc,
                             AudioFileStream_PacketsProc inPacketsProc, AudioFileTypeID inFileTypeHint,
                             AudioFileStreamID* outAudioFileStream);

// Parses the next inDataByteSize bytes (any split of the file; 0 bytes is allowed, e.g. with
// kAudioFileStreamParseFlag_EndOfData). At the end of the data it answers
// kAudioFileStreamError_InvalidFile when the whole stream held no audio frame: empty, or nothing but
// tags and bytes of something else.
OSStatus AudioFileStreamParseBytes(AudioFileStreamID inAudioFileStream, std::uint32_t inDataByteSize,
                                   const void* inData, std::uint32_t inFlags);

// Copies a property into outPropertyData, *ioPropertyDataSize bytes at least; answers the size
// used there. DataFormat and PacketSizeUpperBound are unavailable until the format is known.
OSStatus AudioFileStreamGetProperty(AudioFileStreamID inAudioFileStream,
                                    AudioFileStreamPropertyID inPropertyID, std::uint32_t* ioPropertyDataSize,
                                    void* outPropertyData);

OSStatus AudioFileStreamSetProperty(AudioFileStreamID inAudioFileStream,
                                    AudioFileStreamPropertyID inPropertyID, std::uint32_t inPropertyDataSize,
                                    const void* inPropertyData);

OSStatus AudioFileStreamClose(AudioFileStreamID inAudioFileStream);

}  // namespace platform::audio
