#include "engine/concord/Concord.h"

#include "engine/base/ToolCommon.h"
#include "engine/chars/CharClass.h"
#include "engine/core/Error.h"
#include "engine/core/Owned.h"
#include "engine/formats/TextTokens.h"
#include "engine/sorttxt/SortTxt.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/Ustring.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace engine {

namespace {

int display_length(const std::u16string& s, bool thai) {
    return thai ? thai_display_length(s.c_str()) : static_cast<int>(s.size());
}

std::u16string xml_escaped(const std::u16string& s) {
    std::u16string out;
    out.reserve(s.size());
    for (unichar c : s) {
        if (c == '&')
            out += u"&amp;";
        else if (c == '<')
            out += u"&lt;";
        else if (c == '>')
            out += u"&gt;";
        else
            out += c;
    }
    return out;
}

// Walks text.cod keeping the character position of its token and the number of "{S}" before it.
// Matches normally come in text order, so each walk is short.
class PositionCursor {
public:
    PositionCursor(const ConcordText& text, bool sentence_marks_count)
        : text_(text), sentence_marks_count_(sentence_marks_count) {}

    // Characters that the token at text position i counts for.
    int64_t counted_length(int i) const {
        int code = text_.codes[i];
        if (code == text_.sentence_token && !sentence_marks_count_) return 0;
        return static_cast<int64_t>(text_.tokens[code].size());
    }

    void move_to(int target) {
        while (token_ < target) {
            position_ += counted_length(token_);
            if (text_.codes[token_] == text_.sentence_token) {
                sentences_++;
                sentence_start_token_ = token_ + 1;
                sentence_start_ = position_;
            }
            token_++;
        }
        bool crossed_sentence = false;
        while (token_ > target) {
            token_--;
            position_ -= counted_length(token_);
            if (text_.codes[token_] == text_.sentence_token) {
                sentences_--;
                crossed_sentence = true;
            }
        }
        if (crossed_sentence) {
            // The sentence's start lies further back: find it again from the beginning.
            int back_to = token_;
            token_ = 0;
            position_ = 0;
            sentences_ = 0;
            sentence_start_token_ = 0;
            sentence_start_ = 0;
            move_to(back_to);
            print_error(
                "Bug: concordances that contain a sentence marker {S} cannot be used in an unsorted "
                "concord.ind file\n");
        }
    }

    // Position of the current token, with one more character for every line end before it.
    int64_t position() const { return with_line_ends(position_, token_); }
    int sentences() const { return sentences_; }
    // Position of the first token after the last "{S}" before the current token (0 when none).
    int64_t sentence_start() const { return with_line_ends(sentence_start_, sentence_start_token_); }

private:
    int64_t with_line_ends(int64_t position, int token) const {
        auto before = std::lower_bound(text_.line_ends.begin(), text_.line_ends.end(), token);
        return position + (before - text_.line_ends.begin());
    }

    const ConcordText& text_;
    bool sentence_marks_count_;
    int token_ = 0;
    int64_t position_ = 0;          // sum of counted lengths of the tokens before token_
    int sentences_ = 0;             // "{S}" before token_
    int sentence_start_token_ = 0;  // token after the last "{S}" before token_
    int64_t sentence_start_ = 0;    // its counted position, without line ends
};

// One concordance line before it takes its output form.
struct ConcordLine {
    std::u16string left;
    std::u16string match;
    std::u16string right;
    int64_t start = 0;
    int64_t end = 0;
    int sentence = 0;              // 1 for the text's first sentence
    int64_t sentence_start = 0;    // position of the sentence's first character
    std::u16string url;            // GlossaNet form only
    bool match_is_output = false;  // the match field holds the grammar's output, not the text
};

// A context holds at most this many characters, whatever -l and -r ask: a context of a few
// billion spaces would exhaust memory long before it said anything.
constexpr int kMaxContext = 5000;

class LineBuilder {
public:
    LineBuilder(const ConcordText& text, const ConcordOptions& options)
        : text_(text),
          options_(options),
          cursor_(text, options.form != FORM_UIMA),
          left_length_(std::min(options.left_context, kMaxContext)),
          right_length_(std::min(options.right_context, kMaxContext)) {}

    ConcordLine build(const ConcordMatch& m) {
        ConcordLine line;
        place(m, line);
        line.match = m.has_output ? m.output : text_between(m);
        line.match_is_output = m.has_output;
        line.left = left_context(m);
        line.right = right_context(m, display_length(line.match, options_.thai));
        return line;
    }

    // Where the match lies: its sentence, and its start and end as the form counts them.
    void place(const ConcordMatch& m, ConcordLine& line) {
        cursor_.move_to(m.start_token);
        line.sentence = cursor_.sentences() + 1;
        line.sentence_start = cursor_.sentence_start();
        line.start = cursor_.position() + offset_in(m.start_token, m.start_char);
        PositionCursor end_cursor = cursor_;
        end_cursor.move_to(m.end_token);
        line.end = end_cursor.position() + offset_in(m.end_token, m.end_char + 1);
    }

    // The match's field of a uima line into `out`: the grammar's output or the text matched, up to a NUL.
    void match_text(const ConcordMatch& m, std::u16string& out) const {
        if (m.has_output) {
            out.assign(std::u16string_view(m.output.c_str()));
        } else {
            out = text_between(m);
            out.resize(std::u16string_view(out.c_str()).size());
        }
    }

private:
    const std::u16string& token_at(int i) const { return text_.tokens[text_.codes[i]]; }

    // A character offset within the token at position i, as the form counts it: "{S}" may count
    // for nothing, and then so does any offset inside it.
    int64_t offset_in(int i, int offset) const {
        return std::min<int64_t>(offset, cursor_.counted_length(i));
    }

    std::u16string text_between(const ConcordMatch& m) const {
        if (m.start_token == m.end_token) {
            return token_at(m.start_token).substr(m.start_char, m.end_char - m.start_char + 1);
        }
        std::u16string s = token_at(m.start_token).substr(m.start_char);
        for (int i = m.start_token + 1; i < m.end_token; i++) s += token_at(i);
        s += token_at(m.end_token).substr(0, m.end_char + 1);
        return s;
    }

    bool counts(unichar c) const { return !(options_.thai && is_thai_combining(c)); }

    // The start token's characters before the match, always, then earlier characters until the
    // left length is reached; padded with spaces on the left to that length.
    std::u16string left_context(const ConcordMatch& m) const {
        std::u16string reversed;
        int counted = 0;
        const std::u16string& first = token_at(m.start_token);
        for (int i = m.start_char - 1; i >= 0; i--) {
            reversed += first[i];
            if (counts(first[i])) counted++;
        }
        for (int t = m.start_token - 1; t >= 0 && counted < left_length_; t--) {
            if (options_.left_stops_at_sentence && text_.codes[t] == text_.sentence_token) break;
            const std::u16string& s = token_at(t);
            for (int i = static_cast<int>(s.size()) - 1; i >= 0 && counted < left_length_; i--) {
                reversed += s[i];
                if (counts(s[i])) counted++;
            }
        }
        for (; counted < left_length_; counted++) reversed += u' ';
        return std::u16string(reversed.rbegin(), reversed.rend());
    }

    // The end token's characters after the match, always, then later characters until the match
    // and its right context fill the right length; a match that fills it alone gets none.
    std::u16string right_context(const ConcordMatch& m, int match_length) const {
        std::u16string right;
        int wanted = right_length_ - match_length;
        if (wanted <= 0) return right;
        int counted = 0;
        const std::u16string& last = token_at(m.end_token);
        for (size_t i = m.end_char + 1; i < last.size(); i++) {
            right += last[i];
            if (counts(last[i])) counted++;
        }
        for (int t = m.end_token + 1; t < text_.length && counted < wanted; t++) {
            if (options_.right_stops_at_sentence && text_.codes[t] == text_.sentence_token) break;
            for (unichar c : token_at(t)) {
                if (counted >= wanted) break;
                right += c;
                if (counts(c)) counted++;
            }
        }
        return right;
    }

    const ConcordText& text_;
    const ConcordOptions& options_;
    PositionCursor cursor_;
    int left_length_;  // the options' lengths, at most kMaxContext
    int right_length_;
};

void check_matches(const std::vector<ConcordMatch>& matches, const ConcordText& text) {
    for (const ConcordMatch& m : matches) {
        bool sound = m.start_token >= 0 && m.start_token < text.length && m.end_token >= m.start_token &&
                     m.end_token < text.length;
        if (sound) {
            int start_length = static_cast<int>(text.tokens[text.codes[m.start_token]].size());
            int end_length = static_cast<int>(text.tokens[text.codes[m.end_token]].size());
            sound = m.start_char >= 0 && m.start_char < start_length && m.end_char >= 0 &&
                    m.end_char < end_length && (m.start_token < m.end_token || m.end_char >= m.start_char);
        }
        if (!sound) {
            die_with_message("Corrupted concordance index: match %d.%d %d.%d lies outside the text\n",
                             m.start_token, m.start_char, m.end_token, m.end_char);
        }
    }
}

// GlossaNet texts carry each sentence's URL after it between "[[" and "]]" (as separate tokens).
// Returns false when the match is to be left out: a "]]" comes before any "[[". A text that lacks
// either bracket carries no URLs at all, so its matches are all kept. In a text that has them, a
// match with no URL after it is reported and keeps an empty one.
class UrlFinder {
public:
    explicit UrlFinder(const ConcordText& text) : text_(text) {
        for (const std::u16string& t : text.tokens) {
            if (t == u"[") open_ = true;
            if (t == u"]") close_ = true;
        }
    }

    bool find(int after, std::u16string* url) const {
        url->clear();
        if (!open_ || !close_) return true;
        int i = after + 1;
        for (; i + 1 < text_.length; i++) {
            if (is(i, u"]") && is(i + 1, u"]")) return false;
            if (is(i, u"[") && is(i + 1, u"[")) break;
        }
        if (i + 1 < text_.length) {
            std::u16string joined;
            for (int j = i + 2; j + 1 < text_.length; j++) {
                if (is(j, u"]") && is(j + 1, u"]")) {
                    *url = joined;
                    return true;
                }
                joined += text_.tokens[text_.codes[j]];
            }
        }
        print_error("ERROR in GlossaNet concordance: no URL found\n");
        return true;
    }

private:
    bool is(int i, const char16_t* token) const { return text_.tokens[text_.codes[i]] == token; }

    const ConcordText& text_;
    bool open_ = false;   // some token is "["
    bool close_ = false;  // some token is "]"
};

// Thai leading vowels are written before the consonant they follow in speech; the sort wants the
// consonant first, so each one changes places with the next character.
std::u16string thai_swapped(std::u16string s) {
    for (size_t i = 0; i + 1 < s.size(); i++) {
        if (is_thai_leading_vowel(s[i])) {
            std::swap(s[i], s[i + 1]);
            i++;
        }
    }
    return s;
}

std::u16string reversed(const std::u16string& s) {
    return std::u16string(s.rbegin(), s.rend());
}

std::u16string widened(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::u16string position_field(const ConcordLine& line) {
    return widened(std::to_string(line.start) + " " + std::to_string(line.end) + " " +
                   std::to_string(line.sentence));
}

// Which of L (0), M (1) and R (2) each working-file field holds, by sort order.
constexpr int kFieldOrder[7][3] = {{0, 1, 2}, {0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                   {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

// One line of the working file, without its line end.
std::u16string working_line(const ConcordLine& line, const ConcordOptions& options) {
    std::u16string left = reversed(options.thai ? thai_swapped(line.left) : line.left);
    const std::u16string* fields[3] = {&left, &line.match, &line.right};
    const int* order = kFieldOrder[options.sort_order];
    std::u16string s = *fields[order[0]] + u'\t' + *fields[order[1]] + u'\t' + *fields[order[2]] + u'\t' +
                       position_field(line);
    if (options.form == FORM_GLOSSANET) s += u'\t' + line.url;
    return s;
}

// Sorts the lines through the working file "concord_.txt" and the line sorter, as the sort order
// asks: the left context is reversed so that sorting on it sorts from the match outwards. Lines
// come back by their whole text rather than by splitting at tabs, since a context may hold a tab.
std::vector<ConcordLine> sorted_lines(const std::vector<ConcordLine>& lines, const ConcordOptions& options) {
    std::string name = options.snt_directory + "concord_.txt";
    std::unordered_map<std::u16string, size_t> by_text;
    {
        UFilePtr work(u_fopen(UTF16_LE, BOM, name.c_str(), U_WRITE, 0));
        if (work == nullptr) die_file_failure("write", name.c_str(), errno);
        for (size_t i = 0; i < lines.size(); i++) {
            std::u16string text = working_line(lines[i], options);
            u_fputs_n(text.data(), text.size(), work.get());
            u_fputc('\n', work.get());
            by_text.emplace(std::move(text), i);
        }
        // Sorted without the lines it lost, it would give a concordance without them: the run ends here,
        // said in the one line of the close.
        if (!close_written_file(work, name.c_str())) throw FatalError(1, "Cannot write " + name);
    }
    if (sort_text_file(UTF16_LE, BOM, 0, false, false,
                       options.sort_alphabet.empty() ? nullptr : options.sort_alphabet.c_str(), nullptr,
                       options.thai, name.c_str()) != 0) {
        die_with_message("Cannot read %s\n", name.c_str());
    }
    std::vector<ConcordLine> result;
    {
        UFilePtr work(u_fopen(UTF16_LE, BOM, name.c_str(), U_READ, USE_UTF16_LE_BOM));
        if (work == nullptr) die_with_message("Cannot read %s\n", name.c_str());
        UstringPtr text(new_Ustring_empty());
        while (u_fgets_nolimit(text.get(), work.get()) != -1) {
            auto found = by_text.find(std::u16string(text->str, text->len));
            if (found == by_text.end()) die_with_message("Cannot read %s\n", name.c_str());
            result.push_back(lines[found->second]);
        }
    }
    af_remove(name.c_str());
    return result;
}

void write_xml_header(UnicodeFile* out, Encoding encoding) {
    if (encoding == UTF16_LE || encoding == UTF16_BE)
        u_fprintf(out, "<?xml version='1.0' encoding='UTF-16'?>\n");
    else if (encoding == UTF8)
        u_fprintf(out, "<?xml version='1.0' encoding='UTF-8'?>\n");
    else
        u_fprintf(out, "<?xml version='1.0'?>\n");
}

void write_html_header(UnicodeFile* out, size_t count, const ConcordOptions& options) {
    u_fprintf(out, "<html lang=en>\n<head>\n");
    u_fprintf(out, "   <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n");
    u_fprintf(out, "   <title>%d match%s</title>\n", static_cast<int>(count), count > 1 ? "es" : "");
    u_fprintf(out, "</head>\n");
    u_fprintf(out,
              "<body>\n<table border=\"0\" cellpadding=\"0\" width=\"100%%\" style=\"font-family: '%s'; "
              "font-size: %d\">\n",
              options.font_name.c_str(), options.font_size);
}

void write_line(UnicodeFile* out, const ConcordOptions& options, const ConcordLine& line) {
    switch (options.form) {
        case FORM_TEXT:
            u_fprintf(out, "%S\t%S\t%S\n", line.left.c_str(), line.match.c_str(), line.right.c_str());
            break;
        case FORM_HTML:
            u_fprintf(out, "<tr><td nowrap>%HS<a href=\"%S\">%HS</a>%HS&nbsp;</td></tr>\n", line.left.c_str(),
                      position_field(line).c_str(), line.match.c_str(), line.right.c_str());
            break;
        case FORM_GLOSSANET:
            u_fprintf(out,
                      "<tr><td nowrap>%HS<A HREF=\"%s?rec=%HS&adr=%HS\" style=\"color: "
                      "rgb(0,0,128)\">%HS</A>%HS</td></tr>\n",
                      line.left.c_str(), options.script.c_str(), line.match.c_str(), line.url.c_str(),
                      line.match.c_str(), line.right.c_str());
            break;
        case FORM_SCRIPT:
            u_fprintf(out, "<tr><td nowrap>%HS<a href=\"%s%US\">%HS</a>%HS</td></tr>\n", line.left.c_str(),
                      options.script.c_str(), line.match.c_str(), line.match.c_str(), line.right.c_str());
            break;
        case FORM_INDEX:
            u_fprintf(out, "%S\t%S\n", position_field(line).c_str(), line.match.c_str());
            break;
        case FORM_AXIS: {
            float middle = static_cast<float>(line.start + line.end) / 2.0f + 1.0f;
            u_fprintf(out, "%.1f\t%S\n", static_cast<double>(middle), line.match.c_str());
            break;
        }
        case FORM_UIMA: {
            // The one form on the way of every query, put together without the formatter. The match
            // ends at a NUL, as "%S" ends it.
            std::u16string text;
            append_uima_line(line.start, line.end, line.match, text);
            text += u'\n';
            u_fputs_n(text.data(), text.size(), out);
            break;
        }
        default:  // the two XML forms
            // A grammar's output is markup and goes in as it stands; the text of a match is text, and
            // its "<" and "&" would otherwise break the document.
            u_fprintf(out, "<concordance start=\"%lld\" end=\"%lld\">%S</concordance>\n",
                      static_cast<long long>(line.start), static_cast<long long>(line.end),
                      line.match_is_output ? line.match.c_str() : xml_escaped(line.match).c_str());
            break;
    }
}

bool is_line_end(const ConcordText& text, int i) {
    return std::binary_search(text.line_ends.begin(), text.line_ends.end(), i);
}

// Writes the text from the cursor (token, offset) up to, not including, the token `to`.
void write_tokens(UnicodeFile* out, const ConcordText& text, int* token, int* offset, int to) {
    for (; *token < to; (*token)++, *offset = 0) {
        if (is_line_end(text, *token)) {
            if (*offset == 0) u_fputc('\n', out);  // past 0, a match has taken its place
            continue;
        }
        const std::u16string& s = text.tokens[text.codes[*token]];
        if (*offset < static_cast<int>(s.size())) u_fputs_n(s.data() + *offset, s.size() - *offset, out);
    }
}

// The whole text with each match replaced by its output; a match that starts before the end of
// the previous one kept is left out.
void write_merge(Encoding encoding, int bom, const std::vector<ConcordMatch>& matches,
                 const ConcordText& text, const ConcordOptions& options) {
    u_printf("Merging outputs with text...\n");
    UFilePtr out(u_fopen(encoding, bom, options.merge_output.c_str(), U_WRITE, 0));
    if (out == nullptr) die_file_failure("write file", options.merge_output.c_str(), errno);
    int token = 0;
    int offset = 0;
    for (size_t k = 0; k < matches.size(); k++) {
        const ConcordMatch& m = matches[k];
        if (m.start_token < token || (m.start_token == token && m.start_char < offset)) continue;
        write_tokens(out.get(), text, &token, &offset, m.start_token);
        const std::u16string& first = text.tokens[text.codes[m.start_token]];
        u_fputs_n(first.data() + offset, m.start_char - offset, out.get());
        u_fputs_n(m.output.data(), m.output.size(), out.get());
        int last_length = static_cast<int>(text.tokens[text.codes[m.end_token]].size());
        token = m.end_token;
        offset = m.end_char + 1;
        bool next_in_same_token = k + 1 < matches.size() && matches[k + 1].start_token == m.end_token;
        if (offset >= last_length || !next_in_same_token)
            write_tokens(out.get(), text, &token, &offset, token + 1);
    }
    write_tokens(out.get(), text, &token, &offset, text.length);
}

void write_xalign(const std::vector<ConcordMatch>& matches, const ConcordText& text,
                  const ConcordOptions& options) {
    std::string name = options.snt_directory + "concord.txt";
    UFilePtr out(u_fopen(UTF8, NO_BOM, name.c_str(), U_WRITE, 0));
    if (out == nullptr) die_file_failure("write", name.c_str(), errno);
    LineBuilder builder(text, options);
    for (const ConcordMatch& m : matches) {
        ConcordLine line = builder.build(m);
        u_fprintf(out.get(), "%d\t%lld\t%lld\t%S\n", line.sentence,
                  static_cast<long long>(line.start - line.sentence_start),
                  static_cast<long long>(line.end - line.sentence_start), line.match.c_str());
    }
}

}  // namespace

namespace {

// The match lines of a memory file read in place, as far as they have the form Locate writes:
// "a.b.c d.e.f" in digits, then the line end or a space and the output up to it. What is read is
// what the general reading below would read; it goes on from the first line of another form.
void read_plain_matches_in_place(UnicodeFile* in, bool keep_output, std::vector<ConcordMatch>& matches) {
    size_t units = 0;
    const unsigned char* p = u_peek_rest_utf16(in, &units);
    if (p == nullptr) return;
    const bool little = in->enc == UTF16_LE;
    auto unit = [&](size_t k) -> int {
        if (k >= units) return -1;
        return little ? (p[2 * k + 1] << 8 | p[2 * k]) : (p[2 * k] << 8 | p[2 * k + 1]);
    };
    size_t i = 0;
    auto number = [&](size_t& k, int* value) {  // at most 9 digits: no overflow to mind
        const size_t start = k;
        *value = 0;
        for (int c; (c = unit(k)) >= '0' && c <= '9' && k - start < 9; ++k) *value = *value * 10 + (c - '0');
        return k > start && !(unit(k) >= '0' && unit(k) <= '9');
    };
    while (i < units) {
        size_t k = i;
        int n[6];
        bool plain = true;
        for (int f = 0; f < 6 && plain; f++) {
            plain = number(k, &n[f]);
            const int separator = f == 2 ? ' ' : '.';
            if (plain && f < 5) plain = unit(k++) == separator;
        }
        if (!plain) break;
        ConcordMatch m{n[0], n[1], n[3], n[4], keep_output, {}};
        const int c = unit(k);
        if (c == ' ') {
            const size_t start = ++k;
            while (unit(k) != -1 && unit(k) != '\n' && unit(k) != '\r') ++k;
            if (unit(k) == '\r' && unit(k + 1) != '\n') break;  // a CR alone ends a line too: left as it is
            if (keep_output) {
                m.output.resize(k - start);
                for (size_t j = start; j < k; ++j) m.output[j - start] = static_cast<unichar>(unit(j));
            }
        } else if (c != -1 && c != '\n' && !(c == '\r' && unit(k + 1) == '\n')) {
            break;
        }
        k += unit(k) == '\r' ? 2 : unit(k) == '\n' ? 1 : 0;
        matches.push_back(std::move(m));
        i = k;
    }
    u_skip_units(in, i);
}

}  // namespace

std::vector<ConcordMatch> read_concord_index(UnicodeFile* in, int* output_mode) {
    std::vector<ConcordMatch> matches;
    unichar letter = 0;
    int mode = 0;
    if (u_fscanf(in, "#%C\n", &letter) == 1) {
        if (letter == 'M')
            mode = 1;
        else if (letter == 'R' || letter == 'T')
            mode = 2;
    }
    if (output_mode != nullptr) *output_mode = mode;
    read_plain_matches_in_place(in, mode != 0, matches);
    int start_token, start_char, start_letter, end_token, end_char, end_letter;
    while (u_fscanf(in, "%d.%d.%d %d.%d.%d", &start_token, &start_char, &start_letter, &end_token, &end_char,
                    &end_letter) == 6) {
        ConcordMatch m;
        m.start_token = start_token;
        m.start_char = start_char;
        m.end_token = end_token;
        m.end_char = end_char;
        int c = u_fgetc(in);
        if (c == ' ') u_fgetc_to_line_end(in, m.output);
        if (mode != 0)
            m.has_output = true;
        else
            m.output.clear();
        matches.push_back(std::move(m));
    }
    return matches;
}

void create_concordance(Encoding encoding, int bom, const std::vector<ConcordMatch>& matches,
                        const ConcordText& text, const ConcordOptions& options) {
    check_matches(matches, text);
    if (options.form == FORM_MERGE) {
        write_merge(encoding, bom, matches, text, options);
        return;
    }
    u_printf("Constructing concordance...\n");
    if (options.form == FORM_XALIGN) {
        write_xalign(matches, text, options);
        return;
    }
    std::vector<ConcordLine> lines;
    lines.reserve(matches.size());
    LineBuilder builder(text, options);
    std::optional<UrlFinder> urls;
    if (options.form == FORM_GLOSSANET) urls.emplace(text);
    for (const ConcordMatch& m : matches) {
        ConcordLine line = builder.build(m);
        if (urls && !urls->find(m.end_token, &line.url)) continue;
        lines.push_back(std::move(line));
    }
    size_t count = lines.size();
    if (options.sort_order != TEXT_ORDER) lines = sorted_lines(lines, options);

    bool xml = options.form == FORM_XML || options.form == FORM_XML_WITH_HEADER;
    bool html = options.form == FORM_HTML || options.form == FORM_GLOSSANET || options.form == FORM_SCRIPT;
    std::string name = options.snt_directory + (xml ? "concord.xml" : html ? "concord.html" : "concord.txt");
    UFilePtr out(u_fopen(html ? UTF8 : encoding, bom, name.c_str(), U_WRITE, 0));
    if (out == nullptr) die_file_failure("write", name.c_str(), errno);
    if (options.form == FORM_XML_WITH_HEADER) write_xml_header(out.get(), encoding);
    if (xml) u_fprintf(out.get(), "<concord>\n");
    if (html) write_html_header(out.get(), count, options);
    std::set<std::u16string> seen;  // GlossaNet: "L\tM\tR" of the lines already written
    for (const ConcordLine& line : lines) {
        if (options.form == FORM_GLOSSANET &&
            !seen.insert(line.left + u'\t' + line.match + u'\t' + line.right).second) {
            continue;
        }
        write_line(out.get(), options, line);
    }
    if (xml) u_fprintf(out.get(), "</concord>\n");
    if (html) u_fprintf(out.get(), "</table></body>\n</html>\n");
}

void hand_off_uima_lines(const std::vector<ConcordMatch>& matches, const ConcordText& text,
                         TextHandoff& handoff) {
    check_matches(matches, text);
    u_printf("Constructing concordance...\n");
    ConcordOptions options;
    options.form = FORM_UIMA;
    LineBuilder builder(text, options);
    // The lines' room is kept from the handoff's last text.
    if (handoff.concordance.size() < matches.size()) handoff.concordance.resize(matches.size());
    ConcordLine place;
    for (size_t i = 0; i < matches.size(); i++) {
        TextHandoff::ConcordLine& line = handoff.concordance[i];
        builder.place(matches[i], place);
        line.start = place.start;
        line.end = place.end;
        builder.match_text(matches[i], line.match);
    }
    handoff.concordance_lines = matches.size();
    handoff.has_concordance = true;
}

void append_uima_line(long long start, long long end, std::u16string_view match, std::u16string& out) {
    auto number = [&out](long long value) {
        char digits[24];
        const char* stop = std::to_chars(digits, digits + sizeof digits, value).ptr;
        for (const char* c = digits; c != stop; ++c) out += static_cast<char16_t>(*c);
    };
    number(start);
    out += u' ';
    number(end);
    out += u'\t';
    out += match.substr(0, match.find(u'\0'));
}

}  // namespace engine
