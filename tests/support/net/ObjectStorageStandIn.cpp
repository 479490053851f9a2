#include "support/net/ObjectStorageStandIn.h"

#include "support/net/StandInText.h"

#include "net/Resolver.h"
#include "net/Url.h"
#include "platform/Base64.h"
#include "platform/Clock.h"
#include "platform/Digest.h"
#include "platform/Random.h"

#include <cstdlib>
#include <set>

namespace testsupport {

using platform::net::asciiLowercase;
using platform::net::percentUnescape;

namespace {

// The leaf certificate lists both the domain and its wildcard, so one certificate serves the bare
// service host and the bucket hosts.
LoopbackHttpServer::Options tlsOptions(TestCertificateAuthority& authority, const std::string& domain) {
    LeafOptions leaf;
    leaf.commonName = domain;
    leaf.dnsNames = {domain, "*." + domain};
    LoopbackHttpServer::Options options;
    options.tls = authority.issue(leaf);
    return options;
}

// Each call generates a fresh RequestId. The message is XML-escaped; the code is inserted as
// given, and each call in this file passes a fixed word.
HttpResponse errorDocument(int status, const std::string& code, const std::string& message) {
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code +
                       "</Code><Message>" + xmlEscape(message) + "</Message><RequestId>" +
                       platform::uuidString() + "</RequestId></Error>";
    return HttpResponse::text(status, std::move(body), "application/xml");
}

HttpResponse xmlDocument(std::string body) {
    return HttpResponse::text(200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body, "application/xml");
}

// "2011-03-04T12:00:00.000Z"
std::string answerTime(platform::Date date) {
    // ".000" is inserted before the last character, so this relies on rfc3339String ending in a
    // one-character zone marker with whole seconds.
    std::string text = platform::rfc3339String(date);
    text.insert(text.size() - 1, ".000");
    return text;
}

// The formatter is a function-local static built once and shared by all calls. Text that does not
// match the pattern gives nullopt, which checkSignature answers with AccessDenied.
std::optional<platform::Date> requestTime(const std::string& text) {
    static const SharedDateFormatter formatter("EEE, d MMM yyyy HH:mm:ss Z", "UTC");
    return formatter.dateFromString(text);
}

}  // namespace

ObjectStorageStandIn::ObjectStorageStandIn(TestCertificateAuthority& authority)
    : ObjectStorageStandIn(authority, Options{}) {}

// options_.domain is used to build server_, which works only if options_ is declared before
// server_, since members are initialised in declaration order. The overrides and the fallback are
// installed after the server exists.
ObjectStorageStandIn::ObjectStorageStandIn(TestCertificateAuthority& authority, Options options)
    : options_(std::move(options)), server_(tlsOptions(authority, options_.domain)) {
    platform::net::Resolver::setOverride(options_.domain, {"127.0.0.1"});
    platform::net::Resolver::setOverride("*." + options_.domain, {"127.0.0.1"});
    server_.setFallback([this](const RecordedRequest& request) { return handle(request); });
}

// The server is stopped first, so no worker can still be running handle() on this object while the
// overrides are removed and the members are destroyed.
ObjectStorageStandIn::~ObjectStorageStandIn() {
    server_.stop();
    platform::net::Resolver::removeOverride(options_.domain);
    platform::net::Resolver::removeOverride("*." + options_.domain);
}

std::string ObjectStorageStandIn::host() const {
    return options_.domain + ":" + std::to_string(server_.port());
}

// The next request of any kind, even an unsigned one, gets the timeout reply, because handle()
// checks this flag before anything else.
void ObjectStorageStandIn::answerRequestTimeoutOnce() {
    std::lock_guard<std::mutex> lock(mutex_);
    requestTimeoutOnce_ = true;
}

// Returns a copy made under the lock, so a test thread can read while requests are being handled.
std::optional<std::string> ObjectStorageStandIn::objectContent(const std::string& bucket,
                                                               const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto b = buckets_.find(bucket);
    if (b == buckets_.end() || !b->second.objects.count(key)) return std::nullopt;
    return b->second.objects.at(key).content;
}

std::optional<std::string> ObjectStorageStandIn::objectContentType(const std::string& bucket,
                                                                   const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto b = buckets_.find(bucket);
    if (b == buckets_.end() || !b->second.objects.count(key)) return std::nullopt;
    return b->second.objects.at(key).contentType;
}

HttpResponse ObjectStorageStandIn::handle(const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is cleared before replying, so exactly one request sees the timeout. closeAfter
    // makes the server end the connection after sending the reply.
    if (requestTimeoutOnce_) {
        requestTimeoutOnce_ = false;
        auto response = errorDocument(400, "RequestTimeout",
                                      "The connection stayed idle too long; send the request again.");
        response.header("Connection", "close");
        response.closeAfter = true;
        return response;
    }

    // The bucket is the host name's first label under the domain.
    std::string host = asciiLowercase(request.header("Host").value_or(""));
    // Drops the port: "photos.example.test:4433" becomes "photos.example.test". Without a colon,
    // rfind gives npos and the whole name stays.
    host = host.substr(0, host.rfind(':'));
    std::string bucketName;
    // A host equal to the domain leaves bucketName empty, meaning a service-level request. With
    // domain "example.test", the host "photos.example.test" gives "photos". A host outside the
    // domain is refused before the signature is checked.
    if (host != options_.domain) {
        std::string suffix = "." + options_.domain;
        if (!host.ends_with(suffix))
            return errorDocument(400, "InvalidURI", "The host names no bucket of this service.");
        bucketName = host.substr(0, host.size() - suffix.size());
    }
    // The signature is checked after the bucket is known because the signed resource begins with
    // "/bucket".
    if (auto refusal = checkSignature(request, bucketName)) return *refusal;

    std::string path(pathOf(request.target));
    if (bucketName.empty()) {
        if (request.method != "GET" || path != "/")
            return errorDocument(405, "MethodNotAllowed", "This method does not apply to this resource.");
        return listBuckets();
    }
    if (path == "/") return bucket(request, bucketName);
    // The key is the path without its leading slash, percent-unescaped: "/dir/a%20b" becomes
    // "dir/a b".
    return object(request, bucketName, percentUnescape(path.substr(1)));
}

std::optional<HttpResponse> ObjectStorageStandIn::checkSignature(const RecordedRequest& request,
                                                                 const std::string& bucket) const {
    std::string authorization = request.header("Authorization").value_or("");
    std::string scheme = "AWS ";
    // The last colon separates the access key from the signature: in "AWS key:sig", the key is the
    // text between the scheme and that colon.
    auto colon = authorization.rfind(':');
    if (!authorization.starts_with(scheme) || colon == std::string::npos)
        return errorDocument(403, "AccessDenied", "The request is not signed.");
    if (authorization.substr(scheme.size(), colon - scheme.size()) != options_.accessKey)
        return errorDocument(403, "InvalidAccessKeyId", "No account has this access key.");

    // The text to sign, rebuilt from the request as received.
    std::string date = request.header("Date").value_or("");
    // Header names are lowercased and sorted by the map; if a name appears twice, the later value
    // replaces the earlier one.
    std::map<std::string, std::string> serviceHeaders;
    for (const auto& field : request.headers) {
        std::string name = asciiLowercase(field.name);
        if (name.starts_with("x-amz-")) serviceHeaders[name] = field.value;
    }
    std::string resource = (bucket.empty() ? "" : "/" + bucket) + std::string(pathOf(request.target));
    std::string subResources;
    // Only query items without '=' count as sub-resources, kept in the order received:
    // "?acl&prefix=x&torrent" adds "?acl&torrent" to the resource.
    for (auto query = queryOf(request.target); !query.empty();) {
        auto amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (!item.empty() && item.find('=') == std::string_view::npos)
            subResources += (subResources.empty() ? "" : "&") + std::string(item);
    }
    if (!subResources.empty()) resource += "?" + subResources;
    // The lines are method, Content-MD5, Content-Type and Date, each ending in a newline, followed
    // by the x-amz- headers and the resource. For example: "GET\n\n\n<date>\n/photos/a.txt".
    std::string toSign = request.method + "\n" + request.header("Content-MD5").value_or("") + "\n" +
                         request.header("Content-Type").value_or("") + "\n" + date + "\n";
    for (const auto& [name, value] : serviceHeaders) toSign += name + ":" + value + "\n";
    toSign += resource;
    // The signature is the base64 of HMAC-SHA1 over toSign, keyed with the secret key, and it must
    // match the sent text exactly.
    std::string expected = platform::base64Encode(
        platform::Digest::hmac(platform::Digest::Algorithm::SHA1, options_.secretKey, toSign));
    if (authorization.substr(colon + 1) != expected)
        return errorDocument(403, "SignatureDoesNotMatch",
                             "The signature does not match the request signed with the secret key.");

    // The date is checked only after the signature, so a request that is both badly signed and
    // badly dated reports SignatureDoesNotMatch.
    auto sent = requestTime(date);
    if (!sent) return errorDocument(403, "AccessDenied", "The request carries no valid date.");
    // The skew is allowed up to 15 minutes either way, measured against platform::Clock rather
    // than the system clock directly.
    auto skew = platform::Clock::currentDate() - *sent;
    if (skew > std::chrono::minutes(15) || skew < -std::chrono::minutes(15))
        return errorDocument(403, "RequestTimeTooSkewed",
                             "The request's date is more than 15 minutes from the service's clock.");
    return std::nullopt;
}

HttpResponse ObjectStorageStandIn::listBuckets() const {
    std::string body = "<ListAllMyBucketsResult><Owner><ID>" + xmlEscape(options_.ownerID) +
                       "</ID><DisplayName>" + xmlEscape(options_.ownerName) +
                       "</DisplayName></Owner><Buckets>";
    for (const auto& [name, b] : buckets_)
        body += "<Bucket><Name>" + xmlEscape(name) + "</Name><CreationDate>" + answerTime(b.created) +
                "</CreationDate></Bucket>";
    return xmlDocument(body + "</Buckets></ListAllMyBucketsResult>");
}

// PUT creates the bucket with its creation time, or answers 409 if it exists. Every other method
// needs an existing bucket: DELETE succeeds only when the bucket is empty, and GET lists its
// objects.
HttpResponse ObjectStorageStandIn::bucket(const RecordedRequest& request, const std::string& name) {
    auto found = buckets_.find(name);
    if (request.method == "PUT") {
        if (found != buckets_.end())
            return errorDocument(409, "BucketAlreadyExists", "You own this bucket already.");
        buckets_[name].created = platform::Clock::currentDate();
        return HttpResponse::empty(200);
    }
    if (found == buckets_.end()) return errorDocument(404, "NoSuchBucket", "No bucket has this name.");
    if (request.method == "DELETE") {
        if (!found->second.objects.empty())
            return errorDocument(409, "BucketNotEmpty", "The bucket still holds objects.");
        buckets_.erase(found);
        return HttpResponse::empty(204);
    }
    if (request.method != "GET")
        return errorDocument(405, "MethodNotAllowed", "This method does not apply to this resource.");
    return listObjects(request, name, found->second);
}

HttpResponse ObjectStorageStandIn::listObjects(const RecordedRequest& request, const std::string& name,
                                               const Bucket& bucket) const {
    auto args = queryArguments(queryOf(request.target));
    auto argument = [&](const char* key) { return args.count(key) ? args.at(key) : std::string(); };
    std::string prefix = argument("prefix"), marker = argument("marker"), delimiter = argument("delimiter");
    // strtol gives 0 for a non-numeric value. With 0, the first entry already finds count ==
    // maxKeys, so the listing is empty and truncated.
    long maxKeys = args.count("max-keys") ? std::strtol(args.at("max-keys").c_str(), nullptr, 10) : 1000;

    // Keys after the marker under the prefix; under a delimiter, the keys that go on past it roll up
    // into one common prefix each (a prefix up to the marker was given already).
    std::string contents, prefixes;
    std::set<std::string> rolledUp;
    long count = 0;
    bool truncated = false;
    // upper_bound starts strictly after the marker, so the marker key itself is never listed.
    for (auto it = bucket.objects.upper_bound(marker); it != bucket.objects.end(); ++it) {
        const std::string& key = it->first;
        if (!key.starts_with(prefix)) continue;
        std::optional<std::string> common;
        if (!delimiter.empty()) {
            // The delimiter is searched for only after the prefix. With prefix "photos/" and
            // delimiter "/", the key "photos/2020/a.jpg" rolls up into "photos/2020/".
            auto at = key.find(delimiter, prefix.size());
            if (at != std::string::npos) common = key.substr(0, at + delimiter.size());
        }
        // With marker "a/" and keys "a/1", "a/2" and "b", the common prefix "a/" is not after the
        // marker and is skipped, so only "b" is listed. Without a marker, "a/" is listed once and
        // "a/2" is skipped as already rolled up.
        if (common && (*common <= marker || rolledUp.count(*common))) continue;
        // The limit is checked before counting, so truncated is set only when another entry really
        // exists. With max-keys 2, three entries give two entries and IsTruncated true; exactly
        // two entries give false.
        if (count == maxKeys) {
            truncated = true;
            break;
        }
        ++count;
        if (common) {
            rolledUp.insert(*common);
            prefixes += "<CommonPrefixes><Prefix>" + xmlEscape(*common) + "</Prefix></CommonPrefixes>";
            continue;
        }
        const Object& o = it->second;
        contents += "<Contents><Key>" + xmlEscape(key) + "</Key><LastModified>" + answerTime(o.lastModified) +
                    "</LastModified><ETag>" + xmlEscape(o.etag) + "</ETag><Size>" +
                    std::to_string(o.content.size()) + "</Size><Owner><ID>" + xmlEscape(options_.ownerID) +
                    "</ID><DisplayName>" + xmlEscape(options_.ownerName) +
                    "</DisplayName></Owner></Contents>";
    }
    // All Contents come before all CommonPrefixes, whatever the order of their keys.
    return xmlDocument("<ListBucketResult><Name>" + xmlEscape(name) + "</Name><Prefix>" + xmlEscape(prefix) +
                       "</Prefix><Marker>" + xmlEscape(marker) + "</Marker><MaxKeys>" +
                       std::to_string(maxKeys) + "</MaxKeys>" +
                       (delimiter.empty() ? "" : "<Delimiter>" + xmlEscape(delimiter) + "</Delimiter>") +
                       "<IsTruncated>" + (truncated ? "true" : "false") + "</IsTruncated>" + contents +
                       prefixes + "</ListBucketResult>");
}

HttpResponse ObjectStorageStandIn::object(const RecordedRequest& request, const std::string& bucketName,
                                          const std::string& key) {
    auto found = buckets_.find(bucketName);
    if (found == buckets_.end()) return errorDocument(404, "NoSuchBucket", "No bucket has this name.");
    auto& objects = found->second.objects;
    if (request.method == "PUT") {
        Object o;
        // The copy source "bucket/key" is split at the first slash, and the key part is unescaped.
        // The copy keeps the source's content, type and ETag, takes a new modification time, and
        // is answered with an XML result instead of a bare 200.
        if (auto source = request.header("x-amz-copy-source")) {
            auto slash = source->find('/');
            std::string sourceBucket = source->substr(0, slash);
            std::string sourceKey =
                slash == std::string::npos ? "" : percentUnescape(source->substr(slash + 1));
            auto b = buckets_.find(sourceBucket);
            if (b == buckets_.end() || !b->second.objects.count(sourceKey))
                return errorDocument(404, "NoSuchKey", "No object has this key.");
            o = b->second.objects.at(sourceKey);
            o.lastModified = platform::Clock::currentDate();
            objects[key] = o;
            return xmlDocument("<CopyObjectResult><LastModified>" + answerTime(o.lastModified) +
                               "</LastModified><ETag>" + xmlEscape(o.etag) + "</ETag></CopyObjectResult>");
        }
        // A PUT replaces any existing object. The ETag is the quoted MD5 hex of the body bytes,
        // and Content-Type defaults to application/octet-stream.
        o.content = request.bodyText();
        o.contentType = request.header("Content-Type").value_or("application/octet-stream");
        o.etag = "\"" + md5Hex(request.body) + "\"";
        o.lastModified = platform::Clock::currentDate();
        objects[key] = o;
        return HttpResponse::empty(200).header("ETag", o.etag);
    }
    if (request.method == "DELETE") {
        // Deleting a key that does not exist also answers 204.
        objects.erase(key);
        return HttpResponse::empty(204);
    }
    if (request.method != "GET" && request.method != "HEAD")
        return errorDocument(405, "MethodNotAllowed", "This method does not apply to this resource.");
    auto it = objects.find(key);
    if (it == objects.end()) {
        // A HEAD for a missing key gets a bare 404 without an error document.
        if (request.method == "HEAD") return HttpResponse::empty(404);
        return errorDocument(404, "NoSuchKey", "No object has this key.");
    }
    HttpResponse response;
    response.body = it->second.content;  // a HEAD answer keeps only its length
    // Last-Modified uses the HTTP date format, while listings use answerTime's format.
    return response.header("Content-Type", it->second.contentType)
        .header("ETag", it->second.etag)
        .header("Last-Modified", httpDate(it->second.lastModified));
}

}  // namespace testsupport
