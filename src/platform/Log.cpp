/*
 * Drops messages below an atomic threshold, which starts at Debug only when QV_LOG_LEVEL is
 * exactly "debug". Otherwise it passes them to a replaceable sink or writes them to standard
 * error. The sink and the program name share one mutex that log holds while writing, so lines from
 * several threads never interleave and no sink is replaced during a call.
 */
#include "platform/Log.h"

#include "platform/Text.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::function<void(LogLevel, std::string_view)>& sinkSlot() {
    static std::function<void(LogLevel, std::string_view)> sink;
    return sink;
}

LogLevel initialThreshold() {
    const char* env = std::getenv("QV_LOG_LEVEL");
    if (env && std::strcmp(env, "debug") == 0) return LogLevel::Debug;
    return LogLevel::Info;
}

std::string& programName() {
    static std::string name;
    return name;
}

std::atomic<int>& threshold() {
    static std::atomic<int> t{static_cast<int>(initialThreshold())};
    return t;
}

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    // Reached only for a value outside the four enumerators.
    return "log";
}

}  // namespace

void log(LogLevel level, std::string_view message) {
    // Read without the mutex; the enumerators' numeric order is the severity order.
    if (static_cast<int>(level) < threshold().load()) return;
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (sinkSlot()) {
        // The sink runs with the mutex held, so it must not call log, setLogSink or
        // setLogProgramName.
        sinkSlot()(level, message);
        return;
    }
    // Messages carry text from outside (a server's reply): on the terminal it stays one line of text.
    const std::string line = printableText(message);
    const std::string& name = programName();
    // With no program name, both the name and its ": " are left out, giving "warning: message".
    std::fprintf(stderr, "%s%s%s: %s\n", name.c_str(), name.empty() ? "" : ": ", levelName(level),
                 line.c_str());
}

void setLogThreshold(LogLevel level) {
    threshold().store(static_cast<int>(level));
}

void setLogProgramName(std::string_view name) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    programName() = name;
}

void setLogSink(std::function<void(LogLevel, std::string_view)> sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    sinkSlot() = std::move(sink);
}

}  // namespace platform
