// The on-disk cache of HTTP responses: the HttpCacheDelegate that requests ask before they go to the
// network, tell when a response has arrived, and tell again when the server confirmed a cached one.
//
// Layout under the storage folder (created private to the user):
//   SessionStore/    emptied whenever the storage folder is set, so it lasts one run of the process
//   PermanentStore/  kept until cleared
// Each cached URL is two files in one store: KEY.cachedheaders, an XML property list of the response
// headers plus "X-HttpRequest-Expires" (seconds since 1970, when an expiry was known) and
// "X-HttpRequest-Response-Status-Code"; and KEY.<extension>, the decoded body. KEY is the upper-case
// MD5 of the URL without one trailing "/". The body is written before the headers and a headers file
// without its body reads as not cached, so an interrupted store never serves a torn body. Each store is a
// folder of the program's own (platform::OwnFolder): anything but a regular file with one name in a slot
// reads as not cached (never followed, never waited on), and a store sets it aside rather than write
// through it; emptying a store removes its files alone. A store holds its folder's lock, taken only when
// free: a response another process is storing in the same folder at that moment is not stored here too.
// The first store of a process in a folder sweeps what stores killed midway left there.
//
// Every method may be called from any thread; one recursive lock guards the fields and the files.
// Folder errors are HttpException values named "FileExistsAtCachePath", "FailedToCreateCacheDirectory",
// "FailedToTraverseCacheDirectory" and "FailedToRemoveCacheFile", thrown after the lock is released.
#pragma once

#include "http/HttpCacheDelegate.h"
#include "platform/Clock.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class HttpDownloadCache : public HttpCacheDelegate {
public:
    // Obeys the server's caching headers; default policy CachePolicyRevalidateWhenStale; no storage
    // folder until one is set.
    HttpDownloadCache();

    // The process-wide cache, stored under Folders::caches()/HttpRequestCache.
    static HttpDownloadCache& sharedCache();
    // Path extensions whose bodies are stored with the extension "html".
    static const std::vector<std::string>& fileExtensionsToHandleAsHTML();
    // No when the whole "Cache-Control" value is "no-cache" or "no-store", or the whole "Pragma"
    // value is "no-cache" (any case).
    static bool serverAllowsResponseCachingForRequest(HttpRequest& request);
    // The file name stem of url's entry; nullopt for an empty URL text.
    static std::optional<std::string> keyForURL(const platform::net::Url& url);

    std::optional<std::string> storagePath() const;
    // Empties the session store of the old folder, then makes the new folder and its two stores
    // (mode 0700) and empties its session store. An empty path leaves the cache without a folder.
    void setStoragePath(const std::string& path);
    int defaultCachePolicy() const override;
    // 0 stores CachePolicyRevalidateWhenStale.
    void setDefaultCachePolicy(int policy) override;
    bool shouldRespectCacheControlHeaders() const { return shouldRespectCacheControlHeaders_; }
    void setShouldRespectCacheControlHeaders(bool respect) { shouldRespectCacheControlHeaders_ = respect; }
    std::recursive_mutex& accessLock() const { return accessLock_; }

    // When a response stored now expires: now plus maxAge when it is not 0, else the "max-age" of
    // "Cache-Control", else "Expires"; nullopt without any.
    std::optional<platform::Clock::Date> expiryDateForRequest(HttpRequest& request, double maxAge) const;

    bool canUseCachedDataForRequest(HttpRequest& request) override;
    bool isCachedDataCurrentForRequest(HttpRequest& request) override;
    void storeResponseForRequest(HttpRequest& request, double maxAge) override;
    void updateExpiryForRequest(HttpRequest& request, double maxAge) override;

    std::optional<HttpHeaders> cachedResponseHeadersForURL(const platform::net::Url& url) override;
    std::optional<std::vector<std::uint8_t>> cachedResponseDataForURL(const platform::net::Url& url) override;
    std::optional<std::string> pathToCachedResponseHeadersForURL(const platform::net::Url& url) override;
    std::optional<std::string> pathToCachedResponseDataForURL(const platform::net::Url& url) override;
    std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(HttpRequest& request) override;
    std::optional<std::string> pathToStoreCachedResponseDataForRequest(HttpRequest& request) override;
    // The file of that name in the session store, else in the permanent store; nullopt when neither exists.
    std::optional<std::string> pathToFile(const std::string& fileName);

    void removeCachedDataForURL(const platform::net::Url& url) override;
    void removeCachedDataForRequest(HttpRequest& request) override;
    // Deletes every entry of the session store (0) or the permanent store (any other value).
    void clearCachedResponsesForStoragePolicy(int storagePolicy) override;

private:
    struct FoundFile;
    struct Entry;
    struct ParsedHeaders;

    std::optional<std::string> storePathForRequest(HttpRequest& request, const std::string& fileName);
    std::optional<FoundFile> findFile(const std::string& fileName);
    // A URL's headers (parsed) and body, both present; nullopt otherwise.
    std::optional<Entry> findEntry(const platform::net::Url& url);
    bool isCurrent(HttpRequest& request, const Entry& entry);

    mutable std::recursive_mutex accessLock_;
    // Headers files already parsed, each with the identity of the file it was read from (a store
    // renames new files into place, so a changed file has a new identity).
    std::map<std::string, std::shared_ptr<const ParsedHeaders>> parsedHeaders_;
    std::string storagePath_;  // empty: none
    int defaultCachePolicy_ = CachePolicyRevalidateWhenStale;
    std::atomic<bool> shouldRespectCacheControlHeaders_{true};
};
