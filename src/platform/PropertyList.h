// Property lists: a Value as XML or binary property-list bytes, and as a file written atomically. One
// reader per form builds the Values itself and counts what it builds against a budget as it goes
// (PropertyListXml.cpp, PropertyListBinary.cpp), so that what is measured is what is built; each reader
// of a file from outside gives the budget its file needs. A null Value has no property-list form;
// writing one anywhere in the tree fails. Both forms keep dates to the microsecond.
#pragma once

#include "platform/OwnFolder.h"
#include "platform/Value.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class PlistFormat { Xml, Binary };

// Arrays and dictionaries nest at most this deep; a deeper list is damaged, and a deeper Value is not
// written. Settings and archives nest a few levels; the limit keeps every reader's recursion small.
inline constexpr int kPropertyListMaxNesting = 256;

// The largest property-list file read unless its reader allows less.
inline constexpr std::size_t kPropertyListFileMaxBytes = std::size_t{64} << 20;

// What one list may cost its reader. A list that needs more is refused at the object that goes past the
// budget, before anything larger is built; nothing of it is kept. The defaults serve the lists that have no
// budget of their own (bundle and resource lists, archives, queued items with their attachments): far
// more values than any of them holds, and room for large data. In XML, markup costs too: each attribute,
// and each other piece of markup the XML parser reports (the declaration, a document type, a comment, an
// instruction, the opening or the end of a CDATA section), counts as a value, with its bytes (an
// attribute's name and value, a document type's name and identifiers, the others as they stand); white
// space counts nothing.
struct PropertyListBudget {
    std::size_t fileBytes = kPropertyListFileMaxBytes;  // the list's own bytes
    std::uint64_t objects = std::uint64_t{1} << 18;     // values and dictionary keys built, and markup
    std::uint64_t bytes = std::uint64_t{128} << 20;     // UTF-8 of the strings and keys, data, and markup
    int depth = kPropertyListMaxNesting;                // arrays and dictionaries along one path
};

// A built tree as the readers count it against a budget: a binary object reached by several references
// counts once for each, as it is built once for each.
struct PropertyListSize {
    int depth = 0;  // arrays and dictionaries along the longest path; 0 for a single leaf
    std::uint64_t objects = 0;
    std::uint64_t bytes = 0;
};
PropertyListSize measurePropertyList(const Value& value);
bool fitsBudget(const PropertyListSize& size, const PropertyListBudget& budget);
// What a reader counts of the bytes serializePropertyList writes of value: its tree, and in XML the
// markup the writer puts around it.
PropertyListSize measureWrittenPropertyList(const Value& value, PlistFormat format);

// The property-list bytes of value, or nullopt (with *error set) when the tree holds a null, nests
// deeper than kPropertyListMaxNesting, or holds text that its form cannot carry back unchanged (text
// that is not UTF-8; in XML, control characters other than tab and line ends). With the budget its
// reader will hold the bytes to, bytes that reader would refuse are not made: nullopt, and *error says
// why as the reader would ("property list too large: ...").
std::optional<std::string> serializePropertyList(const Value& value, PlistFormat format,
                                                 std::string* error = nullptr,
                                                 const std::optional<PropertyListBudget>& readerBudget = {});

// Parses XML or binary property-list bytes (binary when they begin "bplist00"). Damaged or empty input,
// or a list past the budget, gives nullopt with *error set ("damaged property list: ..." or "property
// list too large: ..."). Binary UIDs read as {"CF$UID": n}; a dictionary holding a key twice is damaged.
std::optional<Value> parsePropertyList(std::string_view bytes, std::string* error = nullptr,
                                       const PropertyListBudget& budget = {});

// Reads a property-list file; a missing or damaged file, one that is not a regular file (a link to one
// is followed), one larger than budget.fileBytes or one past the budget gives nullopt with *error set.
std::optional<Value> readPropertyListFile(const std::filesystem::path& path, std::string* error = nullptr,
                                          const PropertyListBudget& budget = {});

// A settings file that a person may have replaced by anything (or linked, when the folder says so), read
// as a dictionary from a folder of settings (OwnFolder.h): empty when there is no file, or an empty one. A
// file whose bytes cannot be read as one within the budget (too large, damaged, no dictionary, or text that
// a settings file saved as XML cannot hold), or what is no file at all, gives the empty dictionary too and
// is set aside as damaged, so that later starts neither pay for it again nor write over it. A file that
// cannot be read for now is left as it is. why then says in one line what happened to the file, never
// what it holds.
struct SettingsFile {
    Value::Dictionary settings;
    OwnFolder::Found found = OwnFolder::Found::Missing;
    std::string why;  // for SetAside and Unreadable
    FileStamp stamp;  // of the file read
};
SettingsFile readSettingsFile(const OwnFolder& folder, std::string_view name,
                              const PropertyListBudget& budget);

// Writes a property-list file atomically (temporary file in the same folder, then rename), so that
// readers see either the old or the new content. The folder must exist. With the budget its reader will
// hold the file to, a list that reader would refuse is not written, and the file stays as it was.
bool writePropertyListFile(const std::filesystem::path& path, const Value& value,
                           PlistFormat format = PlistFormat::Xml, std::string* error = nullptr,
                           const std::optional<PropertyListBudget>& readerBudget = {});

}  // namespace platform
