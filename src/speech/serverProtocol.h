// What the speech session (SpeechSDKInternal.h) serves the other speech components: the service's
// request URLs, recording start and stop, the prompt sounds, the microphone format, and the logging
// they all use, one line per call, written by the session when the matching logging bit is on.
// Only the logging every component writes is required; the rest answers nothing until overridden.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

class serverProtocol {
public:
    virtual ~serverProtocol() = default;

    // The speech convert request for a text already percent-escaped; mode 0 for text-to-speech.
    virtual std::string serverSpeech(unsigned /*mode*/, const std::string& /*escapedText*/) { return {}; }
    // The speech recognize request, against an escaped command string when one is given.
    virtual std::string serverRecognize(const std::optional<std::string>& /*commands*/) { return {}; }
    // Where action reports go.
    virtual std::string serverReport() { return {}; }
    // The application listens for speech (it has set a recognition delegate): only then may a
    // server-driven action open the microphone for a spoken answer.
    virtual bool serverListens() { return false; }

    // From the microphone capture, possibly on its own thread.
    virtual void serverRecordingStarted() {}
    virtual void serverRecordingStopped() {}

    // The two prompt sounds, WAV files compiled into the program.
    virtual std::span<const std::uint8_t> serverGetPromptStartData() { return {}; }
    virtual std::span<const std::uint8_t> serverGetPromptStopData() { return {}; }

    // The microphone format: "aac " or "lpcm" as a four-character code, and its MIME subtype.
    virtual bool usingAAC() { return false; }
    virtual bool usingWAV() { return false; }
    virtual std::string getMimeType() { return "x-audio"; }
    virtual void setMicEncodingFormat(std::uint32_t /*format*/) {}

    virtual void logError(const std::string& text) = 0;
    virtual void logURL(const std::string& /*text*/) {}
    virtual void logFile(const std::string& /*text*/) {}
    virtual void logInitialization(const std::string& /*text*/) {}
    virtual void logUnrecognized(const std::string& /*text*/) {}
    virtual void logAudio(const std::string& text) = 0;
    virtual void logStream(const std::string& text) = 0;
    virtual void logDetect(const std::string& /*text*/) {}
    // A line written when any of the given logging bits is on.
    virtual void log(std::uint32_t /*bits*/, const std::string& /*text*/) {}
};
