// Bandwidth: every byte received, and every body byte sent, is counted; throttling (a class-wide
// limit per second) comes in here. Today nothing is throttled, so a stream that is not scheduled
// is only scheduled again.
#include "http/HttpRequestInternal.h"

namespace {

std::mutex bandwidthThrottlingLock;
std::uint64_t bandwidthUsedInLastSecond = 0;  // guarded by bandwidthThrottlingLock

}  // namespace

bool HttpRequest::isBandwidthThrottled() {
    return false;
}

void HttpRequest::incrementBandwidthUsedInLastSecond(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(bandwidthThrottlingLock);
    bandwidthUsedInLastSecond += bytes;
}

std::uint64_t HttpRequest::maxUploadReadLength() {
    return 0;
}

void HttpRequest::performThrottling() {
    if (!readStream_) return;
    if (!isBandwidthThrottled() && !readStreamIsScheduled_) scheduleReadStream();
}
