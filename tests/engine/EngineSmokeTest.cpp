/*
 * Checks only that the test binary builds and links against the engine library.
 */
#include <gtest/gtest.h>
TEST(EngineLibrary, Links) { SUCCEED(); }
