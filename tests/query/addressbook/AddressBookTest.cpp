// The address book over a folder of vCards: records keyed by every name of a contact, primary marks,
// the manager's queries, and the change notification.
#include "query/addressbook/QVAddressBookManager.h"
#include "query/addressbook/QVContactsAddressBook.h"

#include "platform/Folders.h"
#include "platform/NotificationCenter.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// The fixture folder of vCards that most tests here read, holding good cards next to damaged ones.
std::filesystem::path contactsFixtures() {
    return testsupport::fixturesDir() / "query" / "contacts";
}

TEST(AddressBook, ContactsBecomeRecordsUnderEachOfTheirNames) {
    QVAddressBookManager manager(contactsFixtures());
    // The records are loaded before any identifier query; a missing collection stops the test
    // here.
    auto entries = manager.entries();
    ASSERT_TRUE(entries);

    // Identifiers are lower-case, so "Alice" is found as "alice"; each name of a card becomes its
    // own key with its own attribute, as the last name and nickname below show.
    auto alice = manager.personsForIdentifier("alice");
    ASSERT_TRUE(alice);
    ASSERT_EQ(alice->size(), 1u);
    EXPECT_EQ((*alice)[0]->attribute(), QVAddressBookFirstName);
    // The record's value is the card's UID and its label the formatted name, kept with its accent.
    EXPECT_EQ((*alice)[0]->value(), "urn:uuid:alice");
    EXPECT_EQ((*alice)[0]->label(), "Alice Z\xC3\xA9phyrine Dubois");
    EXPECT_EQ(manager.personsForIdentifier("dubois").value()[0]->attribute(), QVAddressBookLastName);
    EXPECT_EQ(manager.personsForIdentifier("zaza").value()[0]->attribute(), QVAddressBookNickName);
    // The full name both as written (lower-case) and without its diacritics.
    EXPECT_TRUE(manager.contactsForIdentifier("alice z\xC3\xA9phyrine dubois"));
    EXPECT_TRUE(manager.contactsForIdentifier("alice zephyrine dubois"));
    // An organization name is looked up by kind rather than as a person or a group.
    EXPECT_EQ(manager.entriesForIdentifier("dupont, fils et cie", QVAddressBookOrganization).value().size(),
              1u);
    EXPECT_EQ(manager.groupsForIdentifier("climbing club").value().size(), 1u);
    EXPECT_EQ(manager.entriesForIdentifier("zorblax industries", QVAddressBookOrganization).value().size(),
              1u);
    EXPECT_FALSE(manager.contactsForIdentifier("rené latin"));  // its file is damaged
    // An unknown name gives no result, unlike the known name below, which gives an empty list of
    // groups.
    EXPECT_FALSE(manager.personsForIdentifier("nobody"));
    EXPECT_TRUE(manager.groupsForIdentifier("alice").value().empty());
}

TEST(AddressBook, FirstRecordOfANameIsPrimaryAndTheMarkCanMove) {
    QVAddressBookManager manager(contactsFixtures());
    // Two cards share the first name Bob, so one key holds two records.
    auto bobs = manager.personsForIdentifier("bob");
    ASSERT_TRUE(bobs);
    ASSERT_EQ(bobs->size(), 2u);
    EXPECT_TRUE((*bobs)[0]->isPrimary());
    EXPECT_FALSE((*bobs)[1]->isPrimary());
    // The person and contact queries return the marked record itself; no group answers to "bob",
    // so the group query gives nullptr.
    EXPECT_EQ(manager.primaryPersonForIdentifier("bob"), (*bobs)[0]);
    EXPECT_EQ(manager.primaryContactForIdentifier("bob"), (*bobs)[0]);
    EXPECT_EQ(manager.primaryGroupForIdentifier("bob"), nullptr);

    // The arrays share the records, so the new mark is what later queries see.
    manager.setPrimaryPersonInArray(*bobs, (*bobs)[1]->value());
    // Records are compared by pointer, so this holds only because the manager and the array share
    // them.
    EXPECT_EQ(manager.primaryPersonForIdentifier("bob"), (*bobs)[1]);
    EXPECT_FALSE((*bobs)[0]->isPrimary());

    // No record with that value: every mark goes and the first record gets it back.
    manager.setPrimaryPersonInArray(*bobs, "unknown");
    EXPECT_TRUE((*bobs)[0]->isPrimary());
    EXPECT_FALSE((*bobs)[1]->isPrimary());
}

TEST(AddressBook, ChangeIsPostedAndContactsAreReadAgain) {
    // The test gets its own home folder, so the default contacts folder starts with no cards.
    testsupport::TempHome home;
    const auto folder = platform::Folders::applicationSupport() / "Contacts";
    std::filesystem::create_directories(folder);
    QVAddressBookManager manager;  // the default folder
    EXPECT_TRUE(manager.entries()->empty());

    // The card is written after the manager has loaded, so Carol is absent until the provider is
    // told of the change.
    std::ofstream(folder / "carol.vcf") << "BEGIN:VCARD\nFN:Carol Nguyen\nN:Nguyen;Carol;;;\nEND:VCARD\n";
    int posted = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observer is removed before the checks so that no later post reaches the captured local
    // counter.
    auto token = center.addObserver(kQVAddressBookDidChangeNotification, nullptr,
                                    [&](const platform::Notification&) { ++posted; });
    // The cast holds only while the manager's default provider is a QVContactsAddressBook.
    auto& provider = static_cast<QVContactsAddressBook&>(manager.addressBookProvider());
    provider.addressBookChanged();
    center.removeObserver(token);

    // One change gives exactly one notification, and the contacts are reread before the query
    // below.
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(manager.personsForIdentifier("carol"));
    EXPECT_EQ(manager.isoLanguageCode(), "en");
    EXPECT_EQ(provider.identifier(), "com.torvenmark.QAX.ContactsAddressBook");
    // This provider gives groups no name and takes no writes, so both calls come back empty or
    // false.
    EXPECT_FALSE(manager.nameForGroup("team-1"));
    EXPECT_FALSE(manager.setValue("x", "y", "z"));
}

TEST(AddressBook, NormalizedNames) {
    // Empty input gives no names; a name without diacritics gives only its lower-case form.
    EXPECT_TRUE(QVContactsAddressBook::normalizedNamesForString("").empty());
    EXPECT_EQ(QVContactsAddressBook::normalizedNamesForString("Bob"), std::vector<std::string>{"bob"});
    // Upper-case É is lowered first, and a second form without the accent follows it.
    EXPECT_EQ(QVContactsAddressBook::normalizedNamesForString("\xC3\x89LODIE"),
              (std::vector<std::string>{"\xC3\xA9lodie", "elodie"}));
}

}  // namespace
