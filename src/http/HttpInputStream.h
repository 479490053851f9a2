// The stream a request's body is read from while it is sent: it wraps a stream on the body's bytes
// or file and counts each read against the class-wide bandwidth, throttling uploads like downloads
// (HttpRequest's bandwidth methods). The request's read stream owns it.
#pragma once

#include "http/HttpDataCompression.h"
#include "net/InputStream.h"

#include <memory>
#include <mutex>
#include <string>

class HttpRequest;

class HttpInputStream : public platform::net::InputStream {
public:
    static std::unique_ptr<HttpInputStream> inputStreamWithFileAtPath(const std::string& path,
                                                                      std::weak_ptr<HttpRequest> request);
    static std::unique_ptr<HttpInputStream> inputStreamWithData(std::shared_ptr<const HttpData> data,
                                                                std::weak_ptr<HttpRequest> request);

    HttpInputStream(std::unique_ptr<platform::net::InputStream> stream, std::weak_ptr<HttpRequest> request)
        : stream_(std::move(stream)), request_(std::move(request)) {}

    // Reads at most buffer.size() bytes, fewer while bandwidth is throttled (never fewer than one).
    long read(std::span<std::uint8_t> buffer) override;
    bool open() override { return stream_->open(); }
    void close() override { stream_->close(); }
    bool hasBytesAvailable() const override { return stream_->hasBytesAvailable(); }
    Status status() const override { return stream_->status(); }
    std::optional<platform::Error> error() const override { return stream_->error(); }

    platform::net::InputStream& stream() const { return *stream_; }
    void setStream(std::unique_ptr<platform::net::InputStream> stream) { stream_ = std::move(stream); }
    std::weak_ptr<HttpRequest> request() const { return request_; }
    void setRequest(std::weak_ptr<HttpRequest> request) { request_ = std::move(request); }

private:
    std::unique_ptr<platform::net::InputStream> stream_;
    std::weak_ptr<HttpRequest> request_;
};
