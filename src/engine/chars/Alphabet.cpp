#include "engine/chars/Alphabet.h"

#include <sys/mman.h>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/chars/CharClass.h"
#include "engine/core/Error.h"
#include "engine/core/Owned.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodeString.h"

namespace engine {

namespace {

constexpr int kInitialCapacity = 256;  // lists: most alphabets have fewer letters
constexpr int kMaxLists = 65535;       // list numbers are 16-bit, 0 meaning none
constexpr int kMaxFormsPerLetter = 256;
// An alphabet's tables are mapped zeroed pages rather than a cleared allocation: they are mostly zero,
// and only the pages written are ever touched. Sanitizer builds take them from the heap, where the
// leak checker looks for the pointers they hold.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapped = false;
#else
constexpr bool kMapped = true;
#endif

void set_flag(Alphabet* a, unichar c, int flag) {
    a->case_flags[c / 4] = static_cast<uint8_t>(a->case_flags[c / 4] | (flag << (2 * (c % 4))));
}

int get_flags(const Alphabet* a, unichar c) {
    return (a->case_flags[c / 4] >> (2 * (c % 4))) & 3;
}

void enlarge_buffer_alphabet(Alphabet* a) {
    int capacity = a->capacity * 16;
    if (capacity > 65536) capacity = 65536;
    auto* lists = static_cast<unichar**>(std::realloc(a->lists, capacity * sizeof(unichar*)));
    if (lists == nullptr) die_out_of_memory("enlarge_buffer_alphabet");
    std::memset(lists + a->capacity, 0, (capacity - a->capacity) * sizeof(unichar*));
    a->lists = lists;
    a->capacity = capacity;
}

bool is_chinese(unichar c) {
    return u_is_cjk_ideograph(c) || u_is_cjk_compatibility_ideograph(c);
}

void mark_listed(Alphabet* a, unichar form) {
    const int word = form >> 6;
    a->listed[word] |= uint64_t{1} << (form & 63);
    if (word >= a->listed_words) a->listed_words = word + 1;
}

bool in_block(const Alphabet* a, const unichar* list) {
    return a->block != nullptr && list >= a->block && list < a->block + a->block_size;
}

// A new list number for a letter that has none. Inline: a file's every letter takes one.
[[gnu::always_inline]] inline int new_list(Alphabet* a, unichar letter) {
    if (a->count >= kMaxLists) die_with_message("Too many letters in alphabet\n");
    if (a->count + 1 >= a->capacity) enlarge_buffer_alphabet(a);
    const int n = ++a->count;
    a->index[letter] = static_cast<uint16_t>(n);
    return n;
}

// Whether `form` is to be added to list n, which holds `length` forms. A form listed already changes
// nothing; a letter with hundreds of forms is no alphabet. Both keep a damaged file from growing one
// list a character at a time (quadratic in the file's length).
bool takes_form(Alphabet* a, int n, unichar letter, unichar form, int length) {
    const unichar* list = a->lists[n];
    for (int i = 0; i < length; i++)
        if (list[i] == form) return false;
    if (length >= kMaxFormsPerLetter) die_with_message("Too many forms of one letter in alphabet\n");
    // A letter's first form is the letter's own entry, not an equivalent.
    if (length > 0 && a->korean_equivalent_syllable != nullptr && is_chinese(form)) {
        if (a->korean_equivalent_syllable[form] != 0) {
            die_with_message(
                "add_letter_equivalence: Chinese character %C has several equivalent Hangul characters\n",
                form);
        }
        a->korean_equivalent_syllable[form] = letter;
    }
    mark_listed(a, form);
    return true;
}

const unichar* listed_forms(unichar c, const Alphabet* a) {
    int n = a->index[c];
    return n == 0 ? nullptr : a->lists[n];
}

}  // namespace

Alphabet* new_alphabet(int korean_mode) {
    void* room =
        kMapped ? mmap(nullptr, sizeof(Alphabet), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                : std::calloc(1, sizeof(Alphabet));
    if (room == MAP_FAILED || room == nullptr) die_out_of_memory("new_alphabet");
    auto* a = static_cast<Alphabet*>(room);
    a->capacity = kInitialCapacity;
    a->lists = static_cast<unichar**>(std::calloc(kInitialCapacity, sizeof(unichar*)));
    if (a->lists == nullptr) {
        free_alphabet(a);
        die_out_of_memory("new_alphabet");
    }
    if (korean_mode) {
        a->korean_equivalent_syllable = static_cast<unichar*>(std::calloc(65536, sizeof(unichar)));
        if (a->korean_equivalent_syllable == nullptr) {
            free_alphabet(a);
            die_out_of_memory("new_alphabet");
        }
    }
    return a;
}

void free_alphabet(Alphabet* alphabet) {
    if (alphabet == nullptr) return;
    for (int i = 1; i <= alphabet->count; i++) {
        if (!in_block(alphabet, alphabet->lists[i])) std::free(alphabet->lists[i]);
    }
    std::free(alphabet->block);
    std::free(alphabet->lists);
    std::free(alphabet->korean_equivalent_syllable);
    if (kMapped) {
        munmap(alphabet, sizeof(Alphabet));
    } else {
        std::free(alphabet);
    }
}

void add_letter_equivalence(Alphabet* a, unichar letter, unichar form) {
    int n = a->index[letter];
    if (n == 0) {
        n = new_list(a, letter);
        auto* list = static_cast<unichar*>(std::malloc(2 * sizeof(unichar)));
        if (list == nullptr) die_out_of_memory("add_letter_equivalence");
        list[0] = form;
        list[1] = 0;
        a->lists[n] = list;
        mark_listed(a, form);
        return;
    }
    const int length = u_strlen(a->lists[n]);
    if (!takes_form(a, n, letter, form, length)) return;
    unichar* list;
    if (in_block(a, a->lists[n])) {
        // A list of the block grows into an allocation of its own.
        list = static_cast<unichar*>(std::malloc((length + 2) * sizeof(unichar)));
        if (list != nullptr) std::memcpy(list, a->lists[n], length * sizeof(unichar));
    } else {
        list = static_cast<unichar*>(std::realloc(a->lists[n], (length + 2) * sizeof(unichar)));
    }
    if (list == nullptr) die_out_of_memory("add_letter_equivalence");
    list[length] = form;
    list[length + 1] = 0;
    a->lists[n] = list;
}

namespace {

// The characters of an alphabet file's UTF-16 units, as u_fgetc gives them (a CR LF pair, or a CR
// alone, is one line end). `Little`: the units' byte order; the bytes need no alignment.
template <bool Little>
class AlphabetChars {
public:
    AlphabetChars(const unsigned char* bytes, size_t units) : at_(bytes), end_(bytes + 2 * units) {}
    int next() {
        if (at_ == end_) return -1;
        const unichar c = unit();
        at_ += 2;
        if (c != '\r') return c;
        if (at_ != end_ && unit() == '\n') at_ += 2;
        return '\n';
    }
    // Takes the next line when it is two characters and a LF ("Xx\n", most lines of a file), as
    // next() would give them; false, taking nothing, for any other line.
    bool pair_line(unichar& upper, unichar& lower) {
        if (end_ - at_ < 6 || unit(4) != '\n') return false;
        upper = unit();
        lower = unit(2);
        if (upper == '\n' || upper == '\r' || upper == '#' || lower == '\n' || lower == '\r') return false;
        at_ += 6;
        return true;
    }

private:
    unichar unit(size_t offset = 0) const {
        const unsigned char* p = at_ + offset;
        return Little ? static_cast<unichar>(p[1] << 8 | p[0]) : static_cast<unichar>(p[0] << 8 | p[1]);
    }
    const unsigned char* at_;
    const unsigned char* end_;
};

enum class LinesRead { All, BadInterval, Stopped };

// Reads the lines of an alphabet file, setting its case flags and handing each (letter, form) pair
// to `add` in the file's order; `add` answers false to stop the reading.
template <bool Little, class Add>
LinesRead read_alphabet_lines(Alphabet* a, const unsigned char* bytes, size_t units, Add add) {
    AlphabetChars<Little> in(bytes, units);
    for (;;) {
        unichar upper, lower;
        if (!in.pair_line(upper, lower)) {
            const int c = in.next();
            if (c == -1) break;
            if (c == '\n') continue;
            if (c == '#') {
                const int first = in.next();
                const int last = in.next();
                if (first == -1 || last == -1) break;  // a truncated last line holds no interval
                if (last < first) {
                    print_error("Error in alphabet file: for an interval like #AZ, A must be before Z\n");
                    return LinesRead::BadInterval;
                }
                for (int x = first; x <= last; x++) {
                    set_flag(a, static_cast<unichar>(x), ALPHABET_UPPER | ALPHABET_LOWER);
                    if (!add(static_cast<unichar>(x), static_cast<unichar>(x))) return LinesRead::Stopped;
                }
                in.next();
                continue;
            }
            upper = static_cast<unichar>(c);
            const int next = in.next();
            if (next == '\n' || next == -1) {
                set_flag(a, upper, ALPHABET_UPPER | ALPHABET_LOWER);
                if (!add(upper, upper)) return LinesRead::Stopped;
                continue;
            }
            lower = static_cast<unichar>(next);
            in.next();
        }
        set_flag(a, upper, ALPHABET_UPPER);
        set_flag(a, lower, ALPHABET_LOWER);
        if (!add(lower, upper)) return LinesRead::Stopped;
    }
    return LinesRead::All;
}

template <class Add>
LinesRead read_alphabet_lines(Alphabet* a, const unsigned char* bytes, size_t units, bool little, Add add) {
    return little ? read_alphabet_lines<true>(a, bytes, units, add)
                  : read_alphabet_lines<false>(a, bytes, units, add);
}

// The lists of a file that names each letter once, one form each, written into one block as they come:
// Stopped (the alphabet half made) at the first letter named again. The block has room for a list per
// unit of the file, which only intervals can pass; those go the general way too.
LinesRead read_single_forms(Alphabet* a, const unsigned char* bytes, size_t units, bool little) {
    if (units == 0) return LinesRead::All;
    a->block_size = 2 * units;
    a->block = static_cast<unichar*>(std::malloc(a->block_size * sizeof(unichar)));
    if (a->block == nullptr) die_out_of_memory("load_alphabet_with_mode");
    return read_alphabet_lines(a, bytes, units, little, [&](unichar letter, unichar form) {
        if (a->index[letter] != 0) return false;
        const int n = new_list(a, letter);
        if (static_cast<size_t>(n) > units) return false;
        unichar* list = a->block + 2 * static_cast<size_t>(n - 1);
        list[0] = form;
        list[1] = 0;
        a->lists[n] = list;
        mark_listed(a, form);
        return true;
    });
}

// Any file: the pairs are gathered first, then each list is laid out in one block with room for every
// form the file gives its letter.
LinesRead read_any_forms(Alphabet* a, const unsigned char* bytes, size_t units, bool little) {
    std::vector<std::pair<unichar, unichar>> pairs;
    pairs.reserve(units / 2 + 1);
    std::vector<uint32_t> room(1, 0);  // per list, the forms the file gives its letter, then its forms
    room.reserve(units / 2 + 2);
    const LinesRead result = read_alphabet_lines(a, bytes, units, little, [&](unichar letter, unichar form) {
        pairs.emplace_back(letter, form);
        int n = a->index[letter];
        if (n == 0) {
            n = new_list(a, letter);
            room.push_back(0);
        }
        room[static_cast<size_t>(n)]++;
        return true;
    });
    if (result != LinesRead::All) return result;
    size_t size = 0;
    for (size_t n = 1; n < room.size(); n++) size += room[n] + 1;
    if (size > 0) {
        a->block = static_cast<unichar*>(std::malloc(size * sizeof(unichar)));
        if (a->block == nullptr) die_out_of_memory("load_alphabet_with_mode");
        a->block_size = size;
        size_t at = 0;
        for (size_t n = 1; n < room.size(); n++) {
            a->lists[n] = a->block + at;
            a->lists[n][0] = 0;
            at += room[n] + 1;
            room[n] = 0;
        }
    }
    for (const auto& [letter, form] : pairs) {
        const int n = a->index[letter];
        const auto length = static_cast<int>(room[n]);
        // A letter's first form needs none of the checks that follow.
        if (length == 0) {
            mark_listed(a, form);
        } else if (!takes_form(a, n, letter, form, length)) {
            continue;
        }
        a->lists[n][length] = form;
        a->lists[n][length + 1] = 0;
        room[n]++;
    }
    return result;
}

}  // namespace

Alphabet* load_alphabet_with_mode(const char* path, int korean_mode) {
    UFilePtr owned_file(u_fopen_utf16le(path, U_READ));
    if (!owned_file) return nullptr;
    UnicodeFile* file = owned_file.get();
    // Read in place when the file allows, else read whole first.
    size_t units = 0;
    const unsigned char* bytes = u_peek_rest_utf16(file, &units);
    bool little = file->enc == UTF16_LE;
    std::u16string text;
    if (bytes == nullptr) {
        u_fgetc_to_end(file, text);
        units = text.size();
        bytes = reinterpret_cast<const unsigned char*>(text.data());
        little = std::endian::native == std::endian::little;
    }
    // Most files name each letter once: read in one pass, and again the general way when one does not.
    AlphabetPtr guard(new_alphabet(korean_mode));
    LinesRead result = read_single_forms(guard.get(), bytes, units, little);
    if (result == LinesRead::Stopped) {
        guard.reset(new_alphabet(korean_mode));
        result = read_any_forms(guard.get(), bytes, units, little);
    }
    return result == LinesRead::BadInterval ? nullptr : guard.release();
}

Alphabet* load_alphabet_file(const char* path) {
    return load_alphabet_with_mode(path, 0);
}

int is_upper_case_letter(unichar c, const Alphabet* a) {
    if (a == nullptr) return u_is_letter(c) && u_toupper(c) == c;
    return (get_flags(a, c) & ALPHABET_UPPER) != 0;
}

int is_lower_case_letter(unichar c, const Alphabet* a) {
    if (a == nullptr) return u_is_letter(c) && u_tolower(c) == c ? 2 : 0;
    return (get_flags(a, c) & ALPHABET_LOWER) != 0 ? 2 : 0;
}

int is_alphabet_letter(unichar c, const Alphabet* a) {
    if (a == nullptr) return u_is_letter(c);
    return get_flags(a, c) != 0;
}

int is_listed_upper_of(unichar c, unichar d, const Alphabet* a) {
    if (a == nullptr) return u_toupper(c) == d;
    const unichar* forms = listed_forms(c, a);
    return forms != nullptr && u_strchr(forms, d) != nullptr;
}

int is_same_or_upper_string(const unichar* s, const unichar* t, const Alphabet* a) {
    int i = 0;
    for (; s[i] != 0 && t[i] != 0; i++) {
        if (!is_same_or_upper_of(s[i], t[i], a)) return 0;
    }
    return s[i] == 0 && t[i] == 0;
}

int is_letter_sequence(const unichar* s, const Alphabet* a) {
    for (; *s != 0; s++) {
        if (!is_alphabet_letter(*s, a)) return 0;
    }
    return 1;
}

int case_insensitive_prefix_length(const unichar* p, const unichar* t, const Alphabet* a) {
    int i = 0;
    while (p[i] != 0 && is_same_or_upper_of(t[i], p[i], a)) i++;
    return i;
}

void build_case_insensitive_class(const Alphabet* a, Ustring* out, const unichar* regex) {
    static const char kAlwaysCopied[] = "$()*+.123456789:?^{|}";
    bool in_brackets = false;
    auto write_letter = [&](unichar c) {
        if (!in_brackets) append_char_to_Ustring(out, '[');
        append_char_to_Ustring(out, c);
        if (a == nullptr) {
            append_char_to_Ustring(out, u_toupper(c));
        } else if (const unichar* forms = listed_forms(c, a)) {
            append_n_to_Ustring(out, forms, static_cast<unsigned int>(u_strlen(forms)));
        }
        if (!in_brackets) append_char_to_Ustring(out, ']');
    };
    for (int i = 0; regex[i] != 0; i++) {
        const unichar c = regex[i];
        if (c == '[' || c == ']') {
            in_brackets = c == '[';
            append_char_to_Ustring(out, c);
        } else if (c == '\\') {
            const unichar next = regex[i + 1];
            if (next == 0) {
                append_char_to_Ustring(out, c);
            } else if (is_lower_case_letter(next, a)) {
                write_letter(next);
                i++;
            } else {
                append_char_to_Ustring(out, c);
                append_char_to_Ustring(out, next);
                i++;
            }
        } else if (c < 128 && std::strchr(kAlwaysCopied, static_cast<char>(c)) != nullptr) {
            append_char_to_Ustring(out, c);
        } else if (is_lower_case_letter(c, a)) {
            write_letter(c);
        } else {
            append_char_to_Ustring(out, c);
        }
    }
}

}  // namespace engine
