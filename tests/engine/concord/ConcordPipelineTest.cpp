// Concord behind the real Normalize and Tokenize, on memory files named as the query analyzer names
// them: the uima offsets of a match are its character offsets in the query text itself, the two
// sentence marks around the query counting for nothing. Matches are written by hand here, as token
// spans of the tokenized query.
#include "ToolRun.h"

#include "engine/concord/Concord.h"
#include "engine/formats/TextTokens.h"
#include "engine/locate/Matches.h"
#include "engine/memfiles/MemFile.h"
#include "engine/memfiles/WrittenNotes.h"
#include "engine/text/UnicodeFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace engine;
using namespace enginetest;

struct QueryCase {
    std::string query;  // UTF-8
    int start_token;    // in text.cod; 0 is the leading "{S}"
    int end_token;
    std::string matched;  // the query text the span covers (UTF-8)
};

// Characters (UTF-16 units) of a UTF-8 string made of one- and two-byte sequences.
int units(const std::string& utf8) {
    int n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

TEST(ConcordPipelineTest, UimaOffsetsAreOffsetsInTheQuery) {
    put_mem_file("*Alphabet.txt", utf16le("#AZ\n#az\n\xC3\x88\xC3\xA8\n"));
    put_mem_file("*Norm.txt", utf16le(""));
    const QueryCase cases[] = {
        {"3 ft 4 in in cm", 1, 11, "3 ft 4 in in cm"},
        {"3 ft 4 in in cm", 5, 7, "4 in"},
        {"combien de livres dans 5 kg", 5, 5, "livres"},
        {"= 2^10", 1, 6, "= 2^10"},
        {"5 m\xC3\xA8tres en pieds", 3, 7, "m\xC3\xA8tres en pieds"},
        {"a {b} c", 3, 5, "{b}"},
    };
    int n = 0;
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.query);
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "*Corpus_%x", 0x5eed0 + n++);
        std::string p = prefix;
        put_mem_file(p + "/qax.txt", utf16le("{S}" + c.query + "{S}"));
        run_tools({"Normalize", "-r", "*Norm.txt", p + "/qax.txt"});
        run_tools({"Tokenize", "-a", "*Alphabet.txt", p + "/qax.snt"});

        std::unique_ptr<TextTokens> tokens =
            load_text_tokens((p + "/qax_snt/tokens.txt").c_str(), USE_BOM_MASK);
        ASSERT_NE(tokens, nullptr);
        std::string cod = mem_file(p + "/qax_snt/text.cod");
        ASSERT_LT(c.end_token * 4, static_cast<int>(cod.size()));
        int32_t last_code;
        std::memcpy(&last_code, cod.data() + 4 * c.end_token, 4);
        int last_char = static_cast<int>(tokens->token[last_code].size()) - 1;
        put_mem_file(p + "/qax_snt/concord.ind",
                     utf16le("#R\n" + std::to_string(c.start_token) + ".0.0 " + std::to_string(c.end_token) +
                             "." + std::to_string(last_char) + ".0 <q/>\n"));
        ASSERT_EQ(run_tools({"Concord", "-l", "0", "-r", "0", "--uima", p + "/qax_snt/concord.ind"}), 0)
            << mem_file("*test-stderr");

        size_t at = c.query.find(c.matched);
        int start = units(c.query.substr(0, at));
        int end = start + units(c.matched);
        EXPECT_EQ(ascii_of_utf16le(mem_file(p + "/qax_snt/concord.txt")),
                  std::to_string(start) + " " + std::to_string(end) + "\t<q/>\r\n");

        remove_mem_file((p + "*").c_str());
        EXPECT_FALSE(any_mem_file_begins_with(p));
    }
    clear_mem_files();
}

}  // namespace

namespace {

// A match index in memory is read in place as far as its lines have the plain form, the rest the
// general way; a copy on disk, read the general way alone, must give the same matches.
TEST(ConcordIndexReadingTest, InPlaceAndGeneralReadingsAgree) {
    const std::u16string index =
        u"#M\r\n0.0.0 2.1.0 out put\r\n3.0.0 3.4.0\r\n5.0.0 6.0.0 \r\n7.1.0 8.0.0\n"
        u"9.0.0  10.0.0 two spaces\r\n11.0.0 12.0.0 last\r\nx\r\n13.0.0 14.0.0\r\n";
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : index) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    const std::string disk = ::testing::TempDir() + "concord_index_reading.ind";
    ASSERT_TRUE(create_mem_file_from_buffer("*index_reading.ind", bytes.data(), bytes.size(), false));
    {
        FILE* f = std::fopen(disk.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    auto read = [](const std::string& name) {
        UnicodeFile* in = u_fopen(UTF16_LE, BOM, name.c_str(), U_READ, 0);
        EXPECT_NE(in, nullptr);
        int mode = -1;
        std::vector<ConcordMatch> matches = read_concord_index(in, &mode);
        u_fclose(in);
        std::vector<std::string> seen;
        for (const ConcordMatch& m : matches) {
            std::string line = std::to_string(m.start_token) + "." + std::to_string(m.start_char) + " " +
                               std::to_string(m.end_token) + "." + std::to_string(m.end_char) +
                               (m.has_output ? " [" : " -[");
            for (const char16_t c : m.output) line += static_cast<char>(c);
            seen.push_back(line + "]");
        }
        seen.push_back("mode " + std::to_string(mode));
        return seen;
    };
    const auto general = read(disk), in_place = read("*index_reading.ind");
    EXPECT_EQ(in_place, general);
    // The line of a letter ends the reading both ways.
    EXPECT_EQ(general,
              (std::vector<std::string>{"0.0 2.1 [out put]", "3.0 3.4 []", "5.0 6.0 []", "7.1 8.0 []",
                                        "9.0 10.0 [two spaces]", "11.0 12.0 [last]", "mode 1"}));
    std::remove(disk.c_str());
    delete_mem_file("*index_reading.ind");
}

}  // namespace

namespace {

using namespace engine;
using namespace enginetest;

// Locate leaves the index it wrote in memory with the file; Concord takes it instead of reading the
// file back, and must answer as the file read back answers, in every output mode. An output with a line
// end would not read back as written: it leaves the file alone to speak.
TEST(ConcordIndexReadingTest, AnIndexLeftInMemoryReadsAsTheFile) {
    put_mem_file("*Alphabet.txt", utf16le("#AZ\n#az\n"));
    put_mem_file("*Norm.txt", utf16le(""));
    const std::string p = "*Corpus_note";
    put_mem_file(p + "/qax.txt", utf16le("{S}3 ft 4 in in cm{S}"));
    ASSERT_EQ(run_tools({"Normalize", "-r", "*Norm.txt", p + "/qax.txt"}), 0);
    ASSERT_EQ(run_tools({"Tokenize", "-a", "*Alphabet.txt", p + "/qax.snt"}), 0);
    std::unique_ptr<TextTokens> tokens = load_text_tokens((p + "/qax_snt/tokens.txt").c_str(), USE_BOM_MASK);
    ASSERT_NE(tokens, nullptr);
    const std::string cod = mem_file(p + "/qax_snt/text.cod");
    auto token_length = [&](int i) {
        int32_t code;
        std::memcpy(&code, cod.data() + 4 * i, 4);
        return static_cast<int>(tokens->token[code].size());
    };
    const std::string index = p + "/qax_snt/concord.ind";
    for (const int mode : {IGNORE_OUTPUTS, MERGE_OUTPUTS, REPLACE_OUTPUTS}) {
        for (const bool line_end : {false, true}) {
            for (const char* form : {"--uima", "--text"}) {
                SCOPED_TRACE(std::to_string(mode) + (line_end ? " with a line end " : " ") + form);
                ASSERT_EQ(run_tools({"Tokenize", "-a", "*Alphabet.txt", p + "/qax.snt"}), 0);
                {
                    UFilePtr out(u_fopen(UTF16_LE, BOM, index.c_str(), U_WRITE, 0));
                    ASSERT_NE(out, nullptr);
                    write_concord_header(out.get(), mode);
                    MatchList list(ALL_MATCHES, true, -1);
                    list.add(Match{1, 3, true, u"a b"});
                    list.add(Match{5, 7, false, u""});
                    list.add(Match{9, 9, true, line_end ? u"x\ny" : u""});
                    list.save(static_cast<int>(cod.size() / 4) + 1, out.get(), token_length);
                }
                EXPECT_EQ(written_index_note(index.c_str()) != nullptr, !line_end);
                const std::string tokens_txt = p + "/qax_snt/tokens.txt";
                EXPECT_NE(written_tokens_note(tokens_txt.c_str()), nullptr);
                ASSERT_EQ(run_tools({"Concord", "-l", "2", "-r", "4", form, index}), 0)
                    << mem_file("*test-stderr");
                const std::string from_notes = mem_file(p + "/qax_snt/concord.txt");
                // The same bytes, written anew, hold no note: the files are read.
                put_mem_file(index, mem_file(index));
                put_mem_file(tokens_txt, mem_file(tokens_txt));
                ASSERT_EQ(written_index_note(index.c_str()), nullptr);
                ASSERT_EQ(written_tokens_note(tokens_txt.c_str()), nullptr);
                ASSERT_EQ(run_tools({"Concord", "-l", "2", "-r", "4", form, index}), 0)
                    << mem_file("*test-stderr");
                EXPECT_EQ(from_notes, mem_file(p + "/qax_snt/concord.txt"));
                if (mode == REPLACE_OUTPUTS && !line_end && form[2] == 'u') {
                    EXPECT_EQ(ascii_of_utf16le(from_notes), "0 4\ta b\r\n5 9\t\r\n10 12\t\r\n");
                }
            }
        }
    }
    clear_mem_files();
}

}  // namespace
