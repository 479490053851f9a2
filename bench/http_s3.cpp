// Signing cost of object-storage requests: the keyed digest of a typical text to sign alone, and a
// whole signature as a request makes it (the request, its URL, its date, its service headers, the
// text to sign, the digest and the "Authorization" header), as signatures per second.
#include "http/HttpS3ObjectRequest.h"
#include "platform/Clock.h"

#include <benchmark/benchmark.h>

namespace {

// Reaches the signing step, which runs only when a request starts.
class SigningRequest : public HttpS3ObjectRequest {
public:
    using HttpS3ObjectRequest::HttpS3ObjectRequest;
    void sign() { buildRequestHeaders(); }
};

void BM_S3HmacOfTextToSign(benchmark::State& state) {
    const std::string text =
        "PUT\n\ntext/plain\nFri, 4 Mar 2011 12:00:00 +0000\nx-amz-acl:public-read\n"
        "x-amz-storage-class:COLD\n/photos/2011/holiday/beach%20at%20noon.jpg";
    for (auto _ : state)
        benchmark::DoNotOptimize(HttpS3Request::HMACSHA1withKey("stand-in/secret+key", text));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_S3HmacOfTextToSign);

void BM_S3SignedPutRequest(benchmark::State& state) {
    HttpS3Request::setS3Host("objects.test");
    HttpS3Request::setSharedAccessKey("STANDIN-ACCESS");
    HttpS3Request::setSharedSecretAccessKey("stand-in/secret+key");
    const HttpData body(1024, 'x');
    for (auto _ : state) {
        auto request = std::make_shared<SigningRequest>();
        request->setBucket("photos");
        request->setKey("2011/holiday/beach at noon.jpg");
        request->setRequestMethod("PUT");
        request->setPostBody(body);
        request->setMimeType("image/jpeg");
        request->setAccessPolicy("public-read");
        request->sign();
        benchmark::DoNotOptimize(request->requestHeaders());
    }
    state.SetItemsProcessed(state.iterations());
    HttpS3Request::setS3Host("");
}
BENCHMARK(BM_S3SignedPutRequest);

}  // namespace
