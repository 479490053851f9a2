// The engine analyzer and its host's address book: a load compiles the contacts and the contact
// properties into two dictionaries that a query's Dico run consults first; anything less than both
// leaves them unused and nothing behind; an address-book change reloads them.
#include "platform/Text.h"
#include "query/EngineTextAnalyzer.h"
#include "query/JQEngine.h"
#include "query/QVTextManager.h"
#include "query/addressbook/QVAddressBookDictionaries.h"
#include "query/addressbook/QVAddressBookManager.h"

#include "engine/formats/TextHandoff.h"
#include "engine/tools/ToolDispatcher.h"
#include "platform/NotificationCenter.h"
#include "query/QueryNotifications.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace QVAddressBookDictionaries;

namespace {

class ContactsHost : public QVTextAnalyzerCallbackProtocol {
public:
    std::string isoLanguageCode() override { return "en"; }
    std::shared_ptr<const QVAddressBookEntries> addressBookEntries() override { return entries; }
    std::optional<QVAddressBookProperties> addressBookProperties() override { return properties; }

    std::shared_ptr<const QVAddressBookEntries> entries;
    std::optional<QVAddressBookProperties> properties;
};

// Fills the host with the contacts of the fixture folder.
void fillWithFixtureContacts(ContactsHost& host) {
    QVAddressBookManager manager(testsupport::fixturesDir() / "query" / "contacts");
    host.entries = manager.entries();
    host.properties = manager.properties();
    ASSERT_TRUE(host.entries && !host.entries->empty());
    ASSERT_TRUE(host.properties && !host.properties->empty());
}

std::vector<std::string> delaMemFiles() {
    std::vector<std::string> names;
    for (auto& name : JQEVirtualFile::memFileNames())
        if (name.rfind("*Dela/", 0) == 0) names.push_back(name);
    return names;
}

bool addressBookRegistered() {
    return JQEVirtualFile::hasVirtualDictionary("**Dela/en_qax-addressBookProperties.bin") ||
           JQEVirtualFile::hasVirtualDictionary("**Dela/qax-addressBookEntries.bin");
}

// The real tools, with the Dico run's arguments and the simple words it found kept aside.
std::vector<std::string> dicoArguments;
std::string dicoWords;

int recordingDico(int argc, char** argv) {
    const int result = engine::run_engine_tool(argc, argv);
    if (std::string(argv[1]) != "Dico") return result;
    dicoArguments.assign(argv, argv + argc);
    const std::string text = dicoArguments[3];  // "-t" text
    const std::string analysis = text.substr(0, text.size() - 4) + "_snt/";
    dicoWords.clear();
    // A query's Dico hands its words to Locate rather than writing dlf.
    if (const engine::TextHandoff* handoff = engine::text_handoff(analysis.c_str());
        handoff != nullptr && handoff->has_lexicon) {
        dicoWords = platform::utf8FromUtf16(handoff->dlf_text);
        return result;
    }
    auto words = JQEVirtualFile::dataFromMemFile(analysis + "dlf");
    if (words && words->size() >= 2 && (*words)[0] == 0xFF && (*words)[1] == 0xFE) {
        dicoWords = platform::utf8FromUtf16LittleEndianBytes(*words);
    } else if (words) {
        dicoWords.assign(words->begin(), words->end());
    }
    return result;
}

}  // namespace

TEST(AnalyzerAddressBook, AContactsNameIsFoundByTheQuerysDictionaryPass) {
    ContactsHost host;
    fillWithFixtureContacts(host);
    {
        EngineTextAnalyzer analyzer(&host);
        ASSERT_TRUE(analyzer.useAddressBookDictionary());
        EXPECT_TRUE(delaMemFiles().empty());  // only the registrations are left

        JQEngine::setToolRunnerForTesting(&recordingDico);
        auto info = analyzer.processText("3 ft 4 in in cm for Alice");
        JQEngine::setToolRunnerForTesting(nullptr);
        ASSERT_GE(dicoArguments.size(), 11u);
        EXPECT_EQ(std::vector<std::string>(dicoArguments.begin() + 6, dicoArguments.end()),
                  (std::vector<std::string>{"--lexical_only", "**Dela/en_qax-addressBookProperties.bin",
                                            "**Dela/qax-addressBookEntries.bin", "**Dela/en_conversions.bin",
                                            "**Dela/en_currencies.bin"}));
        EXPECT_NE(dicoWords.find("alice,.N+Contact+PR+Hum+FirstName"), std::string::npos) << dicoWords;
        EXPECT_NE(dicoWords.find("ft,FOOT.UNIT+length"), std::string::npos)
            << dicoWords;   // the language's own too
        ASSERT_TRUE(info);  // and the conversion is still understood
        EXPECT_EQ(info->inputLength, 15u);
    }
    EXPECT_FALSE(addressBookRegistered());
}

TEST(AnalyzerAddressBook, AnythingLessThanBothCollectionsLeavesNoDictionaryAndNoFile) {
    ContactsHost full;
    fillWithFixtureContacts(full);
    struct Case {
        const char* what;
        std::shared_ptr<const QVAddressBookEntries> entries;
        std::optional<QVAddressBookProperties> properties;
    } cases[] = {
        {"no address book", nullptr, std::nullopt},
        {"empty collections", std::make_shared<QVAddressBookEntries>(), QVAddressBookProperties{}},
        {"properties only", std::make_shared<QVAddressBookEntries>(), full.properties},
        {"contacts only", full.entries, std::nullopt},
        {"only ignored names",
         std::make_shared<QVAddressBookEntries>(QVAddressBookEntries{
             {"x", {QVAddressBookEntry::entryWithType(QVAddressBookPerson, 0, "l", "1", true)}}}),
         full.properties},
    };
    for (const auto& c : cases) {
        ContactsHost host;
        host.entries = c.entries;
        host.properties = c.properties;
        EngineTextAnalyzer analyzer(&host);
        EXPECT_FALSE(analyzer.useAddressBookDictionary()) << c.what;
        EXPECT_FALSE(addressBookRegistered()) << c.what;
        EXPECT_TRUE(delaMemFiles().empty()) << c.what;
    }
}

TEST(AnalyzerAddressBook, AnAddressBookChangeRebuildsTheDictionaries) {
    ContactsHost host;
    fillWithFixtureContacts(host);
    auto analyzer = std::make_shared<EngineTextAnalyzer>(&host);
    QVTextManager manager({analyzer});
    ASSERT_TRUE(analyzer->useAddressBookDictionary());

    const auto contacts = host.entries;
    host.entries = std::make_shared<QVAddressBookEntries>();  // every contact deleted
    platform::NotificationCenter::defaultCenter().post(kQVAddressBookDidChangeNotification);
    EXPECT_FALSE(analyzer->useAddressBookDictionary());
    EXPECT_FALSE(addressBookRegistered());

    host.entries = contacts;
    platform::NotificationCenter::defaultCenter().post(kQVAddressBookDidChangeNotification);
    EXPECT_TRUE(analyzer->useAddressBookDictionary());
    EXPECT_TRUE(JQEVirtualFile::hasVirtualDictionary("**Dela/qax-addressBookEntries.bin"));
}

// The host's named entities reach no dictionary: a change of them reloads the resources (and the
// address book's dictionaries), the named-entity dictionary stays off, and queries are answered as
// before. The address book writes the codes of the named-entity table.
TEST(AnalyzerAddressBook, NamedEntitiesOfTheHostBuildNoDictionary) {
    struct EntitiesHost : ContactsHost {
        std::shared_ptr<const QVNamedEntities> namedEntities() override { return entities; }
        std::shared_ptr<const QVNamedEntities> entities =
            std::make_shared<QVNamedEntities>(QVNamedEntities{{"paris", 8}, {"noon", 13}});
    } host;
    fillWithFixtureContacts(host);
    auto analyzer = std::make_shared<EngineTextAnalyzer>(&host);
    QVTextManager manager({analyzer});
    EXPECT_FALSE(manager.namedEntities());  // the application's own host has none
    EXPECT_FALSE(manager.autoTagsForDictionary(*host.entities));

    const auto before = JQEVirtualFile::memFileNames();
    platform::NotificationCenter::defaultCenter().post(kQVNamedEntitiesDidChangeNotification);
    EXPECT_FALSE(analyzer->useNamedEntityDictionary());
    EXPECT_FALSE(analyzer->useCalendarDictionary());
    EXPECT_TRUE(analyzer->useAddressBookDictionary());
    EXPECT_EQ(JQEVirtualFile::memFileNames(), before);
    EXPECT_TRUE(analyzer->processText("3 ft 4 in in cm"));

    const auto& codes = analyzer->namedEntities();
    ASSERT_EQ(codes.size(), 16u);
    EXPECT_EQ(codes.at(0), "N+Conc");
    EXPECT_EQ(codes.at(8), "N+Location+Conc");
    for (int type : {QVAddressBookPerson, QVAddressBookGroup, QVAddressBookOrganization})
        EXPECT_EQ(QVAddressBookDictionaries::namedEntityCode(type), codes.at(type));
    EXPECT_EQ(QVAddressBookDictionaries::namedEntityCode(8), "");  // not a kind of address-book record
    EXPECT_EQ(::namedEntityCode(16), "");
}
