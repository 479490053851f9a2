// The XML form: a <plist> element holding one value, each value an element:
//   <dict> (<key>TEXT</key> VALUE)* </dict>, <array> VALUE* </array>, <string>TEXT</string>,
//   <integer>[+-]DIGITS</integer>, <real>DECIMAL or nan, inf</real>, <true/>, <false/>,
//   <date>YYYY-MM-DDTHH:MM:SS[.FRACTION]Z</date> (1 to 6 digits of a second), <data>BASE64</data>.
// The values are built from the XML parser's own events, so that XML decides where every element,
// comment, processing instruction and CDATA section ends, and nothing else reads the bytes. Text between
// elements is white space; a document type may name an outside definition but declare nothing itself.
// Markup counts against the budget as the values do (see PropertyListBudget), and so does what the
// parser builds before it reports a start tag: its attributes, by the parser's allocations.
#include "platform/Base64.h"
#include "platform/PropertyListFormats.h"

#include <expat.h>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace platform::plist {
namespace {

bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isXmlSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isXmlSpace(text.back())) text.remove_suffix(1);
    return text;
}

// A whole number in decimal; those from 2^63 to 2^64 - 1 wrap, as Value's unsigned ones do.
std::optional<std::int64_t> integerFromText(std::string_view text) {
    text = trimmed(text);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    std::uint64_t magnitude = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (text.empty() || status != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!negative) return static_cast<std::int64_t>(magnitude);
    if (magnitude > std::uint64_t{1} << 63) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
}

std::optional<double> realFromText(std::string_view text) {
    text = trimmed(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || status != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// YYYY-MM-DDTHH:MM:SSZ, in UTC, with 1 to 6 digits of a second before the Z when it has a fraction.
std::optional<Value::Date> dateFromText(std::string_view text) {
    text = trimmed(text);
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text.back() != 'Z')
        return std::nullopt;
    auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    std::int64_t micros = 0;
    if (text.size() > 20) {
        const std::size_t digits = text.size() - 21;
        const auto fraction = number(20, digits);
        if (text[19] != '.' || digits < 1 || digits > 6 || !fraction) return std::nullopt;
        micros = *fraction;
        for (std::size_t i = digits; i < 6; ++i) micros *= 10;
    }
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                                           std::chrono::day(*day)};
    if (!date.ok()) return std::nullopt;
    const std::int64_t seconds =
        std::chrono::sys_days(date).time_since_epoch().count() * std::int64_t{86400} + *hour * 3600 +
        *minute * 60 + *second;
    return dateFromUnixMicros(seconds * 1000000 + micros);
}

// Whether XML carries c in text: as itself, or as a reference for a carriage return.
bool xmlCarries(char32_t c) {
    return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') && c != 0xFFFE && c != 0xFFFF;
}

// Whether text is UTF-8 that XML carries; false with *error set when it is not.
bool xmlCarriesText(std::string_view text, std::string* error) {
    for (std::size_t at = 0; at < text.size();) {
        const auto c = nextCodePoint(text, &at);
        if (!c) return setWriteError(error, "the property list holds text that is not UTF-8");
        if (!xmlCarries(*c))
            return setWriteError(error, "the property list holds a control character XML cannot hold");
    }
    return true;
}

// The parser reports a start tag only once it has built all its attributes: a tag of a million
// attributes, each of its own name, costs seconds and hundreds of MB before any handler could count
// them. So the parser's allocations are held to an allowance of their own, which a list within its budget
// never reaches. In number: a block for each attribute name it keeps, and a few for every kilobyte of
// those names, two for each element open at once, and a few hundred for the parser itself, its buffers
// and its tables, each grown by doubling. In size, each block: twice the bytes it reads (its copy of
// them, or of a name or a value in them, grown by doubling), or 64 bytes for each value of the budget
// (its list of a tag's attributes). An allocation past either fails, and the parser stops.
class ParserAllocations {
public:
    ParserAllocations(const PropertyListBudget& budget, std::size_t inputBytes)
        : left_(saturatingSum({budget.objects, budget.objects, budget.bytes / 512,
                               2 * static_cast<std::uint64_t>(std::max(budget.depth, 0)), 1024})),
          largest_(std::max(saturatingSum({inputBytes, inputBytes, 64 << 10}),
                            saturatingTimes(64, saturatingSum({budget.objects, 16})))),
          outer_(std::exchange(current_, this)) {}
    ~ParserAllocations() { current_ = outer_; }
    ParserAllocations(const ParserAllocations&) = delete;
    ParserAllocations& operator=(const ParserAllocations&) = delete;

    bool exhausted() const { return exhausted_; }

    // The functions the parser allocates with.
    static const XML_Memory_Handling_Suite* suite() {
        static constexpr XML_Memory_Handling_Suite kSuite{&allocate, &reallocate, &release};
        return &kSuite;
    }

private:
    static constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    static std::uint64_t saturatingSum(std::initializer_list<std::uint64_t> terms) {
        std::uint64_t sum = 0;
        for (std::uint64_t term : terms) sum = term > kMost - sum ? kMost : sum + term;
        return sum;
    }
    static std::uint64_t saturatingTimes(std::uint64_t factor, std::uint64_t value) {
        return value > kMost / factor ? kMost : factor * value;
    }

    // Whether the reader on this thread may make one more allocation of size bytes (every one the
    // parser makes comes from the thread that calls it).
    static bool take(std::size_t size) {
        ParserAllocations* allocations = current_;
        if (!allocations) return true;
        if (allocations->left_ == 0 || size > allocations->largest_) {
            allocations->exhausted_ = true;
            return false;
        }
        --allocations->left_;
        return true;
    }
    static void* allocate(std::size_t size) { return take(size) ? std::malloc(size) : nullptr; }
    static void* reallocate(void* block, std::size_t size) {
        return take(size) ? std::realloc(block, size) : nullptr;
    }
    static void release(void* block) { std::free(block); }

    static thread_local ParserAllocations* current_;
    std::uint64_t left_;     // allocations still allowed
    std::uint64_t largest_;  // the size of the largest block allowed
    bool exhausted_ = false;
    ParserAllocations* outer_;
};

thread_local ParserAllocations* ParserAllocations::current_ = nullptr;

// Builds the one value of a list from the parser's events, counting each value and key as it is made,
// and the markup as the parser reports it. A settings file is read at every start of a program: each
// value is built once, in its place (a string from the text gathered for it, in the dictionary's node).
class XmlReader {
public:
    XmlReader(std::string_view bytes, Tally& tally) : bytes_(bytes), tally_(tally) {}

    std::optional<Value> read() {
        ParserAllocations allocations(tally_.budget(), bytes_.size());
        // The encoding as the bytes declare it (UTF-8 unless they say otherwise).
        std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(
            XML_ParserCreate_MM(nullptr, ParserAllocations::suite(), nullptr), XML_ParserFree);
        if (!parser) {
            tally_.damaged("no memory to read it");
            return std::nullopt;
        }
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &XmlReader::startElement, &XmlReader::endElement);
        XML_SetCharacterDataHandler(parser_, &XmlReader::characters);
        XML_SetStartDoctypeDeclHandler(parser_, &XmlReader::startDocumentType);
        XML_SetEntityDeclHandler(parser_, &XmlReader::entityDeclaration);
        XML_SetSkippedEntityHandler(parser_, &XmlReader::skippedEntity);
        // Every other event: markup that has no handler of its own (references still expand).
        XML_SetDefaultHandlerExpand(parser_, &XmlReader::markup);
        // In slices, as the parser takes an int length.
        constexpr std::size_t kSlice = std::size_t{1} << 30;
        for (std::size_t at = 0;;) {
            const std::size_t length = std::min(kSlice, bytes_.size() - at);
            const bool last = at + length == bytes_.size();
            if (XML_Parse(parser_, bytes_.data() + at, static_cast<int>(length), last) != XML_STATUS_OK) {
                if (failed_) return std::nullopt;
                if (allocations.exhausted())
                    tally_.tooLarge("more markup than " + std::to_string(tally_.budget().objects) +
                                    " values and keys allow");
                else
                    tally_.damaged("not well-formed XML at line " +
                                   std::to_string(XML_GetCurrentLineNumber(parser_)) + ": " +
                                   XML_ErrorString(XML_GetErrorCode(parser_)));
                return std::nullopt;
            }
            at += length;
            if (last) break;
        }
        return std::move(top_);
    }

private:
    // The elements of the form; a leaf is a key or a value whose text is gathered until it ends.
    enum class Element { Other, Plist, Dict, Array, Key, String, Integer, Real, Date, Data, True, False };
    using Leaf = Element;  // Other while no leaf is open

    struct Container {
        explicit Container(bool dictionary) : isDictionary(dictionary) {}
        bool isDictionary;
        bool hasKey = false;  // key holds a key read, its value not yet
        std::string key;      // keeps its room from one key to the next
        Value::Array items;
        Value::Dictionary entries;
    };

    static XmlReader& self(void* data) { return *static_cast<XmlReader*>(data); }

    // Ends the read at the first refusal (the tally's answer false); the parser may still report what it
    // had taken in, which is then ignored.
    void stopUnless(bool ok) {
        if (ok || failed_) return;
        failed_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }
    void damaged(std::string_view why) { stopUnless(tally_.damaged(why)); }

    static bool isSpace(const char* text, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i)
            if (!isXmlSpace(text[i])) return false;
        return true;
    }

    static Element elementNamed(const char* name) {
        const auto is = [name](const char* other) { return std::strcmp(name, other) == 0; };
        switch (name[0]) {
            case 'k':
                return is("key") ? Element::Key : Element::Other;
            case 's':
                return is("string") ? Element::String : Element::Other;
            case 'i':
                return is("integer") ? Element::Integer : Element::Other;
            case 'r':
                return is("real") ? Element::Real : Element::Other;
            case 'd':
                return is("dict")   ? Element::Dict
                       : is("date") ? Element::Date
                       : is("data") ? Element::Data
                                    : Element::Other;
            case 'a':
                return is("array") ? Element::Array : Element::Other;
            case 't':
                return is("true") ? Element::True : Element::Other;
            case 'f':
                return is("false") ? Element::False : Element::Other;
            case 'p':
                return is("plist") ? Element::Plist : Element::Other;
            default:
                return Element::Other;
        }
    }

    static void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
        XmlReader& reader = self(data);
        for (; !reader.failed_ && *attributes; attributes += 2)
            reader.countMarkup(std::strlen(attributes[0]) + std::strlen(attributes[1]));
        if (!reader.failed_) reader.start(elementNamed(name));
    }

    // A piece of markup of `bytes` bytes, as a value.
    void countMarkup(std::size_t bytes) { stopUnless(tally_.addObjects(1) && tally_.addBytes(bytes)); }

    void start(Element element) {
        if (leaf_ != Leaf::Other) return damaged("an element inside a value");
        if (!inList_) {
            if (element != Element::Plist) return damaged("no <plist> element at the top");
            inList_ = true;
            return;
        }
        if (open_.empty() && top_) return damaged("more than one value in <plist>");
        Container* parent = open_.empty() ? nullptr : &open_.back();
        if (element == Element::Key) {
            if (!parent || !parent->isDictionary || parent->hasKey)
                return damaged("a key where no key belongs");
            stopUnless(tally_.addObjects(1));
            leaf_ = Leaf::Key;
            return;
        }
        if (parent && parent->isDictionary && !parent->hasKey) return damaged("a value without its key");
        if (element == Element::Other || element == Element::Plist)
            return damaged("an element that is no property-list value");
        if (!tally_.addObjects(1)) return stopUnless(false);
        if (element != Element::Dict && element != Element::Array) {
            leaf_ = element;
            return;
        }
        if (!tally_.enter(static_cast<int>(open_.size()) + 1)) return stopUnless(false);
        open_.emplace_back(element == Element::Dict);
    }

    static void XMLCALL endElement(void* data, const XML_Char*) {
        XmlReader& reader = self(data);
        if (!reader.failed_) reader.end();
    }

    void end() {
        if (leaf_ != Leaf::Other) {
            const Leaf leaf = std::exchange(leaf_, Leaf::Other);
            endLeaf(leaf);
            text_.clear();  // its room stays for the next
            return;
        }
        if (open_.empty()) {  // </plist>
            if (!top_) damaged("no value in <plist>");
            return;
        }
        Container done = std::move(open_.back());
        open_.pop_back();
        if (done.hasKey) return damaged("a key without its value");
        if (done.isDictionary)
            add(std::move(done.entries));
        else
            add(std::move(done.items));
    }

    void endLeaf(Leaf leaf) {
        switch (leaf) {
            case Leaf::Key: {
                if (!tally_.addBytes(text_.size())) return stopUnless(false);
                Container& parent = open_.back();
                parent.key.swap(text_);  // the room of the key before serves the next text
                parent.hasKey = true;
                return;
            }
            case Leaf::String:
                if (!tally_.addBytes(text_.size())) return stopUnless(false);
                return add(taken(text_));
            case Leaf::Integer:
                if (auto integer = integerFromText(text_)) return add(*integer);
                return damaged("an integer that is no whole number of 64 bits");
            case Leaf::Real:
                if (auto real = realFromText(text_)) return add(*real);
                return damaged("a real that is no number");
            case Leaf::Date:
                if (auto date = dateFromText(text_)) return add(*date);
                return damaged("a date that is not YYYY-MM-DDTHH:MM:SSZ in range");
            case Leaf::Data: {
                Value::Data bytes = base64Decode(text_);
                if (!tally_.addBytes(bytes.size())) return stopUnless(false);
                return add(std::move(bytes));
            }
            case Leaf::True:
            case Leaf::False:
                if (!trimmed(text_).empty()) return damaged("text inside <true/> or <false/>");
                return add(leaf == Leaf::True);
            default:
                return stopUnless(false);
        }
    }

    // The value made of made, in its place: the list's own value, the next item of an array, or in a
    // dictionary's node under the key read for it. Keys come in order from a list this program wrote,
    // so each goes after the last at no search.
    template <class Made>
    void add(Made&& made) {
        if (open_.empty()) {
            top_.emplace(std::forward<Made>(made));
            return;
        }
        Container& parent = open_.back();
        if (!parent.isDictionary) {
            parent.items.emplace_back(std::forward<Made>(made));
            return;
        }
        const std::size_t before = parent.entries.size();
        parent.entries.emplace_hint(parent.entries.end(), std::piecewise_construct,
                                    std::forward_as_tuple(taken(parent.key)),
                                    std::forward_as_tuple(std::forward<Made>(made)));
        parent.hasKey = false;
        if (parent.entries.size() == before) damaged("a key twice in one dictionary");
    }

    // Gathered text, for what is built of it: copied while small, so that the room it was gathered in
    // serves the next; a large one moves, so that the list never holds it twice.
    static std::string taken(std::string& text) {
        constexpr std::size_t kCopiedBytes = 1024;
        if (text.size() <= kCopiedBytes) return std::string(text);
        return std::move(text);
    }

    static void XMLCALL characters(void* data, const XML_Char* text, int length) {
        XmlReader& reader = self(data);
        if (reader.failed_) return;
        const auto size = static_cast<std::size_t>(length);
        if (reader.leaf_ == Leaf::Other) {
            if (!isSpace(text, size)) reader.damaged("text outside a value");
            return;
        }
        // A key's or a string's text is what it builds: it stops at the budget, not at its end.
        if ((reader.leaf_ == Leaf::Key || reader.leaf_ == Leaf::String) &&
            !reader.tally_.roomForBytes(reader.text_.size() + size))
            return reader.stopUnless(false);
        reader.text_.append(text, size);  // no more than the bytes hold
    }

    // White space between markup counts nothing, as between values.
    static void XMLCALL markup(void* data, const XML_Char* text, int length) {
        XmlReader& reader = self(data);
        const auto size = static_cast<std::size_t>(length);
        if (!reader.failed_ && !isSpace(text, size)) reader.countMarkup(size);
    }

    static void XMLCALL startDocumentType(void* data, const XML_Char* name, const XML_Char* system,
                                          const XML_Char* publicId, int hasInternalSubset) {
        XmlReader& reader = self(data);
        if (reader.failed_) return;
        // Declarations could make entities of elements; no property list has any.
        if (hasInternalSubset) return reader.damaged("a document type with declarations");
        // Its name and identifiers, which the parser keeps.
        const auto length = [](const XML_Char* text) { return text ? std::strlen(text) : 0; };
        reader.countMarkup(length(name) + length(system) + length(publicId));
    }

    static void XMLCALL entityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                          const XML_Char*, const XML_Char*, const XML_Char*,
                                          const XML_Char*) {
        self(data).damaged("a declared entity");
    }

    // An entity a named outside definition might declare: none is read.
    static void XMLCALL skippedEntity(void* data, const XML_Char*, int) {
        self(data).damaged("an entity that is not declared");
    }

    std::string_view bytes_;
    Tally& tally_;
    XML_Parser parser_ = nullptr;
    bool failed_ = false;
    bool inList_ = false;          // inside <plist>
    std::vector<Container> open_;  // arrays and dictionaries not yet ended, the innermost last
    Leaf leaf_ = Leaf::Other;      // the value or key element being read
    std::string text_;             // its text so far
    std::optional<Value> top_;     // the value of <plist>
};

// What the writer puts around every value.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::string_view kVersionName = "version", kVersion = "1.0";

// Writes the XML form, one element a line, nested ones indented by tabs.
class XmlWriter {
public:
    explicit XmlWriter(std::string* error) : error_(error) {}

    std::optional<std::string> write(const Value& value) {
        out_.assign(kDeclaration) += "\n<plist ";
        out_.append(kVersionName) += "=\"";
        out_.append(kVersion) += "\">\n";
        if (!element(value, 0)) return std::nullopt;
        out_ += "</plist>\n";
        return std::move(out_);
    }

private:
    bool element(const Value& value, int depth) {
        out_.append(static_cast<std::size_t>(depth), '\t');
        switch (value.type()) {
            case Value::Type::Null:
                return setWriteError(error_, "a null value has no property-list form");
            case Value::Type::Bool:
                out_ += value.boolean() ? "<true/>\n" : "<false/>\n";
                return true;
            case Value::Type::Integer:
                out_ += "<integer>" + std::to_string(value.integer()) + "</integer>\n";
                return true;
            case Value::Type::Real:
                out_ += "<real>" + realText(value.real()) + "</real>\n";
                return true;
            case Value::Type::String:
                return text("string", value.string());
            case Value::Type::Data:
                out_ += "<data>" + base64EncodeGroupLines(value.bytes(), 76) + "</data>\n";
                return true;
            case Value::Type::Date:
                out_ += "<date>" + dateText(value.date()) + "</date>\n";
                return true;
            case Value::Type::Array:
            case Value::Type::Dictionary:
                return container(value, depth);
        }
        return false;
    }

    bool container(const Value& value, int depth) {
        if (depth + 1 > kPropertyListMaxNesting)
            return setWriteError(error_, "the property list nests too deeply");
        const char* name = value.isArray() ? "array" : "dict";
        if (value.size() == 0) {
            out_ += std::string("<") + name + "/>\n";
            return true;
        }
        out_ += std::string("<") + name + ">\n";
        if (value.isArray()) {
            for (const Value& item : value.asArray())
                if (!element(item, depth + 1)) return false;
        } else {
            for (const auto& [key, item] : value.asDictionary()) {
                out_.append(static_cast<std::size_t>(depth + 1), '\t');
                if (!text("key", key) || !element(item, depth + 1)) return false;
            }
        }
        out_.append(static_cast<std::size_t>(depth), '\t');
        out_ += std::string("</") + name + ">\n";
        return true;
    }

    // Text escaped as XML reads it back unchanged: a carriage return as a reference, since XML reads a
    // raw one as a line feed.
    bool text(const char* name, std::string_view text) {
        if (!xmlCarriesText(text, error_)) return false;
        out_ += std::string("<") + name + ">";
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t start = at;
            const auto c = nextCodePoint(text, &at);
            switch (*c) {
                case '&':
                    out_ += "&amp;";
                    break;
                case '<':
                    out_ += "&lt;";
                    break;
                case '>':
                    out_ += "&gt;";
                    break;
                case '\r':
                    out_ += "&#13;";
                    break;
                default:
                    out_.append(text.substr(start, at - start));
            }
        }
        out_ += std::string("</") + name + ">\n";
        return true;
    }

    static std::string realText(double real) {
        if (std::isnan(real)) return "nan";
        if (std::isinf(real)) return real < 0 ? "-inf" : "inf";
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, real);
        return std::string(buffer, result.ptr);
    }

    // To the microsecond, as the binary form keeps it: the whole second alone, or with as many digits
    // of a second as it takes.
    static std::string dateText(Value::Date date) {
        using namespace std::chrono;
        const sys_time<microseconds> micros{microseconds(unixMicros(date))};
        const auto seconds = floor<std::chrono::seconds>(micros);
        const auto days = floor<std::chrono::days>(seconds);
        const year_month_day ymd(days);
        const hh_mm_ss time(seconds - days);
        char buffer[48];
        int length =
            std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d",
                          static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                          static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                          static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
        if (const auto fraction = (micros - seconds).count(); fraction != 0) {
            length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length),
                                    ".%06lld", static_cast<long long>(fraction));
            while (buffer[length - 1] == '0') --length;
        }
        return std::string(buffer, static_cast<std::size_t>(length)) + 'Z';
    }

    std::string* error_;
    std::string out_;
};

}  // namespace

const PropertyListSize kXmlWrittenMarkup{0, 2, kDeclaration.size() + kVersionName.size() + kVersion.size()};

bool xmlHoldsEveryText(const Value& value, std::string* error) {
    switch (value.type()) {
        case Value::Type::String:
            return xmlCarriesText(value.string(), error);
        case Value::Type::Array:
            return std::all_of(value.asArray().begin(), value.asArray().end(),
                               [error](const Value& item) { return xmlHoldsEveryText(item, error); });
        case Value::Type::Dictionary:
            return std::all_of(
                value.asDictionary().begin(), value.asDictionary().end(), [error](const auto& entry) {
                    return xmlCarriesText(entry.first, error) && xmlHoldsEveryText(entry.second, error);
                });
        default:
            return true;
    }
}

std::optional<Value> readXml(std::string_view bytes, Tally& tally) {
    return XmlReader(bytes, tally).read();
}

std::optional<std::string> writeXml(const Value& value, std::string* error) {
    return XmlWriter(error).write(value);
}

}  // namespace platform::plist
