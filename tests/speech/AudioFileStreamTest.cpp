// The MP3 file stream parser on the replies made at build time, and on damaged copies of them.
#include "SpeechAudio.h"

#include "audio/MPEGFrame.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform::audio;
using namespace speechtest;

namespace {

struct ReplyCase {
    const char* name;
    double rate;
    std::uint32_t framesPerPacket;
    std::uint32_t upperBound;  // 'pkub'
};

class SpeechPlaybackFileStream : public ::testing::TestWithParam<ReplyCase> {};

// Every split of the file gives the same packets: the frames the encoder wrote, without the ID3v2
// tag, the Xing/Info frame or the ID3v1 trailer, announced by the format and then readiness.
TEST_P(SpeechPlaybackFileStream, AnySplitGivesTheEncodedFrames) {
    const ReplyCase& reply = GetParam();
    const Sidecar expected = sidecar(reply.name);
    const std::vector<std::uint8_t> bytes = replyBytes(reply.name);

    const Parsed whole = parse(bytes, bytes.size());
    ASSERT_EQ(whole.sizes.size(), static_cast<std::size_t>(expected.frames));
    EXPECT_TRUE(whole.descriptionsValid);
    EXPECT_EQ(*std::max_element(whole.sizes.begin(), whole.sizes.end()),
              std::uint32_t(expected.largestFrame));
    ASSERT_GE(whole.events.size(), 3u);
    EXPECT_EQ(whole.events[0], "dfmt");
    EXPECT_EQ(whole.events[1], "redy");
    EXPECT_EQ(whole.events[2], "packets");
    EXPECT_EQ(whole.format.mFormatID, kAudioFormatMPEGLayer3);
    EXPECT_EQ(whole.format.mSampleRate, reply.rate);
    EXPECT_EQ(whole.format.mChannelsPerFrame, 1u);
    EXPECT_EQ(whole.format.mFramesPerPacket, reply.framesPerPacket);
    EXPECT_EQ(whole.format.mBytesPerPacket, 0u);
    EXPECT_EQ(whole.upperBound, reply.upperBound);
    EXPECT_EQ(whole.bytes.at(0),
              0xFF);  // the tag is gone; the sidecar's count leaves the Xing/Info frame out
    for (std::size_t chunk : {std::size_t(1), std::size_t(1000), std::size_t(4093)}) {
        const Parsed split = parse(bytes, chunk);
        EXPECT_EQ(split.bytes, whole.bytes) << chunk;
        EXPECT_EQ(split.sizes, whole.sizes) << chunk;
        EXPECT_TRUE(split.descriptionsValid) << chunk;
        EXPECT_EQ(split.events.front(), "dfmt") << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, SpeechPlaybackFileStream,
                         ::testing::Values(ReplyCase{"cbr_2500ms", 44100, 1152, 1441},
                                           ReplyCase{"vbr_id3", 44100, 1152, 1441},
                                           ReplyCase{"mpeg2_22k", 22050, 576, 721}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes of a damaged copy, and the packets the clean file gives.
std::vector<std::uint8_t> header(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return {0xFF, b1, b2, b3};
}

void insert(std::vector<std::uint8_t>& bytes, std::size_t at, const std::vector<std::uint8_t>& piece) {
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
}

// Offset of packet n of the clean file within the file (the cbr reply has no tag: the Info frame
// first, then the packets back to back).
std::size_t offsetOfPacket(const Parsed& clean, const std::vector<std::uint8_t>& file, std::size_t n) {
    std::size_t offset = file.size() - clean.bytes.size();
    for (std::size_t i = 0; i < n; ++i) offset += clean.sizes[i];
    return offset;
}

TEST(SpeechPlaybackFileStreamDamage, SyncIsFoundAgainBehindWhatIsNoFrame) {
    const std::vector<std::uint8_t> file = replyBytes("cbr_2500ms");
    const Parsed clean = parse(file, file.size());
    ASSERT_GT(clean.sizes.size(), 20u);

    // A sync word with a plausible MPEG-1 Layer III header whose next header does not follow.
    std::vector<std::uint8_t> falseSync = header(0xFB, 0x50, 0xC4);
    falseSync.resize(300, 0x55);
    // A free-format frame and a Layer II frame (valid headers this parser does not play).
    std::vector<std::uint8_t> others = header(0xFB, 0x00, 0xC4);
    others.resize(100, 0);
    const std::vector<std::uint8_t> layer2 = header(0xFD, 0x50, 0xC4);
    others.insert(others.end(), layer2.begin(), layer2.end());
    others.resize(400, 0x11);

    struct Case {
        const char* what;
        std::size_t beforePacket;  // where the junk goes
        std::vector<std::uint8_t> junk;
        bool losesFrameBefore;  // a frame followed by no header of its stream cannot be told from junk
    };
    const std::vector<Case> cases = {
        {"text before the first frame", 0, std::vector<std::uint8_t>(777, 'x'), false},
        {"bytes with stray sync bits between frames", 10, {0xFF, 0xFF, 0xE2, 0x00, 0xFF, 0xF0, 0x12}, true},
        {"a false header between frames", 12, falseSync, false},
        {"free-format and Layer II frames", 15, others, true},
    };
    std::vector<std::string> logged;
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged.emplace_back(line); });
    for (const Case& c : cases) {
        std::vector<std::uint8_t> damaged = file;
        insert(damaged, offsetOfPacket(clean, file, c.beforePacket), c.junk);
        std::vector<std::uint32_t> sizes = clean.sizes;
        std::vector<std::uint8_t> bytes = clean.bytes;
        if (c.losesFrameBefore) {
            const std::size_t lost = c.beforePacket - 1;
            const auto from = static_cast<std::ptrdiff_t>(offsetOfPacket(clean, file, lost) -
                                                          (file.size() - clean.bytes.size()));
            bytes.erase(bytes.begin() + from, bytes.begin() + from + sizes[lost]);
            sizes.erase(sizes.begin() + static_cast<std::ptrdiff_t>(lost));
        }
        for (std::size_t chunk : {std::size_t(1), std::size_t(512), damaged.size()}) {
            const Parsed parsed = parse(damaged, chunk);
            EXPECT_EQ(parsed.sizes, sizes) << c.what << ", pieces of " << chunk;
            EXPECT_TRUE(parsed.bytes == bytes) << c.what << ", pieces of " << chunk;
        }
    }
    platform::setLogSink({});
    auto mentioned = [&](const std::string& text) {
        return std::any_of(logged.begin(), logged.end(),
                           [&](const auto& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(mentioned("free-format frames are not played"));
    EXPECT_TRUE(mentioned("Layer I and II frames are not played"));
    EXPECT_TRUE(mentioned("bytes that were no frame"));
}

// The last frame has no header after it: it is taken when the data ends, or at once when an ID3v1
// trailer follows it.
TEST(SpeechPlaybackFileStreamDamage, TheLastFrameComesAtTheEndOfTheData) {
    const std::vector<std::uint8_t> cbr = replyBytes("cbr_2500ms");
    EXPECT_EQ(parse(cbr, 1000, false).sizes.size() + 1, parse(cbr, 1000, true).sizes.size());
    const std::vector<std::uint8_t> tagged = replyBytes("vbr_id3");
    EXPECT_EQ(parse(tagged, 1000, false).sizes.size(), std::size_t(sidecar("vbr_id3").frames));

    // A file cut inside its last frame gives the complete frames only.
    const std::vector<std::uint8_t> cut(cbr.begin(), cbr.end() - 50);
    EXPECT_EQ(parse(cut, 1000).sizes.size() + 1, parse(cbr, 1000).sizes.size());
}

// Data that ends without one audio frame in it is no MP3, and the end of the data says so, so that
// whoever feeds the parser stops at once; the start of a file with frames ends well.
TEST(SpeechPlaybackFileStreamDamage, TheEndOfDataWithoutAFrameSaysItIsNoMP3) {
    const std::vector<std::uint8_t> cbr = replyBytes("cbr_2500ms");
    const std::vector<std::uint8_t> tagged = replyBytes("vbr_id3");
    // The tag and the Xing frame of the variable-rate reply, without a frame of audio.
    const std::size_t tagBytes = 10 + (std::size_t(tagged[6]) << 21 | std::size_t(tagged[7]) << 14 |
                                       std::size_t(tagged[8]) << 7 | tagged[9]);
    MPEGFrameHeader xing;
    ASSERT_EQ(parseMPEGHeader({tagged.data() + tagBytes, 4}, &xing), MPEGHeaderKind::Layer3);
    ASSERT_TRUE(isVBRInformationFrame({tagged.data() + tagBytes, xing.frameBytes}, xing));
    const std::size_t xingBytes = xing.frameBytes;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        OSStatus atEnd;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, kAudioFileStreamError_InvalidFile},
        {"text", std::vector<std::uint8_t>(5000, 'x'), kAudioFileStreamError_InvalidFile},
        {"an ID3v2 tag and a Xing frame",
         {tagged.begin(), tagged.begin() + static_cast<std::ptrdiff_t>(tagBytes + xingBytes)},
         kAudioFileStreamError_InvalidFile},
        {"two frames", {cbr.begin(), cbr.begin() + 500}, noErr},
    };
    for (const Case& c : cases) {
        AudioFileStreamID stream = nullptr;
        ASSERT_EQ(AudioFileStreamOpen(nullptr, nullptr, nullptr, kAudioFileMP3Type, &stream), noErr);
        EXPECT_EQ(
            AudioFileStreamParseBytes(stream, static_cast<std::uint32_t>(c.bytes.size()), c.bytes.data(), 0),
            noErr)
            << c.what;
        EXPECT_EQ(AudioFileStreamParseBytes(stream, 0, nullptr, kAudioFileStreamParseFlag_EndOfData), c.atEnd)
            << c.what;
        AudioFileStreamClose(stream);
    }
}

TEST(SpeechPlaybackFileStreamDamage, PropertiesAndOpeningAnswerErrors) {
    AudioFileStreamID stream = nullptr;
    EXPECT_EQ(AudioFileStreamOpen(nullptr, nullptr, nullptr, fourCharCode("WAVE"), &stream),
              kAudioFileStreamError_UnsupportedFileType);
    EXPECT_EQ(stream, nullptr);
    ASSERT_EQ(AudioFileStreamOpen(nullptr, nullptr, nullptr, kAudioFileMP3Type, &stream), noErr);

    AudioStreamBasicDescription format{};
    std::uint32_t size = sizeof format;
    EXPECT_EQ(AudioFileStreamGetProperty(stream, kAudioFileStreamProperty_DataFormat, &size, &format),
              kAudioFileStreamError_DataUnavailable);  // no frame yet
    std::uint32_t value = 0;
    size = sizeof value;
    EXPECT_EQ(
        AudioFileStreamGetProperty(stream, kAudioFileStreamProperty_ReadyToProducePackets, &size, &value),
        noErr);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(AudioFileStreamGetProperty(stream, fourCharCode("abcd"), &size, &value),
              kAudioFileStreamError_UnsupportedProperty);

    const std::vector<std::uint8_t> bytes = replyBytes("cbr_2500ms");
    ASSERT_EQ(AudioFileStreamParseBytes(stream, 2000, bytes.data(), 0), noErr);
    size = sizeof format - 1;
    EXPECT_EQ(AudioFileStreamGetProperty(stream, kAudioFileStreamProperty_DataFormat, &size, &format),
              kAudioFileStreamError_BadPropertySize);
    size = sizeof format;
    EXPECT_EQ(AudioFileStreamGetProperty(stream, kAudioFileStreamProperty_DataFormat, &size, &format), noErr);
    EXPECT_EQ(size, sizeof format);

    const std::uint32_t maximum = 262144;
    EXPECT_EQ(AudioFileStreamSetProperty(stream, kAudioFileStreamProperty_MaximumPacketSize, sizeof maximum,
                                         &maximum),
              noErr);
    size = sizeof value;
    EXPECT_EQ(AudioFileStreamGetProperty(stream, kAudioFileStreamProperty_MaximumPacketSize, &size, &value),
              noErr);
    EXPECT_EQ(value, maximum);
    EXPECT_EQ(AudioFileStreamSetProperty(stream, kAudioFileStreamProperty_DataFormat, sizeof format, &format),
              kAudioFileStreamError_UnsupportedProperty);
    EXPECT_EQ(AudioFileStreamParseBytes(stream, 10, nullptr, 0), kAudioFileStreamError_InvalidParameter);
    EXPECT_EQ(AudioFileStreamClose(stream), noErr);
}

}  // namespace
