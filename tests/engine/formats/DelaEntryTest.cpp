/*
 * Tests the DELA entry tokenizers. They cover DELAF lines (inflected form, lemma, codes, optional
 * comment) and DELAS lines (lemma, class, restriction codes). A lenient DELA parse aborts fatally
 * only on syntax, and tag tokens sit in braces. Also tests the helpers for protected equal signs.
 * Strict DELAF and DELAS parsers return nullptr and store a numbered error in an out-parameter.
 * Entries are held in DelaEntryPtr.
 */
#include <gtest/gtest.h>

#include <vector>

#include "EngineFormatsTestUtil.h"
#include "engine/formats/DelaEntry.h"

using namespace engine;
using namespace engine_test;

namespace {

// Copies the first n code strings into a vector so whole code lists can be compared at once.
std::vector<std::u16string> codes(unichar* const* array, int n) {
    std::vector<std::u16string> v;
    for (int i = 0; i < n; i++) v.push_back(S(array[i]));
    return v;
}

TEST(DelafLine, ParsesFields) {
    // "+" separates semantic codes, ":" inflectional codes, and "/" starts a comment that is
    // dropped.
    DelaEntryPtr e(tokenize_DELAF_line_plain(U(u"chats,chat.N+Anl+z1:mp:fp/a comment")));
    ASSERT_TRUE(e);
    EXPECT_EQ(S(e->inflected), u"chats");
    EXPECT_EQ(S(e->lemma), u"chat");
    EXPECT_EQ(codes(e->semantic_codes, e->n_semantic_codes),
              (std::vector<std::u16string>{u"N", u"Anl", u"z1"}));
    EXPECT_EQ(codes(e->inflectional_codes, e->n_inflectional_codes),
              (std::vector<std::u16string>{u"mp", u"fp"}));
    EXPECT_TRUE(entry_has_semantic_code(e.get(), U(u"Anl")));
    // "pm" matches the code "mp" whatever the character order. "mf" fails because no single code
    // holds both letters.
    EXPECT_TRUE(entry_has_inflectional_code(e.get(), U(u"pm")));
    EXPECT_FALSE(entry_has_inflectional_code(e.get(), U(u"mf")));

    DelaEntryPtr same(tokenize_DELAF_line_plain(U(u"pomme,.N")));
    ASSERT_TRUE(same);
    EXPECT_EQ(S(same->lemma), u"pomme");  // empty lemma: the inflected form

    // The clone carries over the fields and code counts and is owned separately from the original.
    DelaEntryPtr copy(clone_dela_entry(e.get()));
    EXPECT_EQ(S(copy->inflected), u"chats");
    EXPECT_EQ(copy->n_inflectional_codes, 2);
}

TEST(DelafLine, ErrorCodes) {
    struct Case {
        const char16_t* line;
        int strict;
        int comments;
        int expected;
    };
    // Each case pairs a malformed line with its error number. For example, 2 is a trailing
    // backslash, 4 a missing dot or comma, 6 an empty inflected form, 11 a repeated letter in one
    // inflectional code and 13 a repeated semantic code. 14 and 15 arise only with strict set; 5
    // is a comment when comments are turned off.
    const Case cases[] = {
        {u"a,b.N\\", 0, 1, 2},       {u"abc", 0, 1, 4},          {u"a,b", 0, 1, 4},
        {u"a,b.N/comment", 0, 0, 5}, {u",b.N", 0, 1, 6},         {u"a,b.", 0, 1, 7},
        {u"a,b.+X", 0, 1, 7},        {u"a,b.N+", 0, 1, 7},       {u"a,b.N+X+", 0, 1, 7},
        {u"a,b.N:", 0, 1, 8},        {u"a,b.N:ms:", 0, 1, 8},    {u"a,b.N:mm", 0, 1, 11},
        {u"a,b.N:ms:m", 0, 1, 12},   {u"a,b.N:ms:sm", 0, 1, 12}, {u"a,b.N+X+N", 0, 1, 13},
        {u"a.b,c.N", 1, 1, 14},      {u"a,b,c.N", 1, 1, 15},     {u"a,b\\", 0, 1, 2},
    };
    for (const Case& c : cases) {
        int error = 0;
        DelaEntryPtr e(tokenize_DELAF_line(U(c.line), c.comments, 0, &error, c.strict));
        // The UTF-16 case line is narrowed unit by unit into a std::string for the failure
        // message.
        EXPECT_FALSE(e) << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
        EXPECT_EQ(error, c.expected) << std::string(c.line,
                                                    c.line + std::char_traits<char16_t>::length(c.line));
    }
    int error = -1;
    // A null line is refused with error 3.
    EXPECT_EQ(tokenize_DELAF_line(nullptr, 1, 0, &error, 0), nullptr);
    EXPECT_EQ(error, 3);
    // Success leaves the out-parameter as it was.
    error = -1;
    DelaEntryPtr ok(tokenize_DELAF_line(U(u"a.b,c.N"), 1, 0, &error, 0));  // not strict: the dot is allowed
    EXPECT_TRUE(ok);
    EXPECT_EQ(error, -1);
}

TEST(DelafLine, EscapesAndLimits) {
    int error = 0;
    // The escaped dot stays in the form without its backslash, and strict mode accepts it.
    DelaEntryPtr dot(tokenize_DELAF_line(U(u"a\\.b,c.N"), 1, 0, &error, 1));
    ASSERT_TRUE(dot);
    EXPECT_EQ(S(dot->inflected), u"a.b");
    DelaEntryPtr equal(tokenize_DELAF_line(U(u"x\\=y\\,z,.N"), 1, 1, &error, 0));
    ASSERT_TRUE(equal);
    // In this call the escaped comma loses its backslash but the escaped equal sign keeps it.
    EXPECT_EQ(S(equal->inflected), u"x\\=y,z");
    // The empty lemma is filled with the already unescaped inflected form.
    EXPECT_EQ(S(equal->lemma), u"x\\=y,z");

    // Builds N followed by c1 to c100, 101 semantic codes in all. The limit keeps 100, so c100 is
    // dropped and index 99 holds c99 (index 0 is N).
    std::u16string many = u"a,b.N";
    for (int i = 1; i <= 100; i++) {
        many += u"+c";
        for (char c : std::to_string(i)) many += static_cast<char16_t>(c);
    }
    DelaEntryPtr e(tokenize_DELAF_line(U(many.c_str()), 1, 0, &error, 0));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->n_semantic_codes, 100);  // the 101st code is ignored
    EXPECT_EQ(S(e->semantic_codes[99]), u"c99");
}

TEST(DelasLine, RestrictionsSemanticAndInflectionalCodes) {
    int error = 0;
    DelaEntryPtr e(tokenize_DELAS_line(U(u"cheval,N32+Anl:ms"), &error));
    ASSERT_TRUE(e);
    // DELAS lines have no inflected form, so the field stays null.
    EXPECT_EQ(e->inflected, nullptr);
    EXPECT_EQ(S(e->lemma), u"cheval");
    // The first restriction code is always present and is empty when the class has no "[" marker.
    EXPECT_EQ(codes(e->restriction_codes, e->n_restriction_codes), (std::vector<std::u16string>{u""}));
    EXPECT_EQ(codes(e->semantic_codes, e->n_semantic_codes), (std::vector<std::u16string>{u"N32", u"Anl"}));
    EXPECT_EQ(codes(e->inflectional_codes, e->n_inflectional_codes), (std::vector<std::u16string>{u"ms"}));
    // ":" codes right after the class are restriction codes.
    DelaEntryPtr r(tokenize_DELAS_line(U(u"cheval,N32:r1:r2"), &error));
    ASSERT_TRUE(r);
    EXPECT_EQ(codes(r->restriction_codes, r->n_restriction_codes),
              (std::vector<std::u16string>{u"", u"r1", u"r2"}));
    EXPECT_EQ(r->n_inflectional_codes, 0);

    DelaEntryPtr p(tokenize_DELAS_line(U(u"x,V[:a]"), &error));
    ASSERT_TRUE(p);
    // "[" records "p" and "![" records "n" as the first restriction code, followed by the codes
    // inside the brackets.
    EXPECT_EQ(codes(p->restriction_codes, p->n_restriction_codes), (std::vector<std::u16string>{u"p", u"a"}));
    DelaEntryPtr n(tokenize_DELAS_line(U(u"x,V![:a]"), &error));
    ASSERT_TRUE(n);
    EXPECT_EQ(codes(n->restriction_codes, n->n_restriction_codes), (std::vector<std::u16string>{u"n", u"a"}));

    struct Case {
        const char16_t* line;
        int expected;
    };
    // Among these, 9 is an empty lemma and 10 an empty restriction code; the others reuse the
    // DELAF numbering.
    for (Case c : {Case{u",N1", 9}, Case{u"x", 4}, Case{u"x,", 7}, Case{u"x,N1::", 10}, Case{u"x,N1+", 7},
                   Case{u"x,N1+A:", 8}, Case{u"x,N1\\", 2}, Case{u"x,N1+A:aa", 11}, Case{u"x,N1+N1", 13}}) {
        error = 0;
        EXPECT_EQ(tokenize_DELAS_line(U(c.line), &error), nullptr);
        EXPECT_EQ(error, c.expected) << c.expected;
    }
}

TEST(DelaLine, LenientButFatalOnSyntax) {
    // The lenient parser accepts an empty semantic code ("N", "", "X" gives 3) and a repeated
    // inflectional code.
    DelaEntryPtr e(tokenize_DELA_line(U(u"a\\=b,.N++X:ms:ms")));
    ASSERT_TRUE(e);
    EXPECT_EQ(S(e->inflected), u"a\\=b");
    EXPECT_EQ(S(e->lemma), u"a\\=b");
    EXPECT_EQ(e->n_semantic_codes, 3);  // empty codes accepted
    EXPECT_EQ(e->n_inflectional_codes, 2);
    // A missing comma or a missing dot aborts with the same fatal message instead of returning an
    // error.
    expect_fatal([] { tokenize_DELA_line(U(u"nocomma")); }, "***Dictionary error: incorrect line\n");
    expect_fatal([] { tokenize_DELA_line(U(u"a,b")); }, "***Dictionary error: incorrect line\n");
}

TEST(TagToken, ParsesUpToTheBrace) {
    // A backslash protects the closing brace, and the text after the real closing brace is
    // ignored.
    DelaEntryPtr e(tokenize_tag_token(U(u"{l\\}a,le.DET}rest")));
    ASSERT_TRUE(e);
    EXPECT_EQ(S(e->inflected), u"l}a");
    // A braced token followed by other text is still valid; a missing brace on either side or a
    // comment makes it invalid.
    EXPECT_EQ(check_tag_token(U(u"{a,b.N} trailing")), 1);
    EXPECT_EQ(check_tag_token(U(u"{a,b.N")), 0);
    EXPECT_EQ(check_tag_token(U(u"a,b.N}")), 0);
    EXPECT_EQ(check_tag_token(U(u"{a,b.N/c}")), 0);  // comments not allowed
    expect_fatal([] { check_tag_token(nullptr); }, "Interal NULL error in check_tag_token\n");
}

TEST(EqualSigns, ProtectionHelpers) {
    // An equal sign counts as unprotected when no backslash precedes it, even at the start of the
    // string.
    EXPECT_TRUE(has_unprotected_equal(U(u"=a")));
    EXPECT_TRUE(has_unprotected_equal(U(u"a\\=b=c")));
    EXPECT_FALSE(has_unprotected_equal(U(u"a\\=b")));
    std::u16string s = u"a=b\\=c";
    // Only the unprotected equal sign is replaced, in place.
    replace_unprotected_equal(reinterpret_cast<unichar*>(s.data()), u'-');
    EXPECT_EQ(s, u"a-b\\=c");
    // Removing backslashes shortens the text in place, but the u16string keeps its old length. The
    // result is therefore read back up to its terminator through U and S.
    unprotect_equal_signs(reinterpret_cast<unichar*>(s.data()));
    EXPECT_EQ(S(U(s.c_str())), u"a-b=c");
}

}  // namespace
