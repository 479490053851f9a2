/*
 * Works on URLs with plain string handling: split breaks one into scheme, authority, path, query
 * and fragment, resolveUrl merges a reference into a base with removeDotSegments normalising
 * paths, and join puts the parts back together. filePathOfUrl and fileUrlOfPath convert between
 * file URLs and local paths, percent-decoding and percent-escaping, and confinedPath checks a path
 * against roots such as readableWebRoots after resolving links.
 */
#include "ui/services/WebUrl.h"

#include "platform/Bundle.h"
#include "platform/Folders.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>

namespace platform::ui {

namespace {

struct Parts {
    std::string scheme, authority, path, query, fragment;
    bool hasAuthority = false, hasQuery = false, hasFragment = false;
};

Parts split(std::string_view url) {
    Parts parts;
    const std::string scheme = urlScheme(url);
    if (!scheme.empty()) url.remove_prefix(scheme.size() + 1);
    parts.scheme = scheme;
    if (const size_t hash = url.find('#'); hash != std::string_view::npos) {
        parts.fragment = url.substr(hash + 1);
        parts.hasFragment = true;
        url = url.substr(0, hash);
    }
    if (const size_t question = url.find('?'); question != std::string_view::npos) {
        parts.query = url.substr(question + 1);
        parts.hasQuery = true;
        url = url.substr(0, question);
    }
    if (url.substr(0, 2) == "//") {
        url.remove_prefix(2);
        const size_t slash = url.find('/');
        parts.authority = url.substr(0, slash);
        parts.hasAuthority = true;
        // With no slash after the host the path is empty: "//h" gives authority "h" and path "".
        url = slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
    }
    parts.path = url;
    return parts;
}

// "/a/b/../c/./d" gives "/a/c/d"; "/a/b/.." gives "/a/", since a final dot segment leaves a
// trailing slash; ".." above the root is dropped.
std::string removeDotSegments(std::string_view path) {
    std::vector<std::string> out;
    const bool absolute = !path.empty() && path.front() == '/';
    size_t pos = absolute ? 1 : 0;
    bool trailingSlash = false;
    // Less-or-equal reads the empty segment after a trailing slash too, so "/a/" keeps its slash.
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(pos, end - pos);
        trailingSlash = segment == "." || segment == "..";
        if (segment == "..") {
            if (!out.empty()) out.pop_back();
        } else if (segment != ".") {
            out.emplace_back(segment);
        }
        pos = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < out.size(); ++i) result += (i ? "/" : "") + out[i];
    if (trailingSlash && !result.empty() && result.back() != '/') result += '/';
    return result;
}

std::string join(const Parts& parts) {
    std::string url;
    if (!parts.scheme.empty()) url += parts.scheme + ":";
    if (parts.hasAuthority) url += "//" + parts.authority;
    url += parts.path;
    if (parts.hasQuery) url += "?" + parts.query;
    if (parts.hasFragment) url += "#" + parts.fragment;
    return url;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // -1 marks a character that is not a hex digit; filePathOfUrl tests for it before decoding.
    return -1;
}

}  // namespace

// The scheme is what comes before the first ':' when it starts with a letter and then has only
// letters, digits, '+', '-' and '.'; "HTTP:x" gives "http", while ":x" and "c/d:e" give empty.
std::string urlScheme(std::string_view url) {
    for (size_t i = 0; i < url.size(); ++i) {
        const unsigned char c = url[i];
        if (c == ':') {
            if (i == 0) return {};
            std::string scheme(url.substr(0, i));
            for (char& s : scheme) s = char(std::tolower(static_cast<unsigned char>(s)));
            return scheme;
        }
        const bool allowed =
            std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!allowed) return {};
    }
    return {};
}

std::string_view withoutFragment(std::string_view url) {
    // With no '#', find gives npos and the whole URL is kept.
    return url.substr(0, url.find('#'));
}

// A reference with its own scheme stands alone; otherwise the base's parts stay where the
// reference does not replace them.
std::string resolveUrl(std::string_view base, std::string_view reference) {
    Parts ref = split(reference);
    if (!ref.scheme.empty()) {
        ref.path = removeDotSegments(ref.path);
        return join(ref);
    }
    Parts target = split(base);
    // The fragment always comes from the reference, so a fragment on the base is dropped even when
    // the reference has none.
    target.hasFragment = ref.hasFragment;
    target.fragment = ref.fragment;
    if (ref.hasAuthority) {
        target.authority = ref.authority;
        target.path = removeDotSegments(ref.path);
        target.hasQuery = ref.hasQuery;
        target.query = ref.query;
    } else if (ref.path.empty()) {
        if (ref.hasQuery) {
            target.hasQuery = true;
            target.query = ref.query;
        }
    } else {
        if (ref.path.front() == '/') {
            target.path = removeDotSegments(ref.path);
        } else {
            const size_t slash = target.path.rfind('/');
            std::string merged = slash == std::string::npos ? (target.hasAuthority ? "/" : "")
                                                            : target.path.substr(0, slash + 1);
            target.path = removeDotSegments(merged + ref.path);
        }
        target.hasQuery = ref.hasQuery;
        target.query = ref.query;
    }
    return join(target);
}

std::optional<std::filesystem::path> filePathOfUrl(std::string_view url) {
    // Only file URLs with no host, an empty host or "localhost" give a path; the query is not part
    // of it.
    if (urlScheme(url) != "file") return std::nullopt;
    Parts parts = split(withoutFragment(url));
    if (parts.hasAuthority && !parts.authority.empty() && parts.authority != "localhost") return std::nullopt;
    std::string path;
    for (size_t i = 0; i < parts.path.size(); ++i) {
        // A '%' without two hex digits after it stays as it is; "%41" becomes 'A'.
        if (parts.path[i] == '%' && i + 2 < parts.path.size() && hexValue(parts.path[i + 1]) >= 0 &&
            hexValue(parts.path[i + 2]) >= 0) {
            const char c = char(hexValue(parts.path[i + 1]) * 16 + hexValue(parts.path[i + 2]));
            // An escaped NUL or '/' refuses the URL, so decoding can never add a path separator or
            // end the string.
            if (c == 0 || c == '/') return std::nullopt;
            path += c;
            i += 2;
        } else {
            path += parts.path[i];
        }
    }
    // The path must be absolute: "file:rel" gives none.
    if (path.empty() || path.front() != '/') return std::nullopt;
    return std::filesystem::path(path);
}

std::string fileUrlOfPath(const std::filesystem::path& path) {
    return "file://" + percentEscape(path.string(), "/-._~");
}

// The app bundle and the application support, documents and caches folders.
std::vector<std::filesystem::path> readableWebRoots() {
    return {Bundle::mainBundle().bundlePath(), Folders::applicationSupport(), Folders::documents(),
            Folders::caches()};
}

// Path and each root are made canonical, resolving links and dot segments, and the path passes
// when the root's components are its leading components. Comparing components means "/data/app"
// does not contain "/data/application". A path that does not exist gives none; a root that fails
// is skipped.
std::optional<std::filesystem::path> confinedPath(const std::filesystem::path& path,
                                                  const std::vector<std::filesystem::path>& roots) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    for (const auto& root : roots) {
        const std::filesystem::path realRoot = std::filesystem::canonical(root, ec);
        if (ec) continue;
        auto [rootEnd, pathEnd] = std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
        if (rootEnd == realRoot.end()) return real;
    }
    return std::nullopt;
}

}  // namespace platform::ui
