/*
 * Formats text into a UnicodeFile or a UTF-16 string, and scans characters, words and ints back
 * from a file. format_into walks the byte format once. Literal runs and the engine's own
 * conversions (C, S, R, H, U, n) go straight to a sink, and bare %d, %u, %s, %ld and %lld are
 * converted in place. Every other C directive is checked and handed to snprintf, with its argument
 * pulled from an Arguments copy of the caller's va_list. FileSink buffers units and writes them
 * with u_fputs_n, while StringSink grows the std::u16string that u_vformat and u_vsprintf hand
 * out. On input, u_vfscanf reads through scan_get and scan_unget, which keep a per-thread
 * given-back character for the standard input instead of calling u_ungetc.
 */
#include "engine/text/UnicodePrintf.h"

#include "engine/core/Error.h"
#include "engine/core/VaListEnd.h"
#include "engine/files/AbstractFile.h"
#include "engine/text/UnicodeString.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace engine {

namespace {

// A copy of the caller's va_list that helpers can consume from; ended when it goes away.
struct Arguments {
    // The copy lets helpers take arguments through a reference, each va_arg moving the one shared
    // position, while the caller's own list stays where it was.
    explicit Arguments(va_list from) { va_copy(ap, from); }
    ~Arguments() { va_end(ap); }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    va_list ap;
};

// Where formatted characters go: a text file (through a small buffer, CR LF added on the way
// out) or a string. The formatter is made for each kind, so a character costs no call.
class FileSink {
public:
    explicit FileSink(UnicodeFile* file) : file_(file) {}
    ~FileSink() { flush(); }
    // Counts characters as handed in, before u_fputs_n turns each "\n" into "\r\n": "a\n" counts 2
    // though 3 units reach the file.
    int count = 0;  // characters produced so far

    void put(unichar c) {
        ++count;
        // A full buffer is written out before the new unit goes in, so length_ never exceeds
        // kSize.
        if (length_ == kSize) flush();
        buffer_[length_++] = c;
    }
    void put_all(std::u16string_view s) {
        count += static_cast<int>(s.size());
        // Copies in pieces that fit the free room: with 100 units buffered and a 60-unit string,
        // 28 go in, the buffer is flushed, then the other 32 follow.
        while (!s.empty()) {
            if (length_ == kSize) flush();
            const size_t n = std::min(kSize - length_, s.size());
            std::memcpy(buffer_ + length_, s.data(), n * sizeof(unichar));
            length_ += n;
            s.remove_prefix(n);
        }
    }
    // Each byte becomes one unit of the same value; through unsigned char, byte 0xE9 gives U+00E9,
    // and a UTF-8 sequence of several bytes gives that many characters.
    void put_bytes(std::string_view s) {
        for (unsigned char b : s) put(b);
    }
    void flush() {
        // Without a file the buffered units are dropped though count includes them; length_ is
        // reset either way, so a later flush (the destructor's) writes nothing twice.
        if (length_ > 0 && file_ != nullptr) u_fputs_n(buffer_, length_, file_);
        length_ = 0;
    }

private:
    static constexpr size_t kSize = 128;
    UnicodeFile* file_;
    unichar buffer_[kSize];
    size_t length_ = 0;
};

// The same interface as FileSink without a buffer or the line-end rule: text holds exactly the
// units counted.
class StringSink {
public:
    int count = 0;
    void put(unichar c) {
        ++count;
        text.push_back(c);
    }
    void put_all(std::u16string_view s) {
        count += static_cast<int>(s.size());
        text.append(s);
    }
    void put_bytes(std::string_view s) {
        for (unsigned char b : s) put(b);
    }
    std::u16string text;
};

bool is_length_letter(char c) {
    return c == 'h' || c == 'l' || c == 'L' || c == 'z' || c == 'j' || c == 't' || c == 'q';
}
// '\'' is the grouping flag; flags are only skipped by the parser and stay in the directive text
// given to snprintf.
bool is_flag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'';
}

// Whether a length modifier goes with a conversion letter. Any other pairing would make the C
// formatter read an argument of another size or kind (a wide string for %ls) than the one taken.
bool length_fits(const std::string& length, char conversion) {
    if (length.empty()) return true;
    if (std::strchr("diouxX", conversion) != nullptr)
        return length == "hh" || length == "h" || length == "l" || length == "ll" || length == "z" ||
               length == "j" || length == "t" || length == "q";
    // 'l' is accepted on floating conversions, yet the value is still read as a double below; only
    // 'L' reads a long double. 'c', 's' and 'p' accept no length.
    if (std::strchr("eEfg", conversion) != nullptr) return length == "l" || length == "L";
    return false;
}

template <class T>
std::string c_format(const std::string& directive, const int* stars, int star_count, T value) {
    // snprintf returns the length it needed, so a result of 128 bytes or more is formatted again:
    // "%300d" gives n = 300, a 301-byte string, then resized to 300 to drop the terminator.
    char small[128];
    int n;
    if (star_count == 0)
        n = std::snprintf(small, sizeof small, directive.c_str(), value);
    else if (star_count == 1)
        n = std::snprintf(small, sizeof small, directive.c_str(), stars[0], value);
    else
        n = std::snprintf(small, sizeof small, directive.c_str(), stars[0], stars[1], value);
    // A negative return (snprintf's error) yields an empty piece.
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    if (star_count == 0)
        std::snprintf(big.data(), big.size(), directive.c_str(), value);
    else if (star_count == 1)
        std::snprintf(big.data(), big.size(), directive.c_str(), stars[0], value);
    else
        std::snprintf(big.data(), big.size(), directive.c_str(), stars[0], stars[1], value);
    big.resize(static_cast<size_t>(n));
    return big;
}

// One C directive (from '%' to its conversion letter), its argument taken by the C rules.
std::string format_c_directive(std::string directive, const std::string& length, char conversion,
                               Arguments& args, const int* stars, int star_count) {
    // In "%5qd" the letter two from the end is 'q', replaced by "ll" to give "%5lld"; l carries
    // the same spelling for picking the argument type.
    if (length == "q") directive.replace(directive.size() - 2, 1, "ll");  // BSD spelling of ll
    const std::string& l = length == "q" ? std::string("ll") : length;
    // Each length reads the argument at the type the C formatter will expect, keeping the list
    // aligned for the following directives.
    switch (conversion) {
        case 'd':
        case 'i':
            if (l == "l") return c_format(directive, stars, star_count, va_arg(args.ap, long));
            if (l == "ll") return c_format(directive, stars, star_count, va_arg(args.ap, long long));
            if (l == "z") return c_format(directive, stars, star_count, va_arg(args.ap, ssize_t));
            if (l == "j") return c_format(directive, stars, star_count, va_arg(args.ap, intmax_t));
            if (l == "t") return c_format(directive, stars, star_count, va_arg(args.ap, ptrdiff_t));
            return c_format(directive, stars, star_count, va_arg(args.ap, int));
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (l == "l") return c_format(directive, stars, star_count, va_arg(args.ap, unsigned long));
            if (l == "ll") return c_format(directive, stars, star_count, va_arg(args.ap, unsigned long long));
            if (l == "z") return c_format(directive, stars, star_count, va_arg(args.ap, size_t));
            if (l == "j") return c_format(directive, stars, star_count, va_arg(args.ap, uintmax_t));
            if (l == "t") return c_format(directive, stars, star_count, va_arg(args.ap, ptrdiff_t));
            return c_format(directive, stars, star_count, va_arg(args.ap, unsigned int));
        case 'e':
        case 'E':
        case 'f':
        case 'g':
            if (l == "L") return c_format(directive, stars, star_count, va_arg(args.ap, long double));
            return c_format(directive, stars, star_count, va_arg(args.ap, double));
        case 'c':
            return c_format(directive, stars, star_count, va_arg(args.ap, int));
        case 's': {
            const char* s = va_arg(args.ap, const char*);
            // A null string under flags or a width prints "(null)" under them instead of handing
            // null to snprintf.
            return c_format(directive, stars, star_count, s != nullptr ? s : "(null)");
        }
        default:  // 'p'
            return c_format(directive, stars, star_count, va_arg(args.ap, void*));
    }
}

std::u16string escaped(char escape, std::u16string_view s) {
    // 'H' picks htmlized; 'U', the only other letter that reaches here, picks URLized.
    return escape == 'H' ? htmlized(s) : URLized(s);
}

// 'R' prints its string with the code units in reverse order.
std::u16string reversed(const unichar* s) {
    std::u16string r(s);
    std::reverse(r.begin(), r.end());
    return r;
}

// The formatting engine. string_rules: u_sprintf's variant (c goes to the C formatter, H and U
// take only S and R).
template <class Sink>
void format_into(Sink& sink, const char* format, Arguments& args, bool string_rules) {
    static const unichar kNull[] = u"(null)";
    for (const char* p = format; *p != 0; ++p) {
        if (*p != '%') {
            // A run of literal bytes up to the next '%' or the end goes out in one call; p stops
            // on the run's last byte so the loop's ++p lands on the '%'.
            const char* run = p;
            while (p[1] != 0 && p[1] != '%') ++p;
            sink.put_bytes(std::string_view(run, static_cast<size_t>(p - run + 1)));
            continue;
        }
        const char* start = p++;
        char c = *p;
        if (c == '%') {
            sink.put('%');
            continue;
        }
        // 'C' always, and 'c' under file rules, writes the int argument as one unit; under string
        // rules 'c' falls through to snprintf, which writes one byte.
        if (c == 'C' || (c == 'c' && !string_rules)) {
            sink.put(static_cast<unichar>(va_arg(args.ap, int)));
            continue;
        }
        if (c == 'S' || c == 'R') {
            const unichar* s = va_arg(args.ap, const unichar*);
            if (s == nullptr)
                sink.put_all(kNull);
            else if (c == 'S')
                sink.put_all(s);
            else
                sink.put_all(reversed(s));
            continue;
        }
        if (c == 'H' || c == 'U') {
            char what = p[1];
            // File rules also accept one escaped character; anything else, the format's end
            // included, goes to die_with_message.
            bool accepted = what == 'S' || what == 'R' || (!string_rules && (what == 'C' || what == 'c'));
            if (!accepted) die_with_message("Invalid format option %c%c\n", c, what);
            ++p;
            if (what == 'C' || what == 'c') {
                unichar one[2] = {static_cast<unichar>(va_arg(args.ap, int)), 0};
                sink.put_all(escaped(c, one));
                continue;
            }
            const unichar* s = va_arg(args.ap, const unichar*);
            if (s == nullptr)
                sink.put_all(kNull);
            else
                sink.put_all(escaped(c, what == 'S' ? std::u16string(s) : reversed(s)));
            continue;
        }
        // Stores the characters produced so far, counted as in FileSink; with a null pointer the
        // argument is still taken.
        if (c == 'n') {
            int* target = va_arg(args.ap, int*);
            if (target != nullptr) *target = sink.count;
            continue;
        }
        // A C directive: flags, width, precision, length, conversion.
        int stars[2];
        int star_count = 0;
        while (is_flag(*p)) ++p;
        // A '*' width or precision takes its int argument now, ahead of the value, in the order
        // snprintf expects them; stars[] holds at most these two.
        if (*p == '*')
            stars[star_count++] = va_arg(args.ap, int), ++p;
        else
            while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            if (*p == '*')
                stars[star_count++] = va_arg(args.ap, int), ++p;
            else
                while (*p >= '0' && *p <= '9') ++p;
        }
        // p == start + 1 means nothing stood between '%' and the letter, so to_chars can write the
        // number; 16 bytes hold the 11 characters of INT_MIN.
        if (p == start + 1 && (*p == 'd' || *p == 'i' || *p == 'u')) {
            // A bare %d, %i or %u, the tools' usual numbers, without the C formatter.
            char digits[16];
            const auto written =
                *p == 'u' ? std::to_chars(digits, digits + sizeof digits, va_arg(args.ap, unsigned int))
                          : std::to_chars(digits, digits + sizeof digits, va_arg(args.ap, int));
            sink.put_bytes(std::string_view(digits, static_cast<size_t>(written.ptr - digits)));
            continue;
        }
        if (p == start + 1 && *p == 's') {
            // A bare %s: its bytes as they stand.
            const char* text = va_arg(args.ap, const char*);
            sink.put_bytes(text != nullptr ? text : "(null)");
            continue;
        }
        // Only with nothing before the 'l'; %lx or %lf leave p unchanged here and go on to the
        // general path.
        if (p == start + 1 && p[0] == 'l') {
            // A bare %ld or %lld (and their i and u forms), as the bare %d above.
            const bool wide = p[1] == 'l';
            const char conversion = p[wide ? 2 : 1];
            if (conversion == 'd' || conversion == 'i' || conversion == 'u') {
                p += wide ? 2 : 1;
                // 24 bytes hold the 20 characters of LLONG_MIN.
                char digits[24];
                std::to_chars_result written;
                if (conversion == 'u')
                    written =
                        wide ? std::to_chars(digits, digits + sizeof digits,
                                             va_arg(args.ap, unsigned long long))
                             : std::to_chars(digits, digits + sizeof digits, va_arg(args.ap, unsigned long));
                else
                    written = wide ? std::to_chars(digits, digits + sizeof digits, va_arg(args.ap, long long))
                                   : std::to_chars(digits, digits + sizeof digits, va_arg(args.ap, long));
                sink.put_bytes(std::string_view(digits, static_cast<size_t>(written.ptr - digits)));
                continue;
            }
        }
        const char* length_start = p;
        while (is_length_letter(*p) && p - length_start < 2) ++p;
        std::string length(length_start, p);
        // A format ending inside a directive, an unknown conversion or a length that does not fit
        // is refused before its argument is read; the message shows the directive up to where
        // parsing stopped.
        if (*p == 0 || std::strchr("diouxXeEfgcsp", *p) == nullptr || !length_fits(length, *p)) {
            std::string directive(start, *p == 0 ? p : p + 1);
            die_with_message("Invalid format option in u_printf:\n%s\n", directive.c_str());
        }
        std::string directive(start, p + 1);
        sink.put_bytes(format_c_directive(directive, length, *p, args, stars, star_count));
    }
}

}  // namespace

int u_printf_out(UnicodeFile* file, const char* format, va_list ap) {
    Arguments args(ap);
    FileSink sink(file);
    format_into(sink, format, args, false);
    sink.flush();
    // The result is FileSink's count, so line ends count as one character each.
    return sink.count;
}

int u_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VaListEnd end{ap};
    // Tools report their progress here; in an application nobody reads it, so it is not formatted.
    if (af_std_output_discarded(0)) return 0;
    return u_printf_out(u_stdout(), format, ap);
}

int u_fprintf(UnicodeFile* file, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VaListEnd end{ap};
    return u_printf_out(file, format, ap);
}

namespace {

std::u16string formatted(const char* format, va_list ap, bool string_rules) {
    Arguments args(ap);
    StringSink sink;
    format_into(sink, format, args, string_rules);
    // Moved out of the sink, which is going away.
    return std::move(sink.text);
}

}  // namespace

std::u16string u_vformat(const char* format, va_list ap) {
    return formatted(format, ap, true);
}
// File rules, as u_printf uses, so the text equals what u_fprintf would write before "\n" becomes
// "\r\n".
std::u16string u_vformat_for_file(const char* format, va_list ap) {
    return formatted(format, ap, false);
}

// Returns the full length even when dest is short: 10 units of text and capacity 4 give dest 3
// units and a 0, and the result 10. A null dest or capacity 0 only measures.
int u_vsprintf(unichar* dest, size_t capacity, const char* format, va_list ap) {
    std::u16string text = u_vformat(format, ap);
    if (dest != nullptr && capacity > 0) {
        size_t n = std::min(text.size(), capacity - 1);
        std::copy_n(text.data(), n, dest);
        dest[n] = 0;
    }
    return static_cast<int>(text.size());
}

int u_sprintf(unichar* dest, size_t capacity, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VaListEnd end{ap};
    return u_vsprintf(dest, capacity, format, ap);
}

// ---- input ----------------------------------------------------------------------------------------

namespace {

// The standard input cannot be sought back; its given-back character waits here, one per thread.
thread_local int stdin_lookahead = -2;  // -2: empty

// A character given back on the standard input comes first and empties the slot; other files read
// through u_fgetc, and their given-back character goes through u_ungetc.
int scan_get(UnicodeFile* file) {
    if (af_is_stdin(file->f) && stdin_lookahead != -2) {
        int c = stdin_lookahead;
        stdin_lookahead = -2;
        return c;
    }
    return u_fgetc(file);
}

// End of input (-1) is never given back, so the next read reports it again; the standard input
// holds one character, a second call replacing the first.
void scan_unget(UnicodeFile* file, int c) {
    if (c == -1) return;
    if (af_is_stdin(file->f)) {
        stdin_lookahead = c;
        return;
    }
    u_ungetc(static_cast<unichar>(c), file);
}

bool is_blank(int c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// -1 for a character that is no digit in the base; letters count only in base 16.
int digit_value(int c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v;
}

}  // namespace

int u_vfscanf(UnicodeFile* file, const char* format, va_list ap) {
    Arguments args(ap);
    int stored = 0;
    bool ended = false;  // the input ran out
    // -1 only when the input ran out with nothing stored: format "%d %d" on input "7" stores one
    // value and returns 1.
    auto result = [&] { return ended && stored == 0 ? -1 : stored; };

    for (const char* p = format; *p != 0; ++p) {
        // A blank in the format needs that same blank in the input, other blanks before it
        // skipped: " " matches "\t\n " but "x" is given back and ends the scan.
        if (is_blank(static_cast<unsigned char>(*p))) {
            for (;;) {
                int c = scan_get(file);
                if (c == -1) {
                    ended = true;
                    return result();
                }
                if (c == *p) break;
                if (!is_blank(c)) {
                    scan_unget(file, c);
                    return result();
                }
            }
            continue;
        }
        // Every other format item first skips blanks in the input, so %c and %C never store a
        // blank.
        int c = scan_get(file);
        while (is_blank(c)) c = scan_get(file);
        if (c == -1) {
            ended = true;
            return result();
        }
        // A literal, or "%%" for '%', must equal the next non-blank input character; a mismatch
        // gives it back and ends the scan.
        if (*p != '%' || p[1] == '%') {
            if (*p == '%') ++p;
            if (c != static_cast<unsigned char>(*p)) {
                scan_unget(file, c);
                return result();
            }
            continue;
        }
        const char directive = *++p;
        switch (directive) {
            case 'C':
                *va_arg(args.ap, unichar*) = static_cast<unichar>(c);
                ++stored;
                break;
            case 'c':
                *va_arg(args.ap, char*) = static_cast<char>(c);
                ++stored;
                break;
            case 'S':
            case 's': {
                unichar* wide = directive == 'S' ? va_arg(args.ap, unichar*) : nullptr;
                char* narrow = directive == 's' ? va_arg(args.ap, char*) : nullptr;
                // The capacity follows the pointer as a size_t and includes the terminator:
                // capacity 4 and input "hello" store "hel" and give back the second 'l'. Capacity
                // 1 stores an empty string, still counted; capacity 0 ends the scan.
                size_t capacity = va_arg(args.ap, size_t);
                if (capacity == 0) {
                    scan_unget(file, c);
                    return result();
                }
                size_t n = 0;
                while (c != -1 && !is_blank(c) && n + 1 < capacity) {
                    if (wide != nullptr)
                        wide[n++] = static_cast<unichar>(c);
                    else
                        narrow[n++] = static_cast<char>(c);
                    c = scan_get(file);
                }
                if (wide != nullptr)
                    wide[n] = 0;
                else
                    narrow[n] = 0;
                scan_unget(file, c);
                ++stored;
                break;
            }
            case 'd':
            case 'x': {
                const int base = directive == 'd' ? 10 : 16;
                bool negative = false;
                if (c == '+' || c == '-') {
                    negative = c == '-';
                    c = scan_get(file);
                }
                // A sign, or a character, that is no digit ends the scan; only the end of input
                // makes it count as ended.
                if (digit_value(c, base) < 0) {
                    ended = c == -1;
                    scan_unget(file, c);
                    return result();
                }
                long long value = 0;
                // Digits stop being added once the value passes INT_MAX, so long long cannot
                // overflow: "99999999999" holds 9999999999 after ten digits, drops the eleventh
                // and clamps to INT_MAX, or INT_MIN with '-'. Hex takes no "0x": "0x1f" stores 0
                // and leaves "x1f".
                for (int d; (d = digit_value(c, base)) >= 0; c = scan_get(file))
                    if (value <= INT_MAX) value = value * base + d;
                scan_unget(file, c);
                if (negative) value = -value;
                value = std::clamp<long long>(value, INT_MIN, INT_MAX);
                *va_arg(args.ap, int*) = static_cast<int>(value);
                ++stored;
                break;
            }
            default:
                // An unsupported letter takes no argument and scanning goes on; a '%' ending the
                // format must return, as p already rests on the terminating NUL and the loop's ++p
                // would step past it.
                scan_unget(file, c);
                print_error("Unsupported format in u_vfscanf: %%%c\n", directive == 0 ? '?' : directive);
                if (directive == 0) return result();
                break;
        }
    }
    return result();
}

int u_fscanf(UnicodeFile* file, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VaListEnd end{ap};
    return u_vfscanf(file, format, ap);
}

}  // namespace engine
