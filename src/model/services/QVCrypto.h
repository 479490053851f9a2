// Digests and the symmetric cipher the application uses for its enciphered resources (AES-256-CBC
// with a zero initialisation vector and PKCS#7 padding, keyed by the SHA-256 of a key string), and the
// fixed permutation that keeps a key string in scrambled form. Failures answer an empty optional.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QVCrypto {
public:
    using Data = std::vector<std::uint8_t>;

    static Data sha512FromString(const std::string& text);  // 64 bytes of the UTF-8 text's digest
    static Data sha256FromString(const std::string& text);  // 32 bytes

    // Output length is (input length + 16) rounded down to a multiple of 16.
    static std::optional<Data> encryptData(std::span<const std::uint8_t> data, const std::string& key);
    // Empty on any failure, including bad padding (a wrong key usually shows as bad padding).
    static std::optional<Data> decryptData(std::span<const std::uint8_t> data, const std::string& key);

    // A 32-character scrambled form of the key: key character i sits at position (5 x i) mod 32 and the
    // other positions are random filler letters. Characters are UTF-16 units; only the first 32 count.
    static std::string obfuscationFromKey(const std::string& key);
    // The key read back from its 32-character scrambled form; empty unless the text has exactly 32
    // characters.
    static std::optional<std::string> keyFromObfuscation(const std::string& obfuscated);
};
