/*
 * Forwards each provider operation to the QVContactsAddressBook it owns and adds lookups by name
 * over entries(). contactsForIdentifier is the root of every per-name query; the person, group and
 * primary lookups filter its result by type or isPrimary in vector order. setPrimaryRecordInArray
 * changes the marks on the shared records themselves, so later lookups through entries() see the
 * new choice.
 */
#include "query/addressbook/QVAddressBookManager.h"

#include "platform/NotificationCenter.h"
#include "query/addressbook/QVContactsAddressBook.h"

// A function-local static, built with the default contacts folder on the first call; C++ makes
// that initialisation thread-safe.
QVAddressBookManager& QVAddressBookManager::sharedAddressBookManager() {
    static QVAddressBookManager manager;
    return manager;
}

// The provider receives `this` as its callback, which it can use for isoLanguageCode and
// addressBookDidChange. It is owned by the manager and destroyed with it.
QVAddressBookManager::QVAddressBookManager(std::optional<std::filesystem::path> contactsFolder)
    : addressBookProvider_(std::make_unique<QVContactsAddressBook>(this, std::move(contactsFolder))) {}

QVAddressBookManager::~QVAddressBookManager() = default;

std::shared_ptr<QVAddressBookEntries> QVAddressBookManager::entries() {
    return addressBookProvider_->entries();
}

std::optional<QVAddressBookProperties> QVAddressBookManager::properties() {
    return addressBookProvider_->properties();
}

std::optional<std::string> QVAddressBookManager::nameForGroup(const std::string& group) {
    return addressBookProvider_->nameForGroup(group);
}

std::optional<std::string> QVAddressBookManager::addPersonWithFirstName(const std::string& first,
                                                                        const std::string& middle,
                                                                        const std::string& last) {
    return addressBookProvider_->addPersonWithFirstName(first, middle, last);
}

std::optional<std::string> QVAddressBookManager::valueForAttribute(const std::string& attribute,
                                                                   const std::string& person) {
    return addressBookProvider_->valueForAttribute(attribute, person);
}

bool QVAddressBookManager::setValue(const std::string& value, const std::string& attribute,
                                    const std::string& person) {
    return addressBookProvider_->setValue(value, attribute, person);
}

void QVAddressBookManager::updatePrivateInformationForRecord(const std::string& record) {
    addressBookProvider_->updatePrivateInformationForRecord(record);
}

std::optional<QVAddressBookRecords> QVAddressBookManager::contactsForIdentifier(const std::string& name) {
    // Each call asks the provider for the whole collection; a null collection means no records for
    // any name.
    std::shared_ptr<QVAddressBookEntries> all = entries();
    if (!all) return std::nullopt;
    // An exact key match with no case folding here, so the caller must pass the name in the keys'
    // form.
    auto found = all->find(name);
    if (found == all->end()) return std::nullopt;
    // Copies the vector of pointers, while the records stay shared with the provider's collection.
    return found->second;
}

std::shared_ptr<QVAddressBookEntry> QVAddressBookManager::primaryContactForIdentifier(
    const std::string& name) {
    std::optional<QVAddressBookRecords> records = contactsForIdentifier(name);
    if (!records) return nullptr;
    // The first primary record of any type wins, so vector order decides when several are marked.
    for (const auto& record : *records)
        if (record->isPrimary()) return record;
    return nullptr;
}

std::optional<QVAddressBookRecords> QVAddressBookManager::entriesForIdentifier(const std::string& name,
                                                                               int type) {
    std::optional<QVAddressBookRecords> records = contactsForIdentifier(name);
    if (!records) return std::nullopt;
    // A present name with no record of the type gives an empty vector, unlike an absent name,
    // which gives nullopt.
    QVAddressBookRecords ofType;
    for (const auto& record : *records)
        if (record->type() == type) ofType.push_back(record);
    return ofType;
}

std::optional<QVAddressBookRecords> QVAddressBookManager::personsForIdentifier(const std::string& name) {
    return entriesForIdentifier(name, QVAddressBookPerson);
}

std::optional<QVAddressBookRecords> QVAddressBookManager::groupsForIdentifier(const std::string& name) {
    return entriesForIdentifier(name, QVAddressBookGroup);
}

std::shared_ptr<QVAddressBookEntry> QVAddressBookManager::primaryRecordInArray(
    const QVAddressBookRecords& records, int type) {
    for (const auto& record : records)
        if (record->type() == type && record->isPrimary()) return record;
    return nullptr;
}

std::shared_ptr<QVAddressBookEntry> QVAddressBookManager::primaryPersonInArray(
    const QVAddressBookRecords& records) {
    return primaryRecordInArray(records, QVAddressBookPerson);
}

std::shared_ptr<QVAddressBookEntry> QVAddressBookManager::primaryGroupInArray(
    const QVAddressBookRecords& records) {
    return primaryRecordInArray(records, QVAddressBookGroup);
}

std::shared_ptr<QVAddressBookEntry> QVAddressBookManager::primaryPersonForIdentifier(
    const std::string& name) {
    std::optional<QVAddressBookRecords> persons = personsForIdentifier(name);
    // nullptr both when the name is absent and when none of its persons is primary.
    return persons ? primaryPersonInArray(*persons) : nullptr;
}

std::shared_ptr<QVAddressBookEntry> QVAddressBookManager::primaryGroupForIdentifier(const std::string& name) {
    std::optional<QVAddressBookRecords> groups = groupsForIdentifier(name);
    return groups ? primaryGroupInArray(*groups) : nullptr;
}

void QVAddressBookManager::setPrimaryRecordInArray(const QVAddressBookRecords& records,
                                                   const std::string& value, int type) {
    // Kept as the fallback if no record of the type has the value.
    std::shared_ptr<QVAddressBookEntry> first;
    for (const auto& record : records) {
        if (record->type() != type) continue;
        if (!first) first = record;
        // With records [person a (primary), group x, person b], value "b" and type person: a is
        // cleared, x is skipped, b is marked, the provider is told "b", and the loop stops.
        // Records after the match keep their marks.
        if (record->value() == value) {
            record->setIsPrimary(true);
            updatePrivateInformationForRecord(value);
            return;
        }
        record->setIsPrimary(false);
    }
    // When nothing matches, every record of the type has been cleared, and the first one is marked
    // again without telling the provider. With no record of the type at all, nothing changes.
    if (first) first->setIsPrimary(true);
}

void QVAddressBookManager::setPrimaryPersonInArray(const QVAddressBookRecords& records,
                                                   const std::string& value) {
    setPrimaryRecordInArray(records, value, QVAddressBookPerson);
}

void QVAddressBookManager::setPrimaryGroupInArray(const QVAddressBookRecords& records,
                                                  const std::string& value) {
    setPrimaryRecordInArray(records, value, QVAddressBookGroup);
}

void QVAddressBookManager::addressBookDidChange() {
    // Listeners of this notification, such as the engine analyzer, reload their address-book data.
    platform::NotificationCenter::defaultCenter().post(kQVAddressBookDidChangeNotification);
}
