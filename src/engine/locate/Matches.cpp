#include "engine/locate/Matches.h"

#include "engine/core/Error.h"
#include "engine/memfiles/MemFile.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/Ustring.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace engine {

namespace {

void report_ambiguous(const Match& old_match, const Match& new_match) {
    print_error("Unexpected ambiguous outputs:\n<%S>\n<%S>\n", old_match.output.c_str(),
                new_match.output.c_str());
}

bool same_output(const Match& a, const Match& b) {
    return a.has_output == b.has_output && a.output == b.output;
}

// concord.ind lines end with a single line feed, not the CR LF of other text files.
void write_line_feed(UnicodeFile* out) {
    static const unsigned char le[] = {0x0A, 0x00}, be[] = {0x00, 0x0A}, one[] = {0x0A};
    if (out->enc == UTF16_LE)
        u_fwrite_raw(le, 1, 2, out);
    else if (out->enc == UTF16_BE)
        u_fwrite_raw(be, 1, 2, out);
    else
        u_fwrite_raw(one, 1, 1, out);
}

// Appends the decimal digits of `n` (with its sign) at `to`; returns the end.
unichar* put_decimal(unichar* to, int n) {
    unsigned long long v = n < 0 ? 0ULL - static_cast<unsigned long long>(static_cast<long long>(n))
                                 : static_cast<unsigned long long>(n);
    if (n < 0) *to++ = '-';
    unichar digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<unichar>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (count > 0) *to++ = digits[--count];
    return to;
}

// An index line without its line feed, as "%d.0.0 %d.%d.0" and " %S" would write it (`output`: the
// match's output up to a NUL), in one or two pieces rather than through the formatter.
void write_index_line(UnicodeFile* out, const Match& m, int last_char, std::u16string_view output) {
    constexpr size_t kRoom = 256;
    unichar line[kRoom];
    unichar* end = put_decimal(line, m.start);
    for (char c : std::string_view(".0.0 ")) *end++ = static_cast<unichar>(c);
    end = put_decimal(end, m.end);
    *end++ = '.';
    end = put_decimal(end, last_char);
    *end++ = '.';
    *end++ = '0';
    if (m.has_output) *end++ = ' ';
    size_t length = static_cast<size_t>(end - line);
    const size_t fits = std::min(output.size(), kRoom - length);
    std::copy_n(output.data(), fits, end);
    length += fits;
    output.remove_prefix(fits);
    u_fputs_n(line, length, out);
    if (!output.empty()) u_fputs_n(output.data(), output.size(), out);
}

// Tells the notes of a written index from other notes on memory files.
const char kWrittenIndexNote = 0;

// The place of the first line end or NUL of an output, or its length.
size_t first_break(const std::u16string& output) {
    size_t i = 0;
    // Four units at a time while none is below 14 (a unit below shows as a borrow into its high bit).
    constexpr uint64_t kOnes = 0x0001000100010001ULL, kHigh = 0x8000800080008000ULL;
    for (; i + 4 <= output.size(); i += 4) {
        uint64_t units;
        std::memcpy(&units, output.data() + i, sizeof units);
        if (((units - 14 * kOnes) & ~units & kHigh) != 0) break;
    }
    for (; i < output.size(); i++) {
        const char16_t c = output[i];
        if (c <= u'\r' && (c == 0 || c == u'\n' || c == u'\r')) break;
    }
    return i;
}

}  // namespace

void write_concord_header(UnicodeFile* out, int output_mode) {
    // A note stands for the whole file: only for an index begun just after its UTF-16 byte-order mark.
    const bool fresh = out->enc == UTF16_LE && af_ftell(out->f) == 2;
    const unichar header[] = {'#', static_cast<unichar>(concord_header_letter(output_mode))};
    u_fputs_n(header, 2, out);
    write_line_feed(out);
    if (fresh && af_feof(out->f)) {
        auto note = std::make_shared<WrittenIndex>();
        note->output_mode = output_mode == MERGE_OUTPUTS ? 1 : output_mode == REPLACE_OUTPUTS ? 2 : 0;
        set_mem_file_note(out->f, &kWrittenIndexNote, std::move(note));
    }
}

std::shared_ptr<const WrittenIndex> written_index_note(const char* name) {
    return std::static_pointer_cast<const WrittenIndex>(mem_file_note(name, &kWrittenIndexNote));
}

void MatchList::add(const Match& m) {
    switch (policy_) {
        case ALL_MATCHES:
            add_all(m);
            break;
        case SHORTEST_MATCHES:
            add_shortest(m);
            break;
        default:
            add_longest(m);
            break;
    }
}

void MatchList::add_all(const Match& m) {
    size_t i = 0;
    for (; i < list_.size(); i++) {
        const Match& e = list_[i];
        if (e.start < m.start || (e.start == m.start && e.end < m.end)) continue;
        if (e.same_span(m)) {
            if (same_output(e, m)) return;
            if (!ambiguous_allowed_) {
                report_ambiguous(e, m);
                return;
            }
            continue;  // goes after its equals
        }
        break;
    }
    list_.insert(list_.begin() + static_cast<long>(i), m);
}

void MatchList::add_shortest(const Match& m) {
    bool placed = false;
    std::vector<Match> result;
    result.reserve(list_.size() + 1);
    for (size_t i = 0; i < list_.size(); i++) {
        Match& e = list_[i];
        if (e.same_span(m) && !same_output(e, m)) {
            if (ambiguous_allowed_) {
                result.push_back(std::move(e));
                continue;
            }
            report_ambiguous(e, m);
        }
        bool new_contains_e = m.start <= e.start && e.end <= m.end;
        bool e_contains_new = e.start <= m.start && m.end <= e.end;
        if (new_contains_e && !e_contains_new) {
            // An existing shorter match makes the new one useless.
            return;
        }
        if (e_contains_new) {
            if (!placed) {
                e.start = m.start;
                e.end = m.end;
                e.has_output = m.has_output;
                e.output = m.output;
                placed = true;
                result.push_back(std::move(e));
            }
            continue;  // already placed: the element goes
        }
        result.push_back(std::move(e));
    }
    if (!placed) result.push_back(m);
    list_ = std::move(result);
}

void MatchList::add_longest(const Match& m) {
    while (!list_.empty()) {
        const Match& head = list_.back();
        if (head.end >= m.end) {
            if (!(head.same_span(m) && !same_output(head, m))) return;
            if (!ambiguous_allowed_) {
                report_ambiguous(head, m);
                return;
            }
            for (const Match& e : list_) {
                if (same_output(e, m)) return;
            }
            list_.push_back(m);
            return;
        }
        if (head.start == m.start) {
            list_.pop_back();  // shorter match from the same start: replaced
            continue;
        }
        break;
    }
    list_.push_back(m);
}

void MatchList::write(const Match& m, int position, UnicodeFile* out, int last_char) {
    if (out != nullptr) {
        std::shared_ptr<void> note = mem_file_note(out->f, &kWrittenIndexNote);
        std::u16string_view output;  // what " %S" writes: the output up to a NUL
        bool plain = true;           // the output holds no line end and no NUL
        if (m.has_output) {
            const size_t stop = first_break(m.output);
            plain = stop == m.output.size();
            output = std::u16string_view(m.output).substr(0, plain ? stop : m.output.find(u'\0', stop));
        }
        write_index_line(out, m, last_char, output);
        write_line_feed(out);
        // The line reads back as written: numbers in digits alone, a plain output.
        if (note != nullptr && m.start >= 0 && m.end >= 0 && last_char >= 0 && plain) {
            static_cast<WrittenIndex*>(note.get())
                ->lines.push_back({m.start, m.end, last_char, m.has_output, m.output});
            set_mem_file_note(out->f, &kWrittenIndexNote, std::move(note));
        }
    }
    if (ambiguous_allowed_) {
        outputs_++;
        if (m.start != last_start_ || m.end != last_end_) matches_++;
    } else {
        matches_++;
    }
    if (last_end_ == position - 1) {
        if (m.start < last_start_) units_ += last_start_ - m.start;
    } else if (last_end_ >= m.start) {
        units_ += m.end - last_end_;
    } else {
        units_ += m.end - m.start + 1;
    }
    last_start_ = m.start;
    last_end_ = m.end;
}

char concord_header_letter(int output_mode) {
    return output_mode == MERGE_OUTPUTS ? 'M' : output_mode == REPLACE_OUTPUTS ? 'R' : 'I';
}

std::vector<Match> load_match_list(UnicodeFile* in, int* output_mode) {
    std::vector<Match> result;
    int mode = IGNORE_OUTPUTS;
    unichar letter = 0;
    if (u_fscanf(in, "#%C\n", &letter) == 1) {
        if (letter == 'M')
            mode = MERGE_OUTPUTS;
        else if (letter == 'R' || letter == 'T')
            mode = REPLACE_OUTPUTS;
    }
    if (output_mode != nullptr) *output_mode = mode;
    int a, b, c, d, e, f;
    while (u_fscanf(in, "%d.%d.%d %d.%d.%d", &a, &b, &c, &d, &e, &f) == 6) {
        Match m;
        m.start = a;
        m.end = d;
        int ch = u_fgetc(in);
        std::u16string output;
        if (ch == ' ') {
            while ((ch = u_fgetc(in)) != EOF && ch != '\n') {
                if (output.size() < 2999) output.push_back(static_cast<char16_t>(ch));
            }
        }
        if (mode != IGNORE_OUTPUTS) {
            m.has_output = true;
            m.output = std::move(output);
        }
        result.push_back(std::move(m));
    }
    return result;
}

int compare_match_positions(int a_start, int a_end, int b_start, int b_end) {
    if (a_start < b_start) {
        if (a_end < b_start) return 0;
        if (b_end > a_end) return 1;
        return 2;
    }
    if (a_start == b_start) {
        if (a_end == b_end) return 3;
        return b_end < a_end ? 2 : 4;
    }
    if (b_end < a_start) return 6;
    if (a_end > b_end) return 5;
    return 4;
}

}  // namespace engine
