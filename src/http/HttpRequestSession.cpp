// What requests remember for the session: the credentials that worked (one store for servers, one
// for proxies, under the session-credentials lock), the credential storage's protection spaces, and
// clearing the session. Credentials stay in memory: nothing here writes or logs them.
#include "http/HttpRequestInternal.h"

using platform::net::CredentialStorage;
using platform::net::ProtectionSpace;
using platform::net::URLCredential;
using namespace httprequest;

namespace {

struct SessionStores {
    std::recursive_mutex lock;  // the session-credentials lock
    std::vector<HttpSessionCredentials> servers;
    std::vector<HttpSessionCredentials> proxies;
};

SessionStores& stores() {
    static auto* made = new SessionStores;  // used until the process ends
    return *made;
}

void store(std::vector<HttpSessionCredentials>& list, HttpSessionCredentials record) {
    // Every record whose credentials compare equal is dropped before the new one is appended. The
    // list therefore keeps one record per credentials value, and the newest record sits last.
    std::erase_if(list, [&](const HttpSessionCredentials& r) { return r.credentials == record.credentials; });
    list.push_back(std::move(record));
}

// Unlike store, this drops only the first equal record. Nothing happens when none matches.
void removeFirst(std::vector<HttpSessionCredentials>& list, const HttpCredentials& credentials) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const HttpSessionCredentials& r) { return r.credentials == credentials; });
    if (it != list.end()) list.erase(it);
}

bool holds(const HttpCredentials& credentials, const std::string& user, const std::string& password) {
    // The record's credentials agree only when both the username and the password keys are present
    // and both equal the request's values. A missing key never matches.
    auto u = credentials->find(platform::net::kHttpAuthenticationUsername);
    auto p = credentials->find(platform::net::kHttpAuthenticationPassword);
    return u != credentials->end() && p != credentials->end() && u->second == user && p->second == password;
}

}  // namespace

// ---------------------------------------------------------------- Session stores

std::vector<HttpSessionCredentials> HttpRequest::sessionCredentialsStore() {
    // The list is returned by value, so callers get a snapshot taken under the lock that later
    // stores cannot change.
    std::lock_guard<std::recursive_mutex> lock(stores().lock);
    return stores().servers;
}

std::vector<HttpSessionCredentials> HttpRequest::sessionProxyCredentialsStore() {
    std::lock_guard<std::recursive_mutex> lock(stores().lock);
    return stores().proxies;
}

void HttpRequest::storeAuthenticationCredentialsInSessionStore(HttpSessionCredentials record) {
    std::lock_guard<std::recursive_mutex> lock(stores().lock);
    store(stores().servers, std::move(record));
}

void HttpRequest::storeProxyAuthenticationCredentialsInSessionStore(HttpSessionCredentials record) {
    std::lock_guard<std::recursive_mutex> lock(stores().lock);
    store(stores().proxies, std::move(record));
}

// Matching is by credentials value alone; the URL and realm of the record play no part.
void HttpRequest::removeAuthenticationCredentialsFromSessionStore(const HttpCredentials& credentials) {
    std::lock_guard<std::recursive_mutex> lock(stores().lock);
    removeFirst(stores().servers, credentials);
}

void HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(const HttpCredentials& credentials) {
    std::lock_guard<std::recursive_mutex> lock(stores().lock);
    removeFirst(stores().proxies, credentials);
}

std::optional<HttpSessionCredentials> HttpRequest::findSessionAuthenticationCredentials() const {
    // A request without a URL never finds session credentials.
    auto target = url();
    if (!target) return std::nullopt;
    std::string realm = authenticationRealm();
    auto user = username(), pass = password();
    std::lock_guard<std::recursive_mutex> lock(stores().lock);
    // Holds the first same-origin record that passed the realm and user checks. It is used only if
    // no record matches the URL exactly.
    const HttpSessionCredentials* close = nullptr;
    for (const auto& record : stores().servers) {
        if (!record.url) continue;
        bool exact = *record.url == *target;
        bool near = !exact && !close && record.url->host() == target->host() &&
                    record.url->port() == target->port() && record.url->scheme() == target->scheme();
        if (!exact && !near) continue;
        // A request without a realm, or a record without one, accepts any realm.
        bool realmAgrees =
            realm.empty() || !record.authenticationRealm || *record.authenticationRealm == realm;
        // When the request lacks either a username or a password, the record's credentials are not
        // compared with it.
        bool userAgrees = !user || !pass || holds(record.credentials, *user, *pass);
        if (!realmAgrees || !userAgrees) continue;
        if (exact) return record;
        // The pointer stays valid until the function returns because the lock is held and the list
        // is not changed meanwhile.
        close = &record;
    }
    if (close) return *close;
    return std::nullopt;
}

std::optional<HttpSessionCredentials> HttpRequest::findSessionProxyAuthenticationCredentials() const {
    // Proxy records match on host and port only; unlike server records, no realm or user check is
    // made.
    std::string host = proxyHost();
    std::lock_guard<std::recursive_mutex> lock(stores().lock);
    for (const auto& record : stores().proxies)
        if (record.host == host && record.port == proxyPort_) return record;
    return std::nullopt;
}

void HttpRequest::clearSession() {
    {
        // Only the server store is emptied; the proxy store is left as it is. The lock is released
        // before the cookies and cache are touched.
        std::lock_guard<std::recursive_mutex> lock(stores().lock);
        stores().servers.clear();
    }
    // Passing an empty list makes setSessionCookies delete every remembered session cookie from
    // the shared cookie storage.
    setSessionCookies({});
    // When no default cache is set, this step is skipped.
    if (auto* cache = defaultCache()) cache->clearCachedResponsesForStoragePolicy(CacheStorageSession);
}

// ---------------------------------------------------------------- Credential storage

void HttpRequest::saveCredentialsForHost(const URLCredential& credential, const std::string& host, int port,
                                         const std::string& protocol, const std::string& realm) {
    // The credential becomes the default for the server protection space built from host, port,
    // protocol and realm. savedCredentialsForHost and removeCredentialsForHost must pass the same
    // four values to find it again.
    CredentialStorage::sharedCredentialStorage().setDefaultCredential(
        credential, ProtectionSpace::server(host, port, protocol, realm));
}

void HttpRequest::saveCredentialsForProxy(const URLCredential& credential, const std::string& host, int port,
                                          const std::string& realm) {
    // Proxy spaces have no protocol; only host, port and realm identify them.
    CredentialStorage::sharedCredentialStorage().setDefaultCredential(
        credential, ProtectionSpace::httpProxy(host, port, realm));
}

std::optional<URLCredential> HttpRequest::savedCredentialsForHost(const std::string& host, int port,
                                                                  const std::string& protocol,
                                                                  const std::string& realm) {
    return CredentialStorage::sharedCredentialStorage().defaultCredential(
        ProtectionSpace::server(host, port, protocol, realm));
}

std::optional<URLCredential> HttpRequest::savedCredentialsForProxy(const std::string& host, int port,
                                                                   const std::string&,
                                                                   const std::string& realm) {
    return CredentialStorage::sharedCredentialStorage().defaultCredential(
        ProtectionSpace::httpProxy(host, port, realm));
}

void HttpRequest::removeCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                           const std::string& realm) {
    auto space = ProtectionSpace::server(host, port, protocol, realm);
    auto& storage = CredentialStorage::sharedCredentialStorage();
    // Only the default credential of the space is removed. If the space has none, nothing happens.
    if (auto credential = storage.defaultCredential(space)) storage.removeCredential(*credential, space);
}

void HttpRequest::removeCredentialsForProxy(const std::string& host, int port, const std::string& realm) {
    auto space = ProtectionSpace::httpProxy(host, port, realm);
    auto& storage = CredentialStorage::sharedCredentialStorage();
    if (auto credential = storage.defaultCredential(space)) storage.removeCredential(*credential, space);
}
