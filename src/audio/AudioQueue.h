// An output audio queue: the client fills buffers with MP3 packets and enqueues them; the queue
// decodes them (mpg123) and plays them in order as one OpenAL streaming source on a device of its
// own (AudioDevice.h: the default device, or a loopback device in tests). Once a buffer's audio has
// played, the output callback gets the buffer back, performed on the client's run loop in its mode.
//
// Each queue has its own thread, which owns the decoder and the OpenAL source; the calls below hand
// their work to it and wait. Property listeners run on that thread. On the default device the thread
// looks at the source every 10 ms. On a loopback device, while platform::Clock runs virtual time, the
// queue plays exactly as far as the clock moves (each move renders the frames up to the new time
// before it returns), so tests hear everything without waiting; with recordLoopbackQueuesTo() it
// writes what it played to a WAV file. A queue that runs dry keeps running, silent, until more
// buffers come or it is stopped.
//
// Call these from one thread (the callback run loop's), never from the queue's own thread, except
// AudioQueueGetProperty and AudioQueueRemovePropertyListener from inside a property listener.
#pragma once

#include "audio/AudioTypes.h"
#include "platform/Error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {
class RunLoop;
}

namespace platform::audio {

struct OpaqueAudioQueue;
using AudioQueueRef = OpaqueAudioQueue*;
using AudioQueuePropertyID = std::uint32_t;

// A buffer of a queue: the client writes its packets' bytes at mAudioData and sets their size.
struct AudioQueueBuffer {
    const std::uint32_t mAudioDataBytesCapacity;
    void* const mAudioData;
    std::uint32_t mAudioDataByteSize;
    void* mUserData;                                 // the client's
    const std::uint32_t mPacketDescriptionCapacity;  // 0: descriptions come with each enqueue
    AudioStreamPacketDescription* const mPacketDescriptions;
    std::uint32_t mPacketDescriptionCount;
};
using AudioQueueBufferRef = AudioQueueBuffer*;

using AudioQueueOutputCallback = void (*)(void* inUserData, AudioQueueRef inAQ, AudioQueueBufferRef inBuffer);
using AudioQueuePropertyListenerProc = void (*)(void* inUserData, AudioQueueRef inAQ,
                                                AudioQueuePropertyID inID);

// 'aqrn' UInt32: 1 while the queue runs (from AudioQueueStart until a stop takes effect).
inline constexpr AudioQueuePropertyID kAudioQueueProperty_IsRunning = fourCharCode("aqrn");
// 'xops' UInt32: the largest packet the queue decodes (the largest frame of the format's version).
inline constexpr AudioQueuePropertyID kAudioQueueProperty_MaximumOutputPacketSize = fourCharCode("xops");

// Errors.
inline constexpr OSStatus kAudioQueueErr_InvalidParameter = static_cast<OSStatus>(fourCharCode("prm?"));
inline constexpr OSStatus kAudioQueueErr_UnsupportedFormat = static_cast<OSStatus>(fourCharCode("fmt?"));
inline constexpr OSStatus kAudioQueueErr_NoDevice = static_cast<OSStatus>(fourCharCode("dev?"));
inline constexpr OSStatus kAudioQueueErr_InvalidBuffer = static_cast<OSStatus>(fourCharCode("buf?"));
inline constexpr OSStatus kAudioQueueErr_BufferEmpty = static_cast<OSStatus>(fourCharCode("emt?"));
inline constexpr OSStatus kAudioQueueErr_BufferInQueue = static_cast<OSStatus>(fourCharCode("inq?"));
inline constexpr OSStatus kAudioQueueErr_InvalidPacketDescription =
    static_cast<OSStatus>(fourCharCode("pkd?"));
inline constexpr OSStatus kAudioQueueErr_InvalidProperty = static_cast<OSStatus>(fourCharCode("pty?"));
inline constexpr OSStatus kAudioQueueErr_InvalidPropertySize = static_cast<OSStatus>(fourCharCode("!siz"));
inline constexpr OSStatus kAudioQueueErr_InvalidListener = static_cast<OSStatus>(fourCharCode("lsn?"));

// A queue for inFormat (".mp3", an MPEG rate, 1 or 2 channels) on a newly opened device. Buffers
// come back through inCallbackProc on inCallbackRunLoop in inCallbackRunLoopMode (on the queue's
// own thread when the run loop is null). inFlags must be 0.
OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* inFormat,
                             AudioQueueOutputCallback inCallbackProc, void* inUserData,
                             platform::RunLoop* inCallbackRunLoop, std::string_view inCallbackRunLoopMode,
                             std::uint32_t inFlags, AudioQueueRef* outAQ);

OSStatus AudioQueueAllocateBuffer(AudioQueueRef inAQ, std::uint32_t inBufferByteSize,
                                  AudioQueueBufferRef* outBuffer);
// Frees a buffer that is not enqueued (AudioQueueDispose frees the others).
OSStatus AudioQueueFreeBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer);

// Queues the buffer's mAudioDataByteSize bytes, whose packets the descriptions give (offsets from
// mAudioData). Every description must lie within those bytes.
OSStatus AudioQueueEnqueueBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer,
                                 std::uint32_t inNumPacketDescs,
                                 const AudioStreamPacketDescription* inPacketDescs);

OSStatus AudioQueueStart(AudioQueueRef inAQ);
// Immediately: playback ends now and every queued buffer comes back. Otherwise the queue stops once
// the buffers queued so far have played (at once when none is queued); asked before the queue
// starts, that stop comes after the start.
OSStatus AudioQueueStop(AudioQueueRef inAQ, bool inImmediate);
// Ends the queue at once, whatever inImmediate says: no callback or listener runs any more, not even
// one already on its way to the run loop, and every buffer is freed.
OSStatus AudioQueueDispose(AudioQueueRef inAQ, bool inImmediate);

OSStatus AudioQueueAddPropertyListener(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                       AudioQueuePropertyListenerProc inProc, void* inUserData);
OSStatus AudioQueueRemovePropertyListener(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                          AudioQueuePropertyListenerProc inProc, void* inUserData);
OSStatus AudioQueueGetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, void* outData,
                               std::uint32_t* ioDataSize);

// The frames of the stream played so far (sample time, at the format's rate) and the host time (the
// platform clock in nanoseconds), both valid.
OSStatus AudioQueueGetCurrentTime(AudioQueueRef inAQ, AudioTimeStamp* outTimeStamp);

// Queues opened from now on on a loopback device write what they play (16-bit, at the device's rate
// and channels) to wavPath each time they stop; silence while a running queue has run dry is kept
// only where more audio followed. An empty path ends the recording. For tests and programs.
void recordLoopbackQueuesTo(const std::filesystem::path& wavPath);

// The first recording a loopback queue could not write since recordLoopbackQueuesTo last named a path
// (logged too); nullopt while every one was written. For a program that says it wrote the file.
std::optional<platform::Error> loopbackRecordingError();

}  // namespace platform::audio
