// Matches of a grammar over a tokenized text: a span of token positions (end inclusive) with an
// optional output. The run's match list keeps them under the match policy (longest, shortest, all)
// and writes them to the concordance index ("concord.ind") once no later origin can change them.
//
// concord.ind (a text file in the output encoding, lines ending with a single line feed):
//   #R                       header: I ignore, M merge, R replace (the output mode)
//   12.0.0 14.3.0 <output>   start token, end token (inclusive), last character index of the end
//                            token; " output" only when the match carries one
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Unichar.h"
#include "engine/text/UnicodeFile.h"

namespace engine {

enum MatchPolicy : int { LONGEST_MATCHES = 0, SHORTEST_MATCHES = 1, ALL_MATCHES = 2 };
enum OutputMode : int { IGNORE_OUTPUTS = 0, MERGE_OUTPUTS = 1, REPLACE_OUTPUTS = 2 };

struct Match {
    int start = 0;  // token index in text.cod
    int end = 0;    // inclusive
    bool has_output = false;
    std::u16string output;

    bool same_span(const Match& o) const { return start == o.start && end == o.end; }
};

// The run's match list with its policies and the counters written to concord.n. List order is
// the order matches are written: ascending by start for the "all" policy, insertion order
// otherwise (the newest match is the list's last element).
class MatchList {
public:
    MatchList(int policy, bool ambiguous_outputs_allowed, int search_limit)
        : policy_(policy), ambiguous_allowed_(ambiguous_outputs_allowed), search_limit_(search_limit) {}

    void add(const Match& m);
    // Writes (and drops) every match that ends before `position`; stops once the search limit is
    // reached. `token_length(i)` gives the length of the token at text position i.
    template <class TokenLength>
    void save(int position, UnicodeFile* out, TokenLength token_length);

    const std::vector<Match>& pending() const { return list_; }
    int matches_written() const { return matches_; }
    int outputs_written() const { return outputs_; }
    long long recognized_units() const { return units_; }
    bool limit_reached() const { return search_limit_ != -1 && matches_ == search_limit_; }

private:
    void add_all(const Match& m);
    void add_shortest(const Match& m);
    void add_longest(const Match& m);
    void write(const Match& m, int position, UnicodeFile* out, int last_char);

    int policy_;
    bool ambiguous_allowed_;
    int search_limit_;  // -1: no limit
    std::vector<Match> list_;
    int matches_ = 0;
    int outputs_ = 0;
    long long units_ = 0;
    int last_start_ = -1, last_end_ = -1;  // the last match written
};

template <class TokenLength>
void MatchList::save(int position, UnicodeFile* out, TokenLength token_length) {
    // Kept matches move down in place: the list keeps its storage from one origin to the next.
    size_t kept = 0;
    for (size_t i = 0; i < list_.size(); i++) {
        if (list_[i].end >= position) {
            if (kept != i) list_[kept] = std::move(list_[i]);
            kept++;
            continue;
        }
        write(list_[i], position, out, token_length(list_[i].end) - 1);
        if (limit_reached()) {
            list_.clear();
            return;
        }
    }
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(kept), list_.end());
}

// The header letter of concord.ind for an output mode.
char concord_header_letter(int output_mode);

// Writes the header line of concord.ind.
void write_concord_header(UnicodeFile* out, int output_mode);

// Reads concord.ind back: the output mode from its header ("M" merge, "R" or "T" replace, else
// ignore) and the matches in file order. Outputs longer than 2,999 characters are cut there.
std::vector<Match> load_match_list(UnicodeFile* in, int* output_mode);

// What a run wrote to a concordance index held in memory, kept with the file so that a reader in the
// same process (Concord) takes it instead of reading the index back. It reads as the file would: the
// output mode from the header (1 merge, 2 replace, 0 ignore) and each line's numbers and output.
struct WrittenIndex {
    struct Line {
        int start = 0;
        int end = 0;
        int last_char = 0;
        bool has_output = false;
        std::u16string output;
    };
    int output_mode = 0;
    std::vector<Line> lines;
};

// The index's note as its writer left it: none when the file is not a memory file, was changed since,
// or holds a line that would not read back as written (an output with a line end or a NUL).
std::shared_ptr<const WrittenIndex> written_index_note(const char* name);

// Relation of two spans (see the table in Matches.cpp); used by the cache and by Dico.
int compare_match_positions(int a_start, int a_end, int b_start, int b_end);

}  // namespace engine
