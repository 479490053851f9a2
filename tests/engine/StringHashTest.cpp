/*
 * Exercises the string hash through its lookup calls: each new key gets the next index in order of
 * first arrival, a key may carry its own value string, and a full table either grows or stops with
 * a fatal error. It also checks the longest stored prefix of a string and freeing after a very
 * long key.
 */
#include <gtest/gtest.h>

#include "EngineFormatsTestUtil.h"
#include "engine/containers/StringHash.h"

using namespace engine;
using namespace engine_test;

namespace {

// "c" is a prefix of "cat" yet is not found, and with SH_DONT_INSERT an absent key answers -1
// without being added, so "dog" still gets index 3. Without an explicit value a key's value is the
// key itself, as value[1] shows.
TEST(StringHashTest, NumbersInOrderOfFirstInsertion) {
  string_hash* h = new_string_hash_default();
  EXPECT_EQ(get_value_index_of(U(u"cat"), h), 0);
  EXPECT_EQ(get_value_index_of(U(u"ca"), h), 1);
  EXPECT_EQ(get_value_index_of(U(u"cat"), h), 0);
  EXPECT_EQ(get_value_index_of(U(u""), h), 2);
  EXPECT_EQ(get_value_index_insert(U(u"c"), h, SH_DONT_INSERT), -1);
  EXPECT_EQ(get_value_index_insert(U(u"dog"), h, SH_DONT_INSERT), -1);
  EXPECT_EQ(get_value_index_with_value(U(u"dog"), h, SH_INSERT_IF_NEEDED, U(u"chien")), 3);
  EXPECT_EQ(h->size, 4);
  EXPECT_EQ(S(h->value[1]), u"ca");
  EXPECT_EQ(S(h->value[3]), u"chien");
  free_string_hash(h);
}

// Capacity goes from 2 to 4 when the third key arrives; the one-slot table made with (1, 1) still
// answers a known key but stops on a second new one.
TEST(StringHashTest, GrowsWhenExtensibleAndRefusesOtherwise) {
  string_hash* h = new_string_hash_sized(2);
  get_value_index_of(U(u"a"), h);
  get_value_index_of(U(u"b"), h);
  EXPECT_EQ(h->capacity, 2);
  EXPECT_EQ(get_value_index_of(U(u"c"), h), 2);
  EXPECT_EQ(h->capacity, 4);
  free_string_hash(h);

  string_hash* bound = new_string_hash(1, 1);
  get_value_index_of(U(u"a"), bound);
  EXPECT_EQ(get_value_index_of(U(u"a"), bound), 0);  // known keys stay fine
  expect_fatal([&] { get_value_index_of(U(u"b"), bound); },
               "Too much elements in a non extensible array in get_value_index\n");
  free_string_hash(bound);

  // With -1, 0 the table numbers keys but keeps no value array at all.
  string_hash* keys_only = new_string_hash(-1, 0);
  EXPECT_EQ(get_value_index_of(U(u"x"), keys_only), 0);
  EXPECT_EQ(get_value_index_of(U(u"y"), keys_only), 1);
  EXPECT_EQ(keys_only->value, nullptr);
  free_string_hash(keys_only);

  string_hash* empty = new_string_hash(0, 0);
  EXPECT_EQ(get_value_index_of(U(u"x"), empty), 0);
  EXPECT_EQ(get_value_index_of(U(u"y"), empty), 1);
  free_string_hash(empty);
}

// The answer is the index of the longest stored key that begins the text, with its length written
// out: "abx" skips "abc" and finds "a" with length 1, "abcd" finds "abc" (index 1) with length 3,
// and "zz" gives -1 with length 0.
TEST(StringHashTest, LongestKeyMatch) {
  string_hash* h = new_string_hash_default();
  int a = get_value_index_of(U(u"a"), h);
  get_value_index_of(U(u"abc"), h);
  int length = -1;
  EXPECT_EQ(longest_key_match(U(u"abx"), &length, h), a);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(longest_key_match(U(u"abcd"), &length, h), 1);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(longest_key_match(U(u"zz"), &length, h), -1);
  EXPECT_EQ(length, 0);
  free_string_hash(h);
}

// A single key of 200000 characters; the test passes only if inserting it and then freeing the
// table both finish.
TEST(StringHashTest, DeepKeysFreeWithoutRecursion) {
  string_hash* h = new_string_hash(-1, 0);
  std::u16string key(200000, u'x');
  EXPECT_EQ(get_value_index_of(U(key.c_str()), h), 0);
  free_string_hash(h);
}

}  // namespace
