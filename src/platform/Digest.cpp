/*
 * Computes digests and keyed digests through OpenSSL's EVP layer, over byte spans or text viewed
 * as bytes. Every entry point first asks fetched() for a cached EVP_MD, so each algorithm is
 * looked up once per process and MD4 comes from a private library context with the legacy
 * provider. hash() and hmac() are one-shot calls returning an empty vector on failure, while
 * Context keeps an EVP_MD_CTX alive across update() calls until finish() reads out the digest.
 */
#include "platform/Digest.h"

#include "platform/Assert.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <mutex>

namespace platform {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// MD4 lives in OpenSSL's legacy provider; it is loaded into a library context of our own so that the
// rest of the process keeps the default algorithm set.
OSSL_LIB_CTX* legacyContext() {
    // Built once on first use; when OSSL_LIB_CTX_new fails the null context is kept and MD4's
    // fetch then finds nothing.
    static OSSL_LIB_CTX* context = [] {
        OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
        if (ctx == nullptr) return ctx;
        // The default provider is loaded as well, since a context with only the legacy one lacks
        // the rest of the algorithm set.
        OSSL_PROVIDER_load(ctx, "legacy");
        OSSL_PROVIDER_load(ctx, "default");
        return ctx;
    }();
    return context;
}

// The algorithm's description, fetched once; MD4 from the private legacy context.
EVP_MD* fetched(Digest::Algorithm algorithm) {
    static std::once_flag once;
    // Indexed by the Algorithm value, so the fetch order below must match the enum's order, MD4
    // through SHA512.
    static EVP_MD* table[5] = {};
    std::call_once(once, [] {
        table[0] = EVP_MD_fetch(legacyContext(), "MD4", nullptr);
        table[1] = EVP_MD_fetch(nullptr, "MD5", nullptr);
        table[2] = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        table[3] = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        table[4] = EVP_MD_fetch(nullptr, "SHA512", nullptr);
    });
    EVP_MD* md = table[static_cast<int>(algorithm)];
    QV_ASSERT(md != nullptr, "Digest: algorithm unavailable");
    return md;
}

}  // namespace

Digest::Bytes Digest::hash(Algorithm algorithm, std::span<const std::uint8_t> data) {
    EVP_MD* md = fetched(algorithm);
    // Sized to the algorithm's digest length, then trimmed to what EVP_Digest reports, for example
    // 16 bytes for MD5 and 32 for SHA256.
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1) return {};
    out.resize(length);
    return out;
}

Digest::Bytes Digest::hash(Algorithm algorithm, std::string_view data) {
    return hash(algorithm, bytesOf(data));
}

Digest::Bytes Digest::hmac(Algorithm algorithm, std::span<const std::uint8_t> key,
                           std::span<const std::uint8_t> data) {
    EVP_MD* md = fetched(algorithm);
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    static const std::uint8_t empty = 0;
    // An empty span may carry a null data pointer; a pointer to a real byte is passed instead, and
    // with the length 0 it is never read.
    const std::uint8_t* keyBytes = key.empty() ? &empty : key.data();
    if (HMAC(md, keyBytes, static_cast<int>(key.size()), data.data(), data.size(), out.data(), &length) ==
        nullptr)
        return {};
    out.resize(length);
    return out;
}

Digest::Bytes Digest::hmac(Algorithm algorithm, std::string_view key, std::string_view data) {
    return hmac(algorithm, bytesOf(key), bytesOf(data));
}

std::string Digest::hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // High nibble first: the byte 0xA3 gives kDigits[10] 'a', then kDigits[3] '3', so "a3".
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

struct Digest::Context::State {
    // Owned by State and freed with it; a failed allocation leaves it null, which the
    // constructor's check catches.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

Digest::Context::Context(Algorithm algorithm) : state_(std::make_unique<State>()) {
    QV_ASSERT(state_->ctx != nullptr && EVP_DigestInit_ex(state_->ctx, fetched(algorithm), nullptr) == 1,
              "Digest: cannot start a digest");
}

Digest::Context::~Context() = default;

void Digest::Context::update(std::span<const std::uint8_t> data) {
    EVP_DigestUpdate(state_->ctx, data.data(), data.size());
}

void Digest::Context::update(std::string_view data) {
    update(bytesOf(data));
}

Digest::Bytes Digest::Context::finish() {
    // The buffer holds the largest digest any algorithm makes, then shrinks to the length actually
    // written.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->ctx, out.data(), &length) != 1) return {};
    out.resize(length);
    return out;
}

}  // namespace platform
