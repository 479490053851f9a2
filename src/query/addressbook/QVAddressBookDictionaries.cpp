/*
 * Builds the text of the two address-book dictionaries from the provider's collections and
 * compiles it in memory. Each load-time entry point passes its collection to
 * propertiesDictionaryText or entriesDictionaryText, which run every name and code through
 * engineEscape. initializeVirtualDictionaryFromString then writes the text as the memory file
 * "*Dela/<base>.dic", runs Compress on it and loads the resulting .bin under registeredName. The
 * .dic file is removed on every return once it is built, and .bin and .inf are removed after the
 * load attempt.
 */
#include "query/addressbook/QVAddressBookDictionaries.h"

#include "model/services/QVAppServices.h"
#include "model/services/QVStringExtensions.h"
#include "model/services/QVTextCase.h"
#include "platform/Text.h"
#include "query/JQEngine.h"
#include "query/QVNamedEntities.h"

#include <array>
#include <cstdint>
#include <vector>

namespace QVAddressBookDictionaries {

namespace {

// engineEscape puts a backslash before each of these characters, the backslash included, so a
// trailing backslash in a name cannot swallow the comma that follows it.
constexpr std::string_view kReserved = "\\,.+:/=";

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is the two bytes C3 A9
// and counts 1, so a one-letter name in any script is skipped.
size_t codePointCount(std::string_view text) {
    size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

std::string propertiesBaseName(const std::string& language) {
    return language + "_qax-addressBookProperties";
}

std::string registeredName(const std::string& baseName) {
    return "**Dela/" + baseName + ".bin";
}

std::optional<std::string> engineEscape(std::optional<std::string_view> text, bool lowercase) {
    if (!text) return std::nullopt;
    std::string value = lowercase ? QVLowercase(*text) : std::string(*text);
    // A line end would end the entry and start another one under the contact's control.
    for (char& c : value)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) c = ' ';
    // For "  Ann\n", the control character has just become a space, giving "  Ann ", and trimming
    // leaves "Ann". A value of only blanks or control characters returns nullopt, so the caller
    // drops its line.
    const size_t begin = value.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    // find_last_not_of cannot be npos here, because begin found a non-blank character.
    value = value.substr(begin, value.find_last_not_of(" \t") - begin + 1);
    if (value.find_first_of(kReserved) == std::string::npos) return value;
    std::string escaped;
    escaped.reserve(value.size() * 2);
    for (char c : value) {
        // For example, "a.b" becomes "a\.b".
        if (kReserved.find(c) != std::string_view::npos) escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

std::string namedEntityCode(int type) {
    switch (type) {
        case QVAddressBookPerson:
        case QVAddressBookGroup:
        case QVAddressBookOrganization:
            // The `::` is needed because this function's own name hides the global one.
            return ::namedEntityCode(type);  // record kinds are named-entity codes
        default:
            return {};
    }
}

std::string propertiesDictionaryText(const QVAddressBookProperties& properties) {
    std::string text;
    for (const auto& [property, label] : properties) {
        std::optional<std::string> name = engineEscape(property, true);
        std::optional<std::string> code = engineEscape(label, false);
        // A property or label that is empty after trimming drops that line. Property "Phone" with
        // label "Tel" gives "phone,.N+Tel+Att", with only the property lower-cased.
        if (!name || !code) continue;
        text += *name + ",.N+" + *code + "+Att\n";
    }
    return text;
}

std::string entriesDictionaryText(const QVAddressBookEntries& entries,
                                  const std::set<std::string>& blacklist) {
    static constexpr std::array<const char*, 4> kPersonCodes = {"+FirstName", "+LastName", "+FullName",
                                                                "+NickName"};
    std::string text;
    for (const auto& [name, records] : entries) {
        // The blacklist is tested with the lower-cased name, so its keys only match when they are
        // written in lower case.
        if (codePointCount(name) <= 1 || blacklist.count(QVLowercase(name)) != 0 ||
            QVStringExtensions::onlyContainsDigits(name))
            continue;
        std::optional<std::string> form = engineEscape(name, true);
        if (!form) continue;
        // The flags allow one line per person attribute, one group line and one organisation line
        // per name, even when several records repeat a kind. Records of other types, or person
        // attributes outside 0 to 3, give no line.
        std::array<bool, 4> personDone{};
        bool groupDone = false;
        bool organizationDone = false;
        for (const auto& record : records) {
            const int type = record->type();
            const int attribute = record->attribute();
            if (type == QVAddressBookPerson && attribute >= 0 && attribute < 4 && !personDone[attribute]) {
                personDone[attribute] = true;
                // For the name "ann" with a first-name record, the line is "ann,." followed by the
                // person code and "+FirstName".
                text += *form + ",." + namedEntityCode(type) + kPersonCodes[attribute] + "\n";
            } else if ((type == QVAddressBookGroup && !groupDone) ||
                       (type == QVAddressBookOrganization && !organizationDone)) {
                (type == QVAddressBookGroup ? groupDone : organizationDone) = true;
                text += *form + ",." + namedEntityCode(type) + "\n";
            }
        }
    }
    return text;
}

bool initializeVirtualDictionaryFromString(const std::string& text, const std::string& baseFilename) {
    // An empty collection, or one whose lines were all filtered out, fails here before any memory
    // file exists.
    if (text.empty()) return false;
    // The byte-order mark and the text, UTF-16 little-endian, as Compress reads a dictionary.
    const std::vector<std::uint8_t> bytes =
        platform::utf16LittleEndianBytes(text, platform::ByteOrderMark::Present);
    const std::string dic = "*Dela/" + baseFilename + ".dic";
    const std::string bin = "*Dela/" + baseFilename + ".bin";
    const std::string inf = "*Dela/" + baseFilename + ".inf";
    JQEVirtualFile::setStdOutFile(std::nullopt, true);
    // The memory file uses `bytes` in place: it must be gone before they are.
    struct DicRemover {
        // Refers to `dic`, which is declared earlier and so is still alive when the destructor
        // runs.
        const std::string& name;
        ~DicRemover() { JQEVirtualFile::deleteMemFile(name); }
    } remover{dic};
    // On failure the remover still deletes whatever was registered under the .dic name.
    if (!JQEVirtualFile::buildMemFileFromData(dic, bytes, true)) return false;

    // Because of short-circuiting, the .bin is only loaded when Compress returned 0.
    bool ok = JQEngine::compress(dic, false) == 0 &&
              JQEVirtualFile::loadVirtualDictionary(registeredName(baseFilename), bin, false);
    JQEVirtualFile::deleteMemFile(bin);
    JQEVirtualFile::deleteMemFile(inf);
    return ok;
}

bool initializeEngineAddressBookPropertiesDictionary(const std::string& language,
                                                     const QVAddressBookProperties* properties) {
    if (properties == nullptr) return false;
    return initializeVirtualDictionaryFromString(propertiesDictionaryText(*properties),
                                                 propertiesBaseName(language));
}

bool initializeEngineAddressBookEntriesDictionary(const std::string& language,
                                                  const QVAddressBookEntries* entries) {
    if (entries == nullptr) return false;
    std::set<std::string> blacklist;
    // Only the dictionary's keys are used. A missing resource, or one that is not a dictionary,
    // leaves the blacklist empty, so only the length and digit tests filter names.
    std::optional<platform::Value> list =
        QVAppServices::dictionaryFromPListInResource(language + "_addressbook_blacklist");
    if (list && list->isDictionary())
        for (const auto& [name, ignored] : list->asDictionary()) blacklist.insert(name);
    // Unlike the properties dictionary, the entries base name does not depend on the language.
    return initializeVirtualDictionaryFromString(entriesDictionaryText(*entries, blacklist),
                                                 kEntriesBaseName);
}

}  // namespace QVAddressBookDictionaries
