// The download cache: entry names, the two stores, what is stored and for how long, which policy
// lets cached data stand in for the network, folder errors, and requests on loopback that revalidate,
// fall back on the cache, and find a permanent entry again in a second process.
#include "HttpTesting.h"

#include "http/HttpException.h"
#include "platform/Digest.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/PropertyList.h"
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/Strangers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

using namespace httptesting;
namespace fs = std::filesystem;

namespace {

// Serves two ends: it carries the loopback server's base URL to the child process, and its absence
// tells the child test that it is running in an ordinary run and should skip.
constexpr const char* kChildVariable = "QV_HTTP_CACHE_CHILD";

// A request as it stands after the server answered: status, headers and body in memory.
std::shared_ptr<HttpRequest> answered(const std::string& url, int status, HttpHeaders headers = {},
                                      std::string body = "body") {
    // Builds the request in the state it would have after a network exchange, without any network.
    // The default body "body" is the text that the storage cases later compare against.
    auto request = HttpRequest::requestWithURL(url);
    request->setResponseStatusCode(status);
    request->setResponseHeaders(std::move(headers));
    request->setRawResponseData(bytes(body));
    // Marked complete so the cache treats the exchange as finished, as it would after a real
    // answer.
    request->setComplete(true);
    return request;
}

// Gives the entry name the cache is expected to derive: the MD5 hex digest of the URL text, in
// upper case.
std::string upperMD5(const std::string& text) {
    std::string hex = platform::Digest::hexHash(platform::Digest::Algorithm::MD5, text);
    // Each char is cast to unsigned char before toupper, since passing a negative char value to
    // toupper is undefined.
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// Folds "no entry" into a fixed marker string, so each expectation is one string comparison and a
// failure prints readably.
std::string cachedText(HttpDownloadCache& cache, const std::string& url) {
    auto data = cache.cachedResponseDataForURL(*Url::parse(url));
    return data ? std::string(data->begin(), data->end()) : "<not cached>";
}

class HttpCacheTest : public HttpRequestTest {
protected:
    // root_ reads the storage path through cache_, so it relies on cache_ being declared first.
    // Members are initialised in declaration order, so swapping the two declarations would
    // dereference a null cache_.
    HttpCacheTest() : cache_(makeCache()), root_(*cache_->storagePath()) {}

    std::unique_ptr<HttpDownloadCache> cache_;
    fs::path root_;
};

}  // namespace

TEST_F(HttpCacheTest, EntryNamesComeFromTheURL) {
    // Exactly one trailing slash is dropped before hashing: "x/" names the same entry as "x",
    // while "x//" hashes as "x/".
    EXPECT_EQ(HttpDownloadCache::keyForURL(*Url::parse("http://a.test/x")), upperMD5("http://a.test/x"));
    EXPECT_EQ(HttpDownloadCache::keyForURL(*Url::parse("http://a.test/x/")), upperMD5("http://a.test/x"));
    EXPECT_EQ(HttpDownloadCache::keyForURL(*Url::parse("http://a.test/x//")), upperMD5("http://a.test/x/"));

    struct Case {
        const char* url;
        const char* extension;
    };
    // php and cgi bodies are named .html whatever their case, and the query is ignored. Other
    // extensions keep their case, and only the last one counts ("tar.gz" gives "gz"). A URL with
    // no extension also gets .html. So does a suffix of 17 letters, one with a dash, or a
    // percent-encoded one, which keeps a body name from copying the header file's name or escaping
    // the store folder.
    const Case cases[] = {
        {"http://a.test/x.php", "html"},
        {"http://a.test/x.php?page=2", "html"},
        {"http://a.test/x.CGI", "html"},
        {"http://a.test/x.PNG", "PNG"},
        {"http://a.test/rates.tar.gz", "gz"},
        {"http://a.test/", "html"},
        {"http://a.test/readme", "html"},
        // Only a short run of letters and digits names the body file.
        {"http://a.test/x.abcdefghijklmnopq", "html"},
        {"http://a.test/x.p-p", "html"},
        {"http://a.test/x.cachedheaders%00", "html"},
        {"http://a.test/a.b%2F..%2F..%2Fescape", "html"},
    };
    for (const auto& c : cases) {
        auto request = HttpRequest::requestWithURL(c.url);
        auto path = cache_->pathToStoreCachedResponseDataForRequest(*request);
        ASSERT_TRUE(path) << c.url;
        // None of these requests sets a storage policy, and each one lands in SessionStore.
        EXPECT_EQ(fs::path(*path).parent_path(), root_ / "SessionStore") << c.url;
        EXPECT_EQ(fs::path(*path).filename().string(),
                  *HttpDownloadCache::keyForURL(*Url::parse(c.url)) + "." + c.extension)
            << c.url;
    }
}

TEST_F(HttpCacheTest, StoresWhatTheServerAndTheRequestAllow) {
    struct Case {
        const char* what;
        int status;
        HttpHeaders headers;
        bool stored;
        bool respectHeaders = true;
        std::function<void(HttpRequest&)> prepare = nullptr;
    };
    // 302 is stored, 404 and 304 are not. no-cache is matched without regard to case, but only
    // when it is the first directive. no-store blocks storing anywhere in the list, even when
    // cache-control headers are not obeyed. Sent credentials, a NoWrite policy or an error also
    // block storing.
    const Case cases[] = {
        {"200", 200, {}, true},
        {"302", 302, {{"Location", "/b"}}, true},
        {"404", 404, {}, false},
        {"304", 304, {}, false},
        {"no-cache", 200, {{"Cache-Control", "No-Cache"}}, false},
        {"no-cache after another directive", 200, {{"Cache-Control", "max-age=0, no-cache"}}, true},
        {"no-cache, not obeyed", 200, {{"Cache-Control", "no-cache"}}, true, false},
        {"Pragma no-cache", 200, {{"Pragma", "no-cache"}}, false},
        {"no-store anywhere", 200, {{"Cache-Control", "private, no-store"}}, false},
        {"no-store, not obeyed", 200, {{"Cache-Control", "no-store"}}, false, false},
        {"credentials sent",
         200,
         {},
         false,
         true,
         [](HttpRequest& r) { r.addRequestHeader("Authorization", "Basic dTpw"); }},
        {"policy without writing",
         200,
         {},
         false,
         true,
         [](HttpRequest& r) { r.setCachePolicy(CachePolicyNoWrite); }},
        {"failed",
         200,
         {},
         false,
         true,
         [](HttpRequest& r) { r.setError(platform::Error(kHttpRequestErrorDomain, 1, "failed")); }},
    };
    // Each case gets its own URL, so an entry left by an earlier case cannot make a later case
    // read as stored.
    int n = 0;
    for (const auto& c : cases) {
        std::string url = "http://a.test/" + std::to_string(n++);
        auto request = answered(url, c.status, c.headers);
        if (c.prepare) c.prepare(*request);
        // This setting belongs to the whole cache, so it is set on every pass; otherwise one
        // case's value would carry into the next.
        cache_->setShouldRespectCacheControlHeaders(c.respectHeaders);
        // A maximum age of 0 leaves the expiry to the response headers, as the expiry checks below
        // show.
        cache_->storeResponseForRequest(*request, 0);
        EXPECT_EQ(cachedText(*cache_, url), c.stored ? "body" : "<not cached>") << c.what;
    }
}

TEST_F(HttpCacheTest, StoredHeadersKeepStatusAndExpiry) {
    auto request =
        answered("http://a.test/z", 200, {{"Cache-Control", "max-age=60"}, {"ETag", "\"v1\""}}, "zz");
    cache_->storeResponseForRequest(*request, 0);
    auto headers = cache_->cachedResponseHeadersForURL(*Url::parse("http://a.test/z"));
    ASSERT_TRUE(headers);
    EXPECT_EQ(headerValue(*headers, kCachedStatusCodeHeader), "200");
    EXPECT_EQ(headerValue(*headers, "Etag"), "\"v1\"");
    // The file is an XML property list with numbers where numbers belong.
    auto file = platform::readPropertyListFile(
        *cache_->pathToCachedResponseHeadersForURL(*Url::parse("http://a.test/z")));
    ASSERT_TRUE(file);
    // The status is kept as an integer and the expiry as a number: seconds since the epoch, read
    // here as a double.
    EXPECT_TRUE((*file)["X-HttpRequest-Response-Status-Code"].isInteger());
    double expires = (*file)["X-HttpRequest-Expires"].toDouble();
    // Read from platform::Clock, the clock that advance() moves, so this and the cache's own clock
    // agree. The 1 s tolerance covers the time spent storing.
    double now = std::chrono::duration<double>(platform::Clock::currentDate().time_since_epoch()).count();
    EXPECT_NEAR(expires, now + 60, 1);

    // No max-age, no Expires and no maximum age: no expiry, so never current with the defaults
    // until the server confirms the entry.
    auto plain = answered("http://a.test/plain", 200);
    cache_->storeResponseForRequest(*plain, 0);
    auto plainFile = platform::readPropertyListFile(
        *cache_->pathToCachedResponseHeadersForURL(*Url::parse("http://a.test/plain")));
    // The key is absent altogether, not present with a zero value.
    EXPECT_EQ(plainFile->find("X-HttpRequest-Expires"), nullptr);
    auto fresh = HttpRequest::requestWithURL("http://a.test/plain");
    EXPECT_FALSE(cache_->canUseCachedDataForRequest(*fresh));
    fresh->setResponseStatusCode(304);
    // A 304 status on the request is the server's confirmation, and it makes the entry usable even
    // though the entry has no expiry.
    EXPECT_TRUE(cache_->canUseCachedDataForRequest(*fresh));

    // Expires as an HTTP date; a maximum age given by the caller wins over the headers.
    auto dated = answered("http://a.test/dated", 200,
                          {{"Expires", "Sun, 06 Nov 2044 08:49:37 GMT"}, {"Cache-Control", "max-age=5"}});
    // The caller's 3600 s overrides both the Expires date and max-age=5, so the stored expiry is
    // now + 3600.
    cache_->storeResponseForRequest(*dated, 3600);
    auto datedFile = platform::readPropertyListFile(
        *cache_->pathToCachedResponseHeadersForURL(*Url::parse("http://a.test/dated")));
    EXPECT_NEAR((*datedFile)["X-HttpRequest-Expires"].toDouble(), now + 3600, 1);
    auto httpDated = answered("http://a.test/dated2", 200, {{"Expires", "Sun, 06 Nov 2044 08:49:37 GMT"}});
    // With no caller maximum and no max-age, the Expires date alone sets the expiry. It is
    // compared as a time point built from its seconds since the epoch.
    EXPECT_EQ(cache_->expiryDateForRequest(*httpDated, 0),
              std::chrono::system_clock::from_time_t(2362034977));
}

TEST_F(HttpCacheTest, PolicyDecidesWhetherCachedDataStandsIn) {
    // One entry lasts 60 s and one lasts 1 s. After the clock moves 2 s, "stale" is 1 s past its
    // expiry and "current" still has 58 s left.
    cache_->storeResponseForRequest(
        *answered("http://a.test/current", 200, {{"Cache-Control", "max-age=60"}}), 0);
    cache_->storeResponseForRequest(*answered("http://a.test/stale", 200, {{"Cache-Control", "max-age=1"}}),
                                    0);
    platform::Clock::advance(std::chrono::seconds(2));

    struct Case {
        const char* path;
        int policy;
        bool complete;
        bool expected;
    };
    // NoRead outweighs PreferCache. CacheOnly says yes even with nothing stored. PreferCache
    // accepts a stale entry. FallbackOnFailure says yes only once the request is complete and an
    // entry exists. Neither RevalidateAlways nor NoWrite lets even a current entry stand in.
    const Case cases[] = {
        {"current", CachePolicyUseDefault, false, true},
        {"stale", CachePolicyUseDefault, false, false},
        {"none", CachePolicyUseDefault, false, false},
        {"current", CachePolicyNoRead | CachePolicyPreferCache, false, false},
        {"none", CachePolicyCacheOnly, false, true},
        {"stale", CachePolicyPreferCache, false, true},
        {"stale", CachePolicyFallbackOnFailure, true, true},
        {"stale", CachePolicyFallbackOnFailure, false, false},
        {"none", CachePolicyFallbackOnFailure, true, false},
        {"current", CachePolicyRevalidateAlways, false, false},  // not before the server answered
        {"current", CachePolicyNoWrite, false, false},
    };
    for (const auto& c : cases) {
        auto request = HttpRequest::requestWithURL(std::string("http://a.test/") + c.path);
        request->setCachePolicy(c.policy);
        // Completion stands in for "the network attempt is over", which is what the fallback cases
        // hinge on.
        request->setComplete(c.complete);
        EXPECT_EQ(cache_->canUseCachedDataForRequest(*request), c.expected)
            << c.path << " policy " << c.policy;
    }

    cache_->setDefaultCachePolicy(CachePolicyUseDefault);
    // UseDefault is not kept as the default itself; it resolves to RevalidateWhenStale.
    EXPECT_EQ(cache_->defaultCachePolicy(), CachePolicyRevalidateWhenStale);
    cache_->setShouldRespectCacheControlHeaders(false);
    // Once headers are not respected, the expiry no longer counts, and the 1 s entry reads as
    // current again.
    EXPECT_TRUE(cache_->isCachedDataCurrentForRequest(*HttpRequest::requestWithURL("http://a.test/stale")));
}

TEST_F(HttpCacheTest, StoresListsAndRemovals) {
    auto session = answered("http://a.test/both", 200, {}, "session");
    auto permanent = answered("http://a.test/both", 200, {}, "permanent");
    permanent->setCacheStoragePolicy(CacheStoragePermanent);
    // The permanent copy is written first. The session copy still wins because lookups try the
    // session store before the permanent one.
    cache_->storeResponseForRequest(*permanent, 0);
    cache_->storeResponseForRequest(*session, 0);
    EXPECT_EQ(cachedText(*cache_, "http://a.test/both"), "session");  // the session store first

    cache_->clearCachedResponsesForStoragePolicy(CacheStorageSession);
    EXPECT_EQ(cachedText(*cache_, "http://a.test/both"), "permanent");
    // After this call nothing is found, so the entry is removed from both stores.
    cache_->removeCachedDataForURL(*Url::parse("http://a.test/both"));
    EXPECT_EQ(cachedText(*cache_, "http://a.test/both"), "<not cached>");

    // Setting the folder again empties its session store and keeps its permanent one.
    cache_->storeResponseForRequest(*session, 0);
    cache_->storeResponseForRequest(*permanent, 0);
    // Setting the same folder again leaves only the permanent entry readable.
    cache_->setStoragePath(root_.string());
    EXPECT_EQ(cachedText(*cache_, "http://a.test/both"), "permanent");
    cache_->clearCachedResponsesForStoragePolicy(CacheStoragePermanent);
    EXPECT_EQ(cachedText(*cache_, "http://a.test/both"), "<not cached>");

    // Responses may be private: the folders are the user's alone.
    for (const fs::path& folder : {root_, root_ / "SessionStore", root_ / "PermanentStore"}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }

    // Headers whose body is missing (a store cut short) read as nothing cached.
    cache_->storeResponseForRequest(*session, 0);
    // Only the body file is removed. Headers left on their own must not count as a cache entry.
    fs::remove(*cache_->pathToCachedResponseDataForURL(*Url::parse("http://a.test/both")));
    EXPECT_FALSE(cache_->cachedResponseHeadersForURL(*Url::parse("http://a.test/both")));
    EXPECT_FALSE(cache_->canUseCachedDataForRequest(*HttpRequest::requestWithURL("http://a.test/both")));
}

// Emptying a store removes the cache's files and nothing else: a person's folder, a link or a FIFO at an
// entry's name is set aside whole (what it holds or leads to untouched), and names that are none of the
// cache's stay.
TEST_F(HttpCacheTest, EmptyingAStoreRemovesOnlyTheCachesFiles) {
    auto session = answered("http://a.test/kept", 200, {}, "session");
    // A real entry is stored first, so clearing has genuine cache files to remove alongside the
    // strangers.
    cache_->storeResponseForRequest(*session, 0);
    const fs::path store = root_ / "SessionStore";
    const fs::path theirs = root_ / "theirs.txt";
    std::ofstream(theirs) << "their text";
    // Named like a key (32 uppercase characters plus a body extension), so the cache treats this
    // name as one of its own slots. "notes.txt" does not have that shape.
    const std::string entry = std::string(32, 'A') + ".html";
    std::ofstream(store / "notes.txt") << "a person's";
    for (const auto& stranger : testsupport::strangers()) {
        SCOPED_TRACE(stranger.what);
        // Strangers that need root to create are skipped when not running as root.
        if (stranger.needsRoot && geteuid() != 0) continue;
        // Any aside left by the previous stranger is removed first, so each check sees only what
        // this pass set aside.
        fs::remove_all(store / (entry + ".damaged"));
        stranger.put(store / entry, theirs);
        cache_->clearCachedResponsesForStoragePolicy(CacheStorageSession);
        EXPECT_EQ(cachedText(*cache_, "http://a.test/kept"), "<not cached>");
        // symlink_status examines a link itself rather than what it points to, so a dangling link
        // still counts as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(store / entry)));
        EXPECT_TRUE(fs::exists(fs::symlink_status(store / (entry + ".damaged"))));
        EXPECT_EQ(testsupport::readFile(theirs), "their text");
        EXPECT_EQ(testsupport::readFile(store / "notes.txt"), "a person's");
        if (fs::is_directory(fs::symlink_status(store / (entry + ".damaged")))) {
            // A folder set aside keeps its contents.
            EXPECT_EQ(testsupport::readFile(store / (entry + ".damaged") / "kept"), "their text");
        }
    }
}

// A store's files are the cache's own. What stands in a slot and is no regular file of its own name (a
// link to a person's notes or property list, one leading nowhere or to a folder, a FIFO) reads as nothing
// cached, never followed nor waited on; a store sets a link aside and writes in its place, and a hard link
// to a person's file is replaced, not written into; a downloaded body is copied the same way. The first
// store of a process sweeps what stores killed midway left, and a store finding another process storing
// in the folder stores nothing and waits for nothing.
TEST_F(HttpCacheTest, AStoreNeverWritesThroughWhatStandsInASlot) {
    const fs::path store = root_ / "PermanentStore";
    // The person's files sit beside the cache folder, outside it, so anything written through a
    // link would show up there.
    const fs::path person = root_.parent_path() / "person";
    fs::create_directories(person / "folder");
    const std::string notes = "my notes\n";
    std::ofstream(person / "notes.txt") << notes;
    const std::string plist =
        R"(<plist><dict><key>Content-Type</key><string>text/plain</string>)"
        R"(<key>X-HttpRequest-Response-Status-Code</key><integer>200</integer></dict></plist>)";
    std::ofstream(person / "headers.plist") << plist;
    std::ofstream(person / "download.bin") << "downloaded";
    // Key-shaped with a temporary suffix, like the remains of a store killed midway. The first
    // store of the process must sweep it. The "notes.txt" leftover has no key shape and must stay.
    const std::string staleName = upperMD5("http://a.test/stale") + ".html.tmp-a1B2c3";
    std::ofstream(store / staleName) << "half";
    std::ofstream(store / "notes.txt.tmp-a1B2c3") << "kept";
    auto permanentRequest = [](const std::string& url) {
        auto request = answered(url, 200);
        request->setCacheStoragePolicy(CacheStoragePermanent);
        return request;
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path& body, const fs::path& headers)> make;
        bool stored;
        bool downloaded = false;  // the body comes from a downloaded file
    };
    const Case cases[] = {
        {"links to a person's notes and property list",
         [&](const fs::path& body, const fs::path& headers) {
             fs::create_symlink(person / "notes.txt", body);
             fs::create_symlink(person / "headers.plist", headers);
         },
         true},
        {"links leading nowhere",
         [&](const fs::path& body, const fs::path& headers) {
             fs::create_symlink(person / "made-by-no-one", body);
             fs::create_symlink(person / "made-by-no-one-either", headers);
         },
         true},
        {"a link to a folder",
         [&](const fs::path& body, const fs::path&) { fs::create_symlink(person / "folder", body); }, true},
        {"hard links to a person's files",
         [&](const fs::path& body, const fs::path& headers) {
             fs::create_hard_link(person / "notes.txt", body);
             fs::create_hard_link(person / "headers.plist", headers);
         },
         true},
        {"a downloaded body over a link to the notes",
         [&](const fs::path& body, const fs::path&) { fs::create_symlink(person / "notes.txt", body); }, true,
         true},
        // Set aside whole as a link is, never opened or waited on.
        {"a FIFO",
         [&](const fs::path& body, const fs::path& headers) {
             ASSERT_EQ(mkfifo(body.c_str(), 0600), 0);
             std::ofstream(headers) << plist;
         },
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string url = "http://a.test/" + std::to_string(n++);
        auto request = permanentRequest(url);
        if (c.downloaded) {
            request->setRawResponseData(std::nullopt);
            request->setDownloadDestinationPath((person / "download.bin").string());
        }
        // The slot paths are taken before anything exists at them, and then the case plants its
        // object at exactly those names.
        const fs::path body = *cache_->pathToStoreCachedResponseDataForRequest(*request);
        const fs::path headers = *cache_->pathToStoreCachedResponseHeadersForRequest(*request);
        c.make(body, headers);
        // Recorded before storing, because the store replaces the link and the later check
        // compares the aside against it.
        const bool link = fs::is_symlink(body);
        // Reading a FIFO slot must fail at once rather than block. If it blocked, this check would
        // hang instead of failing.
        if (!fs::is_regular_file(fs::symlink_status(body))) {
            EXPECT_EQ(cachedText(*cache_, url), "<not cached>");
            EXPECT_FALSE(cache_->canUseCachedDataForRequest(*HttpRequest::requestWithURL(url)));
        }
        cache_->storeResponseForRequest(*request, 0);
        EXPECT_EQ(cachedText(*cache_, url),
                  c.stored ? (c.downloaded ? "downloaded" : "body") : "<not cached>");
        if (!c.stored) continue;
        // A link count of 1 shows that the slot holds a newly made file, not the person's file
        // with a second name.
        EXPECT_EQ(fs::hard_link_count(body), 1u);
        EXPECT_EQ(fs::hard_link_count(headers), 1u);
        auto aside = body;
        aside += ".damaged";
        // The aside is a link exactly when the planted body was one; hard links and FIFOs are not
        // links.
        EXPECT_EQ(fs::is_symlink(aside), link);
    }
    EXPECT_EQ(platform::readWholeFile(person / "notes.txt"), notes);
    EXPECT_EQ(platform::readWholeFile(person / "headers.plist"), plist);
    EXPECT_EQ(platform::readWholeFile(person / "download.bin"), "downloaded");
    // Storing over a dangling link must not create its target.
    EXPECT_FALSE(fs::exists(person / "made-by-no-one"));
    EXPECT_FALSE(fs::exists(person / "made-by-no-one-either"));
    EXPECT_TRUE(fs::is_empty(person / "folder"));
    EXPECT_FALSE(fs::exists(store / staleName));
    EXPECT_TRUE(fs::exists(store / "notes.txt.tmp-a1B2c3"));

    // flock locks belong to an open file description, so this separate descriptor conflicts with
    // the cache's own attempt even within one process. The unlock only comes after
    // storeResponseForRequest returns, so a store that waited would deadlock here.
    const int holder = open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    cache_->storeResponseForRequest(*permanentRequest("http://a.test/held"), 0);
    close(holder);
    EXPECT_EQ(cachedText(*cache_, "http://a.test/held"), "<not cached>");
}

TEST_F(HttpCacheTest, FolderErrorsAreRaisedWithTheLockFree) {
    struct Case {
        const char* name;
        std::function<fs::path()> prepare;
    };
    // In the first case, a plain file stands where SessionStore should be. In the second, the
    // parent of the requested folder is a file, so the folder cannot be created.
    const Case cases[] = {
        {"FileExistsAtCachePath",
         [&] {
             fs::create_directories(home_.path() / "taken");
             writeFile(home_.path() / "taken" / "SessionStore", "a file");
             return home_.path() / "taken";
         }},
        {"FailedToCreateCacheDirectory",
         [&] {
             writeFile(home_.path() / "plain", "a file");
             return home_.path() / "plain" / "cache";
         }},
    };
    for (const auto& c : cases) {
        std::string folder = c.prepare().string();
        try {
            cache_->setStoragePath(folder);
            ADD_FAILURE() << c.name << " was not raised";
        } catch (const HttpException& exception) {
            EXPECT_EQ(exception.name(), c.name);
            // The message must name the folder that failed.
            EXPECT_NE(exception.message().find(folder), std::string::npos) << exception.message();
        }
        bool free = false;
        // try_lock runs on a second thread, so the result does not depend on whether the lock lets
        // its owning thread take it again.
        std::thread([&] {
            free = cache_->accessLock().try_lock();
            // Released at once, so the cache stays usable for the next case.
            if (free) cache_->accessLock().unlock();
        }).join();
        EXPECT_TRUE(free) << c.name;
    }
}

// ---------------------------------------------------------------- On loopback

TEST_F(HttpCacheTest, RevalidationAnsweredNotModifiedIsServedFromTheCache) {
    LoopbackHttpServer server;
    std::string version = "\"v1\"";
    // The handler answers 304 only when If-None-Match equals the current version, and otherwise
    // sends the full body. Both answers carry max-age=10.
    server.on("GET", "/r", [&](const RecordedRequest& r) {
        if (r.header("If-None-Match") == version)
            return HttpResponse::text(304, "").header("Cache-Control", "max-age=10").header("ETag", version);
        return HttpResponse::text(200, "body " + version)
            .header("Cache-Control", "max-age=10")
            .header("ETag", version);
    });
    auto url = Url::parse(server.url("/r"));
    HttpRequest::requestWithURL(url, cache_.get())->startSynchronous();
    // Moving 11 s past a 10 s lifetime makes the entry stale, so the next request must revalidate
    // rather than skip the network.
    platform::Clock::advance(std::chrono::seconds(11));

    auto again = HttpRequest::requestWithURL(url, cache_.get());
    again->startSynchronous();
    EXPECT_EQ(again->responseString(), "body \"v1\"");
    EXPECT_TRUE(again->didUseCachedResponse());
    // Two requests show that the second one did reach the server; the body still came from the
    // cache.
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].header("If-None-Match"), "\"v1\"");
    // The server's confirmation moved the expiry on.
    EXPECT_TRUE(cache_->isCachedDataCurrentForRequest(*HttpRequest::requestWithURL(url)));

    // A new version of the resource replaces the cached one, also when revalidating always.
    version = "\"v2\"";
    // v1 no longer matches, so the server answers 200. RevalidateAlways asks even though the entry
    // is current.
    auto changed = HttpRequest::requestWithURL(url, cache_.get(), CachePolicyRevalidateAlways);
    changed->startSynchronous();
    EXPECT_EQ(changed->responseString(), "body \"v2\"");
    EXPECT_FALSE(changed->didUseCachedResponse());
    EXPECT_EQ(cachedText(*cache_, server.url("/r")), "body \"v2\"");
}

TEST_F(HttpCacheTest, FallbackPolicyAnswersFromTheCacheWhenTheServerIsGone) {
    std::string url;
    {
        // The server lives in this scope, so its destruction closes the port, and later requests
        // fail to connect.
        LoopbackHttpServer server;
        server.on("GET", "/f", [](const RecordedRequest&) { return HttpResponse::text(200, "kept"); });
        url = server.url("/f");
        HttpRequest::requestWithURL(Url::parse(url), cache_.get())->startSynchronous();
    }
    auto plain = HttpRequest::requestWithURL(Url::parse(url), cache_.get());
    plain->startSynchronous();
    // The stored response has no lifetime and so is never current, so the default policy goes to
    // the network and reports the failure.
    EXPECT_EQ(errorCode(*plain), RequestErrorConnectionFailure);

    RecordingDelegate delegate;
    auto fallback = HttpRequest::requestWithURL(
        Url::parse(url), cache_.get(), CachePolicyFallbackOnFailure | CachePolicyRevalidateWhenStale);
    runAsynchronously(fallback, delegate);
    // The asynchronous path must still end with the finished event, even when the answer comes
    // from the cache.
    EXPECT_EQ(delegate.events.back(), "finished");
    EXPECT_EQ(fallback->responseString(), "kept");
    EXPECT_TRUE(fallback->didUseCachedResponse());
}

TEST_F(HttpCacheTest, PermanentEntriesOutliveTheProcessAndSessionEntriesDoNot) {
    LoopbackHttpServer server;
    server.on("GET", "/p", [](const RecordedRequest&) { return HttpResponse::text(200, "permanent"); });
    server.on("GET", "/s", [](const RecordedRequest&) { return HttpResponse::text(200, "session"); });
    // What the shared cache of the next process uses.
    HttpDownloadCache cache;
    // The cache is pointed at the folder that the child's shared cache uses, so the permanent
    // store written here is the one the child reads.
    cache.setStoragePath((platform::Folders::caches() / "HttpRequestCache").string());
    auto permanent = HttpRequest::requestWithURL(Url::parse(server.url("/p")), &cache);
    permanent->setCacheStoragePolicy(CacheStoragePermanent);
    permanent->startSynchronous();
    HttpRequest::requestWithURL(Url::parse(server.url("/s")), &cache)->startSynchronous();
    ASSERT_EQ(cachedText(cache, server.url("/s")), "session");

    EXPECT_EQ(testsupport::runThisTestBinary("HttpCacheChild.FindsThePermanentEntryOnly",
                                             {{kChildVariable, server.url("/")}}),
              0);
    // Still two requests: the child's CacheOnly request never reached the server.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST(HttpCacheChild, FindsThePermanentEntryOnly) {
    const char* base = std::getenv(kChildVariable);
    // Skips outside the child, so an ordinary run of the binary reports this test as skipped
    // rather than failed.
    if (!base) GTEST_SKIP() << "runs in the child process only";
    auto& cache = HttpDownloadCache::sharedCache();
    EXPECT_EQ(cachedText(cache, std::string(base) + "p"), "permanent");
    // Session entries belong to the process that wrote them; a new process finds none.
    EXPECT_EQ(cachedText(cache, std::string(base) + "s"), "<not cached>");
    auto request =
        HttpRequest::requestWithURL(Url::parse(std::string(base) + "p"), &cache, CachePolicyCacheOnly);
    request->startSynchronous();
    EXPECT_EQ(request->responseString(), "permanent");
}
