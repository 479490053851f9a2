// The address-book dictionaries: escaping of names, the lines written for each kind of record, and
// the compiled dictionaries as the engine sees them: hostile names stay one entry each, and a
// contact of the fixture folder is found by Dico in a query.
#include "query/addressbook/QVAddressBookDictionaries.h"
#include "query/addressbook/QVAddressBookManager.h"
#include "query/addressbook/QVContactsAddressBook.h"

#include "engine/dico/BinDictionary.h"
#include "engine/dico/VirtualRegistry.h"
#include "engine/formats/InflectionCode.h"
#include "engine/memfiles/MemFile.h"
#include "engine/text/Ustring.h"
#include "engine/tools/ToolDispatcher.h"
#include "platform/Bundle.h"
#include "support/AnalysisChain.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace QVAddressBookDictionaries;

namespace {

// Converts the engine's UTF-16 text to UTF-8 through ICU so it can be compared with the expected
// literals.
std::string utf8Of(const std::u16string& text) {
    std::string out;
    icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

// The memory files the dictionaries are built in.
std::vector<std::string> delaFilesEnumerated() {
    std::vector<std::string> names;
    // The begin and end calls must pair around the walk over every memory file.
    engine::MemFileEnumeration walk;
    engine::begin_mem_file_enumeration(&walk);
    while (engine::next_enumerated_mem_file(&walk))
        if (std::string_view(walk.name).substr(0, 6) == "*Dela/") names.emplace_back(walk.name);
    engine::end_mem_file_enumeration(&walk);
    return names;
}

// Every line of a registered dictionary, "form,lemma.codes" (the form escaped again), in form order;
// with `rawForms`, also each form as the dictionary holds it.
std::vector<std::string> registeredLines(const std::string& name,
                                         std::vector<std::string>* rawForms = nullptr) {
    std::vector<std::string> lines;
    // An unregistered name gives no dictionary and so an empty list.
    auto dictionary = engine::find_virtual_dictionary(name.c_str());
    if (!dictionary) return lines;
    engine::BinImage image(dictionary->image, dictionary->size);
    std::vector<std::pair<std::u16string, uint32_t>> forms;
    // A dictionary whose forms cannot be listed also gives an empty list.
    if (!engine::list_bin_forms(image, &forms)) return lines;
    for (const auto& [form, line] : forms) {
        if (rawForms != nullptr) rawForms->push_back(utf8Of(form));
        // One form may carry several codes: "bob" with first name, nickname and group gives three
        // lines.
        for (auto* code = engine::inf_code_list(dictionary->codes, static_cast<int>(line)); code != nullptr;
             code = code->next) {
            engine::Ustring* out = engine::new_Ustring_empty();
            // Rebuilds "form,lemma.codes", escaping the form again, so the lines can be compared
            // with the text the dictionaries were built from.
            engine::expand_inf_code_line(form.c_str(), code->string, out);
            lines.push_back(utf8Of(std::u16string(out->str, out->len)));
            // Each rebuilt line is freed once it has been copied into the result.
            engine::free_Ustring(out);
        }
    }
    return lines;
}

// One person record per attribute, all sharing the label "L" and the value "id", none of them
// primary.
QVAddressBookRecords person(std::vector<int> attributes) {
    QVAddressBookRecords records;
    for (int attribute : attributes)
        records.push_back(
            QVAddressBookEntry::entryWithType(QVAddressBookPerson, attribute, "L", "id", false));
    return records;
}

class AddressBookDictionaries : public ::testing::Test {
protected:
    // Unloads both registrations and deletes the query's working files under "*ab/", so the next
    // test starts with no dictionary and no memory file.
    void TearDown() override {
        engine::unload_virtual_dictionary(registeredName(kEntriesBaseName).c_str());
        engine::unload_virtual_dictionary(registeredName(propertiesBaseName("en")).c_str());
        engine::remove_mem_file("*ab/*");
    }
};

TEST(AddressBookEscape, LowerCasesTrimsAndEscapesReservedCharacters) {
    struct Case {
        std::optional<std::string_view> text;
        bool lowercase;
        std::optional<std::string> expected;
    } cases[] = {
        {" \tDr. Smith, Jr  ", true, "dr\\. smith\\, jr"},
        {"Plain Name", false, "Plain Name"},
        {"a\\b,c.d+e:f/g=h", false, "a\\\\b\\,c\\.d\\+e\\:f\\/g\\=h"},
        {"Eve\nevil,.N+Hum\r\n", true, "eve evil\\,\\.n\\+hum"},
        {std::string_view("nul\0byte", 8), false, "nul byte"},
        {"\xC3\x89LODIE", true, "\xC3\xA9lodie"},
        {" \t \n", true, std::nullopt},
        {"", false, std::nullopt},
        {std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engineEscape(c.text, c.lowercase), c.expected) << (c.text ? *c.text : "(none)");
}

TEST(AddressBookLines, OneLinePerKindOfRecordAndNoLineForIgnoredNames) {
    QVAddressBookEntries entries;
    // The two first-name records of "bob" write a single line, as the two groups below do.
    entries["bob"] = person({QVAddressBookFirstName, QVAddressBookFirstName, QVAddressBookNickName});
    entries["bob"].push_back(QVAddressBookEntry::entryWithType(QVAddressBookGroup, 0, "G", "g1", false));
    entries["bob"].push_back(QVAddressBookEntry::entryWithType(QVAddressBookGroup, 0, "G", "g2", false));
    // A record of kind 7 writes no line.
    entries["bob"].push_back(QVAddressBookEntry::entryWithType(7, 0, "H", "h", false));  // a handle: no line
    entries["acme"] = {QVAddressBookEntry::entryWithType(QVAddressBookOrganization, 0, "A", "o", true)};
    // The one-character names "x" and "é" write no line; the second is two bytes, so length is
    // counted in characters.
    entries["x"] = person({QVAddressBookFirstName});
    entries["\xC3\xA9"] = person({QVAddressBookFirstName});  // one character of two bytes
    entries["007"] = person({QVAddressBookNickName});
    entries["boss"] = person({QVAddressBookNickName});
    // "boss" is left out by the list given as the second argument; the lines come out in key
    // order.
    EXPECT_EQ(entriesDictionaryText(entries, {"boss"}),
              "acme,.N+Orga+Conc\n"
              "bob,.N+Contact+PR+Hum+FirstName\n"
              "bob,.N+Contact+PR+Hum+NickName\n"
              "bob,.N+Contact+PR+HumColl\n");

    // A property's name is lower-cased and its code escaped but kept in its case; the name made of
    // one space writes no line.
    EXPECT_EQ(propertiesDictionaryText({{"First Name", "FirstName"}, {"e-mail", "E.mail+x"}, {" ", "Empty"}}),
              "first name,.N+FirstName+Att\n"
              "e-mail,.N+E\\.mail\\+x+Att\n");
}

TEST_F(AddressBookDictionaries, EmptyCollectionsBuildNothingAndLeaveNoMemoryFile) {
    const QVAddressBookEntries noEntries;
    const QVAddressBookProperties noProperties;
    // A null collection and an empty one both fail alike.
    EXPECT_FALSE(initializeEngineAddressBookPropertiesDictionary("en", nullptr));
    EXPECT_FALSE(initializeEngineAddressBookPropertiesDictionary("en", &noProperties));
    EXPECT_FALSE(initializeEngineAddressBookEntriesDictionary("en", nullptr));
    EXPECT_FALSE(initializeEngineAddressBookEntriesDictionary("en", &noEntries));
    // A failed build leaves neither a working file nor a registration behind.
    EXPECT_TRUE(delaFilesEnumerated().empty());
    EXPECT_FALSE(engine::find_virtual_dictionary(registeredName(kEntriesBaseName).c_str()));
}

TEST_F(AddressBookDictionaries, HostileNamesStayOneEntryEach) {
    QVAddressBookEntries entries;
    // A full name holding a newline and its own dictionary codes must stay one entry under one
    // code.
    QVContactsAddressBook::insertKey("Eve,.N+Hum+FirstName\nzed,.N+Orga+Conc", QVAddressBookPerson,
                                     QVAddressBookFullName, "1", "l", entries);
    QVContactsAddressBook::insertKey("a/comment", QVAddressBookPerson, QVAddressBookLastName, "2", "l",
                                     entries);
    QVContactsAddressBook::insertKey("x=y", QVAddressBookPerson, QVAddressBookNickName, "3", "l", entries);
    // An organization record takes 0 as its attribute, as in the person helper's group records.
    QVContactsAddressBook::insertKey("k:p\\", QVAddressBookOrganization, 0, "4", "l", entries);
    ASSERT_TRUE(initializeEngineAddressBookEntriesDictionary("en", &entries));

    std::vector<std::string> forms;
    // Four keys give four lines, each carrying only the code of its own record.
    EXPECT_EQ(registeredLines(registeredName(kEntriesBaseName), &forms),
              (std::vector<std::string>{
                  "a/comment,.N+Contact+PR+Hum+LastName",
                  "eve\\,\\.n+hum+firstname zed\\,\\.n+orga+conc,.N+Contact+PR+Hum+FullName",
                  "k:p\\,.N+Orga+Conc",
                  "x=y,.N+Contact+PR+Hum+NickName",
              }));
    // The raw forms, in sorted order, keep commas and dots unescaped; only the listing escapes
    // them again.
    EXPECT_EQ(forms, (std::vector<std::string>{"a/comment", "eve,.n+hum+firstname zed,.n+orga+conc", "k:p\\",
                                               "x=y"}));
    // Only the registered copy is left: the text, .bin and .inf memory files are gone.
    EXPECT_TRUE(delaFilesEnumerated().empty());
}

TEST_F(AddressBookDictionaries, PropertiesDictionaryIsRegisteredUnderItsLanguage) {
    // A provider built directly on the fixture folder, with nullptr as its first argument.
    QVContactsAddressBook provider(nullptr, testsupport::fixturesDir() / "query" / "contacts");
    auto properties = provider.properties();
    ASSERT_TRUE(properties);
    ASSERT_TRUE(initializeEngineAddressBookPropertiesDictionary("en", &*properties));
    // The properties dictionary is registered under its language, "en_" in front of the base name.
    std::vector<std::string> lines = registeredLines("**Dela/en_qax-addressBookProperties.bin");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "nickname,.N+NickName+Att"), lines.end());
}

TEST_F(AddressBookDictionaries, ContactsFromVCardsAreFoundInAQuery) {
    QVAddressBookManager manager(testsupport::fixturesDir() / "query" / "contacts");
    // The entries dictionary is built from every card of the fixture folder, damaged files
    // excepted.
    ASSERT_TRUE(initializeEngineAddressBookEntriesDictionary("en", manager.entries().get()));

    auto alphabet = platform::Bundle::mainBundle().pathForResource("Alphabet", "txt");
    ASSERT_TRUE(alphabet);
    // The query starts with a UTF-8 byte-order mark and is framed by sentence marks.
    const std::string text = "\xEF\xBB\xBF{S}send 3 feet to Alice and the Climbing Club, ask Zaza{S}";
    ASSERT_TRUE(engine::create_mem_file_from_buffer("*ab/q.txt", text.data(), text.size(), false));
    std::vector<std::string> words{"RavodoVuve"};
    for (std::string& word :
         testsupport::analysisChain("*ab", alphabet->string(), {registeredName(kEntriesBaseName)}))
        words.push_back(std::move(word));
    testsupport::Argv argv(words);
    ASSERT_EQ(engine::run_engine_tool(argv.argc(), argv.argv()), 0);

    // Reads a memory file whole, or gives an empty string when it does not exist.
    auto file = [](const char* name) {
        const void* bytes = nullptr;
        size_t size = 0;
        if (!engine::get_mem_file_buffer(name, &bytes, &size)) return std::string();
        return std::string(static_cast<const char*>(bytes), size);
    };
    // Single words are listed in dlf and multi-word entries in dlc, so "climbing club" is sought
    // in the second.
    const std::string simple = file("*ab/q_snt/dlf");
    const std::string compound = file("*ab/q_snt/dlc");
    EXPECT_NE(simple.find("alice,.N+Contact+PR+Hum+FirstName"), std::string::npos) << simple;
    EXPECT_NE(simple.find("zaza,.N+Contact+PR+Hum+NickName"), std::string::npos) << simple;
    EXPECT_NE(compound.find("climbing club,.N+Contact+PR+HumColl"), std::string::npos) << compound;
    // No dictionary with "feet" was given to the chain, so the word finds no entry.
    EXPECT_EQ(simple.find("feet"), std::string::npos);
}

}  // namespace
