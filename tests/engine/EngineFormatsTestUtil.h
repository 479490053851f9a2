// Helpers for the tests of the engine's runtime, containers, characters and formats.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/base/Error.h"
#include "engine/base/Unichar.h"

namespace engine_test {

using engine::unichar;

// A unichar view of a UTF-16 literal.
inline const unichar* U(const char16_t* s) { return reinterpret_cast<const unichar*>(s); }

inline std::u16string S(const unichar* s) {
  if (s == nullptr) return u"(null)";
  return std::u16string(reinterpret_cast<const char16_t*>(s));
}

// Runs `body`, which must end in a fatal error with `status` whose message contains `message`.
inline void expect_fatal(const std::function<void()>& body, const std::string& message, int status = 1) {
  try {
    body();
  } catch (const engine::FatalError& e) {
    EXPECT_EQ(e.status(), status);
    EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << "message: " << e.what();
    return;
  }
  ADD_FAILURE() << "no fatal error, expected: " << message;
}

}  // namespace engine_test
