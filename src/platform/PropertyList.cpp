/*
 * Connects the property-list readers and writers to budgets and files. Tally's refusals write a
 * message to the caller's error string, when one is given, and return false, so a check can be
 * chained or returned directly. measure counts a Value's objects, bytes and depth, and
 * serializePropertyList holds freshly written bytes to the budget a later reader will apply.
 * parsePropertyList checks for empty and oversized input, then picks the binary or XML reader by
 * header; the file functions wrap these with reading, atomic writing and path-prefixed errors, and
 * readSettingsFile sets unusable settings files aside.
 */
#include "platform/PropertyList.h"

#include "platform/Files.h"
#include "platform/PropertyListFormats.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {
namespace plist {

// The message names the budget's limit: with the default of 1 << 18 objects it reads "property
// list too large: more than 262144 values and keys".
bool Tally::tooManyObjects() {
    return tooLarge("more than " + std::to_string(budget_.objects) + " values and keys");
}

bool Tally::tooManyBytes() {
    return tooLarge("more than " + std::to_string(budget_.bytes) + " bytes of text and data");
}

// A depth equal to the budget passes: with 256, depth 256 is accepted and 257 fails. Too deep
// counts as damage, not as too large.
bool Tally::enter(int depth) {
    if (depth <= budget_.depth) return true;
    return damaged("nested too deeply (more than " + std::to_string(budget_.depth) + " levels)");
}

// Always returns false; with a null error pointer the message is dropped.
bool Tally::damaged(std::string_view why) {
    if (error_) *error_ = "damaged property list: " + std::string(why);
    return false;
}

bool Tally::tooLarge(std::string why) {
    if (error_) *error_ = "property list too large: " + why;
    return false;
}

namespace {

// The whole microseconds a Value::Date holds on either side of 1970.
constexpr std::int64_t kMicrosLimit =
    std::chrono::duration_cast<std::chrono::microseconds>(Value::Date::duration::max()).count();
// Guarantees that negating the largest count stays within the duration's minimum, so the symmetric
// range check in dateFromUnixMicros only admits representable values.
static_assert(-kMicrosLimit >=
              std::chrono::duration_cast<std::chrono::microseconds>(Value::Date::duration::min()).count());

}  // namespace

// Values outside ±kMicrosLimit give nullopt instead of overflowing the cast.
std::optional<Value::Date> dateFromUnixMicros(std::int64_t micros) {
    if (micros > kMicrosLimit || micros < -kMicrosLimit) return std::nullopt;
    return Value::Date(std::chrono::duration_cast<Value::Date::duration>(std::chrono::microseconds(micros)));
}

// floor rounds toward the past, so half a microsecond before 1970 gives -1. The clamp keeps every
// result inside the range dateFromUnixMicros accepts.
std::int64_t unixMicros(Value::Date date) {
    return std::max(std::chrono::floor<std::chrono::microseconds>(date.time_since_epoch()).count(),
                    -kMicrosLimit);
}

// Precondition: *at < text.size(). On success *at moves past the whole sequence; on any failure it
// is left where it was.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t* at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(*at);
    if (lead < 0x80) {
        ++*at;
        return lead;
    }
    int length = 0;
    char32_t c = 0, least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused before any continuation byte is read.
    if (text.size() - *at < static_cast<std::size_t>(length)) return std::nullopt;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(*at + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF (F4 90 80 80
    // gives 0x110000) and UTF-16 surrogates.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    *at += static_cast<std::size_t>(length);
    return c;
}

bool setWriteError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

}  // namespace plist

namespace {

// Each value counts as one object, and each dictionary key as one more with its bytes. Depth is
// the number of containers along the path, so a lone leaf leaves 0 and [[1]] gives 2.
void measure(const Value& value, int depth, PropertyListSize* size) {
    ++size->objects;
    switch (value.type()) {
        case Value::Type::String:
            size->bytes += value.string().size();
            return;
        case Value::Type::Data:
            size->bytes += value.bytes().size();
            return;
        case Value::Type::Array:
            size->depth = std::max(size->depth, depth + 1);
            for (const Value& item : value.asArray()) measure(item, depth + 1, size);
            return;
        case Value::Type::Dictionary:
            size->depth = std::max(size->depth, depth + 1);
            for (const auto& [key, item] : value.asDictionary()) {
                ++size->objects;
                size->bytes += key.size();
                measure(item, depth + 1, size);
            }
            return;
        default:
            return;
    }
}

}  // namespace

PropertyListSize measurePropertyList(const Value& value) {
    PropertyListSize size;
    measure(value, 0, &size);
    return size;
}

bool fitsBudget(const PropertyListSize& size, const PropertyListBudget& budget) {
    return size.depth <= budget.depth && size.objects <= budget.objects && size.bytes <= budget.bytes;
}

PropertyListSize measureWrittenPropertyList(const Value& value, PlistFormat format) {
    PropertyListSize size = measurePropertyList(value);
    // Only XML adds the writer's fixed markup; the binary writer puts nothing around the tree that
    // a reader counts.
    if (format == PlistFormat::Xml) {
        size.objects += plist::kXmlWrittenMarkup.objects;
        size.bytes += plist::kXmlWrittenMarkup.bytes;
    }
    return size;
}

std::optional<std::string> serializePropertyList(const Value& value, PlistFormat format, std::string* error,
                                                 const std::optional<PropertyListBudget>& readerBudget) {
    auto bytes =
        format == PlistFormat::Xml ? plist::writeXml(value, error) : plist::writeBinary(value, error);
    // A writer failure, or a call without a reader budget, returns as it is.
    if (!bytes || !readerBudget) return bytes;
    // What its reader would refuse, with the words the reader would use.
    plist::Tally tally(*readerBudget, error);
    const PropertyListSize size = measureWrittenPropertyList(value, format);
    // The first failing check writes the message; later checks are not run.
    if (bytes->size() > readerBudget->fileBytes) {
        tally.tooLarge("larger than " + std::to_string(readerBudget->fileBytes) + " bytes");
        return std::nullopt;
    }
    if (!tally.addObjects(size.objects) || !tally.addBytes(size.bytes) || !tally.enter(size.depth))
        return std::nullopt;
    return bytes;
}

std::optional<Value> parsePropertyList(std::string_view bytes, std::string* error,
                                       const PropertyListBudget& budget) {
    plist::Tally tally(budget, error);
    if (bytes.empty()) {
        tally.damaged("empty");
        return std::nullopt;
    }
    if (bytes.size() > budget.fileBytes) {
        tally.tooLarge("larger than " + std::to_string(budget.fileBytes) + " bytes");
        return std::nullopt;
    }
    // Anything that does not start with the binary header goes to the XML reader.
    if (bytes.starts_with(plist::kBinaryHeader)) return plist::readBinary(bytes, tally);
    return plist::readXml(bytes, tally);
}

std::optional<Value> readPropertyListFile(const std::filesystem::path& path, std::string* error,
                                          const PropertyListBudget& budget) {
    auto bytes = readRegularFile(path, budget.fileBytes, error);
    if (!bytes) return std::nullopt;
    auto value = parsePropertyList(*bytes, error, budget);
    // Only a parse failure gets the path prefix, e.g. "a.plist: damaged property list: empty";
    // readRegularFile's own messages stay as it wrote them.
    if (!value && error) *error = path.string() + ": " + *error;
    return value;
}

SettingsFile readSettingsFile(const OwnFolder& folder, std::string_view name,
                              const PropertyListBudget& budget) {
    OwnFolder::Read read = folder.read(name, budget.fileBytes);
    SettingsFile file{{}, read.found, std::move(read.why), read.stamp};
    // An empty file is a person's fresh start (a file made to be linked), not damage.
    if (read.found != OwnFolder::Found::File || read.bytes.empty()) return file;
    std::string why;
    // The parse message is kept in a local string, so it becomes the set-aside reason.
    auto value = parsePropertyList(read.bytes, &why, budget);
    // Settings are saved as XML: a binary file holding text XML cannot carry would make every save
    // fail. What was read as XML is text XML carries.
    const bool saveable =
        value && value->isDictionary() &&
        (!read.bytes.starts_with(plist::kBinaryHeader) || plist::xmlHoldsEveryText(*value, &why));
    if (saveable) {
        file.settings = std::move(value->asDictionary());
        return file;
    }
    file.found = OwnFolder::Found::SetAside;
    // A list that parsed but is not a dictionary is reported as such; otherwise the reason is the
    // parse or text check's message. file.why becomes whatever setAsideDamaged returns.
    file.why = folder.setAsideDamaged(name, value && !value->isDictionary() ? "not a dictionary" : why);
    return file;
}

bool writePropertyListFile(const std::filesystem::path& path, const Value& value, PlistFormat format,
                           std::string* error, const std::optional<PropertyListBudget>& readerBudget) {
    auto bytes = serializePropertyList(value, format, error, readerBudget);
    if (!bytes) return false;
    // When serialization fails, nothing is written and the existing file stays as it was.
    return writeFileAtomically(path, *bytes, error);
}

}  // namespace platform
