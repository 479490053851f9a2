#include "engine/concord/Concord.h"

#include "engine/base/Error.h"
#include "engine/base/UnicodePrintf.h"
#include "engine/runtime/Owned.h"
#include "engine/tools/TextTokens.h"

#include <algorithm>
#include <string>

namespace engine {

namespace {

using OwnedUnicodeFile = Owned<UnicodeFile, u_fclose>;

int display_length(const std::u16string& s, bool thai) {
    return thai ? thai_display_length(s.c_str()) : static_cast<int>(s.size());
}

std::u16string xml_escaped(const std::u16string& s) {
    std::u16string out;
    out.reserve(s.size());
    for (unichar c : s) {
        if (c == '&') out += u"&amp;";
        else if (c == '<') out += u"&lt;";
        else if (c == '>') out += u"&gt;";
        else out += c;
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
            if (text_.codes[token_] == text_.sentence_token) sentences_++;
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
            print_error("Bug: concordances that contain a sentence marker {S} cannot be used in an unsorted "
                        "concord.ind file\n");
        }
    }

    // Position of the current token, with one more character for every line end before it.
    int64_t position() const {
        auto before = std::lower_bound(text_.line_ends.begin(), text_.line_ends.end(), token_);
        return position_ + (before - text_.line_ends.begin());
    }
    int sentences() const { return sentences_; }

private:
    const ConcordText& text_;
    bool sentence_marks_count_;
    int token_ = 0;
    int64_t position_ = 0;  // sum of counted lengths of the tokens before token_
    int sentences_ = 0;     // "{S}" before token_
};

// One concordance line before it takes its output form.
struct ConcordLine {
    std::u16string left;
    std::u16string match;
    std::u16string right;
    int64_t start = 0;
    int64_t end = 0;
    int sentence = 0;  // 1 for the text's first sentence
};

class LineBuilder {
public:
    LineBuilder(const ConcordText& text, const ConcordOptions& options)
        : text_(text), options_(options), cursor_(text, options.form != FORM_UIMA) {}

    ConcordLine build(const ConcordMatch& m) {
        ConcordLine line;
        cursor_.move_to(m.start_token);
        line.sentence = cursor_.sentences() + 1;
        line.start = cursor_.position() + offset_in(m.start_token, m.start_char);
        PositionCursor end_cursor = cursor_;
        end_cursor.move_to(m.end_token);
        line.end = end_cursor.position() + offset_in(m.end_token, m.end_char + 1);
        line.match = m.has_output ? m.output : text_between(m);
        line.left = left_context(m);
        line.right = right_context(m, display_length(line.match, options_.thai));
        return line;
    }

private:
    const std::u16string& token_at(int i) const { return text_.tokens[text_.codes[i]]; }

    // A character offset within the token at position i, as the form counts it: "{S}" may count
    // for nothing, and then so does any offset inside it.
    int64_t offset_in(int i, int offset) const { return std::min<int64_t>(offset, cursor_.counted_length(i)); }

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
        for (int t = m.start_token - 1; t >= 0 && counted < options_.left_context; t--) {
            if (options_.left_stops_at_sentence && text_.codes[t] == text_.sentence_token) break;
            const std::u16string& s = token_at(t);
            for (int i = static_cast<int>(s.size()) - 1; i >= 0 && counted < options_.left_context; i--) {
                reversed += s[i];
                if (counts(s[i])) counted++;
            }
        }
        for (; counted < options_.left_context; counted++) reversed += u' ';
        return std::u16string(reversed.rbegin(), reversed.rend());
    }

    // The end token's characters after the match, always, then later characters until the match
    // and its right context fill the right length; a match that fills it alone gets none.
    std::u16string right_context(const ConcordMatch& m, int match_length) const {
        std::u16string right;
        int wanted = options_.right_context - match_length;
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
};

void check_matches(const std::vector<ConcordMatch>& matches, const ConcordText& text) {
    for (const ConcordMatch& m : matches) {
        bool sound = m.start_token >= 0 && m.start_token < text.length && m.end_token >= m.start_token &&
                     m.end_token < text.length;
        if (sound) {
            int start_length = static_cast<int>(text.tokens[text.codes[m.start_token]].size());
            int end_length = static_cast<int>(text.tokens[text.codes[m.end_token]].size());
            sound = m.start_char >= 0 && m.start_char < start_length && m.end_char >= 0 && m.end_char < end_length &&
                    (m.start_token < m.end_token || m.end_char >= m.start_char);
        }
        if (!sound) {
            die_with_message("Corrupted concordance index: match %d.%d %d.%d lies outside the text\n", m.start_token,
                             m.start_char, m.end_token, m.end_char);
        }
    }
}

bool is_built_form(int form) {
    return form == FORM_TEXT || form == FORM_INDEX || form == FORM_UIMA || form == FORM_XML ||
           form == FORM_XML_WITH_HEADER;
}

void write_xml_header(UnicodeFile* out, Encoding encoding) {
    if (encoding == UTF16_LE || encoding == UTF16_BE) u_fprintf(out, "<?xml version='1.0' encoding='UTF-16'?>\n");
    else if (encoding == UTF8) u_fprintf(out, "<?xml version='1.0' encoding='UTF-8'?>\n");
    else u_fprintf(out, "<?xml version='1.0'?>\n");
}

void write_line(UnicodeFile* out, int form, const ConcordLine& line) {
    switch (form) {
    case FORM_TEXT:
        u_fprintf(out, "%S\t%S\t%S\n", line.left.c_str(), line.match.c_str(), line.right.c_str());
        break;
    case FORM_INDEX:
        u_fprintf(out, "%lld %lld %d\t%S\n", static_cast<long long>(line.start), static_cast<long long>(line.end),
                  line.sentence, line.match.c_str());
        break;
    case FORM_UIMA:
        u_fprintf(out, "%lld %lld\t%S\n", static_cast<long long>(line.start), static_cast<long long>(line.end),
                  line.match.c_str());
        break;
    default:  // the two XML forms
        u_fprintf(out, "<concordance start=\"%lld\" end=\"%lld\">%S</concordance>\n",
                  static_cast<long long>(line.start), static_cast<long long>(line.end),
                  xml_escaped(line.match).c_str());
        break;
    }
}

}  // namespace

std::vector<ConcordMatch> read_concord_index(UnicodeFile* in, int* output_mode) {
    std::vector<ConcordMatch> matches;
    unichar letter = 0;
    int mode = 0;
    if (u_fscanf(in, "#%C\n", &letter) == 1) {
        if (letter == 'M') mode = 1;
        else if (letter == 'R' || letter == 'T') mode = 2;
    }
    if (output_mode != nullptr) *output_mode = mode;
    int start_token, start_char, start_letter, end_token, end_char, end_letter;
    while (u_fscanf(in, "%d.%d.%d %d.%d.%d", &start_token, &start_char, &start_letter, &end_token, &end_char,
                    &end_letter) == 6) {
        ConcordMatch m;
        m.start_token = start_token;
        m.start_char = start_char;
        m.end_token = end_token;
        m.end_char = end_char;
        int c = u_fgetc(in);
        if (c == ' ') {
            while ((c = u_fgetc(in)) != EOF && c != '\n') m.output += static_cast<unichar>(c);
        }
        if (mode != 0) m.has_output = true;
        else m.output.clear();
        matches.push_back(std::move(m));
    }
    return matches;
}

void create_concordance(Encoding encoding, int bom, const std::vector<ConcordMatch>& matches,
                        const ConcordText& text, const ConcordOptions& options) {
    if (!is_built_form(options.form) || options.sort_order != TEXT_ORDER) {
        die_with_message("This concordance form is not available\n");
    }
    check_matches(matches, text);
    bool xml = options.form == FORM_XML || options.form == FORM_XML_WITH_HEADER;
    std::string name = options.snt_directory + (xml ? "concord.xml" : "concord.txt");
    u_printf("Constructing concordance...\n");
    OwnedUnicodeFile out(u_fopen(encoding, bom, name.c_str(), U_WRITE, 0));
    if (out == nullptr) die_with_message("Cannot write %s\n", name.c_str());
    if (options.form == FORM_XML_WITH_HEADER) write_xml_header(out.get(), encoding);
    if (xml) u_fprintf(out.get(), "<concord>\n");
    LineBuilder builder(text, options);
    for (const ConcordMatch& m : matches) write_line(out.get(), options.form, builder.build(m));
    if (xml) u_fprintf(out.get(), "</concord>\n");
}

}  // namespace engine
