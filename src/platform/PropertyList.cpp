#include "platform/PropertyList.h"

#include "platform/Files.h"

#include <plist/plist.h>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace platform {
namespace {

// Property-list dates count seconds from 2001-01-01T00:00:00Z.
constexpr std::int64_t kReferenceDateOffset = 978307200;  // seconds from 1970 to 2001

struct PlistDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct MallocDeleter {
    void operator()(char* p) const { std::free(p); }
};
using MallocString = std::unique_ptr<char, MallocDeleter>;

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

// Builds the libplist tree of value; nullptr (and *error) when the tree cannot be represented.
PlistPtr toNode(const Value& value, std::string* error) {
    using Type = Value::Type;
    switch (value.type()) {
        case Type::Null:
            setError(error, "a null value has no property-list form");
            return nullptr;
        case Type::Bool:
            return PlistPtr(plist_new_bool(value.boolean() ? 1 : 0));
        case Type::Integer:
            return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(value.integer())));
        case Type::Real:
            return PlistPtr(plist_new_real(value.real()));
        case Type::String:
            return PlistPtr(plist_new_string(value.string().c_str()));
        case Type::Data: {
            const auto& bytes = value.bytes();
            return PlistPtr(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        case Type::Date: {
            auto micros =
                std::chrono::duration_cast<std::chrono::microseconds>(value.date().time_since_epoch())
                    .count();
            std::int64_t fromReference = micros - kReferenceDateOffset * 1000000;
            std::int64_t seconds = fromReference / 1000000;
            std::int64_t usec = fromReference % 1000000;
            if (usec < 0) {
                usec += 1000000;
                seconds -= 1;
            }
            if (seconds < std::numeric_limits<std::int32_t>::min() ||
                seconds > std::numeric_limits<std::int32_t>::max()) {
                setError(error, "date out of the property-list range");
                return nullptr;
            }
            return PlistPtr(
                plist_new_date(static_cast<std::int32_t>(seconds), static_cast<std::int32_t>(usec)));
        }
        case Type::Array: {
            PlistPtr array(plist_new_array());
            for (const Value& item : value.asArray()) {
                PlistPtr node = toNode(item, error);
                if (!node) return nullptr;
                plist_array_append_item(array.get(), node.release());
            }
            return array;
        }
        case Type::Dictionary: {
            PlistPtr dict(plist_new_dict());
            for (const auto& [key, item] : value.asDictionary()) {
                PlistPtr node = toNode(item, error);
                if (!node) return nullptr;
                plist_dict_set_item(dict.get(), key.c_str(), node.release());
            }
            return dict;
        }
    }
    return nullptr;
}

std::optional<Value> fromNode(plist_t node, std::string* error) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            return Value(static_cast<long long>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            // With its length: a string may hold U+0000.
            std::uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            return Value(s ? std::string(s, length) : std::string());
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            MallocString owned(bytes);
            return Value::data(bytes, bytes ? length : 0);
        }
        case PLIST_DATE: {
            std::int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            auto since1970 = std::chrono::seconds(std::int64_t{sec} + kReferenceDateOffset) +
                             std::chrono::microseconds(usec);
            return Value(Value::Date(std::chrono::duration_cast<Value::Date::duration>(since1970)));
        }
        case PLIST_UID: {
            std::uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            Value::Dictionary reference;
            reference.emplace("CF$UID", Value(static_cast<long long>(uid)));
            return Value(std::move(reference));
        }
        case PLIST_ARRAY: {
            Value::Array array;
            plist_array_iter it = nullptr;
            plist_array_new_iter(node, &it);
            for (;;) {
                plist_t item = nullptr;
                plist_array_next_item(node, it, &item);
                if (!item) break;
                auto converted = fromNode(item, error);
                if (!converted) {
                    std::free(it);
                    return std::nullopt;
                }
                array.push_back(std::move(*converted));
            }
            std::free(it);
            return Value(std::move(array));
        }
        case PLIST_DICT: {
            Value::Dictionary dict;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                plist_t item = nullptr;
                plist_dict_next_item(node, it, nullptr, &item);
                if (!item) break;
                // Keys holding U+0000 were refused before the tree was built (binaryKeysAreSound).
                char* key = nullptr;
                plist_get_key_val(plist_dict_item_get_key(item), &key);
                MallocString ownedKey(key);
                auto converted = fromNode(item, error);
                if (!converted) {
                    std::free(it);
                    return std::nullopt;
                }
                dict.insert_or_assign(std::string(key ? key : ""), std::move(*converted));
            }
            std::free(it);
            return Value(std::move(dict));
        }
        default:
            setError(error, "unsupported property-list node");
            return std::nullopt;
    }
}

std::uint64_t bigEndian(const unsigned char* p, unsigned size) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

// The library cannot hand out a dictionary key with its length, and a key holding U+0000 trips its
// consistency check (the process aborts). Binary lists are therefore walked first: every object the
// offset table names is bounds-checked, and a list whose dictionary keys hold U+0000 is refused.
bool binaryKeysAreSound(std::string_view bytes, std::string* error) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    auto damaged = [&](const char* why) {
        setError(error, std::string("damaged property list: ") + why);
        return false;
    };
    if (size < 8 + 32) return damaged("too short");
    const unsigned char* trailer = data + size - 32;
    const unsigned offsetSize = trailer[6];
    const unsigned refSize = trailer[7];
    const std::uint64_t objects = bigEndian(trailer + 8, 8);
    const std::uint64_t tableOffset = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return damaged("bad trailer");
    if (tableOffset >= size - 32 || objects > (size - 32 - tableOffset) / offsetSize)
        return damaged("bad offset table");
    const std::size_t objectsEnd = static_cast<std::size_t>(tableOffset);

    // The element count of the object at position (low nibble, or an integer object after the marker);
    // *start receives where its contents begin.
    auto count = [&](std::size_t at, std::uint64_t* n, std::size_t* start) {
        const unsigned nibble = data[at] & 0x0F;
        if (nibble != 0x0F) {
            *n = nibble;
            *start = at + 1;
            return true;
        }
        if (at + 2 > objectsEnd || (data[at + 1] & 0xF0) != 0x10) return false;
        const unsigned width = 1u << (data[at + 1] & 0x0F);
        if (width > 8 || at + 2 + width > objectsEnd) return false;
        *n = bigEndian(data + at + 2, width);
        *start = at + 2 + width;
        return true;
    };
    auto objectOffset = [&](std::uint64_t index, std::size_t* at) {
        if (index >= objects) return false;
        const std::uint64_t offset = bigEndian(data + tableOffset + index * offsetSize, offsetSize);
        if (offset < 8 || offset >= objectsEnd) return false;
        *at = static_cast<std::size_t>(offset);
        return true;
    };
    // Offsets may repeat: each object is looked at once, so that the walk stays linear in the size.
    std::vector<bool> seen(objectsEnd, false);
    for (std::uint64_t i = 0; i < objects; ++i) {
        std::size_t at = 0;
        if (!objectOffset(i, &at)) return damaged("object offset out of range");
        if ((data[at] >> 4) != 0xD || seen[at]) continue;
        seen[at] = true;
        std::uint64_t entries = 0;
        std::size_t start = 0;
        if (!count(at, &entries, &start) || entries > (objectsEnd - start) / (2 * refSize))
            return damaged("dictionary out of range");
        for (std::uint64_t k = 0; k < entries; ++k) {
            std::size_t key = 0;
            if (!objectOffset(bigEndian(data + start + k * refSize, refSize), &key))
                return damaged("key out of range");
            const unsigned type = data[key] >> 4;
            // The library refuses keys that are not strings.
            if ((type != 0x5 && type != 0x6) || seen[key]) continue;
            seen[key] = true;
            std::uint64_t characters = 0;
            std::size_t text = 0;
            if (!count(key, &characters, &text)) return damaged("key out of range");
            const std::uint64_t width = type == 0x5 ? 1 : 2;
            if (characters > (objectsEnd - text) / width) return damaged("key out of range");
            for (std::uint64_t c = 0; c < characters; ++c) {
                const unsigned char* unit = data + text + c * width;
                if (unit[0] == 0 && (width == 1 || unit[1] == 0)) return damaged("a key holds U+0000");
            }
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> serializePropertyList(const Value& value, PlistFormat format, std::string* error) {
    PlistPtr root = toNode(value, error);
    if (!root) return std::nullopt;
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == PlistFormat::Xml)
        plist_to_xml(root.get(), &bytes, &length);
    else
        plist_to_bin(root.get(), &bytes, &length);
    MallocString owned(bytes);
    if (!bytes) {
        setError(error, "the property list could not be encoded");
        return std::nullopt;
    }
    return std::string(bytes, length);
}

std::optional<Value> parsePropertyList(std::string_view bytes, std::string* error) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        setError(error, bytes.empty() ? "empty property list" : "property list too large");
        return std::nullopt;
    }
    plist_t root = nullptr;
    auto length = static_cast<std::uint32_t>(bytes.size());
    if (plist_is_binary(bytes.data(), length)) {
        if (!binaryKeysAreSound(bytes, error)) return std::nullopt;
        plist_from_bin(bytes.data(), length, &root);
    } else
        plist_from_xml(bytes.data(), length, &root);
    PlistPtr owned(root);
    if (!root) {
        setError(error, "damaged property list");
        return std::nullopt;
    }
    return fromNode(root, error);
}

std::optional<Value> readPropertyListFile(const std::filesystem::path& path, std::string* error) {
    auto bytes = readWholeFile(path, error);
    if (!bytes) return std::nullopt;
    auto value = parsePropertyList(*bytes, error);
    if (!value && error) *error = path.string() + ": " + *error;
    return value;
}

bool writePropertyListFile(const std::filesystem::path& path, const Value& value, PlistFormat format,
                           std::string* error) {
    auto bytes = serializePropertyList(value, format, error);
    if (!bytes) return false;
    return writeFileAtomically(path, *bytes, error);
}

}  // namespace platform
