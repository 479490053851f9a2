// Costs of authentication: Digest signatures per second (SHA-256 and MD5, each a fresh client nonce
// and nonce count), an NTLMv2 authenticate message, and finding credentials among 1,000: the
// session store's search for a request's URL and the credential storage's protection spaces.
#include "http/HttpRequest.h"
#include "net/CredentialStorage.h"
#include "net/HttpAuthentication.h"
#include "platform/Base64.h"

#include <benchmark/benchmark.h>

namespace {

using platform::net::HttpAuthentication;
using platform::net::HttpMessage;

// Record count for both credential lookups below.
constexpr int kCredentials = 1000;

// Wraps a challenge value in a 401 response with one WWW-Authenticate header, the form
// createFromResponse reads.
HttpMessage challenge(const std::string& value) {
    HttpMessage response = HttpMessage::response(401);
    response.addHeaderField("WWW-Authenticate", value);
    return response;
}

// One account, passed to every apply and stored in every session record.
const platform::net::CredentialDictionary kAccount{
    {platform::net::kHttpAuthenticationUsername, "traveller"},
    {platform::net::kHttpAuthenticationPassword, "rosewood lantern"},
    {platform::net::kHttpAuthenticationAccountDomain, "FIELD"}};

// The algorithm token is spliced unquoted into the challenge. The handler is created once, outside
// the loop, so only signing is timed, always for the same GET.
void BM_DigestSignature(benchmark::State& state, std::string algorithm) {
    auto digest = HttpAuthentication::createFromResponse(
        challenge("Digest realm=\"http-auth@example.org\", qop=\"auth\", algorithm=" + algorithm +
                  ", nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaque=\"FQhe\""));
    HttpMessage message =
        *HttpMessage::request("GET", *platform::net::Url::parse("http://example.org/dir/index.html"));
    // One signature per iteration, so the items rate is signatures per second.
    for (auto _ : state) benchmark::DoNotOptimize(digest->apply(message, kAccount));
    state.SetItemsProcessed(state.iterations());
}
// BENCHMARK_CAPTURE registers the function once per captured algorithm, named by the second
// argument.
BENCHMARK_CAPTURE(BM_DigestSignature, SHA256, std::string("SHA-256"));
BENCHMARK_CAPTURE(BM_DigestSignature, MD5, std::string("MD5"));

void BM_NtlmAuthenticateMessage(benchmark::State& state) {
    // A challenge message with an empty target information list.
    std::vector<std::uint8_t> type2 = {'N', 'T', 'L', 'M',  'S',  'S', 'P', 0, 2,  0, 0, 0, 0, 0, 0, 0, 48, 0,
                                       0,   0,   5,   0x82, 0x88, 0,   1,   2, 3,  4, 5, 6, 7, 8, 0, 0, 0,  0,
                                       0,   0,   0,   0,    4,    0,   4,   0, 48, 0, 0, 0, 0, 0, 0, 0};
    // The raw challenge bytes go Base64-encoded after the scheme name, as NTLM headers carry them.
    HttpMessage response = challenge("NTLM " + platform::base64Encode(type2));
    HttpMessage message = *HttpMessage::request("GET", *platform::net::Url::parse("http://example.org/"));
    for (auto _ : state) {
        // Creation sits inside the loop, so the time covers reading the challenge as well as
        // building the authenticate message.
        auto ntlm = HttpAuthentication::createFromResponse(response);
        benchmark::DoNotOptimize(ntlm->apply(message, kAccount));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NtlmAuthenticateMessage);

// 1,000 records of as many hosts; the request's is the last (the search walks them all).
void BM_SessionStoreLookup(benchmark::State& state) {
    // Clearing first leaves exactly these 1,000 records in the session store. Clearing again at
    // the end keeps them from later benchmarks.
    HttpRequest::clearSession();
    for (int i = 0; i < kCredentials; ++i) {
        HttpSessionCredentials record;
        record.credentials = std::make_shared<HttpCredentialDictionary>(kAccount);
        // Index i gives hosts host0.example through host999.example, all with the same scheme,
        // realm and path.
        record.url = platform::net::Url::parse("https://host" + std::to_string(i) + ".example/private");
        record.authenticationScheme = "Basic";
        record.authenticationRealm = "realm";
        HttpRequest::storeAuthenticationCredentialsInSessionStore(std::move(record));
    }
    // Same host as the last record (host999.example) but a different path. The realm is set to
    // match the stored records.
    auto request = HttpRequest::requestWithURL(
        platform::net::Url::parse("https://host" + std::to_string(kCredentials - 1) + ".example/other"));
    request->setAuthenticationRealm("realm");
    for (auto _ : state) benchmark::DoNotOptimize(request->findSessionAuthenticationCredentials());
    state.SetItemsProcessed(state.iterations());
    HttpRequest::clearSession();
}
BENCHMARK(BM_SessionStoreLookup);

void BM_CredentialStorageLookup(benchmark::State& state) {
    // The storage is a shared, process-wide object, so it is emptied before filling and again at
    // the end.
    auto& storage = platform::net::CredentialStorage::sharedCredentialStorage();
    storage.removeAllCredentials();
    for (int i = 0; i < kCredentials; ++i)
        HttpRequest::saveCredentialsForHost({"user" + std::to_string(i), "secret"},
                                            "host" + std::to_string(i) + ".example", 443, "https", "realm");
    // i cycles 0..999, so consecutive lookups ask for different hosts. After 1,000 iterations it
    // returns to host0. Building the host string is inside the timed loop.
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HttpRequest::savedCredentialsForHost("host" + std::to_string(i) + ".example",
                                                                      443, "https", "realm"));
        i = (i + 1) % kCredentials;
    }
    state.SetItemsProcessed(state.iterations());
    storage.removeAllCredentials();
}
BENCHMARK(BM_CredentialStorageLookup);

}  // namespace
