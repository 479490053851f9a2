#include "engine/locate/PreparedStates.h"

#include "engine/core/LittleEndian.h"
#include "engine/formats/Fst2.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>

namespace engine {
namespace locate_detail {

namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kTagWords = 6;
constexpr size_t kRecordHead = 72;  // a record's bytes before its lists: its checksum and 16 words
constexpr size_t kStepSize = 16;
constexpr size_t kPairSize = 8;
constexpr size_t kWordSize = 12;  // a closure's word of tags
constexpr uint32_t kFinal = 1, kReadsText = 2, kReadsOnly = 4;
constexpr uint32_t kClosureKept = 1, kClosureSettled = 2, kClosureDigits = 4;
constexpr uint32_t kNoRecord = 0xFFFFFFFF;  // a state left to be built at run time

// The steps and transitions are read in place as the explorer's own structures: their layout is the
// format's.
static_assert(sizeof(StateStep) == kStepSize && offsetof(StateStep, kind) == 0 &&
              offsetof(StateStep, negated) == 1 && offsetof(StateStep, key) == 4 &&
              offsetof(StateStep, transition) == 8 && sizeof(bool) == 1);
static_assert(sizeof(OptTransition) == kPairSize && offsetof(OptTransition, target) == 4);
static_assert(sizeof(ClosureWord) == kWordSize && offsetof(ClosureWord, low) == 4 &&
              offsetof(ClosureWord, high) == 8);
static_assert(sizeof(int) == 4);
static_assert(kRecordHead % 8 == 0 && kStepSize % 8 == 0 && kPairSize % 8 == 0);

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; k++) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void set32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

uint32_t word(int v) {
    return static_cast<uint32_t>(v);
}

std::array<uint32_t, kTagWords> tag_words(const TagInfo& t) {
    return {word(t.kind),
            word(t.meta),
            word(t.negated ? 1 : 0),
            word(t.pattern_number),
            word(t.compound_pattern),
            word(t.variable)};
}

// A record's checksum, over what follows it (`size` the record's, a multiple of 8).
uint64_t checksum(const uint8_t* record, size_t size) {
    return checksum_le64(record + 8, size - 8);
}

// A record's size: its head and lists, then a zero word where they end halfway through 8 bytes.
uint64_t record_size(uint64_t steps, uint64_t pairs, uint64_t numbers, uint64_t words) {
    return (kRecordHead + kStepSize * steps + kPairSize * pairs + 4 * numbers + kWordSize * words + 7) / 8 *
           8;
}

// Whether the grammar state can be prepared for these tags: contexts, compound patterns and tags the
// matcher does not know are left to the run (which reports what it finds).
bool preparable(const Fst2* grammar, std::span<const TagInfo> tags, int state) {
    const Fst2State* s = fst2_state(grammar, state);
    if (s == nullptr) return false;
    for (const Transition* t = s->transitions; t != nullptr; t = t->next) {
        if (t->tag_number < 0) continue;
        if (t->tag_number >= static_cast<int>(tags.size())) return false;
        const TagInfo& info = tags[static_cast<size_t>(t->tag_number)];
        if (info.compound_pattern != -1) return false;
        switch (info.kind) {
            case TAG_META:
            case TAG_PATTERN:
            case TAG_TOKENS:
            case TAG_INPUT_START:
            case TAG_INPUT_END:
            case TAG_OUTPUT_START:
            case TAG_OUTPUT_END:
                break;
            default:
                return false;
        }
    }
    return true;
}

void put_pair(std::vector<uint8_t>& out, const OptTransition& t) {
    put32(out, word(t.tag));
    put32(out, word(t.target));
}

// `closure`: the state's, or none when it is left to the run.
void put_record(std::vector<uint8_t>& out, const OptimizedState& o, const StateClosure* closure) {
    const StateClosure none;
    const StateClosure& c = closure != nullptr && closure->settled ? *closure : none;
    const size_t begin = out.size();
    put32(out, 0);  // the checksum, below
    put32(out, 0);
    put32(out, (o.final ? kFinal : 0) | (o.reads_text ? kReadsText : 0) | (o.reads_only ? kReadsOnly : 0));
    put32(out, o.with_or_without_token);
    put32(out, static_cast<uint32_t>(o.steps.size()));
    put32(out, static_cast<uint32_t>(o.graph_calls.size()));
    put32(out, static_cast<uint32_t>(o.token_candidates.size()));
    put32(out, static_cast<uint32_t>(o.candidates_by_tag.size()));
    put32(out, static_cast<uint32_t>(o.candidate_tags));
    put32(out, static_cast<uint32_t>(o.candidate_tags >> 32));
    put32(out, static_cast<uint32_t>(o.candidate_mixed));
    put32(out, static_cast<uint32_t>(o.candidate_mixed >> 32));
    put32(out, closure == nullptr
                   ? 0
                   : kClosureKept | (c.settled ? kClosureSettled : 0) | (c.digits ? kClosureDigits : 0));
    put32(out, word(c.visits));
    put32(out, word(c.height));
    put32(out, word(c.max_output));
    put32(out, static_cast<uint32_t>(c.patterns.size()));
    put32(out, static_cast<uint32_t>(c.tag_words.size()));
    for (const StateStep& s : o.steps) {
        out.push_back(s.kind);
        out.push_back(s.negated ? 1 : 0);
        out.push_back(0);
        out.push_back(0);
        put32(out, word(s.key));
        put_pair(out, s.transition);
    }
    for (const OptTransition& t : o.graph_calls) put_pair(out, t);
    for (const OptTransition& t : o.token_candidates) put_pair(out, t);
    for (int i : o.candidates_by_tag) put32(out, word(i));
    for (int i : c.patterns) put32(out, word(i));
    for (const ClosureWord& w : c.tag_words) {
        put32(out, word(w.word));
        put32(out, w.low);
        put32(out, w.high);
    }
    if ((out.size() - begin) % 8 != 0) put32(out, 0);
    const uint64_t sum = checksum(out.data() + begin, out.size() - begin);
    set32(out.data() + begin, static_cast<uint32_t>(sum));
    set32(out.data() + begin + 4, static_cast<uint32_t>(sum >> 32));
}

// Whether a classification's digest holds these tags' words, compared two words at a time and left
// at the first tag that differs.
bool made_for(const uint8_t* digest, std::span<const TagInfo> tags) {
    static_assert(kTagWords == 6);
    for (const TagInfo& t : tags) {
        const std::array<uint32_t, kTagWords> w = tag_words(t);
        if (read_le64(digest) != (w[0] | uint64_t{w[1]} << 32) ||
            read_le64(digest + 8) != (w[2] | uint64_t{w[3]} << 32) ||
            read_le64(digest + 16) != (w[4] | uint64_t{w[5]} << 32))
            return false;
        digest += 4 * kTagWords;
    }
    return true;
}

}  // namespace

bool same_state_tags(std::span<const TagInfo> a, std::span<const TagInfo> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const TagInfo& x, const TagInfo& y) { return tag_words(x) == tag_words(y); });
}

std::vector<TagInfo> usual_state_tags(Fst2* grammar, bool space) {
    LocateRun run(LocateOptions{}, nullptr);
    run.set_tokens(space ? std::vector<std::u16string>{u" "} : std::vector<std::u16string>{});
    run.prepare_tags(grammar);
    return run.state_tags();
}

void append_prepared_states(std::vector<uint8_t>& image, const Fst2* grammar,
                            std::span<const std::vector<TagInfo>> classifications) {
    const auto states = static_cast<size_t>(grammar->number_of_states);
    // A state made alike for several classifications (most are) has one record.
    std::vector<uint8_t> records, record;
    std::map<std::vector<uint8_t>, uint32_t> placed;
    std::vector<uint32_t> indexes;
    for (const auto& tags : classifications) {
        // The states as a run shares them, with their closures as the explorer makes them; a closure
        // may take in any state reachable without a token, so where some state is left to the run,
        // every closure is.
        SharedStates shared(grammar, tags);
        bool all_prepared = true;
        for (size_t s = 0; s < states && all_prepared; s++)
            all_prepared = preparable(grammar, tags, static_cast<int>(s));
        for (size_t s = 0; s < states; s++) {
            if (!preparable(grammar, tags, static_cast<int>(s))) {
                indexes.push_back(kNoRecord);
                continue;
            }
            const OptimizedState& o = shared.get(static_cast<int>(s));
            // The explorer asks no closure of a state that only reads the token.
            const bool closed = all_prepared && !o.reads_only;
            record.clear();
            put_record(record, o, closed ? &shared.closure(o, static_cast<int>(s)) : nullptr);
            const auto [at, added] = placed.emplace(record, static_cast<uint32_t>(records.size()));
            if (added) records.insert(records.end(), record.begin(), record.end());
            indexes.push_back(at->second);
        }
    }
    while (image.size() % 4 != 0) image.push_back(0);
    const size_t at = image.size();
    const size_t tags = classifications.empty() ? 0 : classifications[0].size();
    const uint8_t magic[8] = {'F', 'S', 'T', '2', 'o', 'p', 0, 0};
    image.insert(image.end(), magic, magic + 8);
    put32(image, kPreparedStatesVersion);
    put32(image, static_cast<uint32_t>(kHeaderSize + 4 * indexes.size() +
                                       (4 * kTagWords * tags + 8) * classifications.size() + records.size()));
    put32(image, static_cast<uint32_t>(states));
    put32(image, static_cast<uint32_t>(tags));
    put32(image, static_cast<uint32_t>(grammar->number_of_graphs));
    put32(image, static_cast<uint32_t>(classifications.size()));
    for (size_t k = 0; k < classifications.size(); k++) {
        for (const TagInfo& t : classifications[k]) {
            for (uint32_t w : tag_words(t)) put32(image, w);
        }
        const auto reading = static_cast<uint32_t>(reading_kinds(classifications[k]));
        put32(image, reading);
        put32(image, ~reading);
        for (size_t s = 0; s < states; s++) put32(image, indexes[k * states + s]);
    }
    image.insert(image.end(), records.begin(), records.end());
    set32(image.data() + 16, static_cast<uint32_t>(image.size()));
    set32(image.data() + 20, static_cast<uint32_t>(at));
}

std::unique_ptr<PreparedStates> PreparedStates::open(const Fst2* grammar, std::span<const TagInfo> tags) {
    // Read in place as the host's own integers: a big-endian host builds its states as before.
    if constexpr (std::endian::native != std::endian::little) return nullptr;
    const auto* p = static_cast<const uint8_t*>(grammar->prepared_states);
    const size_t size = grammar->prepared_size;
    if (p == nullptr || size < kHeaderSize || reinterpret_cast<uintptr_t>(p) % 4 != 0 ||
        std::memcmp(p, "FST2op\0\0", 8) != 0 || read_le32(p + 8) != kPreparedStatesVersion ||
        read_le32(p + 12) != size)
        return nullptr;
    const uint64_t states = read_le32(p + 16), tag_count = read_le32(p + 20), kinds = read_le32(p + 28);
    const uint64_t each = 4 * kTagWords * tag_count + 8 + 4 * states;
    if (states != static_cast<uint64_t>(grammar->number_of_states) || tag_count != tags.size() ||
        read_le32(p + 24) != static_cast<uint32_t>(grammar->number_of_graphs) ||
        kinds > (size - kHeaderSize) / std::max<uint64_t>(each, 1))
        return nullptr;
    const uint8_t* const records = p + kHeaderSize + kinds * each;
    for (uint64_t k = 0; k < kinds; k++) {
        if (!made_for(p + kHeaderSize + k * each, tags)) continue;
        const uint8_t* reading_words = p + kHeaderSize + k * each + 4 * kTagWords * tag_count;
        // Taken when its copy agrees and it has only known bits; else the run finds it from the tags.
        const uint32_t stored = read_le32(reading_words);
        constexpr uint32_t known =
            kReadsListed | kReadsByBits | kReadsControlled | kReadsSpace | kReadsDigits;
        const int reading =
            read_le32(reading_words + 4) == ~stored && (stored == kReadsAny || (stored & ~known) == 0)
                ? static_cast<int>(stored)
                : -1;
        return std::unique_ptr<PreparedStates>(new PreparedStates(
            reading_words + 8, records, static_cast<uint32_t>(size - static_cast<size_t>(records - p)),
            grammar, tags, reading));
    }
    return nullptr;
}

PreparedStates::PreparedStates(const uint8_t* index, const uint8_t* records, uint32_t records_size,
                               const Fst2* grammar, std::span<const TagInfo> tags, int reading)
    : index_(index),
      records_(records),
      records_size_(records_size),
      states_(grammar->number_of_states),
      graphs_(grammar->number_of_graphs),
      tags_(tags),
      reading_(reading) {}

bool PreparedStates::view(int state, OptimizedState& o, StateClosure* closure) const {
    if (static_cast<uint32_t>(state) >= static_cast<uint32_t>(states_)) return false;
    // Records lie at multiples of 8, which kNoRecord is not.
    const uint32_t begin = read_le32(index_ + 4 * static_cast<size_t>(state));
    if (begin % 8 != 0 || begin > records_size_ || records_size_ - begin < kRecordHead) return false;
    const uint8_t* r = records_ + begin;
    const uint32_t flags = read_le32(r + 8), with_or_without = read_le32(r + 12);
    const uint64_t steps = read_le32(r + 16), calls = read_le32(r + 20), candidates = read_le32(r + 24),
                   by_tag = read_le32(r + 28);
    const uint32_t closure_flags = read_le32(r + 48);
    const uint64_t patterns = read_le32(r + 64), closure_words = read_le32(r + 68);
    const uint64_t size = record_size(steps, calls + candidates, by_tag + patterns, closure_words);
    // A closure that is not kept, or not settled, has nothing in its lists.
    const bool settled = (closure_flags & kClosureSettled) != 0;
    if (size > records_size_ - begin || flags > (kFinal | kReadsText | kReadsOnly) ||
        with_or_without > steps || (by_tag != 0 && by_tag != 65 + candidates) ||
        closure_flags > (kClosureKept | kClosureSettled | kClosureDigits) ||
        (closure_flags != 0 && (closure_flags & kClosureKept) == 0) ||
        (!settled && patterns + closure_words != 0) || checksum(r, size) != read_le64(r))
        return false;
    const uint8_t* const step_bytes = r + kRecordHead;
    const uint8_t* const call_bytes = step_bytes + kStepSize * steps;
    const uint8_t* const candidate_bytes = call_bytes + kPairSize * calls;
    const uint8_t* const by_tag_bytes = candidate_bytes + kPairSize * candidates;
    const uint8_t* const pattern_bytes = by_tag_bytes + 4 * by_tag;
    const uint8_t* const word_bytes = pattern_bytes + 4 * patterns;
    // Every number as the grammar and the tags allow: the transitions lead to states of the grammar
    // and carry tags tested as their steps say.
    const auto tag_count = static_cast<uint32_t>(tags_.size());
    const auto states = static_cast<uint32_t>(states_);
    auto tag_of = [&](const uint8_t* pair) -> const TagInfo* {
        const uint32_t tag = read_le32(pair);
        return tag < tag_count && read_le32(pair + 4) < states ? &tags_[tag] : nullptr;
    };
    for (uint64_t k = 0; k < steps; k++) {
        const uint8_t* s = step_bytes + kStepSize * k;
        const uint8_t kind = s[0], negated = s[1];
        const int key = static_cast<int>(read_le32(s + 4));
        if (negated > 1) return false;
        if (kind == StateStep::CALLS || kind == StateStep::TOKENS) {
            if (key != 0 || negated != 0 || (kind == StateStep::CALLS ? calls : candidates) == 0)
                return false;
            continue;
        }
        const TagInfo* info = tag_of(s + 8);
        if (info == nullptr) return false;
        // Input and output marks are tested by their variable alone.
        auto marks = [&](auto tag_kind) {
            return info->kind == tag_kind && key == info->variable && negated == 0;
        };
        bool fits;
        switch (kind) {
            case StateStep::META:
                fits = info->kind == TAG_META && key == info->meta && negated == info->negated;
                break;
            case StateStep::PATTERN:
                fits = info->kind == TAG_PATTERN && key == info->pattern_number && negated == info->negated;
                break;
            case StateStep::NEGATED_TOKENS:
                fits = info->kind == TAG_TOKENS && info->negated && key == 0 && negated == 1;
                break;
            case StateStep::INPUT_START:
                fits = marks(TAG_INPUT_START);
                break;
            case StateStep::INPUT_END:
                fits = marks(TAG_INPUT_END);
                break;
            case StateStep::OUTPUT_START:
                fits = marks(TAG_OUTPUT_START);
                break;
            case StateStep::OUTPUT_END:
                fits = marks(TAG_OUTPUT_END);
                break;
            default:  // contexts and compound patterns are never prepared
                fits = false;
        }
        if (!fits) return false;
    }
    const auto graphs = static_cast<uint32_t>(graphs_);
    for (uint64_t k = 0; k < calls; k++) {
        // The tag calls a graph: -graphs to -1.
        const uint8_t* pair = call_bytes + kPairSize * k;
        if (read_le32(pair) + graphs >= graphs || read_le32(pair + 4) >= states) return false;
    }
    const TagInfo* const infos = tags_.data();
    for (const uint8_t *pair = candidate_bytes, *const end = by_tag_bytes; pair != end; pair += kPairSize) {
        const uint32_t tag = read_le32(pair);
        if (tag >= tag_count || read_le32(pair + 4) >= states) return false;
        if (infos[tag].kind != TAG_TOKENS || infos[tag].negated) return false;
    }
    bool bad = false;
    if (by_tag != 0) {
        // 65 ascending offsets from 65 to the end, then places among the candidates (tested without
        // a branch each).
        bad |= read_le32(by_tag_bytes) != 65 || read_le32(by_tag_bytes + 4 * 64) != by_tag;
        // Ascending as signed numbers from 65 to the end keeps each within them (and compares in a few
        // vector instructions).
        for (size_t g = 1; g <= 64; g++)
            bad |= static_cast<int32_t>(read_le32(by_tag_bytes + 4 * g)) <
                   static_cast<int32_t>(read_le32(by_tag_bytes + 4 * (g - 1)));
        const auto places = static_cast<uint32_t>(candidates);
        for (const uint8_t *at = by_tag_bytes + 4 * 65, *const end = by_tag_bytes + 4 * by_tag; at != end;
             at += 4)
            bad |= read_le32(at) >= places;
    }
    // The closure's numbers as the explorer can take them: its patterns and words of tags are only
    // compared, yet a word lies among the tags' words, and its counts leave room to add to them.
    const uint32_t visits = read_le32(r + 52), height = read_le32(r + 56), max_output = read_le32(r + 60);
    if (settled) {
        bad |= visits - 1 >= static_cast<uint32_t>(kMaxClosureVisits) ||
               height - 1 >= static_cast<uint32_t>(kMaxClosureVisits) || max_output > 0x7FFFFFFF;
        const uint32_t tag_words = tag_count / 64 + 1;
        for (uint64_t k = 0; k < closure_words; k++)
            bad |= read_le32(word_bytes + kWordSize * k) >= tag_words;
    }
    if (bad) return false;
    o.final = (flags & kFinal) != 0;
    o.reads_text = (flags & kReadsText) != 0;
    o.reads_only = (flags & kReadsOnly) != 0;
    o.with_or_without_token = with_or_without;
    o.candidate_tags = read_le64(r + 32);
    o.candidate_mixed = read_le64(r + 40);
    o.steps = {reinterpret_cast<const StateStep*>(step_bytes), static_cast<size_t>(steps)};
    o.graph_calls = {reinterpret_cast<const OptTransition*>(call_bytes), static_cast<size_t>(calls)};
    o.token_candidates = {reinterpret_cast<const OptTransition*>(candidate_bytes),
                          static_cast<size_t>(candidates)};
    o.candidates_by_tag = {reinterpret_cast<const int*>(by_tag_bytes), static_cast<size_t>(by_tag)};
    if (closure != nullptr && closure_flags != 0) {
        closure->settled = settled;
        closure->digits = (closure_flags & kClosureDigits) != 0;
        closure->visits = static_cast<int>(visits);
        closure->height = static_cast<int>(height);
        closure->max_output = static_cast<int>(max_output);
        closure->patterns = {reinterpret_cast<const int*>(pattern_bytes), static_cast<size_t>(patterns)};
        closure->tag_words = {reinterpret_cast<const ClosureWord*>(word_bytes),
                              static_cast<size_t>(closure_words)};
        o.closure.closure.store(closure, std::memory_order_relaxed);
    }
    return true;
}

}  // namespace locate_detail
}  // namespace engine
