// The little of URLs the web view needs: the scheme, resolving a link against the page's URL, and
// the file behind a "file:" URL, allowed only below the bundle or the application's own folders
// once "." and ".." and symbolic links are resolved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

// "http" for "HTTP://host/"; empty when the text has no scheme.
std::string urlScheme(std::string_view url);
// reference read relative to base (RFC 3986: a scheme, "//authority", "/path", "?query", "#fragment"
// or a relative path, dot segments removed).
std::string resolveUrl(std::string_view base, std::string_view reference);
// The URL without its "#fragment".
std::string_view withoutFragment(std::string_view url);
// The path of "file:" URL ("file:///a%20b" is "/a b"); nullopt for another scheme, a host other than
// "localhost", or an escaped NUL or "/".
std::optional<std::filesystem::path> filePathOfUrl(std::string_view url);
// "file://" and the path, percent-escaped where a URL needs it.
std::string fileUrlOfPath(const std::filesystem::path& path);

// The folders a page may read files from: the bundle, application support, documents and caches.
std::vector<std::filesystem::path> readableWebRoots();
// The file's real path when it lies below one of roots (after resolving links); nullopt otherwise.
std::optional<std::filesystem::path> confinedPath(const std::filesystem::path& path,
                                                  const std::vector<std::filesystem::path>& roots);

}  // namespace platform::ui
