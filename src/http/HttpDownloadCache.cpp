/*
 * Keeps HTTP responses on disk as pairs of files named by a hash of the URL, in a session store
 * and a permanent store under one storage folder. Lookups go through findFile, which accepts only
 * a regular file with a single link, and through findEntry, which pairs a headers file with its
 * body and caches the parsed headers by path and file stamp. storeResponseForRequest filters
 * responses by status, credentials and cache headers, then takes the store's folder lock. It
 * removes the old headers, writes the body, and writes the new headers last.
 * canUseCachedDataForRequest and isCurrent weigh the policy bits, the validators and the stored
 * expiry. Methods that touch fields or files hold the recursive accessLock_, and folder errors are
 * built under it but thrown after it is released.
 */
#include "http/HttpDownloadCache.h"

#include "http/HttpException.h"
#include "http/HttpRequest.h"
#include "platform/Digest.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/OwnFolder.h"
#include "platform/PropertyList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;
using platform::Value;
using platform::net::Url;

namespace {

// Folder names under the storage path; a request's storage policy picks which one it writes to.
constexpr const char* kSessionStore = "SessionStore";
constexpr const char* kPermanentStore = "PermanentStore";
constexpr const char* kHeadersExtension = "cachedheaders";
constexpr const char* kExpiresHeader = "X-HttpRequest-Expires";

// The body file's extension. Only a short run of letters and digits is kept, so that a URL never
// picks a file name that leaves the store or clashes with the headers file.
std::string bodyExtension(const Url& url) {
    std::string extension = url.pathExtension();
    bool plain = !extension.empty() && extension.size() <= 16 &&
                 std::all_of(extension.begin(), extension.end(), [](char c) {
                     return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                 });
    // An empty, over-long or non-alphanumeric extension falls back to "html": "/img.png" keeps
    // "png", while "/page" and "/a.b-c" both give "html".
    if (!plain) return "html";
    const auto& html = HttpDownloadCache::fileExtensionsToHandleAsHTML();
    // Compared lower-cased, so "/index.PHP" is stored as KEY.html.
    if (std::find(html.begin(), html.end(), platform::net::asciiLowercase(extension)) != html.end())
        return "html";
    return extension;
}

// "KEY.cachedheaders"; nullopt only when keyForURL has no key.
std::optional<std::string> headersFileName(const Url& url) {
    auto key = HttpDownloadCache::keyForURL(url);
    if (!key) return std::nullopt;
    return *key + "." + kHeadersExtension;
}

// The body's name depends on the URL's path extension as well as on the key, so the body of
// "/a.png" and the body of "/a" are different files.
std::optional<std::string> bodyFileName(const Url& url) {
    auto key = HttpDownloadCache::keyForURL(url);
    if (!key) return std::nullopt;
    return *key + "." + bodyExtension(url);
}

// Whether name is that of a file of a store: KEY (32 upper-case hexadecimal digits), ".", then the
// headers' extension or a body's (1 to 16 letters and digits).
bool isStoreFileName(std::string_view name) {
    constexpr std::size_t kKey = 32;
    auto upperHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    auto alphanumeric = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    // 34 is the 32-digit key, the dot and a one-character extension; 49 is the key, the dot and 16
    // characters, the same cap that bodyExtension keeps.
    if (name.size() < kKey + 2 || name.size() > kKey + 17 || name[kKey] != '.') return false;
    const std::string_view key = name.substr(0, kKey), extension = name.substr(kKey + 1);
    return std::all_of(key.begin(), key.end(), upperHex) &&
           std::all_of(extension.begin(), extension.end(), alphanumeric);
}

// A store of the cache (SessionStore, PermanentStore): a folder of the program's own, whose files are
// the entries' headers and bodies.
platform::OwnFolder storeFolder(const fs::path& store) {
    // isStoreFileName is handed to OwnFolder as the test of which names in the folder belong to
    // the cache.
    return platform::OwnFolder(store, {"the HTTP cache", isStoreFileName});
}

platform::OwnFolder storeFolderOf(const std::string& file) {
    // The store is the file's parent folder, so each helper below works on the store that the path
    // names.
    return storeFolder(fs::path(file).parent_path());
}

std::string nameOf(const std::string& file) {
    return fs::path(file).filename().string();
}

std::optional<Value::Dictionary> readHeadersFile(const std::string& path) {
    // The read is capped at kPropertyListFileMaxBytes. Anything but a found regular file, a parse
    // failure or a top-level value that is not a dictionary all give nullopt.
    const auto read = storeFolderOf(path).read(nameOf(path), platform::kPropertyListFileMaxBytes);
    if (read.found != platform::OwnFolder::Found::File) return std::nullopt;
    auto value = platform::parsePropertyList(read.bytes);
    if (!value || !value->isDictionary()) return std::nullopt;
    return value->asDictionary();
}

bool writeStoreFile(const std::string& path, std::string_view bytes) {
    return storeFolderOf(path).write(nameOf(path), bytes);
}

bool writeHeadersFile(const std::string& path, const Value& headers) {
    // If serialization fails, nothing is written and false is returned.
    const auto bytes = platform::serializePropertyList(headers, platform::PlistFormat::Xml);
    return bytes && writeStoreFile(path, *bytes);
}

// The lock of the store that file is in, which every writer of a store holds; nullptr when another
// holds it now (nothing is waited for). The first lock of a process in a store sweeps it.
std::unique_ptr<platform::FolderLock> lockStoreOf(const std::string& file) {
    // lockIfFree does not wait. A null result makes the callers skip the store or the update
    // rather than block.
    auto lock = std::make_unique<platform::FolderLock>(storeFolderOf(file).lockIfFree());
    if (!lock->held()) return nullptr;
    return lock;
}

// Copies source (a downloaded file, read as a regular file only) over destination through a temporary
// file beside it.
bool copyFileAtomically(const std::string& source, const std::string& destination) {
    // O_NONBLOCK keeps the open from waiting on a FIFO. The fstat check below then refuses
    // anything that is not a regular file before a writer is created.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0) return false;
    struct stat info {};
    auto writer = ::fstat(in, &info) == 0 && S_ISREG(info.st_mode)
                      ? storeFolderOf(destination).writer(nameOf(destination))
                      : nullptr;
    bool copied = writer != nullptr;
    // The file is copied in 64 KiB chunks. An EINTR read is retried, a read of 0 ends the copy
    // with success, and any other failure stops it.
    std::vector<char> chunk(1 << 16);
    while (copied) {
        const ssize_t got = ::read(in, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        copied = writer->write(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
    ::close(in);
    // commit runs only when every chunk was written; on any failure it is never reached.
    return copied && writer->commit();
}

// Makes folder (mode 0700, its parents as usual) unless a folder is there; the error to raise otherwise.
std::optional<HttpException> makeFolder(const fs::path& folder) {
    // Errors go to an error_code, so the filesystem calls here never throw; the final is_directory
    // test alone decides between success and failure.
    std::error_code error;
    auto status = fs::status(folder, error);
    if (fs::is_directory(status)) return std::nullopt;
    if (fs::exists(status))
        return HttpException("FileExistsAtCachePath", "Cannot create a directory for the cache at '" +
                                                          folder.string() +
                                                          "', because a file already exists");
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
    // Only the last folder is made with mode 0700, so that mode holds for it. EEXIST is tolerated
    // in case another process made the folder first.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) error.assign(errno, std::generic_category());
    if (!fs::is_directory(folder, error))
        return HttpException("FailedToCreateCacheDirectory",
                             "Failed to create a directory for the cache at '" + folder.string() + "'");
    return std::nullopt;
}

// Removes the store's files, and only those: what else stands at an entry's name (a person's folder) is
// set aside whole, and names that are none of the cache's stay.
std::optional<HttpException> clearStore(const fs::path& store) {
    std::error_code error;
    // A store that is missing has nothing to clear and is not an error.
    if (!fs::is_directory(store, error)) return std::nullopt;
    std::string why;
    if (!storeFolder(store).clear(&why))
        return HttpException("FailedToRemoveCacheFile",
                             "Failed to remove cached data at path '" + store.string() + "': " + why);
    return std::nullopt;
}

// The request carried credentials: what came back may be private to that user.
bool sentAuthorization(HttpRequest& request) {
    // Credentials are looked for both in the headers set on the request and in the request its
    // read stream sent.
    if (headerValue(request.requestHeaders(), "Authorization")) return true;
    const auto& stream = request.readStream();
    return stream && stream->request().headerField("Authorization");
}

double secondsSince1970(platform::Clock::Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// When the parsed-headers map reaches this size it is emptied whole rather than trimmed.
constexpr std::size_t kMaximumParsedHeaders = 512;

}  // namespace

struct HttpDownloadCache::FoundFile {
    // path is the candidate slot; info is the lstat result that accepted it, and findEntry builds
    // the file stamp from it.
    std::string path;
    struct stat info;
};

struct HttpDownloadCache::ParsedHeaders {
    // Held through a shared_ptr to const, so an Entry already handed out stays valid when
    // parsedHeaders_ is cleared or replaced.
    platform::FileStamp stamp;  // of the file parsed
    Value::Dictionary values;
};

struct HttpDownloadCache::Entry {
    std::string headersPath;
    std::string dataPath;
    std::shared_ptr<const ParsedHeaders> headers;
};

// ---------------------------------------------------------------- Class-wide

HttpDownloadCache::HttpDownloadCache() = default;

// If setStoragePath throws, the exception leaves the initializer, and, as C++ does for
// function-local statics, a later call runs the initializer again.
HttpDownloadCache& HttpDownloadCache::sharedCache() {
    // Never destroyed: requests on the network thread may still use it while the process ends.
    static HttpDownloadCache* cache = [] {
        auto* made = new HttpDownloadCache;
        made->setStoragePath((platform::Folders::caches() / "HttpRequestCache").string());
        return made;
    }();
    return *cache;
}

const std::vector<std::string>& HttpDownloadCache::fileExtensionsToHandleAsHTML() {
    static const std::vector<std::string> extensions = {"asp", "aspx", "jsp", "php", "rb", "py", "pl", "cgi"};
    return extensions;
}

// Whole-value comparisons only: "no-cache, max-age=0" is not matched here. A request without
// response headers counts as allowed.
bool HttpDownloadCache::serverAllowsResponseCachingForRequest(HttpRequest& request) {
    auto headers = request.responseHeaders().value_or(HttpHeaders{});
    auto cacheControl = platform::net::asciiLowercase(headerValue(headers, "Cache-Control").value_or(""));
    if (cacheControl == "no-cache" || cacheControl == "no-store") return false;
    return platform::net::asciiLowercase(headerValue(headers, "Pragma").value_or("")) != "no-cache";
}

std::optional<std::string> HttpDownloadCache::keyForURL(const Url& url) {
    std::string text = url.absoluteString();
    if (text.empty()) return std::nullopt;
    if (text.back() == '/') text.pop_back();
    std::string key = platform::Digest::hexHash(platform::Digest::Algorithm::MD5, text);
    // Lower-case hex letters are raised, so the key passes isStoreFileName's A-F test.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
    return key;
}

// ---------------------------------------------------------------- Settings

std::optional<std::string> HttpDownloadCache::storagePath() const {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    if (storagePath_.empty()) return std::nullopt;
    return storagePath_;
}

void HttpDownloadCache::setStoragePath(const std::string& path) {
    std::optional<HttpException> failure;
    {
        std::lock_guard<std::recursive_mutex> lock(accessLock_);
        // The old folder's session store is emptied first. If that fails, storagePath_ keeps its
        // old value and the error is thrown.
        if (!storagePath_.empty()) failure = clearStore(fs::path(storagePath_) / kSessionStore);
        if (!failure) {
            // storagePath_ takes the new path before the folders are made, so a failure further
            // down leaves this path in place.
            storagePath_ = path;
            if (!path.empty()) {
                for (const fs::path& folder :
                     {fs::path(path), fs::path(path) / kSessionStore, fs::path(path) / kPermanentStore}) {
                    if ((failure = makeFolder(folder))) break;
                }
                // Emptying the new session store makes it start empty on every setStoragePath,
                // which is what limits it to one run.
                if (!failure) failure = clearStore(fs::path(path) / kSessionStore);
            }
        }
    }
    if (failure) throw *failure;
}

int HttpDownloadCache::defaultCachePolicy() const {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    return defaultCachePolicy_;
}

void HttpDownloadCache::setDefaultCachePolicy(int policy) {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    // CachePolicyUseDefault is never kept, so canUseCachedDataForRequest gets a real policy when
    // it resolves the default.
    defaultCachePolicy_ = policy == CachePolicyUseDefault ? CachePolicyRevalidateWhenStale : policy;
}

std::optional<platform::Clock::Date> HttpDownloadCache::expiryDateForRequest(HttpRequest& request,
                                                                             double maxAge) const {
    return HttpRequest::expiryDateForRequest(request, maxAge);
}

// ---------------------------------------------------------------- Paths

std::optional<HttpDownloadCache::FoundFile> HttpDownloadCache::findFile(const std::string& fileName) {
    // The session store is searched first, so a name present in both stores resolves to the
    // session copy.
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    if (storagePath_.empty()) return std::nullopt;
    for (const char* store : {kSessionStore, kPermanentStore}) {
        // A link standing in a slot is none of the cache's files, wherever it leads, nor is a hard link.
        FoundFile found{(fs::path(storagePath_) / store / fileName).string(), {}};
        // lstat rather than stat, so a symlink is seen as a link and rejected. st_nlink of 1
        // rejects a file that has a second name.
        if (::lstat(found.path.c_str(), &found.info) == 0 && S_ISREG(found.info.st_mode) &&
            found.info.st_nlink == 1)
            return found;
    }
    return std::nullopt;
}

std::optional<std::string> HttpDownloadCache::pathToFile(const std::string& fileName) {
    auto found = findFile(fileName);
    if (!found) return std::nullopt;
    return found->path;
}

std::optional<HttpDownloadCache::Entry> HttpDownloadCache::findEntry(const Url& url) {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    auto key = keyForURL(url);
    if (!key) return std::nullopt;
    // Headers and body are looked up separately, so each may be found in either store.
    auto headers = findFile(*key + "." + kHeadersExtension);
    if (!headers) return std::nullopt;
    auto body = findFile(*key + "." + bodyExtension(url));
    if (!body) return std::nullopt;

    auto known = parsedHeaders_.find(headers->path);
    // A cached parse is reused only when both the path and the file stamp still match. A file
    // renamed into place gets a new stamp and is parsed again.
    if (known != parsedHeaders_.end() && known->second->stamp == platform::FileStamp::of(headers->info))
        return Entry{headers->path, body->path, known->second};
    auto values = readHeadersFile(headers->path);
    if (!values) return std::nullopt;
    auto parsed = std::make_shared<const ParsedHeaders>(
        ParsedHeaders{platform::FileStamp::of(headers->info), std::move(*values)});
    // The whole map is emptied at kMaximumParsedHeaders before the new parse is added.
    if (parsedHeaders_.size() >= kMaximumParsedHeaders) parsedHeaders_.clear();
    parsedHeaders_[headers->path] = parsed;
    return Entry{headers->path, body->path, parsed};
}

std::optional<std::string> HttpDownloadCache::pathToCachedResponseHeadersForURL(const Url& url) {
    auto name = headersFileName(url);
    return name ? pathToFile(*name) : std::nullopt;
}

std::optional<std::string> HttpDownloadCache::pathToCachedResponseDataForURL(const Url& url) {
    auto name = bodyFileName(url);
    return name ? pathToFile(*name) : std::nullopt;
}

std::optional<std::string> HttpDownloadCache::storePathForRequest(HttpRequest& request,
                                                                  const std::string& fileName) {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    if (storagePath_.empty()) return std::nullopt;
    // CacheStorageSession selects the session store; any other value selects the permanent one.
    const char* store = request.cacheStoragePolicy() == CacheStorageSession ? kSessionStore : kPermanentStore;
    return (fs::path(storagePath_) / store / fileName).string();
}

std::optional<std::string> HttpDownloadCache::pathToStoreCachedResponseHeadersForRequest(
    HttpRequest& request) {
    auto url = request.url();
    auto name = url ? headersFileName(*url) : std::nullopt;
    return name ? storePathForRequest(request, *name) : std::nullopt;
}

std::optional<std::string> HttpDownloadCache::pathToStoreCachedResponseDataForRequest(HttpRequest& request) {
    auto url = request.url();
    auto name = url ? bodyFileName(*url) : std::nullopt;
    return name ? storePathForRequest(request, *name) : std::nullopt;
}

// ---------------------------------------------------------------- Reading

std::optional<HttpHeaders> HttpDownloadCache::cachedResponseHeadersForURL(const Url& url) {
    auto entry = findEntry(url);
    if (!entry) return std::nullopt;
    HttpHeaders headers;
    for (const auto& [name, value] : entry->headers->values)
        if (auto text = value.toString()) headers.insert_or_assign(name, *text);
    return headers;
}

// Unlike findEntry, this does not need the headers file; a body alone is returned.
std::optional<std::vector<std::uint8_t>> HttpDownloadCache::cachedResponseDataForURL(const Url& url) {
    auto name = bodyFileName(url);
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    if (!name || storagePath_.empty()) return std::nullopt;
    for (const char* store : {kSessionStore, kPermanentStore}) {
        std::string path = (fs::path(storagePath_) / store / *name).string();
        // Nothing in a slot is waited on (a FIFO) or followed (a link).
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat info {};
        std::vector<std::uint8_t> data;
        bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
        if (read) {
            // The buffer is sized from fstat. If the file ends early, read returns 0, that store
            // counts as failed and the search moves on to the next one. An empty file returns an
            // empty vector.
            data.resize(static_cast<std::size_t>(info.st_size));
            std::size_t done = 0;
            while (read && done < data.size()) {
                ssize_t n = ::read(fd, data.data() + done, data.size() - done);
                if (n < 0 && errno == EINTR) continue;
                read = n > 0;
                if (read) done += static_cast<std::size_t>(n);
            }
        }
        ::close(fd);
        if (read) return data;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- Storing

void HttpDownloadCache::storeResponseForRequest(HttpRequest& request, double maxAge) {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    auto responseHeaders = request.responseHeaders();
    // A request with an error, without response headers, or whose policy has CachePolicyNoWrite
    // stores nothing.
    if (request.error() || !responseHeaders || (request.cachePolicy() & CachePolicyNoWrite)) return;
    int status = request.responseStatusCode();
    if (status != 200 && status != 301 && status != 302 && status != 303 && status != 307) return;
    if (sentAuthorization(request)) return;
    // A "no-store" anywhere in Cache-Control, in any case, blocks storing even when cache headers
    // are otherwise not respected. The stricter whole-value test below applies only when they are
    // respected.
    if (platform::net::asciiLowercase(headerValue(*responseHeaders, "Cache-Control").value_or(""))
            .find("no-store") != std::string::npos)
        return;
    if (shouldRespectCacheControlHeaders() && !serverAllowsResponseCachingForRequest(request)) return;

    auto headersPath = pathToStoreCachedResponseHeadersForRequest(request);
    auto dataPath = pathToStoreCachedResponseDataForRequest(request);
    if (!headersPath || !dataPath) return;
    // Both paths come from the same storage policy, so they lie in one store, and the store's lock
    // covers both files.
    const auto storeLock = lockStoreOf(*dataPath);
    if (!storeLock) return;

    // The stored body is the decoded one.
    if (request.isResponseCompressed()) responseHeaders->erase("Content-Encoding");
    Value::Dictionary stored;
    for (const auto& [name, value] : *responseHeaders) stored[name] = value;
    if (auto expiry = expiryDateForRequest(request, maxAge))
        stored[kExpiresHeader] = secondsSince1970(*expiry);
    // The status is kept as a number so that a redirect can be replayed from the cache.
    stored[kCachedStatusCodeHeader] = status;

    // Old headers go first: until the new pair is complete the entry reads as not cached.
    storeFolderOf(*headersPath).remove(nameOf(*headersPath));
    std::string download = request.downloadDestinationPath();
    if (!download.empty()) {
        // A download made straight into the cache slot is already in place and is not copied.
        if (download != *dataPath && !copyFileAtomically(download, *dataPath)) return;
    } else {
        auto body = request.responseData();
        // A body handed to the delegate as it came was not kept: there is nothing true to store.
        if (!body || (body->empty() && request.totalBytesRead() > 0)) return;
        if (!writeStoreFile(*dataPath,
                            std::string_view(reinterpret_cast<const char*>(body->data()), body->size())))
            return;
    }
    // The headers are written last. If this write fails, the entry has no headers file and reads
    // as not cached.
    writeHeadersFile(*headersPath, Value(std::move(stored)));
}

void HttpDownloadCache::updateExpiryForRequest(HttpRequest& request, double maxAge) {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    // The path follows the request's current storage policy. If there is no headers file there, or
    // no expiry can be worked out, the file is left unchanged.
    auto headersPath = pathToStoreCachedResponseHeadersForRequest(request);
    if (!headersPath) return;
    const auto storeLock = lockStoreOf(*headersPath);
    if (!storeLock) return;
    auto stored = readHeadersFile(*headersPath);
    if (!stored) return;
    auto expiry = expiryDateForRequest(request, maxAge);
    if (!expiry) return;
    (*stored)[kExpiresHeader] = secondsSince1970(*expiry);
    writeHeadersFile(*headersPath, Value(std::move(*stored)));
}

// ---------------------------------------------------------------- Deciding

bool HttpDownloadCache::isCachedDataCurrentForRequest(HttpRequest& request) {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    auto url = request.url();
    auto entry = url ? findEntry(*url) : std::nullopt;
    return entry && isCurrent(request, *entry);
}

bool HttpDownloadCache::isCurrent(HttpRequest& request, const Entry& entry) {
    // A 304 confirms the cached copy without further checks.
    if (request.responseStatusCode() == 304) return true;
    const auto& cached = entry.headers->values;
    // A fresh answer of the server (not only a finished one) stands for the cached data only when
    // it names the same version of it.
    if (auto responseHeaders = request.responseHeaders()) {
        HttpHeaders cachedHeaders;
        for (const auto& [name, value] : cached)
            if (auto text = value.toString()) cachedHeaders.insert_or_assign(name, *text);
        for (const char* name : {"Etag", "Last-Modified"}) {
            auto mine = headerValue(*responseHeaders, name);
            auto theirs = headerValue(cachedHeaders, name);
            // Both "Etag" and "Last-Modified" must be present on both sides and equal; a response
            // that carries neither never validates the cached copy.
            if (!mine || !theirs || *mine != *theirs) return false;
        }
    }
    if (!shouldRespectCacheControlHeaders()) return true;
    auto expires = cached.find(kExpiresHeader);
    if (expires == cached.end() || !expires->second.isNumber()) return false;
    // Current until the moment it expires: with a stored 1000.0, a now of 999.5 or of 1000.0 is
    // current and 1000.1 is stale. An entry stored without an expiry is stale while cache headers
    // are respected.
    return expires->second.toDouble() - secondsSince1970(platform::Clock::currentDate()) >= 0;
}

bool HttpDownloadCache::canUseCachedDataForRequest(HttpRequest& request) {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    int policy = request.cachePolicy();
    if (policy == CachePolicyUseDefault) policy = defaultCachePolicy();
    // Order matters: NoRead overrides everything, and CacheOnly answers yes even before an entry
    // is found.
    if (policy & CachePolicyNoRead) return false;
    if (policy & CachePolicyCacheOnly) return true;
    auto url = request.url();
    auto entry = url ? findEntry(*url) : std::nullopt;
    if (!entry) return false;
    if (policy & CachePolicyPreferCache) return true;
    // Stale data is acceptable as a fallback only once the request has finished.
    if (request.complete() && (policy & CachePolicyFallbackOnFailure)) return true;
    if ((policy & CachePolicyRevalidateWhenStale) ||
        ((policy & CachePolicyRevalidateAlways) && request.responseHeaders()))
        return isCurrent(request, *entry);
    return false;
}

// ---------------------------------------------------------------- Removing

void HttpDownloadCache::removeCachedDataForURL(const Url& url) {
    std::lock_guard<std::recursive_mutex> lock(accessLock_);
    // Each path resolves to the first store that has the file, so a copy in the other store
    // survives. Return values of std::remove are ignored.
    if (auto path = pathToCachedResponseHeadersForURL(url)) std::remove(path->c_str());
    if (auto path = pathToCachedResponseDataForURL(url)) std::remove(path->c_str());
}

void HttpDownloadCache::removeCachedDataForRequest(HttpRequest& request) {
    if (auto url = request.url()) removeCachedDataForURL(*url);
}

void HttpDownloadCache::clearCachedResponsesForStoragePolicy(int storagePolicy) {
    std::optional<HttpException> failure;
    {
        std::lock_guard<std::recursive_mutex> lock(accessLock_);
        // Without a storage folder there is nothing to clear, and no error is raised.
        if (storagePath_.empty()) return;
        failure = clearStore(fs::path(storagePath_) /
                             (storagePolicy == CacheStorageSession ? kSessionStore : kPermanentStore));
    }
    if (failure) throw *failure;
}
