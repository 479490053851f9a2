#include <gtest/gtest.h>

#include <vector>

#include "EngineFormatsTestUtil.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/InflectionCode.h"

using namespace engine;
using namespace engine_test;

namespace {

std::u16string code_of(const dela_entry* e, int semitic) {
    UstringPtr out(new_Ustring_empty());
    build_inflection_code(e, out.get(), semitic);
    return S(out->str);
}

std::u16string expand(const unichar* inflected, const std::u16string& code) {
    UstringPtr out(new_Ustring_empty());
    expand_inf_code_line(inflected, U(code.c_str()), out.get());
    return S(out->str);
}

std::vector<std::u16string> fields(const dela_entry* e) {
    std::vector<std::u16string> v{S(e->inflected), S(e->lemma)};
    for (int i = 0; i < e->n_semantic_codes; i++) v.push_back(u"+" + S(e->semantic_codes[i]));
    for (int i = 0; i < e->n_inflectional_codes; i++) v.push_back(u":" + S(e->inflectional_codes[i]));
    return v;
}

TEST(InflectionCode, RoundTrip) {
    struct Case {
        const char16_t* line;
        int semitic;
        const char16_t* code;
    };
    const Case cases[] = {
        {u"chats,chat.N:mp", 0, u"1.N:mp"},
        {u"pomme,.N+z1", 0, u".N+z1"},
        {u"a b c,ab c.N", 0, u"_4b c.N"},        // three words, two in the lemma: one code for the whole form
        {u"fl\\.oz,fl\\. oz.N", 0, u"_2 oz.N"},  // the kept "fl." must stay inside the lemma
        {u"a-b,-.PFX", 0, u"_3-.PFX"},
        {u"porte-avions,porte-avion.N:p", 0, u"0-1.N:p"},
        {u"pommes de terre,pomme de terre.N:fp", 0, u"1 0 0.N:fp"},
        {u"3,trois.NUM", 0, u"1trois.NUM"},
        {u"x,y2.N", 0, u"1y\\2.N"},
        {u"etc,etc\\..ADV", 0, u"0\\..ADV"},
        {u"a\\,b,c.N", 0, u"3c.N"},
        {u"x,y.N+a\\+b+c\\:d:m\\/s", 0, u"1y.N+a\\+b+c\\:d:m\\/s"},
        {u"x,y.N\\+X\\/Y:m", 0, u"1y.N\\+X\\/Y:m"},
        {u"kataba,ktb.V:A", 1, u"__024.V:A"},
        {u"yaktubu,ktb.V", 1, u"__235.V"},
        {u"aqul,qwl.V", 1, u"__1w3.V"},
        {u"sa bit,sabt.N", 1, u"_4bt.N"},
        // Repeated letters: the best template is still found without trying every placement.
        {u"aaaaaaaaaa,aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab.V", 1, u"__0123456789aaaaaaaaaaaaaaaaaaaab.V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
        DelaEntryPtr e(tokenize_DELAF_line_plain(U(c.line)));
        ASSERT_TRUE(e);
        std::u16string code = code_of(e.get(), c.semitic);
        EXPECT_EQ(code, c.code);
        std::u16string line = expand(e->inflected, code);
        DelaEntryPtr back(tokenize_DELAF_line_plain(U(line.c_str())));
        ASSERT_TRUE(back);
        EXPECT_EQ(fields(back.get()), fields(e.get()));
    }
    // The lemma-equals-form code expands with an empty lemma.
    EXPECT_EQ(expand(U(u"pomme"), u".N"), u"pomme,.N");
}

// A plain form and code give, without the general reading, the line it writes and the entry the
// parser makes of that line; anything else is left to them.
TEST(InflectionCode, PlainCodesGiveTheGeneralLineAndEntry) {
    struct Case {
        const char16_t* form;
        const char16_t* code;
        bool plain;  // the line is made directly
        bool entry;  // and so is its entry
    };
    const Case cases[] = {
        {u"miles", u"1.N+Unit:p", true, true},
        {u"km", u".N+Unit+z1:s:p", true, true},
        {u"3", u"1trois.NUM", true, true},
        {u"ab", u"2.N", true, true},            // an empty lemma: the form
        {u"x", u"1y2.N", true, true},           // digits after the cut are appended
        {u"x", u"0.N:s+t", true, true},         // "+" after the colon is part of the code
        {u"x", u"0.N+N", true, false},          // a code twice: the parser refuses it
        {u"x", u"0.N:ab:ba", true, false},      // one code a subset of another
        {u"x", u"0.N::s", true, false},         // an empty inflectional code
        {u"x", u"0.", true, false},             // no grammatical code
        {u"x", u"0.N.V", true, true},           // a dot among the codes is a character
        {u"a+b", u".N", true, true},            // "+" in the form, lemma not written
        {u"a+b", u"1.N", false, false},         // ... but written escaped once cut
        {u"x", u"1y+.N", false, false},         // "+" in the appended lemma
        {u"x", u"0.N/comment", false, false},   // a comment
        {u"x", u"0y\\2.N", false, false},       // a backslash
        {u"sea lion", u"0 1.N", false, false},  // components
        {u"a-b", u".N", false, false},
        {u"fl.oz", u".N", false, false},  // a dot in the form is escaped
        {u"a,b", u".N", false, false},
        {u"/x", u".N", false, false},  // the line would read as a comment
        {u"ab", u"_1.N", false, false},
        {u"ab", u"1N", false, false},   // no dot: no codes
        {u"ab", u"3.N", false, false},  // more cut than the form has: fatal as before
    };
    for (const Case& c : cases) {
        const std::u16string_view form(c.form), code(c.code);
        SCOPED_TRACE(std::string(form.begin(), form.end()) + " " + std::string(code.begin(), code.end()));
        std::u16string line;
        size_t lemma_at = 0, codes_at = 0;
        ASSERT_EQ(expand_plain_inf_code_line(form, code, &line, &lemma_at, &codes_at), c.plain);
        if (!c.plain) continue;
        EXPECT_EQ(line, expand(U(std::u16string(form).c_str()), std::u16string(code)));
        const std::u16string_view view(line);
        DelaEntryPtr made(
            plain_delaf_entry(form, view.substr(lemma_at, codes_at - 1 - lemma_at), view.substr(codes_at)));
        int error = 0;
        DelaEntryPtr parsed(tokenize_DELAF_line(U(line.c_str()), 1, 0, &error, 0));
        EXPECT_EQ(made != nullptr, c.entry);
        if (made != nullptr) {
            ASSERT_NE(parsed, nullptr);
            EXPECT_EQ(fields(made.get()), fields(parsed.get()));
        }
        if (!c.entry) {
            EXPECT_EQ(parsed, nullptr);
        }
    }
    // Parts the line syntax would read otherwise are left to the parser.
    EXPECT_EQ(plain_delaf_entry(u"a,b", u"c", u"N"), nullptr);
    EXPECT_EQ(plain_delaf_entry(u"a", u"b.c", u"N"), nullptr);
    EXPECT_EQ(plain_delaf_entry(u"a\\", u"b", u"N"), nullptr);
    EXPECT_EQ(plain_delaf_entry(u"", u"b", u"N"), nullptr);
    std::u16string many = u"N";
    for (int i = 0; i < DELA_MAX_CODES; i++)
        many += u"+c" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'a' + i / 26);
    EXPECT_EQ(plain_delaf_entry(u"a", u"b", many), nullptr);  // more codes than an entry holds
}

TEST(InflectionCode, BadCodesAreFatal) {
    expect_fatal([] { expand(U(u"ab"), u"3x.N"); }, "Internal error in rebuild_token\n");
    expect_fatal([] { expand(U(u"ab"), u"_3x.N"); }, "Internal error in rebuild_token\n");
    expect_fatal([] { expand(U(u"ab"), u"__05.N"); },
                 "rebuild_token_semitic: consonant number #5 out of form <ab> of size 2\n");
}

TEST(InfFile, LoadsListsInReverseOrder) {
    TempDir dir;
    write_utf16_file(dir.file("d.inf"), u"3\n.N:ms,1.N:mp\n.A,,1x\\,y.B\n.V\nignored\n");
    inf_codes* codes = load_INF_file(dir.file("d.inf").c_str());
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(codes->N, 3);
    std::vector<std::u16string> line1;
    for (const list_ustring* l = inf_code_list(codes, 1); l != nullptr; l = l->next)
        line1.push_back(S(l->string));
    EXPECT_EQ(line1, (std::vector<std::u16string>{u"1x\\,y.B", u"", u".A"}));
    EXPECT_EQ(S(inf_code_list(codes, 0)->string), u"1.N:mp");
    expect_fatal([&] { inf_code_list(codes, 3); }, "Invalid code number 3 in .inf file\n");
    expect_fatal([&] { inf_code_list(codes, -1); }, "Invalid code number -1 in .inf file\n");
    free_inf_codes(codes);

    EXPECT_EQ(load_INF_file(dir.file("missing.inf").c_str()), nullptr);
    write_utf16_file(dir.file("bad.inf"), u"x3\n.N\n");
    expect_fatal([&] { load_INF_file(dir.file("bad.inf").c_str()); }, "Invalid INF file: ");
    write_utf16_file(dir.file("short.inf"), u"3\n.N\n.A\n");
    expect_fatal([&] { load_INF_file(dir.file("short.inf").c_str()); }, "Invalid INF file: ");
    write_utf16_file(dir.file("huge.inf"), u"999999999\n.N\n");  // refused without a table sized by the count
    expect_fatal([&] { load_INF_file(dir.file("huge.inf").c_str()); }, "Invalid INF file: ");
}

}  // namespace
