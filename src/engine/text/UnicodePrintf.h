// Formatted output and input of the engine: an 8-bit format, Unicode text out in the destination's
// encoding. Besides the C directives (numbers, %s, %p, with C length modifiers selecting the
// argument size), %S prints a unichar string, %C/%c a character, %R a reversed string, %HS/%HC/%HR
// the same escaped for HTML, %US/%UC/%UR escaped for URLs, %n stores the count so far. The format
// must be program text, never outside text. u_fscanf reads %d %x %C %c %S %s; %S and %s take the
// buffer and then its capacity (size_t), like the bounded scanf forms.
#pragma once

#include "engine/core/Unichar.h"
#include "engine/text/UnicodeFile.h"

#include <cstdarg>
#include <cstddef>
#include <string>

namespace engine {

// Results: characters produced (a newline counts once, its added carriage return not).
int u_printf(const char* format, ...);
int u_fprintf(UnicodeFile* file, const char* format, ...);
int u_printf_out(UnicodeFile* file, const char* format, va_list args);
// Writes at most capacity-1 characters and the terminator; returns the full length, so a call
// with no buffer (or capacity 0) measures.
int u_sprintf(unichar* dest, size_t capacity, const char* format, ...);
int u_vsprintf(unichar* dest, size_t capacity, const char* format, va_list args);
// The u_sprintf text as a growable string.
std::u16string u_vformat(const char* format, va_list args);
// The u_fprintf text as a growable string (file directives, no carriage returns added): what the
// error printers write to the standard-error text file.
std::u16string u_vformat_for_file(const char* format, va_list args);

// Values stored, or -1 when the input ends before the first.
int u_fscanf(UnicodeFile* file, const char* format, ...);
int u_vfscanf(UnicodeFile* file, const char* format, va_list args);

}  // namespace engine
