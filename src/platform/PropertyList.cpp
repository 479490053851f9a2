#include "platform/PropertyList.h"

#include "platform/Files.h"

#include <plist/plist.h>
#include <cstdlib>
#include <limits>
#include <memory>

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
        case PLIST_STRING:
        case PLIST_KEY: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            MallocString owned(s);
            return Value(std::string(s ? s : ""));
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
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                MallocString ownedKey(key);
                if (!item) break;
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
    if (plist_is_binary(bytes.data(), length))
        plist_from_bin(bytes.data(), length, &root);
    else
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
