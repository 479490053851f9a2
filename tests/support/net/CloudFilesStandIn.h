// A cloud-files storage service in memory, over TLS on 127.0.0.1, for the tests of the cloud-files
// requests. It implements just what those requests send:
//   GET  /v1.0                              checks "X-Auth-User" and "X-Auth-Key"; answers "X-Auth-Token",
//                                           "X-Storage-Url" (/v1/<account>) and "X-CDN-Management-Url"
//                                           (/cdn/<account>), both on itself
//   HEAD /v1/<account>                      container count and bytes used
//   GET  /v1/<account>?format=xml           containers (limit, marker)
//   PUT, DELETE, HEAD /v1/<account>/<c>     a container (a non-empty one is not deleted: 409)
//   GET  /v1/<account>/<c>?format=xml       objects (limit, marker, prefix, path)
//   PUT, GET, HEAD, POST, DELETE on an object: "X-Object-Meta-*" kept (POST replaces them), "ETag"
//                                           checked against the body's MD5 (422 when it differs)
//   HEAD, PUT, POST /cdn/<account>/<c>      content delivery of a container: "X-Ttl", "X-CDN-Enabled"
//   GET  /cdn/<account>?format=xml          containers known to the content-delivery network (limit,
//                                           marker, enabled_only)
// Every request but authentication needs the token it handed out: without it, 401.
#pragma once

#include "support/net/LoopbackHttpServer.h"

#include "platform/DateFormatter.h"

#include <map>
#include <mutex>

namespace testsupport {

class CloudFilesStandIn {
public:
    struct Options {
        std::string username = "tester";
        std::string apiKey = "cloud-files-key";
        std::string account = "AUTH_tester";
    };

    // Serves https with a certificate of authority for 127.0.0.1.
    explicit CloudFilesStandIn(TestCertificateAuthority& authority);
    CloudFilesStandIn(TestCertificateAuthority& authority, Options options);

    // "https://127.0.0.1:<port>/v1.0"
    std::string authenticationURL() const;
    // The token authentication hands out.
    const std::string& token() const { return token_; }
    LoopbackHttpServer& server() { return server_; }

    // What it holds, for tests to look at.
    std::optional<std::string> objectContent(const std::string& container, const std::string& name) const;
    std::optional<std::string> objectMetadata(const std::string& container, const std::string& name,
                                              const std::string& key) const;

private:
    struct Object {
        std::string content;
        std::string contentType;
        std::string etag;
        std::map<std::string, std::string> metadata;  // by the name after "X-Object-Meta-"
        platform::Date lastModified;
    };
    struct Container {
        std::map<std::string, Object> objects;
        bool cdnKnown = false;  // put on the content-delivery network once
        bool cdnEnabled = false;
        long ttl = 0;
    };

    HttpResponse handle(const RecordedRequest& request);
    HttpResponse authenticate(const RecordedRequest& request);
    HttpResponse account(const RecordedRequest& request);
    HttpResponse container(const RecordedRequest& request, const std::string& name);
    HttpResponse object(const RecordedRequest& request, const std::string& container,
                        const std::string& name);
    HttpResponse cdn(const RecordedRequest& request, const std::string& container);
    std::string cdnURI(const std::string& container) const;

    Options options_;
    std::string token_;
    mutable std::mutex mutex_;
    std::map<std::string, Container> containers_;
    LoopbackHttpServer server_;
};

}  // namespace testsupport
