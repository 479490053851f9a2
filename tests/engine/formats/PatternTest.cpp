/*
 * Tests how build_pattern reads a pattern text and how is_entry_compatible_with_pattern checks
 * DELAF entries against the result. Each parse case gives the kind number and every field the
 * pattern holds, flattened by the two helpers into strings so one comparison covers a whole list
 * or a missing value. The code table passed in decides how a bare word reads: with the table
 * "chat" is a lemma (kind 2) and "Hum" a code (kind 3); without one, "chat" gives kind 6.
 * Malformed input must end in the fatal message listed for it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "EngineFormatsTestUtil.h"
#include "engine/containers/StringHash.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/Pattern.h"

using namespace engine;
using namespace engine_test;

namespace {

// Joins the list with single spaces in list order, so an empty string in a case means no codes at
// all; the expected values show the lists coming back as "Hum N" for "N+Hum".
std::u16string list(const list_ustring* l) {
    std::u16string s;
    for (; l != nullptr; l = l->next) s += (s.empty() ? u"" : u" ") + S(l->string);
    return s;
}

// A null field becomes "-", so a field the pattern lacks differs from one that is empty.
std::u16string opt(const unichar* s) {
    return s == nullptr ? u"-" : S(s);
}

TEST(PatternParse, Kinds) {
    // Only "N" and "Hum" are known codes, which is what makes "chat" a lemma and "Hum" a code in
    // the cases below.
    string_hash* codes = new_string_hash_default();
    get_value_index_of(U(u"N"), codes);
    get_value_index_of(U(u"Hum"), codes);
    struct Case {
        const char16_t* text;
        const string_hash* table;
        // With negation set, "-" is part of a code ("Hum-z1") and "~" marks a forbidden one
        // instead.
        int negation;
        int kind;
        const char16_t *inflected, *lemma, *required, *forbidden, *inflectional;
    };
    // The expected inflectional codes have their letters sorted ("P3s" gives "3Ps"), so ":ms:sm"
    // keeps a single "ms".
    const Case cases[] = {
        {u"manger.", codes, 0, 2, u"-", u"manger", u"", u"", u""},
        {u".N", codes, 0, 3, u"-", u"-", u"N", u"", u""},
        {u"manger.V:K", codes, 0, 4, u"-", u"manger", u"V", u"", u"K"},
        {u"mange,manger.V:P3s", codes, 0, 5, u"mange", u"manger", u"V", u"", u"3Ps"},
        {u"mange,manger", codes, 0, 7, u"mange", u"manger", u"", u"", u""},
        {u"N+Hum-z1", codes, 0, 3, u"-", u"-", u"Hum N", u"z1", u""},
        {u"N+Hum-z1", codes, 1, 3, u"-", u"-", u"Hum-z1 N", u"", u""},
        {u"N~z1", codes, 1, 3, u"-", u"-", u"N", u"z1", u""},
        {u".A:ms:sm:fp", codes, 0, 3, u"-", u"-", u"A", u"", u"fp ms"},
        {u"Hum", codes, 0, 3, u"-", u"-", u"Hum", u"", u""},
        {u"chat", codes, 0, 2, u"-", u"chat", u"", u"", u""},
        {u"chat", nullptr, 0, 6, u"-", u"chat", u"", u"", u""},
        {u"a\\.b.", codes, 0, 2, u"-", u"a.b", u"", u"", u""},
        {u"a\\,b", nullptr, 0, 6, u"-", u"a,b", u"", u"", u""},
        // Escapes in every field, a backslash and separators among the escaped characters.
        {u"x\\\\y\\+z.N\\+1+V-\\:q:\\:m", codes, 0, 4, u"-", u"x\\y+z", u"N+1 V", u":q", u":m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        PatternPtr p(build_pattern(U(c.text), c.table, c.negation));
        EXPECT_EQ(p->type, c.kind);
        EXPECT_EQ(opt(p->inflected), c.inflected);
        EXPECT_EQ(opt(p->lemma), c.lemma);
        EXPECT_EQ(list(p->grammatical_codes), c.required);
        EXPECT_EQ(list(p->forbidden_codes), c.forbidden);
        EXPECT_EQ(list(p->inflectional_codes), c.inflectional);
        // The copy must keep the kind and the inflectional list.
        PatternPtr copy(new_pattern_ByCopy(p.get()));
        EXPECT_EQ(copy->type, p->type);
        EXPECT_EQ(list(copy->inflectional_codes), list(p->inflectional_codes));
    }
    free_string_hash(codes);
}

TEST(PatternParse, Errors) {
    struct Case {
        const char16_t* text;
        const char* message;
    };
    for (Case c : {Case{u"", "The empty pattern <> has been found\n"},
                   Case{u".", "Invalid pattern <.> has been found\n"},
                   Case{u",b", "Invalid pattern <,XXX> has been found\n"},
                   Case{u"a,", "Invalid pattern <XXX,> has been found\n"},
                   Case{u"a\\", "Backslash at end of pattern\n"},
                   Case{u".:ms", "Invalid pattern with no grammatical code before inflectional codes\n"}}) {
        // The "<,XXX>" and "<XXX,>" messages stand for the missing side rather than echoing the
        // text.
        expect_fatal([&] { build_pattern(U(c.text), nullptr, 0); }, c.message);
    }
    expect_fatal([] { build_pattern(nullptr, nullptr, 0); }, "The empty pattern <> has been found\n");
    expect_fatal([] { is_code_pattern(U(u""), nullptr, 0); }, "NULL or empty pattern in is_code_pattern\n");
    expect_fatal([] { sort_ustring(nullptr); }, "NULL error in sort_ustring\n");
    // A pattern holding only an inflected form is a kind the entry check does not handle, so
    // calling it is fatal.
    PatternPtr inflected(new_inflected_form_pattern(U(u"x")));
    dela_entry* e = tokenize_DELAF_line_plain(U(u"x,y.N"));
    expect_fatal([&] { is_entry_compatible_with_pattern(e, inflected.get()); },
                 "Unexpected case in is_entry_compatible_with_pattern\n");
    free_dela_entry(e);
}

TEST(PatternMatch, EntriesAgainstPatterns) {
    struct Case {
        const char16_t* pattern;
        const char16_t* entry;
        bool match;
    };
    // Pattern codes need not match the order of the entry's codes: "pm" matches "mp".
    const Case cases[] = {
        {u"chat.", u"chats,chat.N:mp", true},
        {u"chien.", u"chats,chat.N:mp", false},
        {u".N:p", u"chats,chat.N:mp", true},
        {u".N:m:p", u"chats,chat.N:mp", true},  // each one-letter code found in some code of the entry
        {u".N:f", u"chats,chat.N:mp", false},
        {u".N+Anl-Hum", u"chats,chat.N+Anl:mp", true},
        {u".N+Anl-Hum", u"chats,chat.N+Anl+Hum:mp", false},
        {u"chat.N:pm", u"chats,chat.N:mp", true},
        {u"chats,chat.N", u"chats,chat.N:mp", true},
        {u"chat,chat.N", u"chats,chat.N:mp", false},
        {u"chats,chat", u"chats,chat.N:mp", true},
        {u"chat", u"chats,chat.N:mp", true},     // no table: a lemma ...
        {u"Anl", u"chats,chat.N+Anl:mp", true},  // ... or a semantic code
        {u"Hum", u"chats,chat.N+Anl:mp", false},
        {u"Chat.", u"chats,chat.N", false},  // case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)));
        PatternPtr p(build_pattern(U(c.pattern), nullptr, 0));
        dela_entry* e = tokenize_DELAF_line_plain(U(c.entry));
        ASSERT_NE(e, nullptr);
        // Any nonzero result counts as a match.
        EXPECT_EQ(is_entry_compatible_with_pattern(e, p.get()) != 0, c.match);
        free_dela_entry(e);
    }
}

}  // namespace
