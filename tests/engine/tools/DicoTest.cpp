// Dico over the whole pipeline on memory files: priorities, letter case, unknown words and counts,
// the same outputs on disk and in memory, and dictionaries from the in-memory registry (.inf and
// .inp code tables give the same answers).
#include "ToolRun.h"

#include "engine/dico/VirtualRegistry.h"
#include "engine/files/AbstractFile.h"
#include "engine/memfiles/MemFile.h"
#include "support/AnalysisChain.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace engine;
using namespace enginetest;

// One upper/lower pair per line, after a UTF-8 byte order mark; the last pair is the accented one
// that lets "Mètres" in the text match the lower-case dictionary entry "mètres".
const char* const kDicoAlphabet =
    "\xEF\xBB\xBF"
    "Aa\nBb\nCc\nDd\nEe\nFf\nHh\nIi\nLl\nMm\nNn\nOo\nPp\nRr\nSs\nTt\nUu\nWw\n\xC3\x88\xC3\xA8\n";

// Each test starts from an empty memory-file set that holds only the alphabet at *alph.txt.
class DicoTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_mem_files();
        put_mem_file("*alph.txt", kDicoAlphabet);
    }
    void TearDown() override {
        // Every name that any test registers is unloaded before the memory files go, so that no
        // registration carries over into the next test.
        unload_virtual_dictionary("#reg/d.bin");
        unload_virtual_dictionary("**inp.bin");
        unload_virtual_dictionary("**inf.bin");
        clear_mem_files();
    }

    // Normalize, Tokenize, then Dico with the given dictionaries (names as Dico gets them).
    static int pipeline(const std::string& folder, const std::string& text,
                        const std::vector<std::string>& dictionaries,
                        const std::string& alphabet = "*alph.txt",
                        const std::vector<std::string>& options = {}) {
        // The text becomes folder/q.txt, and the chain writes its results under folder/q_snt,
        // where the tests read them.
        put_disk_or_mem(folder + "/q.txt", text);
        // The options go before the dictionary names so that Dico reads them as options.
        std::vector<std::string> dico = options;
        dico.insert(dico.end(), dictionaries.begin(), dictionaries.end());
        return run_tools(testsupport::analysisChain(folder, alphabet, dico));
    }
    static void put_disk_or_mem(const std::string& name, const std::string& bytes) {
        // Names beginning with "*" or "#" are memory files; the "#" ones are also the dictionaries
        // that register themselves when written.
        if (name[0] == '*' || name[0] == '#')
            put_mem_file(name, bytes);
        else
            put_disk_file(name, bytes);
    }
    static int compile(const std::string& name, const std::string& dictionary) {
        put_disk_or_mem(name, dictionary);
        // Compress writes the .bin and .inf beside the .dic, under the same base name, and the
        // tests open them by that name.
        return run_tools({"Compress", "-k", "utf8", name});
    }
};

TEST_F(DicoTest, PrioritiesCaseAndCounts) {
    ASSERT_EQ(compile("*d/a-.dic", "meters,meter.N+Unit:p\nfeet,foot.N+Unit:p\n"), 0);
    ASSERT_EQ(compile("*d/b.dic", "meters,metre.N+Unit:p\nsea lion,.N:s\nmètres,mètre.N:p\n"), 0);
    ASSERT_EQ(compile("*d/c.dic", "feet,foot.N+Body:p\n"), 0);
    // The names are given as b, a-, c, yet the trailing dash makes a- run first, while b and c
    // have no suffix and share the next priority.
    ASSERT_EQ(
        pipeline("*q", "{S}3 Meters in feet, a sea lion, Mètres{S}", {"*d/b.bin", "*d/a-.bin", "*d/c.bin"}),
        0);
    // a- runs first and takes "meters" and "feet"; b and c share priority 2 and add what is left.
    EXPECT_EQ(mem_file("*q/q_snt/dlf"),
              "meters,meter.N+Unit:p\r\nfeet,foot.N+Unit:p\r\nmètres,mètre.N:p\r\n");
    // The compound "sea lion" goes to dlc, and the simple words go to dlf.
    EXPECT_EQ(mem_file("*q/q_snt/dlc"), "sea lion,.N:s\r\n");
    // "sea" and "lion" are not unknown, because the compound covers them, and "3" is not a word;
    // this leaves "in" and "a".
    EXPECT_EQ(mem_file("*q/q_snt/err"), "in\r\na\r\n");
    // The counts are one per line of dlf, dlc and err: 3, 1 and 2.
    EXPECT_EQ(mem_file("*q/q_snt/stat_dic.n"), "3\r\n1\r\n2\r\n");
    // With no grammar, tags.ind holds only its header.
    EXPECT_EQ(mem_file("*q/q_snt/tags.ind"), "#T\r\n");

    // An earlier priority wins; the same priority: both dictionaries contribute.
    ASSERT_EQ(pipeline("*r", "feet", {"*d/c.bin", "*d/a-.bin"}), 0);
    // a- takes "feet" first, so c's Body reading never appears.
    EXPECT_EQ(mem_file("*r/q_snt/dlf"), "feet,foot.N+Unit:p\r\n");
    ASSERT_EQ(compile("*d/a.dic", "feet,foot.N+Unit:p\n"), 0);
    // Without the dash, a shares c's priority, so both readings come out, c's first.
    ASSERT_EQ(pipeline("*s", "feet", {"*d/c.bin", "*d/a.bin"}), 0);
    EXPECT_EQ(mem_file("*s/q_snt/dlf"), "feet,foot.N+Body:p\r\nfeet,foot.N+Unit:p\r\n");
}

TEST_F(DicoTest, LexicalOnlyWritesTheSameWordFilesAndNoOthers) {
    ASSERT_EQ(compile("*d/a.dic", "meters,meter.N+Unit:p\nsea lion,.N:s\n"), 0);
    const std::string text = "{S}3 meters in feet, a sea lion{S}";
    const char* const words[] = {"dlf", "dlc", "err"};
    ASSERT_EQ(pipeline("*q", text, {"*d/a.bin"}), 0);
    // The words files must match the full run byte for byte.
    ASSERT_EQ(pipeline("*r", text, {"*d/a.bin"}, "*alph.txt", {"--lexical_only"}), 0);
    for (const char* name : words)
        EXPECT_EQ(mem_file(std::string("*r/q_snt/") + name), mem_file(std::string("*q/q_snt/") + name))
            << name;
    // "feet" is in no dictionary here, so it is unknown.
    EXPECT_EQ(mem_file("*r/q_snt/err"), "in\r\nfeet\r\na\r\n");
    for (const char* name : {"tags.ind", "tags_err", "stat_dic.n"})
        EXPECT_EQ(mem_file(std::string("*r/q_snt/") + name), "<missing>") << name;
}

// A text with no letters leaves every word file empty and every count 0. The run still fails
// because none.bin cannot be opened.
TEST_F(DicoTest, TextWithoutLettersAndMissingDictionaries) {
    ASSERT_EQ(compile("*d/a.dic", "feet,foot.N:p\n"), 0);
    EXPECT_EQ(pipeline("*q", "{S}12 + 3{S}", {"*d/a.bin", "*d/none.bin", "*d/skipped.txt"}), 1);
    EXPECT_EQ(mem_file("*q/q_snt/err"), "");
    EXPECT_EQ(mem_file("*q/q_snt/tags_err"), "");
    EXPECT_EQ(mem_file("*q/q_snt/stat_dic.n"), "0\r\n0\r\n0\r\n");
    EXPECT_NE(mem_file("*test-stderr").find("Cannot open *d/none.bin"), std::string::npos);
    // A dictionary without its codes is named by its .inf, once.
    put_mem_file("*d/bare.bin", mem_file("*d/a.bin"));
    // The run fails, yet a.bin still supplies "feet".
    EXPECT_EQ(pipeline("*q", "feet", {"*d/bare.bin", "*d/a.bin"}), 1);
    // Carriage returns are removed so that the messages can be matched with plain "\n".
    const std::string errors = without_cr(mem_file("*test-stderr"));
    EXPECT_NE(errors.find("Cannot open *d/bare.inf\n"), std::string::npos) << errors;
    // The first and last positions are equal, so the .inf is named exactly once.
    EXPECT_EQ(errors.find("bare.inf"), errors.rfind("bare.inf")) << errors;
    EXPECT_EQ(errors.find("bare.bin"), std::string::npos) << errors;
    EXPECT_EQ(mem_file("*q/q_snt/dlf"), "feet,foot.N:p\r\n");
}

TEST_F(DicoTest, OptionErrors) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"Dico", "*d/a.bin"}, "You must specify a .snt text file\n"},
        {{"Dico", "-t", "", "*d/a.bin"}, "You must specify a non empty text file name\n"},
        {{"Dico", "-t", "*q/q.snt"}, "Invalid arguments: rerun with --help\n"},
        {{"Dico", "-t", "*q/q.snt", "-a", "", "*d/a.bin"}, "You must specify a non empty alphabet name\n"},
        {{"Dico", "-t", "*q/q.snt", "-u", "", "*d/a.bin"},
         "You must specify a non empty arabic rule configuration file name\n"},
        {{"Dico", "-t", "*q/q.snt", "-g", "", "*d/a.bin"},
         "You must specify an argument for negation operator\n"},
        {{"Dico", "-t", "*q/q.snt", "--negation_operator=not", "*d/a.bin"},
         "You must specify a valid argument for negation operator\n"},
        {{"Dico", "-t", "*q/q.snt", "-k", "", "*d/a.bin"}, "Empty input_encoding argument\n"},
        {{"Dico", "-t", "*q/q.snt", "-q", "", "*d/a.bin"}, "Empty output_encoding argument\n"},
        {{"Dico", "-t", "*q/q.snt", "-x", "*d/a.bin"}, "Invalid option -x\n"},
        {{"Dico", "-t", "*q/q.snt", "--thai", "*d/a.bin"}, "Invalid option --thai\n"},
        {{"Dico", "-t", "*q/q.snt", "-a"}, "Missing argument for option -a\n"},
        {{"Dico", "-t", "*q/q.snt", "--morpho"}, "Missing argument for option --morpho\n"},
        {{"Dico", "-t", "*q/q.snt", "-a", "*none.txt", "*d/a.bin"}, "Cannot open alphabet file *none.txt\n"},
        {{"Dico", "-t", "*none/q.snt", "*d/a.bin"}, "Cannot open token file *none/q_snt/tokens.txt\n"},
    };
    put_mem_file("*none/q_snt/dlf", "");  // a folder to create the outputs in
    for (const auto& [words, message] : cases) {
        // Each bad command line must fail with status 1 and print its message.
        EXPECT_EQ(run_tools(words), 1) << message;
        EXPECT_NE(without_cr(mem_file("*test-stderr")).find(message), std::string::npos) << message;
    }
    // No arguments and --help both succeed.
    EXPECT_EQ(run_tools({"Dico"}), 0);
    EXPECT_EQ(run_tools({"Dico", "--help"}), 0);
    EXPECT_NE(mem_file("*test-stdout").find("Usage: Dico [OPTIONS] <dic_1> [<dic_2> <dic_3> ...]"),
              std::string::npos);
}

TEST_F(DicoTest, DiskAndMemoryGiveTheSameFiles) {
    testsupport::TempHome home;
    std::string disk = home.path().string();
    // The disk run needs its q_snt folder made beforehand.
    std::filesystem::create_directories(home.path() / "q_snt");
    const std::string dictionary = "meters,meter.N+Unit:p\nsea lion,.N:s\nsea lions,sea lion.N:p\n";
    ASSERT_EQ(compile(disk + "/u.dic", dictionary), 0);
    ASSERT_EQ(compile("*m/u.dic", dictionary), 0);
    // The double space and the CR LF make Normalize and Tokenize do real work, so every stage's
    // file is compared.
    const std::string text = "{S}Meters  of sea lions\r\nand sea lion{S}";
    ASSERT_EQ(pipeline(disk, text, {disk + "/u.bin"}), 0);
    ASSERT_EQ(pipeline("*m", text, {"*m/u.bin"}), 0);
    std::string dump = (home.path() / "dump").string();
    // The dump's own messages go to a memory file instead of stdout; the dump then writes "*m/..."
    // under dump/m/, and the next line restores stdout.
    set_stdout_mem_file("*dump-log", true);
    ASSERT_TRUE(dump_mem_files_to_folder(dump.c_str()));
    set_stdout_mem_file(nullptr, false);
    for (const char* name :
         {"u.bin", "u.inf", "q.snt", "q_snt/tokens.txt", "q_snt/text.cod", "q_snt/enter.pos", "q_snt/dlf",
          "q_snt/dlc", "q_snt/err", "q_snt/tags_err", "q_snt/stat_dic.n", "q_snt/tok_by_freq.txt",
          "q_snt/tok_by_alph.txt", "q_snt/stats.n"}) {
        EXPECT_EQ(disk_file(dump + "/m/" + name), disk_file(disk + "/" + name)) << name;
        // Each disk file must also exist, so that two missing files cannot pass as equal.
        EXPECT_NE(disk_file(disk + "/" + name), "<missing>") << name;
    }
}

// Writes the .inp beside a .inf with the writer that makes the bundle's.
int write_inp(const std::string& inf) {
    // The generator lives in the tools folder two levels above the fixtures; paths are
    // single-quoted for the shell, and a 0 status means the .inp was written.
    auto tools = testsupport::fixturesDir() / ".." / ".." / "tools";
    std::string command = "python3 '" + (tools / "gen_engine.py").string() + "' inp '" + inf + "'";
    return std::system(command.c_str());
}

TEST_F(DicoTest, RegisteredFromInpAndInfGiveTheSameAnswers) {
    testsupport::TempHome home;
    std::string disk = home.path().string();
    std::string units = disk_file(testsupport::fixturesDir() / "engine/compress/units.dic");
    ASSERT_EQ(compile(disk + "/units.dic", units), 0);
    ASSERT_EQ(write_inp(disk + "/units.inf"), 0);
    std::string bin = disk_file(disk + "/units.bin");
    put_mem_file("*src/d.bin", bin);
    put_mem_file("*src/d.inf", disk_file(disk + "/units.inf"));
    put_mem_file("*src/e.bin", bin);
    put_mem_file("*src/e.inp", disk_file(disk + "/units.inp"));
    // The same .bin is registered twice, once with its .inf and once with its .inp, so the two
    // runs below differ only in the code table.
    ASSERT_TRUE(load_virtual_dictionary("*src/d.bin", "**inf.bin", false));
    ASSERT_TRUE(load_virtual_dictionary("*src/e.bin", "**inp.bin", false));
    delete_mem_file("*src/d.bin");  // the registry keeps its own copy

    const std::string text = "{S}3 Pounds in Kilograms, 10 miles per hour, 5 km/h, 2 mètres{S}";
    ASSERT_EQ(pipeline("*a", text, {"**inf.bin"}), 0);
    ASSERT_EQ(pipeline("*b", text, {"**inp.bin"}), 0);
    EXPECT_EQ(mem_file("*a/q_snt/dlf"), mem_file("*b/q_snt/dlf"));
    EXPECT_EQ(mem_file("*a/q_snt/dlc"), mem_file("*b/q_snt/dlc"));
    // "pounds" has two readings, the verb line first, in both runs.
    EXPECT_NE(mem_file("*a/q_snt/dlf").find("pounds,pound.V:P3s\r\npounds,pound.N+Unit:p"),
              std::string::npos);
    EXPECT_NE(mem_file("*a/q_snt/dlc").find("miles per hour,mile per hour.N+Unit:p"), std::string::npos);

    // A "#" dictionary written as memory files registers itself on close and goes with its file.
    ASSERT_EQ(duplicate_file((disk + "/units.bin").c_str(), "#reg/d.bin"), 0);
    ASSERT_EQ(duplicate_file((disk + "/units.inf").c_str(), "#reg/d.inf"), 0);
    ASSERT_EQ(pipeline("*c", text, {"#reg/d.bin"}), 0);
    EXPECT_EQ(mem_file("*c/q_snt/dlf"), mem_file("*a/q_snt/dlf"));
    EXPECT_EQ(delete_mem_file("#reg/d.inf"), 1);
    EXPECT_EQ(find_virtual_dictionary("#reg/d.bin"), nullptr);
    EXPECT_EQ(pipeline("*d", text, {"#reg/d.bin"}), 1);
}

// A registered dictionary keeps what it indexed for one alphabet; a run with another alphabet must
// not find the words through the first one's case forms, nor the first after it.
TEST_F(DicoTest, RegisteredDictionaryFollowsEachRunsAlphabet) {
    std::string caseless = kDicoAlphabet;
    // On separate lines, "M" and "m" are no longer a case pair, so "Meters" cannot match "meters".
    caseless.replace(caseless.find("Mm\n"), 3, "M\nm\n");  // "M" no longer an upper-case "m"
    put_mem_file("*caseless.txt", caseless);
    ASSERT_EQ(compile("*src/d.dic", "meters,meter.N:p\n"), 0);
    // The third run goes back to the first alphabet, to show that the second run's indexing does
    // not stick.
    ASSERT_TRUE(load_virtual_dictionary("*src/d.bin", "**inf.bin", false));
    const struct {
        const char* alphabet;
        const char* dlf;
        const char* err;
    } runs[] = {
        {"*alph.txt", "meters,meter.N:p\r\n", ""},
        {"*caseless.txt", "", "Meters\r\n"},
        {"*alph.txt", "meters,meter.N:p\r\n", ""},
    };
    for (const auto& run : runs) {
        // Every run reuses *q, so each one overwrites the files of the run before.
        ASSERT_EQ(pipeline("*q", "Meters", {"**inf.bin"}, run.alphabet), 0) << run.alphabet;
        EXPECT_EQ(mem_file("*q/q_snt/dlf"), run.dlf) << run.alphabet;
        EXPECT_EQ(mem_file("*q/q_snt/err"), run.err) << run.alphabet;
    }
}

// A tool that loaded a registered dictionary keeps it after it is unloaded or replaced.
TEST_F(DicoTest, UnloadingWhileInUseIsSafe) {
    ASSERT_EQ(compile("*d/a.dic", "feet,foot.N:p\n"), 0);
    ASSERT_TRUE(load_virtual_dictionary("*d/a.bin", "**inf.bin", false));
    LoadRelease bin_release{};
    LoadRelease inf_release{};
    // Each load fills its own release record, which must be passed back when that resource is
    // freed.
    const void* image = load_bin_through_space("**inf.bin", &bin_release);
    inf_codes* codes = load_inf_through_space("**inf.inf", &inf_release);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(codes, nullptr);
    // Unloading by the .inf name is accepted; the dictionary is then registered again and unloaded
    // by its .bin name.
    EXPECT_TRUE(unload_virtual_dictionary("**inf.inf"));
    ASSERT_TRUE(load_virtual_dictionary("*d/a.bin", "**inf.bin", false));
    EXPECT_TRUE(unload_virtual_dictionary("**inf.bin"));
    // The image this test loaded still holds the source bytes after both unloads, and the code
    // table still has its one line.
    EXPECT_EQ(static_cast<const unsigned char*>(image)[3], mem_file("*d/a.bin")[3]);
    EXPECT_EQ(codes->N, 1);
    // Each resource is released with the record its load filled.
    free_inf_through_space(codes, &inf_release);
    free_bin_through_space(image, &bin_release);
}

}  // namespace
