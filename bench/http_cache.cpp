// Costs of the download cache and of form bodies: whole synchronous requests answered from a cached,
// current entry (answers per second; the goal is at least 20,000), the cache's own decision and read
// without a request around them, and building the body of a form of 1,000 values, URL-encoded and
// multipart.
#include "http/HttpDownloadCache.h"
#include "http/HttpFormDataRequest.h"
#include "http/HttpRequest.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

namespace {

// The same URL is used to store the entry and to look it up.
constexpr const char* kURL = "http://cache.test/rates/current.csv";

// Fixture with its own temporary home and a cache stored under it. It is built once, on the first
// shared() call.
struct CachedEntry {
    testsupport::TempHome home;
    HttpDownloadCache cache;

    // Stores a response as if a request had completed. It has status 200, max-age 86,400 seconds
    // (one day) so the entry stays current during the run, and a 26-byte body matching its
    // Content-Length.
    CachedEntry() {
        cache.setStoragePath((home.path() / "HttpRequestCache").string());
        auto response = HttpRequest::requestWithURL(kURL);
        response->setResponseStatusCode(200);
        response->setResponseHeaders(HttpHeaders{{"Cache-Control", "max-age=86400"},
                                                 {"Content-Type", "text/csv"},
                                                 {"Content-Length", "26"},
                                                 {"ETag", "\"rates-1\""}});
        std::string body = "EUR USD 1.0842 2024-05-01\n";
        response->setRawResponseData(HttpData(body.begin(), body.end()));
        response->setComplete(true);
        cache.storeResponseForRequest(*response, 0);
    }

    static CachedEntry& shared() {
        // The function-local static builds the entry once. The first benchmark to call shared()
        // pays for it before its timing loop starts.
        static CachedEntry entry;
        return entry;
    }
};

void BM_CacheHitRequest(benchmark::State& state) {
    auto& entry = CachedEntry::shared();
    auto url = platform::net::Url::parse(kURL);
    for (auto _ : state) {
        // Handing the request the cache lets it answer from the stored entry. The check below
        // flags any iteration that does not.
        auto request = HttpRequest::requestWithURL(url, &entry.cache);
        request->startSynchronous();
        if (!request->didUseCachedResponse()) state.SkipWithError("not answered from the cache");
        benchmark::DoNotOptimize(request->responseData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHitRequest)->Unit(benchmark::kMicrosecond);

// Times the cache alone: the usability check and the two reads, with no request started.
void BM_CacheDecisionAndRead(benchmark::State& state) {
    auto& entry = CachedEntry::shared();
    auto request = HttpRequest::requestWithURL(kURL);
    auto url = *platform::net::Url::parse(kURL);
    for (auto _ : state) {
        bool usable = entry.cache.canUseCachedDataForRequest(*request);
        auto headers = entry.cache.cachedResponseHeadersForURL(url);
        auto data = entry.cache.cachedResponseDataForURL(url);
        // All three results must be present for the entry to count as found.
        if (!usable || !headers || !data) state.SkipWithError("entry missing");
        benchmark::DoNotOptimize(data);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheDecisionAndRead)->Unit(benchmark::kMicrosecond);

void BM_FormOfThousandValues(benchmark::State& state) {
    // Arg 0 selects URL-encoded and Arg 1 selects multipart, as the label below reports.
    bool multipart = state.range(0) != 0;
    for (auto _ : state) {
        // Making and dropping the request is not building the form.
        state.PauseTiming();
        auto form = HttpFormDataRequest::requestWithURL("http://form.test/submit");
        if (multipart) form->setPostFormat(PostFormatMultipart);
        state.ResumeTiming();
        // Values contain spaces and "&", which URL-encoding must escape. Field names run field0 to
        // field999.
        for (int i = 0; i < 1000; ++i)
            form->addPostValue("value " + std::to_string(i) + " & more", "field" + std::to_string(i));
        form->buildPostBody();
        // postLength is read after building so the built body is used.
        benchmark::DoNotOptimize(form->postLength());
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
    state.SetLabel(multipart ? "multipart" : "url-encoded");
}
BENCHMARK(BM_FormOfThousandValues)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
