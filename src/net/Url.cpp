/*
 * Parses and resolves URLs with uriparser loaded at run time, copying the parsed parts into a Url
 * value, and supplies the text helpers the net layer uses. uriLibrary opens the library and
 * resolves its functions once per process; parse and resolve return nullopt when that fails.
 * ParsedUri owns each uriparser record, so every exit path frees it. resolve parses the base and
 * the reference, joins them, writes the result back to text and parses that text again, so a
 * resolved Url is built the same way as a parsed one.
 */
#include "net/Url.h"

#include "platform/LoadedLibrary.h"
#include "platform/Log.h"

#include <uriparser/Uri.h>

#include <memory>

namespace platform::net {
namespace {

// uriparser's functions, from the library opened with dlopen the first time a URL is parsed rather
// than linked: a converter query parses none, and every process would otherwise load it at start.
#define QV_URI_FUNCTIONS(X)   \
    X(ParseSingleUriExA)      \
    X(FreeUriMembersA)        \
    X(AddBaseUriA)            \
    X(ToStringCharsRequiredA) \
    X(ToStringA)

// One function pointer per listed uriparser function, each typed from the library's own
// declaration, and null until resolved.
struct UriLibrary {
#define QV_URI_POINTER(name) decltype(&::uri##name) name = nullptr;
    QV_URI_FUNCTIONS(QV_URI_POINTER)
#undef QV_URI_POINTER
};

// The process's table, opened on the first call and kept. Without it no text is a URL: every caller
// already answers that failure, and the log says once which library is missing.
const UriLibrary* uriLibrary() {
    // A function-local static, built once on first use even when that use fails, so a missing
    // library is logged once and every later caller gets nullptr. The table is released from its
    // unique_ptr and kept for the life of the process.
    static const UriLibrary* const table = []() -> const UriLibrary* {
        std::string failure;
        LoadedLibrary library;
        auto functions = std::make_unique<UriLibrary>();
        // The library file of the version built against.
        bool loaded = library.open(QV_URIPARSER_FILE, &failure);
// Resolution stops at the first function that cannot be found, and failure then describes that
// function.
#define QV_URI_RESOLVE(name) loaded = loaded && library.resolve("uri" #name, functions->name, &failure);
        QV_URI_FUNCTIONS(QV_URI_RESOLVE)
#undef QV_URI_RESOLVE
        if (loaded) return functions.release();
        platform::log(LogLevel::Error, "URLs cannot be parsed: " + failure);
        return nullptr;
    }();
    return table;
}

// A null bound means the part is absent, and the text comes back empty.
std::string textOf(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr) return {};
    return std::string(range.first, range.afterLast);
}

std::optional<std::string> optionalTextOf(const UriTextRangeA& range) {
    if (range.first == nullptr) return std::nullopt;
    return textOf(range);
}

// A parsed uriparser record, freed on scope exit.
struct ParsedUri {
    const UriLibrary& lib;
    UriUriA uri{};
    // Set only after a successful parse or, in resolve, after AddBaseUriA fills uri, so the
    // destructor frees only records the library filled.
    bool parsed = false;
    explicit ParsedUri(const UriLibrary& library) : lib(library) {}
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;
    ~ParsedUri() {
        if (parsed) lib.FreeUriMembersA(&uri);
    }
    bool parse(const std::string& text) {
        const char* errorPos = nullptr;
        parsed =
            lib.ParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) == URI_SUCCESS;
        return parsed;
    }
};

// The value of one hex digit in either case, or -1 for any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view input) {
    const UriLibrary* lib = uriLibrary();
    if (!lib) return std::nullopt;
    Url url;
    url.text_ = std::string(input);
    ParsedUri parsed(*lib);
    if (!parsed.parse(url.text_)) return std::nullopt;
    const UriUriA& uri = parsed.uri;

    url.scheme_ = textOf(uri.scheme);
    url.host_ = textOf(uri.hostText);
    url.hostIsIpv6_ = uri.hostData.ip6 != nullptr;
    // A host recognised as IPv6 whose text is empty is rejected.
    if (uri.hostText.first != nullptr && url.host_.empty() && url.hostIsIpv6_) return std::nullopt;
    if (uri.portText.first != nullptr && uri.portText.first != uri.portText.afterLast) {
        std::string port = textOf(uri.portText);
        // More than five characters are refused before stoi, which keeps the number within int
        // range; 65536 to 99999 are refused after it.
        if (port.size() > 5) return std::nullopt;
        int value = std::stoi(port);
        if (value > 65535) return std::nullopt;
        url.port_ = value;
    }
    // "u%40x:p" gives user "u@x" and password "p"; without a colon the password stays unset.
    if (auto info = optionalTextOf(uri.userInfo)) {
        auto colon = info->find(':');
        url.user_ = percentUnescape(info->substr(0, colon));
        if (colon != std::string::npos) url.password_ = percentUnescape(info->substr(colon + 1));
    }
    std::string path;
    for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
        if (segment != uri.pathHead) path += '/';
        path += textOf(segment->text);
    }
    bool hasAuthority = uri.hostText.first != nullptr;
    // The leading slash is restored for paths that are absolute or follow an authority; a relative
    // "a/b" stays as it is.
    if (uri.pathHead != nullptr && (uri.absolutePath || hasAuthority)) path.insert(path.begin(), '/');
    url.encodedPath_ = path;
    url.query_ = optionalTextOf(uri.query);
    url.fragment_ = optionalTextOf(uri.fragment);
    return url;
}

std::optional<Url> Url::resolve(std::string_view reference) const {
    const UriLibrary* lib = uriLibrary();
    // Only an absolute base is resolved.
    if (!isAbsolute() || !lib) return std::nullopt;
    ParsedUri base(*lib);
    ParsedUri relative(*lib);
    std::string referenceText(reference);
    if (!base.parse(text_) || !relative.parse(referenceText)) return std::nullopt;
    ParsedUri resolved(*lib);
    if (lib->AddBaseUriA(&resolved.uri, &relative.uri, &base.uri) != URI_SUCCESS) return std::nullopt;
    resolved.parsed = true;
    int length = 0;
    // The count excludes the terminating NUL, so the buffer gets one extra byte and is trimmed
    // after writing.
    if (lib->ToStringCharsRequiredA(&resolved.uri, &length) != URI_SUCCESS) return std::nullopt;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    if (lib->ToStringA(text.data(), &resolved.uri, length + 1, nullptr) != URI_SUCCESS) return std::nullopt;
    text.resize(static_cast<std::size_t>(length));
    // Parsed again so that the result's parts and absoluteString come from the same text.
    return parse(text);
}

int Url::effectivePort() const {
    if (port_) return *port_;
    std::string scheme = asciiLowercase(scheme_);
    if (scheme == "https") return 443;
    if (scheme == "http") return 80;
    return 0;
}

std::string Url::path() const {
    return percentUnescape(encodedPath_);
}

std::string Url::lastPathComponent() const {
    std::string decoded = path();
    if (decoded.empty()) return {};
    while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
    if (decoded == "/") return decoded;
    auto slash = decoded.rfind('/');
    return slash == std::string::npos ? decoded : decoded.substr(slash + 1);
}

std::string Url::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.rfind('.');
    // ".profile" and "name." give an empty extension, because the dot must be neither first nor
    // last.
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

std::string Url::requestTarget() const {
    std::string target = encodedPath_.empty() ? "/" : encodedPath_;
    if (query_) target += "?" + *query_;
    return target;
}

std::string Url::hostHeader() const {
    std::string header = hostIsIpv6_ ? "[" + host_ + "]" : host_;
    Url defaults = *this;
    defaults.port_.reset();
    if (port_ && *port_ != defaults.effectivePort()) header += ":" + std::to_string(*port_);
    return header;
}

std::string percentUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" needs two more characters that are hex digits: "%41" becomes "A", while "%zz", or
        // "%4" at the end, is copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexValue(text[i + 1]);
            int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Only ASCII letters are folded; any other byte must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace platform::net
