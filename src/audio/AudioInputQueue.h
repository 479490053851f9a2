// An input (recording) audio queue: the client allocates buffers and enqueues them; the queue fills
// each with 0.2 s or whatever it holds of captured linear PCM and hands it back through the input
// callback, always on the queue's own thread. The client re-enqueues the buffers it wants filled
// again. The other calls (allocate, enqueue, start, stop, dispose, get property) are those of
// AudioQueue.h, which work on input queues too.
//
// The captured sound is the WAV file that the setting QV_AUDIO_INPUT_WAV names (read when the queue
// is made, with libsndfile, mixed to the queue's channels and resampled linearly to its rate), then
// digital silence; a file that is not linear PCM at 8 to 192 kHz, or lasts more than 10 minutes, makes
// no queue, as a microphone that cannot be opened. Capture of a fixture follows platform::Clock: a buffer
// is delivered once the clock passes the end of the audio it holds, counted from AudioQueueStart. Under
// virtual time each move of the clock delivers what became due before it returns; under real time the
// queue looks every 10 ms. A stop delivers what was captured up to the clock's position and hands back
// every buffer still enqueued, empty.
//
// Without the setting the queue records from the default microphone (OpenAL capture, 16-bit mono at
// the queue's rate, spread over its channels); a buffer is due once the microphone has filled it,
// looked for every 10 ms, and a stop delivers what it captured so far.
#pragma once

#include "audio/AudioQueue.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform::audio {

// 'aqme' UInt32, settable: 1 turns level metering on.
inline constexpr AudioQueuePropertyID kAudioQueueProperty_EnableLevelMetering = fourCharCode("aqme");
// 'aqmd' one AudioQueueLevelMeterState per channel: the average (RMS) and peak level in dB (0 full
// scale, -160 for silence) of the 100 ms before the clock's position. Metering must be on.
inline constexpr AudioQueuePropertyID kAudioQueueProperty_CurrentLevelMeterDB = fourCharCode("aqmd");
// 'aqft' AudioStreamBasicDescription: the queue's format.
inline constexpr AudioQueuePropertyID kAudioQueueProperty_StreamDescription = fourCharCode("aqft");

struct AudioQueueLevelMeterState {
    float mAveragePower;
    float mPeakPower;
};
static_assert(sizeof(AudioQueueLevelMeterState) == 8);

// The setting naming the capture fixture.
inline constexpr const char* kAudioInputWavSetting = "QV_AUDIO_INPUT_WAV";
// The fixture the setting names, when it is set and not empty.
std::optional<std::filesystem::path> audioInputFixture();

using AudioQueueInputCallback = void (*)(void* inUserData, AudioQueueRef inAQ, AudioQueueBufferRef inBuffer,
                                         const AudioTimeStamp* inStartTime,
                                         std::uint32_t inNumberPacketDescriptions,
                                         const AudioStreamPacketDescription* inPacketDescs);

// A recording queue for inFormat: linear PCM, signed 16-bit packed little-endian integers, 1 or 2
// channels, 1 frame per packet, any rate from 1 Hz to 192 kHz. Other formats (AAC among them)
// answer kAudioQueueErr_UnsupportedFormat; a fixture that cannot be read, or no fixture and no
// microphone, answers kAudioQueueErr_NoDevice. Callbacks
// come on the queue's own thread: inCallbackRunLoop must be null and inFlags 0.
OSStatus AudioQueueNewInput(const AudioStreamBasicDescription* inFormat,
                            AudioQueueInputCallback inCallbackProc, void* inUserData,
                            platform::RunLoop* inCallbackRunLoop, std::string_view inCallbackRunLoopMode,
                            std::uint32_t inFlags, AudioQueueRef* outAQ);

// Sets a property: kAudioQueueProperty_EnableLevelMetering on an input queue.
OSStatus AudioQueueSetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, const void* inData,
                               std::uint32_t inDataSize);

}  // namespace platform::audio
