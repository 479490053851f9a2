// What a request asks of a download cache: whether cached data may stand in for the response,
// the cached headers and body, storing a finished response, and moving an expiry on after the
// server confirmed it. HttpDownloadCache implements it on disk; a request reaches its cache only
// through this interface, and does not own it (the cache outlives its requests).
#pragma once

#include "http/HttpHeaders.h"
#include "net/Url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class HttpRequest;

// Cache policy bits carried by a request (0: the cache's default) and by the cache.
enum HttpCachePolicy : int {
    CachePolicyUseDefault = 0,
    CachePolicyNoRead = 1,
    CachePolicyNoWrite = 2,
    CachePolicyRevalidateWhenStale = 4,
    CachePolicyRevalidateAlways = 8,
    CachePolicyPreferCache = 16,
    CachePolicyCacheOnly = 32,
    CachePolicyFallbackOnFailure = 64,
};

// Which store keeps a response.
enum HttpCacheStoragePolicy : int { CacheStorageSession = 0, CacheStoragePermanent = 1 };

// The cached header that carries the stored response's status code.
inline constexpr const char* kCachedStatusCodeHeader = "X-HttpRequest-Response-Status-Code";

class HttpCacheDelegate {
public:
    virtual ~HttpCacheDelegate() = default;

    virtual int defaultCachePolicy() const = 0;
    virtual void setDefaultCachePolicy(int policy) = 0;

    virtual bool canUseCachedDataForRequest(HttpRequest& request) = 0;
    virtual bool isCachedDataCurrentForRequest(HttpRequest& request) = 0;
    virtual void storeResponseForRequest(HttpRequest& request, double maxAge) = 0;
    virtual void updateExpiryForRequest(HttpRequest& request, double maxAge) = 0;

    virtual std::optional<HttpHeaders> cachedResponseHeadersForURL(const platform::net::Url& url) = 0;
    virtual std::optional<std::vector<std::uint8_t>> cachedResponseDataForURL(
        const platform::net::Url& url) = 0;
    virtual std::optional<std::string> pathToCachedResponseHeadersForURL(const platform::net::Url& url) = 0;
    virtual std::optional<std::string> pathToCachedResponseDataForURL(const platform::net::Url& url) = 0;
    virtual std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(HttpRequest& request) = 0;
    virtual std::optional<std::string> pathToStoreCachedResponseDataForRequest(HttpRequest& request) = 0;

    virtual void removeCachedDataForURL(const platform::net::Url& url) = 0;
    virtual void removeCachedDataForRequest(HttpRequest& request) = 0;
    virtual void clearCachedResponsesForStoragePolicy(int storagePolicy) = 0;
};
