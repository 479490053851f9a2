// Where a request meets credentials. Today a request sends none of its own accord and gives up at a
// challenge (code 3, "Authentication needed"), which is where a request that finds no credentials
// ends in any case; the authentication code replaces these bodies.
#include "http/HttpRequestInternal.h"

using namespace httprequest;

void HttpRequest::applyAuthorizationHeader() {}

void HttpRequest::attemptToApplyCredentialsAndResume() {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    if (error() || isCancelled()) return;
    cancelLoad();
    failWithError(authenticationError());
}

void HttpRequest::rememberPresentedBasicCredentials() {}

bool HttpRequest::isOriginOfOriginalURL(const platform::net::Url& url) const {
    auto original = originalURL();
    if (!original) original = this->url();
    return original && originOf(*original) == originOf(url);
}
