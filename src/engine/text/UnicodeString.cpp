/*
 * Implements the bounded unichar string routines, the HTML and URL escapes, the character stack
 * and the backslash-aware field parser. Every write into a caller's buffer goes through
 * put_bounded or a local store lambda, and both die on overflow rather than truncate, so a result
 * either fits with its terminator or the program stops. The escapes and mirror first build a
 * growable std::u16string and then copy it bounded, so htmlized and URLized serve both the
 * fixed-buffer and the growable forms. in_set, built on u_strchr, tests the stop, forbidden and
 * protected sets, and a null set matches nothing.
 */
#include "engine/text/UnicodeString.h"

#include "engine/core/Error.h"
#include "engine/files/Registries.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace engine {

namespace {

// Ends the program through die_with_message, naming the routine; it never returns, so callers need
// no fallback after it.
[[noreturn]] void too_small(const char* function_name) {
    die_with_message("Buffer too small in %s\n", function_name);
}

// Copies n characters and the terminator into dest, which holds capacity characters.
void put_bounded(unichar* dest, int capacity, const unichar* src, size_t n, const char* function_name) {
    // n must be strictly below capacity to leave room for the terminator: capacity 5 accepts n up
    // to 4, and n = 5 dies. memmove keeps the copy correct when source and destination overlap.
    if (dest == nullptr || capacity <= 0 || n >= static_cast<size_t>(capacity)) too_small(function_name);
    if (n > 0) std::memmove(dest, src, n * sizeof(unichar));
    dest[n] = 0;
}

// Treats null as the empty string, so the copy and concatenation routines accept a null source.
size_t length_of(const unichar* s) {
    return s == nullptr ? 0 : static_cast<size_t>(u_strlen(s));
}

// A null set contains nothing, and because u_strchr refuses 0, the terminator is never in any set.
bool in_set(const unichar* set, unichar c) {
    return set != nullptr && u_strchr(set, c) != nullptr;
}

// Copies exactly n characters and adds the terminator; running out of memory is fatal, so the
// result is never null.
unichar* duplicate(const unichar* s, size_t n, AbstractAllocator* allocator) {
    auto* copy = static_cast<unichar*>(allocator_malloc((n + 1) * sizeof(unichar), allocator));
    if (copy == nullptr) die_out_of_memory("u_strdup");
    if (n > 0) std::memcpy(copy, s, n * sizeof(unichar));
    copy[n] = 0;
    return copy;
}

unichar* duplicate_ascii(const char* s, AbstractAllocator* allocator) {
    if (s == nullptr) return nullptr;
    size_t n = std::strlen(s);
    auto* copy = static_cast<unichar*>(allocator_malloc((n + 1) * sizeof(unichar), allocator));
    if (copy == nullptr) die_out_of_memory("u_strdup");
    // The loop runs to i == n inclusive and so copies the terminator too; each byte goes through
    // unsigned char, so bytes 128 to 255 become U+0080 to U+00FF instead of sign-extended values.
    for (size_t i = 0; i <= n; ++i) copy[i] = static_cast<unsigned char>(s[i]);
    return copy;
}

}  // namespace

int u_strlen(const unichar* s) {
    if (s == nullptr) return 0;
    const unichar* p = s;
    while (*p != 0) ++p;
    return static_cast<int>(p - s);
}

unichar* u_strcpy_raw(unichar* dest, int capacity, const unichar* src) {
    put_bounded(dest, capacity, src, length_of(src), "u_strcpy");
    return dest;
}

unichar* u_strcpy_ascii(unichar* dest, int capacity, const char* src) {
    size_t n = src == nullptr ? 0 : std::strlen(src);
    // Same bound as put_bounded: the whole string plus its terminator must fit, otherwise the call
    // dies before writing anything.
    if (dest == nullptr || capacity <= 0 || n >= static_cast<size_t>(capacity)) too_small("u_strcpy_ascii");
    for (size_t i = 0; i < n; ++i) dest[i] = static_cast<unsigned char>(src[i]);
    dest[n] = 0;
    return dest;
}

unichar* u_strncpy(unichar* dest, const unichar* src, int n) {
    if (n <= 0) return dest;
    int i = 0;
    // Stops at n-1 characters so the terminator always lands inside the n; a null source gives the
    // empty string.
    for (; i < n - 1 && src != nullptr && src[i] != 0; ++i) dest[i] = src[i];
    dest[i] = 0;
    return dest;
}

unichar* u_strncpy_pad(unichar* dest, const unichar* src, int n) {
    int i = 0;
    for (; i < n && src != nullptr && src[i] != 0; ++i) dest[i] = src[i];
    for (; i < n; ++i) dest[i] = 0;
    return dest;
}

unichar* u_strcat(unichar* dest, int capacity, const unichar* src) {
    size_t used = length_of(dest);
    // A destination with no terminator inside its capacity is fatal; the remaining room, capacity
    // minus used, goes to put_bounded, so "ab" in capacity 5 can take at most two more characters.
    if (capacity <= 0 || used >= static_cast<size_t>(capacity)) too_small("u_strcat");
    put_bounded(dest + used, capacity - static_cast<int>(used), src, length_of(src), "u_strcat");
    return dest;
}

unichar* u_strcat_ascii(unichar* dest, int capacity, const char* src) {
    size_t used = length_of(dest);
    if (capacity <= 0 || used >= static_cast<size_t>(capacity)) too_small("u_strcat_ascii");
    u_strcpy_ascii(dest + used, capacity - static_cast<int>(used), src);
    return dest;
}

int u_strcmp(const unichar* a, const unichar* b) {
    if (a == nullptr) return b == nullptr ? 0 : 1;
    if (b == nullptr) return -1;
    while (*a != 0 && *a == *b) ++a, ++b;
    // Both sides are unsigned 16-bit values widened to int, so the difference keeps its sign: 'a'
    // against 'b' gives -1.
    return static_cast<int>(*a) - static_cast<int>(*b);
}

int u_strcmp_ascii(const unichar* a, const char* b) {
    if (a == nullptr) return b == nullptr ? 0 : 1;
    if (b == nullptr) return -1;
    const auto* ub = reinterpret_cast<const unsigned char*>(b);
    while (*a != 0 && *a == *ub) ++a, ++ub;
    return static_cast<int>(*a) - static_cast<int>(*ub);
}

bool u_equal(const unichar* a, const unichar* b) {
    return u_strcmp(a, b) == 0;
}

unichar* u_strdup_plain(const unichar* s) {
    if (s == nullptr) return nullptr;
    return duplicate(s, length_of(s), nullptr);
}

unichar* u_strdup_alloc(const unichar* s, AbstractAllocator* allocator) {
    if (s == nullptr) return nullptr;
    return duplicate(s, length_of(s), allocator);
}

unichar* u_strdup(const unichar* s, int n, AbstractAllocator* allocator) {
    if (s == nullptr) return nullptr;
    if (n < 0) die_with_message("Invalid length in u_strdup\n");
    size_t length = 0;
    while (length < static_cast<size_t>(n) && s[length] != 0) ++length;
    return duplicate(s, length, allocator);
}

unichar* u_strdup_ascii(const char* s) {
    return duplicate_ascii(s, nullptr);
}
unichar* u_strdup_ascii_alloc(const char* s, AbstractAllocator* allocator) {
    return duplicate_ascii(s, allocator);
}

const unichar* u_strchr(const unichar* s, unichar c) {
    // Searching for 0 returns null rather than a pointer to the terminator, and in_set relies on
    // this.
    if (s == nullptr || c == 0) return nullptr;
    for (; *s != 0; ++s)
        if (*s == c) return s;
    return nullptr;
}

const unichar* u_strchr_of(const unichar* s, unichar c) {
    return u_strchr(s, c);
}

int u_starts_with_ascii(const unichar* s, const char* prefix) {
    if (prefix == nullptr) return 1;
    if (s == nullptr) return 0;
    // When s is shorter than the prefix, its terminator mismatches the next prefix byte, so
    // reading stops there.
    for (; *prefix != 0; ++prefix, ++s)
        if (*s != static_cast<unsigned char>(*prefix)) return 0;
    return 1;
}

char* u_to_char(char* dest, int capacity, const unichar* src) {
    if (dest == nullptr || capacity <= 0) too_small("u_to_char");
    int n = 0;
    for (; src != nullptr && *src != 0; ++src) {
        if (*src > 255) continue;
        // Only kept characters count towards the capacity, so a string whose high characters are
        // dropped may fit where its full length would not.
        if (n + 1 >= capacity) too_small("u_to_char");
        dest[n++] = static_cast<char>(*src);
    }
    dest[n] = 0;
    return dest;
}

int u_reverse_in_place(unichar* s) {
    if (s == nullptr) return -1;
    int n = u_strlen(s);
    std::reverse(s, s + n);
    return n;
}

int u_common_prefix_length(const unichar* a, const unichar* b) {
    if (a == nullptr || b == nullptr) return 0;
    int n = 0;
    while (a[n] != 0 && a[n] == b[n]) ++n;
    return n;
}

unsigned int u_hash(const unichar* s) {
    unsigned int h = 0;
    if (s == nullptr) return 0;
    // Unsigned arithmetic wraps modulo 2^32; "ab" hashes to 97*31 + 98 = 3105.
    for (; *s != 0; ++s) h = h * 31u + *s;
    return h;
}

// ---- escapes --------------------------------------------------------------------------------

std::u16string htmlized(std::u16string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unichar c = s[i];
        if (c == '&')
            out += u"&amp;";
        else if (c == '<')
            out += u"&lt;";
        else if (c == '>')
            out += u"&gt;";
        else if (c != ' ')
            out += c;
        else {
            // Only a space between two other characters survives as a space.
            bool inner = i > 0 && i + 1 < s.size() && s[i - 1] != ' ' && s[i + 1] != ' ';
            // A leading, trailing or repeated space becomes &nbsp;: " a" gives "&nbsp;a", and "a
            // b" gives "a&nbsp;&nbsp;b".
            out += inner ? u" " : u"&nbsp;";
        }
    }
    return out;
}

std::u16string URLized(std::u16string_view s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::u16string out;
    for (unichar c : s) {
        // Only ASCII letters and digits pass through; everything else, '-' and '.' included, is
        // escaped.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += c;
            continue;
        }
        out += u'%';
        bool started = false;
        // Writes the 16-bit value in uppercase hex with leading zero digits dropped and the last
        // digit always kept: space gives %20, newline %A, U+20AC %20AC, and 0 gives %0.
        for (int shift = 12; shift >= 0; shift -= 4) {
            int digit = c >> shift & 0xF;
            if (digit == 0 && !started && shift > 0) continue;
            started = true;
            out += static_cast<unichar>(kHex[digit]);
        }
    }
    return out;
}

int htmlize(const unichar* src, unichar* dest, int capacity) {
    if (src == nullptr) die_with_message("NULL error in htmlize\n");
    std::u16string out = htmlized(src);
    // The escaped text must fit with its terminator or the call dies; the return is the escaped
    // length, not the source length.
    put_bounded(dest, capacity, out.data(), out.size(), "htmlize");
    return static_cast<int>(out.size());
}

int URLize(const unichar* src, unichar* dest, int capacity) {
    if (src == nullptr) die_with_message("NULL error in URLize\n");
    std::u16string out = URLized(src);
    put_bounded(dest, capacity, out.data(), out.size(), "URLize");
    return static_cast<int>(out.size());
}

int mirror(const unichar* src, unichar* dest, int capacity) {
    if (src == nullptr) die_with_message("NULL error in mirror\n");
    std::u16string out(src);
    std::reverse(out.begin(), out.end());
    put_bounded(dest, capacity, out.data(), out.size(), "mirror");
    return static_cast<int>(out.size());
}

// ---- character stack ------------------------------------------------------------------------

stack_unichar* new_stack_unichar(int capacity) {
    if (capacity < 0) capacity = 0;
    auto* stack = static_cast<stack_unichar*>(std::malloc(sizeof(stack_unichar)));
    if (stack == nullptr) die_out_of_memory("new_stack_unichar");
    // A negative capacity was clamped to 0 above, so this size cannot wrap.
    stack->items = static_cast<unichar*>(std::malloc((static_cast<size_t>(capacity) + 1) * sizeof(unichar)));
    if (stack->items == nullptr) {
        std::free(stack);
        die_out_of_memory("new_stack_unichar");
    }
    stack->top = -1;
    stack->capacity = capacity;
    return stack;
}

void free_stack_unichar(stack_unichar* stack) {
    if (stack == nullptr) return;
    std::free(stack->items);
    std::free(stack);
}

void empty(stack_unichar* stack) {
    if (stack == nullptr) die_with_message("NULL error in empty\n");
    stack->top = -1;
}

void push(stack_unichar* stack, unichar c) {
    if (stack == nullptr) die_with_message("NULL error in push\n");
    // Index top+1 must stay below capacity: a stack of capacity 3 holds items 0 to 2, and a fourth
    // push dies.
    if (stack->top + 1 >= stack->capacity) die_with_message("Cannot push on a full stack\n");
    stack->items[++stack->top] = c;
}

void push_multiple(stack_unichar* stack, const unichar* chars, int n) {
    if (stack == nullptr) die_with_message("NULL error in push_multiple\n");
    if (n <= 0) return;
    // The last index written is top+n, which must stay below capacity; with top at -1, n = 3 fits
    // a capacity of 3.
    if (stack->top + n >= stack->capacity) die_with_message("Cannot push_array on a full stack\n");
    std::memcpy(stack->items + stack->top + 1, chars, static_cast<size_t>(n) * sizeof(unichar));
    stack->top += n;
}

// ---- field parsing --------------------------------------------------------------------------

int parse_string_stop(const unichar* src, int* pos, unichar* dest, int capacity, const unichar* stop,
                      const unichar* forbidden, const unichar* protected_chars) {
    if (dest == nullptr || capacity <= 0) too_small("parse_string");
    int i = *pos;
    int n = 0;
    dest[0] = 0;
    // When the input is already at its end, *pos is left unchanged and dest is empty.
    if (src[i] == 0) return -1;
    auto store = [&](unichar c) {
        if (n + 1 >= capacity) too_small("parse_string");
        dest[n++] = c;
    };
    int result = 0;
    while (src[i] != 0) {
        unichar c = src[i];
        // The escaped character is stored without being tested against the stop or forbidden sets,
        // which is how a field can contain a stop character.
        if (c == '\\') {
            // A backslash that ends the input is consumed but not stored, and *pos moves past it.
            if (src[i + 1] == 0) {
                ++i;
                result = 2;
                break;
            }
            unichar escaped = src[i + 1];
            if (protected_chars == nullptr || in_set(protected_chars, escaped)) store('\\');
            store(escaped);
            i += 2;
            continue;
        }
        // Neither a stop nor a forbidden character is consumed, so *pos is left on it. Example:
        // with stop ",", an empty protected set and input a\,b,c read from 0, dest becomes a,b and
        // *pos stops at 4.
        if (in_set(stop, c)) break;
        if (in_set(forbidden, c)) {
            result = 1;
            break;
        }
        store(c);
        ++i;
    }
    dest[n] = 0;
    *pos = i;
    return result;
}

int parse_string_at(const unichar* src, int* pos, unichar* dest, int capacity, const unichar* stop) {
    static const unichar kEmpty[] = {0};
    // Both sets are empty but not null: nothing is forbidden, and because the protected set is
    // non-null, every escaping backslash is dropped.
    return parse_string_stop(src, pos, dest, capacity, stop, kEmpty, kEmpty);
}

int parse_string_default(const unichar* src, unichar* dest, int capacity, const unichar* stop) {
    int pos = 0;
    return parse_string_at(src, &pos, dest, capacity, stop);
}

int escape_string(unichar* dest, int capacity, const unichar* src, const unichar* set) {
    if (dest == nullptr || capacity <= 0) too_small("escape_string");
    int n = 0;
    auto store = [&](unichar c) {
        if (n + 1 >= capacity) too_small("escape_string");
        dest[n++] = c;
    };
    for (int i = 0; src != nullptr && src[i] != 0; ++i) {
        unichar c = src[i];
        // A backslash outside the set marks an existing escape: it and the character after it are
        // copied unchanged, so escaping twice does not double them.
        if (c == '\\' && !in_set(set, c)) {
            store(c);
            if (src[i + 1] != 0) store(src[++i]);
            continue;
        }
        // With set ",", a,b\,c becomes a\,b\,c: the first comma gains a backslash, and the escaped
        // pair is copied as it is.
        if (in_set(set, c)) store('\\');
        store(c);
    }
    dest[n] = 0;
    // Returns the length written, not counting the terminator.
    return n;
}

}  // namespace engine
