// Helpers of the request tests: the fixture (virtual time that only the test moves, a home and a
// temporary folder of its own, names resolved only through overrides, a trusted test CA, empty
// cookie storage), a delegate that records what it hears and on which thread, a download cache in
// the test's home, and a barrier that waits until the network thread has handled what is due.
#pragma once

#include "http/HttpDownloadCache.h"
#include "http/HttpRequest.h"
#include "net/Resolver.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "support/FileContents.h"
#include "support/TempHome.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/net/TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

namespace httptesting {

using platform::net::Url;
using testsupport::HttpResponse;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;

inline std::string text(const std::optional<HttpData>& data) {
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

inline HttpData bytes(std::string_view value) {
    return HttpData(value.begin(), value.end());
}

using testsupport::readFile;

inline void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string pattern(std::size_t size) {
    std::string value(size, ' ');
    for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return value;
}

// A handler whose answer waits for gate (the test lets it go).
inline LoopbackHttpServer::Handler heldAnswer(std::shared_ptr<testsupport::ResponseGate> gate,
                                              std::string body = "late") {
    return [gate, body](const RecordedRequest&) {
        auto response = HttpResponse::text(200, body);
        response.hold = gate;
        return response;
    };
}

inline long errorCode(const HttpRequest& request) {
    auto error = request.error();
    return error ? error->code() : 0;
}

// Waits until the network thread has passed twice through its loop after this call, so that what
// was due (a status timer after a move of virtual time) has run, and its main-thread callbacks too.
inline void drainNetworkThread() {
    std::atomic<bool> done{false};
    auto& network = HttpRequest::threadForRequest();
    network.perform([&network, &done] {
        network.perform([&done] { platform::RunLoop::main().perform([&done] { done = true; }); });
    });
    testsupport::runLoopUntil([&] { return done.load(); });
}

// Records every callback as one line; also checks that each arrives on the main thread.
class RecordingDelegate : public HttpQueueDelegate {
public:
    std::set<Method> answered = {Method::RequestStarted, Method::DidReceiveResponseHeaders,
                                 Method::RequestFinished, Method::RequestFailed, Method::RequestRedirected};
    std::vector<std::string> events;
    std::string prefix;
    bool offMainThread = false;
    std::function<void(HttpRequest&, const Url&)> onWillRedirect;

    bool respondsTo(Method method) const override { return answered.count(method) > 0; }
    void requestStarted(HttpRequest&) override { add("started"); }
    void requestDidReceiveResponseHeaders(HttpRequest&, const HttpHeaders&) override { add("headers"); }
    void requestWillRedirectToURL(HttpRequest& request, const Url& url) override {
        add("will redirect " + url.path());
        if (onWillRedirect) onWillRedirect(request, url);
    }
    void requestFinished(HttpRequest&) override { add("finished"); }
    void requestFailed(HttpRequest& request) override { add("failed " + std::to_string(errorCode(request))); }
    void requestRedirected(HttpRequest&) override { add("redirected"); }
    void requestDidReceiveData(HttpRequest&, std::span<const std::uint8_t> data) override {
        received.append(data.begin(), data.end());
    }
    void setProgress(float value) override { progress = value; }
    void requestDidReceiveBytes(HttpRequest&, std::int64_t amount) override { bytesReceived += amount; }
    void requestDidSendBytes(HttpRequest&, std::int64_t amount) override { bytesSent += amount; }
    void requestIncrementDownloadSizeBy(HttpRequest&, std::int64_t amount) override {
        downloadSize += amount;
    }
    void requestIncrementUploadSizeBy(HttpRequest&, std::int64_t amount) override { uploadSize += amount; }

    bool ended() const {
        return std::any_of(events.begin(), events.end(), [&](const std::string& e) {
            return e == prefix + "finished" || e.starts_with(prefix + "failed");
        });
    }

    std::string received;
    float progress = -1;
    std::int64_t bytesReceived = 0, bytesSent = 0, downloadSize = 0, uploadSize = 0;

private:
    void add(std::string event) {
        if (!platform::RunLoop::isMainThread()) offMainThread = true;
        events.push_back(prefix + event);
    }
};

class HttpRequestTest : public ::testing::Test {
protected:
    HttpRequestTest() {
        const char* tmp = std::getenv("TMPDIR");
        savedTmp_ = tmp ? std::optional<std::string>(tmp) : std::nullopt;
        temporary_ = home_.path() / "tmp";
        std::filesystem::create_directories(temporary_);
        setenv("TMPDIR", temporary_.c_str(), 1);
        platform::net::Resolver::setOverridesOnly(true);
        authority_.trustForProcess();
        platform::net::CookieStorage::sharedStorage().deleteAllCookies();
        HttpRequest::setDefaultUserAgentString(std::nullopt);
    }
    ~HttpRequestTest() override {
        // Records and kept-alive connections of this test's servers go with them.
        platform::Clock::advance(std::chrono::hours(1));
        HttpRequest::expirePersistentConnections();
        platform::net::HttpReadStream::closeIdleConnections();
        platform::net::Resolver::clearOverrides();
        platform::net::Resolver::setOverridesOnly(false);
        platform::net::CookieStorage::sharedStorage().deleteAllCookies();
        if (savedTmp_)
            setenv("TMPDIR", savedTmp_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // The files the requests left in the temporary folder.
    std::size_t temporaryFileCount() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temporary_))
            if (entry.is_regular_file()) ++count;
        return count;
    }

    LoopbackHttpServer::Options tlsOptions(testsupport::LeafOptions leaf = {}) {
        LoopbackHttpServer::Options options;
        options.tls = authority_.issue(leaf);
        return options;
    }

    // Starts request in the shared queue and runs the main loop until its delegate heard the end.
    static void runAsynchronously(const std::shared_ptr<HttpRequest>& request, RecordingDelegate& delegate) {
        request->setDelegate(&delegate);
        request->startAsynchronous();
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return delegate.ended(); }));
    }

    // A download cache of its own in the test's home (empty stores).
    std::unique_ptr<HttpDownloadCache> makeCache() {
        auto cache = std::make_unique<HttpDownloadCache>();
        cache->setStoragePath((home_.path() / "HttpRequestCache").string());
        return cache;
    }

    platform::VirtualTimeScope virtualTime_;
    testsupport::TempHome home_;
    std::filesystem::path temporary_;
    std::optional<std::string> savedTmp_;
    testsupport::TestCertificateAuthority authority_{home_.path()};
};

}  // namespace httptesting
