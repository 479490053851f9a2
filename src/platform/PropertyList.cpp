#include "platform/PropertyList.h"

#include "platform/Files.h"
#include "platform/PropertyListFormats.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {
namespace plist {

bool Tally::addObjects(std::uint64_t n) {
    if (!roomForObjects(n)) return false;
    objects_ += n;
    return true;
}

bool Tally::roomForObjects(std::uint64_t n) {
    if (n <= budget_.objects && objects_ <= budget_.objects - n) return true;
    return tooLarge("more than " + std::to_string(budget_.objects) + " values and keys");
}

bool Tally::addBytes(std::uint64_t n) {
    if (!roomForBytes(n)) return false;
    bytes_ += n;
    return true;
}

bool Tally::roomForBytes(std::uint64_t n) {
    if (n <= budget_.bytes && bytes_ <= budget_.bytes - n) return true;
    return tooLarge("more than " + std::to_string(budget_.bytes) + " bytes of text and data");
}

bool Tally::enter(int depth) {
    if (depth <= budget_.depth) return true;
    return damaged("nested too deeply (more than " + std::to_string(budget_.depth) + " levels)");
}

bool Tally::damaged(std::string_view why) {
    if (error_) *error_ = "damaged property list: " + std::string(why);
    return false;
}

bool Tally::tooLarge(std::string why) {
    if (error_) *error_ = "property list too large: " + why;
    return false;
}

std::optional<Value::Date> dateFromUnixMicros(std::int64_t micros) {
    using std::chrono::microseconds;
    constexpr auto kLimit = std::chrono::duration_cast<microseconds>(Value::Date::duration::max()).count();
    if (micros > kLimit || micros < -kLimit) return std::nullopt;
    return Value::Date(std::chrono::duration_cast<Value::Date::duration>(microseconds(micros)));
}

std::int64_t unixMicros(Value::Date date) {
    return std::chrono::floor<std::chrono::microseconds>(date.time_since_epoch()).count();
}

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
    if (text.size() - *at < static_cast<std::size_t>(length)) return std::nullopt;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(*at + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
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

std::optional<std::string> serializePropertyList(const Value& value, PlistFormat format, std::string* error) {
    return format == PlistFormat::Xml ? plist::writeXml(value, error) : plist::writeBinary(value, error);
}

std::optional<Value> parsePropertyList(std::string_view bytes, std::string* error,
                                       const PropertyListBudget& budget) {
    plist::Tally tally(budget, error);
    if (bytes.empty()) {
        tally.damaged("empty");
        return std::nullopt;
    }
    if (bytes.size() > budget.fileBytes) {
        if (error)
            *error = "property list too large: larger than " + std::to_string(budget.fileBytes) + " bytes";
        return std::nullopt;
    }
    if (bytes.starts_with("bplist00")) return plist::readBinary(bytes, tally);
    return plist::readXml(bytes, tally);
}

std::optional<Value> readPropertyListFile(const std::filesystem::path& path, std::string* error,
                                          const PropertyListBudget& budget) {
    auto bytes = readRegularFile(path, budget.fileBytes, error);
    if (!bytes) return std::nullopt;
    auto value = parsePropertyList(*bytes, error, budget);
    if (!value && error) *error = path.string() + ": " + *error;
    return value;
}

Value::Dictionary readSettingsFile(const std::filesystem::path& path, const PropertyListBudget& budget,
                                   std::string* refusal) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return {};
    std::string why;
    auto value = readPropertyListFile(path, &why, budget);
    std::string unsaveable;
    // Settings are saved as XML: a binary file holding text XML cannot carry would make every save fail.
    if (value && value->isDictionary() && plist::xmlHoldsEveryText(*value, &unsaveable))
        return std::move(value->asDictionary());
    if (value) why = path.string() + ": " + (value->isDictionary() ? unsaveable : "not a dictionary");
    std::string moveError;
    const auto aside = setAsideDamagedFile(path, &moveError);
    if (refusal) *refusal = why + (aside ? "; kept as " + aside->string() : "; " + moveError);
    return {};
}

bool writePropertyListFile(const std::filesystem::path& path, const Value& value, PlistFormat format,
                           std::string* error) {
    auto bytes = serializePropertyList(value, format, error);
    if (!bytes) return false;
    return writeFileAtomically(path, *bytes, error);
}

}  // namespace platform
