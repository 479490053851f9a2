// The address-book provider of this system: the user's contacts are the vCard files of a folder
// (by default "Contacts" in the application-support folder). Every person gives records under its
// first, last, full name and nicknames; a group card its name; an organisation card, or a person's
// organisation, an organisation record. Names are keyed lower-case, and also without diacritics.
// The records are read on first use and again after addressBookChanged().
#pragma once

#include "query/addressbook/QVAddressBookProtocol.h"
#include "query/addressbook/VCardReader.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

class QVContactsAddressBook : public QVAddressBookProtocol {
public:
    static bool initializeClass(bool) { return true; }
    static void terminateClass() {}

    // `folder` replaces the default contacts folder (tests).
    explicit QVContactsAddressBook(QVAddressBookCallbackProtocol* delegate,
                                   std::optional<std::filesystem::path> folder = std::nullopt);
    ~QVContactsAddressBook() override;

    std::string identifier() const override { return "com.torvenmark.QAX.ContactsAddressBook"; }
    std::string title() const override;
    std::shared_ptr<QVAddressBookEntries> entries() override;
    // The bundle's "<language>_contactsProperties" list, else the labels of the vCard properties read.
    std::optional<QVAddressBookProperties> properties() override;
    std::shared_ptr<std::map<std::string, std::shared_ptr<ABAttributeEntry>>> attributes();

    std::filesystem::path contactsFolder() const;
    // The name a card goes by: its formatted name, else its given and family names.
    static std::string displayName(const addressbook::VCardContact& card);
    // The contacts changed: they are read again at the next use, and the host is told.
    void addressBookChanged();

    // Adds a record under every normalised form of `name`; the first record of a name is primary,
    // a later one takes the mark only with a higher priority.
    static void insertKey(const std::string& name, int type, int attribute, const std::string& parameter,
                          const std::string& label, QVAddressBookEntries& dictionary);
    // Nothing for an empty name; else its lower-case form and, when different, that without diacritics.
    static std::vector<std::string> normalizedNamesForString(const std::string& name);
    static double computePriorityIndexForRecordWithId(const std::string&) { return 0.0; }

private:
    std::shared_ptr<QVAddressBookEntries> initializeInternalEntriesDictionary() const;

    QVAddressBookCallbackProtocol* delegate_;  // the host, not owned; cleared on destruction
    std::optional<std::filesystem::path> folder_;
    std::mutex mutex_;
    std::shared_ptr<QVAddressBookEntries>
        internalEntriesDictionary_;  // guarded by mutex_; none until first use
    std::shared_ptr<std::map<std::string, std::shared_ptr<ABAttributeEntry>>>
        internalAttributesDictionary_;  // mutex_
};
