/*
 * Formats engine messages onto the standard-error text file and turns fatal ones into a thrown
 * FatalError. Its text is the printed message converted from UTF-16 to UTF-8. Because both come
 * from one formatting pass, what is printed and what is thrown always match.
 */
#include "engine/base/Error.h"

#include "engine/base/UnicodePrintf.h"
#include "engine/base/VaListEnd.h"

#include <cstdarg>

namespace engine {

namespace {

std::string to_utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned cp = s[i];
        // A high surrogate followed by a low one is one code point: 0xD83D 0xDE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, four bytes. A lone surrogate is written alone as three
        // bytes.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::u16string print_to_stderr(const char* format, va_list ap) {
    std::u16string text = u_vformat_for_file(format, ap);
    u_fputs_n(text.data(), text.size(), u_stderr());
    return text;
}

[[noreturn]] void die(int status, const char* format, va_list ap) {
    std::u16string text = print_to_stderr(format, ap);
    // Thrown rather than exited, so the stack unwinds and the status reaches whoever catches it.
    throw FatalError(status, to_utf8(text));
}

}  // namespace

FatalError::FatalError(int status, const std::string& message)
    : std::runtime_error(message), status_(status) {}

int print_error(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VaListEnd end{ap};
    // The count is in UTF-16 units, so a surrogate pair counts as two.
    return static_cast<int>(print_to_stderr(format, ap).size());
}

void die_with_message(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VaListEnd end{ap};
    die(1, format, ap);
}

void die_with_code(int status, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VaListEnd end{ap};
    die(status, format, ap);
}

void die_out_of_memory(const char* function_name) {
    die_with_code(2, "Not enough memory in %s\n", function_name != nullptr ? function_name : "(null)");
}

}  // namespace engine
