/*
 * Exercises the engine's UTF-16 string helpers directly on literal buffers: comparison, bounded
 * copy and concatenation, duplication and search, HTML and URL escaping, the growable Ustring, the
 * fixed-capacity unichar stack and field parsing with escapes. Wherever a result would not fit its
 * stated capacity, the test expects a FatalError rather than a shortened result. The tests share
 * no state.
 */
#include "engine/core/Error.h"
#include "engine/text/UnicodeString.h"
#include "engine/text/Ustring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace engine;

// A null string sorts after every string, even the empty one, and in these cases the result is
// exactly -1, 0 or 1.
TEST(UnicodeString, CompareTreatsNullAsGreatest) {
    EXPECT_EQ(u_strcmp(nullptr, u""), 1);
    EXPECT_EQ(u_strcmp(u"", nullptr), -1);
    EXPECT_EQ(u_strcmp(nullptr, nullptr), 0);
    EXPECT_EQ(u_strcmp(u"", u""), 0);
    EXPECT_EQ(u_strcmp(u"a", u"b"), -1);
    EXPECT_GT(u_strcmp(u"\xFFFF", u"a"), 0);  // unsigned 16-bit comparison
    EXPECT_EQ(u_strcmp_ascii(u"abc", "abd"), -1);
    EXPECT_TRUE(u_equal(u"x", u"x"));
}

// Capacities count the terminator: a buffer of 4 holds "abc" plus its zero, so "abcd", needing 5
// units, is refused.
TEST(UnicodeString, CopiesRespectCapacities) {
    unichar buffer[4];
    u_strcpy_raw(buffer, 4, u"abc");
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_THROW(u_strcpy_raw(buffer, 4, u"abcd"), FatalError);
    // The count 3 includes the terminator, so only "ab" is copied.
    u_strncpy(buffer, u"abcdef", 3);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    unichar padded[4] = {9, 9, 9, 9};
    // The padding zero-fills every unit after the copy, overwriting the 9s up to index 3.
    u_strncpy_pad(padded, u"a", 4);
    EXPECT_EQ(padded[0], u'a');
    EXPECT_EQ(padded[3], 0);
    unichar joined[6] = u"ab";
    // "abcd" plus its terminator takes 5 of the 6 units, so appending "ef" afterwards needs 7 and
    // throws.
    u_strcat_ascii(joined, 6, "cd");
    EXPECT_EQ(std::u16string(joined), u"abcd");
    EXPECT_THROW(u_strcat(joined, 6, u"ef"), FatalError);
    char narrow[8];
    // The literal is split so that the hex escape ends before "b"; the euro sign, which has no
    // single byte, is dropped, while 0xE9 is kept as one byte.
    u_to_char(narrow, 8,
              u"a\x20AC"
              "b\xE9");
    EXPECT_STREQ(narrow, "ab\xE9");
}

TEST(UnicodeString, DuplicatesAndSearch) {
    // The copy is limited to the given length, so 0 gives an allocated empty string and 10 the
    // whole "abc"; both come from the C heap and go back through std::free.
    unichar* empty_copy = u_strdup(u"abc", 0, nullptr);
    EXPECT_EQ(std::u16string(empty_copy), u"");
    unichar* full = u_strdup(u"abc", 10, nullptr);
    EXPECT_EQ(std::u16string(full), u"abc");
    std::free(empty_copy);
    std::free(full);
    EXPECT_EQ(u_strdup(nullptr, 3, nullptr), nullptr);
    EXPECT_THROW(u_strdup(u"abc", -1, nullptr), FatalError);
    const unichar* s = u"hello";
    EXPECT_EQ(u_strchr(s, u'l'), s + 2);
    // The terminator is never found, so searching for 0 gives null.
    EXPECT_EQ(u_strchr(s, 0), nullptr);
    EXPECT_EQ(u_starts_with_ascii(s, "he"), 1);
    EXPECT_EQ(u_starts_with_ascii(s, nullptr), 1);
    EXPECT_EQ(u_starts_with_ascii(nullptr, "x"), 0);
    EXPECT_EQ(u_common_prefix_length(u"abcd", u"abxy"), 2);
    // Polynomial hash with base 31: "ab" gives 97 * 31 + 98 = 3105.
    EXPECT_EQ(u_hash(u"ab"), 97u * 31u + 98u);
    unichar r[] = u"abc";
    EXPECT_EQ(u_reverse_in_place(r), 3);
    EXPECT_EQ(std::u16string(r), u"cba");
    EXPECT_EQ(u_reverse_in_place(nullptr), -1);
}

TEST(UnicodeString, Escapes) {
    // HTML turns a space into &nbsp; only at either end or beside another space. URL escaping
    // writes each code unit in hex without leading zeros: newline gives %A and the euro sign
    // %20AC.
    struct Case {
        std::u16string in, html, url;
    } cases[] = {
        {u"a b", u"a b", u"a%20b"},
        {u" a", u"&nbsp;a", u"%20a"},
        {u"a  b", u"a&nbsp;&nbsp;b", u"a%20%20b"},
        {u"a ", u"a&nbsp;", u"a%20"},
        {u"<&>", u"&lt;&amp;&gt;", u"%3C%26%3E"},
        {u"\n\xE9\x20AC", u"\n\xE9\x20AC", u"%A%E9%20AC"},
    };
    for (const auto& c : cases) {
        unichar out[64];
        htmlize(c.in.c_str(), out, 64);
        EXPECT_EQ(std::u16string(out), c.html);
        URLize(c.in.c_str(), out, 64);
        EXPECT_EQ(std::u16string(out), c.url);
    }
    unichar out[8];
    EXPECT_EQ(mirror(u"abc", out, 8), 3);
    EXPECT_EQ(std::u16string(out), u"cba");
    EXPECT_THROW(htmlize(nullptr, out, 8), FatalError);
    EXPECT_THROW(URLize(u"        ", out, 8), FatalError);  // does not fit: refused, not overrun
}

TEST(UnicodeString, Ustring) {
    // A null start still gets one unit, for the terminator.
    Ustring* u = new_Ustring(nullptr);
    EXPECT_EQ(u->len, 0u);
    EXPECT_EQ(u->size, 1u);
    append_n_to_Ustring(u, u"abcdef", 3);
    EXPECT_EQ(std::u16string(u->str), u"abc");
    EXPECT_GT(u->size, 4u);
    // An empty source adds nothing whatever its count, and a count of 0 adds nothing, so 3 + 100 =
    // 103 characters follow.
    append_n_to_Ustring(u, u"", 5);
    append_n_to_Ustring(u, u"zz", 0);
    for (int i = 0; i < 100; ++i) append_char_to_Ustring(u, u'x');
    EXPECT_EQ(u->len, 103u);
    EXPECT_EQ(u->str[103], 0);
    free_Ustring(u);
    Ustring* sized = new_Ustring_sized(0);
    EXPECT_EQ(sized->size, 1u);
    free_Ustring(sized);
}

TEST(UnicodeString, Stack) {
    // top is the index of the last pushed character and -1 when empty, so three pushes leave it at
    // 2.
    stack_unichar* stack = new_stack_unichar(3);
    push_multiple(stack, u"abc", 3);
    EXPECT_EQ(stack->top, 2);
    try {
        push(stack, u'd');
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_EQ(e.status(), 1);
        EXPECT_STREQ(e.what(), "Cannot push on a full stack\n");
    }
    // Emptying only resets top; the capacity stays 3, so three more pushes fill it again.
    empty(stack);
    EXPECT_EQ(stack->top, -1);
    push(stack, u'x');
    push_multiple(stack, u"yz", 2);  // top + n = 2 is below the capacity: fits exactly
    EXPECT_THROW(push(stack, u'w'), FatalError);
    free_stack_unichar(stack);
    EXPECT_THROW(empty(nullptr), FatalError);
}

TEST(UnicodeString, FieldParsing) {
    const unichar* line = u"a\\,b,c";
    unichar field[16];
    int pos = 0;
    // The stop is the unescaped comma at index 4, which is left unconsumed; with "," in the last
    // argument the backslash before the escaped comma is kept, and with "" it is dropped.
    EXPECT_EQ(parse_string_stop(line, &pos, field, 16, u",", u"", u","), 0);
    EXPECT_EQ(std::u16string(field), u"a\\,b");
    EXPECT_EQ(pos, 4);
    pos = 0;
    EXPECT_EQ(parse_string_stop(line, &pos, field, 16, u",", u"", u""), 0);
    EXPECT_EQ(std::u16string(field), u"a,b");
    EXPECT_EQ(pos, 4);
    pos = 0;
    // A character from the fourth argument ends the field with result 1 rather than 0.
    EXPECT_EQ(parse_string_stop(u"ab=c", &pos, field, 16, u",", u"=", nullptr), 1);
    EXPECT_EQ(std::u16string(field), u"ab");
    EXPECT_EQ(pos, 2);
    pos = 0;
    // A trailing backslash with nothing left to escape gives 2, with the text before it kept.
    EXPECT_EQ(parse_string_stop(u"ab\\", &pos, field, 16, u",", u"", nullptr), 2);
    EXPECT_EQ(std::u16string(field), u"ab");
    pos = 0;
    // Empty input gives -1.
    EXPECT_EQ(parse_string_at(u"", &pos, field, 16, u","), -1);
    EXPECT_EQ(parse_string_default(u"abc", field, 16, u","), 0);
    EXPECT_THROW(parse_string_default(u"abcdef", field, 4, u","), FatalError);

    unichar escaped[32];
    // Only the "+" gains a backslash: the colon that is already escaped and the final backslash
    // pass through unchanged, and 8 is the output length.
    EXPECT_EQ(escape_string(escaped, 32, u"a+b\\:c\\", u"+:"), 8);
    EXPECT_EQ(std::u16string(escaped), u"a\\+b\\:c\\");
}
