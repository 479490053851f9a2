/*
 * Implements the command vocabularies and the level-timer speech detector. speechCommands keeps
 * named string lists in the order they were added and renders them as the alias query string. In
 * speechDetection, the setters arm the time limit and silence detection, and startRecording resets
 * the sums. tick, called each timer interval, keeps running sums of per-tick average level and
 * range, notices speech and silence against their means, and reports the tick that stops
 * recording.
 */
#include "speechDetection.h"

#include "net/Url.h"
#include "serverProtocol.h"
#include "stringWithFormat.h"

// Example with floor 0.1: span 1.7, margin 0.034. Ratio 1.78 gives 1.8. Ratio 1.0 has e 0.529,
// which is kept, giving 1.0. Ratio 1.5 has e 0.824, snapped to 0.775, giving 1.4175. Ratio 0.3 has
// e 0.118, snapped to 0.225, giving 0.4825.
double QuantizeLevelRatio(double floor, double ratio) {
    constexpr double kCeiling = 1.8;
    const double span = kCeiling - floor;
    const double margin = 0.02 * span;
    if (ratio > kCeiling - margin) return kCeiling;
    if (ratio < floor + margin) return floor;
    // e is the ratio's position within the span. Positions in (0.35, 0.65] pass unchanged; the
    // others snap to a step boundary towards the middle, downwards above it and upwards below it.
    double e = (ratio - floor) / span;
    if (e > 0.9)
        e = 0.9;
    else if (e > 0.775)
        e = 0.775;
    else if (e > 0.7)
        e = 0.7;
    else if (e > 0.65)
        e = 0.65;
    else if (e > 0.35)
        ;
    else if (e > 0.3)
        e = 0.35;
    else if (e > 0.225)
        e = 0.3;
    else if (e > 0.1)
        e = 0.225;
    else
        e = 0.1;
    return floor + span * e;
}

namespace {

// Empty text gives no parts, which callers log as a bad list. An empty separator gives the whole
// text as one part. Adjacent separators give empty parts: "a||b" split on "|" yields "a", "", "b".
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    if (separator.empty()) return {text};
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

// A query component: "&", "=", "|" and spaces escaped.
std::string component(const std::string& text) {
    return platform::net::percentEscape(text);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    // %7C is an escaped "|", placed between parts after each part is escaped; for example,
    // {"yes","no"} becomes "yes%7Cno".
    for (const std::string& part : parts) out += (out.empty() ? "" : "%7C") + component(part);
    return out;
}

}  // namespace

void speechCommands::addAlias(const std::string& name, std::vector<std::string> strings) {
    // The first list starts the collection and resets command numbering; after clearCommands, the
    // next list starts it again.
    if (!lists_) {
        lists_.emplace();
        lists_->reserve(10);
        commandCount_ = 0;
    }
    // The linear search keeps adding order, and a replaced list keeps its original position.
    for (auto& [existing, list] : *lists_)
        if (existing == name) {
            list = std::move(strings);
            return;
        }
    lists_->emplace_back(name, std::move(strings));
}

bool speechCommands::addAlias(const std::string& name, const std::string& text,
                              const std::string& separator) {
    std::vector<std::string> parts = split(text, separator);
    if (parts.empty()) {
        servers_.logError(stringWithFormat("bad alias:'%s' in list:'%s'", name.c_str(), text.c_str()));
        return false;
    }
    addAlias(name, std::move(parts));
    return true;
}

std::string speechCommands::addCommands(std::vector<std::string> strings) {
    // Numbering restarts with the collection, so the first command after clearCommands is
    // "command1".
    const int number = (lists_ ? commandCount_ : 0) + 1;
    const std::string name = "command" + std::to_string(number);
    addAlias(name, std::move(strings));
    commandCount_ = number;
    return name;
}

std::optional<std::string> speechCommands::addCommands(const std::string& text,
                                                       const std::string& separator) {
    std::vector<std::string> parts = split(text, separator);
    if (parts.empty()) {
        servers_.logError(stringWithFormat("can't create commands '%s'", text.c_str()));
        return std::nullopt;
    }
    return addCommands(std::move(parts));
}

void speechCommands::clearCommands() {
    lists_.reset();
    commandCount_ = 0;
}

// Example: one list ("command1", {"yes","no"}) gives "&command1=yes%7Cno&alias=command1"; with no
// lists the result is empty.
std::string speechCommands::buildAliasString() const {
    if (!lists_) return {};
    std::string out;
    std::vector<std::string> names;
    for (const auto& [name, strings] : *lists_) {
        out += "&" + component(name) + "=" + joined(strings);
        names.push_back(name);
    }
    return out + "&alias=" + joined(names);
}

void speechDetection::listen() {
    // Clearing the limit and both silence values means tick never ends the recording by itself.
    timerTicks = 0;
    timerTickLimit = 0;
    silenceDetectStart = 0;
    silenceDetectSpan = 0;
}

void speechDetection::listenFor(int seconds) {
    timerTicks = 0;
    audioDetected = false;
    // Ticks at 100 ms: 8 seconds gives 8 * 1000 / 100 = 80 ticks. Silence detection is left as
    // armed.
    timerTickLimit = static_cast<std::uint32_t>(seconds) * 1000 / kTimerIntervalMilliseconds;
}

void speechDetection::detectSilence(std::uint32_t startSeconds, std::uint32_t spanSeconds) {
    const bool on = startSeconds >= 2 && spanSeconds != 0;
    // Seconds become ticks at 10 per second, so start 3 and span 2 give 30 and 20.
    silenceDetectStart = on ? startSeconds * 10 : 0;
    silenceDetectSpan = on ? spanSeconds * 10 : 0;
}

void speechDetection::stopListen() {
    // The next tick sees T - 1 = limit - 1, and the one after sees T - 1 = limit and stops. Before
    // any tick has been counted, this does nothing.
    if (timerTicks != 0) timerTickLimit = timerTicks;
}

void speechDetection::startRecording() {
    isStopping = false;
    minPeakAvg = 0;
    silenceAt = 0;
}

bool speechDetection::tick(const std::function<std::optional<std::pair<double, double>>()>& readMeter,
                           serverProtocol& servers) {
    if (isStopping) return false;
    const std::uint32_t T = timerTicks++;
    // The first two ticks only count, and the limit check is not reached for them; n numbers the
    // measured ticks from 0.
    if (T < 2) return false;
    const std::uint32_t n = T - 2;

    if (const auto meter = readMeter()) {
        // Both dB values are shifted up by 160, and the average is floored at 1. For example, an
        // average of -40 dB and a peak of -25 dB give a = 120, p = 135, r = 15.
        double a = meter->first + 160;
        if (a < 1.0) a = 1.0;
        const double p = meter->second + 160;
        const double r = p - a;
        // The first measured tick seeds the sums with its own values, but only when the peak
        // exceeds the average; periodTicks stays 0 on this tick.
        if (n == 0) {
            if (p > a) {
                totalRange = r;
                minPeakAvg = a;
            }
            periodTicks = 0;
            previousTotalRange = 0;
            previousTotalAvg = 0;
            lowRange = 0;
        } else if (p > a) {
            periodTicks += 1;
            // On every tenth counted tick outside a silence, the sums drop what they held at the
            // last such point. periodTicks is then held at 10, and lowRange may fall. Inside a
            // silence, the sums are only remembered.
            if (periodTicks % 10 == 0) {
                servers.logDetect(stringWithFormat("period:%u range:%lf prev:%lf avg:%lf prev:%lf",
                                                   periodTicks, totalRange, previousTotalRange, minPeakAvg,
                                                   previousTotalAvg));
                if (silenceAt != 0) {
                    previousTotalRange = totalRange;
                    previousTotalAvg = minPeakAvg;
                } else {
                    minPeakAvg -= previousTotalAvg;
                    totalRange -= previousTotalRange;
                    previousTotalRange = totalRange;
                    previousTotalAvg = minPeakAvg;
                    if (periodTicks > 10) {
                        periodTicks = 10;
                        if (totalRange / 10 < lowRange) lowRange = totalRange / 10;
                        servers.logDetect(stringWithFormat("mytimer:%u lowRange:%lf avgAvg:%lf avgRange:%lf",
                                                           n, lowRange, minPeakAvg / 10, totalRange / 10));
                    }
                }
                // lowRange is first set from the first period's mean range; after that it is only
                // lowered.
                if (lowRange == 0) lowRange = totalRange / periodTicks;
            }
            const double meanRange = totalRange / periodTicks;
            const double meanAvg = minPeakAvg / periodTicks;
            // Each tick adds a mean-sized share scaled by the quantized ratio rather than the raw
            // value. For example, meanRange 10 and r 15 give a ratio of 1.5, quantized to 1.4175,
            // which adds 14.175.
            totalRange += meanRange * QuantizeLevelRatio(0.1, r / meanRange);
            minPeakAvg += meanAvg * QuantizeLevelRatio(0.2, a / meanAvg);

            if (p > meanAvg + meanRange) {
                // Speech is declared either when it ends a silence or, on first detection, when
                // the average also exceeds its mean.
                if (silenceAt != 0 || (!audioDetected && a > meanAvg)) {
                    silenceAt = 0;
                    audioDetected = true;
                    servers.logDetect(stringWithFormat("audioDetected at:%u", n));
                } else {
                    servers.logDetect(stringWithFormat("%u avg:%lf peak:%lf > meanavg:%lf avgrange:%lf", n, a,
                                                       p, meanAvg, meanRange));
                }
            } else if (silenceAt == 0) {
                // A silence may begin only after the start tick, with silence detection on, when
                // the average is below its mean and the range is under 1.5 times lowRange.
                if (a < meanAvg && silenceDetectStart < n && silenceDetectSpan != 0 && r / lowRange < 1.5) {
                    servers.logDetect(stringWithFormat("%u avg:%lf peak:%lf < meanavg:%lf avgrange:%lf", n, a,
                                                       p, meanAvg, meanRange));
                    silenceAt = n;
                }
            } else if (silenceDetectSpan != 0 && silenceAt == n - silenceDetectSpan) {
                timerTickLimit = n;
                servers.logDetect(stringWithFormat("silence detected starting at:%u", silenceAt));
            }
        }
    }

    if (timerTickLimit != 0 && T - 1 >= timerTickLimit) {
        // Once isStopping is set, every later tick returns false at once until startRecording
        // clears it.
        isStopping = true;
        return true;
    }
    return false;
}
