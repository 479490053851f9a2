// Text helpers of the storage stand-in services (CloudFilesStandIn, ObjectStorageStandIn): XML
// escaping, query arguments, header dates and content digests.
#pragma once

#include "platform/DateFormatter.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace testsupport {

// text with "&", "<", ">", '"' and "'" as entities.
std::string xmlEscape(std::string_view text);
// The arguments of a query ("a=1&b&c=x%20y"): names and values percent-decoded ("+" stays), "" for a
// name without "=".
std::map<std::string, std::string> queryArguments(std::string_view query);
// The query of a request target ("" without one) and its path, both as written.
std::string_view queryOf(std::string_view target);
std::string_view pathOf(std::string_view target);
// "Fri, 04 Mar 2011 12:00:00 GMT"
std::string httpDate(platform::Date date);

// A formatter in the POSIX locale that the server threads share.
class SharedDateFormatter {
public:
    SharedDateFormatter(std::string pattern, std::string zone);
    std::string stringFromDate(platform::Date date) const;
    std::optional<platform::Date> dateFromString(std::string_view text) const;

private:
    mutable std::mutex mutex_;
    platform::DateFormatter formatter_;
};
// The MD5 of bytes in lower-case hexadecimal.
std::string md5Hex(std::span<const std::uint8_t> bytes);

}  // namespace testsupport
