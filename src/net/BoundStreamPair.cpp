/*
 * Implements the pair as one BoundPairState that both ends share through shared_ptr, with one
 * mutex guarding every field. Writes append to a byte deque up to capacity, and reads take from
 * its front. Each end keeps its own status, so one end closing shows up in the other end's calls.
 * A reader is woken by a one-shot wait kept in the state, and the writer by delegate events posted
 * to its run loop.
 */
#include "net/BoundStreamPair.h"

#include "platform/RunLoop.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {
namespace detail {

struct BoundPairState : std::enable_shared_from_this<BoundPairState> {
    explicit BoundPairState(std::size_t capacity) : capacity(capacity) {}

    const std::size_t capacity;
    mutable std::mutex mutex;
    std::deque<std::uint8_t> bytes;
    net::InputStream::Status readStatus = net::InputStream::Status::NotOpen;
    net::InputStream::Status writeStatus = net::InputStream::Status::NotOpen;
    bool spaceArmed = false;  // the writer is owed a space-available event once there is space
    BoundOutputStream* writer = nullptr;
    BoundOutputStreamDelegate* delegate = nullptr;
    RunLoop* loop = nullptr;
    std::string mode;
    std::optional<Error> writeError;
    // A reader waiting for bytes or the end: performed once on its loop when either comes.
    struct ReaderWait {
        RunLoop* loop;
        std::string mode;
        std::function<void()> fn;
    };
    // A new notifyWhenReadable replaces the old wait, and offerBytes clears the wait before
    // performing it, so a reader must ask again after each wake.
    std::optional<ReaderWait> readerWait;

    bool writerOpen() const {
        return writeStatus == net::InputStream::Status::Open ||
               writeStatus == net::InputStream::Status::Reading;
    }
    bool readerGone() const {
        return readStatus == net::InputStream::Status::Closed ||
               readStatus == net::InputStream::Status::Error;
    }

    // Posts event to the writer's delegate on its run loop (mutex held).
    void post(StreamEvent event) {
        // Events posted while no loop is scheduled are dropped, not queued, so OpenCompleted
        // reaches a delegate only if the writer was scheduled before open().
        if (!loop) return;
        loop->perform(
            [weak = weak_from_this(), event] {
                // Once both ends are gone the lock fails and the event does nothing.
                auto self = weak.lock();
                if (!self) return;
                BoundOutputStream* stream = nullptr;
                BoundOutputStreamDelegate* delegate = nullptr;
                {
                    std::lock_guard<std::mutex> lock(self->mutex);
                    stream = self->writer;
                    delegate = self->delegate;
                    if (!self->loop) return;
                }
                if (stream && delegate) delegate->streamHandleEvent(*stream, event);
            },
            mode);
    }

    // Something to read (bytes, or the end) for a reader that waits for it (mutex held).
    void offerBytes() {
        // A closed writer counts as something to read: it wakes the reader even when the buffer is
        // empty, so read can return 0.
        if (!readerWait || (bytes.empty() && writeStatus != net::InputStream::Status::Closed)) return;
        ReaderWait wait = std::move(*readerWait);
        readerWait.reset();
        wait.loop->perform(std::move(wait.fn), wait.mode);
    }

    // Space appeared for a writer that is owed it (mutex held).
    void offerSpace() {
        // Example with capacity 4096: a write of 5000 stores 4096 and arms, but nothing fires
        // while the buffer is full; a read of 100 leaves 3996 and posts HasSpaceAvailable once.
        if (spaceArmed && writerOpen() && bytes.size() < capacity) {
            spaceArmed = false;
            post(StreamEvent::HasSpaceAvailable);
        }
    }
};

namespace {

class BoundInputStream : public net::InputStream {
public:
    explicit BoundInputStream(std::shared_ptr<BoundPairState> state) : state_(std::move(state)) {}
    ~BoundInputStream() override { close(); }

    bool open() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->readStatus == Status::NotOpen) state_->readStatus = Status::Open;
        return state_->readStatus == Status::Open;
    }

    long read(std::span<std::uint8_t> buffer) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        BoundPairState& s = *state_;
        if (s.readStatus != Status::Open && s.readStatus != Status::Reading)
            return s.readStatus == Status::AtEnd ? 0 : -1;
        if (s.bytes.empty()) {
            if (s.writeStatus == Status::Closed) {
                s.readStatus = Status::AtEnd;
                return 0;
            }
            // An empty buffer while the writer is not closed, even one not yet opened, means wait,
            // not end.
            return kWouldBlock;
        }
        const std::size_t n = std::min(buffer.size(), s.bytes.size());
        std::copy_n(s.bytes.begin(), n, buffer.begin());
        s.bytes.erase(s.bytes.begin(), s.bytes.begin() + static_cast<long>(n));
        s.offerSpace();
        return static_cast<long>(n);
    }

    bool notifyWhenReadable(RunLoop& loop, std::string_view mode, std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->readerWait = BoundPairState::ReaderWait{&loop, std::string(mode), std::move(fn)};
        state_->offerBytes();
        return true;
    }

    bool hasBytesAvailable() const override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // This is true at the end too, so a polling reader calls read once more and gets the 0.
        return !state_->bytes.empty() || state_->writeStatus == Status::Closed;
    }

    void close() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        BoundPairState& s = *state_;
        if (s.readerGone()) return;
        s.readStatus = Status::Closed;
        // Unread bytes are discarded, and later writes fail with EPIPE.
        s.bytes.clear();
        s.readerWait.reset();
        // A writer still writing meets the end of its reader.
        if (s.writerOpen()) s.post(StreamEvent::EndEncountered);
    }

    Status status() const override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->readStatus;
    }
    std::optional<Error> error() const override { return std::nullopt; }

private:
    std::shared_ptr<BoundPairState> state_;
};

}  // namespace
}  // namespace detail

BoundOutputStream::~BoundOutputStream() {
    close();
    // close() runs first so a reader sees the end. Clearing writer, delegate and loop afterwards
    // makes queued events find no stream instead of this destroyed one.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->writer = nullptr;
    state_->delegate = nullptr;
    state_->loop = nullptr;
}

bool BoundOutputStream::open() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->writeStatus != Status::NotOpen) return state_->writerOpen();
    state_->writer = this;
    state_->writeStatus = Status::Open;
    state_->post(StreamEvent::OpenCompleted);
    // Armed after OpenCompleted is posted, so a HasSpaceAvailable follows it whenever the buffer
    // has room.
    state_->spaceArmed = true;
    state_->offerSpace();
    return true;
}

long BoundOutputStream::write(std::span<const std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    detail::BoundPairState& s = *state_;
    if (!s.writerOpen()) return -1;
    // A reader's close becomes an EPIPE error and an ErrorOccurred event here, in addition to any
    // EndEncountered that its close() posted.
    if (s.readerGone()) {
        s.writeError = posixError(EPIPE, "The reading end of the stream is closed");
        s.post(StreamEvent::ErrorOccurred);
        return -1;
    }
    // n is 0 when the buffer is full; with a bufferSize of 0, every write returns 0.
    const std::size_t n = std::min(bytes.size(), s.capacity - s.bytes.size());
    s.bytes.insert(s.bytes.end(), bytes.begin(), bytes.begin() + static_cast<long>(n));
    // Re-armed by every write, so the writer hears of space each time it has filled the buffer.
    s.spaceArmed = true;
    s.offerSpace();
    if (n > 0) s.offerBytes();
    return static_cast<long>(n);
}

bool BoundOutputStream::hasSpaceAvailable() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->writerOpen() && !state_->readerGone() && state_->bytes.size() < state_->capacity;
}

void BoundOutputStream::close() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->writeStatus == Status::Closed) return;
    state_->writeStatus = Status::Closed;
    // Wakes a reader waiting on an empty buffer so it reads the end; bytes already written are
    // still read first.
    state_->offerBytes();
}

BoundOutputStream::Status BoundOutputStream::status() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->writeStatus;
}

std::optional<Error> BoundOutputStream::error() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->writeError;
}

void BoundOutputStream::setDelegate(BoundOutputStreamDelegate* delegate) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Recording the writer here lets events reach the delegate before open().
    state_->writer = this;
    state_->delegate = delegate;
}

void BoundOutputStream::scheduleInRunLoop(RunLoop& loop, std::string_view mode) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->loop = &loop;
    state_->mode = mode;
}

void BoundOutputStream::removeFromRunLoop() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->loop = nullptr;
}

std::pair<std::shared_ptr<net::InputStream>, std::shared_ptr<BoundOutputStream>> makeBoundStreamPair(
    std::size_t bufferSize) {
    auto state = std::make_shared<detail::BoundPairState>(bufferSize);
    return {std::make_shared<detail::BoundInputStream>(state), std::make_shared<BoundOutputStream>(state)};
}

}  // namespace platform
