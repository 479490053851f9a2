// A display link calls its target once per screen refresh (60 Hz), or every frameInterval-th refresh,
// on the run loop it is added to; under virtual time the frames follow the virtual clock. It runs until
// invalidated; the link holds its target (and whatever the callback keeps).
#pragma once

#include "platform/RunLoop.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::ui {

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    using Callback = std::function<void(DisplayLink&)>;
    static constexpr double kRefreshInterval = 1.0 / 60;

    static std::shared_ptr<DisplayLink> create(Callback callback);
    explicit DisplayLink(Callback callback) : callback_(std::move(callback)) {}
    ~DisplayLink();

    void addToRunLoop(RunLoop& loop, std::string_view mode = RunLoop::kDefaultMode);
    void invalidate();
    bool isValid() const { return valid_; }

    int frameInterval() const { return frameInterval_; }
    // Values below 1 are ignored; a running link takes the new interval at once.
    void setFrameInterval(int interval);
    bool isPaused() const { return paused_; }
    void setPaused(bool paused) { paused_ = paused; }
    // Media time of the frame being delivered (the last one after it).
    double timestamp() const { return timestamp_; }
    double duration() const { return kRefreshInterval; }

private:
    void schedule();

    Callback callback_;
    int frameInterval_ = 1;
    bool paused_ = false;
    bool valid_ = true;
    double timestamp_ = 0;
    RunLoop* loop_ = nullptr;
    std::string mode_;
    std::shared_ptr<Timer> timer_;
};

}  // namespace platform::ui
