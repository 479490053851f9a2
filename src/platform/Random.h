// Random bytes from the system's cryptographic generator, and identifiers made from them or, where the
// same thing must keep one identifier, from its bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

// Fills bytes from the system generator (a per-thread generator if that is unavailable).
void randomBytes(std::span<std::uint8_t> bytes);

// A new random (version 4) UUID, upper-case hexadecimal in 8-4-4-4-12 groups.
std::string uuidString();

// The name-based (version 5, SHA-1) UUID of name within nameSpace, in uuidString's form: the same two
// always give the same identifier.
std::string nameBasedUuidString(const std::array<std::uint8_t, 16>& nameSpace,
                                std::span<const std::uint8_t> name);

}  // namespace platform
