// What the cloud-files and object-storage request families share and no caller needs: formatters in
// the fixed POSIX locale, and numbers and switches read from the services' header and listing text.
#pragma once

#include "platform/DateFormatter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace httpstorage {

// A formatter with the locale "en_US_POSIX", the zone given and the pattern given.
platform::DateFormatter posixDateFormatter(std::string pattern, std::string zone);

// The unsigned number that text begins with (after blanks); 0 when there is none or it overflows.
std::uint64_t unsignedValue(std::string_view text);
// Yes for text that begins (after blanks, a sign and zeros) with "Y", "y", "T", "t" or a digit 1-9.
bool boolValue(std::string_view text);

// A date as records describe it ("2011-03-04 12:00:00 +0000"), "(null)" for none.
std::string descriptionOfDate(const std::optional<platform::Date>& date);

}  // namespace httpstorage
