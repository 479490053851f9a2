// Random bytes from the system's cryptographic generator, and identifiers made from them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// Fills bytes from the system generator (a per-thread generator if that is unavailable).
void randomBytes(std::span<std::uint8_t> bytes);

// A new random (version 4) UUID, upper-case hexadecimal in 8-4-4-4-12 groups.
std::string uuidString();

}  // namespace platform
