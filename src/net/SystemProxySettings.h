// The machine's proxy settings, as the environment gives them, and the list of proxies to try for a
// URL. Read from:
//   http_proxy, https_proxy   the proxy for http and https URLs ("host:port", "http://host:port",
//                             "socks5://host:port"; lower case wins over upper case)
//   all_proxy                 the proxy for both when the scheme's own variable is unset
//   no_proxy                  hosts that go direct: "*", names matched by whole labels at the end
//                             ("example.test" and ".example.test" take a.example.test, not
//                             badexample.test), numeric addresses and CIDR ranges ("10.0.0.0/8")
//   QV_PROXY_AUTOCONFIG_URL   the URL of an automatic-configuration (PAC) script for every host
// The answer is the list a request reads its first entry from: direct, HTTP, HTTPS, SOCKS or
// automatic-configuration entries. PAC scripts themselves are run by PacEvaluator.h.
#pragma once

#include "net/Url.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

struct ProxyEntry {
    enum class Type { Direct, HTTP, HTTPS, SOCKS, AutoConfigurationURL };

    Type type = Type::Direct;
    std::string host;  // empty for Direct and AutoConfigurationURL
    int port = 0;
    std::string autoConfigurationURL;  // AutoConfigurationURL only

    // "None", "HTTP", "HTTPS", "SOCKS", "AutoConfigurationURL": what a request keeps as its proxy type.
    std::string_view typeName() const;
    bool operator==(const ProxyEntry&) const = default;
};

class SystemProxySettings {
public:
    // The value of an environment variable, or nullopt.
    using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

    explicit SystemProxySettings(Lookup lookup);
    // The process environment as it is now.
    static SystemProxySettings current();

    // The proxies for url in order of preference; one Direct entry when nothing applies. nullopt when
    // a variable that applies cannot be read (a malformed address or an unsupported proxy scheme):
    // the caller must not guess a route.
    std::optional<std::vector<ProxyEntry>> proxiesForURL(const Url& url) const;

    // The proxy that a variable's value names; nullopt when it is not one.
    static std::optional<ProxyEntry> parseProxyVariable(std::string_view value, ProxyEntry::Type httpType);
    // Whether a no_proxy list sends host direct.
    static bool bypassesProxy(std::string_view noProxy, std::string_view host);

private:
    std::optional<std::string> variable(std::string_view lowerName) const;

    Lookup lookup_;
};

}  // namespace platform::net
