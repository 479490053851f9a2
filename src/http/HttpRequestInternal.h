// What the files of HttpRequest share and no caller needs: the class-wide state, connection
// records, file output, and small helpers. Included by HttpRequest*.cpp only.
#pragma once

#include "http/HttpRequest.h"
#include "platform/Clock.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

// One entry of the persistent-connection pool: a number that the read streams of the requests
// using it share (so they share the kept-alive connection), what it connects to, who uses it now,
// and until when an idle one may be taken again.
struct HttpConnectionRecord {
    long id = 0;
    std::string host;
    int port = 0;  // the URL's explicit port, 0 without one
    std::string scheme;
    std::string transportKey;     // proxy and TLS settings: only equal ones share a connection
    std::optional<long> request;  // the requestID of the request using it; none while idle
    std::shared_ptr<platform::net::HttpReadStream> stream;  // the stream last used on it
    std::optional<platform::Clock::time_point> expires;
};

// A file written from the start or appended to; the first write error is kept.
class HttpFileOutput {
public:
    static std::unique_ptr<HttpFileOutput> open(const std::string& path, bool append, platform::Error* error);
    ~HttpFileOutput();
    HttpFileOutput(const HttpFileOutput&) = delete;
    HttpFileOutput& operator=(const HttpFileOutput&) = delete;

    bool write(std::span<const std::uint8_t> bytes, platform::Error* error);
    const std::string& path() const { return path_; }

    HttpFileOutput(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

private:
    int fd_;
    std::string path_;
};

namespace httprequest {

// The state every request shares, made on first use and kept for the process.
struct ClassState {
    std::recursive_mutex connectionsLock;  // the pool, the counters, the running-request count
    std::recursive_mutex progressLock;
    std::recursive_mutex sessionCookiesLock;
    std::vector<std::shared_ptr<HttpConnectionRecord>> persistentConnectionsPool;
    long nextConnectionNumber = 0;
    long nextRequestNumber = 0;
    unsigned runningRequestCount = 0;
    bool shouldUpdateNetworkActivityIndicator = true;
    std::atomic<bool> networkActivityIndicatorVisible{false};
    std::mutex activityObserverMutex;  // the observer below
    std::function<void(bool)> networkActivityIndicatorObserver;
    std::atomic<double> defaultTimeOutSeconds{10.0};
    std::mutex defaultsMutex;  // the default user agent and cache
    std::optional<std::string> defaultUserAgent;
    HttpCacheDelegate* defaultCache = nullptr;
    std::vector<platform::net::Cookie> sessionCookies;
};

ClassState& classState();

platform::Error requestError(HttpRequestErrorType code, std::string description);
platform::Error fileError(std::string description, const platform::Error& underlying);
std::string lowercase(std::string_view text);
// A number of seconds as a clock duration.
inline platform::Clock::duration seconds(double value) {
    return std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(value));
}
// "scheme://host:port" of a URL, lower case, with the scheme's port when none is written.
std::string originOf(const platform::net::Url& url);

}  // namespace httprequest
