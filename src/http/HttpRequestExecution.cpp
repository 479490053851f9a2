// What a request does between main() and its last callback: the body, the headers, the message and
// its read stream on a pooled connection, the status timer and its time-outs, the response head
// (encoding, cookies, length, keep-alive, redirects), progress, and failure.
#include "http/HttpInputStream.h"
#include "http/HttpRequestInternal.h"

#include "net/NetError.h"

#include <sys/stat.h>

#include <cxxabi.h>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <typeinfo>

using platform::Clock;
using platform::Error;
using platform::RunLoop;
using platform::net::HttpMessage;
using platform::net::HttpReadStream;
using platform::net::Url;
using namespace httprequest;

namespace {

// Files given to appendPostDataFromFile are copied into the body in blocks of this many bytes, so
// a large file never sits in memory whole.
constexpr std::size_t kPostFileBlock = 262144;
constexpr auto kStatusInterval = std::chrono::milliseconds(250);

// Returns the size in bytes from stat(); on failure returns nullopt and, when error is given,
// fills it with the errno-based error, which callers wrap as the underlying cause of a file error.
std::optional<std::uint64_t> fileSize(const std::string& path, Error* error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (error) *error = platform::posixError(errno, "stat");
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

// An empty path counts as absent without calling stat(), so unset paths such as an unused
// compressed body path read as "no file".
bool fileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Falls back to the raw typeid name when demangling fails; std::free on the null result of a
// failed demangle does nothing.
std::string demangledTypeName(const std::exception& exception) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(exception).name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : typeid(exception).name();
    std::free(name);
    return text;
}

// A decimal Content-Length, as the transport reads it; nullopt when it is not one.
std::optional<std::uint64_t> decimalLength(const std::string& text) {
    // The whole text must be digits: "12a", "" and a value past uint64 range all give nullopt, so
    // such a header counts as carrying no length.
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

// ---------------------------------------------------------------- main

void HttpRequest::main() {
    // Holds a strong reference for the whole run, since callbacks reached from here may drop the
    // last outside owner.
    auto self = sharedFromThis();
    // cancelledLock_ is recursive because startRequest(), performRedirect() and
    // checkRequestStatus() take it again on the same thread while main() holds it.
    std::unique_lock<std::recursive_mutex> lock(cancelledLock_);
    try {
        // A request that already carries an error (set before it ran) finishes at once without
        // touching the network.
        if (error()) {
            setComplete(true);
            markAsFinished();
            return;
        }
        setComplete(false);
        didUseCachedResponse_ = false;

        auto target = url();
        std::string scheme = target ? lowercase(target->scheme()) : std::string();
        if (!target || (scheme != "http" && scheme != "https") || target->host().empty()) {
            failWithError(unableToCreateRequestError());
            return;
        }
        // A request with a main request sends that request's body and headers, so it builds no
        // body of its own.
        auto main = mainRequest();
        if (!main) {
            buildPostBody();
            if (error()) return;
        }
        // Only GET answers go through the download cache; any other method runs without one.
        if (requestMethod() != "GET") downloadCache_ = nullptr;

        // The message is created only after buildPostBody(), which may have turned GET, DELETE or
        // HEAD into POST.
        request_ = HttpMessage::request(
            requestMethod(), *target,
            useHTTPVersionOne_ ? platform::net::kHttpVersion10 : platform::net::kHttpVersion11);
        if (!request_) {
            failWithError(unableToCreateRequestError());
            return;
        }
        // The main request's headers are built first so that buildRequestHeaders() below can copy
        // them.
        if (main) main->buildRequestHeaders();
        buildRequestHeaders();
        if (error()) return;
        // Set by a 307-style redirect, which removes the old Cookie header so that the new URL's
        // cookies are applied here.
        if (rebuildCookieHeader_) {
            rebuildCookieHeader_ = false;
            applyCookieHeader();
        }

        if (downloadCache_) {
            // A request left on the default policy takes the cache's policy before the cache
            // decides whether its data can answer.
            if (cachePolicy_ == CachePolicyUseDefault) cachePolicy_ = downloadCache_->defaultCachePolicy();
            if (downloadCache_->canUseCachedDataForRequest(*this)) {
                useDataFromCache();
                return;
            }
            // For revalidation the cached ETag and Last-Modified become conditional headers,
            // letting the server answer without resending an unchanged body.
            if (cachePolicy_ & (CachePolicyRevalidateWhenStale | CachePolicyRevalidateAlways)) {
                if (auto cached = downloadCache_->cachedResponseHeadersForURL(*target)) {
                    if (auto etag = headerValue(*cached, "Etag")) addRequestHeader("If-None-Match", *etag);
                    if (auto modified = headerValue(*cached, "Last-Modified"))
                        addRequestHeader("If-Modified-Since", *modified);
                }
            }
        }

        // Authorization is applied after the cache step, so a request answered from the cache
        // never gets here.
        applyAuthorizationHeader();
        for (const auto& [name, value] : requestHeaders()) {
            // A name or value that would break the head (a line break) makes no request.
            if (!request_->setHeaderField(name, value)) {
                failWithError(unableToCreateRequestError());
                return;
            }
        }
        // startRequest() runs here only when configureProxies() returns true.
        if (configureProxies()) startRequest();
    } catch (const std::exception& exception) {
        // Any std::exception becomes a RequestErrorUnhandledException whose description is the
        // exception's type name and whose failure reason is its what() text.
        Error underlying = requestError(RequestErrorUnhandledException, demangledTypeName(exception));
        failWithError(requestError(RequestErrorUnhandledException, demangledTypeName(exception))
                          .setFailureReason(exception.what())
                          .setUnderlyingError(underlying));
    }
}

// ---------------------------------------------------------------- Body

void HttpRequest::buildPostBody() {
    // The body is measured once per request; willRedirect() clears the body fields but not this
    // flag.
    if (haveBuiltPostBody_) return;
    std::uint64_t length = 0;
    if (!postBodyFilePath().empty()) {
        // Any open write stream is released before the file is measured; setupPostBody() opens a
        // new one if more data is appended later.
        postBodyWriteStream_.reset();
        std::string measured = postBodyFilePath();
        if (shouldCompressRequestBody_) {
            // The compressed copy is made only once; a path already set is reused, and its file's
            // size is the Content-Length.
            if (compressedPostBodyFilePath().empty()) {
                std::string path = newTemporaryFile();
                setCompressedPostBodyFilePath(path);
                Error error;
                if (!HttpDataCompressor::compressDataFromFile(postBodyFilePath(), path, &error)) {
                    failWithError(error);
                    return;
                }
            }
            measured = compressedPostBodyFilePath();
        }
        Error underlying;
        auto size = fileSize(measured, &underlying);
        if (!size) {
            failWithError(
                fileError("Failed to get attributes for file at path '" + measured + "'", underlying));
            return;
        }
        length = *size;
    } else {
        auto body = postBody();
        // An empty in-memory body is never compressed, so it keeps length 0 and sends no
        // Content-Length.
        if (shouldCompressRequestBody_ && body && !body->empty()) {
            Error error;
            auto compressed = HttpDataCompressor::compressData(*body, &error);
            if (!compressed) {
                failWithError(error);
                return;
            }
            setCompressedPostBody(std::move(compressed));
            length = compressedPostBody()->size();
        } else {
            length = body ? body->size() : 0;
        }
    }
    setPostLength(length);
    // A body with one of these methods turns the request into POST: a GET carrying 10 bytes goes
    // out as POST with Content-Length 10, while PUT keeps its method.
    if (length > 0) {
        std::string method = requestMethod();
        if (method == "GET" || method == "DELETE" || method == "HEAD") setRequestMethod("POST");
        addRequestHeader("Content-Length", std::to_string(length));
    }
    haveBuiltPostBody_ = true;
}

// appendPostData() relies on this: in memory it makes postBody_ non-empty-optional before bytes
// are inserted; on disk it creates a temporary file when no path is set and marks it for removal
// later.
void HttpRequest::setupPostBody() {
    if (!shouldStreamPostDataFromDisk_) {
        if (!postBody()) setPostBody(HttpData{});
        return;
    }
    if (postBodyFilePath().empty()) {
        setPostBodyFilePath(newTemporaryFile());
        didCreateTemporaryPostDataFile_ = true;
    }
    if (!postBodyWriteStream_)
        postBodyWriteStream_ = HttpFileOutput::open(postBodyFilePath(), false, nullptr);
}

void HttpRequest::appendPostData(std::span<const std::uint8_t> data) {
    setupPostBody();
    // Empty data still sets the body up, so appending nothing leaves an empty body ready for use.
    if (data.empty()) return;
    if (shouldStreamPostDataFromDisk_) {
        if (postBodyWriteStream_) postBodyWriteStream_->write(data, nullptr);
        return;
    }
    std::lock_guard<std::mutex> lock(propertyMutex_);
    // postBody_ is written directly under propertyMutex_, the lock the accessors share.
    postBody_->insert(postBody_->end(), data.begin(), data.end());
}

void HttpRequest::appendPostDataFromFile(const std::string& path) {
    setupPostBody();
    std::ifstream input(path, std::ios::binary);
    std::vector<std::uint8_t> block(kPostFileBlock);
    // gcount() gives the size of the last, short block; a file that cannot be opened adds nothing
    // and reports no error.
    while (input) {
        input.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
        auto count = static_cast<std::size_t>(input.gcount());
        if (count == 0) break;
        appendPostData(std::span(block.data(), count));
    }
}

// ---------------------------------------------------------------- Headers

void HttpRequest::buildRequestHeaders() {
    // The flag is set before the work so that a second call, as from main() after a main request
    // built these headers, adds nothing twice.
    if (haveBuiltRequestHeaders_) return;
    haveBuiltRequestHeaders_ = true;
    if (auto main = mainRequest()) {
        for (const auto& [name, value] : main->requestHeaders()) addRequestHeader(name, value);
        return;
    }
    // Cookies go first; the caller's own User-Agent always wins over userAgent() and the default
    // string.
    applyCookieHeader();
    auto headers = requestHeaders();
    if (!headerValue(headers, "User-Agent")) {
        auto agent = userAgent();
        if (!agent) agent = defaultUserAgentString();
        if (agent) addRequestHeader("User-Agent", *agent);
    }
    if (allowCompressedResponse_) addRequestHeader("Accept-Encoding", "gzip");
    if (shouldCompressRequestBody_) addRequestHeader("Content-Encoding", "gzip");
    updatePartialDownloadSize();
    // A resumed download asks only for what is missing: 1000 bytes already in the temporary file
    // give "Range: bytes=1000-".
    if (partialDownloadSize() > 0)
        addRequestHeader("Range", "bytes=" + std::to_string(partialDownloadSize()) + "-");
}

void HttpRequest::applyCookieHeader() {
    // Stored cookies for the URL are added to the request's own cookies; a request with a main
    // request then uses the main's list.
    if (useCookiePersistence_) {
        if (auto target = url()) {
            auto stored = platform::net::CookieStorage::sharedStorage().cookiesForURL(*target);
            std::lock_guard<std::mutex> lock(propertyMutex_);
            requestCookies_.insert(requestCookies_.end(), stored.begin(), stored.end());
        }
    }
    auto main = mainRequest();
    auto cookies = main ? main->requestCookies() : requestCookies();
    if (cookies.empty()) return;
    // Cookies are joined in list order as "a=1; b=2" in one header.
    std::string header = cookies[0].name + "=" + cookies[0].value;
    for (std::size_t i = 1; i < cookies.size(); ++i)
        header += "; " + cookies[i].name + "=" + cookies[i].value;
    addRequestHeader("Cookie", header);
}

void HttpRequest::updatePartialDownloadSize() {
    std::string temporary = temporaryFileDownloadPath();
    // Nothing is measured unless resuming is allowed, the request downloads to a file and its
    // temporary file exists; a failed stat fails the request.
    if (!allowResumeForFileDownloads_ || downloadDestinationPath().empty() || temporary.empty() ||
        !fileExists(temporary))
        return;
    Error underlying;
    auto size = fileSize(temporary, &underlying);
    if (!size) {
        failWithError(fileError("Failed to get attributes for file at path '" + temporary + "'", underlying));
        return;
    }
    setPartialDownloadSize(*size);
}

// ---------------------------------------------------------------- One attempt

void HttpRequest::startRequest() {
    // A cancelled request starts no attempt; this runs both from main() and for each retry after a
    // time-out.
    if (isCancelled()) return;
    auto self = sharedFromThis();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    requestStarted();

    downloadComplete_ = false;
    setComplete(false);
    setTotalBytesRead(0);
    lastBytesRead_ = 0;
    // The original URL is recorded only before the first redirect, so it stays the first URL asked
    // for.
    if (redirectCount_ == 0) setOriginalURL(url());
    // Progress already reported for an earlier attempt's upload is taken back before the counters
    // restart at zero.
    if (totalBytesSent() > 0) removeUploadProgressSoFar();
    lastBytesSent_ = 0;
    setTotalBytesSent(0);
    setContentLength(0);
    setResponseHeaders(std::nullopt);
    responseMessage_.reset();
    // An in-memory response starts empty again each attempt; a file download keeps its data in
    // files instead.
    if (downloadDestinationPath().empty()) setRawResponseData(HttpData{});
    // Each answer decides afresh whether its body continues the temporary file or replaces it.
    fileDownloadOutputStream_.reset();
    inflatedFileDownloadOutputStream_.reset();
    readStreamIsScheduled_ = false;
    auto target = *url();

    std::unique_ptr<platform::net::InputStream> body;
    // A body on disk is preferred, sending the compressed file when one exists; otherwise a
    // non-empty memory body, compressed when available, is handed to the stream.
    if (shouldStreamPostDataFromDisk_ && fileExists(postBodyFilePath())) {
        std::string path =
            fileExists(compressedPostBodyFilePath()) ? compressedPostBodyFilePath() : postBodyFilePath();
        body = HttpInputStream::inputStreamWithFileAtPath(path, self);
    } else if (auto memory = postBody(); memory && !memory->empty()) {
        auto compressed = compressedPostBody();
        auto bytes = std::make_shared<const HttpData>(
            shouldCompressRequestBody_ && compressed ? std::move(*compressed) : std::move(*memory));
        body = HttpInputStream::inputStreamWithData(std::move(bytes), self);
    }
    readStream_ = HttpReadStream::create(*request_, std::move(body));

    // TLS settings, certificate checking and client identity included, are set only for https.
    if (lowercase(target.scheme()) == "https")
        readStream_->setTlsSettings(
            {validatesSecureCertificate_, clientCertificateIdentity_, clientCertificates()});
    // A proxy is used only with both a host and a nonzero port; any type other than SOCKS is sent
    // as an HTTP proxy.
    if (!proxyHost().empty() && proxyPort_ != 0) {
        if (proxyType().empty()) setProxyType(kHttpProxyTypeHTTP);
        platform::net::ProxySettings proxy;
        proxy.type = proxyType() == kHttpProxyTypeSOCKS ? platform::net::ProxySettings::Type::Socks5
                                                        : platform::net::ProxySettings::Type::Http;
        proxy.host = proxyHost();
        proxy.port = proxyPort_;
        readStream_->setProxy(proxy);
    }

    // The previous stream of a reused connection is closed only after the new stream has opened.
    std::shared_ptr<HttpReadStream> oldStream;
    {
        auto& state = classState();
        std::lock_guard<std::recursive_mutex> connections(state.connectionsLock);
        expirePersistentConnections();
        if (target.host().empty() || target.scheme().empty()) {
            connectionInfo_.reset();
            shouldAttemptPersistentConnection_ = false;
        }
        // The transport key joins the proxy and TLS settings, so the same host reached through
        // another proxy or with other certificates never shares a connection.
        std::string transport = readStream_->proxy().key() + "|" + readStream_->tlsSettings().key();
        std::string host = target.host(), scheme = target.scheme();
        // A URL without an explicit port is pooled under port 0.
        int port = target.port().value_or(0);
        auto sameTarget = [&](const HttpConnectionRecord& record) {
            return record.host == host && record.scheme == scheme && record.port == port &&
                   record.transportKey == transport;
        };
        auto& pool = state.persistentConnectionsPool;
        if (shouldAttemptPersistentConnection_) {
            if (connectionInfo_) {
                bool expired = connectionInfo_->expires && *connectionInfo_->expires <= Clock::now();
                // The record kept from an earlier attempt is given up when the target differs, it
                // has expired or another request holds it; an expired record nobody holds also
                // leaves the pool.
                if (!sameTarget(*connectionInfo_) || expired || connectionInfo_->request) {
                    if (expired && !connectionInfo_->request) std::erase(pool, connectionInfo_);
                    connectionInfo_.reset();
                }
            }
            if (!connectionInfo_) {
                // Among free records for the same target the last one in the pool wins.
                for (const auto& record : pool)
                    if (!record->request && sameTarget(*record)) connectionInfo_ = record;  // the last one
            }
            if (connectionInfo_) oldStream = connectionInfo_->stream;
            if (!connectionInfo_) {
                connectionInfo_ = std::make_shared<HttpConnectionRecord>();
                connectionInfo_->id = ++state.nextConnectionNumber;
                connectionInfo_->host = host;
                connectionInfo_->port = port;
                connectionInfo_->scheme = scheme;
                connectionInfo_->transportKey = transport;
                pool.push_back(connectionInfo_);
            }
            // Claiming the record marks it busy, so other requests skip it until
            // dropConnectionRecord() releases it.
            if (!requestID()) setRequestID(++state.nextRequestNumber);
            connectionInfo_->request = requestID();
            connectionInfo_->stream = readStream_;
            readStream_->setAttemptPersistentConnection(true);
            readStream_->setPersistentConnectionId(connectionInfo_->id);
        } else {
            readStream_->setAttemptPersistentConnection(false);
        }
    }

    // Throttling may hold the stream back; it is scheduled when the wake-up time comes.
    if (!readStreamIsScheduled_) scheduleReadStream();
    // On failure the connection is marked not reusable before the stream is destroyed, so
    // failWithError() sets no expiry on it.
    bool opened = readStream_->open();
    if (oldStream && oldStream != readStream_) oldStream->close();
    if (!opened) {
        connectionCanBeReused_ = false;
        destroyReadStream();
        failWithError(requestError(RequestErrorInternal, "Unable to start HTTP connection"));
        return;
    }

    // Progress is reset only by a request with no main request; upload size counts postLength()
    // bytes with accurate progress, else one unit.
    if (!mainRequest()) {
        if (shouldResetUploadProgress_) {
            incrementUploadSizeBy(showAccurateProgress_ ? static_cast<std::int64_t>(postLength()) : 1);
            updateProgressIndicator(Target::UploadProgressDelegate, 0, 1);
        }
        // A resumed download keeps its progress instead of starting again at zero.
        if (shouldResetDownloadProgress_ && partialDownloadSize() == 0)
            updateProgressIndicator(Target::DownloadProgressDelegate, 0, 1);
    }

    // The activity time starts the time-out clock from the moment the stream opens.
    setLastActivityTime(Clock::now());
    std::weak_ptr<HttpRequest> weak = self;
    // The callback holds only a weak reference, so the timer never keeps the request alive by
    // itself.
    auto timer = platform::Timer::create(kStatusInterval, true, [weak](platform::Timer&) {
        if (auto request = weak.lock()) request->updateStatus();
    });
    requestLoop().addTimer(timer, runLoopMode_);
    setStatusTimer(std::move(timer));
}

void HttpRequest::setStatusTimer(std::shared_ptr<platform::Timer> timer) {
    // Replacing the timer invalidates the old one, so only one status timer fires for a request.
    if (statusTimer_ && statusTimer_ != timer) statusTimer_->invalidate();
    statusTimer_ = std::move(timer);
    // The request lives at least as long as its timer runs.
    keepAlive_ = statusTimer_ ? sharedFromThis() : nullptr;
}

void HttpRequest::updateStatus() {
    auto self = sharedFromThis();
    checkRequestStatus();
    // Once the request is no longer in progress the timer goes, and with it the self-reference set
    // in setStatusTimer().
    if (!inProgress()) setStatusTimer(nullptr);
}

void HttpRequest::checkRequestStatus() {
    auto self = sharedFromThis();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    // Each tick applies throttling first, then the time-out, then counts sent bytes and reports
    // progress.
    if (isCancelled() || complete()) return;
    performThrottling();
    if (shouldTimeOut()) {
        // A retry asks again only for the missing bytes; willRetryRequest_ is true only across
        // destroyReadStream(), and while it is set cancelLoad() keeps a created temporary upload
        // file for the next attempt.
        if (retryCount_ < numberOfTimesToRetryOnTimeout_) {
            updatePartialDownloadSize();
            if (partialDownloadSize() > 0 && request_)
                request_->setHeaderField("Range", "bytes=" + std::to_string(partialDownloadSize()) + "-");
            ++retryCount_;
            // The silent connection is given up, not left open in the pool for later.
            willRetryRequest_ = true;
            destroyReadStream();
            willRetryRequest_ = false;
            dropConnectionRecord();
            startRequest();
            return;
        }
        // With no retries left the request fails with the time-out error, then its load is
        // cancelled and it is marked complete.
        failWithError(timedOutError());
        cancelLoad();
        setComplete(true);
        return;
    }
    if (!readStream_) return;
    // Sent bytes come from the stream's write count; each increase resets the activity time and
    // counts against the bandwidth allowance.
    if (postLength() > 0) {
        lastBytesSent_ = totalBytesSent();
        setTotalBytesSent(readStream_->requestBytesWrittenCount());
        if (totalBytesSent() > lastBytesSent_) {
            setLastActivityTime(Clock::now());
            incrementBandwidthUsedInLastSecond(totalBytesSent() - lastBytesSent_);
        }
    }
    updateProgressIndicators();
}

// Example with a 10 s limit and a body whose first block is not yet confirmed: 12 s of silence is
// not yet a time-out, 16 s is; without a body 12 s already is.
bool HttpRequest::shouldTimeOut() {
    auto last = lastActivityTime();
    double limit = timeOutSeconds();
    // No stream, a stream held back by throttling, no activity time or a limit of zero or less
    // never times out.
    if (!readStream_ || !readStreamIsScheduled_ || !last || limit <= 0) return false;
    auto silence = Clock::now() - *last;
    if (silence <= seconds(limit)) return false;
    // A body whose first block the stream has not confirmed gets half as long again.
    if (postLength() == 0 || (uploadBufferSize_ != 0 && totalBytesSent() > uploadBufferSize_)) return true;
    return silence > seconds(1.5 * limit);
}

// Releases this request's claim and removes the record from the pool, so the connection is never
// offered to another request.
void HttpRequest::dropConnectionRecord() {
    auto& state = classState();
    std::lock_guard<std::recursive_mutex> connections(state.connectionsLock);
    if (!connectionInfo_) return;
    connectionInfo_->request.reset();
    std::erase(state.persistentConnectionsPool, connectionInfo_);
    connectionInfo_.reset();
}

// ---------------------------------------------------------------- The response head

void HttpRequest::readResponseHeaders() {
    // The authentication state is recomputed from each response head, starting from none.
    authenticationNeeded_ = AuthenticationNeededNone;
    if (!readStream_ || !readStream_->responseHeader()) return;
    const HttpMessage& message = *readStream_->responseHeader();
    responseMessage_ = message;
    HttpHeaders headers = headersOfMessage(message);
    setResponseHeaders(headers);
    responseStatusCode_ = message.statusCode();
    setResponseStatusMessage(message.statusLine());

    // When the cache can now answer, its expiry is refreshed and the cached body is used instead
    // of reading this one.
    if (downloadCache_ && downloadCache_->canUseCachedDataForRequest(*this)) {
        downloadCache_->updateExpiryForRequest(*this, secondsToCache());
        useDataFromCache();
        return;
    }
    if (responseStatusCode_ == 401) authenticationNeeded_ = AuthenticationNeededServer;
    if (responseStatusCode_ == 407) authenticationNeeded_ = AuthenticationNeededProxy;
    // Only an answer that asks for no credentials records the Basic credentials that were sent.
    if (authenticationNeeded_ == AuthenticationNeededNone) rememberPresentedBasicCredentials();

    parseStringEncodingFromHeaders();

    auto target = *url();
    auto cookies = platform::net::Cookie::cookiesWithResponseHeaderFields(
        message.headerFieldValues("Set-Cookie"), target);
    setResponseCookies(cookies);
    // Persisted cookies go both into the shared storage and into the session cookies.
    if (useCookiePersistence_) {
        platform::net::CookieStorage::sharedStorage().setCookies(cookies, target);
        for (const auto& cookie : cookies) addSessionCookie(cookie);
    }

    // A body announced past the bound is refused before any of it is read.
    if (maximumResponseDataSize_ && !mainRequest() && requestMethod() != "HEAD" &&
        responseStatusCode_ != 204 && responseStatusCode_ != 304 && !isResponseCompressed() &&
        keepsBodyInMemory()) {
        auto length = headerValue(headers, "Content-Length");
        // A missing or non-decimal Content-Length is not checked against the bound.
        auto announced = length ? decimalLength(*length) : std::nullopt;
        if (announced && *announced > *maximumResponseDataSize_) {
            cancelLoad();
            failWithError(responseTooLargeError());
            return;
        }
    }

    // A redirect's body is not the result, so its length is not recorded; a request with a main
    // request records the length on the main.
    if (!willRedirect()) {
        auto main = mainRequest();
        HttpRequest& lengthOwner = main ? *main : *this;
        if (auto length = headerValue(headers, "Content-Length"); length && decimalLength(*length)) {
            std::uint64_t value = *decimalLength(*length);
            // A HEAD answer of 20 bytes for a gzip request is the size of an empty compressed body.
            if (main && allowCompressedResponse_ && value == 20 && showAccurateProgress_ &&
                shouldResetDownloadProgress_) {
                main->setShowAccurateProgress(false);
                main->incrementDownloadSizeBy(1);
            } else {
                // Download size includes the bytes already on disk: length 500 with 1000 resumed
                // bytes adds 1500.
                lengthOwner.setContentLength(value);
                if (showAccurateProgress_ && shouldResetDownloadProgress_)
                    lengthOwner.incrementDownloadSizeBy(static_cast<std::int64_t>(
                        lengthOwner.contentLength() + lengthOwner.partialDownloadSize()));
            }
        } else if (showAccurateProgress_ && shouldResetDownloadProgress_) {
            lengthOwner.setShowAccurateProgress(false);
            lengthOwner.incrementDownloadSizeBy(1);
        }
    }

    if (shouldAttemptPersistentConnection_) {
        // Reuse starts refused and is allowed only when the head keeps the connection open.
        connectionCanBeReused_ = false;
        std::string connection = lowercase(headerValue(headers, "Connection").value_or(""));
        // HTTP/1.0 closes unless it says keep-alive; any version closes on "close".
        bool closes = (message.isVersion10() && connection != "keep-alive") || connection == "close";
        if (!closes) {
            if (auto keepAlive = headerValue(headers, "Keep-Alive")) {
                // "timeout=N, max=M": reused only when the server allows more than five requests.
                std::string_view text = *keepAlive;
                long timeout = 0, max = 0;
                auto spaces = text.find_first_not_of(' ');
                text = spaces == std::string_view::npos ? "" : text.substr(spaces);
                if (text.starts_with("timeout=")) {
                    text.remove_prefix(8);
                    std::from_chars(text.data(), text.data() + text.size(), timeout);
                }
                if (auto at = text.find("max="); at != std::string_view::npos) {
                    text.remove_prefix(at + 4);
                    std::from_chars(text.data(), text.data() + text.size(), max);
                }
                if (max > 5) {
                    connectionCanBeReused_ = true;
                    setPersistentConnectionTimeoutSeconds(static_cast<double>(timeout));
                }
            } else {
                connectionCanBeReused_ = true;
            }
        }
    }

    requestReceivedResponseHeaders(headers);
}

void HttpRequest::parseStringEncodingFromHeaders() {
    // A charset in Content-Type wins; otherwise JSON gets UTF-8 and anything else the request's
    // default encoding.
    platform::StringEncoding declared = 0;
    std::string mimeType;
    if (auto headers = responseHeaders())
        parseMimeType(&mimeType, &declared, headerValue(*headers, "Content-Type"));
    if (declared != 0)
        responseEncoding_ = declared;
    else if (isJsonMimeType(mimeType))
        responseEncoding_ = platform::kUTF8StringEncoding;  // JSON text is UTF-8 by its own definition
    else
        responseEncoding_ = defaultResponseEncoding_;
}

bool HttpRequest::willRedirect() {
    auto headers = responseHeaders();
    auto location = headers ? headerValue(*headers, "Location") : std::nullopt;
    int status = responseStatusCode_;
    // Only 301, 302, 303 and 307 with a Location header redirect, and only when redirects are
    // enabled.
    if (!shouldRedirect_ || !location || (status != 301 && status != 302 && status != 303 && status != 307))
        return false;
    requestRedirected();

    auto current = *url();
    std::optional<Url> next = current.resolve(*location);
    // A Location that does not resolve counts as another origin, so Authorization is dropped.
    bool sameOrigin = next && isOriginOfOriginalURL(*next);
    if (status == 307 || (shouldUseRFC2616RedirectBehaviour_ && status != 303)) {
        // Method, body and headers stay; the cookies are those of the new URL.
        std::lock_guard<std::mutex> lock(propertyMutex_);
        requestHeaders_.erase("Cookie");
        if (!sameOrigin) requestHeaders_.erase("Authorization");
        rebuildCookieHeader_ = true;
    } else {
        // Any other redirect becomes a bodyless GET: temporary upload files this request made are
        // removed, and of the headers only User-Agent and Accept remain.
        setPostBody(std::nullopt);
        setCompressedPostBody(std::nullopt);
        if (didCreateTemporaryPostDataFile_) {
            removeTemporaryUploadFile();
            removeTemporaryCompressedUploadFile();
            didCreateTemporaryPostDataFile_ = false;
        }
        setPostBodyFilePath({});
        setCompressedPostBodyFilePath({});
        shouldStreamPostDataFromDisk_ = false;
        setPostLength(0);
        setRequestMethod("GET");
        {
            std::lock_guard<std::mutex> lock(propertyMutex_);
            HttpHeaders kept;
            for (const char* name : {"User-Agent", "Accept"})
                if (auto it = requestHeaders_.find(name); it != requestHeaders_.end()) kept.insert(*it);
            requestHeaders_ = std::move(kept);
        }
        // Clearing the flag lets main() build the headers again for the new URL.
        haveBuiltRequestHeaders_ = false;
    }
    setRedirectURL(next);
    needsRedirect_ = true;
    // The cookie list is emptied so the next build applies the new URL's cookies.
    setRequestCookies({});
    return true;
}

void HttpRequest::performRedirect() {
    auto self = sharedFromThis();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    // A cancelled or failed request does not follow the redirect it was told of.
    if (isCancelled() || error()) return;
    auto next = redirectURL();
    // Leaving https for plain http would send the request in the clear and take an answer nobody
    // vouches for; the other way round only gains.
    if (auto current = url();
        current && next && lowercase(current->scheme()) == "https" && lowercase(next->scheme()) == "http") {
        needsRedirect_ = false;
        failWithError(requestError(RequestErrorInternal, "The redirect from " + current->absoluteString() +
                                                             " to " + next->absoluteString() +
                                                             " was refused: it leaves https for plain http"));
        return;
    }
    setURL(next);
    // The attempt just ended counts as complete; main() resets that when it runs for the new URL.
    setComplete(true);
    needsRedirect_ = false;
    ++redirectCount_;
    // Five redirects are followed; the sixth fails with the too-many-redirects error.
    if (redirectCount_ >= 6) {
        failWithError(tooManyRedirectsError());
        setComplete(true);
        return;
    }
    // The request runs again from the start for the new URL, inside the lock already held.
    main();
}

// ---------------------------------------------------------------- Progress

void HttpRequest::updateProgressIndicators() {
    // A request with a main request reports no progress of its own.
    if (mainRequest()) return;
    // Without accurate progress, counts are reported once, after completion, and the update
    // methods set updatedProgress_ so this happens only once.
    if (showAccurateProgress_ || (complete() && !updatedProgress_)) {
        updateUploadProgress();
        updateDownloadProgress();
    }
}

void HttpRequest::updateUploadProgress() {
    if (isCancelled() || totalBytesSent() == 0) return;
    std::uint64_t sent = totalBytesSent(), length = postLength();
    // A first count short of the whole body is taken as the stream's buffer and removed from the
    // upload size: 131072 of 1000000 bytes makes the bar run over the other 868928.
    if (uploadBufferSize_ == 0 && sent != length) {
        uploadBufferSize_ = sent;
        incrementUploadSizeBy(-static_cast<std::int64_t>(uploadBufferSize_));
    }
    std::int64_t amount = 0;
    if (showAccurateProgress_) {
        // With accurate progress nothing is reported until a second count gives a difference,
        // unless the whole body went at once.
        if (sent != length && lastBytesSent_ == 0) return;
        amount = static_cast<std::int64_t>(sent - lastBytesSent_);
    } else {
        amount = 1;
        updatedProgress_ = true;
    }
    if (amount == 0) return;
    performOnProgressTarget(Target::Queue, [amount](HttpProgressDelegate& d, HttpRequest& r) {
        d.requestDidSendBytes(r, amount);
    });
    performOnProgressTarget(
        Target::UploadProgressDelegate,
        [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestDidSendBytes(r, amount); });
    // The fraction leaves the buffered block out on both sides, so it starts at zero.
    updateProgressIndicator(Target::UploadProgressDelegate, sent - uploadBufferSize_,
                            length - uploadBufferSize_);
    performOnMainThread([amount, length](HttpRequest& r) {
        if (r.bytesSentBlock_) r.bytesSentBlock_(static_cast<std::uint64_t>(amount), length);
    });
}

void HttpRequest::updateDownloadProgress() {
    // Nothing is reported before the head, while a redirect is pending, or with unknown length
    // before completion.
    if (!responseHeaders() || needsRedirect_ || (contentLength() == 0 && !complete())) return;
    std::uint64_t soFar = totalBytesRead() + partialDownloadSize();
    std::uint64_t total = contentLength() + partialDownloadSize();
    std::int64_t amount = 0;
    // Amounts include resumed bytes: 1000 on disk plus 200 read with length 500 reports 1200 and a
    // fraction of 1200/1500 = 0.8 first time.
    if (showAccurateProgress_ && contentLength() > 0) {
        amount = static_cast<std::int64_t>(soFar - lastBytesRead_);
        if (amount == 0) return;
    } else {
        amount = 1;
        updatedProgress_ = true;
    }
    performOnProgressTarget(Target::Queue, [amount](HttpProgressDelegate& d, HttpRequest& r) {
        d.requestDidReceiveBytes(r, amount);
    });
    performOnProgressTarget(
        Target::DownloadProgressDelegate,
        [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestDidReceiveBytes(r, amount); });
    updateProgressIndicator(Target::DownloadProgressDelegate, soFar, total);
    performOnMainThread([amount, total](HttpRequest& r) {
        if (r.bytesReceivedBlock_) r.bytesReceivedBlock_(static_cast<std::uint64_t>(amount), total);
    });
    lastBytesRead_ = soFar;
}

void HttpRequest::incrementUploadSizeBy(std::int64_t amount) {
    performOnProgressTarget(Target::Queue, [amount](HttpProgressDelegate& d, HttpRequest& r) {
        d.requestIncrementUploadSizeBy(r, amount);
    });
    performOnProgressTarget(
        Target::UploadProgressDelegate,
        [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestIncrementUploadSizeBy(r, amount); });
    performOnMainThread([amount](HttpRequest& r) {
        if (r.uploadSizeIncrementedBlock_) r.uploadSizeIncrementedBlock_(amount);
    });
}

void HttpRequest::incrementDownloadSizeBy(std::int64_t amount) {
    performOnProgressTarget(Target::Queue, [amount](HttpProgressDelegate& d, HttpRequest& r) {
        d.requestIncrementDownloadSizeBy(r, amount);
    });
    performOnProgressTarget(
        Target::DownloadProgressDelegate,
        [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestIncrementDownloadSizeBy(r, amount); });
    performOnMainThread([amount](HttpRequest& r) {
        if (r.downloadSizeIncrementedBlock_) r.downloadSizeIncrementedBlock_(amount);
    });
}

void HttpRequest::removeUploadProgressSoFar() {
    // The whole amount sent so far is reported as negative, and the fraction returns to zero.
    auto amount = -static_cast<std::int64_t>(totalBytesSent());
    std::uint64_t length = postLength();
    performOnProgressTarget(Target::Queue, [amount](HttpProgressDelegate& d, HttpRequest& r) {
        d.requestDidSendBytes(r, amount);
    });
    performOnProgressTarget(
        Target::UploadProgressDelegate,
        [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestDidSendBytes(r, amount); });
    updateProgressIndicator(Target::UploadProgressDelegate, 0, length);
    performOnMainThread([amount, length](HttpRequest& r) {
        if (r.bytesSentBlock_) r.bytesSentBlock_(static_cast<std::uint64_t>(amount), length);
    });
}

// A total of zero gives fraction 0 rather than a division by zero.
void HttpRequest::updateProgressIndicator(Target target, std::uint64_t progress, std::uint64_t total) {
    auto fraction =
        static_cast<float>(total == 0 ? 0.0 : static_cast<double>(progress) / static_cast<double>(total));
    std::lock_guard<std::recursive_mutex> lock(classState().progressLock);
    performOnProgressTarget(target,
                            [fraction](HttpProgressDelegate& d, HttpRequest&) { d.setProgress(fraction); });
}

// ---------------------------------------------------------------- The end

void HttpRequest::failWithError(const Error& failure) {
    if (deallocating_) return;
    auto self = sharedFromThis();
    setComplete(true);
    // Authentication and too-many-redirects failures keep the stream and the pooled record; every
    // other failure gives both up.
    if (failure.code() != RequestErrorAuthentication && failure.code() != RequestErrorTooManyRedirects) {
        dropConnectionRecord();
        destroyReadStream();
    }
    // A reusable connection becomes free for others after the timeout taken from its Keep-Alive
    // header.
    if (connectionCanBeReused_ && connectionInfo_) {
        std::lock_guard<std::recursive_mutex> connections(classState().connectionsLock);
        connectionInfo_->expires = Clock::now() + seconds(persistentConnectionTimeoutSeconds());
    }
    // A cancelled request, or one that already failed, reports nothing again.
    if (isCancelled() || error()) return;

    // A cache allowed as fallback answers instead of the failure.
    if (downloadCache_ && (cachePolicy_ & CachePolicyFallbackOnFailure) &&
        downloadCache_->canUseCachedDataForRequest(*this)) {
        useDataFromCache();
        return;
    }
    setError(failure);
    auto main = mainRequest();
    // The error goes to the main request as well, which reports it; a PAC file request reports on
    // the current thread, any other on the main thread.
    if (main) main->setError(failure);
    auto reporter = main ? main : self;
    if (isPACFileRequest_)
        reporter->reportFailure();
    else
        reporter->performOnMainThread([](HttpRequest& r) { r.reportFailure(); });
    // Finishing is marked only while the request is still in progress.
    if (inProgress()) markAsFinished();
}

void HttpRequest::requestFinished() {
    // Only a request without an error and without a main request reports success.
    if (error() || mainRequest()) return;
    if (isPACFileRequest_)
        reportFinished();
    else
        performOnMainThread([](HttpRequest& r) { r.reportFinished(); });
}

void HttpRequest::cancelLoad() {
    destroyReadStream();
    if (downloadDestinationPath().empty()) {
        // A finished in-memory response keeps its data; an unfinished one loses it.
        if (!complete()) setRawResponseData(std::nullopt);
    } else {
        fileDownloadOutputStream_.reset();
        inflatedFileDownloadOutputStream_.reset();
        // A download that did not succeed leaves no temporary file, unless it may resume.
        if (!complete() || error() || isCancelled() || deallocating_) {
            if (!allowResumeForFileDownloads_) removeTemporaryDownloadFile();
            removeTemporaryUncompressedDownloadFile();
        }
    }
    // The temporary upload files stay while credentials are awaited or a retry is under way, since
    // the next attempt sends them again.
    if (authenticationNeeded_ == AuthenticationNeededNone && !willRetryRequest_ &&
        didCreateTemporaryPostDataFile_) {
        removeTemporaryUploadFile();
        removeTemporaryCompressedUploadFile();
        didCreateTemporaryPostDataFile_ = false;
    }
}
