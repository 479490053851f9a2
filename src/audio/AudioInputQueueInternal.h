// How the queue calls of AudioQueue.h reach an input queue: a handle made by AudioQueueNewInput
// carries its input queue, and each call hands it over to these.
#pragma once

#include "audio/AudioFile.h"
#include "audio/AudioInputQueue.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::audio::detail {

struct InputQueue;

// Handles (AudioQueue.cpp).
AudioQueueRef newInputQueueHandle(const AudioStreamBasicDescription& format, InputQueue* input);
InputQueue* inputQueueOf(AudioQueueRef queue);
void deleteInputQueueHandle(AudioQueueRef queue);

// What the capture records of a file: linear PCM at 8 to 192 kHz, at most 10 minutes of it.
inline constexpr double kMinimumRecordedRate = 8000;
inline constexpr double kMaximumRecordedRate = 192000;
inline constexpr int kMaximumRecordedSeconds = 600;
// The file's sound as the capture delivers it: 16-bit samples at the rate and channels of the queue's
// format `to` (mixed to one channel and spread when the counts differ, resampled linearly). nullopt,
// with *error set, when the file cannot be read or is not a sound the capture records.
std::optional<std::vector<std::int16_t>> recordedSamples(AudioFile& file,
                                                         const AudioStreamBasicDescription& to, Error* error);

// The calls on an input queue (AudioInputQueue.cpp).
OSStatus inputAllocateBuffer(InputQueue& q, std::uint32_t bytes, AudioQueueBufferRef* outBuffer);
OSStatus inputFreeBuffer(InputQueue& q, AudioQueueBufferRef buffer);
OSStatus inputEnqueueBuffer(InputQueue& q, AudioQueueBufferRef buffer);
OSStatus inputStart(InputQueue& q);
OSStatus inputStop(InputQueue& q);
void inputDispose(AudioQueueRef handle);
OSStatus inputGetProperty(InputQueue& q, AudioQueuePropertyID id, void* outData, std::uint32_t* ioDataSize);
OSStatus inputGetCurrentTime(InputQueue& q, AudioTimeStamp* outTimeStamp);

}  // namespace platform::audio::detail
