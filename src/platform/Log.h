// The process log: one line per message on standard error, prefixed by the program's name (once a
// program gives it) and the message's level, with control characters dropped (platform/Text.h
// printableText).
// Thread-safe; a test can lower the threshold or capture lines with setLogSink.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

void log(LogLevel level, std::string_view message);

// Messages below this level are dropped (default: Info; QV_LOG_LEVEL=debug lowers it).
void setLogThreshold(LogLevel level);

// The name that starts every line on standard error ("converter: warning: ..."); none by default.
void setLogProgramName(std::string_view name);

// Replaces the standard-error writer; an empty function restores it. For tests.
void setLogSink(std::function<void(LogLevel, std::string_view)> sink);

}  // namespace platform
