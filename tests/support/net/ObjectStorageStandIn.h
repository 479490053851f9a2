// An object-storage service in memory, over TLS on 127.0.0.1, for the tests of the object-storage
// requests. Buckets are host names under its domain ("<bucket>.objects.test", resolved to 127.0.0.1
// through the resolver's overrides while it lives, and served with a wildcard certificate).
//
// Every request must be signed: it recomputes the text to sign from what it received (method, content
// digest, content type, "Date", the "x-amz-" headers in name order, and the resource: bucket, path and
// sub-resources) and its HMAC-SHA1 under the secret it holds, and answers 403 with an XML error
// document ("Code", "Message") when "Authorization" differs or "Date" is more than 15 minutes from
// its (virtual) clock. It serves the bucket list; bucket PUT, DELETE and listing (prefix, marker,
// delimiter, max-keys, with CommonPrefixes and IsTruncated); object PUT, GET, HEAD, DELETE and copy
// ("x-amz-copy-source"); and, once when asked, a "RequestTimeout" error document that closes the
// connection.
#pragma once

#include "support/net/LoopbackHttpServer.h"

#include "platform/DateFormatter.h"

#include <map>
#include <mutex>

namespace testsupport {

class ObjectStorageStandIn {
public:
    struct Options {
        std::string domain = "objects.test";
        std::string accessKey = "STANDIN-ACCESS";
        std::string secretKey = "stand-in/secret+key";
        std::string ownerID = "owner-0001";
        std::string ownerName = "tester";
    };

    explicit ObjectStorageStandIn(TestCertificateAuthority& authority);
    ObjectStorageStandIn(TestCertificateAuthority& authority, Options options);
    ~ObjectStorageStandIn();

    // "objects.test:<port>": the service host requests are given.
    std::string host() const;
    const Options& options() const { return options_; }
    LoopbackHttpServer& server() { return server_; }

    // The next request is answered with a "RequestTimeout" error document, and its connection closes.
    void answerRequestTimeoutOnce();

    // What it holds, for tests to look at.
    std::optional<std::string> objectContent(const std::string& bucket, const std::string& key) const;
    std::optional<std::string> objectContentType(const std::string& bucket, const std::string& key) const;

private:
    struct Object {
        std::string content;
        std::string contentType;
        std::string etag;  // quoted MD5
        platform::Date lastModified;
    };
    struct Bucket {
        platform::Date created;
        std::map<std::string, Object> objects;
    };

    HttpResponse handle(const RecordedRequest& request);
    std::optional<HttpResponse> checkSignature(const RecordedRequest& request,
                                               const std::string& bucket) const;
    HttpResponse listBuckets() const;
    HttpResponse bucket(const RecordedRequest& request, const std::string& name);
    HttpResponse listObjects(const RecordedRequest& request, const std::string& name,
                             const Bucket& bucket) const;
    HttpResponse object(const RecordedRequest& request, const std::string& bucket, const std::string& key);

    Options options_;
    mutable std::mutex mutex_;
    bool requestTimeoutOnce_ = false;
    std::map<std::string, Bucket> buckets_;
    LoopbackHttpServer server_;
};

}  // namespace testsupport
