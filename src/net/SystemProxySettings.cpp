/*
 * Works out which proxies a URL should use from environment-style variables that are read through
 * the injected lookup function. proxiesForURL first checks the URL's host against no_proxy, then a
 * PAC script URL, then the scheme's own proxy variable and then all_proxy. The first of these that
 * applies decides the answer. parseProxyVariable turns a variable's value into a ProxyEntry, and
 * bypassesProxy matches a host against a no_proxy list by name suffix, exact address or CIDR
 * range. No state is kept beyond the lookup function, so each call reads the variables afresh.
 */
#include "net/SystemProxySettings.h"

#include "net/Socket.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace platform::net {

namespace {

// Returns an empty view when text is only spaces, tabs and line ends, so callers can treat blank
// and unset alike.
std::string_view trimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Changes only a-z, so the result does not depend on the locale.
std::string asciiUppercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The bytes of a numeric address (4 or 16), or "" when text is not one.
std::string addressBytes(std::string_view text) {
    // Brackets are removed first, so "[::1]" gives 16 bytes. The copy supplies the terminating NUL
    // that inet_pton needs, and the 16-byte buffer fits either family.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    std::string zeroTerminated(text);
    unsigned char buffer[16];
    if (::inet_pton(AF_INET, zeroTerminated.c_str(), buffer) == 1)
        return std::string(reinterpret_cast<char*>(buffer), 4);
    if (::inet_pton(AF_INET6, zeroTerminated.c_str(), buffer) == 1)
        return std::string(reinterpret_cast<char*>(buffer), 16);
    return {};
}

bool inRange(const std::string& address, std::string_view range) {
    auto slash = range.find('/');
    std::string network = addressBytes(range.substr(0, slash));
    std::string_view bitsText = range.substr(slash + 1);
    int bits = -1;
    auto [end, ec] = std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
    // Rejects a range of the other family, a bit count with trailing text such as "8x", and a
    // count outside 0..32 or 0..128. A count of 0 matches every address of the same family.
    if (network.empty() || network.size() != address.size() || ec != std::errc() ||
        end != bitsText.data() + bitsText.size() || bits < 0 || bits > static_cast<int>(8 * network.size()))
        return false;
    for (int bit = 0; bit < bits; ++bit) {
        // Bit 9 of the prefix is checked in byte 1 with mask 0x80 >> 1 = 0x40.
        int mask = 0x80 >> (bit % 8);
        if ((network[bit / 8] & mask) != (address[bit / 8] & mask)) return false;
    }
    return true;
}

}  // namespace

std::string_view ProxyEntry::typeName() const {
    switch (type) {
        case Type::Direct:
            return "None";
        case Type::HTTP:
            return "HTTP";
        case Type::HTTPS:
            return "HTTPS";
        case Type::SOCKS:
            return "SOCKS";
        case Type::AutoConfigurationURL:
            return "AutoConfigurationURL";
    }
    // Reached only for a value outside the enumerators.
    return "None";
}

SystemProxySettings::SystemProxySettings(Lookup lookup) : lookup_(std::move(lookup)) {}

SystemProxySettings SystemProxySettings::current() {
    // getenv runs at each lookup, so later changes to the environment are seen by an object made
    // earlier.
    return SystemProxySettings([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    });
}

std::optional<std::string> SystemProxySettings::variable(std::string_view lowerName) const {
    // The lower-case name is tried first. A blank value does not count as set, so a blank
    // http_proxy falls through to HTTP_PROXY.
    for (const std::string& name : {std::string(lowerName), asciiUppercase(lowerName)}) {
        auto value = lookup_(name);
        if (value && !trimmed(*value).empty()) return std::string(trimmed(*value));
    }
    return std::nullopt;
}

std::optional<std::vector<ProxyEntry>> SystemProxySettings::proxiesForURL(const Url& url) const {
    const std::vector<ProxyEntry> direct = {ProxyEntry{}};
    std::string scheme = asciiLowercase(url.scheme());
    // no_proxy is checked before everything else, so a host it lists goes direct even when a PAC
    // script is configured.
    if (auto noProxy = variable("no_proxy"); noProxy && bypassesProxy(*noProxy, url.host())) return direct;

    // This is read through lookup_ directly rather than variable(), so only this exact name is
    // consulted, with no lower-case form.
    if (auto script = lookup_("QV_PROXY_AUTOCONFIG_URL"); script && !trimmed(*script).empty()) {
        ProxyEntry entry;
        entry.type = ProxyEntry::Type::AutoConfigurationURL;
        entry.autoConfigurationURL = std::string(trimmed(*script));
        return std::vector<ProxyEntry>{entry};
    }
    if (scheme != "http" && scheme != "https") return direct;
    auto value = variable(scheme == "https" ? "https_proxy" : "http_proxy");
    if (!value) value = variable("all_proxy");
    if (!value) return direct;
    // An unreadable value gives nullopt rather than Direct, so a misconfigured proxy never sends
    // traffic straight out.
    auto entry =
        parseProxyVariable(*value, scheme == "https" ? ProxyEntry::Type::HTTPS : ProxyEntry::Type::HTTP);
    if (!entry) return std::nullopt;
    return std::vector<ProxyEntry>{*entry};
}

std::optional<ProxyEntry> SystemProxySettings::parseProxyVariable(std::string_view value,
                                                                  ProxyEntry::Type httpType) {
    std::string text(trimmed(value));
    if (text.find("://") == std::string::npos) text = "http://" + text;
    auto url = Url::parse(text);
    if (!url || url->host().empty()) return std::nullopt;
    // A proxy value may carry only an empty path or "/". Anything longer is not a proxy address.
    if (!url->encodedPath().empty() && url->encodedPath() != "/") return std::nullopt;
    ProxyEntry entry;
    std::string scheme = asciiLowercase(url->scheme());
    if (scheme == "http") {
        entry.type = httpType;
        entry.port = url->port().value_or(80);
    } else if (scheme == "socks5" || scheme == "socks5h") {
        entry.type = ProxyEntry::Type::SOCKS;
        entry.port = url->port().value_or(1080);
    } else {
        return std::nullopt;
    }
    // Rejects port 0 and anything above 65535, whether the port was given explicitly or defaulted.
    if (entry.port <= 0 || entry.port > 65535) return std::nullopt;
    entry.host = url->host();
    return entry;
}

bool SystemProxySettings::bypassesProxy(std::string_view noProxy, std::string_view host) {
    std::string name = asciiLowercase(host);
    while (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty()) return false;
    // This is empty for a host name, which keeps CIDR and address tokens from ever matching names.
    std::string address = addressBytes(name);

    std::size_t start = 0;
    // Using <= lets the text after the last separator be read. Setting start to end + 1 then
    // passes the size and ends the loop.
    while (start <= noProxy.size()) {
        auto end = noProxy.find_first_of(", \t", start);
        if (end == std::string_view::npos) end = noProxy.size();
        std::string token = asciiLowercase(trimmed(noProxy.substr(start, end - start)));
        start = end + 1;
        if (token.empty()) continue;
        if (token == "*") return true;
        if (token.find('/') != std::string::npos) {
            if (!address.empty() && inRange(address, token)) return true;
            continue;
        }
        // Addresses are compared as bytes, so "::1" in the list matches a host written "0:0::1".
        if (std::string bytes = addressBytes(token); !bytes.empty()) {
            if (bytes == address) return true;
            continue;
        }
        std::string_view suffix = token;
        // "*.example.test", ".example.test" and "example.test" all reduce to the same suffix.
        if (suffix.starts_with("*.")) suffix.remove_prefix(2);
        while (suffix.starts_with('.')) suffix.remove_prefix(1);
        while (suffix.ends_with('.')) suffix.remove_suffix(1);
        if (suffix.empty()) continue;
        // The character before the suffix must be a dot: "a.example.test" matches "example.test",
        // but in "badexample.test" the preceding character is 'd', so it does not.
        if (name == suffix || (name.size() > suffix.size() && name.ends_with(suffix) &&
                               name[name.size() - suffix.size() - 1] == '.'))
            return true;
    }
    return false;
}

}  // namespace platform::net
