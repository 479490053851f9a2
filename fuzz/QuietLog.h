// For harnesses whose readers log each refusal: the log is kept quiet, or writing it would be most of
// what a run does.
#pragma once

#include "platform/Log.h"

#include <string_view>

namespace fuzzing {

inline void quietLog() {
    static const bool quiet = [] {
        platform::setLogSink([](platform::LogLevel, std::string_view) {});
        return true;
    }();
    (void)quiet;
}

}  // namespace fuzzing
