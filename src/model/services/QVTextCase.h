// Letter-case helpers for words of queries in UTF-8 (any script, not only ASCII).
#pragma once

#include <string>
#include <string_view>

std::string QVLowercase(std::string_view text);
std::string QVUppercase(std::string_view text);
bool QVEqualsIgnoringCase(std::string_view a, std::string_view b);
bool QVContainsIgnoringCase(std::string_view text, std::string_view part);
