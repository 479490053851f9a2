// Concord: turns the matches that Locate wrote into concord.ind into a concordance, one line per
// match with its left context, the match (or the grammar's output for it) and its right context.
// The query analyzer reads the uima form: "start end\t<output>" per match, the offsets counted in
// characters of the text with the "{S}" marks counting for nothing.
//
// Positions: the text is the token sequence of text.cod; a token's character position is the sum
// of the lengths of the tokens before it, plus one per line end before it (a line end is two
// characters in the .snt text but a single space token, listed in enter.pos).
#pragma once

#include "engine/core/Unichar.h"
#include "engine/formats/TextHandoff.h"
#include "engine/text/UnicodeFile.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Sort orders of the concordance lines (0 is text order, the others sort on the fields named).
enum ConcordSortOrder : int {
    TEXT_ORDER = 0,
    LEFT_CENTER = 1,
    LEFT_RIGHT = 2,
    CENTER_LEFT = 3,
    CENTER_RIGHT = 4,
    RIGHT_LEFT = 5,
    RIGHT_CENTER = 6
};

enum ConcordForm : int {
    FORM_HTML = 0,
    FORM_TEXT = 1,
    FORM_GLOSSANET = 2,
    FORM_SCRIPT = 3,
    FORM_INDEX = 4,
    FORM_UIMA = 5,
    FORM_AXIS = 6,
    FORM_XALIGN = 7,
    FORM_MERGE = 8,
    FORM_XML = 9,
    FORM_XML_WITH_HEADER = 10
};

// The tool's options (everything zero or empty at start).
struct ConcordOptions {
    int sort_order = TEXT_ORDER;
    int left_context = 0;                  // characters; >= 0; a context keeps at most 5000 of them
    int right_context = 0;                 // characters; >= 0; the same
    bool left_stops_at_sentence = false;   // "Ns" for -l: the left context ends at a "{S}"
    bool right_stops_at_sentence = false;  // the same for -r
    bool thai = false;                     // Thai non-spacing marks do not count toward lengths
    int font_size = 0;
    int form = FORM_HTML;
    std::string merge_output;
    std::string font_name;
    std::string script;
    std::string sort_alphabet;
    std::string snt_directory;  // ends with a separator when not empty
};

// One line of concord.ind: token positions in text.cod (end inclusive) and character offsets
// within the start and end tokens (the end offset is that of the match's last character).
struct ConcordMatch {
    int start_token = 0;
    int start_char = 0;
    int end_token = 0;
    int end_char = 0;
    bool has_output = false;  // merge and replace files give every match an output, maybe empty
    std::u16string output;
};

// Reads concord.ind: the header's output mode ("M" merge, "R" or "T" replace, else ignore) and
// the matches in file order. Outputs of merge and replace files are kept whole.
std::vector<ConcordMatch> read_concord_index(UnicodeFile* in, int* output_mode);

// The tokenized text as Concord sees it.
struct ConcordText {
    const int32_t* codes = nullptr;          // text.cod, every number below tokens.size()
    int length = 0;                          // tokens in text.cod
    std::span<const std::u16string> tokens;  // tokens.txt, by number (held by the caller)
    int sentence_token = -1;                 // number of "{S}", -1 when absent
    std::vector<int32_t> line_ends;          // enter.pos: text.cod positions of line-end spaces, ascending
};

// Writes the concordance of `matches` over `text` into options.snt_directory (concord.txt or
// concord.xml). Matches that point outside the text are a fatal error, reported before any output
// file is created.
void create_concordance(Encoding encoding, int bom, const std::vector<ConcordMatch>& matches,
                        const ConcordText& text, const ConcordOptions& options);

// The uima form's lines of `matches` over `text` given to `handoff` (has_concordance and its lines)
// instead of written to concord.txt, each as create_concordance would write it; the same fatal error
// for matches outside the text, before anything is given.
void hand_off_uima_lines(const std::vector<ConcordMatch>& matches, const ConcordText& text,
                         TextHandoff& handoff);

// "start end<TAB>match" added to `out`: one line of the uima form without its line end (which a file
// written as text holds as CR LF). The match ends at its first NUL.
void append_uima_line(long long start, long long end, std::u16string_view match, std::u16string& out);

}  // namespace engine
