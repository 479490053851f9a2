/*
 * Tests AudioFile against WAV, CAF and AIFF files that libsndfile writes into a temporary home. It
 * checks the data format reported for each encoding, reading stored bytes from frame-aligned
 * offsets, and refusing headers whose announced audio data runs past the file. It also checks that
 * missing or non-audio files are refused, and that writeWaveFile produces 16-bit output that
 * libsndfile reads back. Most tests write a fixture with testsupport::writeToneFile, open it with
 * AudioFile::openForReading, and on failure check the platform::Error's domain and code.
 */
#include "audio/AudioFile.h"

#include "support/TempHome.h"
#include "support/audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace platform::audio;
namespace fs = std::filesystem;

namespace {

// Frames in every written fixture. Byte counts follow from it; for example, 1000 frames × 2
// channels × 16 bits / 8 gives 4000 bytes.
constexpr int kFrames = 1000;

// A copy of file whose audio-data chunk announces `bytes` more than it holds.
fs::path withAnnouncedExtra(const fs::path& file, const char* chunkId, std::uint32_t bytes) {
    // The whole file is loaded into a string so the size field can be patched in place and written
    // out again.
    std::ifstream in(file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), {});
    // The first occurrence of the chunk id is taken as the chunk header.
    const std::size_t at = data.find(chunkId);
    EXPECT_NE(at, std::string::npos);
    // The RIFF "data" size is little-endian, while CAF chunk sizes and AIFF's SSND size are
    // big-endian, so only a WAV data chunk is read low byte first.
    const bool bigEndian = std::string(chunkId) != "data" || file.extension() == ".caf";
    // The size follows the 4-byte id. In CAF it is a 64-bit big-endian field, so its low 32 bits
    // start 4 bytes further on.
    unsigned char* size =
        reinterpret_cast<unsigned char*>(&data[at + 4 + (file.extension() == ".caf" ? 4 : 0)]);
    std::uint32_t value = 0;
    // Byte i (big-endian) or byte 3 − i (little-endian) lands at bit 8 × (3 − i). Little-endian D0
    // 07 00 00 gives 0x07D0, which is 2000.
    for (int i = 0; i < 4; ++i) value |= std::uint32_t(size[bigEndian ? i : 3 - i]) << (8 * (3 - i));
    // For a 2000-byte chunk, adding 0x10000000 makes it announce 268,437,456 bytes.
    value += bytes;
    // The new value is written back in the byte order it was read in.
    for (int i = 0; i < 4; ++i)
        size[bigEndian ? i : 3 - i] = static_cast<unsigned char>(value >> (8 * (3 - i)));
    // The copy goes beside the original under a prefixed name, so the original stays intact for
    // comparison.
    fs::path out = file.parent_path() / ("announced-" + file.filename().string());
    std::ofstream(out, std::ios::binary) << data;
    return out;
}

// Each test gets its own fresh TempHome, and file() names paths inside it.
class AudioFileTest : public ::testing::Test {
protected:
    testsupport::TempHome home;
    fs::path file(const char* name) const { return home.path() / name; }
};

TEST_F(AudioFileTest, DescribesHowEachContainerStoresItsSamples) {
    struct Case {
        const char* name;
        int format;
        int channels;
        bool linearPCM;
        bool signedInteger;
        int bits;
        bool bigEndian;
    };
    // Only the WAV float and µ-law rows are not linear PCM, and neither counts as a signed
    // integer. WAV is little-endian unless written as RIFX, CAF defaults to big-endian, and AIFF
    // is big-endian.
    const Case cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, true, true, 16, false},
        {"u8stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, true, false, 8, false},
        {"rifx.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 1, true, true, 16, true},
        {"big.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1, true, true, 16, true},
        {"little.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 1, true, true, 16, false},
        {"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1, true, true, 8, true},
        {"s24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 3, true, true, 24, true},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, false, false, 32, false},
        {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, false, false, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeToneFile(file(c.name), c.format, c.channels, kFrames);
        platform::Error error;
        auto audio = AudioFile::openForReading(file(c.name), &error);
        ASSERT_TRUE(audio) << error.debugDescription();
        const auto format = audio->dataFormat(&error);
        ASSERT_TRUE(format);
        EXPECT_EQ(format->linearPCM, c.linearPCM);
        EXPECT_EQ(format->signedInteger, c.signedInteger);
        EXPECT_EQ(format->channels, c.channels);
        EXPECT_EQ(format->bitsPerChannel, c.bits);
        EXPECT_EQ(format->sampleRate, 22050);
        EXPECT_EQ(format->bigEndian, c.bigEndian);
        // The stored size is frames × channels × bits / 8. For s24.aiff that is 1000 × 3 × 24 / 8
        // = 9000 bytes.
        EXPECT_EQ(audio->audioDataByteCount(&error), std::uint64_t(kFrames) * c.channels * c.bits / 8);
        // The duration depends only on frames and rate: 1000 / 22050 ≈ 0.04535 s for every
        // encoding.
        EXPECT_DOUBLE_EQ(*audio->estimatedDuration(&error), kFrames / 22050.0);
    }
}

TEST_F(AudioFileTest, ReadsStoredBytesFromFrameOffsets) {
    testsupport::writeToneFile(file("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kFrames);
    platform::Error error;
    auto audio = AudioFile::openForReading(file("tone.wav"), &error);
    ASSERT_TRUE(audio);
    const std::vector<short> expected = testsupport::toneSamples(kFrames, 2);

    // Stereo 16-bit frames take 4 bytes each, so 4000 bytes hold the whole file.
    std::vector<std::uint8_t> all(kFrames * 4);
    ASSERT_EQ(audio->readBytes(0, all, &error), all.size());
    // The stored WAV bytes equal the interleaved tone samples byte for byte.
    EXPECT_EQ(std::memcmp(all.data(), expected.data(), all.size()), 0);

    // From frame 900: the last 100 frames, short of the 1000 asked for.
    std::vector<std::uint8_t> tail(4000);
    // Byte offset 3600 is frame 900. Only 100 frames, or 400 bytes, remain, so the read comes back
    // short rather than failing.
    ASSERT_EQ(audio->readBytes(900 * 4, tail, &error), 400u);
    // Frame 900 of a stereo stream begins at interleaved sample 1800.
    EXPECT_EQ(std::memcmp(tail.data(), &expected[1800], 400), 0);

    // Offset 2 is not a multiple of the 4-byte frame, so the read is refused and the error code
    // says so.
    EXPECT_FALSE(audio->readBytes(2, tail, &error));  // inside a frame
    EXPECT_EQ(error.code(), AudioFileErrorRead);
}

TEST_F(AudioFileTest, AnnouncedDataBeyondTheFileIsAnError) {
    testsupport::writeToneFile(file("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kFrames);
    testsupport::writeToneFile(file("tone.caf"), SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 1,
                               kFrames);
    testsupport::writeToneFile(file("tone.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, kFrames);
    const std::pair<fs::path, const char*> cases[] = {
        {file("tone.wav"), "data"}, {file("tone.caf"), "data"}, {file("tone.aiff"), "SSND"}};
    for (const auto& [original, chunk] : cases) {
        SCOPED_TRACE(original.filename().string());
        platform::Error error;
        auto intact = AudioFile::openForReading(original, &error);
        ASSERT_TRUE(intact);
        // The unpatched mono 16-bit file holds 1000 × 2 = 2000 bytes.
        EXPECT_EQ(intact->audioDataByteCount(&error), 2u * kFrames);

        // libsndfile itself refuses some such headers (CAF); the others open and their size is refused.
        auto audio = AudioFile::openForReading(withAnnouncedExtra(original, chunk, 0x10000000), &error);
        if (audio) {
            EXPECT_FALSE(audio->audioDataByteCount(&error));
        }
        // Which code is expected depends on whether opening or the later size query rejected the
        // patched header.
        const long code = audio ? AudioFileErrorDataSize : AudioFileErrorOpen;
        EXPECT_TRUE(error.is(kAudioFileErrorDomain, code)) << error.debugDescription();
    }
}

TEST_F(AudioFileTest, MissingOrNonAudioFilesDoNotOpen) {
    // The text has a .wav name but holds no audio header.
    std::ofstream(file("notes.wav")) << "These are not samples.\n";
    for (const char* name : {"notes.wav", "missing.wav"}) {
        platform::Error error;
        EXPECT_FALSE(AudioFile::openForReading(file(name), &error));
        EXPECT_TRUE(error.is(kAudioFileErrorDomain, AudioFileErrorOpen));
        // The error description names the file that failed.
        EXPECT_NE(error.description().find(name), std::string::npos) << error.description();
    }
}

TEST_F(AudioFileTest, WritesWaveFilesThatReadBack) {
    // Six interleaved values make three stereo frames; 1.5 and −2.0 lie beyond full scale.
    const std::vector<float> samples = {0.0f, 0.5f, -0.5f, 1.5f, -2.0f, 0.25f};
    platform::Error error;
    ASSERT_TRUE(writeWaveFile(file("out.wav"), samples, 22050, 2, &error)) << error.debugDescription();
    SF_INFO info{};
    SNDFILE* in = sf_open(file("out.wav").c_str(), SFM_READ, &info);
    ASSERT_TRUE(in);
    // writeWaveFile stores 16-bit PCM WAV.
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, 3);
    std::vector<float> back(6);
    sf_read_float(in, back.data(), 6);
    sf_close(in);
    const float expected[] = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.25f};  // beyond full scale: clipped
    // A tolerance of 1e-4 covers 16-bit quantisation, whose step is 1/32768 ≈ 3e-5.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], expected[i], 1e-4) << i;

    // A folder that does not exist makes opening the output fail.
    EXPECT_FALSE(writeWaveFile(home.path() / "no/such/folder/out.wav", samples, 22050, 1, &error));
    EXPECT_TRUE(error.is(kAudioFileErrorDomain, AudioFileErrorOpen));
}

}  // namespace
