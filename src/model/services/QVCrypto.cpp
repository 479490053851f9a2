/*
 * Hashes strings with SHA-512 or SHA-256 and encrypts or decrypts bytes with AES-256-CBC under the
 * SHA-256 digest of a text key. It also scrambles a key into 32 characters and back. One cipher
 * helper serves both directions and answers nullopt when any step fails. Scrambling fills 32 slots
 * with random letters and writes the key's UTF-16 units into slots stepped by five modulo 32;
 * unscrambling reads the same slots in key order.
 */
#include "model/services/QVCrypto.h"

#include "platform/Digest.h"

#include <openssl/evp.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>

namespace {

constexpr int kScrambledLength = 32;
constexpr int kScrambleStep = 5;  // coprime with 32, so the positions visit every slot once

std::optional<QVCrypto::Data> cipher(std::span<const std::uint8_t> data, const std::string& key,
                                     bool encrypt) {
    QVCrypto::Data keyBytes = QVCrypto::sha256FromString(key);
    // A digest of any other length cannot serve as an AES-256 key.
    if (keyBytes.size() != 32) return std::nullopt;
    const unsigned char iv[16] = {};

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx) return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, keyBytes.data(), iv, encrypt ? 1 : 0) != 1)
        return std::nullopt;

    // Padding can make encryption write up to one 16-byte block beyond the input; the vector is
    // cut afterwards to what was written.
    QVCrypto::Data out(data.size() + 16);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) != 1)
        return std::nullopt;
    int finalWritten = 0;
    // The final step adds the padding when encrypting and checks and strips it when decrypting, so
    // bad padding, as from a wrong key, gives nullopt.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &finalWritten) != 1) return std::nullopt;
    out.resize(static_cast<std::size_t>(written + finalWritten));
    return out;
}

// Filler comes from a generator of our own: reseeding the process-wide random() would disturb
// every other user of it.
char fillerCharacter() {
    static const char kFiller[] = "abcdefghijklmnopqrstuvwxyzABCDEF";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, kScrambledLength - 1);
    return kFiller[pick(generator)];
}

}  // namespace

QVCrypto::Data QVCrypto::sha512FromString(const std::string& text) {
    return platform::Digest::hash(platform::Digest::Algorithm::SHA512, text);
}

QVCrypto::Data QVCrypto::sha256FromString(const std::string& text) {
    return platform::Digest::hash(platform::Digest::Algorithm::SHA256, text);
}

std::optional<QVCrypto::Data> QVCrypto::encryptData(std::span<const std::uint8_t> data,
                                                    const std::string& key) {
    return cipher(data, key, true);
}

std::optional<QVCrypto::Data> QVCrypto::decryptData(std::span<const std::uint8_t> data,
                                                    const std::string& key) {
    return cipher(data, key, false);
}

std::string QVCrypto::obfuscationFromKey(const std::string& key) {
    icu::UnicodeString keyUnits = icu::UnicodeString::fromUTF8(key);
    icu::UnicodeString scrambled;
    for (int i = 0; i < kScrambledLength; ++i) scrambled.append(static_cast<char16_t>(fillerCharacter()));
    // Units beyond the 32nd are dropped, and with a shorter key the other slots keep their filler;
    // unit 7 goes to slot 35 mod 32 = 3.
    for (int i = 0; i < keyUnits.length() && i < kScrambledLength; ++i)
        scrambled.setCharAt((kScrambleStep * i) % kScrambledLength, keyUnits.charAt(i));
    std::string out;
    scrambled.toUTF8String(out);
    return out;
}

std::optional<std::string> QVCrypto::keyFromObfuscation(const std::string& obfuscated) {
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(obfuscated);
    if (units.length() != kScrambledLength) return std::nullopt;
    icu::UnicodeString key;
    // All 32 slots are read, so a key shorter than 32 units comes back followed by filler.
    for (int i = 0; i < kScrambledLength; ++i)
        key.append(units.charAt((kScrambleStep * i) % kScrambledLength));
    std::string out;
    key.toUTF8String(out);
    return out;
}
