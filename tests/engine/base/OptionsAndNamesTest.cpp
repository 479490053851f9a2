/*
 * Tests the command-line option parser, the file-name helpers, the program invoker and engine
 * startup. The parser is driven through a small struct that records every answer of a reentrant
 * getopt_long_r and the argument order it leaves behind, covering permutation, short option
 * clusters, long options, unique prefixes and a long-option table kept lasting between parses. The
 * file-name tests check extensions, folders, the files that sit beside a text and the length limit
 * on their paths. Calls expected to end in FatalError run with standard stream 1 sent to the
 * trash, and it is passed through again afterwards.
 */
#include "engine/Engine.h"
#include "engine/base/FileNames.h"
#include "engine/base/Getopt.h"
#include "engine/base/ProgramInvoker.h"
#include "engine/core/Error.h"
#include "engine/text/UnicodeFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;

namespace {

// An argument vector the parser may permute, with the results of a whole parse.
struct Parse {
    // Owns the strings; argv points into them and ends with nullptr, and the parser may reorder
    // argv entries but not the strings.
    std::vector<std::string> storage;
    std::vector<char*> argv;
    // Error answers carry optopt as a number, so "?122" is the ASCII code of 'z'; flag-setting
    // long options return 0 and print as "0"; "#n" adds the long option's table index.
    std::vector<std::string> results;  // "c" or "c=arg", "?x" for errors with optopt, "1=arg" for in-order
    int optind = 0;

    Parse(std::vector<std::string> args, const char* shorts, const LongOption* longs = nullptr)
        : storage(std::move(args)) {
        for (auto& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        OptVars vars;
        int index = -1;
        for (int c; (c = getopt_long_r(static_cast<int>(storage.size()), argv.data(), shorts, longs, &index,
                                       &vars)) != -1;) {
            std::string r;
            if (c == '?' || c == ':')
                r = std::string(1, static_cast<char>(c)) + std::to_string(vars.optopt);
            else
                r = c == 1 ? "1" : c < 32 ? std::to_string(c) : std::string(1, static_cast<char>(c));
            if (vars.optarg != nullptr) r += "=" + std::string(vars.optarg);
            // The index is reset after use so a following short option does not report the last
            // long option's index.
            if (c != '?' && c != ':' && index >= 0) r += "#" + std::to_string(index), index = -1;
            results.push_back(r);
        }
        optind = vars.optind;
    }
    // The argument order after parsing, without the closing nullptr.
    std::vector<std::string> order() const { return {argv.begin(), argv.end() - 1}; }
};

TEST(Getopt, PermutationCases) {
    // The non-option "a" is moved behind "-b" and optind 2 points at it; with "+" parsing stops at
    // "a" and optind stays 1, and with "-" each non-option comes back as code 1 with itself as the
    // argument.
    Parse permuted({"prog", "a", "-b", "c"}, "b");
    EXPECT_EQ(permuted.results, (std::vector<std::string>{"b"}));
    EXPECT_EQ(permuted.optind, 2);
    EXPECT_EQ(permuted.order(), (std::vector<std::string>{"prog", "-b", "a", "c"}));

    Parse ordered({"prog", "a", "-b", "c"}, "+b");
    EXPECT_TRUE(ordered.results.empty());
    EXPECT_EQ(ordered.optind, 1);

    Parse in_order({"prog", "a", "-b", "c"}, "-b");
    EXPECT_EQ(in_order.results, (std::vector<std::string>{"1=a", "b", "1=c"}));

    // "--" ends the options: only "-a" is parsed, "x" goes after "--", and optind 3 points at it,
    // leaving "-b" as an ordinary word.
    Parse dashes({"prog", "x", "-a", "--", "-b", "y"}, "ab");
    EXPECT_EQ(dashes.results, (std::vector<std::string>{"a"}));
    EXPECT_EQ(dashes.order(), (std::vector<std::string>{"prog", "-a", "--", "x", "-b", "y"}));
    EXPECT_EQ(dashes.optind, 3);

    Parse mixed({"prog", "f1", "-o", "out", "f2", "-v", "f3"}, "o:v");
    EXPECT_EQ(mixed.results, (std::vector<std::string>{"o=out", "v"}));
    EXPECT_EQ(mixed.order(), (std::vector<std::string>{"prog", "-o", "out", "-v", "f1", "f2", "f3"}));
    EXPECT_EQ(mixed.optind, 4);
}

TEST(Getopt, ShortOptionsAndArguments) {
    // "-abvalue" gives a and then b with the rest of the word; "-c" alone gets no argument because
    // an optional one must be attached, "-cx" gets x, the unknown "-z" gives "?122", and a lone
    // "-" stays an ordinary word.
    Parse clusters({"prog", "-abvalue", "-b", "next", "-c", "-cx", "-z", "-"}, "ab:c::");
    EXPECT_EQ(clusters.results, (std::vector<std::string>{"a", "b=value", "b=next", "c", "c=x", "?122"}));
    EXPECT_EQ(clusters.order().back(), "-");

    // A missing required argument answers '?' with optopt 'b' (98), or ':' when the option string
    // begins with ':'.
    Parse missing({"prog", "-b"}, "b:");
    EXPECT_EQ(missing.results, (std::vector<std::string>{"?98"}));
    Parse missing_colon({"prog", "-b"}, ":b:");
    EXPECT_EQ(missing_colon.results, (std::vector<std::string>{":98"}));

    // Without permutation an optional argument may be the next word.
    Parse optional_next({"prog", "-c", "word"}, "+c::");
    EXPECT_EQ(optional_next.results, (std::vector<std::string>{"c=word"}));
}

TEST(Getopt, LongOptions) {
    int flag = 0;
    const LongOption longs[] = {{"input_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'k'},
                                {"output", OPT_REQUIRED_ARGUMENT, nullptr, 'o'},
                                {"outside", OPT_NO_ARGUMENT, nullptr, 'O'},
                                {"help", OPT_NO_ARGUMENT, nullptr, 'h'},
                                {"quiet", OPT_OPTIONAL_ARGUMENT, &flag, 7},
                                {nullptr, 0, nullptr, 0}};
    // Unique prefixes work ("--he" is help), while "--out" matches both output and outside and
    // fails with optopt 0, as do "--nothing" and "--=h". "--quiet" stores 7 in flag and returns 0;
    // an argument given to help, or none left for the last --output, fails with that option's
    // value as optopt.
    Parse p({"prog", "--input_encoding=utf8", "--help", "--out", "--output", "x.txt", "--he", "--quiet",
             "--quiet=y", "--nothing", "--=h", "--help=1", "--output"},
            "k:o:hW;", longs);
    EXPECT_EQ(p.results, (std::vector<std::string>{"k=utf8#0", "h#3", "?0", "o=x.txt#1", "h#3", "0#4",
                                                   "0=y#4", "?0", "?0", "?104", "?111"}));
    EXPECT_EQ(flag, 7);

    // "W;" makes "-W name" act as "--name", either as a separate word or attached.
    Parse w({"prog", "-W", "help", "-Woutput=f"}, "W;", longs);
    EXPECT_EQ(w.results, (std::vector<std::string>{"h#3", "o=f#1"}));
}

// The names a thread finds in a lasting table answer as when first found, parse after parse, beside
// prefixes, values and unknown names; a table of the same content that is not lasting answers alike.
TEST(Getopt, ALastingTableAnswersAlikeParseAfterParse) {
    static const LongOption lasting[] = {{"alpha", OPT_REQUIRED_ARGUMENT, nullptr, 'a'},
                                         {"alphabet", OPT_NO_ARGUMENT, nullptr, 'b'},
                                         {"beta", OPT_NO_ARGUMENT, nullptr, 'c'},
                                         {nullptr, 0, nullptr, 0}};
    keep_long_options_lasting(lasting);
    const std::vector<std::string> args{"prog",  "--alphabet", "--alpha=x", "--alpha",  "y",
                                        "--bet", "--alp",      "--gamma",   "--beta=1", "file"};
    // An exact "--alpha" wins over the longer "alphabet", "--bet" is a unique prefix of beta,
    // "--alp" fits both alpha names, gamma is unknown, and beta refuses an argument, giving optopt
    // 'c' (99).
    const std::vector<std::string> expected{"b#1", "a=x#0", "a=y#0", "c#2", "?0", "?0", "?99"};
    for (int round = 0; round < 3; ++round) EXPECT_EQ(Parse(args, "", lasting).results, expected) << round;
    // A plain copy of the same entries must answer alike.
    const LongOption passing[] = {lasting[0], lasting[1], lasting[2], lasting[3]};
    EXPECT_EQ(Parse(args, "", passing).results, expected);
}

TEST(FileNames, PathOperations) {
    char out[64];
    struct Case {
        const char* path;
        const char* extension;
        const char* without;
        const char* directory;
        const char* name;
    } cases[] = {
        {"a/b.txt", ".txt", "a/b", "a/", "b.txt"},
        {"a.d/b", "", "a.d/b", "a.d/", "b"},
        {".txt", "", "", "", ".txt"},
        {"c:\\x\\y.snt", ".snt", "c:\\x\\y", "c:\\x\\", "y.snt"},
        {"plain", "", "plain", "", "plain"},
    };
    // For each path the name without its extension plus ".bin" must equal with_extension; a dot in
    // a folder name, as in "a.d/b", is no extension.
    for (const auto& c : cases) {
        file_extension_of(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.extension) << c.path;
        copy_without_extension(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.without) << c.path;
        EXPECT_EQ(with_extension(c.path, ".bin"), std::string(c.without) + ".bin") << c.path;
        directory_of_path(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.directory) << c.path;
        file_name_of_path(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.name) << c.path;
    }
    snt_directory_of("/x/text.snt", out, sizeof out);
    EXPECT_STREQ(out, "/x/text_snt/");
    new_file("/x/", "a", out, sizeof out);
    EXPECT_STREQ(out, "/x/a");
    // A separator is added only when the folder lacks one.
    new_file("/x", "a", out, sizeof out);
    EXPECT_STREQ(out, "/x/a");
    af_set_std_redirection(1, STD_TRASH, nullptr, nullptr);
    EXPECT_THROW(new_file("", "a", out, sizeof out), FatalError);
    EXPECT_THROW(new_file("/x", "", out, sizeof out), FatalError);
    EXPECT_THROW(new_file(nullptr, "a", out, sizeof out), FatalError);
    // Besides empty or null parts, an output buffer of 8 bytes too small for the path stops with
    // FatalError.
    EXPECT_THROW(new_file("/a/long/folder", "name", out, 8), FatalError);
    af_set_std_redirection(1, STD_PASS, nullptr, nullptr);

    snt_files* files = new_snt_files_for_text("*query.snt");
    EXPECT_STREQ(files->path, "*query_snt/");
    EXPECT_STREQ(files->dlf, "*query_snt/dlf");
    EXPECT_STREQ(files->concord_txt, "*query_snt/concord.txt");
    EXPECT_STREQ(files->morpho_inf, "*query_snt/morpho.inf");
    free_snt_files(files);
    // At the limit: the longest file name ("tok_by_freq.txt") makes a path of SNT_PATH_SIZE - 1 bytes,
    // or one more (a trailing separator is not doubled).
    const struct {
        size_t folder;
        bool separator, fits;
    } limits[] = {{1007, false, true}, {1008, false, false}, {1008, true, true}, {1009, true, false}};
    // The numbers give SNT_PATH_SIZE as 1024: 1007 folder bytes, a separator and the 15 bytes of
    // "tok_by_freq.txt" make 1023, so 1008 is too long. A folder of 1008 that already ends in "/"
    // needs no added separator and fits again, and 1009 does not.
    for (const auto& c : limits) {
        std::string folder(c.folder, 'f');
        if (c.separator) folder.back() = '/';
        const std::string last = folder.substr(0, c.separator ? c.folder - 1 : c.folder) + "/morpho.inf";
        af_set_std_redirection(1, STD_TRASH, nullptr, nullptr);
        try {
            SntFilesPtr named(new_snt_files_from_path(folder.c_str()));
            EXPECT_TRUE(c.fits) << c.folder;
            EXPECT_EQ(std::string(named->path), folder);
            EXPECT_EQ(std::string(named->tok_by_freq_txt).size(), SNT_PATH_SIZE - 1);
            EXPECT_EQ(std::string(named->morpho_inf), last);
        } catch (const FatalError&) {
            EXPECT_FALSE(c.fits) << c.folder;
        }
        af_set_std_redirection(1, STD_PASS, nullptr, nullptr);
    }
    EXPECT_EQ(file_exists("/definitely/not/here"), 0);
}

// Encodes what it was given: argc times 100, plus one per argument starting with 'x', plus 1000
// when argv is not closed by nullptr.
int count_arguments(int argc, char** argv) {
    int total = 0;
    for (int i = 0; i < argc; ++i) total += argv[i][0] == 'x';
    return argc * 100 + total + (argv[argc] == nullptr ? 0 : 1000);
}

// The name and sixteen arguments make 17 entries, past an earlier capacity, so the array has 32
// slots; 1716 is 17 × 100 plus 16 'x' arguments with a closing nullptr.
TEST(ProgramInvokerTest, GrowsAndPassesEveryArgument) {
    ProgramInvoker* invoker = new_ProgramInvoker(count_arguments, "tool");
    for (int i = 0; i < 16; ++i) add_argument(invoker, "x");
    EXPECT_EQ(invoker->nbelems, 17);
    EXPECT_EQ(invoker->size, 32);
    EXPECT_EQ(invoke(invoker), 1716);
    free_ProgramInvoker(invoker);

    // A null name fails at once; a null function is accepted when created but makes invoke fail,
    // and a null argument is refused.
    af_set_std_redirection(1, STD_TRASH, nullptr, nullptr);
    EXPECT_THROW(new_ProgramInvoker(count_arguments, nullptr), FatalError);
    ProgramInvoker* empty = new_ProgramInvoker(nullptr, "none");
    EXPECT_THROW(add_argument(empty, nullptr), FatalError);
    EXPECT_THROW(invoke(empty), FatalError);
    free_ProgramInvoker(empty);
    af_set_std_redirection(1, STD_PASS, nullptr, nullptr);
}

// A second call must leave standard output in UTF-8 on the engine's own stdout, at least two
// allocator providers registered, and file spaces that claim "*" and "#" names.
TEST(EngineStartup, CanBeCalledRepeatedly) {
    initialize_engine();
    initialize_engine();
    EXPECT_EQ(u_stdout()->enc, UTF8);
    EXPECT_EQ(u_stdout()->f, af_stdout());
    EXPECT_GE(registered_allocator_providers()->size(), 2u);
    EXPECT_NE(find_file_space("*query.txt"), nullptr);
    EXPECT_NE(find_file_space("#grammar.fst2"), nullptr);
}

}  // namespace
