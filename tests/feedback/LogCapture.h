// Collects the process log's lines while it lives, for tests that check what was logged.
#pragma once

#include "platform/Log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class LogCapture {
public:
    LogCapture() {
        platform::setLogSink([this](platform::LogLevel level, std::string_view line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.emplace_back(line);
            levels_.push_back(level);
        });
    }
    ~LogCapture() { platform::setLogSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Some line contains text.
    bool contains(std::string_view text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    // Some line logged at level contains text.
    bool containsAt(platform::LogLevel level, std::string_view text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (levels_[i] == level && lines_[i].find(text) != std::string::npos) return true;
        return false;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
        levels_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<platform::LogLevel> levels_;  // of each line
};

}  // namespace testsupport
