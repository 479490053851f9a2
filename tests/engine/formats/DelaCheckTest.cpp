/*
 * Tests DELA dictionary checking. check_DELA_line validates one line and writes any problem to a
 * report file. Across calls it updates counters, a per-character usage table and hash sets of
 * semantic codes, inflectional codes and lemmas. Also covers suspect-character warnings,
 * semantic-code collection from a dictionary file and the statistics file writer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "EngineFormatsTestUtil.h"
#include "engine/containers/StringHash.h"
#include "engine/formats/DelaEntry.h"

using namespace engine;
using namespace engine_test;

namespace {

TEST(DelaCheck, CountsEntriesAndReportsErrors) {
    TempDir dir;
    UnicodeFile* out = u_fopen(UTF8, NO_BOM, dir.file("report.txt").c_str(), U_WRITE, 0);
    // Indexed by UTF-16 code unit, so 65536 entries cover every unit a line can hold.
    std::vector<char> chars(65536, 0);
    string_hash* sem = new_string_hash_default();
    string_hash* infl = new_string_hash_default();
    string_hash* simple = new_string_hash_default();
    string_hash* compound = new_string_hash_default();
    int n_simple = 0, n_compound = 0;
    // All shared outputs are bound once, so every call adds to the same counters and hashes; delaf
    // and strict vary per line.
    auto check = [&](const char16_t* line, int number, int delaf, int strict) {
        check_DELA_line(U(line), out, delaf, number, chars.data(), sem, infl, simple, compound, &n_simple,
                        &n_compound, nullptr, strict);
    };
    check(u"chats,chat.N+Anl:mp", 1, 1, 0);
    // The space in the inflected form makes this the compound entry; its empty lemma is not
    // reported.
    check(u"pomme de terre,.N:fs", 2, 1, 0);
    check(u"a,b.N:mm", 3, 1, 0);
    // strict is 1 here, so an unescaped dot in the inflected form is reported.
    check(u"a.b,c.N", 4, 1, 1);
    check(u"a,b.N/comment", 5, 1, 0);  // comments are allowed
    check(u"x,b.N/", 6, 1, 0);
    // delaf 0 checks the line as a DELAS entry; its empty lemma is reported.
    check(u",N1", 7, 0, 0);
    check(u"x,V::", 8, 0, 0);  // empty restriction code: not reported
    u_fclose(out);
    EXPECT_EQ(n_simple, 3);
    EXPECT_EQ(n_compound, 1);
    EXPECT_EQ(sem->size, 2);     // N, Anl
    EXPECT_EQ(infl->size, 2);    // mp, fs
    EXPECT_EQ(simple->size, 2);  // chat, b
    EXPECT_EQ(chars[u't'], 1);
    EXPECT_EQ(chars[u'z'], 0);
    EXPECT_EQ(read_bytes_file(dir.file("report.txt")),
              "Line 3: duplicate character in an inflectional\r\na,b.N:mm\r\n"
              "Line 4: unprotected dot in inflected form\r\na.b,c.N\r\n"
              "Line 7: empty lemma\r\n,N1\r\n");
    for (string_hash* h : {sem, infl, simple, compound}) free_string_hash(h);
}

TEST(DelaCheck, SuspectCharacters) {
    unichar out[200];
    // The function returns 1 when it wrote a warning into out and 0 otherwise; the last argument
    // decides whether a space is suspect.
    EXPECT_EQ(report_suspect_chars(U(u"abc"), out, 200, 1), 0);
    EXPECT_EQ(report_suspect_chars(U(u"a b"), out, 200, 0), 0);
    EXPECT_EQ(report_suspect_chars(U(u"a b"), out, 200, 1), 1);
    EXPECT_EQ(S(out), u"warning: 1 suspect char (1 space): (a SPACE b)");
    // Non-ASCII characters are shown by their four-digit hexadecimal code, tabs and spaces by
    // name.
    EXPECT_EQ(report_suspect_chars(U(u"\té\t"), out, 200, 1), 1);
    EXPECT_EQ(S(out),
              u"warning: 3 suspect chars (2 tabulations, 1 non ASCII char): (TABULATION 00E9 TABULATION)");
}

TEST(DelaCheck, SemanticCodesAndStatFile) {
    TempDir dir;
    // The leading "/" line is a comment and "bad line" has no codes, so only N, Anl and Hum are
    // collected.
    write_utf16_file(dir.file("d.dic"), u"/comment,x.Y\nchats,chat.N+Anl:mp\nbad line\nchien,.N+Hum\n");
    string_hash* codes = new_string_hash_default();
    EXPECT_EQ(collect_semantic_codes(dir.file("d.dic").c_str(), codes), 1);
    EXPECT_EQ(codes->size, 3);  // N, Anl, Hum
    // A missing file returns 0.
    EXPECT_EQ(collect_semantic_codes(dir.file("none.dic").c_str(), codes), 0);
    free_string_hash(codes);
    write_stat_dic_file(UTF8, NO_BOM, dir.file("stat.n").c_str(), DicCounters{3, 2, 1});
    // The three counters are written one per line, in order, with CRLF endings.
    EXPECT_EQ(read_bytes_file(dir.file("stat.n")), "3\r\n2\r\n1\r\n");
}

}  // namespace
