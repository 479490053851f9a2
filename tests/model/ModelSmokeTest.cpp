/*
 * Passes as soon as the test binary links against the model library.
 */
#include <gtest/gtest.h>
TEST(ModelLibrary, Links) { SUCCEED(); }
