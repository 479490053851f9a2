// A packed grammar's states as the matcher optimizes them (OptimizedState), with their closures as the
// explorer gathers them (StateClosure), made once when the grammar is packed and read where they lie
// in the mapped image, so that a process's first query neither builds the states it reaches nor
// visits their closures state by state.
//
// They are made for the classifications of the grammar's tags that a query with a space, or of one
// word, and no tag token of its own gets, which is nearly every query; the runs of another
// classification build their states as before. The part follows the packed grammar's own (its place
// in the header, see dico/PackedGrammar.h); every number is little-endian, 32 bits, and every offset
// a multiple of 4:
//   "FST2op" and two NULs; the format's version; the part's size in bytes; the numbers of states S,
//   tags N and graphs G of the grammar; the number K of classifications;
//   per classification: per tag, what its states were made from (kind, meta, negated, pattern number,
//   compound pattern, variable: 6 words), the kinds of tokens the tags read (ReadKinds) and that
//   word's complement, then per state the place of its record among the records (0xFFFFFFFF: not prepared);
//   the records, a state made alike for several classifications having one, each at a multiple of 8
//   bytes from the first: a checksum of the rest of the record (checksum_le64, 64 bits, low word
//   first), flags (1 final, 2 reads the text, 4 reads only), the steps taken with or without a token,
//   the numbers of steps, graph calls, token candidates and of the candidates' index by tag, the
//   candidate bits (two 64-bit words, low word first); the closure: its flags (0 left to the run,
//   else 1 kept, 2 settled, 4 tests <NB>), visits, height, longest output, and the numbers of its
//   patterns and of its words of tags (both none unless settled); then the steps (16 bytes each:
//   kind, negated, two zero bytes, key, tag, target), the calls and the candidates (tag, target), the
//   index, the closure's patterns and its words of tags (12 bytes each: the word's number, its bits
//   low half first), and a zero word where the record would end halfway through 8 bytes.
//   A closure is kept for every state that does not only read the token, where every state of the
//   grammar is prepared for the classification (a closure takes in the states around it).
// A part of another version, or without a classification like the run's, is not used; a record is
// checked (its size, checksum and every number against the grammar and the tags) when its state is
// first asked for, and a damaged one is built at run time instead.
#pragma once

#include "engine/locate/LocateRun.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace engine {

struct Fst2;

namespace locate_detail {

// Bump when what optimize_state makes of a state changes: parts made by an older build are then
// left unused.
constexpr uint32_t kPreparedStatesVersion = 3;

// The tags as the shared states of a run over a text of a word, with or without a space, see them.
std::vector<TagInfo> usual_state_tags(Fst2* grammar, bool space);
// Whether states made for the one are made for the other (what a part records of its tags).
bool same_state_tags(std::span<const TagInfo> a, std::span<const TagInfo> b);

// Appends the prepared states of `grammar` for each classification (tags alike in number) to its
// packed image, as written by write_fst2_pack, and records their place in its header.
void append_prepared_states(std::vector<uint8_t>& image, const Fst2* grammar,
                            std::span<const std::vector<TagInfo>> classifications);

class PreparedStates {
public:
    // The grammar's prepared states when it has a part of this version made for these tags; else none.
    static std::unique_ptr<PreparedStates> open(const Fst2* grammar, std::span<const TagInfo> tags);
    // Points `o` at the state's prepared form; false when it has none or its record is damaged. With
    // `closure`, the record's closure is read there and `o` given it, where the record keeps one.
    bool view(int state, OptimizedState& o, StateClosure* closure = nullptr) const;
    // What kinds of tokens the tags read (reading_kinds); -1 when the part's word is not one.
    int reading_kinds() const { return reading_; }

private:
    PreparedStates(const uint8_t* index, const uint8_t* records, uint32_t records_size, const Fst2* grammar,
                   std::span<const TagInfo> tags, int reading);
    const uint8_t* index_;
    const uint8_t* records_;
    uint32_t records_size_;
    int states_, graphs_;
    std::span<const TagInfo> tags_;
    int reading_;
};

}  // namespace locate_detail
}  // namespace engine
