/*
 * Tests Bundle's resource lookup, memory-mapped resources, the .strings text parser and the packed
 * .stringspk tables that stand in for a text only while they match it. The fixture builds a small
 * bundle under a temporary home and sets the preferred languages to de, fr, en; each test reads
 * through a fresh Bundle over that folder, and the preferences are emptied again on teardown.
 * Packed tables are written next to their text by writePacked, stamped with the text's
 * StringsSource, and later tests edit or damage the text or the packed bytes to check which form
 * answers.
 */
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Languages.h"
#include "platform/Log.h"
#include "platform/StringsTable.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <fstream>

using platform::Bundle;
using platform::parseStringsTable;

namespace {

// Creates any missing parent folders and writes the bytes unchanged, replacing whatever the file
// held.
void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A small bundle: unlocalised and localised resources and French and English string tables.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = home_.path() / "bundle";
        writeFile(root_ / "Alphabet.txt", "abc");
        // Built with an explicit length so the leading zero byte is kept rather than ending the
        // string.
        writeFile(root_ / "fr_conversions.bin", std::string("\x00\x01\x02\x03", 4));
        writeFile(root_ / "empty.bin", "");
        writeFile(root_ / "grammars/fr_Conversions.fst2", "FST2pk");
        writeFile(root_ / "fr.lproj/help.html", "aide");
        writeFile(root_ / "en.lproj/help.html", "help");
        writeFile(root_ / "en.lproj/only-en.png", "png");
        writeFile(root_ / "en.lproj/Localizable.strings", "\"TEXTANALYZER_CALC\" = \"Calculator\";\n");
        writeFile(root_ / "fr.lproj/Localizable.strings",
                  "/* calculator */\n\"TEXTANALYZER_CALC\" = \"Calculatrice\";\n\"QUOTE\" = "
                  "\"\\\"\\u00e9\\\"\";\n");
        writeFile(root_ / "fr.lproj/Units.strings", "\"m\" = \"mètre\";");
        // "de" is preferred first but the bundle has no de.lproj, so fr is the localisation
        // expected below.
        platform::setPreferredLanguages({"de", "fr", "en"});
    }
    // Empties the preferences so later tests do not inherit this list.
    void TearDown() override { platform::setPreferredLanguages({}); }

    testsupport::TempHome home_;
    std::filesystem::path root_;
};

}  // namespace

TEST(StringsTable, ParsesEntriesEscapesAndComments) {
    auto table = parseStringsTable(
        "\xEF\xBB\xBF// heading\n"
        "\"KEY\" = \"text\";\n"
        "/* a\n block */ \"ESCAPES\" = \"a\\nb\\t\\\"c\\\"\\\\ \\u00e9 \\UD83D\\uDE00\";\n"
        "BARE_KEY = bare.value;\n"
        "\"SAME\";\n"
        "\"KEY\" = \"later wins\"; // trailing\n"
        "\"UTF8\" = \"combien de livres\xe2\x80\xaf?\";");
    // An empty error means the whole text parsed.
    EXPECT_EQ(table.error, "");
    const std::map<std::string, std::string, std::less<>> expected = {
        {"KEY", "later wins"},
        {"ESCAPES", "a\nb\t\"c\"\\ \xc3\xa9 \xf0\x9f\x98\x80"},
        {"BARE_KEY", "bare.value"},
        {"SAME", "SAME"},
        {"UTF8", "combien de livres\xe2\x80\xaf?"},
    };
    EXPECT_EQ(table.entries, expected);
}

TEST(StringsTable, DamagedTextReportsTheLineAndKeepsEarlierEntries) {
    const std::pair<const char*, const char*> cases[] = {
        {"\"A\" = \"1\";\n\"B\" = \"2\"\n\"C\" = \"3\";", "line 3: expected ';'"},
        {"\"A\" = \"1\";\n\"B\" = \"unterminated;", "line 2: unterminated string"},
        {"\"A\" = \"1\";\n/* open", "line 2: unterminated comment"},
        {"\"A\" = \"1\";\n\"B\" = \"\\q\";", "line 2: unknown escape \\q"},
        {"\"A\" = \"1\";\n\"B\" = \"\\u12\";", "line 2: bad \\u escape"},
        {"\"A\" = \"1\";\n\"B\" = ;", "line 2: expected a quoted string"},
        {"\"A\" = \"1\";\n\"B\" =", "line 2: unexpected end of text"},
    };
    for (const auto& [text, error] : cases) {
        auto table = parseStringsTable(text);
        EXPECT_EQ(table.error, error) << text;
        // Parsing stops at the damage but keeps the entries read before it.
        EXPECT_EQ(table.entries.size(), 1u) << text;
        EXPECT_EQ(table.entries["A"], "1");
    }
}

TEST_F(BundleTest, ResourceLookupOrder) {
    Bundle bundle(root_);
    EXPECT_EQ(bundle.localization(), "fr");  // no "de.lproj"
    EXPECT_EQ(bundle.pathForResource("Alphabet", "txt"), root_ / "Alphabet.txt");
    // An empty type means the name already carries its extension.
    EXPECT_EQ(bundle.pathForResource("Alphabet.txt", ""), root_ / "Alphabet.txt");
    EXPECT_EQ(bundle.pathForResource("fr_Conversions", "fst2", "grammars"),
              root_ / "grammars/fr_Conversions.fst2");
    // The fr folder wins over en and over the root for a localised file.
    EXPECT_EQ(bundle.pathForResource("help", "html"), root_ / "fr.lproj/help.html");
    // fr.lproj lacks this file, so the lookup falls back to en.lproj.
    EXPECT_EQ(bundle.pathForResource("only-en", "png"), root_ / "en.lproj/only-en.png");
    EXPECT_EQ(bundle.pathForResource("help", "html", "", "en"), root_ / "en.lproj/help.html");
    // Naming a localisation searches only that folder, so a root-level file is not found.
    EXPECT_EQ(bundle.pathForResource("Alphabet", "txt", "", "fr"), std::nullopt);
    // Only the .bin file exists; the type must match exactly.
    EXPECT_EQ(bundle.pathForResource("fr_conversions", "inp"), std::nullopt);
    EXPECT_EQ(bundle.pathForResource("grammars", ""), std::nullopt);  // a folder is not a resource

    // With only "es" preferred and no es.lproj, en becomes the localisation.
    platform::setPreferredLanguages({"es"});
    EXPECT_EQ(bundle.localization(), "en");
    EXPECT_EQ(bundle.pathForResource("help", "html"), root_ / "en.lproj/help.html");
    // The override replaces the choice made from the preferences.
    bundle.setLocalizationForTesting("fr");
    EXPECT_EQ(bundle.localization(), "fr");
}

TEST_F(BundleTest, MappedResources) {
    Bundle bundle(root_);
    auto data = bundle.mappedResource("fr_conversions", "bin");
    ASSERT_TRUE(data);
    // A string_view with an explicit length, so the zero byte is compared too.
    EXPECT_EQ(data->view(), std::string_view("\x00\x01\x02\x03", 4));
    auto empty = bundle.mappedResource("empty", "bin");
    ASSERT_TRUE(empty);
    // An empty file still maps, to a non-null object of size zero.
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_EQ(bundle.mappedResource("fr_currencies", "bin"), nullptr);

    std::string error;
    // Mapping a folder fails with nullptr and writes an error naming the path.
    EXPECT_EQ(platform::MappedData::map(root_ / "grammars", &error), nullptr);
    EXPECT_NE(error.find("grammars"), std::string::npos);
    // The bytes stay readable after the bundle itself is gone.
    std::shared_ptr<platform::MappedData> kept;
    {
        Bundle temporary(root_);
        // The shared_ptr keeps the mapping alive after the bundle is destroyed.
        kept = temporary.mappedResource("Alphabet", "txt");
    }
    EXPECT_EQ(kept->view(), "abc");
}

TEST_F(BundleTest, LocalizedStrings) {
    Bundle bundle(root_);
    EXPECT_EQ(bundle.localizedString("TEXTANALYZER_CALC"), "Calculatrice");
    EXPECT_EQ(bundle.localizedString("QUOTE"), "\"\xc3\xa9\"");
    // A missing key returns the default given, or the key itself when none is given.
    EXPECT_EQ(bundle.localizedString("MISSING", "fallback"), "fallback");
    EXPECT_EQ(bundle.localizedString("MISSING"), "MISSING");
    EXPECT_EQ(bundle.localizedString("m", "", "Units"), "m\xc3\xa8tre");
    // An absent table falls back the same way as an absent key.
    EXPECT_EQ(bundle.localizedString("m", "default", "NoSuchTable"), "default");
    bundle.setLocalizationForTesting("en");
    EXPECT_EQ(bundle.localizedString("TEXTANALYZER_CALC"), "Calculator");
}

TEST_F(BundleTest, DamagedTableIsLoggedAndKeepsItsEarlierEntries) {
    writeFile(root_ / "fr.lproj/Localizable.strings", "\"A\" = \"un\";\n\"B\" = \"deux\"\n");
    std::string logged;
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { logged += line; });
    Bundle bundle(root_);
    EXPECT_EQ(bundle.localizedString("A"), "un");
    // "B" never completed, so it falls back; only "A" survives.
    EXPECT_EQ(bundle.localizedString("B", "b"), "b");
    platform::setLogSink({});
    EXPECT_NE(logged.find("Localizable.strings"), std::string::npos);
    EXPECT_NE(logged.find("line 3"), std::string::npos);
}

TEST_F(BundleTest, MainBundleFollowsTheEnvironmentAndTests) {
    // The variable's value is saved so it can be restored after the test sets and unsets it.
    const char* variable = std::getenv("QV_BUNDLE_DIR");
    std::string saved = variable ? variable : "";
    setenv("QV_BUNDLE_DIR", root_.c_str(), 1);
    // When the variable is set, its value is the main bundle path.
    EXPECT_EQ(Bundle::defaultMainBundlePath(), root_);
    unsetenv("QV_BUNDLE_DIR");
    EXPECT_EQ(Bundle::defaultMainBundlePath().filename(), "bundle");
    if (variable) setenv("QV_BUNDLE_DIR", saved.c_str(), 1);

    auto& main = Bundle::mainBundle();
    auto previous = main.bundlePath();
    // The main bundle is shared by every test, so its path is put back afterwards.
    main.setBundlePathForTesting(root_);
    EXPECT_EQ(main.localizedString("TEXTANALYZER_CALC"), "Calculatrice");
    main.setBundlePathForTesting(previous);
}

namespace {

// Packs entries as the build would, recording the text at textPath as their source.
void writePacked(const std::filesystem::path& textPath,
                 const std::map<std::string, std::string, std::less<>>& entries) {
    // The packed table lives beside the text, with the same stem and the .stringspk extension.
    auto packedPath = textPath;
    packedPath.replace_extension(".stringspk");
    writeFile(packedPath, platform::packStringsTable(entries, *platform::stringsSourceOf(textPath)));
}

}  // namespace

TEST_F(BundleTest, PackedTableIsReadWhileItMatchesTheText) {
    const auto text = root_ / "fr.lproj/Localizable.strings";
    auto entries = parseStringsTable(*platform::readWholeFile(text)).entries;
    // A key that exists only in the packed form, holding an embedded zero byte, proves that the
    // packed form is the one answering.
    entries["ONLY_PACKED"] = std::string("a\0b", 3);
    writePacked(text, entries);
    {
        Bundle bundle(root_);
        EXPECT_EQ(bundle.localizedString("ONLY_PACKED"), std::string("a\0b", 3));  // the packed form answers
        EXPECT_EQ(bundle.localizedString("QUOTE"), "\"\xc3\xa9\"");
        EXPECT_EQ(bundle.localizedString("TEXTANALYZER_CALC"), "Calculatrice");
        EXPECT_EQ(bundle.localizedString("MISSING", "fallback"), "fallback");
        // "A" sorts before every key and "ZZZ" after every key, so both ends of the packed key
        // range are probed.
        EXPECT_EQ(bundle.localizedString("A"), "A");      // before the first key
        EXPECT_EQ(bundle.localizedString("ZZZ"), "ZZZ");  // after the last
    }
    // The text's times are not what it is: a bundle copied without them, or a text touched, keeps its
    // packed tables in force.
    const auto copy = home_.path() / "copied";
    std::filesystem::copy(root_, copy, std::filesystem::copy_options::recursive);
    const auto copiedText = copy / "fr.lproj/Localizable.strings";
    // The copy's text is made an hour newer than the original without changing its bytes.
    std::filesystem::last_write_time(copiedText,
                                     std::filesystem::last_write_time(text) + std::chrono::hours(1));
    // The source is taken from the text's contents, so the packed table still matches and answers.
    EXPECT_EQ(Bundle(copy).localizedString("ONLY_PACKED"), std::string("a\0b", 3));
    // Text edited after packing, to the same size or not: the text answers.
    std::string sameSize = *platform::readWholeFile(copiedText);
    // Changing 'C' to 'K' keeps the size, so only the digest can show the edit.
    sameSize[sameSize.find("Calculatrice")] = 'K';
    writeFile(copiedText, sameSize);
    Bundle edited(copy);
    EXPECT_EQ(edited.localizedString("TEXTANALYZER_CALC"), "Kalculatrice");
    // With the text answering, the packed-only key is gone.
    EXPECT_EQ(edited.localizedString("ONLY_PACKED"), "ONLY_PACKED");
    // A shorter text in the original bundle, so the size differs as well.
    writeFile(text, "\"TEXTANALYZER_CALC\" = \"Calculette\";\n");
    Bundle bundle(root_);
    EXPECT_EQ(bundle.localizedString("TEXTANALYZER_CALC"), "Calculette");
    EXPECT_EQ(bundle.localizedString("ONLY_PACKED"), "ONLY_PACKED");
}

// The digest the packed form keeps of its text changes with any one changed word of it, wherever the
// word lies (in the lanes, in the words after them, in the padded tail), and tells texts of trailing
// zeros apart by their size.
TEST(StringsSource, AnyChangedByteChangesTheSource) {
    // 75 = 2 × 4 × 8 + 8 + 3, so each word is eight bytes: 64 bytes of lanes, one further word and
    // three tail bytes.
    std::string text(75, 'x');  // two blocks of four words, one word more, three bytes of tail
    const platform::StringsSource original = platform::stringsSourceOfText(text);
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Each position is tried with another letter, a byte with the high bit set and a zero
        // byte.
        for (const char changed : {'y', '\x80', '\0'}) {
            std::string edited = text;
            edited[at] = changed;
            EXPECT_NE(platform::stringsSourceOfText(edited).digest, original.digest)
                << at << " " << int(changed);
        }
    }
    // Both texts are all zero bytes and differ only in size, so the whole StringsSource, not only
    // its digest, must tell them apart.
    EXPECT_NE(platform::stringsSourceOfText(std::string(9, '\0')),
              platform::stringsSourceOfText(std::string(10, '\0')));
    // The same text always yields the same source.
    EXPECT_EQ(platform::stringsSourceOfText(text), original);
}

// Texts found once are remembered per table: a second round answers the same, misses still take the
// default asked for, and another localisation, table or folder answers its own.
TEST_F(BundleTest, RepeatedLookupsFollowTheLocalisationTableAndFolder) {
    // Both localisations get matching packed tables, so the lookups below go through the packed
    // form.
    for (const char* language : {"fr", "en"}) {
        const auto text = root_ / (std::string(language) + ".lproj/Localizable.strings");
        writePacked(text, parseStringsTable(*platform::readWholeFile(text)).entries);
    }
    Bundle bundle(root_);
    // The second round uses a different default, checking that a remembered miss does not keep the
    // first round's default.
    for (const char* fallback : {"first", "second"}) {
        EXPECT_EQ(bundle.localizedString("TEXTANALYZER_CALC"), "Calculatrice");
        EXPECT_EQ(bundle.localizedString("MISSING", fallback), fallback);
        EXPECT_EQ(bundle.localizedString("MISSING"), "MISSING");
        EXPECT_EQ(bundle.localizedString("m", "", "Units"), "m\xc3\xa8tre");
        bundle.setLocalizationForTesting("en");
        EXPECT_EQ(bundle.localizedString("TEXTANALYZER_CALC"), "Calculator");
        // An empty override returns to the localisation chosen from the preferences, fr here.
        bundle.setLocalizationForTesting("");
    }
    const auto other = home_.path() / "other";
    writeFile(other / "fr.lproj/Localizable.strings", "\"TEXTANALYZER_CALC\" = \"Calculette\";\n");
    writePacked(other / "fr.lproj/Localizable.strings", {{"TEXTANALYZER_CALC", "Calculette"}});
    // The new folder has its own tables; texts remembered from the old one must not answer, so
    // "QUOTE" falls back to its key.
    bundle.setBundlePathForTesting(other);
    EXPECT_EQ(bundle.localizedString("TEXTANALYZER_CALC"), "Calculette");
    EXPECT_EQ(bundle.localizedString("QUOTE"), "QUOTE");
}

TEST_F(BundleTest, DamagedPackedTableNeverReadsOutsideTheFile) {
    const auto text = root_ / "fr.lproj/Localizable.strings";
    const auto packedPath = root_ / "fr.lproj/Localizable.stringspk";
    const auto source = *platform::stringsSourceOf(text);
    const std::string good =
        platform::packStringsTable(parseStringsTable(*platform::readWholeFile(text)).entries, source);
    // Copies of a valid packed table with chosen bytes set high, so the stored count or offset
    // points beyond the file.
    std::string farOffsets = good;
    farOffsets[32] = '\xff';  // the first key's offset, far past the end
    farOffsets[35] = '\x7f';
    std::string manyEntries = good;
    manyEntries[27] = '\x7f';  // a count the file cannot hold
    const std::pair<const char*, std::string> cases[] = {
        {"truncated header", good.substr(0, 20)},
        {"wrong magic", "QVSTRPK0" + good.substr(8)},
        {"a former version", "QVSTRPK1" + good.substr(8)},
        {"count past the end", manyEntries},
        {"offset past the end", farOffsets},
        {"entries cut off", good.substr(0, 40)},
    };
    for (const auto& [what, bytes] : cases) {
        writeFile(packedPath, bytes);
        Bundle bundle(root_);
        const std::string calc = bundle.localizedString("TEXTANALYZER_CALC");
        // Each damaged form must either be refused in favour of the text or yield the key, never
        // bytes from outside the file.
        EXPECT_TRUE(calc == "Calculatrice" || calc == "TEXTANALYZER_CALC") << what << ": " << calc;
        EXPECT_EQ(bundle.localizedString("MISSING", "fallback"), "fallback") << what;
    }
}

// The packed tables the build ships say exactly what their texts say.
TEST(ShippedStringTables, PackedFormMatchesTheText) {
    // Reads the real bundle the build produced, not the fixture.
    const auto root = Bundle::defaultMainBundlePath();
    for (const char* language : {"en", "fr"}) {
        const auto folder = root / (std::string(language) + ".lproj");
        const auto text = platform::readWholeFile(folder / "Localizable.strings");
        ASSERT_TRUE(text) << folder;
        const auto parsed = parseStringsTable(*text);
        EXPECT_EQ(parsed.error, "");
        auto packed =
            platform::PackedStringsTable::open(platform::MappedData::map(folder / "Localizable.stringspk"));
        ASSERT_TRUE(packed) << folder;
        // The shipped packed table must record the shipped text as its source.
        EXPECT_EQ(packed->source(), platform::stringsSourceOf(folder / "Localizable.strings"));
        // Every entry of the text must be found in the packed form with the same value.
        for (const auto& [key, value] : parsed.entries) EXPECT_EQ(packed->find(key), value) << key;
        EXPECT_EQ(packed->find("NO SUCH KEY"), std::nullopt);
    }
}
