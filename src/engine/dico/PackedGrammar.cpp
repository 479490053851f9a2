#include "engine/dico/PackedGrammar.h"

#include "engine/core/Error.h"
#include "engine/core/LittleEndian.h"
#include "engine/files/AbstractFile.h"
#include "engine/formats/Fst2.h"
#include "engine/formats/Pattern.h"
#include "engine/runtime/Allocator.h"
#include "engine/text/UnicodeString.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace engine {

namespace {

struct Damaged {};  // thrown inside the reader when a stream runs out or a number is impossible

class IntStream {
public:
    // The stream begins with the number of integers that follow. Each takes a byte at least, so the
    // count is checked against the bytes left (and the trailer a stream may lack): the reader sizes
    // its block of transitions by it.
    IntStream(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {
        total_ = next();
        if (total_ < 0 || static_cast<size_t>(total_) > size_ - position_ + kTrailerIntegers) throw Damaged{};
        read_ = 0;
    }
    // The integers of the trailer at the stream's end, which read_tags_and_names reads if they are there.
    static constexpr size_t kTrailerIntegers = 3;
    int next() {
        int value = 0;
        if (!try_next(&value)) throw Damaged{};
        return value;
    }
    // As next, false where next would throw: for what may be missing at the stream's end, which the
    // first throw of a process would make costly.
    bool try_next(int* value) {
        if (total_ >= 0 && read_ >= total_) return false;
        read_++;
        // Most of these integers (controls, counts, flags) fit in one byte.
        if (position_ < size_ && (bytes_[position_] & 0x07) == 0) {
            const int low = bytes_[position_++] >> 4;
            *value = (bytes_[position_ - 1] & 0x08) ? -low : low;
            return true;
        }
        Run run{bytes_ + position_, bytes_ + size_};
        if (!try_take(run, value)) return false;
        end_run(run);
        return true;
    }
    // The next n integers, read through a cursor of the caller's own (`take`) that the compiler
    // keeps in registers: a state's transitions, most of a grammar's integers. `end_run` goes on
    // from where the run stopped.
    struct Run {
        const uint8_t* at;
        const uint8_t* end;
    };
    Run begin_run(int64_t n) {
        if (n < 0 || read_ + n > total_) throw Damaged{};
        read_ += static_cast<int>(n);
        return {bytes_ + position_, bytes_ + size_};
    }
    static int take(Run& run) {
        int value = 0;
        if (!try_take(run, &value)) throw Damaged{};
        return value;
    }
    static bool try_take(Run& run, int* out) {
        // Up to 3 further bytes give at most 28 bits: always an int, no range to check. With four
        // bytes at hand they are read as one word, the value being the bits above the flags that the
        // integer's own bytes hold.
        if (run.end - run.at >= 4) {
            const uint32_t word = read_le32(run.at);
            const uint32_t extra = word & 0x07;
            if (extra <= 3) {
                const uint32_t v = (word >> 4) & ((uint32_t{1} << (4 + 8 * extra)) - 1);
                run.at += extra + 1;
                *out = (word & 0x08) ? -static_cast<int>(v) : static_cast<int>(v);
                return true;
            }
        }
        int64_t value = 0;
        size_t used = 0;
        if (!read_packed_int(run.at, static_cast<size_t>(run.end - run.at), &value, &used)) return false;
        run.at += used;
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
        *out = static_cast<int>(value);
        return true;
    }
    void end_run(const Run& run) { position_ = static_cast<size_t>(run.at - bytes_); }
    // Goes on from byte `position`, where `read` integers have been read (from where the stream
    // stands, forward only).
    void skip_to(uint64_t position, uint64_t read) {
        if (position < position_ || position > size_ || read < static_cast<uint64_t>(read_) ||
            read > static_cast<uint64_t>(total_))
            throw Damaged{};
        position_ = static_cast<size_t>(position);
        read_ = static_cast<int>(read);
    }
    size_t remaining() const { return static_cast<size_t>(total_ - read_); }
    // A count of items still to read, each taking at least one byte.
    int count() {
        int n = next();
        if (n < 0 || static_cast<size_t>(n) > size_ - position_ + 1) throw Damaged{};
        return n;
    }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t position_ = 0;
    int total_ = -1;  // -1 while the count itself is read
    int read_ = 0;
};

class StringStream {
public:
    StringStream(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {
        if (size < 8) throw Damaged{};
        count_ = read_le32(bytes);
        position_ = 8;
    }
    // Whether n more strings can follow, each taking at least one byte.
    bool can_hold(int n) const {
        return n >= 0 && static_cast<uint32_t>(n) <= count_ - read_ &&
               static_cast<size_t>(n) <= size_ - position_;
    }
    // A missing string gives null; the text lies in a buffer the next call reuses, so decoding the
    // thousands of strings of a grammar allocates nothing but the copies the grammar keeps.
    const unichar* next() {
        if (in_place_ != nullptr) return next_in_place();
        if (read_ >= count_ || position_ >= size_) throw Damaged{};
        read_++;
        if (bytes_[position_] == 0xFF) {
            position_++;
            return nullptr;
        }
        buffer_.clear();
        while (true) {
            if (position_ >= size_) throw Damaged{};
            unsigned c = bytes_[position_++];
            if (c == 0) break;
            int extra = c >= 0xFC ? 5 : c >= 0xF8 ? 4 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            if (extra > 0) c &= 0x3Fu >> extra;
            for (int k = 0; k < extra; k++) {
                if (position_ >= size_) throw Damaged{};
                c = (c << 6) | (bytes_[position_++] & 0x3F);
            }
            if (c >= 0x10000 && c <= 0x10FFFF) {
                buffer_ += high_surrogate_of(c);
                buffer_ += low_surrogate_of(c);
            } else {
                buffer_ += static_cast<char16_t>(c & 0xFFFF);
            }
        }
        return buffer_.c_str();
    }
    // The next string as a copy from `allocator` (null for a missing one): an ASCII string, as most of
    // a grammar's are, is widened straight into its copy, eight bytes at a time where eight remain.
    unichar* next_copy(AbstractAllocator* allocator) {
        // Strings read where they lie are the grammar's own (its allocator frees nothing one by one).
        if (in_place_ != nullptr) return const_cast<unichar*>(next_in_place());
        return decoded_copy(allocator);
    }
    // Copies are carved from `block` while it lasts: a string takes no more units than its bytes in
    // the stream, so a block of the stream's size holds them all.
    void keep_copies_in(unichar* block, size_t units) {
        block_ = block;
        block_left_ = units;
    }
    // The strings, from the first, are the ones at `units` (each of them checked by the caller's walk:
    // see packed_strings), read where they lie.
    void read_in_place(const unichar* units) { in_place_ = units; }

private:
    [[gnu::noinline]] unichar* decoded_copy(AbstractAllocator* allocator) {
        if (read_ < count_ && position_ < size_ && bytes_[position_] != 0xFF) {
            if (const size_t length = ascii_length(); length != kNotAscii) {
                const uint8_t* start = bytes_ + position_;
                unichar* copy = room(length + 1, allocator);
                for (size_t i = 0; i < length; i++) copy[i] = start[i];
                copy[length] = 0;
                read_++;
                position_ += length + 1;
                return copy;
            }
        }
        const unichar* s = next();
        if (s == nullptr) return nullptr;
        const size_t length = buffer_.size();
        unichar* copy = room(length + 1, allocator);
        std::memcpy(copy, s, (length + 1) * sizeof(unichar));
        return copy;
    }
    static constexpr size_t kNotAscii = ~size_t{0};
    // The length of the ASCII string at the stream's position, up to its 0 byte; kNotAscii when it
    // has another byte first or runs to the stream's end.
    size_t ascii_length() const {
        constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
        const uint8_t* start = bytes_ + position_;
        const size_t left = size_ - position_;
        size_t at = 0;
        for (; left - at >= 8; at += 8) {
            const uint64_t word = read_le32(start + at) | uint64_t{read_le32(start + at + 4)} << 32;
            // A byte of 0 sets its high bit in `zero` (bytes above it may be flagged falsely, never
            // one below); a byte of 0x80 or more its high bit in `word`.
            const uint64_t zero = (word - ones) & ~word & highs;
            if (zero != 0) {
                const auto first_zero = static_cast<size_t>(std::countr_zero(zero) / 8);
                const uint64_t before = first_zero == 0 ? 0 : ~uint64_t{0} >> (64 - 8 * first_zero);
                return (word & highs & before) == 0 ? at + first_zero : kNotAscii;
            }
            if ((word & highs) != 0) return kNotAscii;
        }
        for (; at < left; at++) {
            if (start[at] == 0) return at;
            if (start[at] >= 0x80) return kNotAscii;
        }
        return kNotAscii;
    }
    unichar* room(size_t units, AbstractAllocator* allocator) {
        if (units <= block_left_) {
            unichar* at = block_;
            block_ += units;
            block_left_ -= units;
            return at;
        }
        auto* copy = static_cast<unichar*>(allocator_malloc(units * sizeof(unichar), allocator));
        if (copy == nullptr) die_out_of_memory("ReadFst2FromPack");
        return copy;
    }
    static unichar* dup(const unichar* s, AbstractAllocator* allocator) {
        return s == nullptr ? nullptr : u_strdup_alloc(s, allocator);
    }
    // The walk checked each of the count's strings: the count alone bounds the reading.
    const unichar* next_in_place() {
        if (read_ >= count_) throw Damaged{};
        read_++;
        const size_t n = *in_place_++;
        if (n == 0) return nullptr;
        const unichar* s = in_place_;
        in_place_ += n;
        return s;
    }
    const uint8_t* bytes_;
    size_t size_;
    size_t position_;
    uint32_t count_;
    const unichar* in_place_ = nullptr;
    uint32_t read_ = 0;
    std::u16string buffer_;
    unichar* block_ = nullptr;
    size_t block_left_ = 0;
};

unichar* dup(const unichar* s, AbstractAllocator* allocator) {
    return s == nullptr ? nullptr : u_strdup_alloc(s, allocator);
}

// The image's strings as UTF-16 (see PackedGrammar.h), when it has a part that agrees with its string
// stream (`stream` bytes from `strings`, which begins with the count): its units, every string's walk
// checked; none otherwise.
const unichar* packed_strings(const uint8_t* p, size_t size, const uint8_t* strings, size_t stream) {
    if constexpr (std::endian::native != std::endian::little) return nullptr;
    const uint64_t at = read_le32(p + 24);
    const uint64_t streams_end = static_cast<uint64_t>(strings - p) + stream;
    if (at == 0 || at < streams_end || at % 4 != 0 || size < packed_strings_header ||
        at > size - packed_strings_header || stream < 8)
        return nullptr;
    const uint8_t* part = p + at;
    const uint64_t part_size = read_le32(part + 8), units = read_le32(part + 20);
    if (std::memcmp(part, "FST2tx", 7) != 0 || part[7] != packed_strings_version || part_size > size - at ||
        part_size % 8 != 0 || read_le32(part + 12) != read_le32(strings) || read_le32(part + 16) != stream ||
        units > (part_size - packed_strings_header) / 2 ||
        reinterpret_cast<uintptr_t>(part) % alignof(unichar) != 0)
        return nullptr;
    const uint64_t sum = read_le32(part + 24) | uint64_t{read_le32(part + 28)} << 32;
    if (packed_strings_checksum(part + packed_strings_header, part_size - packed_strings_header) != sum)
        return nullptr;
    const auto* text = reinterpret_cast<const unichar*>(part + packed_strings_header);
    // Every string within the units and ending in a 0, the last at their end.
    uint64_t k = 0;
    for (uint32_t i = read_le32(strings); i > 0; i--) {
        if (k >= units) return nullptr;
        const unsigned n = text[k++];
        if (n > units - k || (n != 0 && text[k + n - 1] != 0)) return nullptr;
        k += n;
    }
    if (k != units) return nullptr;
    return text;
}

list_ustring* read_string_list(IntStream& ints, StringStream& strings, AbstractAllocator* allocator) {
    // The strings lie in the string stream: the count is checked against that stream.
    int n = ints.next();
    if (!strings.can_hold(n)) throw Damaged{};
    list_ustring* head = nullptr;
    list_ustring* tail = nullptr;
    try {
        for (int i = 0; i < n; i++) {
            const unichar* s = strings.next();
            list_ustring* cell = new_list_ustring(s ? s : u"", nullptr, allocator);
            if (tail == nullptr)
                head = cell;
            else
                tail->next = cell;
            tail = cell;
        }
    } catch (...) {
        free_list_ustring(head, allocator);
        throw;
    }
    return head;
}

void read_tag(Fst2Tag* tag, IntStream& ints, StringStream& strings, AbstractAllocator* allocator) {
    int flags = ints.next();
    tag->type = (flags & 0x004) ? ints.next() : 0;
    tag->control = static_cast<unsigned char>((flags & 0x002) ? ints.next() : 0);
    tag->input = strings.next_copy(allocator);
    if (tag->input == nullptr) tag->input = u_strdup_alloc(u"", allocator);
    if (flags & 0x010) tag->morphological_filter = strings.next_copy(allocator);
    if (flags & 0x001) tag->output = strings.next_copy(allocator);
    if (flags & 0x008) tag->variable_name = strings.next_copy(allocator);
    if (flags & 0x100) {
        int n = ints.count();
        list_int* tail = nullptr;
        for (int i = 0; i < n; i++) {
            list_int* cell = new_list_int(ints.next(), nullptr, allocator);
            if (tail == nullptr)
                tag->matching_tokens = cell;
            else
                tail->next = cell;
            tail = cell;
        }
    }
    tag->filter_number = (flags & 0x400) ? ints.next() : -1;
    tag->pattern_number = (flags & 0x800) ? ints.next() : -1;
    if (flags & 0x020) {
        pattern* p = new_pattern(allocator);
        tag->lexical_pattern = p;
        p->type = ints.next();
        p->inflected = dup(strings.next(), allocator);
        p->lemma = dup(strings.next(), allocator);
        p->grammatical_codes = read_string_list(ints, strings, allocator);
        p->inflectional_codes = read_string_list(ints, strings, allocator);
        p->forbidden_codes = read_string_list(ints, strings, allocator);
    }
    tag->meta = (flags & 0x040) ? ints.next() : -1;
    tag->compound_pattern = (flags & 0x200) ? ints.next() : -1;
}

// Room for n items (at least one), left as the allocator gives it.
template <class T>
T* raw_array(size_t n, AbstractAllocator* allocator) {
    auto* a = static_cast<T*>(allocator_malloc(sizeof(T) * (n == 0 ? 1 : n), allocator));
    if (a == nullptr) die_out_of_memory("ReadFst2FromPack");
    return a;
}

template <class T>
T* zeroed_array(size_t n, AbstractAllocator* allocator) {
    T* a = raw_array<T>(n, allocator);
    std::memset(static_cast<void*>(a), 0, sizeof(T) * (n == 0 ? 1 : n));
    return a;
}

// The states and transitions at fixed width that the build writes after the streams (see
// PackedGrammar.h), read without decoding the integers that hold them too; none when absent.
struct StateTable {
    const uint8_t* words = nullptr;        // per state: control | transition count << 8
    const uint8_t* transitions = nullptr;  // per transition: tag, target (32 bits each, signed)
    const uint8_t* index = nullptr;        // per state and one more: its first transition; or none
    uint32_t states = 0, transition_count = 0;
    uint32_t stream_position = 0, stream_read = 0;  // where the integer stream goes on after the states
};

StateTable find_state_table(const uint8_t* p, size_t size, uint64_t streams_end) {
    const uint64_t at = (streams_end + 3) / 4 * 4;
    if (at + 24 > size || std::memcmp(p + at, "FST2st", 7) != 0) return {};
    StateTable t;
    t.stream_position = read_le32(p + at + 8);
    t.stream_read = read_le32(p + at + 12);
    t.states = read_le32(p + at + 16);
    t.transition_count = read_le32(p + at + 20);
    if (uint64_t{t.states} * 4 + uint64_t{t.transition_count} * 8 > size - at - 24) return {};
    t.words = p + at + 24;
    t.transitions = t.words + 4 * uint64_t{t.states};
    const uint64_t index_at = at + 24 + uint64_t{t.states} * 4 + uint64_t{t.transition_count} * 8;
    if (p[at + 7] == 1 && index_at + 4 * (uint64_t{t.states} + 1) <= size) t.index = p + index_at;
    return t;
}

// A transition must lead to a state of the grammar and carry one of its tags, or call one of its
// graphs (-g).
void check_transition(const Fst2* g, int tags, int tag, int target) {
    if (target < 0 || target >= g->number_of_states || tag >= tags || tag < -g->number_of_graphs ||
        (tag < 0 && -tag < 1))
        throw Damaged{};
}

// Puts transition `t` at the end of a state's list.
void append_transition(Fst2State* state, Transition*& tail, Transition* t, int tag, int target) {
    t->tag_number = tag;
    t->state_number = target;
    t->next = nullptr;
    if (tail == nullptr)
        state->transitions = t;
    else
        tail->next = t;
    tail = t;
}

// The states from the table, transitions checked as the stream reader checks them; false when the
// table is not this grammar's (the stream is read then).
bool read_state_table(Fst2* g, const StateTable& table, int tags, Fst2State* state_block,
                      Transition* transition_block) {
    const int states = g->number_of_states;
    if (table.words == nullptr || table.states != static_cast<uint32_t>(states) || state_block == nullptr)
        return false;
    // Each state's transitions are a run of the block, linked in order.
    const auto graphs = static_cast<uint32_t>(g->number_of_graphs);
    uint32_t used = 0;
    for (int s = 0; s < states; s++) {
        const uint32_t word = read_le32(table.words + 4 * static_cast<size_t>(s));
        const uint32_t n = word >> 8;
        if (n > table.transition_count - used) throw Damaged{};
        Fst2State* state = &state_block[s];
        g->states[s] = state;
        state->control = static_cast<unsigned char>(word & 0xFF);
        state->transitions = nullptr;
        if (n == 0) continue;
        Transition* const run = transition_block + used;
        const uint8_t* pair = table.transitions + 8 * static_cast<size_t>(used);
        for (uint32_t k = 0; k < n; k++, pair += 8) {
            const int tag = static_cast<int>(read_le32(pair)), target = static_cast<int>(read_le32(pair + 4));
            // check_transition's test in two comparisons: tag in [-graphs, tags), target in [0, states).
            if (static_cast<uint32_t>(tag) + graphs >= static_cast<uint32_t>(tags) + graphs ||
                static_cast<uint32_t>(target) >= static_cast<uint32_t>(states))
                throw Damaged{};
            run[k].tag_number = tag;
            run[k].state_number = target;
            run[k].next = run + k + 1;
        }
        run[n - 1].next = nullptr;
        state->transitions = run;
        used += n;
    }
    if (used != table.transition_count) throw Damaged{};
    return true;
}

// Where a grammar read in place builds its states from: the table in the image (which outlives the
// grammar) and, per state, the index of its first transition there and whether some thread has
// claimed its building; each state and its transitions have their places in two blocks made at the
// start.
struct StatesInPlace {
    const uint8_t* words;
    const uint8_t* transitions;
    const uint32_t* first;  // per state and one more
    uint32_t transition_count;
    int tags, graphs;
    uint64_t* claimed;  // a bit per state
    uint64_t* taken;    // a bit per transition of the states built: their runs must lie apart
    Fst2State* state_block;
    Transition* transition_block;
};

// Whether each transition of a state's run leads to a state and carries a tag or calls a graph of the
// grammar: checked as the state is built, so that start-up reads none of the transitions.
bool state_in_range(const Fst2* g, const StatesInPlace& source, uint32_t first, uint32_t n) {
    const auto graphs = static_cast<uint32_t>(source.graphs);
    const auto tag_limit = static_cast<uint32_t>(source.tags) + graphs;
    const auto states = static_cast<uint32_t>(g->number_of_states);
    const uint8_t* pair = source.transitions + 8 * static_cast<size_t>(first);
    bool bad = false;
    for (uint32_t k = 0; k < n; k++, pair += 8)
        bad = bad || read_le32(pair) + graphs >= tag_limit || read_le32(pair + 4) >= states;
    return !bad;
}

// Marks a state's run of transitions as built; false when some of it is another state's.
bool take_run(const StatesInPlace& source, uint32_t first, uint32_t n) {
    bool apart = true;
    for (uint32_t k = first; k < first + n;) {
        const uint32_t bits = std::min<uint32_t>(64 - k % 64, first + n - k);
        const uint64_t mask = (bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1) << (k % 64);
        std::atomic_ref<uint64_t> word(source.taken[k / 64]);
        apart = (word.fetch_or(mask, std::memory_order_relaxed) & mask) == 0 && apart;
        k += bits;
    }
    return apart;
}

// The thread that claims a state builds it in its place and publishes it; another that asks for it
// meanwhile (two queries reaching a new state at once) waits the few instructions that takes.
Fst2State* build_state_in_place(const Fst2* g, int s) {
    const auto& source = *static_cast<const StatesInPlace*>(g->state_source);
    std::atomic_ref<Fst2State*> slot(g->states[s]);
    const uint64_t bit = uint64_t{1} << (s % 64);
    std::atomic_ref<uint64_t> claims(source.claimed[s / 64]);
    while ((claims.fetch_or(bit, std::memory_order_acq_rel) & bit) != 0) {
        // Another thread builds it; should it find the state damaged it gives the claim back, and
        // this one finds the same.
        Fst2State* built;
        while ((built = slot.load(std::memory_order_acquire)) == nullptr) {
            if ((claims.load(std::memory_order_acquire) & bit) == 0) break;
            std::this_thread::yield();
        }
        if (built != nullptr) return built;
    }
    const uint32_t word = read_le32(source.words + 4 * static_cast<size_t>(s));
    const uint32_t n = word >> 8;
    const uint32_t first = source.first[s];
    if (first > source.first[s + 1] || source.first[s + 1] - first != n ||
        source.first[s + 1] > source.transition_count || !state_in_range(g, source, first, n) ||
        !take_run(source, first, n)) {
        claims.fetch_and(~bit, std::memory_order_acq_rel);
        die_with_message("Damaged packed grammar: state %d out of range\n", s);
    }
    Fst2State* state = &source.state_block[s];
    state->control = static_cast<unsigned char>(word & 0xFF);
    state->transitions = nullptr;
    if (n > 0) {
        Transition* const run = source.transition_block + first;
        const uint8_t* pair = source.transitions + 8 * static_cast<size_t>(first);
        for (uint32_t k = 0; k < n; k++, pair += 8) {
            run[k].tag_number = static_cast<int>(read_le32(pair));
            run[k].state_number = static_cast<int>(read_le32(pair + 4));
            run[k].next = run + k + 1;
        }
        run[n - 1].next = nullptr;
        state->transitions = run;
    }
    slot.store(state, std::memory_order_release);
    return state;
}

// The claim bits of a grammar read in place, a bit per state then a bit per transition, in a mapping
// of their own: zeroed pages that only the states built touch.
size_t claim_words(size_t states) {
    return (states + 63) / 64;
}

size_t claim_bytes(size_t states, size_t transitions) {
    return sizeof(uint64_t) * (claim_words(states) + claim_words(transitions));
}

void unmap_states(Fst2* g) {
    const auto states = static_cast<size_t>(g->number_of_states);
    if (g->build_state == build_state_in_place && g->state_source != nullptr) {
        const auto& source = *static_cast<const StatesInPlace*>(g->state_source);
        munmap(static_cast<void*>(source.claimed), claim_bytes(states, source.transition_count));
    }
    munmap(static_cast<void*>(g->states), sizeof(Fst2State*) * states);
}

Fst2State** mapped_states(Fst2* g) {
    void* states = mmap(nullptr, sizeof(Fst2State*) * static_cast<size_t>(g->number_of_states),
                        PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (states == MAP_FAILED) die_out_of_memory("ReadFst2FromPack");
    g->release_states = unmap_states;
    return static_cast<Fst2State**>(states);
}

// The image's index of first transitions, used where it lies: each state is checked as it is built,
// its count against the index's step, its run against the table's end and the runs of the states
// built before it (take_run), so start-up reads none of it. None when the image has none or cannot be
// read as this machine's words.
const uint32_t* stored_index(const StateTable& table) {
    if constexpr (std::endian::native != std::endian::little) return nullptr;
    if (table.index == nullptr || reinterpret_cast<uintptr_t>(table.index) % alignof(uint32_t) != 0)
        return nullptr;
    return reinterpret_cast<const uint32_t*>(table.index);
}

// Checks the table as read_state_table does and leaves the states to be built on first use; false
// when the table is not this grammar's.
bool read_states_in_place(Fst2* g, const StateTable& table, int tags, Fst2State* state_block,
                          Transition* transition_block, AbstractAllocator* allocator) {
    const int states = g->number_of_states;
    if (table.words == nullptr || table.states != static_cast<uint32_t>(states) || state_block == nullptr)
        return false;
    // The transitions themselves are checked state by state as the states are built (state_in_range),
    // and there each state's run (take_run).
    const uint32_t* first = stored_index(table);
    if (first == nullptr) {
        auto* made = raw_array<uint32_t>(static_cast<size_t>(states) + 1, allocator);
        // Counts are below 2^24 and states below 2^31: the total cannot wrap.
        uint64_t used = 0;
        for (int s = 0; s < states; s++) {
            made[s] = static_cast<uint32_t>(used);
            used += read_le32(table.words + 4 * static_cast<size_t>(s)) >> 8;
        }
        if (used != table.transition_count) throw Damaged{};
        made[states] = static_cast<uint32_t>(used);
        first = made;
    }
    auto* source = raw_array<StatesInPlace>(1, allocator);
    void* claims = mmap(nullptr, claim_bytes(static_cast<size_t>(states), table.transition_count),
                        PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (claims == MAP_FAILED) die_out_of_memory("ReadFst2FromPack");
    auto* const claimed = static_cast<uint64_t*>(claims);
    uint64_t* const taken = claimed + claim_words(static_cast<size_t>(states));
    *source = StatesInPlace{table.words, table.transitions,   first,   table.transition_count,
                            tags,        g->number_of_graphs, claimed, taken,
                            state_block, transition_block};
    g->state_source = source;
    g->build_state = build_state_in_place;
    return true;
}

void read_states(Fst2* g, IntStream& ints, int tags, Fst2State* state_block, Transition* free_transitions,
                 AbstractAllocator* allocator) {
    const int states = g->number_of_states;
    const bool bulk = state_block != nullptr;
    for (int s = 0; s < states; s++) {
        Fst2State* state = bulk ? &state_block[s] : new_Fst2State(allocator);
        g->states[s] = state;
        state->transitions = nullptr;
        state->control = static_cast<unsigned char>(ints.next());
        int n = ints.count();
        IntStream::Run pairs = ints.begin_run(2 * int64_t{n});
        Transition* run = nullptr;
        if (bulk) {
            run = free_transitions;
            free_transitions += n;
        }
        Transition* tail = nullptr;
        for (int k = 0; k < n; k++) {
            const int tag = IntStream::take(pairs);
            const int target = IntStream::take(pairs);
            check_transition(g, tags, tag, target);
            Transition* t = run != nullptr ? &run[k] : new_Transition(tag, target, nullptr, allocator);
            append_transition(state, tail, t, tag, target);
        }
        ints.end_run(pairs);
    }
}

void read_tags_and_names(Fst2* g, int tags, IntStream& ints, StringStream& strings,
                         AbstractAllocator* allocator) {
    const int graphs = g->number_of_graphs, states = g->number_of_states;
    g->tags = zeroed_array<Fst2Tag*>(tags, allocator);
    g->number_of_tags = tags;
    // An allocator that frees everything at once takes the tags as one block, as it takes the states.
    Fst2Tag* block =
        frees_all_on_close(allocator) ? raw_array<Fst2Tag>(static_cast<size_t>(tags), allocator) : nullptr;
    for (int t = 0; t < tags; t++) {
        if (block != nullptr) {
            // A few stores, not a call to clear it: a tag whose reading fails is freed as it stands.
            block[t] = Fst2Tag{UNDEFINED_TAG, 0,  nullptr, nullptr, -1, nullptr, -1,
                               nullptr,       -1, nullptr, nullptr, -1};
            g->tags[t] = &block[t];
        } else {
            g->tags[t] = new_Fst2Tag(allocator);
        }
        read_tag(g->tags[t], ints, strings, allocator);
    }
    g->initial_states = zeroed_array<int>(graphs + 1, allocator);
    for (int i = 0; i <= graphs; i++) {
        g->initial_states[i] = ints.next();
        if (i > 0 && (g->initial_states[i] < 0 || g->initial_states[i] >= states)) throw Damaged{};
    }
    g->number_of_states_per_graphs = zeroed_array<int>(graphs + 1, allocator);
    for (int i = 0; i <= graphs; i++) g->number_of_states_per_graphs[i] = ints.next();
    g->graph_names = zeroed_array<unichar*>(graphs + 1, allocator);
    for (int i = 1; i <= graphs; i++) g->graph_names[i] = dup(strings.next(), allocator);
    g->input_variables = read_string_list(ints, strings, allocator);
    g->output_variables = read_string_list(ints, strings, allocator);
    // The trailer is not used; a stream that ends inside it is no damage.
    int value = 0;
    if (ints.try_next(&value) && value > 0 && ints.try_next(&value) && value > 0) ints.try_next(&value);
}

void read_grammar(Fst2* g, IntStream& ints, StringStream& strings, const StateTable& table, bool in_place,
                  AbstractAllocator* allocator) {
    int graphs = ints.count();
    int states = ints.count();
    int tags = ints.count();
    // As the text loader: a grammar has a main graph, and that graph a state to start from.
    if (graphs < 1 || states < 1) throw Damaged{};
    g->number_of_graphs = graphs;
    g->number_of_states = states;
    // An allocator that frees everything at once takes the states as one array and the transitions
    // as another, each state's a run in it: tens of thousands of blocks fewer. Any other gets one
    // block each, as free_fst2 frees them.
    const bool bulk = frees_all_on_close(allocator);
    // A grammar read in place builds its states on use: its array of states is mapped zeroed pages,
    // of which only those of the states reached are ever touched.
    const bool lazy =
        bulk && in_place && table.words != nullptr && table.states == static_cast<uint32_t>(states);
    g->states = lazy ? mapped_states(g) : zeroed_array<Fst2State*>(states, allocator);
    Fst2State* state_block = bulk ? raw_array<Fst2State>(states, allocator) : nullptr;
    // Each transition takes two of the integers left, so half of them bounds the transitions; the
    // runs are carved from one block of that size (pages never reached cost nothing).
    Transition* free_transitions = bulk ? raw_array<Transition>(ints.remaining() / 2, allocator) : nullptr;
    const bool table_fits = bulk && table.transition_count <= ints.remaining() / 2;
    if (table_fits && in_place &&
        read_states_in_place(g, table, tags, state_block, free_transitions, allocator)) {
        ints.skip_to(table.stream_position, table.stream_read);
    } else if (table_fits && read_state_table(g, table, tags, state_block, free_transitions)) {
        ints.skip_to(table.stream_position, table.stream_read);
    } else {
        read_states(g, ints, tags, bulk ? state_block : nullptr, free_transitions, allocator);
    }
    read_tags_and_names(g, tags, ints, strings, allocator);
}

}  // namespace

uint64_t packed_strings_checksum(const uint8_t* bytes, size_t size) {
    return checksum_le64(bytes, size);
}

int read_packed_int(const uint8_t* bytes, size_t length, int64_t* value, size_t* used) {
    if (bytes == nullptr || length == 0) return 0;
    size_t extra = bytes[0] & 0x07;
    if (length < extra + 1) return 0;
    uint64_t v = bytes[0] >> 4;
    for (size_t k = 1; k <= extra; k++) v |= uint64_t{bytes[k]} << (4 + 8 * (k - 1));
    *value = (bytes[0] & 0x08) ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    *used = extra + 1;
    return 1;
}

bool is_packed_fst2(const void* bytes, size_t size) {
    return bytes != nullptr && size >= 32 && std::memcmp(bytes, "FST2pk", 7) == 0;
}

namespace {

Fst2* read_pack(const void* bytes, size_t size, bool in_place, AbstractAllocator* allocator) {
    if (!is_packed_fst2(bytes, size)) return nullptr;
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint64_t n = read_le32(p + 8);
    uint64_t m = read_le32(p + 12);
    if (n == 0 || 32 + n + m > size) return nullptr;
    // An image cut short after its streams would still read; its recorded size tells.
    const uint32_t whole = read_le32(p + 16);
    if (whole != 0 && whole != size) return nullptr;
    Fst2* grammar = new_Fst2(allocator);
    try {
        IntStream ints(p + 32, n);
        StringStream strings(p + 32 + n, m);
        // An allocator that frees everything at once takes the tags' strings as one block.
        // A grammar read in place into such an allocator takes its strings where they lie, when the
        // image has them as UTF-16.
        const unichar* in_place_strings =
            in_place && frees_all_on_close(allocator) ? packed_strings(p, size, p + 32 + n, m) : nullptr;
        if (in_place_strings != nullptr)
            strings.read_in_place(in_place_strings);
        else if (frees_all_on_close(allocator))
            strings.keep_copies_in(raw_array<unichar>(m, allocator), m);
        read_grammar(grammar, ints, strings, find_state_table(p, size, 32 + n + m), in_place, allocator);
        // The prepared states are handed on as bytes, to be checked where they are read; only a
        // grammar read in place keeps its image.
        const uint32_t prepared = read_le32(p + 20);
        if (in_place && prepared != 0 && prepared % 4 == 0 && prepared >= 32 + n + m && prepared < size) {
            grammar->prepared_states = p + prepared;
            grammar->prepared_size = size - prepared;
        }
    } catch (const Damaged&) {
        free_fst2(grammar, allocator);
        return nullptr;
    } catch (...) {
        free_fst2(grammar, allocator);
        throw;
    }
    return grammar;
}

}  // namespace

Fst2* read_fst2_pack(const void* bytes, size_t size, AbstractAllocator* allocator) {
    return read_pack(bytes, size, false, allocator);
}

Fst2* read_fst2_pack_in_place(const void* bytes, size_t size, AbstractAllocator* allocator) {
    return read_pack(bytes, size, true, allocator);
}

Fst2* read_packed_fst2_file(const char* name, AbstractAllocator* allocator) {
    MappedFilePtr mapped(af_open_mapfile(name, 0, 0));
    if (mapped == nullptr) return nullptr;
    size_t size = static_cast<size_t>(af_get_mapfile_size(mapped.get()));
    const void* image = size > 0 ? af_get_mapfile_pointer(mapped.get(), 0, 0) : nullptr;
    Fst2* grammar = image != nullptr ? read_fst2_pack(image, size, allocator) : nullptr;
    if (image != nullptr) af_release_mapfile_pointer(mapped.get(), image, 0);
    return grammar;
}

}  // namespace engine
