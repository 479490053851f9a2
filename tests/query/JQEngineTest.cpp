// The engine wrapper: the argument vectors it builds, memory files by prefix, and the per-thread
// time-out and cancel record seen through it.
#include "query/JQEngine.h"

#include "engine/runtime/Cancel.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>

namespace {

// Every tool run's argument words land here in run order; the vector is shared by all tests in
// this file, so RecordTools clears it at the start of each test.
std::vector<std::vector<std::string>> recorded;

// Takes the place of a real tool run: it copies each argv word into a string vector and returns 0,
// so each run counts as a success.
int recordingRunner(int argc, char** argv) {
    recorded.emplace_back(argv, argv + argc);
    return 0;
}

// Scope guard for the recorder: it empties the record, then installs the recording runner, and on
// scope exit passes nullptr so the recorder is set only for the test that made it.
struct RecordTools {
    RecordTools() {
        recorded.clear();
        JQEngine::setToolRunnerForTesting(&recordingRunner);
    }
    ~RecordTools() { JQEngine::setToolRunnerForTesting(nullptr); }
};

using Args = std::vector<std::string>;

}  // namespace

// The expected vectors show how arguments become flags. For Locate, 1 and 2 give --longest_matches
// and --replace, 200 gives -n 200, and the next-to-last 1 gives --negation_operator=tilde; 7, 7, 0
// give --all and no -n. Concord's 2 gives --LR, and its 7 gives nothing.
TEST(JQEngine, BuildsTheArgumentVectorsOfTheTools) {
    RecordTools tools;
    JQEngine::locate("t.snt", "g.fst2", "a.txt", 1, 2, 200, std::nullopt, 1, nullptr);
    JQEngine::locate("t.snt", "g.fst2", std::nullopt, 7, 7, 0, "dir", 0, nullptr);
    JQEngine::concord("c.ind", std::nullopt, 0, 0, 0, 7, "uima", std::nullopt, false, "off.txt");
    JQEngine::concord("c.ind", "Font", 12, 40, 55, 2, "html", "order.txt", true, "off.txt");
    JQEngine::dictionary("t.snt", "a.txt", std::nullopt, std::vector<std::string>{});
    JQEngine::dictionary("t.snt", std::nullopt, "md", std::vector<std::string>{"d1.bin", "d2.bin"});
    // With no options map, SortTxt gets only the tool name and the text path.
    JQEngine::sortText("t.txt", nullptr);
    JQEngine::normalize("q.txt", false, "*Norm.txt", "off.txt");
    JQEngine::normalize("q.txt", true, std::nullopt, "off.txt");
    JQEngine::tokenize("q.snt", "*Alphabet.txt", 2, "off.txt");
    // Tokenize adds --char_by_char for 0 and nothing for 2; compare Fst2Txt's trailing 0 just
    // below.
    JQEngine::tokenize("q.snt", std::nullopt, 0, "off.txt");
    JQEngine::compress("d.dic", true);
    JQEngine::checkDictionary("d.dic", 1);
    JQEngine::fstToText("t.snt", "g.fst2", std::nullopt, 1, 0);
    const std::vector<Args> expected = {
        {"RavodoVuve", "Locate", "-t", "t.snt", "-a", "a.txt", "--longest_matches", "--replace",
         "--negation_operator=tilde", "-n", "200", "g.fst2"},
        {"RavodoVuve", "Locate", "-t", "t.snt", "--all", "-d", "dir", "g.fst2"},
        {"RavodoVuve", "Concord", "-l", "0", "-r", "0", "--uima", "c.ind"},
        {"RavodoVuve", "Concord", "-f", "Font", "-s", "12", "-l", "40", "-r", "55", "--LR", "--html", "-a",
         "order.txt", "--thai", "c.ind"},
        {"RavodoVuve", "Dico", "-t", "t.snt", "-a", "a.txt"},
        {"RavodoVuve", "Dico", "-t", "t.snt", "-m", "md", "d1.bin", "d2.bin"},
        {"RavodoVuve", "SortTxt", "t.txt"},
        {"RavodoVuve", "Normalize", "-r", "*Norm.txt", "q.txt"},
        {"RavodoVuve", "Normalize", "--no_carriage_return", "q.txt"},
        {"RavodoVuve", "Tokenize", "-a", "*Alphabet.txt", "q.snt"},
        {"RavodoVuve", "Tokenize", "--char_by_char", "q.snt"},
        {"RavodoVuve", "Compress", "--flip", "d.dic"},
        {"RavodoVuve", "CheckDic", "--delaf", "d.dic"},
        {"RavodoVuve", "Fst2Txt", "-t", "t.snt", "--merge", "--char_by_char", "g.fst2"},
    };
    // The trailing "off.txt" passed to concord, normalize and tokenize appears in no expected
    // vector.
    EXPECT_EQ(recorded, expected);
}

namespace {

// A tool that runs `Inner` while its own run goes on: the words it was handed stay as they were.
template <void (*Inner)()>
int nestingRunner(int argc, char** argv) {
    // The first call finds the record empty and takes the nested path. The inner run then finds it
    // non-empty and is recorded plainly, so nesting goes only one level deep.
    if (recorded.empty()) {
        recorded.emplace_back();  // the outer run's place, filled after the inner run
        Inner();
        // argv is read only after Inner has returned, so if the inner run had reused the outer
        // run's word storage, the outer entry would show the inner words.
        recorded.front().assign(argv, argv + argc);
        return 0;
    }
    return recordingRunner(argc, argv);
}

// This is a different tool from the outer Tokenize, with a rules file and the carriage-return flag
// of its own.
void normalizeWithOtherRules() {
    JQEngine::normalize("inner.txt", true, "*InnerRules.txt", "");
}
// This uses the same tool as the outer Normalize in the next test but other inputs; with false and
// no rules it yields only the tool name and the path.
void normalizePlainly() {
    JQEngine::normalize("inner.txt", false, std::nullopt, "");
}

}  // namespace

TEST(JQEngine, AToolRunWithinAToolRunLeavesTheOuterWordsAlone) {
    RecordTools tools;
    // This replaces the plain recorder that RecordTools installed; the guard's destructor still
    // clears it when the test ends.
    JQEngine::setToolRunnerForTesting(&nestingRunner<normalizeWithOtherRules>);
    JQEngine::tokenize("*Corpus_1/outer_text.snt", "*Alphabet_outer.txt", 0, "");
    ASSERT_EQ(recorded.size(), 2u);
    // Entry 0 is filled after the inner Normalize ran, yet it must still read as the Tokenize
    // words.
    EXPECT_EQ(recorded[0], (Args{"RavodoVuve", "Tokenize", "-a", "*Alphabet_outer.txt", "--char_by_char",
                                 "*Corpus_1/outer_text.snt"}));
    EXPECT_EQ(recorded[1], (Args{"RavodoVuve", "Normalize", "-r", "*InnerRules.txt", "--no_carriage_return",
                                 "inner.txt"}));
}

// A tool's words are kept for its next run from equal inputs: runs from other inputs, options or
// dictionaries, and a run started inside a run of the same tool, get words of their own.
TEST(JQEngine, EqualInputsGiveEqualWordsRunAfterRunAndWithinARun) {
    RecordTools tools;
    const std::vector<std::string> one{"d1.bin"}, two{"d1.bin", "d2.bin"};
    // A lexical-only option puts --lexical_only before the dictionary paths, so it must not reuse
    // the words of the same inputs without options.
    const JQEngineOptions lexical{{kJQEDP_LexicalOnly, true}};
    // Two rounds of the same six calls: the second round has to give the same words as the first,
    // whatever the engine kept from earlier runs.
    for (int round = 0; round < 2; ++round) {
        JQEngine::dictionary("t.snt", "a.txt", std::nullopt, two);
        JQEngine::dictionary("t.snt", "a.txt", std::nullopt, two);
        JQEngine::dictionary("t.snt", "a.txt", std::nullopt, one);
        JQEngine::dictionary("t.snt", "a.txt", std::nullopt, one, &lexical);
        JQEngine::locate("t.snt", "g.fst2", "a.txt", 1, 2, 200, std::nullopt, 1, nullptr);
        JQEngine::locate("t.snt", "g.fst2", "a.txt", 1, 2, 100, std::nullopt, 1, nullptr);
    }
    const Args dicoTwo{"RavodoVuve", "Dico", "-t", "t.snt", "-a", "a.txt", "d1.bin", "d2.bin"};
    const Args dicoOne{"RavodoVuve", "Dico", "-t", "t.snt", "-a", "a.txt", "d1.bin"};
    const Args dicoLexical{"RavodoVuve", "Dico", "-t", "t.snt", "-a", "a.txt", "--lexical_only", "d1.bin"};
    const Args locate200{"RavodoVuve",
                         "Locate",
                         "-t",
                         "t.snt",
                         "-a",
                         "a.txt",
                         "--longest_matches",
                         "--replace",
                         "--negation_operator=tilde",
                         "-n",
                         "200",
                         "g.fst2"};
    Args locate100 = locate200;
    // Index 10 is the count after "-n" (tool alias 0, Locate 1, -t 2, t.snt 3, -a 4, a.txt 5,
    // three flags 6 to 8, -n 9).
    locate100[10] = "100";
    std::vector<Args> expected;
    for (int round = 0; round < 2; ++round)
        expected.insert(expected.end(), {dicoTwo, dicoTwo, dicoOne, dicoLexical, locate200, locate100});
    EXPECT_EQ(recorded, expected);

    recorded.clear();
    JQEngine::setToolRunnerForTesting(&nestingRunner<normalizePlainly>);
    // The first outer call finds the record empty and nests a plain Normalize inside it. The
    // second call goes straight to the recorder, so the expected order is outer, inner, outer.
    JQEngine::normalize("outer.txt", true, "*Rules.txt", "");
    JQEngine::normalize("outer.txt", true, "*Rules.txt", "");
    const Args outer{"RavodoVuve", "Normalize", "-r", "*Rules.txt", "--no_carriage_return", "outer.txt"};
    EXPECT_EQ(recorded, (std::vector<Args>{outer, {"RavodoVuve", "Normalize", "inner.txt"}, outer}));
}

TEST(JQEngine, OptionsFollowTheirTableOrderAndLimitsRunNothing) {
    RecordTools tools;
    // Entries are listed in an order unlike the output's. The flags come out as --start_on_space,
    // --morpho, --char_by_char, --no_ambiguous_output, --backtrack_on_variable_errors,
    // --protect_dic_chars, so the engine sets their order. kJQEP_Thai adds nothing to Locate.
    JQEngineOptions locate{{kJQEOP_ProtectDicChar, std::monostate{}},
                           {kJQEOP_VariableError, 2},
                           {kJQEOP_AmbiguousOutput, false},
                           {kJQEOP_CharByChar, true},
                           {kJQEOP_Morpho, std::string("a.bin")},
                           {kJQEOP_MorphoSpace, true},
                           {kJQEP_Thai, std::monostate{}}};
    EXPECT_EQ(
        *JQEngine::locateArguments("t", "g", std::nullopt, 0, 0, 5, std::nullopt, 2, &locate),
        (Args{"RavodoVuve", "Locate", "-t", "t", "--shortest_matches", "--ignore",
              "--negation_operator=minus", "-n", "5", "--start_on_space", "--morpho=a.bin", "--char_by_char",
              "--no_ambiguous_output", "--backtrack_on_variable_errors", "--protect_dic_chars", "g"}));
    // For SortTxt, NoDuplicates set to false gives --duplicates, and monostate values act as bare
    // switches (--thai, --reverse).
    JQEngineOptions sort{{kJQEP_Thai, std::monostate{}},
                         {kJQEP_LineInfoFile, std::string("l.txt")},
                         {kJQEP_SortOrderFile, std::string("o.txt")},
                         {kJQEP_ReverseSortOrder, std::monostate{}},
                         {kJQEP_NoDuplicates, false}};
    EXPECT_EQ(*JQEngine::sortTextArguments("t", &sort),
              (Args{"RavodoVuve", "SortTxt", "--thai", "--duplicates", "--reverse", "-o", "o.txt", "-l",
                    "l.txt", "t"}));

    // A list of 33 dictionaries is refused with -1 before any run.
    std::vector<std::string> many(33, "d.bin");
    EXPECT_EQ(JQEngine::dictionary("t", std::nullopt, std::nullopt, many), -1);
    // A missing dictionary list fails, while the empty vector in the first test still ran Dico.
    EXPECT_EQ(JQEngine::dictionary("t", std::nullopt, std::nullopt, std::nullopt), -1);
    JQEngineOptions tooMany;
    for (int i = 0; i < 7; ++i) tooMany["k" + std::to_string(i)] = true;
    EXPECT_EQ(JQEngine::sortText("t", &tooMany), -1);
    for (int i = 7; i < 33; ++i) tooMany["k" + std::to_string(i)] = true;
    EXPECT_EQ(JQEngine::locate("t", "g", std::nullopt, 1, 2, 0, std::nullopt, 0, &tooMany), -1);
    EXPECT_TRUE(recorded.empty());
}

TEST(JQEVirtualFile, DeletesExactlyTheFilesOfAPrefix) {
    const char bytes[] = "abc";
    // The length 3 leaves out the array's terminating NUL.
    ASSERT_TRUE(JQEVirtualFile::buildMemFileFromMemoryBuffer("*Corpus_a/qax.txt", bytes, 3, false));
    ASSERT_TRUE(JQEVirtualFile::buildMemFileFromMemoryBuffer("*Corpus_a/qax_snt/concord.n", bytes, 3, false));
    ASSERT_TRUE(JQEVirtualFile::buildMemFileFromMemoryBuffer("*Corpus_ab/qax.txt", bytes, 3, false));
    EXPECT_FALSE(JQEVirtualFile::deleteMemFileFromPrefix("*Corpus_z"));
    // The slash makes this a directory match: "*Corpus_ab/qax.txt" shares the letters "*Corpus_a"
    // but survives, while both files under "*Corpus_a/" go. "*Corpus_z" matched nothing, hence
    // false.
    EXPECT_TRUE(JQEVirtualFile::deleteMemFileFromPrefix("*Corpus_a/"));
    auto names = JQEVirtualFile::memFileNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "*Corpus_ab/qax.txt"), 1);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.rfind("*Corpus_a/", 0) == 0; }),
              0);
    EXPECT_EQ(*JQEVirtualFile::dataFromMemFile("*Corpus_ab/qax.txt"),
              (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_TRUE(JQEVirtualFile::deleteMemFile("*Corpus_ab/qax.txt"));
    // After deletion the lookup comes back empty rather than as an empty buffer.
    EXPECT_FALSE(JQEVirtualFile::dataFromMemFile("*Corpus_ab/qax.txt"));
}

TEST(JQEVirtualFile, DataInPlaceAndAWalkThatDeletesAsItGoes) {
    std::vector<std::uint8_t> permanent{'x', 'y'};
    const std::vector<std::uint8_t> copied{'1', '2', '3'};
    // The buffer is registered as permanent and served in place, so the vector must outlive the
    // registration; the walk below deletes it before the test ends.
    ASSERT_TRUE(JQEVirtualFile::buildMemFileFromData("*Walk/permanent", permanent, true));
    ASSERT_TRUE(JQEVirtualFile::buildMemFileFromData("*Walk/copied", copied, false));
    // An empty buffer is still a file: the lookup finds it with size 0, unlike the unknown name.
    ASSERT_TRUE(JQEVirtualFile::buildMemFileFromData("*Walk/empty", {}, false));

    auto inPlace = JQEVirtualFile::dataFromMemFileNoCopy("*Walk/permanent");
    ASSERT_TRUE(inPlace);
    EXPECT_EQ(inPlace->data(), permanent.data());  // a permanent buffer is served as it was given
    auto copy = JQEVirtualFile::dataFromMemFileNoCopy("*Walk/copied");
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->data(), copied.data());
    EXPECT_EQ(std::vector<std::uint8_t>(copy->begin(), copy->end()), copied);
    EXPECT_EQ(JQEVirtualFile::dataFromMemFileNoCopy("*Walk/empty")->size(), 0u);
    EXPECT_FALSE(JQEVirtualFile::dataFromMemFileNoCopy("*Walk/none"));

    // A walk never started, or already ended, neither returns nor deletes anything.
    MemFileEnumeration idle;
    // An idle enumeration returns nothing and deletes nothing.
    EXPECT_FALSE(JQEVirtualFile::nextEnumeratedMemFile(&idle));
    EXPECT_FALSE(JQEVirtualFile::deleteCurrentlyEnumeratedMemFile(&idle));
    EXPECT_FALSE(JQEVirtualFile::terminateMemFileEnumeration(&idle));

    // Deleting the file just returned goes on with the next one: every other file is still seen.
    std::map<std::string, std::pair<size_t, bool>> seen;
    MemFileEnumeration walk;
    ASSERT_TRUE(JQEVirtualFile::initializeMemFileEnumeration(&walk));
    // The delete is refused because the walk has not returned any file yet.
    EXPECT_FALSE(JQEVirtualFile::deleteCurrentlyEnumeratedMemFile(&walk));  // nothing returned yet
    while (JQEVirtualFile::nextEnumeratedMemFile(&walk)) {
        const std::string name = walk.name;
        // The registry is shared with files from other tests, so only this test's prefix is
        // counted.
        if (name.rfind("*Walk/", 0) != 0) continue;
        seen[name] = {walk.size, walk.permanent != 0};
        // The permanent and empty files are deleted in the middle of the walk; the copied one is
        // kept and removed at the end of the test.
        if (name != "*Walk/copied") {
            EXPECT_TRUE(JQEVirtualFile::deleteCurrentlyEnumeratedMemFile(&walk));
        }
    }
    EXPECT_TRUE(JQEVirtualFile::terminateMemFileEnumeration(&walk));
    // Once the walk is terminated, it yields nothing more.
    EXPECT_FALSE(JQEVirtualFile::nextEnumeratedMemFile(&walk));
    EXPECT_EQ(seen, (std::map<std::string, std::pair<size_t, bool>>{{"*Walk/copied", {3, false}},
                                                                    {"*Walk/empty", {0, false}},
                                                                    {"*Walk/permanent", {2, true}}}));
    auto names = JQEVirtualFile::memFileNames();  // the registry is unlocked again
    // Only "*Walk/copied" should remain after the walk.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.rfind("*Walk/", 0) == 0; }),
              1);
    EXPECT_TRUE(JQEVirtualFile::deleteMemFile("*Walk/copied"));
}

namespace {

// One atomic flag drives both the per-thread informer and the process-wide one.
struct Informer : JQEngineLocalCancelInformer, JQEngineCancelInformer {
    std::atomic<bool> cancel{false};
    bool engineIsLocalCancelRequested() const override { return cancel; }
    bool engineIsCancelRequested() const override { return cancel; }
};

// The engine's time-out clock in microseconds: the test moves time forward by adding to it instead
// of sleeping.
std::atomic<int64_t> virtualMicroseconds{0};
int64_t virtualClock() {
    return virtualMicroseconds;
}

}  // namespace

TEST(JQEngineVirtualCancel, TheLocalInformerAndTheLimitStopTheCallingThread) {
    JQEngineVirtualCancel::initTimeoutCanceller();
    engine::set_timeout_clock(&virtualClock);
    Informer informer;

    // The limit is in milliseconds: 5000 × 1000 µs = 5,000,000 µs is exactly the limit.
    JQEngineVirtualCancel::startTimeoutCallbackCounterForCurrentThread(5000, &informer);
    EXPECT_FALSE(JQEngine::isCancelRequestedByUser());
    informer.cancel = true;
    EXPECT_TRUE(JQEngine::isCancelRequestedByUser());
    // The informer's stop reads as reason 1 here; the time-out reads as 2 below.
    EXPECT_EQ(JQEngineVirtualCancel::getCancelReasonCurrentThread(), 1);
    // Stopping returns the reason and drops the thread's record, so the still-set flag no longer
    // cancels.
    EXPECT_EQ(JQEngineVirtualCancel::stopTimeoutCounterForCurrentThread(), 1);
    EXPECT_FALSE(JQEngine::isCancelRequestedByUser());  // no record: never cancelled

    informer.cancel = false;
    JQEngineVirtualCancel::startTimeoutCallbackCounterForCurrentThread(5000, &informer);
    virtualMicroseconds += 5000 * 1000;
    EXPECT_FALSE(JQEngine::isCancelRequestedByUser());  // at the limit, not beyond it
    virtualMicroseconds += 1000;
    // One more millisecond goes past the limit and cancels.
    EXPECT_TRUE(JQEngine::isCancelRequestedByUser());
    EXPECT_EQ(JQEngineVirtualCancel::stopTimeoutCounterForCurrentThread(), 2);

    // An installed informer stops every thread.
    JQEngine::installCancelInformer(&informer);
    informer.cancel = true;
    EXPECT_TRUE(JQEngine::isCancelRequestedByUser());
    JQEngine::removeCancelInformer(&informer);
    EXPECT_FALSE(JQEngine::isCancelRequestedByUser());

    // The real clock and canceller setup are restored so later tests do not run on virtual time.
    engine::set_timeout_clock(nullptr);
    JQEngineVirtualCancel::removeTimeoutCanceller();
}

TEST(JQELogger, RecordsToolRunsWhileInstalled) {
    testsupport::TempHome home;
    JQELogger logger;
    // Uninstalling before any install is refused.
    EXPECT_FALSE(logger.UnInstallLogger());
    ASSERT_TRUE(logger.InstallLoggerOnDir(home.path().string(), 1));
    // A second install while one is active is refused.
    EXPECT_FALSE(logger.InstallLoggerOnDir(home.path().string(), 1));
    const char16_t text[] = u"\uFEFFone query";
    // sizeof counts the terminating char16_t, and the minus 2 drops its two bytes, leaving the
    // byte-order mark and the text.
    ASSERT_TRUE(
        JQEVirtualFile::buildMemFileFromMemoryBuffer("*LoggerTest/q.txt", text, sizeof text - 2, false));
    // No recording runner is installed here, so this is a real Normalize run, which the logger
    // records.
    EXPECT_EQ(JQEngine::normalize("*LoggerTest/q.txt", false, std::nullopt, ""), 0);
    EXPECT_TRUE(logger.UnInstallLogger());
    EXPECT_FALSE(logger.UnInstallLogger());
    // The memory files are removed so they do not leak into the shared registry that other tests
    // walk.
    JQEVirtualFile::deleteMemFileFromPrefix("*LoggerTest/");
    int archives = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
        archives += entry.path().extension() == ".ulp";
    }
    // The single recorded run leaves one .ulp archive in the home directory.
    EXPECT_EQ(archives, 1);
}
