/*
 * Turns the vCard folder into the shared name index the query layer looks up. entries() builds it
 * once under mutex_ from readVCardFolder, keying every record by the lower-case and diacritic-free
 * forms of each name, and hands out the same shared collection until addressBookChanged() drops it
 * and tells the delegate. insertKey decides which record under one key carries the primary mark.
 * properties() takes its labels from a bundle list named after the delegate's language, or from a
 * built-in table.
 */
#include "query/addressbook/QVContactsAddressBook.h"

#include "model/services/QVAppServices.h"
#include "model/services/QVStringExtensions.h"
#include "model/services/QVTextCase.h"
#include "platform/Bundle.h"
#include "platform/Folders.h"
#include "query/addressbook/VCardReader.h"

namespace {

// Labels of the properties this provider reads, when the bundle gives none for the language.
QVAddressBookProperties builtInProperties(const std::string& language) {
    // Only French has its own built-in labels; any other code, "en" included, gets the English
    // table.
    if (language == "fr")
        return {{"prénom", "FirstName"}, {"nom", "LastName"},         {"nom complet", "FullName"},
                {"surnom", "NickName"},  {"société", "Organization"}, {"groupe", "Group"}};
    return {{"first name", "FirstName"}, {"last name", "LastName"},   {"full name", "FullName"},
            {"nickname", "NickName"},    {"company", "Organization"}, {"group", "Group"}};
}

}  // namespace

// Example: no FN, given "Ada" and family "Lovelace" give "Ada Lovelace"; with only "Lovelace" the
// name is "Lovelace", and with neither it is empty, which insertKey then files under no key.
std::string QVContactsAddressBook::displayName(const addressbook::VCardContact& card) {
    if (!card.formattedName.empty()) return card.formattedName;
    if (card.givenName.empty()) return card.familyName;
    if (card.familyName.empty()) return card.givenName;
    return card.givenName + " " + card.familyName;
}

QVContactsAddressBook::QVContactsAddressBook(QVAddressBookCallbackProtocol* delegate,
                                             std::optional<std::filesystem::path> folder)
    : delegate_(delegate), folder_(std::move(folder)) {}

QVContactsAddressBook::~QVContactsAddressBook() {
    delegate_ = nullptr;
}

std::string QVContactsAddressBook::title() const {
    return platform::Bundle::mainBundle().localizedString("ADDRESSBOOK_CONTACTS", "Contacts");
}

std::filesystem::path QVContactsAddressBook::contactsFolder() const {
    // An explicit folder is used even if it does not exist; readVCardFolder then gives no
    // contacts.
    return folder_ ? *folder_ : platform::Folders::applicationSupport() / "Contacts";
}

std::shared_ptr<QVAddressBookEntries> QVContactsAddressBook::entries() {
    std::lock_guard lock(mutex_);
    // The folder is read while mutex_ is held, so a second caller waits for the first build
    // instead of reading the folder again.
    if (!internalEntriesDictionary_) internalEntriesDictionary_ = initializeInternalEntriesDictionary();
    return internalEntriesDictionary_;
}

std::optional<QVAddressBookProperties> QVContactsAddressBook::properties() {
    // Without a host the language is "en", so the bundle list looked up is
    // "en_contactsProperties".
    const std::string language = delegate_ != nullptr ? delegate_->isoLanguageCode() : "en";
    std::optional<platform::Value> list =
        QVAppServices::dictionaryFromPListInResource(language + "_contactsProperties");
    if (!list || !list->isDictionary()) return builtInProperties(language);
    QVAddressBookProperties properties;
    // Entries whose label is not a string are dropped; a list with none left gives an empty map,
    // not the built-in table.
    for (const auto& [name, label] : list->asDictionary())
        if (label.isString()) properties[name] = label.string();
    return properties;
}

std::shared_ptr<std::map<std::string, std::shared_ptr<ABAttributeEntry>>>
QVContactsAddressBook::attributes() {
    std::lock_guard lock(mutex_);
    if (!internalAttributesDictionary_)
        internalAttributesDictionary_ =
            std::make_shared<std::map<std::string, std::shared_ptr<ABAttributeEntry>>>();
    return internalAttributesDictionary_;
}

void QVContactsAddressBook::addressBookChanged() {
    {
        std::lock_guard lock(mutex_);
        // Only the cached collection is dropped; a shared_ptr a caller already holds keeps the old
        // records alive.
        internalEntriesDictionary_.reset();
    }
    // The host is told after the lock is released, so a host that calls entries() from
    // addressBookDidChange() rebuilds the index instead of blocking on mutex_.
    if (delegate_ != nullptr) delegate_->addressBookDidChange();
}

std::shared_ptr<QVAddressBookEntries> QVContactsAddressBook::initializeInternalEntriesDictionary() const {
    auto dictionary = std::make_shared<QVAddressBookEntries>();
    for (const auto& card : addressbook::readVCardFolder(contactsFolder())) {
        const std::string label = displayName(card);
        // Group and organisation cards give one record each and skip the person keys below; an
        // organisation card without ORG is filed under its display name.
        switch (card.kind) {
            case addressbook::VCardContact::Kind::Group:
                insertKey(label, QVAddressBookGroup, 0, card.uid, label, *dictionary);
                continue;
            case addressbook::VCardContact::Kind::Organization:
                insertKey(card.organization.empty() ? label : card.organization, QVAddressBookOrganization, 0,
                          card.uid, label, *dictionary);
                continue;
            case addressbook::VCardContact::Kind::Individual:
                break;
        }
        // Empty given or family names add no key, since normalizedNamesForString gives nothing for
        // them.
        insertKey(card.givenName, QVAddressBookPerson, QVAddressBookFirstName, card.uid, label, *dictionary);
        insertKey(card.familyName, QVAddressBookPerson, QVAddressBookLastName, card.uid, label, *dictionary);
        insertKey(label, QVAddressBookPerson, QVAddressBookFullName, card.uid, label, *dictionary);
        for (const auto& nickname : card.nicknames)
            insertKey(nickname, QVAddressBookPerson, QVAddressBookNickName, card.uid, label, *dictionary);
        // A person's company becomes its own organisation record, labelled with the company name
        // rather than the person's.
        insertKey(card.organization, QVAddressBookOrganization, 0, card.uid, card.organization, *dictionary);
    }
    return dictionary;
}

void QVContactsAddressBook::insertKey(const std::string& name, int type, int attribute,
                                      const std::string& parameter, const std::string& label,
                                      QVAddressBookEntries& dictionary) {
    for (const std::string& key : normalizedNamesForString(name)) {
        auto entry = QVAddressBookEntry::entryWithType(type, attribute, label, parameter, false);
        QVAddressBookRecords& records = dictionary[key];
        if (records.empty()) {
            entry->setIsPrimary(true);
        } else {
            // A later record takes the mark from a primary one only when its priority is strictly
            // higher; on a tie the earlier record stays primary and the new one is added unmarked.
            const double priority = computePriorityIndexForRecordWithId(parameter);
            for (auto& current : records) {
                if (!current->isPrimary() ||
                    priority <= computePriorityIndexForRecordWithId(current->value()))
                    continue;
                current->setIsPrimary(false);
                entry->setIsPrimary(true);
            }
        }
        records.push_back(std::move(entry));
    }
}

std::vector<std::string> QVContactsAddressBook::normalizedNamesForString(const std::string& name) {
    if (name.empty()) return {};
    // Example: "Zoë" gives "zoë" and "zoe"; "Smith" gives only "smith", since removing diacritics
    // changes nothing.
    std::vector<std::string> names{QVLowercase(name)};
    std::string plain = QVStringExtensions::removeDiacritics(names.front());
    if (plain != names.front()) names.push_back(std::move(plain));
    return names;
}
