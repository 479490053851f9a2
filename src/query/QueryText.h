// UTF-8 and UTF-16 conversions at the edges of query analysis: ranges into a query are counted in
// UTF-16 units, while the rest of the system passes UTF-8. Ill-formed input becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace query {

std::u16string utf16FromUtf8(std::string_view text);
std::string utf8FromUtf16(std::u16string_view text);

}  // namespace query
