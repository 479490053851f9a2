// How the queue calls of AudioQueue.h reach an input queue: a handle made by AudioQueueNewInput
// carries its input queue, and each call hands it over to these.
#pragma once

#include "audio/AudioInputQueue.h"

namespace platform::audio::detail {

struct InputQueue;

// Handles (AudioQueue.cpp).
AudioQueueRef newInputQueueHandle(const AudioStreamBasicDescription& format, InputQueue* input);
InputQueue* inputQueueOf(AudioQueueRef queue);
void deleteInputQueueHandle(AudioQueueRef queue);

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
