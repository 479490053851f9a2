// The fuzzing harnesses, built here with the project's compiler and sanitizers instead of libFuzzer,
// each run over every damaged fixture and every shipped resource: a smoke check that needs no clang,
// and keeps the harnesses compiling. Long fuzzing runs stay outside the tests (fuzz/run-all).
#define LLVMFuzzerTestOneInput replayPropertyList
#include "property_list.cpp"
#undef LLVMFuzzerTestOneInput
// Each define renames the harness's entry point before its source is included, and the undef after
// it frees the name again, so all sixteen harnesses sit side by side in one binary as separate
// functions.
#define LLVMFuzzerTestOneInput replayStringsTable
#include "strings_table.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayDecimal
#include "decimal.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayFst2Text
#include "fst2_text.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayPackedGrammar
#include "packed_grammar.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayPreparedStates
#include "prepared_states.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayDictionary
#include "dictionary.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayAlphabet
#include "alphabet.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayDelaLine
#include "dela_line.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayNormRules
#include "norm_rules.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayMathEvaluator
#include "math_evaluator.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayPackedTable
#include "packed_table.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayCommandMarkup
#include "command_markup.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayVCard
#include "vcard.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replaySpellingTable
#include "spelling_table.cpp"
#undef LLVMFuzzerTestOneInput
// The last renamed harness; every name defined above must also appear in the table in the test, or
// it is built but never run.
#define LLVMFuzzerTestOneInput replayRatesFile
#include "rates_file.cpp"
#undef LLVMFuzzerTestOneInput

#include "support/FileContents.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

using Harness = int (*)(const std::uint8_t*, std::size_t);

}  // namespace

TEST(HarnessReplay, EveryHarnessTakesTheDamagedFixturesAndTheShippedResources) {
    // The names only label the trace, so a failure shows which harness broke and on which file.
    const std::pair<const char*, Harness> harnesses[] = {
        {"property_list", replayPropertyList},
        {"strings_table", replayStringsTable},
        {"decimal", replayDecimal},
        {"fst2_text", replayFst2Text},
        {"packed_grammar", replayPackedGrammar},
        {"prepared_states", replayPreparedStates},
        {"dictionary", replayDictionary},
        {"alphabet", replayAlphabet},
        {"dela_line", replayDelaLine},
        {"norm_rules", replayNormRules},
        {"math_evaluator", replayMathEvaluator},
        {"packed_table", replayPackedTable},
        {"command_markup", replayCommandMarkup},
        {"vcard", replayVCard},
        {"spelling_table", replaySpellingTable},
        {"rates_file", replayRatesFile},
    };
    // Every entry of the damaged folder is taken whatever its extension; only the bundle below is
    // filtered.
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::fixturesDir() / "damaged"))
        inputs.push_back(entry.path());
    // Extensions are matched exactly, leading dot and case included: "grammar.fst2pk" gives
    // ".fst2pk" and is taken, while "x.FST2" is skipped.
    const std::set<std::string> resources = {".fst2",  ".fst2pk",  ".bin", ".inp", ".inf", ".paf",
                                             ".plist", ".strings", ".txt", ".cpi", ".pk"};
    const char* bundle = std::getenv("QV_BUNDLE_DIR");
    // The test fails rather than skips when the bundle location is not set.
    ASSERT_NE(bundle, nullptr);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bundle)) {
        if (entry.is_regular_file() && resources.count(entry.path().extension().string()))
            inputs.push_back(entry.path());
    }
    // Requiring more than 20 inputs stops an empty or misplaced folder from letting the test pass
    // with nothing run.
    ASSERT_GT(inputs.size(), 20u);
    for (const auto& path : inputs) {
        // Each file is read once and given to every harness in turn.
        const std::string bytes = testsupport::readFile(path);
        for (const auto& [name, harness] : harnesses) {
            SCOPED_TRACE(std::string(name) + " over " + path.string());
            // Whole, and cut in half as a damaged copy would be.
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
            EXPECT_EQ(harness(data, bytes.size()), 0);
            // The half length uses integer division, so a 7-byte file is also fed as its first 3
            // bytes, and a 1-byte file as an empty input.
            EXPECT_EQ(harness(data, bytes.size() / 2), 0);
        }
    }
}
