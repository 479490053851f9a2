/*
 * Constructors and shared-pointer factories for the two address-book record types. Each factory
 * moves its strings into the constructor through make_shared. Because records are held by
 * shared_ptr, a setIsPrimary call made through one pointer is seen by every collection that holds
 * the same record.
 */
#include "query/addressbook/QVAddressBookEntry.h"

QVAddressBookEntry::QVAddressBookEntry(int type, int attribute, std::string label, std::string value,
                                       bool isPrimary)
    : type_(type),
      attribute_(attribute),
      label_(std::move(label)),
      value_(std::move(value)),
      isPrimary_(isPrimary) {}

// Returns a new record each call. Equal arguments still give distinct objects, each with its own
// primary mark.
std::shared_ptr<QVAddressBookEntry> QVAddressBookEntry::entryWithType(int type, int attribute,
                                                                      std::string label, std::string value,
                                                                      bool isPrimary) {
    return std::make_shared<QVAddressBookEntry>(type, attribute, std::move(label), std::move(value),
                                                isPrimary);
}

ABAttributeEntry::ABAttributeEntry(std::string property, bool isMultivalue, std::string label)
    : property_(std::move(property)), isMultivalue_(isMultivalue), label_(std::move(label)) {}

std::shared_ptr<ABAttributeEntry> ABAttributeEntry::attributeEntryWithProperty(std::string property,
                                                                               bool isMultivalue,
                                                                               std::string label) {
    return std::make_shared<ABAttributeEntry>(std::move(property), isMultivalue, std::move(label));
}
