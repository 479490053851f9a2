/*
 * Keeps at most one default credential per protection space in a map ordered by the space's key
 * tuple, behind one mutex that every method takes. Spaces that differ in any key field, such as
 * the proxy flag or the authentication method, are separate entries. httpProxy reuses server and
 * then sets isProxy, so a proxy and a server with equal fields never collide.
 */
#include "net/CredentialStorage.h"

namespace platform::net {

ProtectionSpace ProtectionSpace::server(std::string host, int port, std::string protocol, std::string realm) {
    ProtectionSpace space;
    space.host = std::move(host);
    space.port = port;
    space.protocol = std::move(protocol);
    space.realm = std::move(realm);
    return space;
}

ProtectionSpace ProtectionSpace::httpProxy(std::string host, int port, std::string realm) {
    ProtectionSpace space = server(std::move(host), port, kProtectionSpaceHTTPProxy, std::move(realm));
    space.isProxy = true;
    return space;
}

CredentialStorage& CredentialStorage::sharedCredentialStorage() {
    static CredentialStorage* storage = new CredentialStorage;  // used until the process ends
    return *storage;
}

void CredentialStorage::setDefaultCredential(const URLCredential& credential, const ProtectionSpace& space) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaults_.insert_or_assign(space, credential);
}

std::optional<URLCredential> CredentialStorage::defaultCredential(const ProtectionSpace& space) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = defaults_.find(space);
    if (it == defaults_.end()) return std::nullopt;
    return it->second;
}

void CredentialStorage::removeCredential(const URLCredential& credential, const ProtectionSpace& space) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = defaults_.find(space);
    // Only the user name is compared, so a stored ("ann", "old") is removed by ("ann", "new"),
    // while a different user leaves it in place.
    if (it != defaults_.end() && it->second.user == credential.user) defaults_.erase(it);
}

void CredentialStorage::removeAllCredentials() {
    std::lock_guard<std::mutex> lock(mutex_);
    defaults_.clear();
}

std::size_t CredentialStorage::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return defaults_.size();
}

}  // namespace platform::net
