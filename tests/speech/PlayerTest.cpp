// The player of streamed replies on a loopback device under virtual time: buffer sizing, playback
// while the reply downloads, the pause at the end of the content, stop, and the failure paths.
#include "SpeechAudio.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace platform::audio;
using namespace speechtest;

namespace {

std::uint32_t sum(const std::vector<std::uint32_t>& counts) {
    return std::accumulate(counts.begin(), counts.end(), 0u);
}

using SpeechPlaybackPlayer = SpeechPlayback;

TEST_F(SpeechPlaybackPlayer, SizesItsBuffersFromTheStream) {
    struct Case {
        const char* reply;
        double content, total;
        std::uint32_t packetsHalfSec, contentCount, bufferSize;
    };
    const Case cases[] = {
        // 44.1 kHz, 1,152 frames a packet; a largest packet of 1,441 bytes: 1,441 × 44,100 / 1,152,
        // rounded up to a multiple of 1,024.
        {"cbr_2500ms", 2.5, 4.0, 19, 95, 55296},
        {"cbr_2500ms", 2.5, 2.5, 19, 0, 55296},  // no extra audio: no content count
        // 22.05 kHz, 576 frames a packet, a largest packet of 721 bytes.
        {"mpeg2_22k", 1.0, 1.5, 19, 38, 27648},
    };
    for (const Case& c : cases) {
        open(c.content, c.total);
        const std::vector<std::uint8_t> bytes = replyBytes(c.reply);
        stream->streamData({bytes.data(), 4000});
        EXPECT_EQ(player->packetsHalfSec(), c.packetsHalfSec) << c.reply;
        EXPECT_EQ(player->contentCount(), c.contentCount) << c.reply;
        EXPECT_EQ(player->bufferSize(), c.bufferSize) << c.reply;
        EXPECT_EQ(player->bufferCount(), 4u) << c.reply;
        EXPECT_TRUE(player->isStarted()) << c.reply;
        EXPECT_TRUE(servers->errors.empty()) << c.reply;
        stream.reset();
        player.reset();
    }
}

// The reply arrives in 1 KB pieces, faster than it plays: sound starts with the first pieces, every
// frame plays once, in order, and the end is reported once, on the main thread.
TEST_F(SpeechPlaybackPlayer, PlaysAReplyWhileItDownloads) {
    const Sidecar reply = sidecar("cbr_2500ms");
    open(2.5, 2.5);
    const std::vector<std::uint8_t> bytes = replyBytes("cbr_2500ms");
    bool soundingBeforeLastPiece = false;
    feed(bytes, 1024, 0.02,
         [&] { soundingBeforeLastPiece = player->isPlaying() && player->currentTime() > 0; });
    EXPECT_TRUE(soundingBeforeLastPiece);
    EXPECT_FALSE(end());  // still playing: the player reports the end
    playToEnd();
    EXPECT_EQ(delegate.done, 1);
    EXPECT_EQ(delegate.contentDone, 0);
    EXPECT_TRUE(delegate.onMainThread);
    EXPECT_TRUE(player->isDonePlaying());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(servers->errors.empty());

    // Each buffer holds packets of one group only: the groups the parser makes of 1 KB pieces.
    std::vector<std::uint32_t> groups = parse(bytes, 1024).groups;
    const std::vector<std::uint32_t> counts = servers->queuedCounts();
    EXPECT_EQ(sum(counts), std::uint32_t(reply.frames));
    std::size_t group = 0;
    for (std::uint32_t count : counts) {
        while (group < groups.size() && groups[group] == 0) ++group;
        ASSERT_LT(group, groups.size());
        ASSERT_LE(count, groups[group]) << "a buffer spans two groups";
        groups[group] -= count;
    }
    EXPECT_LE(servers->queuedBeforeStart(), player->packetsHalfSec() + 2);

    // What played is the whole reply, to the frame: a 440 Hz tone, a noise burst, silence, 660 Hz.
    const std::vector<float> played = recorded();
    EXPECT_NEAR(double(played.size()), double(reply.frames) * reply.frameSamples, reply.frameSamples);
    EXPECT_NEAR(frequency(played, 0.1, 0.7), 440, 5);
    EXPECT_GT(rms(played, 0.85, 0.98), 0.1);
    EXPECT_LT(rms(played, 1.08, 1.28), 0.01);
    EXPECT_NEAR(frequency(played, 1.5, 2.4), 660, 5);
}

TEST_F(SpeechPlaybackPlayer, PlaysAtItsOwnRateOnAnyDevice) {
    const Sidecar reply = sidecar("mpeg2_22k");
    open(1.5, 1.5);
    feed(replyBytes("mpeg2_22k"), 1024, 0.02);
    EXPECT_FALSE(end());
    playToEnd();
    EXPECT_EQ(delegate.done, 1);
    const std::vector<float> played = recorded();  // resampled to the device's 44.1 kHz
    EXPECT_NEAR(double(played.size()), 2.0 * reply.frames * reply.frameSamples, 2.0 * reply.frameSamples);
    EXPECT_NEAR(frequency(played, 0.1, 0.6), 440, 5);
    EXPECT_NEAR(frequency(played, 1.0, 1.4), 550, 5);
}

// Equal durations: no extra audio, so the content count is 0 and nothing pauses, even with an ad;
// each buffer takes half a second of packets.
TEST_F(SpeechPlaybackPlayer, EqualDurationsNeverPause) {
    open(2.5, 2.5, true);
    feed(replyBytes("cbr_2500ms"), 100000, 0);
    EXPECT_FALSE(end());
    playToEnd();
    EXPECT_EQ(delegate.contentDone, 0);
    EXPECT_EQ(delegate.done, 1);
    // The last frame waits for the end of the download, which sees nothing after it.
    EXPECT_EQ(servers->queuedCounts(), (std::vector<std::uint32_t>{19, 19, 19, 19, 20, 1}));
    EXPECT_EQ(servers->queuedBeforeStart(), 19u);
}

// With an ad the content ends a buffer exactly at the content count and the queue stops there;
// play() then brings the extra audio.
TEST_F(SpeechPlaybackPlayer, PausesAtTheEndOfTheContentUntilPlay) {
    const Sidecar reply = sidecar("content_extra");
    open(reply.contentMs / 1000.0, reply.totalMs / 1000.0, true);
    ASSERT_EQ(player->contentCount(), 0u);
    std::vector<std::uint32_t> countsAtPause;
    delegate.afterContentDone = [&](playAudioStream* p) {
        countsAtPause = servers->queuedCounts();
        p->play();
    };
    feed(replyBytes("content_extra"), 100000, 0);
    EXPECT_EQ(player->contentCount(), 38u);  // 44,100 × 1.0 / 1,152
    EXPECT_FALSE(end());
    playToEnd();

    EXPECT_EQ(delegate.contentDone, 1);
    EXPECT_EQ(delegate.done, 1);
    EXPECT_TRUE(delegate.onMainThread);
    EXPECT_EQ(countsAtPause, (std::vector<std::uint32_t>{19, 19}));  // ends exactly at 38
    EXPECT_EQ(delegate.playedAtContentDone, 38u);
    EXPECT_EQ(sum(servers->queuedCounts()), std::uint32_t(reply.frames));
    EXPECT_EQ(servers->starting(servers->audio, "restarting from pause").size(), 1u);

    const std::vector<float> played = recorded();
    EXPECT_NEAR(double(played.size()), double(reply.frames) * reply.frameSamples, reply.frameSamples);
    EXPECT_NEAR(frequency(played, 0.1, 0.9), 440, 5);   // the content
    EXPECT_NEAR(frequency(played, 1.5, 2.4), 880, 10);  // the extra audio
}

// A packet larger than the budget of a buffer (its capacity less 4) goes into a buffer alone; one
// larger than a whole buffer cannot be played: it is skipped and logged, and playback goes on.
TEST_F(SpeechPlaybackPlayer, AnOversizedPacketGoesAloneAndOneLargerThanABufferIsSkipped) {
    open(2.5, 2.5);
    const std::vector<std::uint8_t> bytes = replyBytes("cbr_2500ms");
    const Parsed reply = parse(bytes, bytes.size());
    stream->streamData({bytes.data(), 1500});  // ready, a few packets playing
    advance(0.05);
    ASSERT_EQ(player->bufferSize(), 55296u);

    // A group of real frames around a packet of 55,294 bytes and one of 60,000.
    std::vector<std::uint8_t> groupBytes;
    std::vector<AudioStreamPacketDescription> descriptions;
    auto add = [&](const std::uint8_t* data, std::uint32_t size) {
        descriptions.push_back({static_cast<std::int64_t>(groupBytes.size()), 0, size});
        groupBytes.insert(groupBytes.end(), data, data + size);
    };
    const std::vector<std::uint8_t> big(60000, 0);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        if (i == 5) add(big.data(), 55294);
        if (i == 6) add(big.data(), 60000);
        add(reply.bytes.data() + offset, reply.sizes[i]);
        offset += reply.sizes[i];
    }
    const std::size_t before = servers->queuedCounts().size();
    stream->addPackets(descriptions.data(), static_cast<std::uint32_t>(descriptions.size()),
                       groupBytes.data(), static_cast<std::uint32_t>(groupBytes.size()));
    EXPECT_FALSE(end());
    playToEnd();
    const std::vector<std::uint32_t> counts = servers->queuedCounts();
    ASSERT_GE(counts.size(), before + 4);
    const auto injected = counts.begin() + static_cast<std::ptrdiff_t>(before);
    EXPECT_EQ(std::vector<std::uint32_t>(injected, injected + 4), (std::vector<std::uint32_t>{5, 1, 1, 4}));
    EXPECT_EQ(servers->starting(servers->errors, "packet of 60000 bytes skipped").size(), 1u);
    // Every real frame still plays: the decoder finds its way back behind the junk.
    EXPECT_EQ(recorded().size(), (sum(counts) - 1) * 1152);
}

using SpeechPlaybackStop = SpeechPlayback;

// Without extra audio, stop skips everything not queued yet: the four buffers queued play out.
TEST_F(SpeechPlaybackStop, SkipsTheRestWithoutExtraAudio) {
    open(2.5, 2.5);
    feed(replyBytes("cbr_2500ms"), 100000, 0.3);
    ASSERT_EQ(player->packetCount(), 76u);
    player->stop();
    EXPECT_TRUE(player->isSeeking());
    EXPECT_TRUE(player->stopped());
    EXPECT_EQ(player->seekToPD(), 95u);
    EXPECT_FALSE(end());
    playToEnd();
    EXPECT_EQ(delegate.done, 1);
    EXPECT_EQ(delegate.contentDone, 0);
    EXPECT_EQ(sum(servers->queuedCounts()), 76u);
    EXPECT_NEAR(double(recorded().size()), 76.0 * 1152, 1152);
}

// With extra audio and more than 0.2 s of content left, stop skips to the end of the content and
// the extra audio follows.
TEST_F(SpeechPlaybackStop, SkipsToTheExtraAudio) {
    const Sidecar reply = sidecar("content_extra");
    open(1.0, 2.5);
    const std::vector<std::uint8_t> bytes = replyBytes("content_extra");
    stream->streamData({bytes.data(), 5000});
    advance(0.2);
    const std::uint32_t queued = player->packetCount();
    ASSERT_LT(queued, 30u);  // 5 KB: about 24 packets
    player->stop();
    ASSERT_TRUE(player->isSeeking());
    EXPECT_EQ(player->seekToPD(), 38u);
    player->stop();  // a second stop while seeking does nothing
    EXPECT_EQ(servers->starting(servers->audio, "stop vbr packets:").size(), 1u);
    stream->streamData({bytes.data() + 5000, bytes.size() - 5000});
    EXPECT_FALSE(end());
    playToEnd();
    EXPECT_EQ(delegate.done, 1);
    EXPECT_FALSE(player->isSeeking());
    EXPECT_EQ(RecordingServers::starting(servers->stream, "done skipping:38 to packetCount:38").size(), 1u);
    const std::uint32_t played = queued + std::uint32_t(reply.frames) - 38;
    EXPECT_EQ(sum(servers->queuedCounts()), played);
    const std::vector<float> samples = recorded();
    EXPECT_NEAR(double(samples.size()), double(played) * 1152, 1152);
    // The extra audio's 880 Hz tone follows the first part of the content at once.
    const double extraStart = queued * 1152.0 / kRate + 0.3;
    EXPECT_NEAR(frequency(samples, extraStart + 0.1, extraStart + 1.0), 880, 10);
}

// With 0.2 s of content or less left, stop only marks the player stopped; everything plays.
TEST_F(SpeechPlaybackStop, OnlyMarksStoppedNearTheEndOfTheContent) {
    const Sidecar reply = sidecar("content_extra");
    open(1.0, 2.5);
    feed(replyBytes("content_extra"), 100000, 0.1);
    ASSERT_EQ(player->packetCount(), 76u);  // 1.99 s queued: past the content
    player->stop();
    EXPECT_TRUE(player->stopped());
    EXPECT_FALSE(player->isSeeking());
    EXPECT_FALSE(end());
    playToEnd();
    EXPECT_EQ(sum(servers->queuedCounts()), std::uint32_t(reply.frames));
}

// With an ad, a stop that skips to the extra audio pauses there (cutting what is queued), so the
// banner comes first; play() then brings the extra audio.
TEST_F(SpeechPlaybackStop, PausesBeforeTheExtraAudioWithAnAd) {
    open(1.0, 2.5, true);
    delegate.afterContentDone = [](playAudioStream* p) { p->play(); };
    const std::vector<std::uint8_t> bytes = replyBytes("content_extra");
    stream->streamData({bytes.data(), 5000});
    advance(0.2);
    player->stop();
    ASSERT_TRUE(player->isSeeking());
    stream->streamData({bytes.data() + 5000, bytes.size() - 5000});
    EXPECT_FALSE(end());
    playToEnd();
    EXPECT_EQ(delegate.contentDone, 1);
    EXPECT_EQ(delegate.done, 1);
    EXPECT_EQ(player->packetCount(), std::uint32_t(sidecar("content_extra").frames));
}

using SpeechPlaybackFailure = SpeechPlayback;

// The queue cannot be made: nothing plays, and the end of the download ends the request.
TEST_F(SpeechPlaybackFailure, NoQueueMeansNothingPlaysAndTheEndSaysSo) {
    setDeviceOpeningFailsForTesting(true);
    open(2.5, 2.5);
    feed(replyBytes("cbr_2500ms"), 4096, 0.02);
    EXPECT_EQ(RecordingServers::starting(servers->errors, "AudioQueueNewOutput: ").size(), 1u);
    EXPECT_EQ(player->bufferCount(), 0u);
    EXPECT_FALSE(player->isBusy());
    EXPECT_TRUE(end());
    advance(1);
    EXPECT_EQ(delegate.done, 0);
}

// Bytes that never become a stream: the parser is closed at the end and nothing plays.
TEST_F(SpeechPlaybackFailure, AReplyWithoutFramesEndsAtTheEndOfTheDownload) {
    open(2.5, 2.5);
    const std::string page = "<html><body>Service unavailable</body></html>";
    stream->streamData({reinterpret_cast<const std::uint8_t*>(page.data()), page.size()});
    EXPECT_FALSE(stream->streamStarted());
    EXPECT_TRUE(end());
    EXPECT_EQ(stream->afsID(), nullptr);
    EXPECT_TRUE(stream->packetsCompleted());
}

// The download ends after everything parsed has played: the player stops the queue itself.
TEST_F(SpeechPlaybackFailure, AnEndAfterThePlayerRanDryStillCompletes) {
    open(2.5, 2.5);
    const std::vector<std::uint8_t> bytes = replyBytes("cbr_2500ms");
    std::vector<std::uint8_t> truncated(bytes.begin(), bytes.begin() + 6000);
    truncated.insert(truncated.end(), 300, 'x');  // the last frame is followed by junk: dropped
    feed(truncated, 100000, 2);
    ASSERT_TRUE(player->isPlaying());
    EXPECT_FALSE(end());
    playToEnd();
    EXPECT_EQ(delegate.done, 1);
}

// A completion still on its way to the main thread when the player goes does nothing.
TEST_F(SpeechPlaybackFailure, ACompletionForAGonePlayerIsDropped) {
    open(2.5, 2.5);
    feed(replyBytes("cbr_2500ms"), 100000, 0);
    EXPECT_FALSE(end());
    platform::RunLoop& loop = platform::RunLoop::main();
    for (int step = 0; step < 400 && !player->isDonePlaying(); ++step) {
        platform::Clock::advance(std::chrono::milliseconds(10));
        loop.runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());  // one pass: no more
    }
    ASSERT_TRUE(player->isDonePlaying());
    ASSERT_EQ(delegate.done, 0);  // handed to the main thread, not delivered yet
    stream.reset();
    player.reset();
    advance(0.1);
    EXPECT_EQ(delegate.done, 0);
}

}  // namespace
