// Opening the OpenAL device. openal-soft is the audio output itself, so its users call OpenAL
// directly; this only chooses the device: the default one, or, once a test or a program asked for it,
// a loopback device that plays nothing and whose mix is pulled frame by frame with renderFrames(),
// so output can be checked without hardware and without waiting on the clock.
// Main thread only (as is all OpenAL use of the application).
#pragma once

#include <AL/alc.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace platform::audio {

// From now on openDevice() opens a loopback device rendering `channels` (1 or 2) float samples per
// frame at `rate` Hz. Devices already open stay as they are.
void useLoopbackDevice(int rate, int channels = 1);
// From now on openDevice() opens the default output device again.
void useDefaultDevice();

// The default device or, after useLoopbackDevice(), a loopback device; nullptr when it cannot be
// opened (the caller reports it). The default device is one, shared by whoever opened it: it is closed
// when the last of them closes it, so a program that plays several sounds in turn holds it open
// between them (its output, a wave file say, then goes on rather than starting over).
ALCdevice* openDevice();
// The attributes a context on `device` must be created with: the render format of a loopback device,
// none (nullptr) for any other device.
const ALCint* contextAttributes(ALCdevice* device);
// Closes a device from openDevice() (the caller's contexts on it must be destroyed first).
void closeDevice(ALCdevice* device);

bool isLoopbackDevice(ALCdevice* device);

// Mixes the next `frames` frames of the loopback device opened last (its current context's sources
// advance by as much) and answers them interleaved, channels() values per frame. Empty when no
// loopback device is open.
std::vector<float> renderFrames(std::size_t frames);
// Calls fn after each renderFrames() that mixed `device`, so that players on a loopback device can
// follow what was rendered (notice an end, queue more). Answers an id for removeRenderObserver().
int addRenderObserver(ALCdevice* device, std::function<void()> fn);
void removeRenderObserver(int id);
// The render format of the loopback device opened last, or of the next one when none is open.
int loopbackRate();
int loopbackChannels();

// The default microphone: OpenAL capture of 16-bit mono at rate, holding up to `frames` frames
// between reads; nullptr when there is none. Close it with alcCaptureCloseDevice.
ALCdevice* openCaptureDevice(unsigned rate, int frames);

// Makes openDevice() and openCaptureDevice() fail (answer nullptr) until called with false. For tests
// of the failure paths.
void setDeviceOpeningFailsForTesting(bool fails);

}  // namespace platform::audio
