// The address book's plug-in interface: a provider of contact records (QVAddressBookProtocol) and
// what a provider may ask of its host (QVAddressBookCallbackProtocol). Optional contact operations
// answer nothing unless a provider implements them.
#pragma once

#include "query/addressbook/QVAddressBookEntry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVAddressBookCallbackProtocol {
public:
    virtual ~QVAddressBookCallbackProtocol() = default;
    virtual std::string isoLanguageCode() = 0;
    virtual void addressBookDidChange() = 0;
};

class QVAddressBookProtocol {
public:
    virtual ~QVAddressBookProtocol() = default;
    virtual std::string identifier() const = 0;
    virtual std::string title() const = 0;  // localised
    // The records by name; the collection is shared so that primary marks set on it stay.
    virtual std::shared_ptr<QVAddressBookEntries> entries() = 0;
    virtual std::optional<QVAddressBookProperties> properties() = 0;

    virtual std::optional<std::string> addPersonWithFirstName(const std::string&, const std::string&,
                                                              const std::string&) {
        return std::nullopt;
    }
    virtual std::optional<std::string> valueForAttribute(const std::string&, const std::string&) {
        return std::nullopt;
    }
    virtual bool setValue(const std::string&, const std::string&, const std::string&) { return false; }
    virtual std::optional<std::vector<std::uint8_t>> photoForPerson(const std::string&) {
        return std::nullopt;
    }
    virtual std::optional<std::string> nameForGroup(const std::string&) { return std::nullopt; }
    virtual void updatePrivateInformationForRecord(const std::string&) {}
};
