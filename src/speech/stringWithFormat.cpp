/*
 * Formats in two passes: vsnprintf first measures the text on a copy of the arguments, then writes
 * it into a string of exactly that length.
 */
#include "speech/stringWithFormat.h"

#include <cstdarg>
#include <cstdio>

std::string stringWithFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The size passed is one more than the text so that vsnprintf's terminating null lands in the
    // string's own trailing slot; a negative or zero length leaves the string empty.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}
