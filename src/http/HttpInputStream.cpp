/*
 * Builds body streams over a file or shared data and meters each read. Under one lock shared by
 * every stream, read() trims the request to the class-wide upload allowance and lets the request
 * throttle, then reads and counts the bytes against the shared bandwidth.
 */
#include "http/HttpInputStream.h"

#include "http/HttpRequest.h"

namespace {

// Serialises the length decision and the throttling step of every body stream.
std::mutex readLock;

}  // namespace

std::unique_ptr<HttpInputStream> HttpInputStream::inputStreamWithFileAtPath(
    const std::string& path, std::weak_ptr<HttpRequest> request) {
    return std::make_unique<HttpInputStream>(platform::net::InputStream::withFile(path), std::move(request));
}

std::unique_ptr<HttpInputStream> HttpInputStream::inputStreamWithData(std::shared_ptr<const HttpData> data,
                                                                      std::weak_ptr<HttpRequest> request) {
    return std::make_unique<HttpInputStream>(platform::net::InputStream::withData(std::move(data)),
                                             std::move(request));
}

long HttpInputStream::read(std::span<std::uint8_t> buffer) {
    std::size_t length = buffer.size();
    {
        std::lock_guard<std::mutex> lock(readLock);
        if (HttpRequest::isBandwidthThrottled()) {
            std::uint64_t allowance = HttpRequest::maxUploadReadLength();
            // An allowance of 0 still allows one byte; e.g. an allowance of 300 with a 4096-byte
            // buffer reads at most 300.
            if (allowance <= length) length = allowance == 0 ? 1 : static_cast<std::size_t>(allowance);
        }
        if (auto request = request_.lock()) request->performThrottling();
    }
    long count = stream_->read(buffer.first(length));
    // Zero and negative results add nothing.
    if (count > 0) HttpRequest::incrementBandwidthUsedInLastSecond(static_cast<std::uint64_t>(count));
    return count;
}
