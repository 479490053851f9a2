// The run's match list under each policy, the relation of two spans and concord.ind read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LocateTestUtil.h"
#include "engine/locate/Matches.h"
#include "engine/memfiles/MemFile.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodePrintf.h"

using namespace locate_test;

namespace {

// When output is null, has_output and output keep the values of a default Match. span(10, 12, u"")
// differs from span(0, 0): it sets has_output with an empty output.
engine::Match span(int start, int end, const char16_t* output = nullptr) {
    engine::Match m;
    m.start = start;
    m.end = end;
    if (output != nullptr) {
        m.has_output = true;
        m.output = output;
    }
    return m;
}

// Each pending match becomes "start-end" plus its output and a space, so two outputs a and b on
// span 0-1 read "0-1a 0-1b ". An empty list gives "".
std::string listed(const engine::MatchList& list) {
    std::string s;
    for (const auto& m : list.pending())
        s += std::to_string(m.start) + "-" + std::to_string(m.end) + narrow(m.output) + " ";
    return s;
}

// The added matches go into a MatchList built from policy and ambiguous, in order. expected is
// what listed() prints afterwards.
struct PolicyCase {
    const char* name;
    int policy;
    bool ambiguous;
    std::vector<engine::Match> added;
    const char* expected;
};

// Shortest case traced: 0-5 and 3-8 overlap without nesting, so both stay. 3-5 lies inside both,
// so it takes 0-5's place and 3-8 is removed. A repeated identical span with the same output "a"
// is never kept twice, even when ambiguity is allowed.
TEST(LocateMatchListTest, PoliciesKeepTheRightMatches) {
    const PolicyCase cases[] = {
        {"longest: a later overlapping match that ends further stays",
         engine::LONGEST_MATCHES,
         true,
         {span(0, 3), span(2, 5)},
         "0-3 2-5 "},
        {"longest: one inside the previous match is dropped",
         engine::LONGEST_MATCHES,
         true,
         {span(0, 5), span(2, 4)},
         "0-5 "},
        {"longest: a longer match from the same start replaces",
         engine::LONGEST_MATCHES,
         true,
         {span(0, 1), span(0, 4)},
         "0-4 "},
        {"longest: a second output on the same span, when allowed",
         engine::LONGEST_MATCHES,
         true,
         {span(0, 1, u"a"), span(0, 1, u"b"), span(0, 1, u"a")},
         "0-1a 0-1b "},
        {"longest: a second output on the same span, when forbidden",
         engine::LONGEST_MATCHES,
         false,
         {span(0, 1, u"a"), span(0, 1, u"b")},
         "0-1a "},
        {"shortest: a match around an existing one is dropped",
         engine::SHORTEST_MATCHES,
         true,
         {span(3, 5), span(2, 6)},
         "3-5 "},
        {"shortest: one inside several replaces the first and removes the others",
         engine::SHORTEST_MATCHES,
         true,
         {span(0, 5), span(3, 8), span(3, 5)},
         "3-5 "},
        {"all: ordered by start then end",
         engine::ALL_MATCHES,
         true,
         {span(4, 5), span(0, 3), span(0, 1)},
         "0-1 0-3 4-5 "},
        {"all: identical spans with other outputs, when allowed",
         engine::ALL_MATCHES,
         true,
         {span(0, 1, u"a"), span(0, 1, u"b"), span(0, 1, u"a")},
         "0-1a 0-1b "},
        {"all: identical spans with other outputs, when forbidden",
         engine::ALL_MATCHES,
         false,
         {span(0, 1, u"a"), span(0, 1, u"b")},
         "0-1a "},
    };
    for (const auto& c : cases) {
        // A fresh list for each case, so no match from an earlier case takes part.
        engine::MatchList list(c.policy, c.ambiguous, -1);
        for (const auto& m : c.added) list.add(m);
        EXPECT_EQ(listed(list), c.expected) << c.name;
    }
}

// Codes as the cases fix them: 0 a wholly before b, 1 a starts first and overlaps, 2 a contains b
// (same start included), 3 identical, 4 a inside b, 5 b starts first and overlaps, 6 a wholly
// after b.
TEST(LocateMatchListTest, RelationOfTwoSpans) {
    struct Case {
        int a_start, a_end, b_start, b_end, code;
    };
    const Case cases[] = {
        {0, 1, 3, 4, 0}, {0, 3, 2, 5, 1}, {0, 5, 2, 3, 2}, {2, 5, 2, 3, 2}, {2, 3, 2, 3, 3},
        {2, 3, 0, 5, 4}, {2, 3, 2, 5, 4}, {2, 5, 0, 3, 5}, {3, 4, 0, 1, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::compare_match_positions(c.a_start, c.a_end, c.b_start, c.b_end), c.code)
            << c.a_start << "-" << c.a_end << " / " << c.b_start << "-" << c.b_end;
    }
}

// The header letter gives the output mode; a line's output is what follows its space.
TEST(LocateMatchListTest, ConcordIndReadBack) {
    // Sets up the engine before any memory file is written or opened.
    engine::initialize_engine();
    const std::pair<const char16_t*, int> headers[] = {{u"#M", engine::MERGE_OUTPUTS},
                                                       {u"#R", engine::REPLACE_OUTPUTS},
                                                       {u"#T", engine::REPLACE_OUTPUTS},
                                                       {u"#I", engine::IGNORE_OUTPUTS}};
    // Both #R and #T must read back as REPLACE_OUTPUTS.
    for (const auto& [header, mode] : headers) {
        // Lines end with a single line feed, as Locate writes them.
        std::string bytes = "\xFF\xFE";
        // A UTF-16LE file built by hand: the FF FE mark, then each ASCII character as its byte
        // followed by a zero byte.
        for (char16_t c : std::u16string(header) + u"\n3.0.0 5.2.0 a b\n7.0.0 7.1.0\n9.1.2 9.3.0 x\n") {
            bytes += static_cast<char>(c);
            bytes += '\0';
        }
        put_mem("*matches/concord.ind", bytes);
        engine::UFilePtr in(engine::u_fopen(engine::UTF16_LE, 1, "*matches/concord.ind", engine::U_READ, 7));
        ASSERT_NE(in.get(), nullptr);
        // Starts at -1 so the check proves load_match_list wrote the mode.
        int read_mode = -1;
        const auto matches = engine::load_match_list(in.get(), &read_mode);
        EXPECT_EQ(read_mode, mode);
        ASSERT_EQ(matches.size(), 3u);
        EXPECT_EQ(matches[0].start, 3);
        EXPECT_EQ(matches[0].end, 5);
        // Only the first field of each position gives start and end, so "9.1.2 9.3.0" reads as 9
        // to 9.
        EXPECT_EQ(matches[2].start, 9);
        EXPECT_EQ(matches[2].end, 9);
        const bool outputs = mode != engine::IGNORE_OUTPUTS;
        EXPECT_EQ(matches[0].has_output, outputs);
        EXPECT_EQ(matches[1].has_output, outputs);  // a line without output reads as an empty one
        EXPECT_EQ(narrow(matches[0].output), outputs ? "a b" : "");
        EXPECT_EQ(narrow(matches[1].output), "");
    }
    engine::delete_mem_file("*matches/concord.ind");
}

// The bytes of a memory file as written.
std::string mem_bytes(const char* name) {
    const void* buffer = nullptr;
    size_t size = 0;
    // A missing file yields "<missing>", which makes the comparison fail with a readable value.
    if (!engine::get_mem_file_buffer(name, &buffer, &size)) return "<missing>";
    return std::string(static_cast<const char*>(buffer), size);
}

// The index lines the list writes are byte for byte what the formatter writes for "%d.0.0 %d.%d.0" and
// " %S", each followed by a single line feed, in each encoding: large numbers, an output with a line
// break (written as the file writes one), an output cut at a NUL, an empty one, and one longer than the
// room a line is built in.
TEST(LocateMatchListTest, IndexLinesAsTheFormatterWritesThem) {
    engine::initialize_engine();
    // The NUL must be added with +=, since a u"" literal would end there. The formatter's %S of
    // c_str() then writes only "ab".
    std::u16string nul_inside = u"ab";
    nul_inside += u'\0';
    nul_inside += u"cd";
    // In the order the list keeps them (by start).
    std::vector<engine::Match> matches = {span(0, 0), span(7, 9), span(10, 12, u""), span(20, 25, u"z"),
                                          span(123456789, 2147483646, u"x\ny")};
    // Set after span() because span takes a pointer and would cut the string at its NUL.
    matches[1].has_output = true;
    matches[1].output = nul_inside;
    // 300 two-byte characters plus z: more than 600 bytes in every encoding tested.
    matches[3].output = std::u16string(300, u'\u00e9') + u"z";
    // For end 9 the expected third field is 2, while the callback given to save returns 3.
    const auto last_char = [](int end) { return end % 7; };
    for (const engine::Encoding encoding : {engine::UTF16_LE, engine::UTF16_BE, engine::UTF8}) {
        // The line feed is written raw in each encoding's bytes, so every line ends with one line
        // feed and no carriage return.
        const std::string lf = encoding == engine::UTF16_LE   ? std::string("\n\0", 2)
                               : encoding == engine::UTF16_BE ? std::string("\0\n", 2)
                                                              : std::string("\n");
        engine::UFilePtr expected(engine::u_fopen(encoding, 1, "*matches/expected.ind", engine::U_WRITE, 0));
        engine::UFilePtr written(engine::u_fopen(encoding, 1, "*matches/written.ind", engine::U_WRITE, 0));
        ASSERT_TRUE(expected && written);
        // Every start differs, so ALL_MATCHES keeps all five in insertion order.
        engine::MatchList list(engine::ALL_MATCHES, true, -1);
        for (const engine::Match& m : matches) {
            engine::u_fprintf(expected.get(), "%d.0.0 %d.%d.0", m.start, m.end, last_char(m.end));
            if (m.has_output) engine::u_fprintf(expected.get(), " %S", m.output.c_str());
            engine::u_fwrite_raw(lf.data(), 1, lf.size(), expected.get());
            list.add(m);
        }
        // The first argument is the largest int, above every end used, including 2147483646.
        list.save(2147483647, written.get(), [&](int end) { return last_char(end) + 1; });
        EXPECT_EQ(list.matches_written(), 5);
        // Closing both files before their buffers are read.
        expected.reset();
        written.reset();
        const std::string want = mem_bytes("*matches/expected.ind");
        // Guards that the long output reached the expected file in full, so the comparison really
        // covers it.
        EXPECT_GT(want.size(), 600u);
        EXPECT_EQ(mem_bytes("*matches/written.ind"), want) << "encoding " << encoding;
    }
    engine::delete_mem_file("*matches/expected.ind");
    engine::delete_mem_file("*matches/written.ind");
}

}  // namespace
