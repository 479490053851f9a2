// A stand-in for the outside review service on 127.0.0.1 over TLS, for the review dialog's tests and
// benchmark. The service's host and a foreign host are two names the resolver's overrides send to the
// one server (its certificate carries both):
//   GET  /connect/review   checks "hash" (MD5 of key + app, lower-case hex) and "app"; answers a page
//                          titled "Review QAX" with a link to each x-criticconnect action and one to
//                          the foreign host, or 403 with a page titled "Refused"
//   GET  /connect/about    a page titled "About Critic"
//   GET  /connect/redirect a 302 to the foreign host's /elsewhere, a page whose links ask for actions
//   POST /connect/echo     the multipart body it received, as text
// Every request is recorded with its headers (LoopbackHttpServer::requests()).
#pragma once

#include "support/net/LoopbackHttpServer.h"
#include "support/net/TestCertificateAuthority.h"

#include <map>
#include <string>

namespace testsupport {

class ReviewServiceStandIn {
public:
    static constexpr const char* kServiceName = "review.example.test";
    static constexpr const char* kForeignName = "elsewhere.example.test";

    // Adds the resolver overrides of both names; the authority must be trusted by the client.
    ReviewServiceStandIn(TestCertificateAuthority& authority, std::string apiKey, std::string app);
    ~ReviewServiceStandIn();

    // "https://review.example.test:PORT", the value of the host setting.
    std::string host() const;
    std::string foreignHost() const;
    // The URL of the link of the review page for action and argument ("x-criticconnect://…").
    static std::string actionLink(const std::string& action, const std::string& argument = {});

    LoopbackHttpServer& server() { return server_; }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    void stop() { server_.stop(); }

    // The query of target, its values percent-decoded.
    static std::map<std::string, std::string> queryOf(const std::string& target);

private:
    std::string reviewPage(const RecordedRequest& request) const;

    std::string apiKey_, app_;
    LoopbackHttpServer server_;
};

}  // namespace testsupport
