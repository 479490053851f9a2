// The records of the address book: one contact record under a name (QVAddressBookEntry) and the
// description of a contact property (ABAttributeEntry), with the two collections a provider supplies.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

// Record kinds, the codes of the engine's named entities.
enum QVAddressBookRecordType : int {
    QVAddressBookGroup = 6,
    QVAddressBookPerson = 11,
    QVAddressBookOrganization = 15,
};

// Which name of a person a record's key is.
enum QVAddressBookAttribute : int {
    QVAddressBookFirstName = 0,
    QVAddressBookLastName = 1,
    QVAddressBookFullName = 2,
    QVAddressBookNickName = 3,
};

class QVAddressBookEntry {
public:
    QVAddressBookEntry(int type, int attribute, std::string label, std::string value, bool isPrimary);
    static std::shared_ptr<QVAddressBookEntry> entryWithType(int type, int attribute, std::string label,
                                                             std::string value, bool isPrimary);

    int type() const { return type_; }
    int attribute() const { return attribute_; }
    const std::string& label() const { return label_; }
    const std::string& value() const { return value_; }
    bool isPrimary() const { return isPrimary_; }
    void setIsPrimary(bool isPrimary) { isPrimary_ = isPrimary; }

private:
    int type_;           // a QVAddressBookRecordType
    int attribute_;      // for a person, a QVAddressBookAttribute
    std::string label_;  // display label
    std::string value_;  // the record's identifier in the provider
    bool isPrimary_;     // the preferred record among those of one name and type
};

class ABAttributeEntry {
public:
    ABAttributeEntry(std::string property, bool isMultivalue, std::string label);
    static std::shared_ptr<ABAttributeEntry> attributeEntryWithProperty(std::string property,
                                                                        bool isMultivalue, std::string label);

    const std::string& property() const { return property_; }
    void setProperty(std::string property) { property_ = std::move(property); }
    bool isMultivalue() const { return isMultivalue_; }
    void setIsMultivalue(bool isMultivalue) { isMultivalue_ = isMultivalue; }
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

private:
    std::string property_;
    bool isMultivalue_;
    std::string label_;
};

using QVAddressBookRecords = std::vector<std::shared_ptr<QVAddressBookEntry>>;
// A name (lower-case) to its records, in insertion order.
using QVAddressBookEntries = std::map<std::string, QVAddressBookRecords>;
// A property name to its label.
using QVAddressBookProperties = std::map<std::string, std::string>;
