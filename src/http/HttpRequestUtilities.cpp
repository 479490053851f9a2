// Class-level utilities of the request: the default User-Agent built from the bundle and the device,
// the MIME type of a file, Base64, and the dates of a response (expiry, HTTP dates).
#include "http/HttpRequestInternal.h"

#include "platform/Base64.h"
#include "platform/Bundle.h"
#include "platform/DateFormatter.h"
#include "platform/Device.h"
#include "platform/Locale.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>

using namespace httprequest;

namespace {

// "QAX Converter 1.0 rv:1.0.0 (PC; Linux 6.1.0; en_US)": the first ";" follows the device model,
// where the rate download inserts the machine. The name's UTF-8 bytes go out as they are.
std::optional<std::string> buildDefaultUserAgent() {
    auto& bundle = platform::Bundle::mainBundle();
    auto name = bundle.infoString("CFBundleDisplayName");
    if (!name) name = bundle.infoString("CFBundleName");
    if (!name) return std::nullopt;
    auto shortVersion = bundle.infoString("CFBundleShortVersionString");
    auto bundleVersion = bundle.infoString("CFBundleVersion");
    std::string version;
    if (shortVersion && bundleVersion)
        version = *shortVersion == *bundleVersion ? *shortVersion : *shortVersion + " rv:" + *bundleVersion;
    else
        version = shortVersion ? *shortVersion : bundleVersion.value_or("");
    return *name + " " + version + " (" + platform::Device::model() + "; " + platform::Device::systemName() +
           " " + platform::Device::systemVersion() + "; " + platform::Locale::current().identifier() + ")";
}

// Extension (lower case) to MIME type, from the system's list: "type ext ext ..." lines.
const std::unordered_map<std::string, std::string>& mimeTypesByExtension() {
    static const auto* table = [] {
        auto* made = new std::unordered_map<std::string, std::string>;
        std::ifstream in("/etc/mime.types");
        std::string line;
        while (std::getline(in, line)) {
            if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            std::istringstream words(line);
            std::string type, extension;
            if (!(words >> type)) continue;
            while (words >> extension) made->emplace(lowercase(extension), type);  // the first type wins
        }
        return made;
    }();
    return *table;
}

}  // namespace

std::optional<std::string> HttpRequest::defaultUserAgentString() {
    auto& state = classState();
    std::lock_guard<std::mutex> lock(state.defaultsMutex);
    if (!state.defaultUserAgent) state.defaultUserAgent = buildDefaultUserAgent();
    return state.defaultUserAgent;
}

std::optional<std::string> HttpRequest::mimeTypeForFileAtPath(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    std::string name =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot + 1 < name.size()) {
        const auto& table = mimeTypesByExtension();
        if (auto it = table.find(lowercase(name.substr(dot + 1))); it != table.end()) return it->second;
    }
    return "application/octet-stream";
}

std::string HttpRequest::base64forData(std::span<const std::uint8_t> data) {
    return platform::base64Encode(data);
}

std::optional<platform::Clock::Date> HttpRequest::expiryDateForRequest(const HttpRequest& request,
                                                                       double maxAge) {
    auto headers = request.responseHeaders();
    if (maxAge == 0 && headers) {
        std::string control = lowercase(headerValue(*headers, "Cache-Control").value_or(""));
        if (auto at = control.find("max-age"); at != std::string::npos) {
            at += 7;
            while (at < control.size() && std::isspace(static_cast<unsigned char>(control[at]))) ++at;
            if (at < control.size() && control[at] == '=') ++at;
            maxAge = std::strtod(control.c_str() + at, nullptr);
        }
    }
    // "max-age=1e999" is no date; one past the clock's range is fresh as long as the clock can tell.
    if (maxAge != 0 && std::isfinite(maxAge))
        return platform::Clock::dateAfter(platform::Clock::currentDate(), maxAge);
    if (!headers) return std::nullopt;
    auto expires = headerValue(*headers, "Expires");
    return expires ? dateFromRFC1123String(*expires) : std::nullopt;
}

std::optional<platform::Clock::Date> HttpRequest::dateFromRFC1123String(std::string_view text) {
    // One formatter per form, made once per thread: listings and caches read many dates.
    thread_local const auto formatters = [] {
        std::array<platform::DateFormatter, 4> made;
        for (int form = 0; form < 4; ++form) {
            made[form].setLocale(platform::Locale("en_US_POSIX"));
            made[form].setTimeZone("GMT");
            made[form].setDateFormat(std::string(form & 1 ? "EEE, " : "") + "dd MMM yyyy HH:mm" +
                                     (form & 2 ? ":ss" : "") + " z");
        }
        return made;
    }();
    bool weekday = text.find(',') != std::string_view::npos;
    bool seconds = std::count(text.begin(), text.end(), ':') == 2;
    return formatters[(weekday ? 1 : 0) | (seconds ? 2 : 0)].dateFromString(text);
}
