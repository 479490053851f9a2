/*
 * Tests the string hash, which numbers each distinct key in the order it is first seen and can
 * store a separate value. It covers lookup without insertion, growth of extensible tables and
 * refusal in fixed ones, and tables that keep no values. It also covers the longest stored prefix
 * of a text, a very long key, and loading key lists and key=value lists from UTF-16 files, with
 * values dumped one per line.
 */
#include <gtest/gtest.h>

#include <string>

#include "EngineFormatsTestUtil.h"
#include "engine/containers/StringHash.h"

using namespace engine;
using namespace engine_test;

namespace {

TEST(StringHashTest, NumbersInOrderOfFirstInsertion) {
    string_hash* h = new_string_hash_default();
    EXPECT_EQ(get_value_index_of(U(u"cat"), h), 0);
    // A prefix of a stored key is a key of its own and gets the next number.
    EXPECT_EQ(get_value_index_of(U(u"ca"), h), 1);
    EXPECT_EQ(get_value_index_of(U(u"cat"), h), 0);
    // The empty string is a valid key too.
    EXPECT_EQ(get_value_index_of(U(u""), h), 2);
    // c is only a prefix of stored keys, so without insertion it is not found.
    EXPECT_EQ(get_value_index_insert(U(u"c"), h, SH_DONT_INSERT), -1);
    EXPECT_EQ(get_value_index_insert(U(u"dog"), h, SH_DONT_INSERT), -1);
    EXPECT_EQ(get_value_index_with_value(U(u"dog"), h, SH_INSERT_IF_NEEDED, U(u"chien")), 3);
    EXPECT_EQ(h->size, 4);
    // When no value is given, the key itself is stored as the value.
    EXPECT_EQ(S(h->value[1]), u"ca");
    EXPECT_EQ(S(h->value[3]), u"chien");
    free_string_hash(h);
}

TEST(StringHashTest, GrowsWhenExtensibleAndRefusesOtherwise) {
    string_hash* h = new_string_hash_sized(2);
    get_value_index_of(U(u"a"), h);
    get_value_index_of(U(u"b"), h);
    EXPECT_EQ(h->capacity, 2);
    // A third key in a table of capacity 2 doubles the capacity to 4.
    EXPECT_EQ(get_value_index_of(U(u"c"), h), 2);
    EXPECT_EQ(h->capacity, 4);
    free_string_hash(h);

    string_hash* bound = new_string_hash(1, 1);
    get_value_index_of(U(u"a"), bound);
    EXPECT_EQ(get_value_index_of(U(u"a"), bound), 0);  // known keys stay fine
    expect_fatal([&] { get_value_index_of(U(u"b"), bound); },
                 "Too much elements in a non extensible array in get_value_index\n");
    free_string_hash(bound);

    // Capacity -1 keeps no value array, yet keys are still numbered.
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

TEST(StringHashTest, LongestKeyMatch) {
    string_hash* h = new_string_hash_default();
    int a = get_value_index_of(U(u"a"), h);
    get_value_index_of(U(u"abc"), h);
    int length = -1;
    // Of the keys a and abc, only a is a prefix of abx, so a's number comes back with length 1.
    EXPECT_EQ(longest_key_match(U(u"abx"), &length, h), a);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(longest_key_match(U(u"abcd"), &length, h), 1);
    EXPECT_EQ(length, 3);
    // No key is a prefix of zz, so the result is -1 and the length is reset to 0.
    EXPECT_EQ(longest_key_match(U(u"zz"), &length, h), -1);
    EXPECT_EQ(length, 0);
    free_string_hash(h);
}

TEST(StringHashTest, DeepKeysFreeWithoutRecursion) {
    string_hash* h = new_string_hash(-1, 0);
    std::u16string key(200000, u'x');
    EXPECT_EQ(get_value_index_of(U(key.c_str()), h), 0);
    free_string_hash(h);
}

}  // namespace

namespace {

TEST(StringHashFiles, KeyListsAndValueLists) {
    TempDir dir;
    write_utf16_file(dir.file("keys.txt"), u"alpha\n\nbeta\nalpha\n");
    string_hash* keys = load_key_list_file(dir.file("keys.txt").c_str(), USE_BOM_MASK);
    ASSERT_NE(keys, nullptr);
    // The blank line is skipped and the second alpha is a duplicate, which leaves 2 keys.
    EXPECT_EQ(keys->size, 2);
    EXPECT_EQ(keys->capacity, -1);
    expect_fatal([&] { dump_values(u_stdout(), keys); }, "No values to dump in dump_values\n");
    free_string_hash(keys);
    EXPECT_EQ(load_key_list_file(dir.file("none.txt").c_str(), USE_BOM_MASK), nullptr);

    // A backslash escapes the separator, so b\=c=2\=3 gives key b=c and value 2=3. The line with
    // an empty key, the line ending in a lone backslash and the blank line add nothing. A line
    // with no separator, or with nothing after it, gets an empty value.
    write_utf16_file(dir.file("kv.txt"), u"a=1\nb\\=c=2\\=3\n=x\nnoseparator\nbad=\\\n\nc=\n");
    string_hash* kv = load_key_value_list_file(dir.file("kv.txt").c_str(), USE_BOM_MASK, u'=');
    ASSERT_NE(kv, nullptr);
    struct Case {
        const char16_t* key;
        const char16_t* value;
    };
    for (Case c : {Case{u"a", u"1"}, Case{u"b=c", u"2=3"}, Case{u"noseparator", u""}, Case{u"c", u""}}) {
        int n = get_value_index_insert(U(c.key), kv, SH_DONT_INSERT);
        ASSERT_GE(n, 0);
        EXPECT_EQ(S(kv->value[n]), c.value);
    }
    EXPECT_EQ(get_value_index_insert(U(u"bad"), kv, SH_DONT_INSERT), -1);
    EXPECT_EQ(kv->size, 4);

    UnicodeFile* out = u_fopen(UTF8, NO_BOM, dir.file("dump.txt").c_str(), U_WRITE, 0);
    dump_values(out, kv);
    u_fclose(out);
    // Values come out in index order, each ended by CR LF, and the last two are empty.
    EXPECT_EQ(read_bytes_file(dir.file("dump.txt")), "1\r\n2=3\r\n\r\n\r\n");
    free_string_hash(kv);

    // More lines than the values' table first holds.
    std::u16string many;
    for (int i = 0; i < 300; i++) {
        const std::string line =
            "key" + std::to_string(i) + "=" + std::string(static_cast<size_t>(i % 7), 'v') + "\n";
        many.append(line.begin(), line.end());
    }
    write_utf16_file(dir.file("many.txt"), many);
    kv = load_key_value_list_file(dir.file("many.txt").c_str(), USE_BOM_MASK, u'=');
    ASSERT_NE(kv, nullptr);
    EXPECT_EQ(kv->size, 300);
    const int n = get_value_index_insert(U(u"key299"), kv, SH_DONT_INSERT);
    ASSERT_GE(n, 0);
    EXPECT_EQ(S(kv->value[n]), u"vvvvv");  // 299 % 7
    free_string_hash(kv);
}

}  // namespace
