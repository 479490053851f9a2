// Proxies on 127.0.0.1 for tests of the network layer: an HTTP proxy that forwards requests and
// opens CONNECT tunnels (and may demand Basic credentials with a 407), and a SOCKS5 proxy without
// authentication. Both reach their targets through the resolver's overrides, so test names lead
// back to the loopback servers, and both record what they were asked.
#pragma once

#include "support/net/LoopbackHttpServer.h"
#include "support/net/LoopbackServer.h"

namespace testsupport {

class LoopbackHttpProxy : public LoopbackServer {
public:
    struct Options {
        // When set, requests without exactly this "Proxy-Authorization" value get a 407 with a
        // Basic challenge of realm.
        std::optional<std::string> requiredAuthorization;
        std::string realm = "Loopback Proxy";
        platform::RunLoop* wake = &platform::RunLoop::current();
        Limits limits;
    };

    LoopbackHttpProxy();
    explicit LoopbackHttpProxy(Options options);
    ~LoopbackHttpProxy() override;

    // Requests as the proxy received them: forwarded ones (absolute targets) and CONNECTs.
    std::vector<RecordedRequest> requests() const;

protected:
    void serve(Channel& channel, int number) override;

private:
    void record(RecordedRequest request);
    bool authorized(const RecordedRequest& request, Channel& channel);
    void tunnel(Channel& channel, const RecordedRequest& request);
    bool forward(Channel& channel, const RecordedRequest& request);

    Options options_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

class LoopbackSocks5Proxy : public LoopbackServer {
public:
    struct Target {
        std::string host;  // the name, or the numeric address, the client asked for
        int port = 0;
        bool byName = false;
    };

    explicit LoopbackSocks5Proxy(Limits limits = {});
    ~LoopbackSocks5Proxy() override;

    std::vector<Target> targets() const;

protected:
    void serve(Channel& channel, int number) override;

private:
    mutable std::mutex mutex_;
    std::vector<Target> targets_;
    platform::RunLoop* wake_ = &platform::RunLoop::current();
};

}  // namespace testsupport
