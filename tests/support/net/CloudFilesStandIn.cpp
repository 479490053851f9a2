/*
 * Serves an in-memory cloud-files account over TLS by routing every request that the loopback
 * server does not otherwise handle into handle(). handle checks authentication and the token, then
 * dispatches on the path to account, container, object or cdn, each of which switches on the
 * method. All of them read and change containers_ under mutex_, which handle holds for the whole
 * dispatch. The test-facing readers objectContent and objectMetadata take the same mutex. Listings
 * share page() for limit and marker, and they write XML with xmlEscape and listingTime.
 */
#include "support/net/CloudFilesStandIn.h"

#include "support/net/StandInText.h"

#include "net/Url.h"
#include "platform/Clock.h"
#include "platform/Random.h"

#include <algorithm>
#include <cstdlib>

namespace testsupport {

namespace {

// A certificate is issued by the given authority, so clients that trust that authority accept the
// server.
LoopbackHttpServer::Options tlsOptions(TestCertificateAuthority& authority) {
    LoopbackHttpServer::Options options;
    options.tls = authority.issue({});
    return options;
}

HttpResponse xml(std::string body) {
    return HttpResponse::text(200, std::move(body), "application/xml; charset=utf-8");
}

// Example: a date 123 microseconds past the second gives fraction "123", padded to "000123",
// yielding "2011-03-04T05:06:07.000123" once the trailing "Z" has been popped.
std::string listingTime(platform::Date date) {
    // "2011-03-04T05:06:07.123456": microseconds, no zone (UTC).
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count() % 1000000;
    std::string text = platform::rfc3339String(date);  // "2011-03-04T05:06:07Z"
    text.pop_back();
    std::string fraction = std::to_string(micros);
    return text + "." + std::string(6 - fraction.size(), '0') + fraction;
}

// The page of sorted names after marker, at most limit of them (0: all).
template <class Map, class Keep>
std::vector<typename Map::const_iterator> page(const Map& map, const std::map<std::string, std::string>& args,
                                               Keep keep) {
    // limit counts only the entries keep accepts, so a filtered listing still returns up to limit
    // matches.
    std::vector<typename Map::const_iterator> out;
    std::size_t limit = args.count("limit") ? std::strtoul(args.at("limit").c_str(), nullptr, 10) : 0;
    // upper_bound starts strictly after the marker: with names a, b, c, marker=a and limit=1 the
    // page is just b. A marker that names nothing still starts at the next name in sort order.
    auto it = args.count("marker") ? map.upper_bound(args.at("marker")) : map.begin();
    for (; it != map.end() && (limit == 0 || out.size() < limit); ++it)
        if (keep(*it)) out.push_back(it);
    return out;
}

}  // namespace

CloudFilesStandIn::CloudFilesStandIn(TestCertificateAuthority& authority)
    : CloudFilesStandIn(authority, Options{}) {}

// The token carries a fresh UUID, so tokens differ between instances. server_ is declared last, so
// it is built after, and destroyed before, the state its fallback reads through this.
CloudFilesStandIn::CloudFilesStandIn(TestCertificateAuthority& authority, Options options)
    : options_(std::move(options)),
      token_("token-" + platform::uuidString()),
      server_(tlsOptions(authority)) {
    server_.setFallback([this](const RecordedRequest& request) { return handle(request); });
}

std::string CloudFilesStandIn::authenticationURL() const {
    return server_.url("/v1.0");
}

// Takes mutex_ because handle changes containers_ from the server's request handling.
std::optional<std::string> CloudFilesStandIn::objectContent(const std::string& container,
                                                            const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto c = containers_.find(container);
    if (c == containers_.end()) return std::nullopt;
    auto o = c->second.objects.find(name);
    if (o == c->second.objects.end()) return std::nullopt;
    return o->second.content;
}

std::optional<std::string> CloudFilesStandIn::objectMetadata(const std::string& container,
                                                             const std::string& name,
                                                             const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto c = containers_.find(container);
    if (c == containers_.end()) return std::nullopt;
    auto o = c->second.objects.find(name);
    if (o == c->second.objects.end() || !o->second.metadata.count(key)) return std::nullopt;
    return o->second.metadata.at(key);
}

HttpResponse CloudFilesStandIn::handle(const RecordedRequest& request) {
    using platform::net::percentUnescape;
    // Split as written, so that an escaped "/" stays inside its name.
    std::string path(pathOf(request.target));
    if (path == "/v1.0") return authenticate(request);
    // The token check runs before any state is read, so an unauthenticated request touches
    // nothing.
    if (request.header("X-Auth-Token") != token_) return HttpResponse::text(401, "Unauthorized");

    std::lock_guard<std::mutex> lock(mutex_);
    for (std::string_view root : {"/v1/", "/cdn/"}) {
        std::string prefix = std::string(root) + options_.account;
        if (!path.starts_with(prefix)) continue;
        std::string rest = path.substr(prefix.size());
        // Both "/v1/AUTH_tester" and "/v1/AUTH_tester/" address the account; under /cdn/ they
        // address the listing, passed as an empty container name.
        if (rest.empty() || rest == "/") return root == "/v1/" ? account(request) : cdn(request, {});
        // A path such as "/v1/AUTH_testerX" matches the prefix but names another account; breaking
        // out of the loop gives 404.
        if (rest[0] != '/') break;
        rest.erase(0, 1);
        auto slash = rest.find('/');
        std::string containerName = percentUnescape(rest.substr(0, slash));
        if (root == "/cdn/")
            return slash == std::string::npos ? cdn(request, containerName) : HttpResponse::empty(404);
        if (slash == std::string::npos) return container(request, containerName);
        return object(request, containerName, percentUnescape(rest.substr(slash + 1)));
    }
    return HttpResponse::empty(404);
}

HttpResponse CloudFilesStandIn::authenticate(const RecordedRequest& request) {
    if (request.method != "GET" || request.header("X-Auth-User") != options_.username ||
        request.header("X-Auth-Key") != options_.apiKey)
        return HttpResponse::text(401, "Unauthorized");
    return HttpResponse::empty(204)
        .header("X-Auth-Token", token_)
        .header("X-Storage-Url", server_.url("/v1/" + options_.account))
        .header("X-CDN-Management-Url", server_.url("/cdn/" + options_.account));
}

// The account's byte count is the sum of every object's content length across all containers.
HttpResponse CloudFilesStandIn::account(const RecordedRequest& request) {
    if (request.method == "HEAD") {
        std::uint64_t bytes = 0;
        for (const auto& [name, c] : containers_)
            for (const auto& [key, o] : c.objects) bytes += o.content.size();
        return HttpResponse::empty(204)
            .header("X-Account-Container-Count", std::to_string(containers_.size()))
            .header("X-Account-Bytes-Used", std::to_string(bytes));
    }
    if (request.method != "GET") return HttpResponse::empty(405);
    auto args = queryArguments(queryOf(request.target));
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<account name=\"" +
                       xmlEscape(options_.account) + "\">\n";
    for (auto it : page(containers_, args, [](const auto&) { return true; })) {
        std::uint64_t bytes = 0;
        for (const auto& [key, o] : it->second.objects) bytes += o.content.size();
        body += "  <container><name>" + xmlEscape(it->first) + "</name><count>" +
                std::to_string(it->second.objects.size()) + "</count><bytes>" + std::to_string(bytes) +
                "</bytes></container>\n";
    }
    return xml(body + "</account>\n");
}

HttpResponse CloudFilesStandIn::container(const RecordedRequest& request, const std::string& name) {
    auto found = containers_.find(name);
    // found is looked up before PUT, and try_emplace leaves existing entries untouched. A PUT on
    // an existing container keeps its objects and answers 202 instead of 201.
    if (request.method == "PUT") {
        bool created = containers_.try_emplace(name).second;
        return HttpResponse::empty(created ? 201 : 202);
    }
    if (found == containers_.end()) return HttpResponse::empty(404);
    Container& c = found->second;
    if (request.method == "DELETE") {
        if (!c.objects.empty()) return HttpResponse::text(409, "The container still holds objects.");
        containers_.erase(found);
        return HttpResponse::empty(204);
    }
    if (request.method == "HEAD") {
        std::uint64_t bytes = 0;
        for (const auto& [key, o] : c.objects) bytes += o.content.size();
        return HttpResponse::empty(204)
            .header("X-Container-Object-Count", std::to_string(c.objects.size()))
            .header("X-Container-Bytes-Used", std::to_string(bytes));
    }
    if (request.method != "GET") return HttpResponse::empty(405);
    auto args = queryArguments(queryOf(request.target));
    std::string prefix = args.count("prefix") ? args.at("prefix") : "";
    std::optional<std::string> directory;
    // path="photos" becomes "photos/" and keeps "photos/a.jpg" but not "photos/2011/b.jpg". An
    // empty path keeps only names with no "/" at all. prefix is checked in addition to path.
    if (args.count("path")) directory = args.at("path").empty() ? "" : args.at("path") + "/";
    auto keep = [&](const auto& entry) {
        const std::string& key = entry.first;
        if (!key.starts_with(prefix)) return false;
        // path=: the objects directly in that pseudo-folder.
        if (directory)
            return key.starts_with(*directory) && key.find('/', directory->size()) == std::string::npos;
        return true;
    };
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container name=\"" + xmlEscape(name) + "\">\n";
    for (auto it : page(c.objects, args, keep)) {
        const Object& o = it->second;
        body += "  <object><name>" + xmlEscape(it->first) + "</name><hash>" + o.etag + "</hash><bytes>" +
                std::to_string(o.content.size()) + "</bytes><content_type>" + xmlEscape(o.contentType) +
                "</content_type><last_modified>" + listingTime(o.lastModified) +
                "</last_modified></object>\n";
    }
    return xml(body + "</container>\n");
}

HttpResponse CloudFilesStandIn::object(const RecordedRequest& request, const std::string& containerName,
                                       const std::string& name) {
    // The container must exist even for PUT: objects are never created in a missing container.
    auto found = containers_.find(containerName);
    if (found == containers_.end()) return HttpResponse::empty(404);
    auto& objects = found->second.objects;
    // A header counts as metadata only when its name runs past the 14-character prefix, which is
    // matched without regard to case. The key keeps the case it was sent with, and a later
    // duplicate header overwrites an earlier one.
    auto metadataOf = [](const RecordedRequest& r) {
        std::map<std::string, std::string> metadata;
        for (const auto& field : r.headers)
            if (field.name.size() > 14 &&
                platform::net::equalsIgnoringCase(field.name.substr(0, 14), "X-Object-Meta-"))
                metadata[field.name.substr(14)] = field.value;
        return metadata;
    };
    // PUT replaces the whole object, metadata included, and stamps the current date. The ETag it
    // answers is the MD5 of the raw body bytes.
    if (request.method == "PUT") {
        Object o;
        o.content = request.bodyText();
        o.etag = md5Hex(request.body);
        // A sent ETag that does not match rejects the upload before anything is stored.
        if (auto sent = request.header("ETag"); sent && *sent != o.etag)
            return HttpResponse::text(422, "Unprocessable Entity");
        o.contentType = request.header("Content-Type").value_or("application/octet-stream");
        o.metadata = metadataOf(request);
        o.lastModified = platform::Clock::currentDate();
        objects[name] = o;
        return HttpResponse::empty(201).header("ETag", o.etag);
    }
    auto it = objects.find(name);
    if (it == objects.end()) return HttpResponse::empty(404);
    Object& o = it->second;
    if (request.method == "DELETE") {
        objects.erase(it);
        return HttpResponse::empty(204);
    }
    // POST replaces the whole metadata set: keys it does not resend are dropped, and content is
    // unchanged.
    if (request.method == "POST") {
        o.metadata = metadataOf(request);
        return HttpResponse::empty(202);
    }
    if (request.method != "GET" && request.method != "HEAD") return HttpResponse::empty(405);
    HttpResponse response;
    response.body = o.content;  // a HEAD answer keeps only its length
    response.header("Content-Type", o.contentType)
        .header("ETag", o.etag)
        .header("Last-Modified", httpDate(o.lastModified));
    for (const auto& [key, value] : o.metadata) response.header("X-Object-Meta-" + key, value);
    return response;
}

// The URI depends only on the escaped container name, so repeated calls for the same container
// agree.
std::string CloudFilesStandIn::cdnURI(const std::string& container) const {
    return "https://cdn.files.test/" + platform::net::percentEscape(container);
}

// An empty containerName means the account-level content-delivery listing; any other name
// addresses that container's content-delivery settings.
HttpResponse CloudFilesStandIn::cdn(const RecordedRequest& request, const std::string& containerName) {
    if (containerName.empty()) {
        if (request.method != "GET") return HttpResponse::empty(405);
        auto args = queryArguments(queryOf(request.target));
        // Only the exact value "true" restricts the listing to enabled containers.
        bool enabledOnly = args.count("enabled_only") && args.at("enabled_only") == "true";
        std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<account name=\"" +
                           xmlEscape(options_.account) + "\">\n";
        // Only containers that were PUT on the content-delivery network are listed, whether or not
        // they are enabled now.
        auto keep = [&](const auto& entry) {
            return entry.second.cdnKnown && (!enabledOnly || entry.second.cdnEnabled);
        };
        for (auto it : page(containers_, args, keep)) {
            const Container& c = it->second;
            body += "  <container><name>" + xmlEscape(it->first) + "</name><cdn_enabled>" +
                    (c.cdnEnabled ? "True" : "False") + "</cdn_enabled><ttl>" + std::to_string(c.ttl) +
                    "</ttl><cdn_url>" + cdnURI(it->first) +
                    "</cdn_url><log_retention>False</log_retention>"
                    "<referrer_acl></referrer_acl><useragent_acl></useragent_acl></container>\n";
        }
        return xml(body + "</account>\n");
    }
    auto found = containers_.find(containerName);
    if (found == containers_.end()) return HttpResponse::empty(404);
    Container& c = found->second;
    auto ttlHeader = request.header("X-Ttl");
    if (request.method == "PUT") {
        c.cdnKnown = true;
        c.cdnEnabled = true;
        // PUT marks the container as known and enabled, with a default TTL of 86400 when no X-Ttl
        // is sent. A non-numeric X-Ttl parses as 0.
        c.ttl = ttlHeader ? std::strtol(ttlHeader->c_str(), nullptr, 10) : 86400;
        return HttpResponse::empty(201).header("X-Cdn-Uri", cdnURI(containerName));
    }
    // Before a first PUT the container does not exist on the content-delivery side, so POST, HEAD
    // and GET answer 404.
    if (!c.cdnKnown) return HttpResponse::empty(404);
    if (request.method == "POST") {
        if (ttlHeader) c.ttl = std::strtol(ttlHeader->c_str(), nullptr, 10);
        // Only the exact text "True" enables the container; any other value sent disables it, and
        // an absent header leaves it as it was.
        if (auto enabled = request.header("X-CDN-Enabled")) c.cdnEnabled = *enabled == "True";
        return HttpResponse::empty(202).header("X-Cdn-Uri", cdnURI(containerName));
    }
    if (request.method != "HEAD" && request.method != "GET") return HttpResponse::empty(405);
    // The service's mixed-case header names.
    return HttpResponse::empty(204)
        .header("X-Cdn-Enabled", c.cdnEnabled ? "True" : "False")
        .header("X-Ttl", std::to_string(c.ttl))
        .header("X-Cdn-Uri", cdnURI(containerName))
        .header("X-Cdn-Ssl-Uri", "https://ssl-cdn.files.test/" + platform::net::percentEscape(containerName));
}

}  // namespace testsupport
