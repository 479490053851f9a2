// One HTTP or HTTPS exchange from start to finish, as an asynchronous operation. A request runs
// asynchronously (startAsynchronous: the shared queue starts it, at most four at once, and its
// network work runs on the one network thread) or synchronously (startSynchronous: on the calling
// thread's run loop in the mode "HttpRequestRunLoopMode"); either way its delegate, queue, progress
// delegates and blocks hear of it on the main thread.
//
// The work is spread over several files: HttpRequest.cpp (life cycle, callbacks, results),
// HttpRequestExecution.cpp (message, body, headers, attempts, time-outs, redirects, progress, failure),
// HttpRequestResponse.cpp (stream events, body to memory or file, completion, cache answers, retries),
// HttpRequestShared.cpp (network thread, shared queue, connection records, activity indicator,
// defaults). Extension points that other parts of the library fill in:
//   HttpRequestAuthentication.cpp  applyAuthorizationHeader(), attemptToApplyCredentialsAndResume(),
//                                  rememberPresentedBasicCredentials(); isOriginOfOriginalURL() tells
//                                  where the request's own credentials may go. The challenge
//                                  handlers, the session and credential stores live there too
//                                  (HttpRequestSession.cpp), with the login sheet
//                                  (HttpAuthenticationDialog.h).
//   HttpRequestProxies.cpp         configureProxies() (today: the caller's proxy settings, YES).
//   HttpRequestBandwidth.cpp       throttling (today: never throttled; usage is counted).
//   buildPostBody() is virtual for requests that write their own body (forms); copy() copies the
//   configuration; a cache is reached through HttpCacheDelegate.
#pragma once

#include "http/HttpCacheDelegate.h"
#include "http/HttpDataCompression.h"
#include "http/HttpHeaders.h"
#include "http/HttpRequestDelegate.h"
#include "http/HttpRequestErrors.h"
#include "net/CookieStorage.h"
#include "net/CredentialStorage.h"
#include "net/HttpAuthentication.h"
#include "net/HttpMessage.h"
#include "net/HttpReadStream.h"
#include "net/Tls.h"
#include "net/Url.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/OperationQueue.h"
#include "platform/RunLoop.h"
#include "platform/StringEncoding.h"
#include "platform/Value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HttpConnectionRecord;
struct HttpPacFetch;
class HttpFileOutput;

// The run-loop mode of synchronous requests.
inline constexpr const char* kHttpRequestRunLoopMode = "HttpRequestRunLoopMode";

// Proxy types of proxyType().
inline constexpr const char* kHttpProxyTypeHTTP = "HTTP";
inline constexpr const char* kHttpProxyTypeSOCKS = "SOCKS";

enum HttpAuthenticationState {
    AuthenticationNeededNone = 0,
    AuthenticationNeededServer = 1,
    AuthenticationNeededProxy = 2
};

// Credentials as applied to a message (user name, password, account domain). The stores keep them
// by identity: a record is removed by the very credentials it holds.
using HttpCredentialDictionary = platform::net::CredentialDictionary;
using HttpCredentials = std::shared_ptr<const HttpCredentialDictionary>;

// A record of the session credential stores (HttpRequest::sessionCredentialsStore()): credentials
// that worked, with the challenge object that used them (none for Basic credentials remembered after
// a pre-emptive success). Servers are matched by URL, scheme and realm; proxies by host and port.
struct HttpSessionCredentials {
    std::shared_ptr<platform::net::HttpAuthentication> authentication;
    HttpCredentials credentials;
    std::optional<platform::net::Url> url;  // servers
    std::string authenticationScheme;
    std::optional<std::string> authenticationRealm;  // servers, when known
    std::string host;                                // proxies
    int port = 0;                                    // proxies
};

// Plain accessors. "Atomic" ones take the property lock, so any thread may read them while the
// request runs; the others belong to the thread that runs the request (and to the caller before
// it starts and after it ends).
#define HTTP_ATOMIC_PROPERTY(Type, name, setter)          \
    Type name() const {                                   \
        std::lock_guard<std::mutex> lock(propertyMutex_); \
        return name##_;                                   \
    }                                                     \
    void setter(Type value) {                             \
        std::lock_guard<std::mutex> lock(propertyMutex_); \
        name##_ = std::move(value);                       \
    }
#define HTTP_ATOMIC_NUMBER(Type, name, setter) \
    Type name() const {                        \
        return name##_.load();                 \
    }                                          \
    void setter(Type value) {                  \
        name##_.store(value);                  \
    }
#define HTTP_PLAIN_PROPERTY(Type, name, setter) \
    Type name() const {                         \
        return name##_;                         \
    }                                           \
    void setter(Type value) {                   \
        name##_ = std::move(value);             \
    }

class HttpRequest : public platform::Operation {
public:
    using Block = std::function<void()>;
    using HeadersBlock = std::function<void(const HttpHeaders&)>;
    using ProgressBlock = std::function<void(std::uint64_t amount, std::uint64_t total)>;
    using SizeBlock = std::function<void(std::int64_t amount)>;
    using DataBlock = std::function<void(std::span<const std::uint8_t>)>;

    // --- Creation ---
    // The designated initialiser; requests live in shared pointers (see requestWithURL).
    explicit HttpRequest(std::optional<platform::net::Url> url);
    ~HttpRequest() override;
    static std::shared_ptr<HttpRequest> requestWithURL(std::optional<platform::net::Url> url);
    // A text that is not a URL makes a request without one (it fails with code 5).
    static std::shared_ptr<HttpRequest> requestWithURL(std::string_view url);
    static std::shared_ptr<HttpRequest> requestWithURL(std::optional<platform::net::Url> url,
                                                       HttpCacheDelegate* cache,
                                                       int cachePolicy = CachePolicyUseDefault);

    // --- Setting up ---
    // Replaces an earlier value of the same name (names compare without case).
    void addRequestHeader(const std::string& name, const std::string& value);
    void appendPostData(std::span<const std::uint8_t> data);
    void appendPostDataFromFile(const std::string& path);

    // Locked accessors.
    std::optional<platform::net::Url> url() const;
    // A different URL drops the message built for the old one and any pending redirect.
    void setURL(std::optional<platform::net::Url> url);
    std::string requestMethod() const;
    // "POST" and "PUT", and any method while a body exists, switch persistent connections off.
    void setRequestMethod(std::string method);
    HttpRequestDelegate* delegate() const;
    void setDelegate(HttpRequestDelegate* delegate);
    std::shared_ptr<HttpQueueDelegate> queue() const;
    void setQueue(std::shared_ptr<HttpQueueDelegate> queue);
    HttpProgressDelegate* uploadProgressDelegate() const;
    void setUploadProgressDelegate(HttpProgressDelegate* delegate);
    HttpProgressDelegate* downloadProgressDelegate() const;
    void setDownloadProgressDelegate(HttpProgressDelegate* delegate);

    // --- Running ---
    // Adds the request to the shared queue.
    void startAsynchronous();
    // The operation's entry (what a queue calls): the work goes to the network thread.
    void start() override;
    bool isConcurrent() const override { return true; }
    // Runs the whole exchange on the calling thread; the results are read afterwards.
    void startSynchronous();
    // Stops the request on its own thread; it fails with code 4 unless it is over already.
    void cancel() override;
    // Forgets the delegate, queue, progress delegates and blocks, then cancels.
    void clearDelegatesAndCancel();
    // A HEAD request for the same URL that works for this one (sizes, errors) and reports nothing itself.
    // Subclasses that sign or address their requests themselves make their own kind.
    virtual std::shared_ptr<HttpRequest> HEADRequest();
    // A new request of the same configuration (see the list in copyConfigurationTo).
    virtual std::shared_ptr<HttpRequest> copy() const;
    // Measures (and for forms, writes) the body once; a queue asks for it before the request starts.
    virtual void buildPostBody();
    // Follows a redirect the delegate confirmed (with the URL it chose).
    void redirectToURL(const platform::net::Url& url);

    // --- Credentials (HttpRequestAuthentication.cpp) ---
    // Sets "Authorization" to Basic credentials (UTF-8) and the scheme to Basic.
    void addBasicAuthenticationHeader(const std::string& username, const std::string& password);
    // For the delegate or the login sheet, once credentials are set (username and password, or the
    // proxy's): the request tries again with them. From any thread; the work runs on the request's.
    void retryUsingSuppliedCredentials();
    // Gives up waiting for credentials: the request fails with code 3. From any thread.
    void cancelAuthentication();

    bool inProgress() const { return inProgress_.load(); }
    bool isSynchronous() const { return synchronous_; }
    void setSynchronous(bool synchronous) { synchronous_ = synchronous; }

    // --- Results ---
    // The body; a gzip body kept compressed is inflated on each call. nullopt without a body in
    // memory, or when the body cannot be inflated.
    std::optional<HttpData> responseData() const;
    // The body as text in responseEncoding(); nullopt without a body (or when it is not such text).
    std::optional<std::string> responseString() const;
    bool isResponseCompressed() const;

    // --- Callbacks' configuration ---
    HttpDelegateSelector<> didStartSelector;
    HttpDelegateSelector<const HttpHeaders&> didReceiveResponseHeadersSelector;
    HttpDelegateSelector<const platform::net::Url&> willRedirectSelector;
    HttpDelegateSelector<> didFinishSelector;
    HttpDelegateSelector<> didFailSelector;
    HttpDelegateSelector<std::span<const std::uint8_t>> didReceiveDataSelector;

    void setStartedBlock(Block block) { startedBlock_ = std::move(block); }
    void setHeadersReceivedBlock(HeadersBlock block) { headersReceivedBlock_ = std::move(block); }
    // Called on the main thread when the request succeeds (not when the operation merely ends).
    void setCompletionBlock(Block block) { completionBlock_ = std::move(block); }
    void setFailedBlock(Block block) { failureBlock_ = std::move(block); }
    void setBytesReceivedBlock(ProgressBlock block) { bytesReceivedBlock_ = std::move(block); }
    void setBytesSentBlock(ProgressBlock block) { bytesSentBlock_ = std::move(block); }
    void setDownloadSizeIncrementedBlock(SizeBlock block) {
        downloadSizeIncrementedBlock_ = std::move(block);
    }
    void setUploadSizeIncrementedBlock(SizeBlock block) { uploadSizeIncrementedBlock_ = std::move(block); }
    // When set, body data goes to the block and is not kept.
    void setDataReceivedBlock(DataBlock block) { dataReceivedBlock_ = std::move(block); }
    void setAuthenticationNeededBlock(Block block) { authenticationNeededBlock_ = std::move(block); }
    void setProxyAuthenticationNeededBlock(Block block) {
        proxyAuthenticationNeededBlock_ = std::move(block);
    }
    void setRequestRedirectedBlock(Block block) { requestRedirectedBlock_ = std::move(block); }

    // --- Properties ---
    HTTP_ATOMIC_PROPERTY(std::optional<std::string>, username, setUsername)
    HTTP_ATOMIC_PROPERTY(std::optional<std::string>, password, setPassword)
    HTTP_ATOMIC_PROPERTY(std::optional<std::string>, userAgent, setUserAgent)
    HTTP_ATOMIC_PROPERTY(std::optional<std::string>, domain, setDomain)
    HTTP_ATOMIC_PROPERTY(std::optional<std::string>, proxyUsername, setProxyUsername)
    HTTP_ATOMIC_PROPERTY(std::optional<std::string>, proxyPassword, setProxyPassword)
    HTTP_ATOMIC_PROPERTY(std::optional<std::string>, proxyDomain, setProxyDomain)
    HTTP_ATOMIC_PROPERTY(std::optional<platform::net::Url>, originalURL, setOriginalURL)
    HTTP_PLAIN_PROPERTY(bool, useKeychainPersistence, setUseKeychainPersistence)
    // A body kept in memory that is announced or grows past this many bytes fails the request before
    // or as it arrives (RequestErrorInternal, "The response is larger than N bytes"); a gzip body is
    // then inflated as it arrives and counted inflated. None: no bound.
    HTTP_PLAIN_PROPERTY(std::optional<std::uint64_t>, maximumResponseDataSize, setMaximumResponseDataSize)
    HTTP_PLAIN_PROPERTY(bool, useSessionPersistence, setUseSessionPersistence)
    HTTP_PLAIN_PROPERTY(bool, useCookiePersistence, setUseCookiePersistence)
    HTTP_ATOMIC_PROPERTY(std::string, downloadDestinationPath, setDownloadDestinationPath)
    HTTP_ATOMIC_PROPERTY(std::string, temporaryFileDownloadPath, setTemporaryFileDownloadPath)
    HTTP_ATOMIC_PROPERTY(std::string, temporaryUncompressedDataDownloadPath,
                         setTemporaryUncompressedDataDownloadPath)
    HTTP_ATOMIC_PROPERTY(std::string, authenticationRealm, setAuthenticationRealm)
    HTTP_ATOMIC_PROPERTY(std::string, proxyAuthenticationRealm, setProxyAuthenticationRealm)
    HTTP_ATOMIC_PROPERTY(std::optional<platform::Error>, error, setError)
    HTTP_PLAIN_PROPERTY(bool, complete, setComplete)
    HTTP_ATOMIC_PROPERTY(HttpHeaders, requestHeaders, setRequestHeaders)
    HTTP_ATOMIC_PROPERTY(std::optional<HttpHeaders>, responseHeaders, setResponseHeaders)
    HTTP_ATOMIC_PROPERTY(std::vector<platform::net::Cookie>, responseCookies, setResponseCookies)
    HTTP_ATOMIC_PROPERTY(std::vector<platform::net::Cookie>, requestCookies, setRequestCookies)
    HTTP_ATOMIC_PROPERTY(HttpCredentials, requestCredentials, setRequestCredentials)
    HTTP_PLAIN_PROPERTY(int, responseStatusCode, setResponseStatusCode)
    HTTP_ATOMIC_PROPERTY(std::optional<HttpData>, rawResponseData, setRawResponseData)
    HTTP_ATOMIC_PROPERTY(std::optional<platform::Clock::time_point>, lastActivityTime, setLastActivityTime)
    HTTP_ATOMIC_NUMBER(double, timeOutSeconds, setTimeOutSeconds)
    HTTP_ATOMIC_PROPERTY(std::optional<HttpData>, postBody, setPostBody)
    HTTP_ATOMIC_PROPERTY(std::optional<HttpData>, compressedPostBody, setCompressedPostBody)
    HTTP_ATOMIC_NUMBER(std::uint64_t, contentLength, setContentLength)
    HTTP_ATOMIC_NUMBER(std::uint64_t, partialDownloadSize, setPartialDownloadSize)
    HTTP_ATOMIC_NUMBER(std::uint64_t, postLength, setPostLength)
    HTTP_PLAIN_PROPERTY(bool, shouldResetDownloadProgress, setShouldResetDownloadProgress)
    HTTP_PLAIN_PROPERTY(bool, shouldResetUploadProgress, setShouldResetUploadProgress)
    std::shared_ptr<HttpRequest> mainRequest() const { return mainRequest_.lock(); }
    void setMainRequest(const std::shared_ptr<HttpRequest>& request) { mainRequest_ = request; }
    HTTP_ATOMIC_NUMBER(std::uint64_t, totalBytesRead, setTotalBytesRead)
    HTTP_ATOMIC_NUMBER(std::uint64_t, totalBytesSent, setTotalBytesSent)
    HTTP_PLAIN_PROPERTY(bool, showAccurateProgress, setShowAccurateProgress)
    HTTP_PLAIN_PROPERTY(std::uint64_t, uploadBufferSize, setUploadBufferSize)
    HTTP_PLAIN_PROPERTY(platform::StringEncoding, defaultResponseEncoding, setDefaultResponseEncoding)
    HTTP_PLAIN_PROPERTY(platform::StringEncoding, responseEncoding, setResponseEncoding)
    HTTP_PLAIN_PROPERTY(bool, allowCompressedResponse, setAllowCompressedResponse)
    HTTP_PLAIN_PROPERTY(bool, allowResumeForFileDownloads, setAllowResumeForFileDownloads)
    HTTP_ATOMIC_PROPERTY(platform::Value::Dictionary, userInfo, setUserInfo)
    HTTP_PLAIN_PROPERTY(int, tag, setTag)
    HTTP_ATOMIC_PROPERTY(std::string, postBodyFilePath, setPostBodyFilePath)
    HTTP_ATOMIC_PROPERTY(std::string, compressedPostBodyFilePath, setCompressedPostBodyFilePath)
    HTTP_PLAIN_PROPERTY(bool, shouldStreamPostDataFromDisk, setShouldStreamPostDataFromDisk)
    HTTP_PLAIN_PROPERTY(bool, didCreateTemporaryPostDataFile, setDidCreateTemporaryPostDataFile)
    HTTP_PLAIN_PROPERTY(bool, useHTTPVersionOne, setUseHTTPVersionOne)
    HTTP_PLAIN_PROPERTY(std::uint64_t, lastBytesRead, setLastBytesRead)
    HTTP_PLAIN_PROPERTY(std::uint64_t, lastBytesSent, setLastBytesSent)
    HTTP_PLAIN_PROPERTY(bool, haveBuiltPostBody, setHaveBuiltPostBody)
    HTTP_PLAIN_PROPERTY(int, authenticationRetryCount, setAuthenticationRetryCount)
    HTTP_PLAIN_PROPERTY(int, proxyAuthenticationRetryCount, setProxyAuthenticationRetryCount)
    HTTP_PLAIN_PROPERTY(bool, updatedProgress, setUpdatedProgress)
    HTTP_PLAIN_PROPERTY(bool, shouldRedirect, setShouldRedirect)
    HTTP_PLAIN_PROPERTY(bool, validatesSecureCertificate, setValidatesSecureCertificate)
    HTTP_PLAIN_PROPERTY(bool, needsRedirect, setNeedsRedirect)
    HTTP_PLAIN_PROPERTY(int, redirectCount, setRedirectCount)
    HTTP_PLAIN_PROPERTY(bool, shouldCompressRequestBody, setShouldCompressRequestBody)
    HTTP_ATOMIC_PROPERTY(HttpCredentials, proxyCredentials, setProxyCredentials)
    HTTP_ATOMIC_PROPERTY(std::string, proxyHost, setProxyHost)
    HTTP_PLAIN_PROPERTY(int, proxyPort, setProxyPort)
    HTTP_ATOMIC_PROPERTY(std::string, proxyType, setProxyType)
    HTTP_ATOMIC_PROPERTY(std::optional<platform::net::Url>, PACurl, setPACurl)
    HTTP_ATOMIC_PROPERTY(std::string, authenticationScheme, setAuthenticationScheme)
    HTTP_ATOMIC_PROPERTY(std::string, proxyAuthenticationScheme, setProxyAuthenticationScheme)
    HTTP_PLAIN_PROPERTY(bool, shouldPresentAuthenticationDialog, setShouldPresentAuthenticationDialog)
    HTTP_PLAIN_PROPERTY(bool, shouldPresentProxyAuthenticationDialog,
                        setShouldPresentProxyAuthenticationDialog)
    HTTP_PLAIN_PROPERTY(int, authenticationNeeded, setAuthenticationNeeded)
    HTTP_ATOMIC_PROPERTY(std::string, responseStatusMessage, setResponseStatusMessage)
    HTTP_PLAIN_PROPERTY(bool, shouldPresentCredentialsBeforeChallenge,
                        setShouldPresentCredentialsBeforeChallenge)
    HTTP_PLAIN_PROPERTY(bool, haveBuiltRequestHeaders, setHaveBuiltRequestHeaders)
    HTTP_PLAIN_PROPERTY(int, numberOfTimesToRetryOnTimeout, setNumberOfTimesToRetryOnTimeout)
    HTTP_PLAIN_PROPERTY(int, retryCount, setRetryCount)
    HTTP_PLAIN_PROPERTY(bool, willRetryRequest, setWillRetryRequest)
    HTTP_PLAIN_PROPERTY(bool, shouldAttemptPersistentConnection, setShouldAttemptPersistentConnection)
    HTTP_ATOMIC_NUMBER(double, persistentConnectionTimeoutSeconds, setPersistentConnectionTimeoutSeconds)
    HTTP_PLAIN_PROPERTY(bool, connectionCanBeReused, setConnectionCanBeReused)
    HTTP_PLAIN_PROPERTY(bool, readStreamIsScheduled, setReadStreamIsScheduled)
    HTTP_PLAIN_PROPERTY(bool, shouldUseRFC2616RedirectBehaviour, setShouldUseRFC2616RedirectBehaviour)
    HTTP_PLAIN_PROPERTY(bool, downloadComplete, setDownloadComplete)
    HTTP_ATOMIC_PROPERTY(std::optional<long>, requestID, setRequestID)
    HTTP_PLAIN_PROPERTY(std::string, runLoopMode, setRunLoopMode)
    HTTP_PLAIN_PROPERTY(HttpCacheDelegate*, downloadCache, setDownloadCache)
    HTTP_PLAIN_PROPERTY(int, cachePolicy, setCachePolicy)
    HTTP_PLAIN_PROPERTY(int, cacheStoragePolicy, setCacheStoragePolicy)
    HTTP_PLAIN_PROPERTY(bool, didUseCachedResponse, setDidUseCachedResponse)
    HTTP_ATOMIC_NUMBER(double, secondsToCache, setSecondsToCache)
    // Further certificates (PEM) sent after the identity's own chain when the server asks for one.
    HTTP_ATOMIC_PROPERTY(std::vector<std::string>, clientCertificates, setClientCertificates)
    HTTP_PLAIN_PROPERTY(std::shared_ptr<const platform::net::ClientIdentity>, clientCertificateIdentity,
                        setClientCertificateIdentity)
    HTTP_ATOMIC_PROPERTY(std::optional<platform::net::Url>, redirectURL, setRedirectURL)
    // Has no effect here: the platform keeps no application running in the background.
    HTTP_PLAIN_PROPERTY(bool, shouldContinueWhenAppEntersBackground, setShouldContinueWhenAppEntersBackground)
    HTTP_PLAIN_PROPERTY(bool, shouldWaitToInflateCompressedResponses,
                        setShouldWaitToInflateCompressedResponses)
    HTTP_PLAIN_PROPERTY(bool, isPACFileRequest, setIsPACFileRequest)
    const std::shared_ptr<platform::Timer>& statusTimer() const { return statusTimer_; }
    // The read stream of the current attempt (nullptr between attempts).
    const std::shared_ptr<platform::net::HttpReadStream>& readStream() const { return readStream_; }
    // The number of the connection the request uses (its record's "id"), or nullopt.
    std::optional<long> connectionID() const;

    // --- Class-wide state ---
    // The queue asynchronous requests run in (at most four at once).
    static platform::OperationQueue& sharedQueue();
    // The network thread's run loop, where asynchronous requests do their work. The thread lives
    // for the process and is joined at exit.
    static platform::RunLoop& threadForRequest(const HttpRequest* request = nullptr);
    static double defaultTimeOutSeconds();
    static void setDefaultTimeOutSeconds(double seconds);
    // The "User-Agent" a request sends when it has none of its own: unless set, built once from the
    // bundle and the device, "<name> <version> (<model>; <system> <version>; <locale>)", with the
    // version "<short> rv:<bundle version>" when the two differ. nullopt (none sent) when the bundle
    // has no name. Setting nullopt makes the next call build it again.
    static std::optional<std::string> defaultUserAgentString();
    static void setDefaultUserAgentString(std::optional<std::string> userAgent);
    // The cache every new request takes (none unless set; not owned).
    static HttpCacheDelegate* defaultCache();
    static void setDefaultCache(HttpCacheDelegate* cache);
    // Cookies received during this session, one per domain, path and name.
    static std::vector<platform::net::Cookie> sessionCookies();
    static void setSessionCookies(std::vector<platform::net::Cookie> cookies);
    static void addSessionCookie(const platform::net::Cookie& cookie);
    // Empties the session credentials (not the proxy's), the session cookies (they leave the shared
    // cookie storage too) and the default cache's session store.
    static void clearSession();

    // Session credential stores (HttpRequestSession.cpp): copies of the records in order. Storing
    // replaces the record holding the same credentials; removing takes the first record holding them.
    static std::vector<HttpSessionCredentials> sessionCredentialsStore();
    static std::vector<HttpSessionCredentials> sessionProxyCredentialsStore();
    static void storeAuthenticationCredentialsInSessionStore(HttpSessionCredentials record);
    static void storeProxyAuthenticationCredentialsInSessionStore(HttpSessionCredentials record);
    static void removeAuthenticationCredentialsFromSessionStore(const HttpCredentials& credentials);
    static void removeProxyAuthenticationCredentialsFromSessionStore(const HttpCredentials& credentials);
    // The record for this request: the first whose URL is the request's, else the first of the same
    // host, port and scheme; both only when realm and user name agree. nullopt when none does.
    std::optional<HttpSessionCredentials> findSessionAuthenticationCredentials() const;
    // The first proxy record of the request's proxy host and port.
    std::optional<HttpSessionCredentials> findSessionProxyAuthenticationCredentials() const;

    // The URL credential storage (platform::net::CredentialStorage): a default credential per server
    // or proxy protection space, kept for the process only.
    static void saveCredentialsForHost(const platform::net::URLCredential& credential,
                                       const std::string& host, int port, const std::string& protocol,
                                       const std::string& realm);
    static void saveCredentialsForProxy(const platform::net::URLCredential& credential,
                                        const std::string& host, int port, const std::string& realm);
    static std::optional<platform::net::URLCredential> savedCredentialsForHost(const std::string& host,
                                                                               int port,
                                                                               const std::string& protocol,
                                                                               const std::string& realm);
    static std::optional<platform::net::URLCredential> savedCredentialsForProxy(const std::string& host,
                                                                                int port,
                                                                                const std::string& protocol,
                                                                                const std::string& realm);
    static void removeCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                         const std::string& realm);
    static void removeCredentialsForProxy(const std::string& host, int port, const std::string& realm);
    // Streams scheduled right now, and the network activity indicator they drive.
    static bool isNetworkInUse();
    static void setShouldUpdateNetworkActivityIndicator(bool update);
    static bool isNetworkActivityIndicatorVisible();
    static void showNetworkActivityIndicator();
    static void hideNetworkActivityIndicator();
    static void hideNetworkActivityIndicatorAfterDelay();
    static void hideNetworkActivityIndicatorIfNeeeded();
    // Told, on the thread that changed it, each time the indicator shows or hides (a program with a
    // window passes it to its status bar); empty: no one is told.
    static void setNetworkActivityIndicatorObserver(std::function<void(bool visible)> observer);
    // No background execution here: NO.
    static bool isMultitaskingSupported() { return false; }
    // Closes idle connections past their expiry and forgets their records.
    static void expirePersistentConnections();
    // Idle connection records kept for reuse (for tests and diagnostics).
    static std::size_t persistentConnectionCount();
    // The MIME type and charset of a "Content-Type" value; the encoding is left alone without a
    // charset or with one that is not known.
    static void parseMimeType(std::string* mimeType, platform::StringEncoding* encoding,
                              const std::optional<std::string>& contentType);
    // Whether a MIME type is JSON ("application/json", "application/...+json"), whose text is UTF-8
    // when the response names no charset.
    static bool isJsonMimeType(std::string_view mimeType);
    // Deletes a file; true when none is there afterwards (code 8 in *error otherwise).
    static bool removeFileAtPath(const std::string& path, platform::Error* error);
    // The MIME type of a file by its extension (the system's "/etc/mime.types"),
    // "application/octet-stream" for an unknown one, nullopt when there is no file at path.
    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    // Standard Base64 with "=" padding.
    static std::string base64forData(std::span<const std::uint8_t> data);
    // When a response stops being fresh: now plus maxAge seconds (the response's "Cache-Control"
    // max-age when maxAge is 0), else its "Expires" date; nullopt without either.
    static std::optional<platform::Clock::Date> expiryDateForRequest(const HttpRequest& request,
                                                                     double maxAge);
    // "Thu, 01 Dec 1994 16:00:00 GMT", also without weekday or seconds; nullopt when it does not parse.
    static std::optional<platform::Clock::Date> dateFromRFC1123String(std::string_view text);

    // Bandwidth (HttpRequestBandwidth.cpp). Bytes received and body bytes sent are counted per
    // second; with a maximum (bytes per second), or with WWAN throttling while the internet is
    // reached over the cellular network, reading stops once a second's bytes are used up.
    static bool isBandwidthThrottled();
    static std::uint64_t maxBandwidthPerSecond();
    static void setMaxBandwidthPerSecond(std::uint64_t bytes);
    static void incrementBandwidthUsedInLastSecond(std::uint64_t bytes);
    // The average of the last five seconds' measurements.
    static std::uint64_t averageBandwidthUsedPerSecond();
    // Records the last second's use when a second has passed, and sets when reading may go on.
    static void measureBandwidthUsage();
    // How many bytes a throttled read may take now.
    static std::uint64_t maxUploadReadLength();
    // On: 14,800 bytes per second while the internet connection is cellular. Off: no limit at all.
    static void setShouldThrottleBandwidthForWWAN(bool throttle);
    static void throttleBandwidthForWWANUsingLimit(std::uint64_t limit);
    // Watches the internet connection's reachability on the calling thread's run loop.
    static void registerForNetworkReachabilityNotifications();
    static void unsubscribeFromNetworkReachabilityNotifications();
    static bool isNetworkReachableViaWWAN();
    static void reachabilityChanged();
    // For tests: forgets every measurement (each test runs a virtual clock of its own).
    static void resetBandwidthMeasurementForTesting();
    // Unschedules the read stream while throttling holds it back, and schedules it again after.
    void performThrottling();

    // The five errors shared by every request (codes 2, 3, 4, 5 and 9).
    static const platform::Error& timedOutError();
    static const platform::Error& authenticationError();
    static const platform::Error& cancelledError();
    static const platform::Error& unableToCreateRequestError();
    static const platform::Error& tooManyRedirectsError();

protected:
    void main() override;

    // --- Execution ---
    void setupPostBody();
    // Subclasses add their own headers (signatures) after the plain ones.
    virtual void buildRequestHeaders();
    void applyCookieHeader();
    void updatePartialDownloadSize();
    void startRequest();
    void setStatusTimer(std::shared_ptr<platform::Timer> timer);
    void updateStatus();
    void checkRequestStatus();
    bool shouldTimeOut();
    void readResponseHeaders();
    void parseStringEncodingFromHeaders();
    bool willRedirect();
    void performRedirect();
    void updateProgressIndicators();
    void updateUploadProgress();
    void updateDownloadProgress();
    void incrementUploadSizeBy(std::int64_t amount);
    void incrementDownloadSizeBy(std::int64_t amount);
    void removeUploadProgressSoFar();
    void failWithError(const platform::Error& error);
    // Subclasses that read the answer first may fail the request or start another attempt instead.
    virtual void requestFinished();
    void reportFinished();
    void reportFailure();
    void passOnReceivedData(HttpData data);
    void cancelLoad();

    // --- Main-thread senders ---
    void requestStarted();
    void requestReceivedResponseHeaders(HttpHeaders headers);
    void requestWillRedirectToURL(platform::net::Url url);
    void requestRedirected();

    // --- Response handling ---
    void handleNetworkEvent(platform::net::StreamEvent event);
    bool willAskDelegateToConfirmRedirect();
    void handleBytesAvailable();
    void handleStreamComplete();
    void markAsFinished();
    void useDataFromCache();
    bool retryUsingNewConnection();
    void handleStreamError();
    void scheduleReadStream();
    void unscheduleReadStream();
    void destroyReadStream();
    bool removeTemporaryDownloadFile();
    bool removeTemporaryUncompressedDownloadFile();
    bool removeTemporaryUploadFile();
    bool removeTemporaryCompressedUploadFile();
    bool configureProxies();

    // --- Proxy auto-configuration (HttpRequestProxies.cpp) ---
    void fetchPACFile();
    void handlePACFileEvent(platform::net::StreamEvent event);
    void timeOutPACRead();
    void runPACScript(const std::string& script);
    void finishedDownloadingPACFile(HttpRequest& pacRequest);

    // --- Authentication (HttpRequestAuthentication.cpp) ---
    void applyAuthorizationHeader();
    HttpCredentials findCredentials();
    HttpCredentials findProxyCredentials();
    bool applyCredentials(const HttpCredentials& credentials);
    bool applyProxyCredentials(const HttpCredentials& credentials);
    void saveCredentialsToKeychain(const HttpCredentials& credentials);
    void saveProxyCredentialsToKeychain(const HttpCredentials& credentials);
    void attemptToApplyCredentialsAndResume();
    void attemptToApplyProxyCredentialsAndResume();
    bool willAskDelegateForCredentials();
    bool willAskDelegateForProxyCredentials();
    void askDelegateForCredentials();
    void askDelegateForProxyCredentials();
    bool showAuthenticationDialog();
    bool showProxyAuthenticationDialog();
    void failAuthentication();
    void rememberPresentedBasicCredentials();
    // What the server and proxy twins above share.
    void answerChallenge(bool proxy);
    bool applyCredentialsFor(bool proxy, const HttpCredentials& credentials);
    bool willAskDelegate(bool proxy);
    void askDelegate(bool proxy);
    bool showDialog(bool allowed);
    // Whether url has the scheme, host and port of originalURL: the request's own credentials and
    // the caller's "Authorization" and "Cookie" headers go there only.
    bool isOriginOfOriginalURL(const platform::net::Url& url) const;

    // Copies the configuration into a fresh request of the caller's class (copy()).
    void copyConfigurationTo(HttpRequest& copy) const;
    // What a copy and a HEAD request both take: headers, cookies, credentials, proxy, transport.
    void copySharedSettingsTo(HttpRequest& other) const;
    std::shared_ptr<HttpRequest> sharedFromThis() {
        return std::static_pointer_cast<HttpRequest>(shared_from_this());
    }

    // The lock of the request's state against the threads that touch it.
    mutable std::recursive_mutex cancelledLock_;

private:
    enum class Target { Queue, UploadProgressDelegate, DownloadProgressDelegate };

    void cancelOnRequestThread();
    // Runs fn on the main thread with the request kept alive: at once on the main thread.
    void performOnMainThread(std::function<void(HttpRequest&)> fn);
    // Sends fn to a progress target read on the main thread, when there is one then.
    void performOnProgressTarget(Target target, std::function<void(HttpProgressDelegate&, HttpRequest&)> fn);
    void updateProgressIndicator(Target target, std::uint64_t progress, std::uint64_t total);
    void releaseBlocksOnMainThread();
    void dropConnectionRecord();
    void writeDownloadedBytes(std::span<const std::uint8_t> bytes, const std::optional<HttpData>& inflated);
    std::optional<platform::Error> moveDownloadIntoPlace();
    // The body is kept in rawResponseData (no file, no delegate taking the data).
    bool keepsBodyInMemory();
    // A gzip body is kept compressed and inflated when asked for (not while it arrives).
    bool inflatesWhenAsked() const;
    // Inflates one chunk as it arrives; with a bound on the body, a little at a time, stopping
    // once the bound is passed. nullopt and *error on damaged data.
    std::optional<HttpData> inflateArrivingBytes(std::span<const std::uint8_t> bytes, platform::Error* error);
    platform::Error responseTooLargeError() const;
    std::string newTemporaryFile();
    platform::RunLoop& requestLoop();
    bool removeTemporaryFile(std::string (HttpRequest::*getter)() const,
                             void (HttpRequest::*setter)(std::string));

    mutable std::mutex propertyMutex_;

    std::optional<platform::net::Url> url_;
    std::string requestMethod_ = "GET";
    HttpRequestDelegate* delegate_ = nullptr;
    std::shared_ptr<HttpQueueDelegate> queue_;
    HttpProgressDelegate* uploadProgressDelegate_ = nullptr;
    HttpProgressDelegate* downloadProgressDelegate_ = nullptr;

    Block startedBlock_;
    HeadersBlock headersReceivedBlock_;
    Block completionBlock_;
    Block failureBlock_;
    ProgressBlock bytesReceivedBlock_;
    ProgressBlock bytesSentBlock_;
    SizeBlock downloadSizeIncrementedBlock_;
    SizeBlock uploadSizeIncrementedBlock_;
    DataBlock dataReceivedBlock_;
    Block authenticationNeededBlock_;
    Block proxyAuthenticationNeededBlock_;
    Block requestRedirectedBlock_;

    // The message of the current attempt and its stream.
    std::optional<platform::net::HttpMessage> request_;
    std::shared_ptr<platform::net::HttpReadStream> readStream_;
    std::shared_ptr<platform::net::HttpAuthentication> requestAuthentication_;
    std::shared_ptr<platform::net::HttpAuthentication> proxyAuthentication_;
    std::shared_ptr<HttpConnectionRecord> connectionInfo_;
    std::shared_ptr<HttpPacFetch> pacFetch_;  // a PAC script being fetched for this request
    std::shared_ptr<platform::Timer> statusTimer_;
    // Keeps the request alive while its status timer runs (a request started without a queue).
    std::shared_ptr<HttpRequest> keepAlive_;
    // The loop the request runs on: the network thread's, or the synchronous caller's.
    platform::RunLoop* requestLoop_ = nullptr;
    std::optional<platform::net::HttpMessage> responseMessage_;
    std::unique_ptr<HttpDataDecompressor> dataDecompressor_;
    std::unique_ptr<HttpFileOutput> postBodyWriteStream_;
    std::unique_ptr<HttpFileOutput> fileDownloadOutputStream_;
    std::unique_ptr<HttpFileOutput> inflatedFileDownloadOutputStream_;
    std::weak_ptr<HttpRequest> mainRequest_;
    std::atomic<bool> inProgress_{false};
    bool synchronous_ = false;
    bool rebuildCookieHeader_ = false;  // a kept-headers redirect wants the cookies of its new URL
    bool deallocating_ = false;         // the destructor runs: nothing is reported any more

    std::optional<std::string> username_, password_, userAgent_, domain_;
    std::optional<std::string> proxyUsername_, proxyPassword_, proxyDomain_;
    std::optional<platform::net::Url> originalURL_;
    bool useKeychainPersistence_ = false;
    std::optional<std::uint64_t> maximumResponseDataSize_;
    bool useSessionPersistence_ = true;
    bool useCookiePersistence_ = true;
    std::string downloadDestinationPath_, temporaryFileDownloadPath_, temporaryUncompressedDataDownloadPath_;
    std::string authenticationRealm_, proxyAuthenticationRealm_;
    std::optional<platform::Error> error_;
    bool complete_ = false;
    HttpHeaders requestHeaders_;
    std::optional<HttpHeaders> responseHeaders_;
    std::vector<platform::net::Cookie> responseCookies_;
    std::vector<platform::net::Cookie> requestCookies_;
    HttpCredentials requestCredentials_;
    int responseStatusCode_ = 0;
    std::optional<HttpData> rawResponseData_;
    std::optional<platform::Clock::time_point> lastActivityTime_;
    std::atomic<double> timeOutSeconds_{10.0};
    std::optional<HttpData> postBody_;
    std::optional<HttpData> compressedPostBody_;
    std::atomic<std::uint64_t> contentLength_{0};
    std::atomic<std::uint64_t> partialDownloadSize_{0};
    std::atomic<std::uint64_t> postLength_{0};
    bool shouldResetDownloadProgress_ = true;
    bool shouldResetUploadProgress_ = true;
    std::atomic<std::uint64_t> totalBytesRead_{0};
    std::atomic<std::uint64_t> totalBytesSent_{0};
    bool showAccurateProgress_ = true;
    std::uint64_t uploadBufferSize_ = 0;
    platform::StringEncoding defaultResponseEncoding_ = platform::kISOLatin1StringEncoding;
    platform::StringEncoding responseEncoding_ = 0;
    bool allowCompressedResponse_ = true;
    bool allowResumeForFileDownloads_ = false;
    platform::Value::Dictionary userInfo_;
    int tag_ = 0;
    std::string postBodyFilePath_, compressedPostBodyFilePath_;
    bool shouldStreamPostDataFromDisk_ = false;
    bool didCreateTemporaryPostDataFile_ = false;
    bool useHTTPVersionOne_ = false;
    std::uint64_t lastBytesRead_ = 0;
    std::uint64_t lastBytesSent_ = 0;
    bool haveBuiltPostBody_ = false;
    int authenticationRetryCount_ = 0;
    int proxyAuthenticationRetryCount_ = 0;
    bool updatedProgress_ = false;
    bool shouldRedirect_ = true;
    bool validatesSecureCertificate_ = true;
    bool needsRedirect_ = false;
    int redirectCount_ = 0;
    bool shouldCompressRequestBody_ = false;
    HttpCredentials proxyCredentials_;
    std::string proxyHost_;
    int proxyPort_ = 0;
    std::string proxyType_;
    std::optional<platform::net::Url> PACurl_;
    std::string authenticationScheme_, proxyAuthenticationScheme_;
    bool shouldPresentAuthenticationDialog_ = false;
    bool shouldPresentProxyAuthenticationDialog_ = true;
    int authenticationNeeded_ = AuthenticationNeededNone;
    std::string responseStatusMessage_;
    bool shouldPresentCredentialsBeforeChallenge_ = true;
    bool haveBuiltRequestHeaders_ = false;
    int numberOfTimesToRetryOnTimeout_ = 0;
    int retryCount_ = 0;
    bool willRetryRequest_ = false;
    bool shouldAttemptPersistentConnection_ = true;
    std::atomic<double> persistentConnectionTimeoutSeconds_{60.0};
    bool connectionCanBeReused_ = false;
    bool readStreamIsScheduled_ = false;
    bool shouldUseRFC2616RedirectBehaviour_ = false;
    bool downloadComplete_ = false;
    std::optional<long> requestID_;
    std::string runLoopMode_{platform::RunLoop::kDefaultMode};
    HttpCacheDelegate* downloadCache_ = nullptr;
    int cachePolicy_ = CachePolicyUseDefault;
    int cacheStoragePolicy_ = CacheStorageSession;
    bool didUseCachedResponse_ = false;
    std::atomic<double> secondsToCache_{0.0};
    std::vector<std::string> clientCertificates_;
    std::shared_ptr<const platform::net::ClientIdentity> clientCertificateIdentity_;
    std::optional<platform::net::Url> redirectURL_;
    bool shouldContinueWhenAppEntersBackground_ = false;
    bool shouldWaitToInflateCompressedResponses_ = true;
    bool isPACFileRequest_ = false;
};

#undef HTTP_ATOMIC_PROPERTY
#undef HTTP_ATOMIC_NUMBER
#undef HTTP_PLAIN_PROPERTY
