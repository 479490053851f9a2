// One query's run of the linguistic engine: the query written as a corpus into a memory folder of its
// own, then the tools over it through JQEngine (Normalize, Tokenize, Dico, Locate grammar by grammar,
// Concord) and the concordance read back. The engine analyzer (EngineTextAnalyzer.h) drives it with
// its loaded resources; the folder goes with the object, however the run ends.
#pragma once

#include "engine/formats/TextHandoff.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The integer at the start of a run of the tools' output, after blanks and a sign; nullopt without
// digits (at most 18 are read).
std::optional<long long> leadingInteger(std::u16string_view text);

// What one Locate run found, from the match count Locate writes after its run.
enum class EngineLocateResult {
    NoStatistics,  // Locate wrote no statistics: it could not run
    NoMatch,       // the grammar matched nothing
    Matched,       // at least one match (or a count that does not read as a number: Concord will tell)
};

class EngineQuery {
public:
    // One line of Concord's: the match's offsets in the normalised text and the grammar's output.
    using ConcordanceLine = engine::TextHandoff::ConcordLine;

    // Locate keeps at most this many matches of one grammar.
    static constexpr int kMatchLimit = 200;

    // The names of the query's memory files, all inside its folder "*Corpus_<number in hex>".
    struct Files {
        explicit Files(std::uint64_t number);
        std::string folder;       // "*Corpus_1a", a name unique among the queries alive at once
        std::string corpus;       // the query: UTF-16 LE, byte-order mark, "{S}", the text, "{S}"
        std::string text;         // Normalize's output, which every later tool reads
        std::string statistics;   // Locate's match count
        std::string matchIndex;   // Locate's matches, which Concord reads
        std::string concordance;  // Concord's lines
        std::string offsets;      // handed to the tools; none of them uses it here
        std::string analysis;     // the text's analysis folder, where the tools write their files
        std::string everything;   // "<folder>/*", every file of the folder
    };

    explicit EngineQuery(std::uint64_t number);
    // Deletes every memory file of the query's folder.
    ~EngineQuery();
    EngineQuery(const EngineQuery&) = delete;
    EngineQuery& operator=(const EngineQuery&) = delete;

    const Files& files() const { return *files_; }

    // Writes the corpus; false when the memory file could not be made (then nothing else may run).
    bool writeCorpus(std::string_view text);
    // Normalises the corpus with the replacement rules of the memory file `rules`.
    void normalize(const std::string& rules);
    // Cuts the text into tokens as the alphabet's letters make words.
    void tokenize(const std::string& alphabet);
    // Looks the tokens up in the registered dictionaries, in order.
    void applyDictionaries(const std::string& alphabet, const std::vector<std::string>& dictionaries);
    // Matches the registered grammar, longest matches replaced by the grammar's output.
    EngineLocateResult locate(const std::string& grammar, const std::string& alphabet);
    // Runs Concord over the last Locate's matches and answers its lines as its file holds them (UTF-16
    // units, the byte-order mark first), or nullopt when Concord wrote none.
    std::optional<std::u16string> concordance();
    // Runs Concord the same way and answers its lines as it handed them over in memory, held by the
    // query until Concord runs again; nullopt when it wrote its file instead (a tool run that stands in
    // for it, a run logger watching), which concordanceFile() then reads.
    std::optional<std::span<const ConcordanceLine>> concordanceLines();
    // Concord's file as it stands, as concordance() answers it.
    std::optional<std::u16string> concordanceFile() const;

private:
    // Shared with the thread's next query of the same number, which then builds no names.
    std::shared_ptr<const Files> files_;
    // What Tokenize and Dico hand the later tools in memory instead of their files (which no one else
    // on the road reads), for this thread's tool runs; reused by the thread's next query.
    std::unique_ptr<engine::TextHandoff> handoff_;
};
