// An error line of the feedback client's log: the source line and function it comes from, then what
// went wrong.
#pragma once

#include "platform/Log.h"

#include <string>

inline void fcLogLine(int line, const char* function, const std::string& text) {
    platform::log(platform::LogLevel::Error, std::to_string(line) + " " + function + " " + text);
}
