#include "platform/PropertyList.h"

#include "platform/Files.h"
#include "platform/LoadedLibrary.h"

#include <expat.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace platform {
namespace {

// Property-list dates count seconds from 2001-01-01T00:00:00Z.
constexpr std::int64_t kReferenceDateOffset = 978307200;  // seconds from 1970 to 2001

// libplist's functions, from the library opened with dlopen the first time a property list is read or
// written rather than linked: a converter query reads none, and every process would otherwise load the
// library, and the maths library it pulls in, at start.
#define QV_PLIST_FUNCTIONS(X) \
    X(array_append_item)      \
    X(array_new_iter)         \
    X(array_next_item)        \
    X(dict_item_get_key)      \
    X(dict_new_iter)          \
    X(dict_next_item)         \
    X(dict_set_item)          \
    X(free)                   \
    X(from_bin)               \
    X(from_xml)               \
    X(get_bool_val)           \
    X(get_data_val)           \
    X(get_date_val)           \
    X(get_key_val)            \
    X(get_node_type)          \
    X(get_real_val)           \
    X(get_string_ptr)         \
    X(get_uid_val)            \
    X(get_uint_val)           \
    X(is_binary)              \
    X(new_array)              \
    X(new_bool)               \
    X(new_data)               \
    X(new_date)               \
    X(new_dict)               \
    X(new_real)               \
    X(new_string)             \
    X(new_uint)               \
    X(to_bin)                 \
    X(to_xml)

struct PlistLibrary {
#define QV_PLIST_POINTER(name) decltype(&::plist_##name) name = nullptr;
    QV_PLIST_FUNCTIONS(QV_PLIST_POINTER)
#undef QV_PLIST_POINTER
};

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

// The process's table, opened on the first call and kept; null with *error naming what is missing.
const PlistLibrary* plistLibrary(std::string* error) {
    static std::string failure;
    static const PlistLibrary* const table = []() -> const PlistLibrary* {
        LoadedLibrary library;
        auto functions = std::make_unique<PlistLibrary>();
        // The library file of the version built against.
        if (!library.open(QV_PLIST_FILE, &failure)) return nullptr;
#define QV_PLIST_RESOLVE(name) \
    if (!library.resolve("plist_" #name, functions->name, &failure)) return nullptr;
        QV_PLIST_FUNCTIONS(QV_PLIST_RESOLVE)
#undef QV_PLIST_RESOLVE
        return functions.release();
    }();
    if (!table) setError(error, "property lists cannot be read or written: " + failure);
    return table;
}

struct PlistDeleter {
    void operator()(void* node) const { plistLibrary(nullptr)->free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct MallocDeleter {
    void operator()(char* p) const { std::free(p); }
};
using MallocString = std::unique_ptr<char, MallocDeleter>;

// Builds the libplist tree of value; nullptr (and *error) when the tree cannot be represented, or
// nests deeper than any reader accepts.
PlistPtr toNode(const PlistLibrary& pl, const Value& value, std::string* error, int depth = 1) {
    using Type = Value::Type;
    if ((value.isArray() || value.isDictionary()) && depth > kPropertyListMaxNesting) {
        setError(error, "the property list nests too deeply");
        return nullptr;
    }
    switch (value.type()) {
        case Type::Null:
            setError(error, "a null value has no property-list form");
            return nullptr;
        case Type::Bool:
            return PlistPtr(pl.new_bool(value.boolean() ? 1 : 0));
        case Type::Integer:
            return PlistPtr(pl.new_uint(static_cast<std::uint64_t>(value.integer())));
        case Type::Real:
            return PlistPtr(pl.new_real(value.real()));
        case Type::String:
            return PlistPtr(pl.new_string(value.string().c_str()));
        case Type::Data: {
            const auto& bytes = value.bytes();
            return PlistPtr(pl.new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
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
            return PlistPtr(pl.new_date(static_cast<std::int32_t>(seconds), static_cast<std::int32_t>(usec)));
        }
        case Type::Array: {
            PlistPtr array(pl.new_array());
            for (const Value& item : value.asArray()) {
                PlistPtr node = toNode(pl, item, error, depth + 1);
                if (!node) return nullptr;
                pl.array_append_item(array.get(), node.release());
            }
            return array;
        }
        case Type::Dictionary: {
            PlistPtr dict(pl.new_dict());
            for (const auto& [key, item] : value.asDictionary()) {
                PlistPtr node = toNode(pl, item, error, depth + 1);
                if (!node) return nullptr;
                pl.dict_set_item(dict.get(), key.c_str(), node.release());
            }
            return dict;
        }
    }
    return nullptr;
}

// The bytes were checked for depth before the library read them; the conversion checks again so that
// its own recursion stays bounded whatever the library made of them. Its refusal names the library's
// tree, so that a check letting through more than the library can take stands out.
std::optional<Value> fromNode(const PlistLibrary& pl, plist_t node, std::string* error, int depth = 1) {
    const plist_type type = pl.get_node_type(node);
    if ((type == PLIST_ARRAY || type == PLIST_DICT) && depth > kPropertyListMaxNesting) {
        setError(error, "damaged property list: its tree nests too deeply");
        return std::nullopt;
    }
    switch (type) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            pl.get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            std::uint64_t u = 0;
            pl.get_uint_val(node, &u);
            return Value(static_cast<long long>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            pl.get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            // With its length: a string may hold U+0000.
            std::uint64_t length = 0;
            const char* s = pl.get_string_ptr(node, &length);
            return Value(s ? std::string(s, length) : std::string());
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t length = 0;
            pl.get_data_val(node, &bytes, &length);
            MallocString owned(bytes);
            return Value::data(bytes, bytes ? length : 0);
        }
        case PLIST_DATE: {
            std::int32_t sec = 0, usec = 0;
            pl.get_date_val(node, &sec, &usec);
            auto since1970 = std::chrono::seconds(std::int64_t{sec} + kReferenceDateOffset) +
                             std::chrono::microseconds(usec);
            return Value(Value::Date(std::chrono::duration_cast<Value::Date::duration>(since1970)));
        }
        case PLIST_UID: {
            std::uint64_t uid = 0;
            pl.get_uid_val(node, &uid);
            Value::Dictionary reference;
            reference.emplace("CF$UID", Value(static_cast<long long>(uid)));
            return Value(std::move(reference));
        }
        case PLIST_ARRAY: {
            Value::Array array;
            plist_array_iter it = nullptr;
            pl.array_new_iter(node, &it);
            for (;;) {
                plist_t item = nullptr;
                pl.array_next_item(node, it, &item);
                if (!item) break;
                auto converted = fromNode(pl, item, error, depth + 1);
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
            pl.dict_new_iter(node, &it);
            for (;;) {
                plist_t item = nullptr;
                pl.dict_next_item(node, it, nullptr, &item);
                if (!item) break;
                // Keys holding U+0000 were refused before the tree was built (BinaryList).
                char* key = nullptr;
                pl.get_key_val(pl.dict_item_get_key(item), &key);
                MallocString ownedKey(key);
                auto converted = fromNode(pl, item, error, depth + 1);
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

// A binary list as the library will read it, walked before the library sees it. The library cannot
// hand out a dictionary key with its length, and a key holding U+0000 trips its consistency check (the
// process aborts); it builds and frees its tree recursively, so a deep list overflows the stack; and it
// copies an object once per reference, so a few hundred bytes of shared references expand to billions
// of objects. Every object the offset table names is bounds-checked, and a list with such keys, deeper
// nesting than kPropertyListMaxNesting or more than kMaxExpandedObjects objects is refused.
class BinaryList {
public:
    // Objects the library may make of one list, shared references counted each time.
    static constexpr std::uint64_t kMaxExpandedObjects = 1u << 20;

    BinaryList(std::string_view bytes, std::string* error)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()), error_(error) {}

    bool isSound() {
        if (size_ < 8 + 32) return damaged("too short");
        const unsigned char* trailer = data_ + size_ - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objects_ = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        tableOffset_ = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return damaged("bad trailer");
        if (tableOffset_ >= size_ - 32 || objects_ > (size_ - 32 - tableOffset_) / offsetSize_)
            return damaged("bad offset table");
        objectsEnd_ = static_cast<std::size_t>(tableOffset_);
        if (!keysAreSound()) return false;
        measured_.assign(static_cast<std::size_t>(objects_), Measure{});
        std::uint64_t total = 0;
        return measure(top, 1, &total);
    }

private:
    bool damaged(const char* why) {
        setError(error_, std::string("damaged property list: ") + why);
        return false;
    }

    // The element count of the object at position (low nibble, or an integer object after the
    // marker); *start receives where its contents begin.
    bool count(std::size_t at, std::uint64_t* n, std::size_t* start) const {
        const unsigned nibble = data_[at] & 0x0F;
        if (nibble != 0x0F) {
            *n = nibble;
            *start = at + 1;
            return true;
        }
        if (at + 2 > objectsEnd_ || (data_[at + 1] & 0xF0) != 0x10) return false;
        const unsigned width = 1u << (data_[at + 1] & 0x0F);
        if (width > 8 || at + 2 + width > objectsEnd_) return false;
        *n = bigEndian(data_ + at + 2, width);
        *start = at + 2 + width;
        return true;
    }

    bool objectOffset(std::uint64_t index, std::size_t* at) const {
        if (index >= objects_) return false;
        const std::uint64_t offset = bigEndian(data_ + tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= objectsEnd_) return false;
        *at = static_cast<std::size_t>(offset);
        return true;
    }

    // The references a container holds (a dictionary's keys, then its values); false when the object
    // is no container.
    bool references(std::size_t at, std::uint64_t* n, std::size_t* start) const {
        const unsigned type = data_[at] >> 4;
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD) return false;
        if (!count(at, n, start)) return false;
        if (type == 0xD) *n *= 2;
        return true;
    }

    bool keysAreSound() {
        // Offsets may repeat: each object is looked at once, so that the walk stays linear in the size.
        std::vector<bool> seen(objectsEnd_, false);
        for (std::uint64_t i = 0; i < objects_; ++i) {
            std::size_t at = 0;
            if (!objectOffset(i, &at)) return damaged("object offset out of range");
            if ((data_[at] >> 4) != 0xD || seen[at]) continue;
            seen[at] = true;
            std::uint64_t entries = 0;
            std::size_t start = 0;
            if (!count(at, &entries, &start) || entries > (objectsEnd_ - start) / (2 * refSize_))
                return damaged("dictionary out of range");
            for (std::uint64_t k = 0; k < entries; ++k) {
                std::size_t key = 0;
                if (!objectOffset(bigEndian(data_ + start + k * refSize_, refSize_), &key))
                    return damaged("key out of range");
                const unsigned type = data_[key] >> 4;
                // The library refuses keys that are not strings.
                if ((type != 0x5 && type != 0x6) || seen[key]) continue;
                seen[key] = true;
                std::uint64_t characters = 0;
                std::size_t text = 0;
                if (!count(key, &characters, &text)) return damaged("key out of range");
                const std::uint64_t width = type == 0x5 ? 1 : 2;
                if (characters > (objectsEnd_ - text) / width) return damaged("key out of range");
                for (std::uint64_t c = 0; c < characters; ++c) {
                    const unsigned char* unit = data_ + text + c * width;
                    if (unit[0] == 0 && (width == 1 || unit[1] == 0)) return damaged("a key holds U+0000");
                }
            }
        }
        return true;
    }

    // Adds to *total the objects the library makes of the object at index, met at depth (the top at 1).
    // An object is measured once, for the objects it expands to and the containers along its longest
    // path down; a later meeting, on a path of another length, is checked with those. The recursion is
    // bounded by the nesting limit, which a cycle reaches too.
    bool measure(std::uint64_t index, int depth, std::uint64_t* total) {
        std::size_t at = 0;
        if (!objectOffset(index, &at)) return damaged("reference out of range");
        Measure& measured = measured_[static_cast<std::size_t>(index)];
        if (measured.expanded == 0) {
            std::uint64_t entries = 0;
            std::size_t start = 0;
            Measure own{1, 0};
            if (references(at, &entries, &start)) {
                if (depth > kPropertyListMaxNesting) return damaged("nested too deeply");
                if (entries > (objectsEnd_ - start) / refSize_) return damaged("container out of range");
                int below = 0;
                for (std::uint64_t k = 0; k < entries; ++k) {
                    const std::uint64_t child = bigEndian(data_ + start + k * refSize_, refSize_);
                    if (!measure(child, depth + 1, &own.expanded)) return false;
                    below = std::max(below, measured_[static_cast<std::size_t>(child)].height);
                }
                own.height = below + 1;
            }
            measured = own;
        }
        if (depth - 1 + measured.height > kPropertyListMaxNesting) return damaged("nested too deeply");
        *total += measured.expanded;
        if (*total > kMaxExpandedObjects) return damaged("too many objects");
        return true;
    }

    struct Measure {
        std::uint64_t expanded = 0;  // the objects the library makes of it; 0 until measured
        int height = 0;              // the containers along its longest path down, itself included
    };

    const unsigned char* data_;
    std::size_t size_;
    std::string* error_;
    unsigned offsetSize_ = 0, refSize_ = 0;
    std::uint64_t objects_ = 0, tableOffset_ = 0;
    std::size_t objectsEnd_ = 0;     // where the objects end and the offset table starts
    std::vector<Measure> measured_;  // per object
};

// The library's XML reader builds and frees its tree recursively too, and its tag reader is not XML's:
// it takes a single quote in a tag or a document type as a plain character, so a tag can end for it
// where it does not for XML, and what XML reads as a quoted value the library reads as tags. The bytes
// are therefore read by a real XML parser first, and handed to the library only when they are well
// formed, nest no deeper than the limit, and leave no room for a second reading: every '<' begins
// markup the parser found, and every tag and document type ends at its first '>' with its quotes of
// each kind paired. Comments, processing instructions and CDATA sections end at a fixed terminator
// for both readers, so they may hold anything XML allows.
class XmlList {
public:
    XmlList(std::string_view bytes, std::string* error) : bytes_(bytes), error_(error) {}

    bool isSound() {
        std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"),
                                                                       XML_ParserFree);
        if (!parser) return damaged("no memory to read it");
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &XmlList::startElement, &XmlList::endElement);
        XML_SetCommentHandler(parser_, &XmlList::comment);
        XML_SetProcessingInstructionHandler(parser_, &XmlList::instruction);
        XML_SetXmlDeclHandler(parser_, &XmlList::declaration);
        XML_SetDoctypeDeclHandler(parser_, &XmlList::startDocumentType, &XmlList::endDocumentType);
        XML_SetCdataSectionHandler(parser_, &XmlList::startCdata, &XmlList::endCdata);
        // In slices, as the parser takes an int length.
        constexpr std::size_t kSlice = std::size_t{1} << 30;
        for (std::size_t at = 0;;) {
            const std::size_t length = std::min(kSlice, bytes_.size() - at);
            const bool last = at + length == bytes_.size();
            if (XML_Parse(parser_, bytes_.data() + at, static_cast<int>(length), last) != XML_STATUS_OK) {
                if (!refusal_.empty()) return damaged(refusal_.c_str());
                return damaged((std::string("not well-formed XML at line ") +
                                std::to_string(XML_GetCurrentLineNumber(parser_)) + ": " +
                                XML_ErrorString(XML_GetErrorCode(parser_)))
                                   .c_str());
            }
            at += length;
            if (last) break;
        }
        return markupReadsOneWay();
    }

private:
    struct Span {
        std::size_t start, end;  // [start, end) in the bytes
        bool tag;                // a tag or document type; else markup with a fixed terminator
    };

    static XmlList& self(void* data) { return *static_cast<XmlList*>(data); }

    bool damaged(const char* why) {
        setError(error_, std::string("damaged property list: ") + why);
        return false;
    }

    void refuse(const char* why) {
        if (refusal_.empty()) refusal_ = why;
        XML_StopParser(parser_, XML_FALSE);
    }

    // The markup the parser is reporting, as a span.
    void addCurrent(bool tag) {
        const auto start = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_));
        const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
        if (count > 0) spans_.push_back({start, start + count, tag});
    }

    static bool isContainer(const XML_Char* name) {
        return std::strcmp(name, "array") == 0 || std::strcmp(name, "dict") == 0;
    }

    static void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char**) {
        XmlList& list = self(data);
        list.addCurrent(true);
        // Any element may be a node to some reader: none nests past a container at the limit and a leaf.
        if (++list.elements_ > kPropertyListMaxNesting + 2 ||
            (isContainer(name) && ++list.containers_ > kPropertyListMaxNesting))
            list.refuse("nested too deeply");
    }

    static void XMLCALL endElement(void* data, const XML_Char* name) {
        XmlList& list = self(data);
        list.addCurrent(true);  // nothing for the end of an empty-element tag
        --list.elements_;
        if (isContainer(name)) --list.containers_;
    }

    static void XMLCALL comment(void* data, const XML_Char*) { self(data).addCurrent(false); }
    static void XMLCALL instruction(void* data, const XML_Char*, const XML_Char*) {
        self(data).addCurrent(false);
    }
    static void XMLCALL declaration(void* data, const XML_Char*, const XML_Char*, int) {
        self(data).addCurrent(false);
    }

    static void XMLCALL startDocumentType(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                          int hasInternalSubset) {
        // Declarations could make entities of tags; no property list has any.
        if (hasInternalSubset) self(data).refuse("a document type with declarations");
    }

    static void XMLCALL endDocumentType(void* data) {
        // Reported at its '>'; it begins at the '<' before, unless its quoted names hold one, which the
        // markup check then finds outside every span.
        XmlList& list = self(data);
        const auto end = static_cast<std::size_t>(XML_GetCurrentByteIndex(list.parser_)) + 1;
        const std::size_t start = list.bytes_.rfind('<', end - 1);
        if (start != std::string_view::npos) list.spans_.push_back({start, end, true});
    }

    static void XMLCALL startCdata(void* data) {
        XmlList& list = self(data);
        list.cdataStart_ = static_cast<std::size_t>(XML_GetCurrentByteIndex(list.parser_));
    }

    static void XMLCALL endCdata(void* data) {
        XmlList& list = self(data);
        const auto end = static_cast<std::size_t>(XML_GetCurrentByteIndex(list.parser_)) +
                         static_cast<std::size_t>(XML_GetCurrentByteCount(list.parser_));
        list.spans_.push_back({list.cdataStart_, end, false});
    }

    bool markupReadsOneWay() {
        std::size_t at = 0;
        for (const Span& span : spans_) {
            if (span.start < at || bytes_.substr(at, span.start - at).find('<') != std::string_view::npos)
                return damaged("markup that readers take apart differently");
            if (span.tag) {
                const std::string_view text = bytes_.substr(span.start, span.end - span.start);
                if (text.find('<', 1) != std::string_view::npos || text.find('>') != text.size() - 1 ||
                    std::count(text.begin(), text.end(), '"') % 2 != 0 ||
                    std::count(text.begin(), text.end(), '\'') % 2 != 0)
                    return damaged("markup that readers take apart differently");
            }
            at = span.end;
        }
        if (bytes_.find('<', at) != std::string_view::npos)
            return damaged("markup that readers take apart differently");
        return true;
    }

    std::string_view bytes_;
    std::string* error_;
    XML_Parser parser_ = nullptr;
    std::vector<Span> spans_;  // in the order of the bytes
    std::size_t cdataStart_ = 0;
    int elements_ = 0;     // open elements
    int containers_ = 0;   // open arrays and dictionaries
    std::string refusal_;  // why a handler stopped the parser
};

}  // namespace

std::optional<std::string> serializePropertyList(const Value& value, PlistFormat format, std::string* error) {
    const PlistLibrary* library = plistLibrary(error);
    if (!library) return std::nullopt;
    const PlistLibrary& pl = *library;
    PlistPtr root = toNode(pl, value, error);
    if (!root) return std::nullopt;
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == PlistFormat::Xml)
        pl.to_xml(root.get(), &bytes, &length);
    else
        pl.to_bin(root.get(), &bytes, &length);
    MallocString owned(bytes);
    if (!bytes) {
        setError(error, "the property list could not be encoded");
        return std::nullopt;
    }
    return std::string(bytes, length);
}

namespace {

// The checks made before the library reads bytes, whose form it recognises.
bool isSafeToRead(const PlistLibrary& pl, std::string_view bytes, std::string* error) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        setError(error, bytes.empty() ? "empty property list" : "property list too large");
        return false;
    }
    if (pl.is_binary(bytes.data(), static_cast<std::uint32_t>(bytes.size())))
        return BinaryList(bytes, error).isSound();
    return XmlList(bytes, error).isSound();
}

}  // namespace

bool propertyListIsSafeToRead(std::string_view bytes, std::string* error) {
    const PlistLibrary* library = plistLibrary(error);
    return library && isSafeToRead(*library, bytes, error);
}

std::optional<Value> parsePropertyList(std::string_view bytes, std::string* error) {
    const PlistLibrary* library = plistLibrary(error);
    if (!library) return std::nullopt;
    const PlistLibrary& pl = *library;
    if (!isSafeToRead(pl, bytes, error)) return std::nullopt;
    plist_t root = nullptr;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (pl.is_binary(bytes.data(), length))
        pl.from_bin(bytes.data(), length, &root);
    else
        pl.from_xml(bytes.data(), length, &root);
    PlistPtr owned(root);
    if (!root) {
        setError(error, "damaged property list");
        return std::nullopt;
    }
    return fromNode(pl, root, error);
}

std::optional<Value> readPropertyListFile(const std::filesystem::path& path, std::string* error,
                                          std::size_t maxBytes) {
    auto bytes = readRegularFile(path, maxBytes, error);
    if (!bytes) return std::nullopt;
    auto value = parsePropertyList(*bytes, error);
    if (!value && error) *error = path.string() + ": " + *error;
    return value;
}

Value::Dictionary readSettingsFile(const std::filesystem::path& path, std::size_t maxBytes,
                                   std::string* refusal) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return {};
    std::string why;
    auto value = readPropertyListFile(path, &why, maxBytes);
    if (value && value->isDictionary()) return std::move(value->asDictionary());
    if (value) why = path.string() + ": not a dictionary";
    std::string moveError;
    const auto aside = setAsideDamagedFile(path, &moveError);
    setError(refusal, why + (aside ? "; kept as " + aside->string() : "; " + moveError));
    return {};
}

bool writePropertyListFile(const std::filesystem::path& path, const Value& value, PlistFormat format,
                           std::string* error) {
    auto bytes = serializePropertyList(value, format, error);
    if (!bytes) return false;
    return writeFileAtomically(path, *bytes, error);
}

}  // namespace platform
