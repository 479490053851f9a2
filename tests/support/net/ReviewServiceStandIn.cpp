#include "support/net/ReviewServiceStandIn.h"

#include "net/Resolver.h"
#include "net/Url.h"
#include "platform/Digest.h"

namespace testsupport {

namespace {

// The leaf names "localhost" and both service names, so a client that trusts the authority accepts
// the server whichever of them it dials.
LoopbackHttpServer::Options tlsFor(TestCertificateAuthority& authority) {
    LoopbackHttpServer::Options options;
    LeafOptions leaf;
    leaf.dnsNames = {"localhost", ReviewServiceStandIn::kServiceName, ReviewServiceStandIn::kForeignName};
    options.tls = authority.issue(leaf);
    return options;
}

HttpResponse html(int status, const std::string& body) {
    return HttpResponse::text(status, body, "text/html; charset=utf-8");
}

}  // namespace

ReviewServiceStandIn::ReviewServiceStandIn(TestCertificateAuthority& authority, std::string apiKey,
                                           std::string app)
    : apiKey_(std::move(apiKey)), app_(std::move(app)), server_(tlsFor(authority)) {
    // The foreign name reaches this same server, so the "foreign" host differs from the service
    // only by its host name and not by its address or port.
    platform::net::Resolver::setOverride(kServiceName, {"127.0.0.1"});
    platform::net::Resolver::setOverride(kForeignName, {"127.0.0.1"});
    server_.on("GET", "/connect/review", [this](const RecordedRequest& request) {
        const auto query = queryOf(request.target);
        const auto hash = query.find("hash"), app = query.find("app");
        // Both keys must be present and match as exact strings, so the hash must be in the same
        // hex case that hexHash produces. For example, key "k" and app "a" need hash = MD5 hex of
        // "ka".
        const bool good =
            hash != query.end() && app != query.end() && app->second == app_ &&
            hash->second == platform::Digest::hexHash(platform::Digest::Algorithm::MD5, apiKey_ + app_);
        if (!good) return html(403, "<title>Refused</title><h1>Unknown application</h1>");
        return html(200, reviewPage(request));
    });
    server_.on("GET", "/connect/about", [](const RecordedRequest&) {
        return html(200, "<title>About Critic</title><h1>About Critic</h1><p>Reviews of applications.</p>");
    });
    server_.on("GET", "/connect/redirect", [this](const RecordedRequest&) {
        // The Location is built per request from foreignHost(), so it carries the port the server
        // actually listens on.
        return HttpResponse::text(302, "moved").header("Location", foreignHost() + "/elsewhere");
    });
    server_.on("GET", "/elsewhere", [](const RecordedRequest&) {
        // These links use actionLink, so they have the same form as the review page's links but
        // arrive from the foreign host.
        return html(200, "<title>Elsewhere</title><p><a href='" + actionLink("saveusertoken", "stolen") +
                             "'>token</a> <a href='" + actionLink("hashreview", "abc") +
                             "'>hash</a> <a href='" + actionLink("finished") + "'>finished</a></p>");
    });
    server_.on("POST", "/connect/echo", [](const RecordedRequest& request) {
        return HttpResponse::text(200, request.bodyText(), "text/plain; charset=utf-8");
    });
}

ReviewServiceStandIn::~ReviewServiceStandIn() {
    platform::net::Resolver::removeOverride(kServiceName);
    platform::net::Resolver::removeOverride(kForeignName);
}

std::string ReviewServiceStandIn::host() const {
    const std::string url = server_.url("/", kServiceName);
    return url.substr(0, url.size() - 1);
}

std::string ReviewServiceStandIn::foreignHost() const {
    const std::string url = server_.url("/", kForeignName);
    return url.substr(0, url.size() - 1);
}

std::string ReviewServiceStandIn::actionLink(const std::string& action, const std::string& argument) {
    return "x-criticconnect://" + action + (argument.empty() ? "" : "/" + argument);
}

std::map<std::string, std::string> ReviewServiceStandIn::queryOf(const std::string& target) {
    std::map<std::string, std::string> values;
    const auto mark = target.find('?');
    // A target without '?' yields an empty map.
    if (mark == std::string::npos) return values;
    std::string_view rest(target);
    rest.remove_prefix(mark + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const auto equals = pair.find('=');
        // Key and value are decoded separately after splitting, so an escaped '&' or '=' does not
        // split a pair. A piece without '=' maps to "", and a repeated key keeps its last value:
        // "?a=1&b&a=2" gives a="2", b="".
        values[platform::net::percentUnescape(pair.substr(0, equals))] =
            equals == std::string_view::npos ? "" : platform::net::percentUnescape(pair.substr(equals + 1));
        // The last pair has no '&' after it; substr(0, npos) already took the whole rest.
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return values;
}

std::string ReviewServiceStandIn::reviewPage(const RecordedRequest&) const {
    std::string page =
        "<title>Review QAX</title><h1>Review QAX</h1><p>How do you like the converter? Tell the others in a "
        "few words.</p><ul>";
    const std::pair<const char*, const char*> links[] = {
        {"Send my review", "finished"},
        {"Not now", "cancel"},
        {"Close", "closedialog"},
        {"Remember me", "saveusertoken/tok-123"},
        {"Sign my review", "hashreview/abc"},
        {"Something new", "unknownaction/x"},
    };
    for (const auto& [text, action] : links)
        page += "<li><a href='x-criticconnect://" + std::string(action) + "'>" + text + "</a></li>";
    // The only link that is not an action points at the foreign host's /elsewhere.
    page += "<li><a href='" + foreignHost() + "/elsewhere'>Another site</a></li></ul>";
    return page;
}

}  // namespace testsupport
