/*
 * Turns an Fst2 into the packed grammar image. write_fst2_pack walks the header counts, states,
 * tags, graph tables and variable lists in a fixed order, and feeds each value to a Writer. The
 * Writer builds the integer stream, the UTF-8 string stream and a UTF-16 copy of every string at
 * the same time. In parallel, write_fst2_pack builds the fixed-width table of states, transitions
 * and first-transition indexes. Writer::image then lays out the header, the count-prefixed integer
 * stream, the strings, the table and, when every string length fits, the UTF-16 part.
 */
#include "engine/dico/PackedGrammarWriter.h"

#include "engine/dico/PackedGrammar.h"

#include "engine/containers/List.h"
#include "engine/formats/Fst2.h"
#include "engine/formats/Pattern.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace engine {

namespace {

class Writer {
public:
    // Example: -37 gives v = 37 = 0x25, low nibble 5, rest 2, so one further byte 0x02. The first
    // byte is (5 << 4) | 0x08 | 1 = 0x59.
    void integer(int64_t value) {
        ++count_;
        const bool negative = value < 0;
        uint64_t v = negative ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
        uint64_t rest = v >> 4;
        uint8_t extra[8];
        int n = 0;
        while (rest != 0) {
            extra[n++] = static_cast<uint8_t>(rest & 0xFF);
            rest >>= 8;
        }
        ints_.push_back(static_cast<uint8_t>(((v & 0x0F) << 4) | (negative ? 0x08 : 0) | n));
        ints_.insert(ints_.end(), extra, extra + n);
    }
    // Each string is recorded twice: as UTF-8 in text_ for the stream, and as length-prefixed
    // UTF-16 in units_ for the in-place part. A missing string becomes 0xFF and a 0 unit, which is
    // distinct from an empty string (0 byte, unit 1).
    void string(const unichar* s) {
        ++strings_;
        if (s == nullptr) {
            text_.push_back(0xFF);
            units_.push_back(0);
            return;
        }
        size_t length = 0;
        while (s[length] != 0) length++;
        // The length + 1 is stored in a single 16-bit unit, so a longer string drops the whole
        // UTF-16 part in image() rather than storing a wrong prefix.
        if (length + 1 > 0xFFFF) too_long_ = true;
        units_.push_back(static_cast<char16_t>(length + 1));
        units_.insert(units_.end(), s, s + length);
        units_.push_back(0);
        for (size_t i = 0; s[i] != 0; i++) {
            uint32_t c = s[i];
            // A high surrogate followed by a low one is joined into one code point, e.g. D83D DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is then written as 4 UTF-8
            // bytes. A lone surrogate is encoded on its own.
            if (c >= 0xD800 && c <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                ++i;
            }
            utf8(c);
            // characters_ counts code points, so a surrogate pair adds 1, not 2.
            ++characters_;
        }
        text_.push_back(0);
    }
    void strings(const list_ustring* list) {
        int n = 0;
        for (const list_ustring* l = list; l != nullptr; l = l->next) ++n;
        integer(n);
        for (const list_ustring* l = list; l != nullptr; l = l->next) string(l->string);
    }
    // Where the integers stand now: their bytes and their number so far.
    std::pair<size_t, int64_t> mark() const { return {ints_.size(), count_}; }

    // The image, with `table` (the states and transitions at fixed width, see PackedGrammar.h)
    // after the streams; `states_end` the mark after the states.
    std::vector<uint8_t> image(const std::vector<uint32_t>& table,
                               std::pair<size_t, int64_t> states_end) const {
        // The integer count is itself a packed integer at the head of the stream, and its byte
        // size depends on its value, so it is encoded in a separate Writer first. For example, 300
        // takes 2 bytes.
        Writer total;
        total.integer(count_);
        const size_t ints = total.ints_.size() + ints_.size();
        // 32 header bytes, the integers, 8 bytes of string count and character total, then the
        // UTF-8 text. table_at rounds up to 4, e.g. 101 becomes 104. text_at skips the 16-byte
        // table header plus the table words.
        const size_t streams = 32 + ints + 8 + text_.size();
        const size_t table_at = (streams + 3) / 4 * 4;
        const size_t text_at = table_at + 16 + 4 * table.size();
        std::vector<uint8_t> out(text_at, 0);
        std::memcpy(out.data(), "FST2pk", 7);
        le32(out.data() + 8, static_cast<uint32_t>(ints));
        le32(out.data() + 12, static_cast<uint32_t>(8 + text_.size()));
        // This holds the size without the UTF-16 part; it is rewritten below if that part is
        // appended.
        le32(out.data() + 16, static_cast<uint32_t>(out.size()));
        auto at = std::copy(total.ints_.begin(), total.ints_.end(), out.begin() + 32);
        at = std::copy(ints_.begin(), ints_.end(), at);
        le32(&*at, strings_);
        le32(&*at + 4, characters_);
        std::copy(text_.begin(), text_.end(), at + 8);
        uint8_t* t = out.data() + table_at;
        std::memcpy(t, "FST2st", 7);
        t[7] = 1;  // the index of the states' first transitions follows the transitions
        // The mark counted only ints_, so the prefix's bytes are added to make it an offset into
        // the stream. The integer count stays relative to the integers after the prefix.
        le32(t + 8, static_cast<uint32_t>(total.ints_.size() + states_end.first));
        le32(t + 12, static_cast<uint32_t>(states_end.second));
        for (size_t i = 0; i < table.size(); i++) le32(t + 16 + 4 * i, table[i]);
        // When the part is left out, bytes 24-27 stay 0 and readers decode the strings from the
        // stream.
        if (!too_long_) {
            const std::vector<uint8_t> text = strings_in_place(static_cast<uint32_t>(8 + text_.size()));
            out.insert(out.end(), text.begin(), text.end());
            le32(out.data() + 24, static_cast<uint32_t>(text_at));
            le32(out.data() + 16, static_cast<uint32_t>(out.size()));
        }
        return out;
    }

private:
    // The strings again as UTF-16, read where they lie (see PackedGrammar.h); `stream` the size of the
    // string stream they repeat.
    std::vector<uint8_t> strings_in_place(uint32_t stream) const {
        // The units' bytes are padded with zeros to a multiple of 8, because the checksum reads
        // 64-bit words. For example, 5 units (10 bytes) take 16.
        std::vector<uint8_t> part(packed_strings_header + (2 * units_.size() + 7) / 8 * 8, 0);
        std::memcpy(part.data(), "FST2tx", 7);
        part[7] = packed_strings_version;
        le32(part.data() + 8, static_cast<uint32_t>(part.size()));
        le32(part.data() + 12, strings_);
        le32(part.data() + 16, stream);
        le32(part.data() + 20, static_cast<uint32_t>(units_.size()));
        for (size_t i = 0; i < units_.size(); i++) {
            part[packed_strings_header + 2 * i] = static_cast<uint8_t>(units_[i]);
            part[packed_strings_header + 2 * i + 1] = static_cast<uint8_t>(units_[i] >> 8);
        }
        const uint64_t sum =
            packed_strings_checksum(part.data() + packed_strings_header, part.size() - packed_strings_header);
        // The checksum is stored low word first, matching the reader's format.
        le32(part.data() + 24, static_cast<uint32_t>(sum));
        le32(part.data() + 28, static_cast<uint32_t>(sum >> 32));
        return part;
    }
    static void le32(uint8_t* p, uint32_t v) {
        for (int k = 0; k < 4; k++) p[k] = static_cast<uint8_t>(v >> (8 * k));
    }
    void utf8(uint32_t c) {
        if (c < 0x80) {
            text_.push_back(static_cast<uint8_t>(c));
        } else if (c < 0x800) {
            text_.push_back(static_cast<uint8_t>(0xC0 | (c >> 6)));
            text_.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            text_.push_back(static_cast<uint8_t>(0xE0 | (c >> 12)));
            text_.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
            text_.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        } else {
            text_.push_back(static_cast<uint8_t>(0xF0 | (c >> 18)));
            text_.push_back(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)));
            text_.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
            text_.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        }
    }

    std::vector<uint8_t> ints_, text_;
    std::vector<char16_t> units_;  // per string: 0 when missing, else its length + 1, its units and a 0
    bool too_long_ = false;        // some string is too long for its length to take a unit
    // The number of integers written, not counting the count prefix that image() adds.
    int64_t count_ = 0;
    uint32_t strings_ = 0, characters_ = 0;
};

// The flag bits say which optional fields follow. The fields are written in a fixed order that
// differs from the bit order (type, control, input, filter, output, ...), and the reader must
// follow the same order. The input string is always written, even when missing.
void write_tag(Writer& w, const Fst2Tag* tag) {
    int flags = 0;
    if (tag->type != 0) flags |= 0x004;
    if (tag->control != 0) flags |= 0x002;
    if (tag->morphological_filter != nullptr) flags |= 0x010;
    if (tag->output != nullptr) flags |= 0x001;
    if (tag->variable_name != nullptr) flags |= 0x008;
    if (tag->matching_tokens != nullptr) flags |= 0x100;
    if (tag->filter_number != -1) flags |= 0x400;
    if (tag->pattern_number != -1) flags |= 0x800;
    if (tag->lexical_pattern != nullptr) flags |= 0x020;
    if (tag->meta != -1) flags |= 0x040;
    if (tag->compound_pattern != -1) flags |= 0x200;
    w.integer(flags);
    if (flags & 0x004) w.integer(tag->type);
    if (flags & 0x002) w.integer(tag->control);
    w.string(tag->input);
    if (flags & 0x010) w.string(tag->morphological_filter);
    if (flags & 0x001) w.string(tag->output);
    if (flags & 0x008) w.string(tag->variable_name);
    // The matching tokens are written as a count followed by each value, in list order.
    if (flags & 0x100) {
        int n = 0;
        for (const list_int* l = tag->matching_tokens; l != nullptr; l = l->next) ++n;
        w.integer(n);
        for (const list_int* l = tag->matching_tokens; l != nullptr; l = l->next) w.integer(l->n);
    }
    if (flags & 0x400) w.integer(tag->filter_number);
    if (flags & 0x800) w.integer(tag->pattern_number);
    // The pattern's strings and code lists are written in full; each list is a count followed by
    // its strings.
    if (flags & 0x020) {
        const pattern* p = tag->lexical_pattern;
        w.integer(p->type);
        w.string(p->inflected);
        w.string(p->lemma);
        w.strings(p->grammatical_codes);
        w.strings(p->inflectional_codes);
        w.strings(p->forbidden_codes);
    }
    if (flags & 0x040) w.integer(tag->meta);
    if (flags & 0x200) w.integer(tag->compound_pattern);
}

}  // namespace

std::vector<uint8_t> write_fst2_pack(const Fst2* g) {
    Writer w;
    w.integer(g->number_of_graphs);
    w.integer(g->number_of_states);
    w.integer(g->number_of_tags);
    // The table starts with S and a placeholder for R, which is filled in once the transitions are
    // counted. Then come S control and count words, then the tag/target pairs, then S + 1 indexes.
    std::vector<uint32_t> table{static_cast<uint32_t>(g->number_of_states), 0};
    std::vector<uint32_t> transitions;
    for (int s = 0; s < g->number_of_states; s++) {
        const Fst2State* state = fst2_state(g, s);
        // A null state is packed as control 0 with no transitions, so the state numbering stays
        // dense.
        const Transition* list = state != nullptr ? state->transitions : nullptr;
        int n = 0;
        for (const Transition* t = list; t != nullptr; t = t->next) ++n;
        const unsigned control = state != nullptr ? state->control : 0;
        w.integer(control);
        w.integer(n);
        table.push_back(control | static_cast<uint32_t>(n) << 8);
        for (const Transition* t = list; t != nullptr; t = t->next) {
            w.integer(t->tag_number);
            w.integer(t->state_number);
            transitions.push_back(static_cast<uint32_t>(t->tag_number));
            transitions.push_back(static_cast<uint32_t>(t->state_number));
        }
    }
    table[1] = static_cast<uint32_t>(transitions.size() / 2);
    table.insert(table.end(), transitions.begin(), transitions.end());
    // Where each state's transitions begin, and where the last ends.
    uint32_t first = 0;
    for (int s = 0; s < g->number_of_states; s++) {
        table.push_back(first);
        // table[2 + s] is state s's word, and its count sits above bit 8. For example, counts 2,
        // 0, 3 give indexes 0, 2, 2 and a final 5.
        first += table[2 + static_cast<size_t>(s)] >> 8;
    }
    table.push_back(first);
    // The mark is taken after the states and before the tags, so start-up can resume reading the
    // stream there.
    const auto states_end = w.mark();
    for (int t = 0; t < g->number_of_tags; t++) write_tag(w, g->tags[t]);
    // Both arrays hold number_of_graphs + 1 values, from index 0. The graph names below start at
    // 1.
    for (int i = 0; i <= g->number_of_graphs; i++) w.integer(g->initial_states[i]);
    for (int i = 0; i <= g->number_of_graphs; i++) w.integer(g->number_of_states_per_graphs[i]);
    // Without a names array, each graph gets a missing string, so the number of strings stays the
    // same.
    for (int i = 1; i <= g->number_of_graphs; i++) w.string(g->graph_names ? g->graph_names[i] : nullptr);
    w.strings(g->input_variables);
    w.strings(g->output_variables);
    return w.image(table, states_end);
}

}  // namespace engine
