// The host of the address-book provider: the one place the rest of the application asks for
// contact records by name, and which records are preferred (primary) among those of a name. A
// provider's change is posted as "QV.AddressBookDidChange", after which the engine analyzer reloads.
#pragma once

#include "query/QueryNotifications.h"
#include "query/addressbook/QVAddressBookProtocol.h"

#include <filesystem>
#include <memory>
#include <optional>

class QVAddressBookManager : public QVAddressBookCallbackProtocol {
public:
    static QVAddressBookManager& sharedAddressBookManager();

    // The provider reads `contactsFolder` instead of its default folder (tests).
    explicit QVAddressBookManager(std::optional<std::filesystem::path> contactsFolder = std::nullopt);
    ~QVAddressBookManager() override;

    QVAddressBookProtocol& addressBookProvider() { return *addressBookProvider_; }

    std::shared_ptr<QVAddressBookEntries> entries();
    std::optional<QVAddressBookProperties> properties();
    std::optional<std::string> nameForGroup(const std::string& group);
    std::optional<std::string> addPersonWithFirstName(const std::string& first, const std::string& middle,
                                                      const std::string& last);
    std::optional<std::string> valueForAttribute(const std::string& attribute, const std::string& person);
    bool setValue(const std::string& value, const std::string& attribute, const std::string& person);
    void updatePrivateInformationForRecord(const std::string& record);

    std::optional<QVAddressBookRecords> contactsForIdentifier(const std::string& name);
    std::shared_ptr<QVAddressBookEntry> primaryContactForIdentifier(const std::string& name);
    // A new array of the name's records of the type; nothing when the name is absent.
    std::optional<QVAddressBookRecords> entriesForIdentifier(const std::string& name, int type);
    std::optional<QVAddressBookRecords> personsForIdentifier(const std::string& name);
    std::optional<QVAddressBookRecords> groupsForIdentifier(const std::string& name);

    static std::shared_ptr<QVAddressBookEntry> primaryRecordInArray(const QVAddressBookRecords& records,
                                                                    int type);
    static std::shared_ptr<QVAddressBookEntry> primaryPersonInArray(const QVAddressBookRecords& records);
    static std::shared_ptr<QVAddressBookEntry> primaryGroupInArray(const QVAddressBookRecords& records);
    std::shared_ptr<QVAddressBookEntry> primaryPersonForIdentifier(const std::string& name);
    std::shared_ptr<QVAddressBookEntry> primaryGroupForIdentifier(const std::string& name);

    // Makes the record of the type whose value is `value` primary (telling the provider); records of
    // the type before it lose the mark. Without a match the first record of the type gets it.
    void setPrimaryRecordInArray(const QVAddressBookRecords& records, const std::string& value, int type);
    void setPrimaryPersonInArray(const QVAddressBookRecords& records, const std::string& value);
    void setPrimaryGroupInArray(const QVAddressBookRecords& records, const std::string& value);

    std::string isoLanguageCode() override { return "en"; }
    void addressBookDidChange() override;

private:
    std::unique_ptr<QVAddressBookProtocol> addressBookProvider_;  // never null
};
