// What a request does while its read stream runs: the stream's events, the body read in chunks into
// memory, a file or the delegate (gzip inflated on the fly or later), the end of the exchange (files
// moved into place, the cache told, the connection given back), answers from the cache, one retry on
// a fresh connection, stream errors, scheduling, and temporary files.
#include "http/HttpRequestInternal.h"

#include "net/NetError.h"
#include "platform/Files.h"
#include "platform/Folders.h"

#include <cstdio>
#include <filesystem>
#include <new>

using platform::Clock;
using platform::Error;
using platform::RunLoop;
using platform::net::StreamEvent;
using namespace httprequest;

namespace {

// The read size per chunk depends on Content-Length: 256 KiB above 256 KiB, 64 KiB above 64 KiB,
// else 16 KiB. For example, a Content-Length of 100000 reads 65536 bytes at a time.
constexpr std::size_t kLargeChunk = 262144;
constexpr std::size_t kMediumChunk = 65536;
constexpr std::size_t kSmallChunk = 16384;

// Replaces destination by source with one rename; across file systems, a copy beside the
// destination is renamed over it. The destination is untouched when this fails.
std::optional<Error> replaceFile(const std::string& source, const std::string& destination) {
    // A plain rename is tried first. Only on EXDEV is the file copied beside the destination and
    // renamed over it. mkstemp reserves a unique name by creating the file, which is why the copy
    // must overwrite. The source is removed only after the copy is in place.
    auto moveError = [&](int code) {
        return fileError("Failed to move file from '" + source + "' to '" + destination + "'",
                         platform::posixError(code, "rename"));
    };
    if (std::rename(source.c_str(), destination.c_str()) == 0) return std::nullopt;
    if (errno != EXDEV) return moveError(errno);
    std::string beside = platform::temporaryFileTemplate(destination);
    int fd = ::mkstemp(beside.data());
    if (fd < 0) return moveError(errno);
    ::close(fd);
    std::error_code copied;
    std::filesystem::copy_file(source, beside, std::filesystem::copy_options::overwrite_existing, copied);
    if (copied || std::rename(beside.c_str(), destination.c_str()) != 0) {
        // The code reported is the copy's error when the copy failed, otherwise the errno left by
        // the rename.
        int code = copied ? copied.value() : errno;
        std::remove(beside.c_str());
        return moveError(code);
    }
    std::remove(source.c_str());
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- Events

void HttpRequest::handleNetworkEvent(StreamEvent event) {
    // self keeps the request alive for the whole event, even if the last outside owner lets go
    // during a callback. Events that arrive after completion or cancellation are ignored.
    auto self = sharedFromThis();
    {
        std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
        if (complete() || isCancelled()) return;
        // On the network thread, memory running out would end the process: the request fails instead.
        try {
            switch (event) {
                case StreamEvent::EndEncountered:
                    handleStreamComplete();
                    break;
                case StreamEvent::ErrorOccurred:
                    handleStreamError();
                    break;
                case StreamEvent::HasBytesAvailable:
                    handleBytesAvailable();
                    break;
            }
        } catch (const std::bad_alloc&) {
            {
                std::lock_guard<std::mutex> body(propertyMutex_);
                rawResponseData_.reset();
            }
            cancelLoad();
            failWithError(requestError(RequestErrorInternal, "There is not enough memory for the response"));
            return;
        }
        performThrottling();
    }
    // The follow-ups run after cancelledLock_ is released, and only once the download is complete.
    // A redirect is followed here unless a delegate or queue will confirm it; otherwise, if
    // credentials are needed, they are applied and the request resumed.
    if (downloadComplete_ && needsRedirect_) {
        if (!willAskDelegateToConfirmRedirect()) performRedirect();
    } else if (downloadComplete_ && authenticationNeeded_ != AuthenticationNeededNone) {
        attemptToApplyCredentialsAndResume();
    }
}

// Returns true when a delegate or the queue confirms redirects. In that case the redirect URL is
// cleared and handed to requestWillRedirectToURL, and the caller must not redirect itself. False
// leaves the redirect to the caller.
bool HttpRequest::willAskDelegateToConfirmRedirect() {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    bool delegateConfirms = delegate_ && willRedirectSelector.isAnsweredBy(*delegate_);
    bool queueConfirms = queue_ && queue_->respondsTo(HttpRequestDelegate::Method::WillRedirect);
    if (!delegateConfirms && !queueConfirms) return false;
    auto next = redirectURL();
    setRedirectURL(std::nullopt);
    if (next) requestWillRedirectToURL(*next);
    return true;
}

// ---------------------------------------------------------------- The body

void HttpRequest::handleBytesAvailable() {
    // The headers are read once, when the first bytes arrive.
    if (!responseHeaders()) readResponseHeaders();
    if (complete() || !readStream_ || !readStream_->hasBytesAvailable()) return;

    std::size_t chunk = contentLength() > kLargeChunk    ? kLargeChunk
                        : contentLength() > kMediumChunk ? kMediumChunk
                                                         : kSmallChunk;
    // Throttling clips the chunk to maxUploadReadLength, but never below 1 byte.
    if (isBandwidthThrottled())
        chunk = std::max<std::size_t>(1, std::min<std::size_t>(chunk, maxUploadReadLength()));
    // The buffer is reused for every read on this thread, and bytes is only a view into it.
    // Everything below therefore copies what it keeps before the next read.
    thread_local HttpData buffer;
    buffer.resize(chunk);
    long count = readStream_->read(std::span(buffer.data(), chunk));
    // Would-block and 0 bytes do nothing here; the end of the stream arrives as its own event.
    if (count == platform::net::InputStream::kWouldBlock || count == 0) return;
    if (count < 0) {
        handleStreamError();
        return;
    }
    auto bytes = std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count));

    std::optional<HttpData> inflated;
    // A gzip body is inflated as it arrives unless inflatesWhenAsked holds. In that case the
    // compressed bytes are kept and inflated at the end.
    if (isResponseCompressed() && !inflatesWhenAsked()) {
        Error error;
        inflated = inflateArrivingBytes(bytes, &error);
        if (!inflated) {
            failWithError(error);
            return;
        }
    }
    // The totals and bandwidth count received bytes, before inflation.
    setTotalBytesRead(totalBytesRead() + bytes.size());
    setLastActivityTime(Clock::now());
    incrementBandwidthUsedInLastSecond(bytes.size());

    bool delegateTakesData = false;
    {
        std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
        delegateTakesData =
            dataReceivedBlock_ || (delegate_ && didReceiveDataSelector.isAnsweredBy(*delegate_));
    }
    // The body has one destination, chosen in this order: the delegate or block, then the download
    // file, then memory.
    if (delegateTakesData) {
        passOnReceivedData(inflated ? std::move(*inflated) : HttpData(bytes.begin(), bytes.end()));
    } else if (!downloadDestinationPath().empty()) {
        // Only the final answer reaches the file: the bodies of redirects and challenges are dropped.
        if (!needsRedirect_ && authenticationNeeded_ == AuthenticationNeededNone)
            writeDownloadedBytes(bytes, inflated);
    } else {
        const auto& appended = inflated ? std::span<const std::uint8_t>(*inflated) : bytes;
        bool tooLarge = false;
        {
            std::lock_guard<std::mutex> lock(propertyMutex_);
            if (!rawResponseData_) rawResponseData_.emplace();
            // The bound is checked against the size after appending, and a chunk that would pass
            // it is refused whole. For example, with a bound of 1000 bytes and 900 held, a
            // 200-byte chunk makes 1100 and nothing is appended.
            tooLarge = maximumResponseDataSize_ &&
                       rawResponseData_->size() + appended.size() > *maximumResponseDataSize_;
            if (!tooLarge)
                rawResponseData_->insert(rawResponseData_->end(), appended.begin(), appended.end());
        }
        // Stop reading at once rather than hold whatever a server cares to send.
        if (tooLarge) {
            cancelLoad();
            failWithError(responseTooLargeError());
        }
    }
}

// This is the same three-way choice as handleBytesAvailable: true only when neither a file, a
// block nor a delegate takes the body.
bool HttpRequest::keepsBodyInMemory() {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    return downloadDestinationPath().empty() && !dataReceivedBlock_ &&
           !(delegate_ && didReceiveDataSelector.isAnsweredBy(*delegate_));
}

// For example, a bounded body written to a file still waits when asked to, because only a body
// kept in memory is measured inflated.
bool HttpRequest::inflatesWhenAsked() const {
    // A bounded body in memory is measured inflated, so it is inflated as it comes.
    return shouldWaitToInflateCompressedResponses_ &&
           !(maximumResponseDataSize_ && downloadDestinationPath().empty());
}

// The decompressor is made on the first compressed chunk and kept across chunks until
// handleStreamComplete resets it. An unbounded body is fed as a single piece.
std::optional<HttpData> HttpRequest::inflateArrivingBytes(std::span<const std::uint8_t> bytes, Error* error) {
    if (!dataDecompressor_) dataDecompressor_ = HttpDataDecompressor::decompressor();
    // A kilobyte of gzip inflates to a megabyte at most: fed a kilobyte at a time, a bounded body
    // never holds much more than its bound, however the server packed it.
    const bool bounded = maximumResponseDataSize_ && keepsBodyInMemory();
    const std::size_t step = bounded ? 1024 : std::max<std::size_t>(bytes.size(), 1);
    std::uint64_t kept = 0;
    if (bounded) {
        std::lock_guard<std::mutex> lock(propertyMutex_);
        kept = rawResponseData_ ? rawResponseData_->size() : 0;
    }
    HttpData out;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        auto piece =
            dataDecompressor_->uncompressBytes(bytes.subspan(at, std::min(step, bytes.size() - at)), error);
        // A missing piece with an empty error domain only means no output yet. A missing piece
        // with a domain set is a failure.
        if (!piece && !error->domain().empty()) return std::nullopt;
        if (piece) out.insert(out.end(), piece->begin(), piece->end());
        // Feeding stops once the bound is passed, and the caller's size check then refuses the
        // chunk.
        if (bounded && kept + out.size() > *maximumResponseDataSize_) break;  // refused by the caller
    }
    return out;
}

// The message names the bound, or 0 when there is none.
Error HttpRequest::responseTooLargeError() const {
    return Error(
        kHttpRequestErrorDomain, RequestErrorInternal,
        "The response is larger than " + std::to_string(maximumResponseDataSize_.value_or(0)) + " bytes");
}

// The output files are opened on the first write. The received bytes always go to the temporary
// download file, and inflated bytes also go to a second file.
void HttpRequest::writeDownloadedBytes(std::span<const std::uint8_t> bytes,
                                       const std::optional<HttpData>& inflated) {
    Error error;
    if (!fileDownloadOutputStream_) {
        bool append = false;
        if (!temporaryFileDownloadPath().empty()) {
            // A resumed download continues its file only when the server answered the range.
            bool askedRange = request_ && request_->headerField("Range");
            auto headers = responseHeaders();
            append = allowResumeForFileDownloads_ && askedRange && headers &&
                     headerValue(*headers, "Content-Range");
            if (!append && askedRange) {
                incrementDownloadSizeBy(-static_cast<std::int64_t>(partialDownloadSize()));
                setPartialDownloadSize(0);
            }
        } else {
            setTemporaryFileDownloadPath(newTemporaryFile());
        }
        fileDownloadOutputStream_ = HttpFileOutput::open(temporaryFileDownloadPath(), append, &error);
        if (!fileDownloadOutputStream_) {
            failWithError(error);
            return;
        }
        // The inflated copy gets its own temporary file, opened in the same append mode.
        if (inflated) {
            if (temporaryUncompressedDataDownloadPath().empty())
                setTemporaryUncompressedDataDownloadPath(newTemporaryFile());
            inflatedFileDownloadOutputStream_ =
                HttpFileOutput::open(temporaryUncompressedDataDownloadPath(), append, &error);
            if (!inflatedFileDownloadOutputStream_) {
                failWithError(error);
                return;
            }
        }
    }
    // A file that cannot take the bytes fails the request rather than deliver a short file.
    if (!fileDownloadOutputStream_->write(bytes, &error) ||
        (inflated && inflatedFileDownloadOutputStream_ &&
         !inflatedFileDownloadOutputStream_->write(*inflated, &error))) {
        cancelLoad();
        failWithError(error);
    }
}

// ---------------------------------------------------------------- The end of the exchange

void HttpRequest::handleStreamComplete() {
    // Reading the headers here can answer the request from the cache, which completes it.
    auto self = sharedFromThis();
    setStatusTimer(nullptr);
    downloadComplete_ = true;
    if (!responseHeaders()) readResponseHeaders();
    if (complete()) return;  // answered from the cache

    auto& state = classState();
    std::optional<Error> fileFailure;
    {
        // Under progressLock the sent totals, the complete flag and the progress are settled
        // together. Missing Content-Length becomes the bytes read: no header and 5000 bytes read
        // gives 5000.
        std::lock_guard<std::recursive_mutex> progress(state.progressLock);
        lastBytesSent_ = totalBytesSent();
        if (readStream_) setTotalBytesSent(readStream_->requestBytesWrittenCount());
        setComplete(true);
        if (contentLength() == 0) setContentLength(totalBytesRead());
        updateProgressIndicators();
        dataDecompressor_.reset();

        // The upload files are kept while credentials are needed, since the request is sent again
        // with them.
        if (didCreateTemporaryPostDataFile_ && authenticationNeeded_ == AuthenticationNeededNone) {
            removeTemporaryUploadFile();
            removeTemporaryCompressedUploadFile();
        }
        // The output files are closed before the download is moved, so every byte is written
        // first.
        fileDownloadOutputStream_.reset();
        inflatedFileDownloadOutputStream_.reset();
        bool finalAnswer = !needsRedirect_ && authenticationNeeded_ == AuthenticationNeededNone;
        if (!downloadDestinationPath().empty() && finalAnswer) fileFailure = moveDownloadIntoPlace();
        if (downloadCache_ && !didUseCachedResponse_)
            downloadCache_->storeResponseForRequest(*this, secondsToCache());
    }
    {
        std::lock_guard<std::recursive_mutex> connections(state.connectionsLock);
        // A connection that cannot be reused leaves the loop, and idle connections under its id
        // are closed. Either way the record is freed for the pool until now plus the persistent
        // timeout.
        if (!connectionCanBeReused_) {
            unscheduleReadStream();
            // What the server would not keep is not kept here either.
            if (connectionInfo_) platform::net::HttpReadStream::closeIdleConnections(connectionInfo_->id);
        }
        if (connectionInfo_) {
            connectionInfo_->request.reset();
            connectionInfo_->expires = Clock::now() + seconds(persistentConnectionTimeoutSeconds());
        }
    }
    // The read stream is kept while credentials are needed.
    if (authenticationNeeded_ == AuthenticationNeededNone) destroyReadStream();
    // A redirect, a credential retry or a cached answer finishes the request elsewhere.
    if (needsRedirect_ || authenticationNeeded_ != AuthenticationNeededNone || didUseCachedResponse_) return;
    if (fileFailure)
        failWithError(*fileFailure);
    else
        requestFinished();
    // Reading the answer may have started a new attempt, which finishes the request in its turn.
    if (!complete()) return;
    markAsFinished();
}

// There are three cases. A gzip body kept compressed is inflated into a new file and moved. A body
// already inflated has its inflated file moved. Anything else moves the raw file. The raw
// temporary file is removed in the first two cases.
std::optional<Error> HttpRequest::moveDownloadIntoPlace() {
    const std::string destination = downloadDestinationPath();
    std::string temporary = temporaryFileDownloadPath();
    if (temporary.empty()) {
        // An empty body still replaces the destination: an empty file is what was downloaded.
        temporary = newTemporaryFile();
        if (temporary.empty())
            return fileError("Failed to create a file in the temporary folder", platform::posixError(errno));
        setTemporaryFileDownloadPath(temporary);
    }
    std::optional<Error> failure;
    if (isResponseCompressed() && inflatesWhenAsked()) {
        std::string inflatedPath = newTemporaryFile();
        Error error;
        if (!HttpDataDecompressor::uncompressDataFromFile(temporary, inflatedPath, &error)) {
            failure = error;
            std::remove(inflatedPath.c_str());
        } else {
            failure = replaceFile(inflatedPath, destination);
            if (failure) std::remove(inflatedPath.c_str());
        }
        removeTemporaryDownloadFile();
    } else if (isResponseCompressed() && !temporaryUncompressedDataDownloadPath().empty()) {
        failure = replaceFile(temporaryUncompressedDataDownloadPath(), destination);
        if (!failure) setTemporaryUncompressedDataDownloadPath({});
        removeTemporaryDownloadFile();
    } else {
        // The path is cleared only on success, so it no longer names a file that has moved.
        failure = replaceFile(temporary, destination);
        if (!failure) setTemporaryFileDownloadPath({});
    }
    return failure;
}

// This drops the request and both credential sets, marks the request as not in progress and
// finishes the operation.
void HttpRequest::markAsFinished() {
    auto self = sharedFromThis();
    request_.reset();
    requestAuthentication_.reset();
    proxyAuthentication_.reset();
    inProgress_ = false;
    Operation::finish();
    // The status timer has nothing left to watch.
    setStatusTimer(nullptr);
}

// ---------------------------------------------------------------- Answers from the cache

void HttpRequest::useDataFromCache() {
    // The answer is written into the main request when there is one, otherwise into this request.
    // The status code comes from the cache's own header, with 0 when absent. A file download is
    // pointed at the cached file rather than copied.
    auto self = sharedFromThis();
    auto main = mainRequest();
    HttpRequest& target = main ? *main : *this;
    auto location = url();
    auto headers =
        downloadCache_ && location ? downloadCache_->cachedResponseHeadersForURL(*location) : std::nullopt;
    auto dataPath =
        downloadCache_ && location ? downloadCache_->pathToCachedResponseDataForURL(*location) : std::nullopt;
    if (headers && dataPath) {
        responseStatusCode_ = std::atoi(headerValue(*headers, kCachedStatusCodeHeader).value_or("0").c_str());
        didUseCachedResponse_ = true;
        target.setResponseHeaders(*headers);
        if (!target.downloadDestinationPath().empty())
            target.setDownloadDestinationPath(*dataPath);
        else
            target.setRawResponseData(downloadCache_->cachedResponseDataForURL(*location));
        // Content-Length is read from this request's own headers, and is 0 when absent.
        auto own = responseHeaders();
        target.setContentLength(std::strtoull(
            headerValue(own.value_or(HttpHeaders{}), "Content-Length").value_or("0").c_str(), nullptr, 10));
        target.setTotalBytesRead(contentLength());
        target.parseStringEncodingFromHeaders();
        std::vector<std::string> setCookies;
        if (auto joined = headerValue(*headers, "Set-Cookie"))
            setCookies = platform::net::Cookie::splitJoinedSetCookie(*joined);
        target.setResponseCookies(
            platform::net::Cookie::cookiesWithResponseHeaderFields(setCookies, *location));
        // A cached redirect is followed like a live one and returns without finishing.
        if (willRedirect()) {
            if (!willAskDelegateToConfirmRedirect()) performRedirect();
            return;
        }
    }
    // This is also reached when the cache has no headers or data path: the target finishes with
    // whatever it holds.
    target.setComplete(true);
    target.downloadComplete_ = true;
    // The original URL is set only for a request that has not been redirected.
    if (target.redirectCount_ == 0) target.setOriginalURL(target.url());
    target.updateProgressIndicators();
    target.requestFinished();
    target.markAsFinished();
    // When the answer went to a separate main request, this request is finished too.
    if (main) markAsFinished();
}

// ---------------------------------------------------------------- Errors and retries

bool HttpRequest::retryUsingNewConnection() {
    // At most one retry is made per request. willRetryRequest_ is raised only while cancelLoad
    // runs. The connection record is dropped, so the new start takes a fresh connection.
    if (retryCount_ != 0) return false;
    willRetryRequest_ = true;
    cancelLoad();
    willRetryRequest_ = false;
    dropConnectionRecord();
    ++retryCount_;
    startRequest();
    return true;
}

// If the request already has an error, it is only cancelled. Otherwise the stream's error is
// classed to choose a retry or a description.
void HttpRequest::handleStreamError() {
    auto self = sharedFromThis();
    std::optional<Error> underlying = readStream_ ? readStream_->error() : std::nullopt;
    if (error()) {
        cancelLoad();
    } else {
        auto errorClass = underlying ? platform::net::streamErrorClass(*underlying) : std::nullopt;
        // A kept-alive connection the server closed meanwhile: one more try on a fresh one.
        if (errorClass == platform::net::StreamErrorClass::ConnectionLost && retryUsingNewConnection())
            return;
        // TLS and protocol failures say what went wrong: which check failed, what was malformed.
        std::string description = "A connection failure occurred";
        if (errorClass == platform::net::StreamErrorClass::Tls) {
            const std::string check = underlying->failureReason();
            // The TLS message uses the stream's failure reason when it gives one, else a general
            // list of causes.
            description += ": SSL problem (" +
                           (check.empty() ? "Possible causes may include a bad/expired/self-signed "
                                            "certificate, clock set to wrong date"
                                          : check) +
                           ")";
        } else if (errorClass == platform::net::StreamErrorClass::Protocol) {
            description += " (" + underlying->localizedDescription() + ")";
        }
        cancelLoad();
        Error failure = requestError(RequestErrorConnectionFailure, description);
        if (underlying) failure.setUnderlyingError(*underlying);
        failWithError(failure);
    }
    // Both branches end in checkRequestStatus.
    checkRequestStatus();
}

// ---------------------------------------------------------------- Scheduling

void HttpRequest::scheduleReadStream() {
    // The flag makes scheduling idempotent, so the running count is raised once per scheduling.
    // The first running request can show the activity indicator.
    if (!readStream_ || readStreamIsScheduled_) return;
    {
        auto& state = classState();
        std::lock_guard<std::recursive_mutex> connections(state.connectionsLock);
        ++state.runningRequestCount;
        if (state.shouldUpdateNetworkActivityIndicator) showNetworkActivityIndicator();
    }
    setLastActivityTime(Clock::now());
    std::weak_ptr<HttpRequest> weak = sharedFromThis();
    // The stream holds the request only weakly, so an event after the request is gone is dropped.
    readStream_->setClient([weak](StreamEvent event) {
        if (auto request = weak.lock()) request->handleNetworkEvent(event);
    });
    readStream_->schedule(requestLoop(), runLoopMode_);
    readStreamIsScheduled_ = true;
}

// When the last running request stops, the indicator is hidden on the main thread after a delay,
// without waiting for it.
void HttpRequest::unscheduleReadStream() {
    if (!readStream_ || !readStreamIsScheduled_) return;
    {
        auto& state = classState();
        std::lock_guard<std::recursive_mutex> connections(state.connectionsLock);
        --state.runningRequestCount;
        if (state.shouldUpdateNetworkActivityIndicator && state.runningRequestCount == 0)
            RunLoop::performOnMainThread([] { hideNetworkActivityIndicatorAfterDelay(); }, false);
    }
    readStream_->setClient({});
    readStream_->unschedule();
    readStreamIsScheduled_ = false;
}

void HttpRequest::destroyReadStream() {
    if (!readStream_) return;
    unscheduleReadStream();
    // The stream is closed only when the connection cannot be reused, so a kept-alive one stays
    // open for the pool.
    if (!connectionCanBeReused_) readStream_->close();
    readStream_.reset();
}

// ---------------------------------------------------------------- Temporary files

bool HttpRequest::removeTemporaryFile(std::string (HttpRequest::*getter)() const,
                                      void (HttpRequest::*setter)(std::string)) {
    // An empty path counts as removed. A failed removal fails the request, but the path is cleared
    // either way, so the removal is never tried twice.
    std::string path = (this->*getter)();
    if (path.empty()) return true;
    Error error;
    bool removed = removeFileAtPath(path, &error);
    if (!removed) failWithError(error);
    (this->*setter)({});
    return removed;
}

bool HttpRequest::removeTemporaryDownloadFile() {
    return removeTemporaryFile(&HttpRequest::temporaryFileDownloadPath,
                               &HttpRequest::setTemporaryFileDownloadPath);
}

bool HttpRequest::removeTemporaryUncompressedDownloadFile() {
    return removeTemporaryFile(&HttpRequest::temporaryUncompressedDataDownloadPath,
                               &HttpRequest::setTemporaryUncompressedDataDownloadPath);
}

bool HttpRequest::removeTemporaryUploadFile() {
    return removeTemporaryFile(&HttpRequest::postBodyFilePath, &HttpRequest::setPostBodyFilePath);
}

bool HttpRequest::removeTemporaryCompressedUploadFile() {
    return removeTemporaryFile(&HttpRequest::compressedPostBodyFilePath,
                               &HttpRequest::setCompressedPostBodyFilePath);
}
