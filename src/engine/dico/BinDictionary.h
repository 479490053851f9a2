// Compressed dictionaries: the `.bin` automaton of inflected forms and how it is built.
//
// The `.bin` is a flat byte array, every integer unsigned big-endian: 4 bytes of total size, then the
// states in depth-first preorder from the initial state at offset 4. A state is a 2-byte header
// (bit 15 set when NOT final, bits 0-14 the number of transitions), 3 bytes of INF line number when
// final, then 5 bytes per transition (2 bytes letter, 3 bytes absolute offset of the destination),
// letters ascending. Offsets and INF line numbers are 24-bit, so a dictionary whose automaton or
// `.inf` reaches 2^24 cannot be written.
//
// The reader checks every offset against the image, so a damaged file is reported, never read out
// of range.
#pragma once

#include "engine/core/Unichar.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

constexpr uint32_t BIN_LIMIT = 1u << 24;     // offsets and INF line numbers
constexpr int BIN_MAX_TRANSITIONS = 0x7FFF;  // per state
constexpr int INF_MAX_LINE = 2999;           // code units of a joined INF line

// ---- reading -----------------------------------------------------------------------------------

// One state of an image, as read at its offset.
struct BinState {
    bool final = false;
    uint32_t inf_line = 0;  // when final
    int transitions = 0;
    uint32_t first_transition = 0;  // offset of transition 0
};

// An image checked once: its declared size fits the bytes given. Every accessor below re-checks
// the offsets it reads.
class BinImage {
public:
    BinImage(const void* bytes, size_t size);
    bool valid() const { return valid_; }
    size_t size() const { return size_; }
    // False when the state or its transitions pass the image.
    bool state(uint32_t offset, BinState* out) const;
    // Transition k of a state read by state(); the state's checks cover it.
    // Inline: a dictionary look-up reads a transition for every letter it tries.
    void transition(const BinState& state, int k, unichar* letter, uint32_t* destination) const {
        const uint8_t* p = bytes_ + state.first_transition + 5 * size_t(k);
        *letter = static_cast<unichar>((p[0] << 8) | p[1]);
        *destination = (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 8) | p[4];
    }
    // The transition of a state by exactly `letter`, or -1: letters are in ascending order.
    int find_transition(const BinState& state, unichar letter) const {
        int low = 0, high = state.transitions;
        while (low < high) {
            const int middle = (low + high) / 2;
            const uint8_t* p = bytes_ + state.first_transition + 5 * size_t(middle);
            const unichar here = static_cast<unichar>((p[0] << 8) | p[1]);
            if (here == letter) return middle;
            if (here < letter) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return -1;
    }
    static constexpr uint32_t ROOT = 4;

private:
    const uint8_t* bytes_;
    size_t size_;
    bool valid_;
};

struct Alphabet;

// The initial state's transitions by the text characters that take them (a dictionary letter takes
// itself and its listed upper-case forms, see is_same_or_upper_of): every look-up starts at the
// initial state, which has a transition for nearly every letter. Built for one image and one
// alphabet (or none), read-only afterwards.
class BinRootIndex {
public:
    BinRootIndex(const BinImage& image, const Alphabet* alphabet);
    // False when the initial state passes the image.
    bool valid() const { return valid_; }
    const BinState& root() const { return root_; }
    // Calls visit(k) for each transition k of the initial state that `c` takes, in letter order.
    template <class Visit>
    void for_each(unichar c, Visit&& visit) const {
        if (c < kDirect) {
            for (uint32_t i = first_[c]; i != kNone; i = low_[i].next) visit(low_[i].transition);
            return;
        }
        auto it = std::lower_bound(high_.begin(), high_.end(), std::make_pair(c, 0));
        for (; it != high_.end() && it->first == c; ++it) visit(it->second);
    }
    // Whether no dictionary letter but `c` itself takes the text character `c` (the alphabet lists it
    // as no letter's form): a state's transition for it is then found by its letter alone. False
    // without an alphabet.
    bool taken_by_itself_only(unichar c) const {
        if (!with_alphabet_) return false;
        const size_t word = c >> 6;
        return word >= listed_.size() || (listed_[word] & (uint64_t{1} << (c & 63))) == 0;
    }

private:
    // Most text characters are below kDirect: each has a chain of its transitions, in letter order,
    // from first_[c] through low_ (kNone ends it), made without sorting or counting.
    static constexpr unichar kDirect = 256;
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Low {
        int transition;
        uint32_t next;  // the next link of the same character's chain, or kNone
    };

    BinState root_;
    bool valid_;
    std::array<uint32_t, kDirect> first_;
    std::vector<Low> low_;
    std::vector<std::pair<unichar, int>> high_;  // (text character, transition) from kDirect on, sorted
    // A bit per character the alphabet lists as a form, up to the last such character's word (an
    // alphabet's forms are mostly low characters: room for all 65,536 would be two pages cleared).
    std::vector<uint64_t> listed_;
    bool with_alphabet_ = false;
};

// Every (form, INF line number) of an image, in letter order; false when the image is damaged
// (a loop or an offset out of range) or spells more than the limits below.
constexpr size_t kMaxListedForms = size_t{1} << 21;
constexpr size_t kMaxListedUnits = size_t{1} << 24;  // UTF-16 units of all forms together
bool list_bin_forms(const BinImage& image, std::vector<std::pair<std::u16string, uint32_t>>* out);

// ---- building ----------------------------------------------------------------------------------

// The automaton while a dictionary is compiled: a trie of inflected forms, each final state with
// the list of code lines of the entries ending there, minimised into a DAG before writing.
class DictionaryBuilder {
public:
    DictionaryBuilder();
    ~DictionaryBuilder();
    DictionaryBuilder(const DictionaryBuilder&) = delete;
    DictionaryBuilder& operator=(const DictionaryBuilder&) = delete;

    // Adds a form with its code; false (nothing changed) when the joined INF line of the form would
    // pass INF_MAX_LINE code units.
    bool add_entry(const unichar* form, const unichar* code);
    // Returns the height of the initial state: the length of the longest form.
    int minimize();
    // Compacts the INF lines that final states still use; returns them in their final order.
    std::vector<std::u16string> compact_inf_lines();
    // Lays the states out; false with a reason when the image would pass the format's limits.
    bool layout(std::string* reason);
    // The image (after layout); counts of states and transitions written.
    std::vector<uint8_t> build_image(int* states, int* transitions);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
