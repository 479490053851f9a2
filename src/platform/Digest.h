// Message digests and keyed digests over the system's cryptographic library: cache file names (MD5),
// HTTP authentication (MD5, SHA-256, MD4 for NTLM, HMAC-MD5), request signatures (HMAC-SHA1) and the
// model's enciphered resources (SHA-256, SHA-512).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Digest {
public:
    enum class Algorithm { MD4, MD5, SHA1, SHA256, SHA512 };
    using Bytes = std::vector<std::uint8_t>;

    static Bytes hash(Algorithm algorithm, std::span<const std::uint8_t> data);
    static Bytes hash(Algorithm algorithm, std::string_view data);
    static Bytes hmac(Algorithm algorithm, std::span<const std::uint8_t> key,
                      std::span<const std::uint8_t> data);
    static Bytes hmac(Algorithm algorithm, std::string_view key, std::string_view data);

    // Lower-case hexadecimal of bytes.
    static std::string hex(std::span<const std::uint8_t> bytes);
    static std::string hexHash(Algorithm algorithm, std::string_view data) {
        return hex(hash(algorithm, data));
    }

    // Incremental hashing of data that arrives in pieces.
    class Context {
    public:
        explicit Context(Algorithm algorithm);
        ~Context();
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;
        void update(std::span<const std::uint8_t> data);
        void update(std::string_view data);
        Bytes finish();

    private:
        struct State;
        std::unique_ptr<State> state_;
    };
};

}  // namespace platform
