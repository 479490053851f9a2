// Helpers of the loopback stream tests: one exchange run to its end, and the fixture every such test
// uses (virtual time that nothing moves, a home of its own, DNS off, a trusted test CA).
#pragma once

#include "net/HttpReadStream.h"
#include "net/NetError.h"
#include "net/Resolver.h"
#include "platform/Clock.h"
#include "platform/Zlib.h"
#include "support/TempHome.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/net/TestCertificateAuthority.h"

#include <gtest/gtest.h>

namespace nettesting {

using namespace platform::net;
using testsupport::HttpResponse;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;

struct FetchOptions {
    std::string method = "GET";
    std::optional<std::string> body;
    std::vector<HeaderField> headers;
    TlsSettings tls;
    ProxySettings proxy;
    bool persistent = true;
    std::optional<long> connectionId;
    std::size_t readChunk = 16384;
};

// What one exchange gave the stream's client.
struct Fetched {
    std::shared_ptr<HttpReadStream> stream;
    std::optional<HttpMessage> response;
    std::string body;
    std::optional<platform::Error> error;
    bool ended = false;

    std::optional<StreamErrorClass> errorClass() const {
        return error ? streamErrorClass(*error) : std::nullopt;
    }
};

inline std::unique_ptr<InputStream> bodyStream(const std::string& text) {
    return InputStream::withData(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Sends a request on a stream scheduled on this thread's loop and runs the loop until it ends.
inline Fetched fetch(const std::string& url, const FetchOptions& options = {}) {
    auto parsed = Url::parse(url);
    if (!parsed) throw std::invalid_argument("not a URL: " + url);
    auto message = HttpMessage::request(options.method, *parsed);
    for (const auto& field : options.headers) message->setHeaderField(field.name, field.value);
    if (options.body) message->setHeaderField("Content-Length", std::to_string(options.body->size()));
    Fetched result;
    result.stream = HttpReadStream::create(*message, options.body ? bodyStream(*options.body) : nullptr);
    auto& stream = *result.stream;
    stream.setTlsSettings(options.tls);
    stream.setProxy(options.proxy);
    stream.setAttemptPersistentConnection(options.persistent);
    stream.setPersistentConnectionId(options.connectionId);
    stream.setClient([&](platform::net::StreamEvent event) {
        if (event == platform::net::StreamEvent::HasBytesAvailable) {
            std::vector<std::uint8_t> buffer(options.readChunk);
            long n = stream.read(buffer);
            if (n > 0) result.body.append(buffer.begin(), buffer.begin() + n);
        } else if (event == platform::net::StreamEvent::EndEncountered) {
            result.ended = true;
        } else {
            result.error = stream.error();
        }
    });
    stream.schedule(platform::RunLoop::current());
    EXPECT_TRUE(stream.open());
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return result.ended || result.error.has_value(); }));
    result.response = stream.responseHeader();
    stream.setClient({});
    stream.close();
    return result;
}

inline std::string inflated(const std::string& packed) {
    auto out = platform::zlib::inflate(
        std::span(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size()),
        platform::zlib::Format::Auto);
    return out ? std::string(out->begin(), out->end()) : "<damaged>";
}

inline std::string pattern(std::size_t size) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return text;
}

// Each loopback test runs under virtual time that nothing moves, in a home of its own, with DNS
// switched off: names resolve only through the overrides the test sets.
class NetStream : public ::testing::Test {
protected:
    NetStream() {
        Resolver::setOverridesOnly(true);
        authority_.trustForProcess();
    }
    ~NetStream() override {
        HttpReadStream::closeIdleConnections();
        Resolver::clearOverrides();
        Resolver::setOverridesOnly(false);
    }

    LoopbackHttpServer::Options tlsOptions(testsupport::LeafOptions leaf = {}) {
        LoopbackHttpServer::Options options;
        options.tls = authority_.issue(leaf);
        return options;
    }

    platform::VirtualTimeScope virtualTime_;
    testsupport::TempHome home_;
    testsupport::TestCertificateAuthority authority_{home_.path()};
};

}  // namespace nettesting
