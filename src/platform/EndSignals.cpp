#include "platform/EndSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform {
namespace {

// The signal that came, noted for work outside the main loop and written by the handler to a pipe the
// main loop reads: a handler may do no more than that.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t lastSignal = 0;

void onSignal(int signal) {
    lastSignal = signal;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

EndSignals::EndSignals(std::function<void(int signal)> onEnd) {
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC) != 0) {
        failure_ = std::string("cannot take SIGINT and SIGTERM: ") + std::strerror(errno);
        return;
    }
    source_ = RunLoop::main().addFileDescriptor(
        signalPipe[0], POLLIN,
        [onEnd = std::move(onEnd)](short) {
            unsigned char byte;
            if (::read(signalPipe[0], &byte, 1) == 1) onEnd(byte);
        },
        RunLoop::kCommonModes);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
}

int EndSignals::received() {
    return lastSignal;
}

EndSignals::~EndSignals() {
    if (!source_) return;
    source_->invalidate();
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
}

}  // namespace platform
