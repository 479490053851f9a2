// The two address-book dictionaries of the engine analyzer: the labels of contact properties
// ("<language>_qax-addressBookProperties") and the names of contacts ("qax-addressBookEntries"),
// written as dictionary lines, compiled in memory by the engine's Compress and registered as
// "**Dela/<base>.bin" for Dico. Names come from the user's contacts, so every character that the
// dictionary syntax reserves is escaped: a name is always one entry and never its codes or a comment.
#pragma once

#include "query/addressbook/QVAddressBookEntry.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace QVAddressBookDictionaries {

inline constexpr const char* kEntriesBaseName = "qax-addressBookEntries";
// The properties dictionary's base name for a language ("en_qax-addressBookProperties").
std::string propertiesBaseName(const std::string& language);
// "**Dela/<base>.bin", the name the dictionary is registered under.
std::string registeredName(const std::string& baseName);

// Lower-cased when asked, outer spaces and tabs removed, line ends and other control characters
// made spaces, a backslash put before each of \ , . + : / = ; nothing when nothing is left.
std::optional<std::string> engineEscape(std::optional<std::string_view> text, bool lowercase);

// The entity code of a record type ("N+Contact+PR+Hum" for a person ...); "" for other types.
std::string namedEntityCode(int type);

// One line "<name>,.N+<label>+Att" per property.
std::string propertiesDictionaryText(const QVAddressBookProperties& properties);
// One line per kind of record of each name (a person's first, last, full and nickname line, one group
// and one organisation line); names of one character, of digits only or in the blacklist give none.
std::string entriesDictionaryText(const QVAddressBookEntries& entries,
                                  const std::set<std::string>& blacklist);

// Compiles the text and registers it; false (and nothing left in memory files) for an empty text or
// when compiling or registering fails.
bool initializeVirtualDictionaryFromString(const std::string& text, const std::string& baseFilename);

// What the engine analyzer runs at load time: both are false when their collection is absent (null)
// or empty. The entries' blacklist is the bundle's "<language>_addressbook_blacklist" list.
bool initializeEngineAddressBookPropertiesDictionary(const std::string& language,
                                                     const QVAddressBookProperties* properties);
bool initializeEngineAddressBookEntriesDictionary(const std::string& language,
                                                  const QVAddressBookEntries* entries);

}  // namespace QVAddressBookDictionaries
