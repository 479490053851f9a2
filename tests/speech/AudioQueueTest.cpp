// The output audio queue on a loopback device: it plays exactly as far as the virtual clock moves,
// gives buffers back on the main run loop and records what it played.
#include "SpeechAudio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace platform::audio;
using namespace speechtest;

namespace {

// Fixture that parses the whole cbr_2500ms reply into packets, then opens an output queue on the
// main run loop with this fixture as user data for both callbacks; the callbacks only append to
// released and running and fold thread checks into two flags, which the tests then compare against
// buffers and expected values.
class SpeechPlaybackQueue : public SpeechPlayback {
protected:
    void SetUp() override {
        SpeechPlayback::SetUp();
        const std::vector<std::uint8_t> bytes = replyBytes("cbr_2500ms");
        packets = parse(bytes, bytes.size());
        ASSERT_EQ(AudioQueueNewOutput(&packets.format, onOutput, this, &platform::RunLoop::main(),
                                      platform::RunLoop::kCommonModes, 0, &queue),
                  noErr);
        ASSERT_EQ(AudioQueueAddPropertyListener(queue, kAudioQueueProperty_IsRunning, onRunning, this),
                  noErr);
    }
    void TearDown() override {
        // A test that disposes the queue itself sets it to null, so disposal here is skipped for
        // it.
        if (queue) {
            EXPECT_EQ(AudioQueueDispose(queue, true), noErr);
        }
        SpeechPlayback::TearDown();
    }

    // A buffer holding packets [first, first + count) of the reply.
    AudioQueueBufferRef bufferOf(std::size_t first, std::size_t count,
                                 std::vector<AudioStreamPacketDescription>& descs) {
        // Allocates an 8192-byte buffer, finds packet first's offset by summing the earlier sizes
        // (packets.bytes holds the frames back to back), and writes descriptions whose offsets
        // restart at 0 so they point into this buffer rather than into the reply.
        AudioQueueBufferRef buffer = nullptr;
        EXPECT_EQ(AudioQueueAllocateBuffer(queue, 8192, &buffer), noErr);
        std::size_t from = 0;
        for (std::size_t i = 0; i < first; ++i) from += packets.sizes[i];
        descs.clear();
        std::int64_t offset = 0;
        for (std::size_t i = first; i < first + count; ++i) {
            descs.push_back({offset, 0, packets.sizes[i]});
            offset += packets.sizes[i];
        }
        std::memcpy(buffer->mAudioData, packets.bytes.data() + from, static_cast<std::size_t>(offset));
        buffer->mAudioDataByteSize = static_cast<std::uint32_t>(offset);
        return buffer;
    }
    OSStatus enqueue(std::size_t first, std::size_t count) {
        std::vector<AudioStreamPacketDescription> descs;
        AudioQueueBufferRef buffer = bufferOf(first, count, descs);
        // Kept in enqueue order so a test can compare the release order with it directly.
        buffers.push_back(buffer);
        return AudioQueueEnqueueBuffer(queue, buffer, static_cast<std::uint32_t>(descs.size()), descs.data());
    }
    double sampleTime() {
        AudioTimeStamp time{};
        // mSampleTime counts frames played at the device rate, so 0.1 s of played time reads 4410.
        EXPECT_EQ(AudioQueueGetCurrentTime(queue, &time), noErr);
        return time.mSampleTime;
    }

    // Called when the queue hands a buffer back; releasedOnMain is ANDed, so one release off the
    // main thread leaves it false for the rest of the test.
    static void onOutput(void* user, AudioQueueRef, AudioQueueBufferRef buffer) {
        auto* self = static_cast<SpeechPlaybackQueue*>(user);
        self->released.push_back(buffer);
        self->releasedOnMain = self->releasedOnMain && platform::RunLoop::isMainThread();
    }
    // Reads IsRunning at the moment of the call, so running holds each state the listener saw, in
    // order; listenedOffMain is ANDed the same way but expects the other thread.
    static void onRunning(void* user, AudioQueueRef queue, AudioQueuePropertyID) {
        auto* self = static_cast<SpeechPlaybackQueue*>(user);
        std::uint32_t running = 0;
        std::uint32_t size = sizeof running;
        EXPECT_EQ(AudioQueueGetProperty(queue, kAudioQueueProperty_IsRunning, &running, &size), noErr);
        self->running.push_back(running);
        self->listenedOffMain = self->listenedOffMain && !platform::RunLoop::isMainThread();
    }

    Parsed packets;
    AudioQueueRef queue = nullptr;
    std::vector<AudioQueueBufferRef> buffers;  // as enqueued
    std::vector<AudioQueueBufferRef> released;
    std::vector<std::uint32_t> running;  // values the listener read
    bool releasedOnMain = true;
    bool listenedOffMain = true;
};

TEST_F(SpeechPlaybackQueue, PlaysAsTheClockMovesAndGivesBuffersBackInOrder) {
    ASSERT_EQ(enqueue(0, 10), noErr);
    ASSERT_EQ(enqueue(10, 10), noErr);
    ASSERT_EQ(enqueue(20, 10), noErr);
    advance(0.1);
    EXPECT_EQ(sampleTime(), 0);  // not started: nothing plays
    EXPECT_TRUE(running.empty());

    ASSERT_EQ(AudioQueueStart(queue), noErr);
    EXPECT_EQ(running, std::vector<std::uint32_t>{1});
    advance(0.1);
    EXPECT_EQ(sampleTime(), 4410);  // exactly the time that passed
    // Buffer 0 ends at 11520 / 44100 ≈ 0.2612 s; 0.1 s has already passed, so this stops 5 ms
    // short of that end and the next 10 ms step crosses it.
    advance(11520.0 / kRate - 0.1 - 0.005);
    EXPECT_TRUE(released.empty());  // 10 packets of 1,152 frames take 0.261 s
    advance(0.01);
    EXPECT_EQ(released, std::vector<AudioQueueBufferRef>{buffers[0]});

    // A non-immediate stop keeps the queue running until the 30 queued packets (about 0.784 s)
    // have played, which advance(1) covers.
    ASSERT_EQ(AudioQueueStop(queue, false), noErr);  // after what is queued
    EXPECT_EQ(running, std::vector<std::uint32_t>{1});
    advance(1);
    EXPECT_EQ(released, buffers);
    EXPECT_TRUE(releasedOnMain);
    EXPECT_EQ(running, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_TRUE(listenedOffMain);

    // The recording is the decoded audio, to the frame: the reply opens with a 440 Hz tone.
    const std::vector<float> played = recorded();
    // 30 packets × 1152 frames = 34560 frames.
    EXPECT_EQ(played.size(), 30u * 1152);
    EXPECT_NEAR(frequency(played, 0.1, 0.7), 440, 5);
    EXPECT_GT(rms(played, 0.1, 0.7), 0.3);
}

// What plays is written to the recording as it plays, not held until the queue stops: a long reply
// never sits whole in memory. Each stop leaves a whole file.
TEST_F(SpeechPlaybackQueue, TheRecordingIsWrittenAsItPlays) {
    ASSERT_EQ(enqueue(0, 10), noErr);
    ASSERT_EQ(enqueue(10, 10), noErr);
    ASSERT_EQ(enqueue(20, 10), noErr);
    ASSERT_EQ(AudioQueueStart(queue), noErr);
    advance(0.5);
    ASSERT_TRUE(std::filesystem::exists(wavPath));
    // 44 header bytes plus 0.4 s × 44100 × 2 bytes = 35324 bytes; after 0.5 s of play at least 0.4
    // s must already be on disk.
    EXPECT_GE(std::filesystem::file_size(wavPath), 44 + 0.4 * kRate * 2);  // 16-bit mono
    ASSERT_EQ(AudioQueueStop(queue, false), noErr);
    advance(1);
    EXPECT_EQ(recorded().size(), 30u * 1152);
}

TEST_F(SpeechPlaybackQueue, StoppingAtOnceGivesEveryBufferBack) {
    ASSERT_EQ(enqueue(0, 10), noErr);
    ASSERT_EQ(enqueue(10, 10), noErr);
    ASSERT_EQ(AudioQueueStart(queue), noErr);
    advance(0.05);
    ASSERT_EQ(AudioQueueStop(queue, true), noErr);
    // An immediate stop reports not running at once, before any time passes.
    EXPECT_EQ(running, (std::vector<std::uint32_t>{1, 0}));
    advance(0.5);
    EXPECT_EQ(released, buffers);
    // 0.05 s × 44100 = 2205 frames.
    EXPECT_EQ(recorded().size(), 2205u);  // 50 ms, then nothing more
}

TEST_F(SpeechPlaybackQueue, ARunningQueueThatRanDryPlaysWhatComesNext) {
    ASSERT_EQ(enqueue(0, 5), noErr);
    ASSERT_EQ(AudioQueueStart(queue), noErr);
    // 5 × 1152 / 44100 ≈ 0.1306 s of audio, then 0.1 s with nothing queued.
    advance(5 * 1152.0 / kRate + 0.1);  // the buffer, then 0.1 s of nothing
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(running, std::vector<std::uint32_t>{1});  // still running
    ASSERT_EQ(enqueue(5, 5), noErr);
    ASSERT_EQ(AudioQueueStop(queue, false), noErr);
    advance(0.5);
    EXPECT_EQ(released.size(), 2u);
    EXPECT_EQ(running, (std::vector<std::uint32_t>{1, 0}));
    // The silence in between is heard and kept; none after the last buffer.
    const std::vector<float> played = recorded();
    // 11520 + 4410 = 15930 frames expected; the tolerance of 441 frames is 10 ms.
    EXPECT_NEAR(double(played.size()), 10 * 1152 + 0.1 * kRate, 441);
    // The window starts 10 ms after the first buffer ends and stops 10 ms before the gap ends, so
    // it holds only the silence.
    EXPECT_LT(rms(played, 5 * 1152.0 / kRate + 0.01, 5 * 1152.0 / kRate + 0.09), 1e-4);
}

TEST_F(SpeechPlaybackQueue, ADisposedQueueCallsNothingBack) {
    ASSERT_EQ(enqueue(0, 5), noErr);
    ASSERT_EQ(AudioQueueStart(queue), noErr);
    ASSERT_EQ(AudioQueueStop(queue, true), noErr);  // the buffer's release is on its way
    ASSERT_EQ(AudioQueueDispose(queue, true), noErr);
    // Cleared so TearDown does not dispose it again.
    queue = nullptr;
    advance(0.1);
    EXPECT_TRUE(released.empty());
}

TEST_F(SpeechPlaybackQueue, MisuseIsAnsweredWithErrors) {
    std::vector<AudioStreamPacketDescription> descs;
    AudioQueueBufferRef buffer = bufferOf(0, 3, descs);
    // The copy of the last description reaches one byte past mAudioDataByteSize.
    AudioStreamPacketDescription outside = descs.back();
    outside.mDataByteSize += 1;
    EXPECT_EQ(AudioQueueEnqueueBuffer(queue, buffer, 1, &outside), kAudioQueueErr_InvalidPacketDescription);
    EXPECT_EQ(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr), kAudioQueueErr_InvalidPacketDescription);
    const std::uint32_t size = buffer->mAudioDataByteSize;
    buffer->mAudioDataByteSize = 0;
    EXPECT_EQ(AudioQueueEnqueueBuffer(queue, buffer, 3, descs.data()), kAudioQueueErr_BufferEmpty);
    buffer->mAudioDataByteSize = size;
    ASSERT_EQ(AudioQueueEnqueueBuffer(queue, buffer, 3, descs.data()), noErr);
    // Once a buffer is enqueued, neither enqueuing it again nor freeing it is accepted.
    EXPECT_EQ(AudioQueueEnqueueBuffer(queue, buffer, 3, descs.data()), kAudioQueueErr_BufferInQueue);
    EXPECT_EQ(AudioQueueFreeBuffer(queue, buffer), kAudioQueueErr_BufferInQueue);
    // Built on the stack rather than by AudioQueueAllocateBuffer, so the queue does not know it.
    AudioQueueBuffer foreign{16, descs.data(), 16, nullptr, 0, nullptr, 0};
    EXPECT_EQ(AudioQueueEnqueueBuffer(queue, &foreign, 1, descs.data()), kAudioQueueErr_InvalidBuffer);

    std::uint32_t value = 0;
    std::uint32_t valueSize = sizeof value;
    EXPECT_EQ(AudioQueueGetProperty(queue, kAudioQueueProperty_MaximumOutputPacketSize, &value, &valueSize),
              noErr);
    // 1441 is the upper bound the cbr reply's parser reports for its packets.
    EXPECT_EQ(value, 1441u);
    EXPECT_EQ(AudioQueueGetProperty(queue, fourCharCode("abcd"), &value, &valueSize),
              kAudioQueueErr_InvalidProperty);
    // The listener was added with this as user data; a null user data does not match that
    // registration.
    EXPECT_EQ(AudioQueueRemovePropertyListener(queue, kAudioQueueProperty_IsRunning, onRunning, nullptr),
              kAudioQueueErr_InvalidListener);

    AudioQueueRef other = nullptr;
    AudioStreamBasicDescription pcm = packets.format;
    pcm.mFormatID = fourCharCode("lpcm");
    // Only the MP3 format is accepted here; a 12345 Hz rate is turned down as well, and a failing
    // device open leaves other null.
    EXPECT_EQ(AudioQueueNewOutput(&pcm, onOutput, this, nullptr, {}, 0, &other),
              kAudioQueueErr_UnsupportedFormat);
    AudioStreamBasicDescription oddRate = packets.format;
    oddRate.mSampleRate = 12345;
    EXPECT_EQ(AudioQueueNewOutput(&oddRate, onOutput, this, nullptr, {}, 0, &other),
              kAudioQueueErr_UnsupportedFormat);
    setDeviceOpeningFailsForTesting(true);
    EXPECT_EQ(AudioQueueNewOutput(&packets.format, onOutput, this, nullptr, {}, 0, &other),
              kAudioQueueErr_NoDevice);
    EXPECT_EQ(other, nullptr);
}

}  // namespace
