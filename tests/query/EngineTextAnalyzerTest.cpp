// The engine analyzer's road for one query and its resources. The engine's tools are stood in for
// by a runner that writes what the real tools write (the normalised text, the match statistics, the
// concordance line), so that what the analyzer makes of their files is seen exactly.
#include "engine/concord/Concord.h"
#include "engine/dico/VirtualRegistry.h"
#include "query/EngineTextAnalyzer.h"

#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "query/JQEngine.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

// State shared by fakeRunner and the fixture through `fake`: runs gets each tool call's argument
// list, match chooses the count written to the statistics file, concordance is the text written as
// Concord's output, and cancelInLocate cancels the current thread once Locate has written its
// files.
struct FakeTools {
    std::vector<std::vector<std::string>> runs;
    bool match = true;
    std::string concordance;  // the line Concord writes (UTF-8 here)
    bool cancelInLocate = false;
};
// SetUp points this at the fixture's tools and TearDown clears it; fakeRunner dereferences it, so
// it has to be set before any analyzer runs a tool.
FakeTools* fake = nullptr;

// Stores `text` as UTF-16 little-endian bytes with a byte order mark in the engine's in-memory
// file store under `name`, replacing nothing on disk.
void writeUtf16(const std::string& name, const std::string& text) {
    JQEVirtualFile::buildMemFileFromData(
        name, platform::utf16LittleEndianBytes(text, platform::ByteOrderMark::Present), false);
}

// Everything before the last slash: "P/qax_snt/concord.ind" gives "P/qax_snt"; a name with no
// slash is returned whole, since rfind gives npos.
std::string folderOf(const std::string& file) {
    return file.substr(0, file.rfind('/'));
}

// Takes a tool's argc and argv, with the tool's name at argv[1] and the file it works on as the
// last argument; every call is recorded, each of the three tools it knows writes the files the
// next step reads, and every call reports success with 0.
int fakeRunner(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    {
        // Two threads run tools at once in OverlappingQueriesUseTheirOwnFiles, so the shared
        // record is locked; the file writes below need no lock because each query has its own
        // folder.
        static std::mutex mutex;  // overlapping queries run tools on two threads
        std::lock_guard lock(mutex);
        fake->runs.push_back(args);
    }
    const std::string& tool = args[1];
    const std::string& last = args.back();
    if (tool == "Normalize") {
        // Cutting the four characters of ".txt" turns "P/qax.txt" into "P/qax.snt", the text that
        // Tokenize, Dico and Locate are given.
        JQEVirtualFile::duplicateFileFrom(last, last.substr(0, last.size() - 4) + ".snt");
    } else if (tool == "Locate") {
        // Locate's arguments begin "-t P/qax.snt", so index 3 is the text file; its "_snt" folder,
        // "P/qax_snt", receives the match count and the index that Concord reads.
        const std::string snt = args[3];
        const std::string folder = snt.substr(0, snt.size() - 4) + "_snt";
        writeUtf16(folder + "/concord.n", fake->match ? "1 match\n" : "0 match\n");
        writeUtf16(folder + "/concord.ind", "#M\n");
        // The cancel comes after both files are written, so when Concord is skipped it is because
        // of the cancel and not because a file is missing.
        if (fake->cancelInLocate) JQEngineVirtualCancel::cancelNowForCurrentThread();
    } else if (tool == "Concord") {
        writeUtf16(folderOf(last) + "/concord.txt", fake->concordance);
    }
    return 0;
}

// Host that reports a language code; tests change `language` and then notify the analyzer that the
// language has changed.
class EnglishHost : public QVTextAnalyzerCallbackProtocol {
public:
    std::string isoLanguageCode() override { return language; }
    std::string language = "en";
};

// Names of in-memory files whose names start with `prefix`; the tests use it to check that a query
// left none of its files behind.
std::vector<std::string> filesWithPrefix(const std::string& prefix) {
    std::vector<std::string> names;
    for (auto& name : JQEVirtualFile::memFileNames()) {
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

// Installs fakeRunner for each test and removes it afterwards, so tests outside this fixture run
// the real tools.
class EngineTextAnalyzerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &tools;
        JQEngine::setToolRunnerForTesting(&fakeRunner);
    }
    void TearDown() override {
        JQEngine::setToolRunnerForTesting(nullptr);
        fake = nullptr;
    }
    // The tool names in the order they ran, taken from position 1 of each recorded argument list.
    std::vector<std::string> toolNames() const {
        std::vector<std::string> names;
        for (const auto& run : tools.runs) names.push_back(run[1]);
        return names;
    }

    FakeTools tools;
    EnglishHost host;
};

}  // namespace

TEST_F(EngineTextAnalyzerTest, ReadsTheRangeAndMarkupOfTheConcordanceLine) {
    EngineTextAnalyzer analyzer(&host);
    // The line "3 18" covers "3 ft 4 in in cm", so the location is 3, the length is 18 - 3 = 15,
    // and the leftovers are "so " before the match and " ok" after it.
    const std::string text = "so 3 ft 4 in in cm ok";  // 21 characters
    tools.concordance =
        "3 18\t<note><conversion><convert-from value=\"3\" unit=\"ft\"/>"
        "<convert-from value=\"4\" unit=\"in\"/><convert-to unit=\"cm\"/></conversion></note>\n";
    auto info = analyzer.processText(text);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->inputString, text);
    EXPECT_EQ(info->inputLocation, 3u);
    EXPECT_EQ(info->inputLength, 15u);
    EXPECT_EQ(*info->unprocessedStrings, (std::vector<std::string>{"so ", " ok"}));
    // debugString holds the markup after the tab with its line end removed, so "\n" is added back
    // before comparing it with the concordance from its first '<'.
    EXPECT_EQ(info->debugString + "\n", tools.concordance.substr(tools.concordance.find('<')));
    ASSERT_TRUE(info->command);
    EXPECT_EQ(info->command->children()->at(0)->children()->size(), 3u);

    EXPECT_EQ(toolNames(), (std::vector<std::string>{"Normalize", "Tokenize", "Dico", "Locate", "Concord"}));
    // P is the query's own folder, taken from Normalize's file argument up to its first slash;
    // every later argument list is checked against it.
    const std::string P = tools.runs[0].back().substr(0, tools.runs[0].back().find('/'));
    EXPECT_EQ(P.rfind("*Corpus_", 0), 0u);
    EXPECT_EQ(tools.runs[0],
              (std::vector<std::string>{"RavodoVuve", "Normalize", "-r", "*Norm.txt", P + "/qax.txt"}));
    EXPECT_EQ(tools.runs[1], (std::vector<std::string>{"RavodoVuve", "Tokenize", "-a", "*Alphabet.txt",
                                                       "--no_statistics", P + "/qax.snt"}));
    EXPECT_EQ(tools.runs[2], (std::vector<std::string>{
                                 "RavodoVuve", "Dico", "-t", P + "/qax.snt", "-a", "*Alphabet.txt",
                                 "--lexical_only", "**Dela/en_conversions.bin", "**Dela/en_currencies.bin"}));
    EXPECT_EQ(tools.runs[3],
              (std::vector<std::string>{"RavodoVuve", "Locate", "-t", P + "/qax.snt", "-a", "*Alphabet.txt",
                                        "--longest_matches", "--replace", "--negation_operator=tilde", "-n",
                                        "200", "**en_Conversions.fst2"}));
    EXPECT_EQ(tools.runs[4], (std::vector<std::string>{"RavodoVuve", "Concord", "-l", "0", "-r", "0",
                                                       "--uima", P + "/qax_snt/concord.ind"}));
    // Once processText has answered, no file remains in the query's folder.
    EXPECT_TRUE(filesWithPrefix(P).empty());
}

TEST_F(EngineTextAnalyzerTest, TheCorpusHoldsTheQueryBetweenSentenceMarks) {
    EngineTextAnalyzer analyzer(&host);
    // With no match the run stops after Locate; only the corpus that Normalize receives matters
    // here.
    tools.match = false;
    std::vector<std::uint8_t> corpus;
    // A runner without captures can reach `corpus` only through a static pointer, which is reset
    // on every run so it always points at this run's vector.
    static std::vector<std::uint8_t>* seen = &corpus;
    seen = &corpus;
    JQEngine::setToolRunnerForTesting([](int argc, char** argv) {
        // Copies the corpus as Normalize receives it, before fakeRunner derives the .snt file from
        // it.
        if (std::string(argv[1]) == "Normalize") *seen = *JQEVirtualFile::dataFromMemFile(argv[argc - 1]);
        return fakeRunner(argc, argv);
    });
    analyzer.processText("5 €");
    // Compared byte for byte, so a change in the sentence marks, the encoding or the byte order
    // mark of the corpus fails here.
    const std::vector<std::uint8_t> expected = {0xFF, 0xFE, '{',  0,    'S', 0, '}', 0, '5', 0,
                                                ' ',  0,    0xAC, 0x20, '{', 0, 'S', 0, '}', 0};
    EXPECT_EQ(corpus, expected);
}

TEST_F(EngineTextAnalyzerTest, AWholeMatchLeavesNothingUnprocessed) {
    EngineTextAnalyzer analyzer(&host);
    // Two readings of the whole query, each line ending in CR LF; only the first line's markup is
    // used.
    tools.concordance =
        "0 5\t<note><conversion><convert-unit unit=\"mph\"/></conversion></note>\r\n"
        "0 5\t<note><conversion><convert-category category=\"speed\"/></conversion></note>\r\n";
    // "speed" has 5 characters, so the range 0 to 5 leaves nothing before or after it, and
    // unprocessedStrings is present but empty rather than absent.
    auto info = analyzer.processText("speed");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->inputLocation, 0u);
    EXPECT_EQ(info->inputLength, 5u);
    ASSERT_TRUE(info->unprocessedStrings);
    EXPECT_TRUE(info->unprocessedStrings->empty());
    // Only the first reading counts.
    EXPECT_EQ(info->debugString, "<note><conversion><convert-unit unit=\"mph\"/></conversion></note>");
    EXPECT_EQ(info->command->children()->at(0)->children()->at(0)->commandType(), QVCommandNode::ConvertUnit);
}

TEST_F(EngineTextAnalyzerTest, OffsetsOfTheNormalisedTextBecomeOffsetsOfTheQuery) {
    EngineTextAnalyzer analyzer(&host);
    struct Row {
        const char* query;
        const char16_t* offsets;  // as Concord writes them: blank runs are one character, a line end two
        size_t location, length;
        std::vector<std::string> unprocessed;
    };
    for (const Row& row : {
             // Offsets count characters of the normalised text; in the second row the two leading
             // blanks are one character there, so start 1 becomes query offset 2, and the
             // normalised end 10 becomes query offset 12, a length of 10.
             Row{"5 km\nin m", u"0 10", 0, 9, {}},
             Row{"  5 km  in m", u"1 10", 2, 10, {"  "}},
             Row{"so 5 km\r\n\tin m ok", u"3 13", 3, 11, {"so ", " ok"}},
         }) {
        // The concordance is given directly, with byte order mark, offsets, tab and markup, so no
        // tool runs and only the mapping of offsets is tested.
        auto info = analyzer.commandInfoFromConcordance(
            row.query, u"\uFEFF" + std::u16string(row.offsets) + u"\t<note/>\n");
        ASSERT_TRUE(info) << row.query;
        EXPECT_EQ(info->inputLocation, row.location) << row.query;
        EXPECT_EQ(info->inputLength, row.length) << row.query;
        EXPECT_EQ(*info->unprocessedStrings, row.unprocessed) << row.query;
    }
}

// When Locate reports no match, Concord never runs, processText answers nothing, and the query's
// files are still removed.
TEST_F(EngineTextAnalyzerTest, NoMatchRunsNoConcordAndAnswersNothing) {
    EngineTextAnalyzer analyzer(&host);
    tools.match = false;
    EXPECT_FALSE(analyzer.processText("hello there"));
    EXPECT_EQ(toolNames(), (std::vector<std::string>{"Normalize", "Tokenize", "Dico", "Locate"}));
    EXPECT_TRUE(filesWithPrefix("*Corpus_").empty());
}

TEST_F(EngineTextAnalyzerTest, DamagedConcordanceLinesAreFailedAnalyses) {
    EngineTextAnalyzer analyzer(&host);
    // "5 km" is 4 characters, so any range outside 0 to 4 or with its end before its start is
    // refused, and so is a line without the tab, the space or the markup.
    for (const char* line : {
             "0 4\t<note><convert-into unit=\"m\"/></note>\n",  // a tag the factory does not know
             "0 4\t<note><conversion></note>\n",                // malformed markup
             "0 40\t<note/>\n",                                 // ends beyond the query
             "3 2\t<note/>\n",                                  // ends before it starts
             "-1 2\t<note/>\n",                                 // starts before the query
             "0 4 <note/>\n",                                   // no tab
             "04\t<note/>\n",                                   // no space
             "0 4\tnote\n",                                     // no markup
             "",                                                // nothing written
         }) {
        tools.concordance = line;
        EXPECT_FALSE(analyzer.processText("5 km")) << line;
    }
    // Failed analyses remove their files as well.
    EXPECT_TRUE(filesWithPrefix("*Corpus_").empty());
}

// Concord hands the query road its lines in memory; read so, they answer what their text answers.
TEST_F(EngineTextAnalyzerTest, HandedOverConcordanceLinesAnswerAsTheirText) {
    EngineTextAnalyzer analyzer(&host);
    using Line = EngineQuery::ConcordanceLine;
    const std::u16string conversion =
        u"<note><conversion><convert-from value=\"3\" unit=\"ft\"/></conversion></note>";
    struct Row {
        std::string query;
        std::vector<Line> lines;
    };
    for (const Row& row : std::vector<Row>{
             {"so 3 ft 4 in in cm ok", {{3, 18, conversion}}},
             {"5 km \xe2\x86\x92 m ok", {{0, 8, u"<note/>"}}},                    // a query beyond ASCII
             {"so 5 km\r\n\tin m ok", {{3, 13, conversion}}},                     // a line end counts two
             {"5 km", {{0, 4, u"5 km"}, {1, 2, u"<note><conversion/></note>"}}},  // markup of a later line
             {"5 km", {{0, 4, u"x <note/>\r<bogus/>"}}},                          // a CR ends the line
             {"5 km", {{0, 4, u"<note><convert-to unit=\"\u20ac\"/></note>"}}},
             {"5 km", {{0, 4, u"<note/>"}, {0, 2, u"<note><conversion/></note>"}}},
             {"5 km", {}},
             {"5 km", {{0, 4, u"no markup"}}},
             {"5 km", {{0, 40, u"<note/>"}}},
             {"5 km", {{0, 5, u"<note/>"}}},
             {"5 km", {{3, 2, u"<note/>"}}},
             {"5 km", {{-1, 2, u"<note/>"}}},
             {"5 km", {{0, 4, u"<note><convert-into unit=\"m\"/></note>"}}},
             {"5 km", {{0, 4, u"<note><conversion></note>"}}},
         }) {
        // Builds the text Concord would write from the same lines, a byte order mark first and CR
        // LF after each line, so that both readings get the same data.
        std::u16string text(1, u'\uFEFF');
        for (const Line& line : row.lines) {
            engine::append_uima_line(line.start, line.end, line.match, text);
            text += u"\r\n";
        }
        // Both readings have to agree on whether they answer; where they do, every field and the
        // archived command must be equal.
        const auto fromText = analyzer.commandInfoFromConcordance(row.query, text);
        const auto fromLines = analyzer.commandInfoFromConcordanceLines(row.query, row.lines);
        const std::string trace = platform::utf8FromUtf16(text);
        ASSERT_EQ(fromText.has_value(), fromLines.has_value()) << trace;
        if (!fromText) continue;
        EXPECT_EQ(fromLines->inputString, fromText->inputString) << trace;
        EXPECT_EQ(fromLines->inputLocation, fromText->inputLocation) << trace;
        EXPECT_EQ(fromLines->inputLength, fromText->inputLength) << trace;
        EXPECT_EQ(fromLines->unprocessedStrings, fromText->unprocessedStrings) << trace;
        EXPECT_EQ(fromLines->debugString, fromText->debugString) << trace;
        EXPECT_EQ(QVCommandNode::archive(*fromLines->command), QVCommandNode::archive(*fromText->command))
            << trace;
    }
    // A query beyond ASCII keeps its offsets in UTF-16 units and its pieces whole.
    const auto arrow =
        analyzer.commandInfoFromConcordanceLines("\xc3\xa9 5 km ok", std::vector<Line>{{2, 6, u"<note/>"}});
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->inputLocation, 2u);
    EXPECT_EQ(arrow->inputLength, 4u);
    EXPECT_EQ(*arrow->unprocessedStrings, (std::vector<std::string>{"\xc3\xa9 ", " ok"}));
}

// The timeout counter started here is stopped after the run, and the value 1 it reports shows the
// cancel was seen; Locate being the last tool run shows that Concord was skipped.
TEST_F(EngineTextAnalyzerTest, ACancelDuringLocateSkipsConcord) {
    EngineTextAnalyzer analyzer(&host);
    tools.cancelInLocate = true;
    tools.concordance = "0 4\t<note/>\n";
    JQEngineVirtualCancel::startTimeoutCounterForCurrentThread(5000);
    EXPECT_FALSE(analyzer.processText("5 km"));
    EXPECT_EQ(JQEngineVirtualCancel::stopTimeoutCounterForCurrentThread(), 1);
    EXPECT_EQ(toolNames().back(), "Locate");
    EXPECT_TRUE(filesWithPrefix("*Corpus_").empty());
}

// Two threads put 20 queries each through one analyzer; each query can succeed only if it reads
// its own files, and all of them are gone after both threads finish.
TEST_F(EngineTextAnalyzerTest, OverlappingQueriesUseTheirOwnFiles) {
    EngineTextAnalyzer analyzer(&host);
    tools.concordance = "0 4\t<note/>\n";
    std::thread other([&] {
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(analyzer.processText("5 km"));
    });
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(analyzer.processText("6 km"));
    other.join();
    EXPECT_TRUE(filesWithPrefix("*Corpus_").empty());
}

// The runner writes a corpus into the folder named P followed by "0", a name that begins with this
// query's folder name; cleaning up has to leave it alone, and deleting it here returns true and
// also removes it for later tests.
TEST_F(EngineTextAnalyzerTest, AQueryDeletesNoFileOfAQueryWhoseNameExtendsItsOwn) {
    EngineTextAnalyzer analyzer(&host);
    tools.match = false;
    static std::string neighbour;
    JQEngine::setToolRunnerForTesting([](int argc, char** argv) {
        const std::string last = argv[argc - 1];
        if (std::string(argv[1]) == "Normalize") {
            neighbour = last.substr(0, last.find('/')) + "0/qax.txt";  // the corpus of a later query
            writeUtf16(neighbour, "{S}9 km{S}");
        }
        return fakeRunner(argc, argv);
    });
    EXPECT_FALSE(analyzer.processText("5 km"));
    EXPECT_TRUE(JQEVirtualFile::deleteMemFile(neighbour));
}

// ---- resources ----------------------------------------------------------------------------------

namespace {

// Writes the bytes in binary mode, replacing any earlier file at `path`.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The language's resources of the real bundle, without its .inp files when asked.
void copyLanguage(const std::filesystem::path& bundle, const std::string& L, bool withInp = true) {
    // Copies the language's grammar and the .bin files of both dictionaries, and their .inp files
    // unless withInp is false; overwriting lets the reload test copy a language a second time.
    const auto real = testsupport::bundleDir();
    std::filesystem::copy_file(real / (L + "_Conversions.fst2"), bundle / (L + "_Conversions.fst2"),
                               std::filesystem::copy_options::overwrite_existing);
    for (const char* dictionary : {"conversions", "currencies"}) {
        for (const char* type : {".bin", ".inp"}) {
            if (std::string(type) == ".inp" && !withInp) continue;
            const std::string name = L + "_" + dictionary + type;
            std::filesystem::copy_file(real / name, bundle / name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

// Builds a bundle in a temporary home from the shared alphabet and normalisation files plus the
// English resources, points the main bundle at it for the test, and puts back the saved path in
// TearDown.
class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle = home.path() / "bundle";
        std::filesystem::create_directories(bundle);
        for (const char* name : {"Alphabet.txt", "Alphabet_sort.txt", "Norm.txt"}) {
            std::filesystem::copy_file(testsupport::bundleDir() / name, bundle / name);
        }
        copyLanguage(bundle, "en");
        saved = platform::Bundle::mainBundle().bundlePath();
        platform::Bundle::mainBundle().setBundlePathForTesting(bundle);
    }
    void TearDown() override { platform::Bundle::mainBundle().setBundlePathForTesting(saved); }

    testsupport::TempHome home;
    std::filesystem::path bundle, saved;
    EnglishHost host;
};

bool memFileExists(const std::string& name) {
    return JQEVirtualFile::dataFromMemFile(name).has_value();
}

// A language counts as registered when its grammar and both dictionaries are present under the
// "**" names that Locate and Dico are given.
bool languageRegistered(const std::string& L) {
    return JQEVirtualFile::hasVirtualFst2("**" + L + "_Conversions.fst2") &&
           JQEVirtualFile::hasVirtualDictionary("**Dela/" + L + "_conversions.bin") &&
           JQEVirtualFile::hasVirtualDictionary("**Dela/" + L + "_currencies.bin");
}

}  // namespace

// While the analyzer lives, its language is English and its resources are registered, but the
// single-star loading files have been removed; once it is destroyed, the grammar is no longer
// registered.
TEST_F(ResourcesTest, LoadsTheLanguagesGrammarAndDictionariesUnderTheirNames) {
    {
        EngineTextAnalyzer analyzer(&host);
        EXPECT_EQ(analyzer.resourcesLanguage(), "en");
        EXPECT_TRUE(memFileExists("*Norm.txt"));
        EXPECT_TRUE(memFileExists("*Alphabet.txt"));
        EXPECT_TRUE(memFileExists("*Alphabet_sort.txt"));
        EXPECT_TRUE(languageRegistered("en"));
        // The loading files themselves are gone.
        EXPECT_FALSE(memFileExists("*en_Conversions.fst2"));
        EXPECT_FALSE(memFileExists("*Dela/en_conversions.bin"));
        EXPECT_FALSE(memFileExists("*Dela/en_conversions.inp"));
    }
    EXPECT_FALSE(JQEVirtualFile::hasVirtualFst2("**en_Conversions.fst2"));
}

TEST_F(ResourcesTest, AFailedReloadKeepsThePreviousResourcesAndASuccessfulOneReplacesThem) {
    EngineTextAnalyzer analyzer(&host);
    ASSERT_EQ(analyzer.resourcesLanguage(), "en");
    // First change: the French files lack their .inp dictionaries, so the reload fails and English
    // stays loaded and still answers.
    copyLanguage(bundle, "fr", /*withInp=*/false);  // French lacks its .inp files
    host.language = "fr";
    analyzer.notify(QVTextAnalyzerLanguageChanged);
    EXPECT_EQ(analyzer.resourcesLanguage(), "en");
    EXPECT_TRUE(languageRegistered("en"));
    EXPECT_TRUE(memFileExists("*Alphabet.txt"));
    EXPECT_TRUE(analyzer.processText("3 ft 4 in in cm"));  // the English resources still answer

    // Second change: the .inp files exist but cannot be read, so registration fails and the
    // English resources, Norm.txt included, remain.
    writeFile(bundle / "fr_conversions.inp", "damaged");
    writeFile(bundle / "fr_currencies.inp", "damaged");
    analyzer.notify(QVTextAnalyzerLanguageChanged);  // registration fails
    EXPECT_EQ(analyzer.resourcesLanguage(), "en");
    EXPECT_TRUE(languageRegistered("en"));
    EXPECT_TRUE(memFileExists("*Norm.txt"));

    // Third change: complete French resources replace English, whose grammar is unregistered;
    // notify with a value that is not an event leaves French in place.
    copyLanguage(bundle, "fr");
    analyzer.notify(QVTextAnalyzerLanguageChanged);
    EXPECT_EQ(analyzer.resourcesLanguage(), "fr");
    EXPECT_TRUE(languageRegistered("fr"));
    EXPECT_FALSE(JQEVirtualFile::hasVirtualFst2("**en_Conversions.fst2"));
    analyzer.notify(7);  // not an event
    EXPECT_EQ(analyzer.resourcesLanguage(), "fr");
}

TEST_F(ResourcesTest, MissingResourcesLeaveAnAnalyzerWithoutResources) {
    // Without one of English's .inp files the analyzer is still constructed, but it reports having
    // no resources.
    std::filesystem::remove(bundle / "en_currencies.inp");
    EngineTextAnalyzer analyzer(&host);
    EXPECT_FALSE(analyzer.hasResources());
}

TEST_F(ResourcesTest, ThePackedGrammarIsReadAndADamagedOneGivesWayToTheTextForm) {
    const auto packed = bundle / "en_Conversions.fst2pk";
    std::filesystem::copy_file(testsupport::bundleDir() / "en_Conversions.fst2pk", packed);
    std::vector<std::string> warnings;
    // Collects warnings and anything more serious; the sink is cleared at the end so later tests
    // log as before.
    platform::setLogSink([&](platform::LogLevel level, std::string_view line) {
        if (level >= platform::LogLevel::Warning) warnings.emplace_back(line);
    });
    {
        EngineTextAnalyzer analyzer(&host);
        EXPECT_TRUE(languageRegistered("en"));
        EXPECT_TRUE(analyzer.processText("3 ft 4 in in cm"));
        EXPECT_TRUE(warnings.empty());
    }
    // Cut short: the reader refuses it rather than read past its end.
    std::filesystem::resize_file(packed, std::filesystem::file_size(packed) / 2);
    {
        EngineTextAnalyzer analyzer(&host);
        EXPECT_TRUE(languageRegistered("en"));
        EXPECT_TRUE(analyzer.processText("3 ft 4 in in cm"));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("en_Conversions.fst2pk is damaged"), std::string::npos) << warnings[0];
    }
    platform::setLogSink({});
}

// A dictionary is read where it is mapped when the zeros a copy would end in fit in its last page, and
// copied when its length leaves no room for them (here: padded to a whole number of pages); both answer.
TEST_F(ResourcesTest, DictionariesAreReadInPlaceOnlyWhereTheirLastPageHasRoom) {
    const auto bin = bundle / "en_conversions.bin";
    const auto page = static_cast<std::uintmax_t>(sysconf(_SC_PAGESIZE));
    // The next whole number of pages above the size: a 10000-byte file with 4096-byte pages
    // becomes (2 + 1) * 4096 = 12288 bytes, and a file of exactly 8192 bytes also becomes 12288.
    const std::uintmax_t padded = (std::filesystem::file_size(bin) / page + 1) * page;
    std::string markup;
    for (const bool pad : {false, true}) {
        if (pad) std::filesystem::resize_file(bin, padded);
        EngineTextAnalyzer analyzer(&host);
        const auto entry = engine::find_virtual_dictionary("**Dela/en_conversions.bin");
        ASSERT_TRUE(entry);
        // The unpadded file is kept as mapped, the padded one is copied, and both must give the
        // same markup as the first pass.
        EXPECT_EQ(entry->permanent, !pad);
        const auto info = analyzer.processText("3 ft 4 in in cm");
        ASSERT_TRUE(info) << pad;
        if (markup.empty()) markup = info->debugString;
        EXPECT_NE(info->debugString.find("unit=\"ft\""), std::string::npos) << info->debugString;
        EXPECT_EQ(info->debugString, markup) << pad;
    }
}

TEST(EngineGrammarData, PlainGrammarsAreRecognisedByTheirFirstBytes) {
    auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    // Recognised by their first bytes: the "FST2pk" header followed by more data, and digits after
    // a UTF-8 or UTF-16 byte order mark; digits without a mark and the header alone are not.
    EXPECT_TRUE(EngineTextAnalyzer::isPlainGrammarData(bytes(std::string_view("FST2pk\0rest", 11))));
    EXPECT_TRUE(
        EngineTextAnalyzer::isPlainGrammarData(bytes("\xEF\xBB\xBF"
                                                     "0000000002")));
    EXPECT_TRUE(
        EngineTextAnalyzer::isPlainGrammarData(bytes(std::string_view("\xFF\xFE"
                                                                      "0\0"
                                                                      "0\0"
                                                                      "0\0",
                                                                      8))));
    EXPECT_TRUE(
        EngineTextAnalyzer::isPlainGrammarData(bytes(std::string_view("\xFE\xFF\0"
                                                                      "0\0"
                                                                      "0\0"
                                                                      "0",
                                                                      8))));
    EXPECT_FALSE(EngineTextAnalyzer::isPlainGrammarData(bytes("0000000002\n")));
    EXPECT_FALSE(EngineTextAnalyzer::isPlainGrammarData(bytes("FST2pk")));  // too short
    // plainGrammarData answers nothing for data too short to be a grammar.
    EXPECT_FALSE(EngineTextAnalyzer::plainGrammarData(bytes("FST2")));
    // Anything else is taken as enciphered, and garbage does not decipher.
    EXPECT_FALSE(EngineTextAnalyzer::plainGrammarData(bytes("not a grammar at all, sixteen+")));
}

TEST(EnginePrefetch, ReadsOneBytePerPage) {
    // An empty list gives 564, and each page's first byte is XORed into that value.
    EXPECT_EQ(EngineTextAnalyzer::prefetchData({}), 564u);
    testsupport::TempHome home;
    // With 4096-byte pages, a.bin is read at offsets 0, 4096 and 8192 and b.bin at offset 0,
    // giving 564 ^ 1 ^ 2 ^ 4 ^ 8; the 0x80 bytes elsewhere are never read.
    std::string first(8193, '\x80'), second(10, '\x80');  // bytes off the page starts never count
    first[0] = 1, first[4096] = 2, first[8192] = 4, second[0] = 8;
    writeFile(home.path() / "a.bin", first);
    writeFile(home.path() / "b.bin", second);
    const auto value = EngineTextAnalyzer::prefetchData(
        {platform::MappedData::map(home.path() / "a.bin"), platform::MappedData::map(home.path() / "b.bin")});
    EXPECT_EQ(value, 564u ^ 1u ^ 2u ^ 4u ^ 8u);
}

TEST_F(ResourcesTest, TheRealToolsAnswerAndStopOnACancelledRecord) {
    EngineTextAnalyzer analyzer(&host);
    // With the real tools and the English resources, the whole 15-character query is one match
    // beginning at 0.
    auto info = analyzer.processText("3 ft 4 in in cm");
    ASSERT_TRUE(info);
    EXPECT_EQ(
        info->debugString,
        "<note><conversion><convert-from value=\"3\" unit=\"ft\"/><convert-from value=\"4\" unit=\"in\"/>"
        "<convert-to unit=\"cm\"/></conversion></note>");
    EXPECT_EQ(info->inputLocation, 0u);
    EXPECT_EQ(info->inputLength, 15u);
    // A line end inside the query is two characters of the normalised text.
    auto twoLines = analyzer.processText("3 ft 4 in\nin cm");
    ASSERT_TRUE(twoLines);
    EXPECT_EQ(twoLines->debugString, info->debugString);
    EXPECT_EQ(twoLines->inputLength, 15u);

    // Cancelling before the run begins makes processText answer nothing, the stopped counter
    // reports 1, and no corpus folder remains.
    JQEngineVirtualCancel::startTimeoutCounterForCurrentThread(5000);
    JQEngineVirtualCancel::cancelNowForCurrentThread();
    EXPECT_FALSE(analyzer.processText("3 ft 4 in in cm"));
    EXPECT_EQ(JQEngineVirtualCancel::stopTimeoutCounterForCurrentThread(), 1);
    EXPECT_TRUE(filesWithPrefix("*Corpus_").empty());
}
