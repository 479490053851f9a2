// Two streams bound by a buffer: what is written to the write end is read from the read end, in
// order, at most bufferSize bytes (4,096 by default) in flight. The read end is an InputStream, so a
// connection can send it as a request body while another part of the program still writes it. The
// write end tells a delegate of its events (opened, space available, error, end) on the run loop it
// is scheduled in. Both ends may be used from any thread.
#pragma once

#include "net/InputStream.h"
#include "platform/Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class RunLoop;
class BoundOutputStream;

enum class StreamEvent { OpenCompleted, HasSpaceAvailable, ErrorOccurred, EndEncountered };

class BoundOutputStreamDelegate {
public:
    virtual ~BoundOutputStreamDelegate() = default;
    virtual void streamHandleEvent(BoundOutputStream& stream, StreamEvent event) = 0;
};

namespace detail {
struct BoundPairState;
}

class BoundOutputStream {
public:
    using Status = net::InputStream::Status;

    explicit BoundOutputStream(std::shared_ptr<detail::BoundPairState> state) : state_(std::move(state)) {}
    ~BoundOutputStream();

    bool open();
    // Writes what fits: the count written (may be short, 0 when full), or -1 when the read end is
    // gone or this end is not open.
    long write(std::span<const std::uint8_t> bytes);
    bool hasSpaceAvailable() const;
    // Ends the stream: the reader reads what is left, then its end.
    void close();
    Status status() const;
    std::optional<Error> error() const;

    // Not retained; events for it are dropped once it is cleared.
    void setDelegate(BoundOutputStreamDelegate* delegate);
    void scheduleInRunLoop(RunLoop& loop, std::string_view mode = "default");
    void removeFromRunLoop();

private:
    std::shared_ptr<detail::BoundPairState> state_;
};

// The read end and the write end of a new pair.
std::pair<std::shared_ptr<net::InputStream>, std::shared_ptr<BoundOutputStream>> makeBoundStreamPair(
    std::size_t bufferSize = 4096);

}  // namespace platform
