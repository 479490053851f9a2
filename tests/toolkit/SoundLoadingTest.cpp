/*
 * Checks how Sound, the decoders and the app's audio calls fail or play, using the LoopbackSounds
 * fixture's home folder, renderFrames, soundingFrames, kRate and manager(). Loading failures are
 * read two ways: through a platform::Error filled with a domain, a code and a message, or, with no
 * error pointer, as one log line caught by CapturedLog. A CapturedLog must exist before the call
 * whose log is checked. The device tests first reset the shared sound manager and switch
 * device-opening failure on. They switch it off again so that later tests get a working device.
 */
#include "platform/Assert.h"
#include "platform/Log.h"
#include "support/toolkit/LoopbackSounds.h"
#include "toolkit/sounds/PCMDecoder.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/sounds/Sound.h"

#include <sndfile.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using testsupport::peak;

// Log lines written while it lives.
class CapturedLog {
public:
    // The sink captures this, so the destructor must clear it before the vector dies; it clears to
    // nullptr rather than a previous sink, so only one CapturedLog should live at a time.
    CapturedLog() {
        platform::setLogSink([this](platform::LogLevel, std::string_view line) { lines.emplace_back(line); });
    }
    ~CapturedLog() { platform::setLogSink(nullptr); }
    std::vector<std::string> lines;
};

// A 16-bit mono WAV whose header announces `bytes` of audio, all of them there (a sparse file).
void writeLargeWave(const fs::path& path, std::uint32_t bytes) {
    // Little-endian: 0x01020304 becomes the bytes 04 03 02 01, the byte order RIFF fields use.
    auto le32 = [](std::uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    // The RIFF size counts what follows it: 4 for "WAVE", 8 + 16 for the fmt chunk and 8 for the
    // data chunk header, hence 36 + bytes, in a 44-byte header.
    std::string header = "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16);
    // The byte rate 44100 is 22050 frames a second times 2 bytes per 16-bit mono frame.
    header +=
        std::string("\x01\x00\x01\x00", 4) + le32(22050) + le32(44100) + std::string("\x02\x00\x10\x00", 4);
    header += "data" + le32(bytes);
    std::ofstream(path, std::ios::binary) << header;
    // resize_file pads with zeros up to header + bytes, so the declared data is really there
    // without writing it; for large.wav that is 44 + 67108866 bytes.
    fs::resize_file(path, header.size() + bytes);
}

class SoundLoading : public LoopbackSounds {
protected:
    fs::path file(const std::string& name) const { return home.path() / name; }
};

TEST_F(SoundLoading, UnplayableFilesGiveTheirDomainCodeAndMessage) {
    using testsupport::writeToneFile;
    writeToneFile(file("s24.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 100);
    writeToneFile(file("three.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 100);
    writeToneFile(file("rifx.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 1, 100);
    writeToneFile(file("big.caf"), SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 1, 100);
    writeToneFile(file("float.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 100);
    writeToneFile(file("ulaw.caf"), SF_FORMAT_CAF | SF_FORMAT_ULAW, 1, 100);
    writeToneFile(file("tone.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 100);
    writeToneFile(file("cut.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000);
    // 1000 16-bit mono frames are 2000 data bytes, so dropping 1000 bytes keeps the header but
    // only 500 frames.
    fs::resize_file(file("cut.wav"), fs::file_size(file("cut.wav")) - 1000);  // half its samples lost
    // A data chunk 2 bytes over 64 MiB; only its domain and code are checked.
    writeLargeWave(file("large.wav"), (64u << 20) + 2);
    std::ofstream(file("notes.wav")) << "Not a sound at all.\n";

    struct Case {
        std::string name;
        const char* domain;
        long code;
        std::string description;  // "" = any
    };
    const std::string decoder = kSampleDecoderErrorDomain, init = kSoundInitializationErrorDomain;
    // An empty description checks only domain and code; a missing file and a text file both give
    // decoder code 2.
    const Case cases[] = {
        {"missing.wav", kSampleDecoderErrorDomain, 2, ""},
        {"notes.wav", kSampleDecoderErrorDomain, 2, ""},
        {"tone.aiff", kSampleDecoderErrorDomain, 1,
         "No suitable decoder found for " + file("tone.aiff").string() + "."},
        {"cut.wav", kSampleDecoderErrorDomain, 3, "Failed to read sound file size."},
        {"float.wav", kSampleDecoderErrorDomain, 4, "Sound file not linear PCM."},
        {"ulaw.caf", kSampleDecoderErrorDomain, 4, "Sound file not linear PCM."},
        {"large.wav", kSampleDecoderErrorDomain, 5, ""},
        {"three.wav", kSoundInitializationErrorDomain, 1, ""},
        {"rifx.wav", kSoundInitializationErrorDomain, 2, ""},
        {"big.caf", kSoundInitializationErrorDomain, 2, ""},
        {"s24.wav", kSoundInitializationErrorDomain, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Error error;
        EXPECT_FALSE(Sound::initWithFile(file(c.name), &error));
        EXPECT_EQ(error.domain(), c.domain);
        EXPECT_EQ(error.code(), c.code) << error.debugDescription();
        if (!c.description.empty()) {
            EXPECT_EQ(error.localizedDescription(), c.description);
        }
    }

    // With no error pointer the failure is not lost: it becomes exactly one log line with its
    // message.
    CapturedLog log;
    EXPECT_FALSE(Sound::initWithFile(file("float.wav")));
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"There was an error loading a sound: Sound file not linear PCM."});
}

TEST_F(SoundLoading, EightBitAndLittleEndianCafSoundsPlay) {
    using testsupport::writeToneFile;
    writeToneFile(file("u8stereo.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 2000);
    writeToneFile(file("little.caf"), SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 1, 2000);
    writeToneFile(file("signed8.caf"), SF_FORMAT_CAF | SF_FORMAT_PCM_S8 | SF_ENDIAN_LITTLE, 1, 2000);
    // A half-scale tone; the mono mix adds a stereo sound's two channels. Signed bytes read as unsigned
    // would come out near full scale.
    const std::pair<const char*, float> cases[] = {
        {"u8stereo.wav", 1.0f}, {"little.caf", 0.5f}, {"signed8.caf", 0.5f}};
    // 2500 rendered frames cover the 2000-frame sound plus 500 after it, so exactly 2000 sounding
    // frames show it is neither cut nor repeated.
    for (const auto& [name, expectedPeak] : cases) {
        SCOPED_TRACE(name);
        platform::Error error;
        auto sound = Sound::initWithFile(file(name), &error);
        ASSERT_TRUE(sound) << error.debugDescription();
        EXPECT_NEAR(sound->duration(), 2000.0f / kRate, 1e-6);
        sound->play();
        const std::vector<float> rendered = renderFrames(2500);
        EXPECT_NEAR(peak(rendered), expectedPeak, 0.02f);
        EXPECT_EQ(soundingFrames(rendered), 2000u);
    }
}

TEST_F(SoundLoading, DecodersAreRegisteredOncePerExtension) {
    PCMDecoder::load();  // a second start-up changes nothing
    try {
        // A second decoder for an extension that already has one asserts, naming the one already
        // there; ADD_FAILURE is reached only if nothing was thrown.
        Decoder::registerDecoder(std::make_shared<PCMDecoder>(), "wav");
        ADD_FAILURE() << "registered twice";
    } catch (const platform::AssertionFailure& failure) {
        EXPECT_EQ(failure.message(), "There is already a decoder for ”wav“: PCMDecoder.");
    }

    // Overrides only name(), so decoding reaches the base class's decode, which asserts.
    struct Unfinished : Decoder {
        std::string name() const override { return "Unfinished"; }
    };
    Decoder::registerDecoder(std::make_shared<Unfinished>(), "unfinished");
    try {
        // decodeFile picks the decoder by extension; sound.unfinished is never created, and the
        // expected outcome is the assertion, not a missing-file error.
        Decoder::decodeFile(file("sound.unfinished"), nullptr);
        ADD_FAILURE() << "decoded without a decoding";
    } catch (const platform::AssertionFailure& failure) {
        EXPECT_EQ(failure.message(), "Decoder subclasses have to override this method.");
    }
}

TEST_F(SoundLoading, OpenALFailuresAreLoggedWithTheirCode) {
    CapturedLog log;
    // With no OpenAL error pending it returns true and logs nothing.
    EXPECT_TRUE(Sound::checkSuccessOrLog("Nothing failed"));
    // 987654 was never generated as a source, so OpenAL raises AL_INVALID_NAME, 0xA001, logged as
    // lowercase hex without a prefix.
    alSourcePlay(987654);  // no such source
    EXPECT_FALSE(Sound::checkSuccessOrLog("Failed to start sound"));
    EXPECT_EQ(log.lines, std::vector<std::string>{"Failed to start sound, error code a001."});
}

TEST_F(SoundLoading, WithoutADeviceSoundsAreSilentNoOpsLoggedOnce) {
    // With the manager reset no OpenAL context exists, so creating a sound from data fails and
    // says why.
    QVEngineSoundManager::resetSharedManagerForTesting();
    short data[4] = {};
    {
        CapturedLog log;
        // sizeof data is 8 bytes, four 16-bit mono samples.
        EXPECT_FALSE(Sound::initWithData(data, sizeof data, AL_FORMAT_MONO16, kRate, 0.1f));
        EXPECT_EQ(log.lines,
                  std::vector<std::string>{"OpenAL context not set, did you initialize SoundEngine?"});
    }

    platform::audio::setDeviceOpeningFailsForTesting(true);
    CapturedLog log;
    // The test's own engine fails to open a device; the app calls after it must do nothing and
    // raise no error.
    EXPECT_FALSE(SoundEngine::init());
    QVAppAudio::playTickSound();
    QVAppAudio::playPowerSoundWithPitch(2, true);
    QVAppAudio::stopPlayingSound();
    platform::audio::setDeviceOpeningFailsForTesting(false);
    EXPECT_FALSE(manager().engine());
    EXPECT_FALSE(manager().player());
    const std::string message = "SoundEngine: Could not open default OpenAL device.";
    // The play and stop calls after the first attempt add no line, so the manager tries the device
    // only once.
    EXPECT_EQ(log.lines, (std::vector<std::string>{message, message}));  // the test's engine, the manager's
}

TEST_F(SoundLoading, TheDeviceOpensWithTheFirstSoundPlayed) {
    QVEngineSoundManager::resetSharedManagerForTesting();
    platform::audio::setDeviceOpeningFailsForTesting(true);
    CapturedLog log;
    // What a launch does before any sound: no device is asked for.
    QVAppAudio::stopPlayingSound();
    EXPECT_TRUE(log.lines.empty());
    // The first sound played is what opens the device, hence exactly one failure line.
    QVAppAudio::playTickSound();
    platform::audio::setDeviceOpeningFailsForTesting(false);
    EXPECT_EQ(log.lines, std::vector<std::string>{"SoundEngine: Could not open default OpenAL device."});
    // Reset again so later tests don't inherit a manager built while the device could not open.
    QVEngineSoundManager::resetSharedManagerForTesting();
}

}  // namespace
