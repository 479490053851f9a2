// Input streams in the manner of the platform's: opened, read until the end, closed, with a status
// and an error. Streams over data and over a file are here; HttpReadStream is the network one, and
// a request body is any InputStream.
#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class RunLoop;
}

namespace platform::net {

class InputStream {
public:
    enum class Status { NotOpen, Opening, Open, Reading, AtEnd, Closed, Error };

    virtual ~InputStream() = default;

    // False when the stream cannot open (its error() tells why).
    virtual bool open() = 0;
    // Reads up to buffer.size() bytes: the count read, 0 at the end, -1 on an error. A stream that
    // has nothing yet (a network stream between arrivals) answers kWouldBlock.
    virtual long read(std::span<std::uint8_t> buffer) = 0;
    virtual bool hasBytesAvailable() const = 0;
    virtual void close() = 0;
    virtual Status status() const = 0;
    virtual std::optional<Error> error() const = 0;

    static constexpr long kWouldBlock = -2;

    // For a reader that met kWouldBlock: once bytes, the end or an error can be read, fn is
    // performed once on loop in mode (at once when they already can). Answers false when the stream
    // cannot tell (the reader must then look again by itself); streams that never block need not.
    virtual bool notifyWhenReadable(RunLoop& /*loop*/, std::string_view /*mode*/,
                                    std::function<void()> /*fn*/) {
        return false;
    }

    // A stream over bytes (shared, not copied, by the stream).
    static std::unique_ptr<InputStream> withData(std::shared_ptr<const std::vector<std::uint8_t>> data);
    static std::unique_ptr<InputStream> withData(std::vector<std::uint8_t> data);
    static std::unique_ptr<InputStream> withFile(const std::string& path);
};

}  // namespace platform::net
