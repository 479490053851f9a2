// What the tools of one analysis hand each other in memory besides their files (TextTokens.h,
// DelaEntry.h): Tokenize leaves the tokens and the coded text, Dico the entries it found and the
// unknown words, and the later tools take them instead of reading tokens.txt, text.cod, dlf, dlc and
// err back; Locate leaves its match count instead of writing concord.n. Each part stands for its
// files as they would be, kept until the tool that writes them runs again. A caller that runs the tools in
// turn over one text sets a handoff for its thread while they run; a tool run by itself finds none and reads
// and writes its files as always.
#pragma once

#include "engine/formats/DelaEntry.h"
#include "engine/formats/TextTokens.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

struct TextHandoff {
    std::string snt_dir;  // the analysis folder it speaks for, as the tools name it ("x_snt/")
    // Tokenize's output, as a reader of tokens.txt and text.cod would find it.
    bool has_tokens = false;
    TextTokens tokens;
    std::vector<int> coded;
    // Dico's lexicon, given only when it wrote none of dlf, dlc and err: their entries as a reader of
    // the files parses them (in order, none for a line that does not parse; empty lines and comments
    // left out) and the unknown words.
    bool has_lexicon = false;
    // What keeps alive the entries of dlf and dlc that are borrowed (a dictionary's remembered ones).
    std::vector<std::shared_ptr<const void>> held;
    std::vector<DelaEntryPtr> dlf, dlc;
    std::vector<std::u16string> err;
    std::u16string dlf_text, dlc_text;  // the lines of dlf and dlc, each ended by "\n"
    // What concord.n would say: nothing (no file), nothing counted (an empty file: the run stopped
    // before it counted) or the number of matches.
    enum class Statistics { None, Empty, Counted };
    Statistics statistics = Statistics::None;
    int matches = 0;
    // Concord's lines in the "start end<TAB>match" form, given instead of concord.txt when it runs in that
    // form with the handoff set: each match cut at a NUL as the file's line would be. Only the caller
    // that empties them before Concord runs may take them after.
    struct ConcordLine {
        long long start = 0;
        long long end = 0;
        std::u16string match;
    };
    bool has_concordance = false;
    std::vector<ConcordLine> concordance;  // the first `concordance_lines` hold this run's lines
    size_t concordance_lines = 0;

    // The text Normalize reads from `corpus_name`, given instead of that file when no other tool reads it;
    // Normalize takes it (and empties it). Its caller empties it with the rest.
    bool has_corpus = false;
    std::string corpus_name;
    std::u16string corpus;
    // Normalize's output, given instead of the .snt file when no later reader needs the file; Tokenize
    // takes it (and empties it). Its caller empties it with the rest.
    bool has_text = false;
    std::u16string text;
    // The token positions of enter.pos, given with the tokens.
    std::vector<int> line_ends;
    // Whether Tokenize wrote none of tokens.txt, text.cod and enter.pos: the tokens stand for them alone.
    bool token_files_unwritten = false;

    // Empty and speaking for `dir`; the room already taken is kept for the next text.
    void reset(const std::string& dir);
    void clear_tokens();
    void clear_lexicon();
};

// The thread's handoff when it speaks for the analysis folder `snt_dir`, else none.
TextHandoff* text_handoff(const char* snt_dir);

// Sets the thread's handoff while it lives (the one before comes back after).
class TextHandoffScope {
public:
    explicit TextHandoffScope(TextHandoff* handoff);
    ~TextHandoffScope();
    TextHandoffScope(const TextHandoffScope&) = delete;
    TextHandoffScope& operator=(const TextHandoffScope&) = delete;

private:
    TextHandoff* previous_;
};

// Whether a line a tool writes reads back from its file as the same one line: no line end inside.
bool is_single_line(std::u16string_view line);

}  // namespace engine
