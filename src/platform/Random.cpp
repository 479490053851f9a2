/*
 * Produces random bytes, using OpenSSL's generator first and a per-thread Mersenne Twister as a
 * fallback, and formats 16-byte values as UUID text. Random (version 4) and name-based (version 5)
 * identifiers both go through uuidText, which sets the version and variant bits before printing.
 */
#include "platform/Random.h"

#include "platform/Digest.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

namespace platform {

void randomBytes(std::span<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1) return;
    // The system generator is unavailable: a per-thread generator still gives distinct values.
    thread_local std::mt19937_64 fallback{std::random_device{}()};
    for (auto& b : bytes) b = static_cast<std::uint8_t>(fallback());
}

namespace {

// bytes as a UUID of that version, upper-case hexadecimal in 8-4-4-4-12 groups.
std::string uuidText(std::array<std::uint8_t, 16> bytes, int version) {
    // Keeps the low nibble and puts the version in the high one: byte 0xAB with version 4 becomes
    // 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | (version << 4));
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // 32 hex digits, four hyphens and the terminating NUL make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}  // namespace

std::string uuidString() {
    std::array<std::uint8_t, 16> bytes{};
    randomBytes(bytes);
    return uuidText(bytes, 4);
}

std::string nameBasedUuidString(const std::array<std::uint8_t, 16>& nameSpace,
                                std::span<const std::uint8_t> name) {
    Digest::Context sha1(Digest::Algorithm::SHA1);
    // The namespace is hashed first, then the name, so the same pair always gives the same digest.
    sha1.update(nameSpace);
    sha1.update(name);
    const Digest::Bytes digest = sha1.finish();
    std::array<std::uint8_t, 16> bytes{};
    // Only the first 16 of SHA-1's 20 digest bytes are kept.
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    return uuidText(bytes, 5);
}

}  // namespace platform
