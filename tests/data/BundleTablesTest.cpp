// The unit and currency tables the build packs into the bundle: they load with the model's reader and
// answer the words people type, in both languages.
#include "model/packed/QVPackedArray.h"
#include "model/units/QVConversionManager.h"
#include "support/FileContents.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// One bundle table, read from disk and kept alive beside its reader.
class Table {
public:
    // Reads the whole file into bytes_ and only then builds the reader over a span of that buffer.
    // The span views bytes_'s storage, so bytes_ must not be resized afterwards. A missing file
    // raises nothing here: the stream just yields no bytes.
    explicit Table(const std::string& name) {
        std::ifstream in(testsupport::bundleDir() / name, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        reader_ = std::make_unique<QVPackedArray>(std::span<const uint8_t>(bytes_), true, false);
    }
    // reader_ is set by the only constructor, so the dereference never meets a null pointer on a
    // constructed Table.
    const QVPackedArray& reader() const { return *reader_; }

private:
    // The storage reader_ views, owned here so it lives exactly as long as the reader.
    std::vector<uint8_t> bytes_;
    // Declared after bytes_, so it is destroyed first and never outlives the bytes it reads.
    std::unique_ptr<QVPackedArray> reader_;
};

// The identifiers filed under a word, retried as the model retries it: as typed, then in lower case
// with every b made B when it holds an upper-case B (MB is mB), then in lower case.
std::vector<std::string> unitsOf(const Table& table, const std::string& word) {
    // Example: "MB" gives the tries {"MB", "mB", "mb"}, while "Mb" gives only {"Mb", "mb"}. A word
    // already in lower case is tried twice with the same key, which returns the same rows.
    std::vector<std::string> tries{word};
    std::string lower;
    // Each byte is cast to unsigned char before tolower, because the bytes of characters such as µ
    // or ² are negative as plain char, and a negative argument other than EOF is undefined for
    // tolower.
    for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The byte retry happens only when the word as typed holds an upper-case B. That is why "Mb"
    // never reaches "mB" and keeps its bit meaning.
    if (word.find('B') != std::string::npos) {
        std::string bytes = lower;
        for (char& c : bytes)
            if (c == 'b') c = 'B';
        tries.push_back(bytes);
    }
    tries.push_back(lower);
    // The first key with any rows wins and the later tries are not looked up. So "Mb" stops at its
    // own MEGABIT rows before "mb" could answer MEGABYTE.
    for (const auto& key : tries) {
        QVPackedRange range = table.reader().itemsForKey(key);
        // A zero-length range means the key is absent, so the next spelling is tried.
        if (range.length == 0) continue;
        std::vector<std::string> found;
        // A key's rows are contiguous, starting at range.location. Column 2 holds the unit number
        // and column 1 its category. Each row's category must agree with the conversion manager's
        // type for that unit, so a table built against another unit numbering fails here.
        for (uint32_t row = range.location; row < range.location + range.length; ++row) {
            int unit = static_cast<int>(table.reader().unsignedInt16AtLocation(row, 2));
            int category = static_cast<int>(table.reader().unsignedInt8AtLocation(row, 1));
            EXPECT_EQ(QVConversionManager::sharedManager().typeForUnit(unit), category) << key;
            found.push_back(QVConversionManager::sharedManager().identifierFor(unit));
        }
        return found;
    }
    // No spelling matched. The empty result is what the case "furlongs per fortnight" expects.
    return {};
}

// A typed word and the unit identifiers unitsOf must return for it; an empty list means no key
// matches.
struct WordCase {
    const char* word;
    std::vector<std::string> units;  // in row order: the first answers a bare unit word
};

// hasTable is asserted first, so a missing or unreadable file stops the test once instead of
// failing every word. The words themselves use EXPECT, so all mismatches are reported together.
void expectWords(const char* file, const std::vector<WordCase>& cases) {
    Table table(file);
    ASSERT_TRUE(table.reader().hasTable()) << file;
    for (const auto& c : cases) EXPECT_EQ(unitsOf(table, c.word), c.units) << file << ": " << c.word;
}

// These cover plain abbreviations, plurals, spelled-out phrases, symbols such as the prime marks
// and superscripts, and a unit's own identifier as a key. "oz" must return two rows in order:
// OUNCE first.
TEST(BundleTables, EnglishUnitWords) {
    expectWords("en_conversions.paf", {
                                          {"km", {"KILOMETER"}},
                                          {"Kilometres", {"KILOMETER"}},
                                          {"km/h", {"KILOMETERPERHOUR"}},
                                          {"kph", {"KILOMETERPERHOUR"}},
                                          {"miles per hour", {"MILEPERHOUR"}},
                                          {"mph", {"MILEPERHOUR"}},
                                          {"miles/hour", {"MILEPERHOUR"}},
                                          {"km per litre", {"KILOMETERPERLITER"}},
                                          {"km/litre", {"KILOMETERPERLITER"}},
                                          {"ft", {"FOOT"}},
                                          {"feet", {"FOOT"}},
                                          {"′", {"FOOT"}},
                                          {"″", {"INCH"}},
                                          {"sq ft", {"SQUAREFOOT"}},
                                          {"m²", {"SQUAREMETER"}},
                                          {"m2", {"SQUAREMETER"}},
                                          {"ft³", {"CUBICFOOT"}},
                                          {"cu in", {"CUBICINCH"}},
                                          {"fl oz", {"FLUIDOUNCE"}},
                                          {"oz", {"OUNCE", "FLUIDOUNCE"}},
                                          {"mL", {"MILLILITER"}},
                                          {"µm", {"MICRON"}},
                                          {"um", {"MICRON"}},
                                          {"kWh", {"KILOWATTHOUR"}},
                                          {"psi", {"POUNDPERSQUAREINCH"}},
                                          {"hp", {"HORSEPOWER"}},
                                          {"°C", {"CELSIUS"}},
                                          {"degrees Fahrenheit", {"FAHRENHEIT"}},
                                          {"gallon", {"GALLON"}},
                                          {"UK gallons", {"UKGALLON"}},
                                          {"US gallon", {"USGALLON"}},
                                          {"imperial pints", {"UKPINT"}},
                                          {"tbsp", {"TABLESPOON"}},
                                          {"cups", {"CUP"}},
                                          {"mpg", {"MILEPERGALLON"}},
                                          {"l/100km", {"LITERPER100KILOMETERS"}},
                                          {"knots", {"KNOT"}},
                                          {"mg/dL", {"MILLIGRAMPERDECILITER"}},
                                          {"cfm", {"CUBICFOOTPERMINUTE"}},
                                          {"h", {"HOUR"}},
                                          {"KILOMETERPERHOUR", {"KILOMETERPERHOUR"}},
                                          {"furlongs per fortnight", {}},
                                      });
}

// These depend on unitsOf's retry order. "mB" hits as typed, giving MEGABYTE. "mb" is looked up
// twice in lower case and returns MEGABYTE then MILLIBAR. "Gb" hits as typed, giving GIGABIT,
// while "gb" gives GIGABYTE. "B" and "b" stay distinct because each is found as typed.
TEST(BundleTables, DataUnitsKeepBitsApartFromBytes) {
    expectWords("en_conversions.paf", {
                                          {"MB", {"MEGABYTE"}},
                                          {"mB", {"MEGABYTE"}},
                                          {"Mb", {"MEGABIT"}},
                                          // In lower case people mean bytes (and the millibar).
                                          {"mb", {"MEGABYTE", "MILLIBAR"}},
                                          {"kb", {"KILOBYTE"}},
                                          {"Gb", {"GIGABIT"}},
                                          {"gb", {"GIGABYTE"}},
                                          {"mb/s", {"MEGABYTEPERSECOND"}},
                                          {"Mb/s", {"MEGABITPERSECOND"}},
                                          {"mbps", {"MEGABITPERSECOND"}},
                                          {"Mbit/s", {"MEGABITPERSECOND"}},
                                          {"mbit", {"MEGABIT"}},
                                          {"GB", {"GIGABYTE"}},
                                          {"GiB", {"GIBIBYTE"}},
                                          {"B", {"BYTE"}},
                                          {"b", {"BIT"}},
                                          {"Mbps", {"MEGABITPERSECOND"}},
                                          {"MB/s", {"MEGABYTEPERSECOND"}},
                                          {"kbit/s", {"KILOBITPERSECOND"}},
                                          {"Bq", {"BECQUEREL"}},
                                          {"BTU", {"BTU"}},
                                      });
}

// French words with and without accents ("mètres"/"metres", "nœuds"/"noeuds") must reach the same
// unit, as must phrases with apostrophes and abbreviations. "Go", "degrés" and "°" each expect two
// identifiers in row order.
TEST(BundleTables, FrenchUnitWords) {
    expectWords("fr_conversions.paf", {
                                          {"mètres", {"METER"}},
                                          {"metres", {"METER"}},
                                          {"pieds carrés", {"SQUAREFOOT"}},
                                          {"kilomètres à l'heure", {"KILOMETERPERHOUR"}},
                                          {"km/h", {"KILOMETERPERHOUR"}},
                                          {"livres", {"POUND"}},
                                          {"onces", {"OUNCE", "FLUIDOUNCE"}},
                                          {"tasses", {"CUP"}},
                                          {"cuillères à soupe", {"TABLESPOON"}},
                                          {"nœuds", {"KNOT"}},
                                          {"noeuds", {"KNOT"}},
                                          {"gallon impérial", {"UKGALLON"}},
                                          {"degrés Celsius", {"CELSIUS"}},
                                          {"Mo", {"MEGABYTE"}},
                                          {"Go", {"GIGABYTE", "GO"}},
                                          {"litres aux 100 km", {"LITERPER100KILOMETERS"}},
                                          {"j", {"DAY"}},
                                          {"po", {"INCH"}},
                                          {"journées", {"DAY"}},
                                          {"km à l'heure", {"KILOMETERPERHOUR"}},
                                          {"c à s", {"TABLESPOON"}},
                                          {"c. à café", {"TEASPOON"}},
                                          {"miles carrés", {"SQUAREMILE"}},
                                          {"mm de mercure", {"MILLIMETEROFMERCURY"}},
                                          {"mile à l'heure", {"MILEPERHOUR"}},
                                          {"kilo-octets", {"KILOBYTE"}},
                                          {"giga-octet", {"GIGABYTE"}},
                                          {"stères", {"CUBICMETER"}},
                                          {"milles terrestres", {"MILE"}},
                                          {"kilowatts heure", {"KILOWATTHOUR"}},
                                          {"watt heure", {"WATTHOUR"}},
                                          {"litre aux 100", {"LITERPER100KILOMETERS"}},
                                          {"milles au gallon", {"MILEPERGALLON"}},
                                          {"m carrés", {"SQUAREMETER"}},
                                          {"cuil à café", {"TEASPOON"}},
                                          {"quarts impériaux", {"UKQUART"}},
                                          {"tonne impériale", {"LONGTON"}},
                                          {"kilomètres/h", {"KILOMETERPERHOUR"}},
                                          {"cups", {"CUP"}},
                                          {"calories alimentaires", {"KILOGRAMCALORIE"}},
                                          {"degrés", {"DEGREE", "CELSIUS"}},
                                          {"°", {"DEGREE", "CELSIUS"}},
                                          {"kgf/cm²", {"KILOGRAMPERSQUARECENTIMETER"}},
                                          {"kilomètre à l'heure", {"KILOMETERPERHOUR"}},
                                          {"ans-lumière", {"LIGHTYEAR"}},
                                          {"m cubes", {"CUBICMETER"}},
                                          {"dm3", {"LITER"}},
                                          {"décimètres cubes", {"LITER"}},
                                      });
}

// The fields are compared against columns 3 to 6 of the key's single row. In these cases a code of
// 0 with a non-zero fallback appears for words such as "dollars", "$", "pounds" and "crowns",
// which name no single currency.
struct CurrencyCase {
    const char* word;  // the key: a word in lower case
    int code;
    int fallback;
    const char* symbol;
    const char* canonical;
};

// Unlike unit words, a currency key is looked up only as given, with no case retries. It must
// match exactly one row. The ASSERT stops before a row is read from an empty range.
void expectCurrencies(const char* file, const std::vector<CurrencyCase>& cases) {
    Table table(file);
    ASSERT_TRUE(table.reader().hasTable()) << file;
    for (const auto& c : cases) {
        QVPackedRange range = table.reader().itemsForKey(c.word);
        ASSERT_EQ(range.length, 1u) << file << ": " << c.word;
        uint32_t row = range.location;
        EXPECT_EQ(static_cast<int>(table.reader().unsignedInt16AtLocation(row, 3)), c.code) << c.word;
        EXPECT_EQ(static_cast<int>(table.reader().unsignedInt16AtLocation(row, 4)), c.fallback) << c.word;
        EXPECT_EQ(table.reader().stringAtLocation(row, 5), c.symbol) << c.word;
        EXPECT_EQ(table.reader().stringAtLocation(row, 6), c.canonical) << c.word;
    }
}

// The same ambiguous word keeps the same code and fallback in both languages. The symbol and
// canonical name come from each language's table: "crowns" has an empty symbol and "kron" in
// English, while "couronnes" has "kr" and "couronne" in French.
TEST(BundleTables, CurrencyWords) {
    expectCurrencies("en_currencies.paf", {
                                              {"usd", 3141, 3141, "$", "US dollar"},
                                              {"eur", 3041, 3041, "€", "euro"},
                                              {"euros", 3041, 3041, "€", "euro"},
                                              {"swiss francs", 3026, 3026, "Fr.", "Swiss franc"},
                                              {"€", 3041, 3041, "€", "euro"},
                                              {"dollars", 0, 3141, "$", "dollar"},
                                              {"$", 0, 3141, "$", "dollar"},
                                              {"pounds", 0, 3044, "£", "pound"},
                                              {"crowns", 0, 3120, "", "kron"},
                                          });
    expectCurrencies("fr_currencies.paf", {
                                              {"chf", 3026, 3026, "Fr.", "franc suisse"},
                                              {"livres sterling", 3044, 3044, "£", "livre sterling"},
                                              {"dollar canadien", 3024, 3024, "CA$", "dollar canadien"},
                                              {"dollars", 0, 3141, "$", "dollar"},
                                              {"couronnes", 0, 3120, "kr", "couronne"},
                                          });
}

}  // namespace
