// The signals that ask a process to end (SIGINT, a person's Ctrl-C, and SIGTERM) turned into work of
// the main run loop (RunLoop.h): while an EndSignals lives they no longer end the process at once, so
// that it can finish what it was doing in order (save its state, put back what was on its way).
#pragma once

#include "platform/RunLoop.h"

#include <signal.h>

#include <functional>
#include <memory>
#include <string>

namespace platform {

class EndSignals {
public:
    // onEnd runs on the main loop with the signal, once per signal that came. The handlers before it
    // are back once it is destroyed. When the pipe the signals come through cannot be made (no
    // descriptor left) nothing is taken: held() is false and failure() says why, for the caller to end
    // in one line rather than run on where a signal would end it with its work undone.
    explicit EndSignals(std::function<void(int signal)> onEnd);
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // The last signal an EndSignals caught in this process, or 0 while none came: for work that runs
    // outside the main loop (a wait on a lock, a long listing) and must stop when asked.
    static int received();

    bool held() const { return source_ != nullptr; }
    const std::string& failure() const { return failure_; }

private:
    std::shared_ptr<FileSource> source_;  // reads the signal pipe; none when it could not be made
    std::string failure_;                 // empty while held
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

}  // namespace platform
