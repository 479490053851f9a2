// The states prepared when a grammar is packed are, read where they lie, the states the matcher makes
// at run time, with the closures the explorer gathers; a part made for something else is left unused,
// and a damaged record gives way to building its state (and closure) at run time.
#include "engine/core/LittleEndian.h"
#include "engine/dico/PackedGrammar.h"
#include "engine/dico/PackedGrammarWriter.h"
#include "engine/formats/Fst2.h"
#include "engine/locate/PreparedStates.h"
#include "engine/runtime/Allocator.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace engine::locate_detail {
namespace {

bool same_steps(std::span<const StateStep> a, std::span<const StateStep> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const StateStep& x, const StateStep& y) {
        return x.kind == y.kind && x.negated == y.negated && x.key == y.key &&
               x.transition.tag == y.transition.tag && x.transition.target == y.transition.target;
    });
}

bool same_pairs(std::span<const OptTransition> a, std::span<const OptTransition> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const OptTransition& x, const OptTransition& y) {
                          return x.tag == y.tag && x.target == y.target;
                      });
}

// Whether a closure read in place is the one the explorer gathers at run time.
void expect_same_closure(const StateClosure& read, const StateClosure& made) {
    EXPECT_EQ(read.settled, made.settled);
    if (!made.settled) return;
    EXPECT_EQ(read.digits, made.digits);
    EXPECT_EQ(read.visits, made.visits);
    EXPECT_EQ(read.height, made.height);
    EXPECT_EQ(read.max_output, made.max_output);
    EXPECT_TRUE(std::ranges::equal(read.patterns, made.patterns));
    EXPECT_TRUE(std::ranges::equal(
        read.tag_words, made.tag_words,
        [](const ClosureWord& x, const ClosureWord& y) { return x.word == y.word && x.bits() == y.bits(); }));
}

// A shipped grammar packed with its prepared states (for texts with a space, then without) and read
// in place, as the analyzer reads it; `tags` are those of a text with a space.
// `text` is the grammar as loaded, without prepared states.
struct Packed {
    std::vector<uint8_t> image;
    std::vector<TagInfo> tags, single;
    AllocatorPtr pool;
    Fst2Ptr text;
    Fst2* grammar = nullptr;

    explicit Packed(const char* name)
        : text(load_fst2_all_graphs((testsupport::bundleDir() / name).c_str(), 1)) {
        if (text == nullptr) return;
        image = write_fst2_pack(text.get());
        tags = usual_state_tags(text.get(), true);
        single = usual_state_tags(text.get(), false);
        append_prepared_states(image, text.get(), std::vector{tags, single});
    }
    // Reads the image (changed by `damage` first) in place; false when the grammar itself is refused.
    bool read(const std::function<void(std::vector<uint8_t>&)>& damage = {}) {
        if (damage) damage(image);
        pool.reset(create_allocator_from_provider(&pool_allocator_provider(), nullptr, "test grammar",
                                                  AllocatorFreesAllOnClose, 0));
        grammar = read_fst2_pack_in_place(image.data(), image.size(), pool.get());
        return grammar != nullptr;
    }
    size_t part() const { return read_le32(image.data() + 20); }
};

uint32_t word_at(const std::vector<uint8_t>& image, size_t at) {
    return read_le32(image.data() + at);
}

void set_word(std::vector<uint8_t>& image, size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++) image[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}

TEST(PreparedStatesTest, EveryPreparedStateIsTheStateTheMatcherMakes) {
    for (const auto& [name, space] :
         {std::pair{"en_Conversions.fst2", true}, std::pair{"en_Conversions.fst2", false},
          std::pair{"fr_Conversions.fst2", true}}) {
        SCOPED_TRACE(std::string(name) + (space ? " with a space" : " of one word"));
        Packed packed(name);
        ASSERT_TRUE(packed.read());
        ASSERT_FALSE(same_state_tags(packed.tags, packed.single));
        const std::vector<TagInfo>& tags = space ? packed.tags : packed.single;
        const auto prepared = PreparedStates::open(packed.grammar, tags);
        ASSERT_NE(prepared, nullptr);
        EXPECT_EQ(prepared->reading_kinds(), reading_kinds(tags));
        // The closures as the explorer gathers them from states built at run time.
        SharedStates built(packed.text.get(), tags);
        int viewed = 0, settled = 0;
        for (int s = 0; s < packed.grammar->number_of_states; s++) {
            OptimizedState made, read;
            optimize_state(packed.grammar, tags, made, s);
            StateClosure closure;
            if (!prepared->view(s, read, &closure)) continue;
            viewed++;
            // Every state the explorer asks a closure of has its own, read with it.
            const StateClosure* kept = read.closure.closure.load();
            EXPECT_EQ(kept, read.reads_only ? nullptr : &closure) << s;
            if (kept != nullptr) {
                SCOPED_TRACE(s);
                expect_same_closure(closure, built.closure(built.get(s), s));
                settled += closure.settled ? 1 : 0;
            }
            EXPECT_EQ(read.final, made.final) << s;
            EXPECT_EQ(read.reads_text, made.reads_text) << s;
            EXPECT_EQ(read.reads_only, made.reads_only) << s;
            EXPECT_EQ(read.with_or_without_token, made.with_or_without_token) << s;
            EXPECT_EQ(read.candidate_tags, made.candidate_tags) << s;
            EXPECT_EQ(read.candidate_mixed, made.candidate_mixed) << s;
            EXPECT_TRUE(same_steps(read.steps, made.steps)) << s;
            EXPECT_TRUE(same_pairs(read.graph_calls, made.graph_calls)) << s;
            EXPECT_TRUE(same_pairs(read.token_candidates, made.token_candidates)) << s;
            EXPECT_TRUE(std::ranges::equal(read.candidates_by_tag, made.candidates_by_tag)) << s;
        }
        // These grammars have no contexts: every state is prepared.
        EXPECT_EQ(viewed, packed.grammar->number_of_states);
        EXPECT_GT(settled, 0);
    }
}

// A part of another version, made for other tags or another grammar, or whose size does not add up,
// is not used (nor a part without the run's classification); a grammar without one is read as before.
TEST(PreparedStatesTest, APartMadeForSomethingElseIsNotUsed) {
    struct Case {
        const char* what;
        std::function<void(Packed&)> change;
    } cases[] = {
        {"none", [](Packed& p) { set_word(p.image, 20, 0); }},
        {"the tags of the run", [](Packed& p) { p.tags[0].kind = TAG_TOKENS; }},
        {"another version", [](Packed& p) { set_word(p.image, p.part() + 8, kPreparedStatesVersion + 1); }},
        {"its size",
         [](Packed& p) { set_word(p.image, p.part() + 12, word_at(p.image, p.part() + 12) - 4); }},
        {"the states",
         [](Packed& p) { set_word(p.image, p.part() + 16, word_at(p.image, p.part() + 16) + 1); }},
        {"more classifications than it holds", [](Packed& p) { set_word(p.image, p.part() + 28, 1000); }},
        {"a tag it was made for", [](Packed& p) { set_word(p.image, p.part() + 32 + 4, 7); }},
        {"its place", [](Packed& p) { set_word(p.image, 20, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Packed packed("en_Conversions.fst2");
        c.change(packed);
        ASSERT_TRUE(packed.read());
        EXPECT_EQ(PreparedStates::open(packed.grammar, packed.tags), nullptr);
    }
}

// What a record is looked for by: its first step tests a transition's tag, it has an index of its
// candidates by tag, or its closure is settled and tests token-list tags.
enum class Holding { kTagStep, kIndex, kClosureWords };

// The first record holding it: where it begins in the image.
size_t some_record(const Packed& p, int* state, Holding holding) {
    const size_t part = p.part();
    const size_t tags = word_at(p.image, part + 20), states = word_at(p.image, part + 16);
    const size_t each = 24 * tags + 8 + 4 * states, index = part + 32 + 24 * tags + 8;
    const size_t records = part + 32 + word_at(p.image, part + 28) * each;
    for (size_t s = 0; s < states; s++) {
        if (word_at(p.image, index + 4 * s) == 0xFFFFFFFF) continue;
        const size_t at = records + word_at(p.image, index + 4 * s);
        const bool holds = holding == Holding::kIndex ? word_at(p.image, at + 28) > 0
                           : holding == Holding::kClosureWords
                               ? word_at(p.image, at + 48) == 3 && word_at(p.image, at + 68) > 0
                               : word_at(p.image, at + 16) > 0 && p.image[at + 72] != StateStep::CALLS &&
                                     p.image[at + 72] != StateStep::TOKENS;
        if (holds) {
            *state = static_cast<int>(s);
            return at;
        }
    }
    return 0;
}

// The record's checksum made again after a change (the format's: over the record after it).
void reseal(std::vector<uint8_t>& image, size_t record, size_t size) {
    const uint64_t sum = checksum_le64(image.data() + record + 8, size - 8);
    set_word(image, record, static_cast<uint32_t>(sum));
    set_word(image, record + 4, static_cast<uint32_t>(sum >> 32));
}

// A damaged record is refused, whether its checksum tells or a number out of range does, and only
// its state is then built at run time (its closure with it).
TEST(PreparedStatesTest, ADamagedRecordLeavesItsStateToBeBuilt) {
    enum From { kRecord, kCandidates, kIndex, kWords };
    struct Case {
        const char* what;
        size_t offset;   // into the record, or its candidates, index of candidates or closure's words
        uint32_t value;  // written there
        bool resealed;   // the checksum made again
        From from = kRecord;
    } cases[] = {
        {"a changed word", 32, 0x7777, false},
        {"a step of no kind", 72, 11, true},
        {"a step's key", 76, 12345, true},
        {"a step's target past the states", 84, 0x7FFFFFFF, true},
        {"more steps than it holds", 16, 1000, true},
        {"a candidate whose tag takes no token", 0, 0, true, kCandidates},
        {"a candidate's tag past the tags", 0, 0x7FFFFFFF, true, kCandidates},
        {"an index by tag not from its own end", 0, 66, true, kIndex},
        {"an index by tag out of order", 4 * 32, 0, true, kIndex},
        {"an index by tag short of the places", 4 * 64, 65, true, kIndex},
        {"a place past the candidates", 4 * 65, 0x7FFF, true, kIndex},
        {"a closure of no kind", 48, 8, true, kWords},
        {"a closure settled yet not kept", 48, 2, true, kWords},
        {"an unsettled closure with tags", 48, 1, true, kWords},
        {"a closure of no visit", 52, 0, true, kWords},
        {"a closure of too many visits", 52, (1 << 20) + 1, true, kWords},
        {"a closure of no height", 56, 0, true, kWords},
        {"a closure's output below none", 60, 0x80000000, true, kWords},
        {"a closure's word past the tags", 0, 0x7FFF, true, kWords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Packed packed("en_Conversions.fst2");
        int state = -1;
        const size_t record = some_record(packed, &state,
                                          c.from == kRecord  ? Holding::kTagStep
                                          : c.from == kWords ? Holding::kClosureWords
                                                             : Holding::kIndex);
        ASSERT_NE(record, 0u);
        const size_t candidates =
            72 + 16 * word_at(packed.image, record + 16) + 8 * word_at(packed.image, record + 20);
        const size_t index = candidates + 8 * word_at(packed.image, record + 24);
        const size_t words =
            index + 4 * word_at(packed.image, record + 28) + 4 * word_at(packed.image, record + 64);
        const size_t size = (words + 12 * word_at(packed.image, record + 68) + 7) / 8 * 8;
        // Closure cases but the last change the record's head.
        const size_t from = c.from == kCandidates               ? candidates
                            : c.from == kIndex                  ? index
                            : c.from == kWords && c.offset == 0 ? words
                                                                : 0;
        set_word(packed.image, record + from + c.offset, c.value);
        if (c.resealed) reseal(packed.image, record, size);
        ASSERT_TRUE(packed.read());
        const auto prepared = PreparedStates::open(packed.grammar, packed.tags);
        ASSERT_NE(prepared, nullptr);
        OptimizedState o;
        StateClosure closure;
        EXPECT_FALSE(prepared->view(state, o, &closure));
        EXPECT_TRUE(o.steps.empty());
        EXPECT_EQ(o.closure.closure.load(), nullptr);
        EXPECT_TRUE(prepared->view(state == 0 ? 1 : 0, o));
    }
}

// The kinds of tokens the tags read are taken from the part where its word and the word's complement
// agree; else the states' table finds them from the tags, as it does without a part.
TEST(PreparedStatesTest, TheKindsOfTokensReadAreTakenWhereTheyHold) {
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        Packed packed("en_Conversions.fst2");
        const size_t at = packed.part() + 32 + 24 * word_at(packed.image, packed.part() + 20);
        if (damaged) set_word(packed.image, at, word_at(packed.image, at) ^ kReadsSpace);
        ASSERT_TRUE(packed.read());
        const auto prepared = PreparedStates::open(packed.grammar, packed.tags);
        ASSERT_NE(prepared, nullptr);
        EXPECT_EQ(prepared->reading_kinds(), damaged ? -1 : reading_kinds(packed.tags));
        EXPECT_EQ(SharedStates(packed.grammar, packed.tags).reading_kinds(), reading_kinds(packed.tags));
    }
}

// Threads asking one table for its states at once get one state per number, read in place where its
// record is sound and built where it is damaged, each as the matcher makes it, and each state with
// candidates has a slot of its own.
TEST(PreparedStatesTest, ThreadsSharingTheStatesGetOneStatePerNumber) {
    Packed packed("en_Conversions.fst2");
    int damaged = -1;
    const size_t record = some_record(packed, &damaged, Holding::kTagStep);
    ASSERT_NE(record, 0u);
    set_word(packed.image, record + 32, 0x7777);  // its checksum no longer holds
    ASSERT_TRUE(packed.read());
    SharedStates shared(packed.grammar, packed.tags);
    const int states = packed.grammar->number_of_states;
    constexpr int kThreads = 4;
    std::vector<std::vector<const OptimizedState*>> got(kThreads, std::vector<const OptimizedState*>(states));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // Half of them from the last state back, so that each state is asked by two at about once.
        threads.emplace_back([&, t] {
            for (int k = 0; k < states; k++) {
                const int s = t % 2 == 0 ? k : states - 1 - k;
                got[t][s] = &shared.get(s);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<int> slots;
    for (int s = 0; s < states; s++) {
        for (int t = 1; t < kThreads; t++) ASSERT_EQ(got[t][s], got[0][s]) << s;
        const OptimizedState& o = *got[0][s];
        OptimizedState made;
        optimize_state(packed.grammar, packed.tags, made, s);
        EXPECT_EQ(o.final, made.final) << s;
        EXPECT_TRUE(same_steps(o.steps, made.steps)) << s;
        EXPECT_TRUE(same_pairs(o.graph_calls, made.graph_calls)) << s;
        EXPECT_TRUE(same_pairs(o.token_candidates, made.token_candidates)) << s;
        EXPECT_EQ(o.own != nullptr, s == damaged) << s;  // only the damaged one is built here
        // The closure comes with the view, for a state the explorer asks one of.
        EXPECT_EQ(o.closure.closure.load() != nullptr, s != damaged && !o.reads_only) << s;
        if (o.token_candidates.empty()) {
            EXPECT_EQ(o.candidate_slot, -1) << s;
        } else {
            EXPECT_TRUE(slots.insert(o.candidate_slot).second) << s;
        }
    }
}

}  // namespace
}  // namespace engine::locate_detail
