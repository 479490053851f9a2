// What a listening session decides on its own, apart from the audio: the command lists (restricted
// vocabularies and their aliases) that go into the recognition URL, and speech detection on the
// level timer. Every 100 ms tick reads the capture meter; speech is noticed when the peak rises above
// the running mean level plus the running mean range, and a silence that lasts the armed span after
// speech ends the recording, as does the time limit. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class serverProtocol;

// Bounds a ratio to [floor, 1.8] and coarsens it towards the middle, so that one loud click or a
// drop-out moves the running means only a little.
double QuantizeLevelRatio(double floor, double ratio);

class speechCommands {
public:
    explicit speechCommands(serverProtocol& servers) : servers_(servers) {}

    // A list under name (a second list under the same name replaces the first).
    void addAlias(const std::string& name, std::vector<std::string> strings);
    // Splits text at separator; NO (logged) when that yields nothing.
    bool addAlias(const std::string& name, const std::string& text, const std::string& separator);
    // Names the list "command<n>", n counting from 1 since the lists were started.
    std::string addCommands(std::vector<std::string> strings);
    std::string addCommand(const std::string& command) { return addCommands({command}); }
    std::optional<std::string> addCommands(const std::string& text, const std::string& separator);
    void clearCommands();
    bool hasLists() const { return lists_.has_value(); }

    // "&name=a%7Cb…&alias=name%7C…", each name and string escaped as a query component.
    std::string buildAliasString() const;

private:
    serverProtocol& servers_;
    std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>>
        lists_;  // in order of adding
    int commandCount_ = 0;
};

// The level timer's state and its tick.
struct speechDetection {
    static constexpr std::uint32_t kTimerIntervalMilliseconds = 100;

    std::uint32_t timerTickLimit = 0;      // ticks at which recording stops; 0 = none
    std::uint32_t silenceDetectStart = 0;  // ticks after which a silence may be noticed; 0 = off
    std::uint32_t silenceDetectSpan = 0;   // ticks of silence that end the recording; 0 = off
    bool audioDetected = false;
    std::uint32_t timerTicks = 0;
    std::uint32_t silenceAt = 0;  // measured tick the current silence began at; 0 = none
    double totalRange = 0;        // sum of per-tick ranges (peak minus average)
    double minPeakAvg = 0;        // sum of per-tick averages
    bool isStopping = false;
    double previousTotalRange = 0;
    double previousTotalAvg = 0;
    double lowRange = 0;  // the smallest mean range seen: the quiet reference
    std::uint32_t periodTicks = 0;

    // Listening without a limit (silence detection off).
    void listen();
    // Listening for `seconds` with silence detection as armed.
    void listenFor(int seconds);
    // Start S and span D in seconds: on when S >= 2 and D != 0, off otherwise.
    void detectSilence(std::uint32_t startSeconds, std::uint32_t spanSeconds);
    // Stops at the tick after next.
    void stopListen();
    // Recording starts: the timer's sums begin afresh.
    void startRecording();

    // One tick. readMeter answers the average and peak in dB, or nothing (metering off or failed).
    // True when this tick stops the recording (isStopping is then set).
    bool tick(const std::function<std::optional<std::pair<double, double>>()>& readMeter,
              serverProtocol& servers);
};
