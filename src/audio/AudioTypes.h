// The platform's audio data types as streamed audio uses them: stream formats, packet descriptions,
// time stamps, status codes and four-character ids. The MP3 stream parser (AudioFileStream.h) and
// the output queue (AudioQueue.h) speak in these, so their callers read as on the phone.
#pragma once

#include <cstdint>
#include <string>

namespace platform::audio {

// A status: 0 for success, otherwise an error code of the call that answered it.
using OSStatus = std::int32_t;
inline constexpr OSStatus noErr = 0;

// Four characters packed big-endian into 32 bits: fourCharCode("dfmt").
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}
// The four characters of a code, for logs ("dfmt"); unprintable bytes become '?'.
std::string fourCharString(std::uint32_t code);

using AudioFormatID = std::uint32_t;
using AudioFileTypeID = std::uint32_t;

inline constexpr AudioFormatID kAudioFormatMPEGLayer3 = fourCharCode(".mp3");
inline constexpr AudioFormatID kAudioFormatLinearPCM = fourCharCode("lpcm");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC = fourCharCode("aac ");
enum : std::uint32_t {
    kLinearPCMFormatFlagIsFloat = 1u << 0,
    kLinearPCMFormatFlagIsBigEndian = 1u << 1,
    kLinearPCMFormatFlagIsSignedInteger = 1u << 2,
    kLinearPCMFormatFlagIsPacked = 1u << 3,
};
inline constexpr AudioFileTypeID kAudioFileMP3Type = fourCharCode("MPG3");

// What one stream of audio is. Compressed formats have 0 bytes per packet (packets vary), their
// frames per packet, and 0 bytes per frame and bits per channel.
struct AudioStreamBasicDescription {
    double mSampleRate;
    AudioFormatID mFormatID;
    std::uint32_t mFormatFlags;
    std::uint32_t mBytesPerPacket;
    std::uint32_t mFramesPerPacket;
    std::uint32_t mBytesPerFrame;
    std::uint32_t mChannelsPerFrame;
    std::uint32_t mBitsPerChannel;
    std::uint32_t mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

// Signed 16-bit interleaved linear PCM, one frame per packet.
constexpr AudioStreamBasicDescription linearPCM16Format(double rate, std::uint32_t channels = 1) {
    return {rate,
            kAudioFormatLinearPCM,
            kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked,
            2 * channels,
            1,
            2 * channels,
            channels,
            16,
            0};
}

// Where one packet lies in a block of audio bytes.
struct AudioStreamPacketDescription {
    std::int64_t mStartOffset;              // from the start of the block
    std::uint32_t mVariableFramesInPacket;  // 0 when every packet has the format's frames per packet
    std::uint32_t mDataByteSize;
};
static_assert(sizeof(AudioStreamPacketDescription) == 16);

enum : std::uint32_t {
    kAudioTimeStampSampleTimeValid = 1u << 0,
    kAudioTimeStampHostTimeValid = 1u << 1,
};

// A moment on a device's timeline: frames played (sample time) and the host clock's nanoseconds.
struct AudioTimeStamp {
    double mSampleTime;
    std::uint64_t mHostTime;
    std::uint32_t mFlags;  // which of the two are valid
    std::uint32_t mReserved;
};

}  // namespace platform::audio
