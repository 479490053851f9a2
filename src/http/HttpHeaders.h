// Header fields as the HTTP library keeps them: a map from name to value in which names compare
// without regard to case, as HTTP names do. Several fields of one name are one entry, their values
// joined with ", " ("Set-Cookie" values stay apart in the response message itself).
#pragma once

#include "net/HttpMessage.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

struct HeaderNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

using HttpHeaders = std::map<std::string, std::string, HeaderNameLess>;

// The fields of a message head as one map.
HttpHeaders headersOfMessage(const platform::net::HttpMessage& message);
// The value of name, or nullopt.
std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view name);
