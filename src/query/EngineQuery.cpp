#include "query/EngineQuery.h"

#include "engine/Engine.h"
#include "engine/concord/Concord.h"
#include "engine/core/ThreadObjects.h"
#include "engine/files/Registries.h"
#include "engine/formats/TextHandoff.h"
#include "engine/memfiles/WrittenNotes.h"
#include "platform/Text.h"
#include "query/JQEngine.h"

#include <algorithm>
#include <charconv>

namespace {

// Normalize keeps a line end a line end, not a space (the analyzer maps offsets back knowing it).
constexpr bool kKeepLineEnds = false;
// Concord's uima lines: the match's offsets and output alone, in no font and with no context.
constexpr unsigned kNoFontSize = 0;
constexpr unsigned kNoContext = 0;
constexpr bool kNotThai = false;

// "*Corpus_<number in lower-case hexadecimal>", written without a formatted print.
std::string folderName(std::uint64_t number) {
    char name[40] = "*Corpus_";
    constexpr std::size_t prefix = sizeof "*Corpus_" - 1;
    const auto written = std::to_chars(name + prefix, name + sizeof name, number, 16);
    return std::string(name, written.ptr);
}

// What a thread keeps from one query to the next, in one thread-local object: the thread registers one
// clean-up for it all on its first query rather than one per piece.
struct ThreadKept {
    std::unique_ptr<engine::TextHandoff> spareHandoff;  // the handoff between two queries, with its room
    // Queries in turn take the smallest free number, mostly the same one: the last names and their number.
    std::shared_ptr<const EngineQuery::Files> lastFiles;
    std::uint64_t lastNumber = 0;
    // Concord's arguments, and the files they were built for.
    std::shared_ptr<const EngineQuery::Files> argumentsFiles;
    std::vector<std::string> arguments;
};

ThreadKept& threadKept() {
    return engine::thread_object<ThreadKept>();
}

std::shared_ptr<const EngineQuery::Files> filesFor(std::uint64_t number) {
    ThreadKept& kept = threadKept();
    if (kept.lastFiles == nullptr || kept.lastNumber != number) {
        kept.lastFiles = std::make_shared<const EngineQuery::Files>(number);
        kept.lastNumber = number;
    }
    return kept.lastFiles;
}

}  // namespace

std::optional<long long> leadingInteger(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    long long value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && digits < 18; ++i, ++digits)
        value = value * 10 + (text[i] - u'0');
    if (digits == 0) return std::nullopt;
    return negative ? -value : value;
}

EngineQuery::Files::Files(std::uint64_t number)
    : folder(folderName(number)),
      corpus(folder + "/qax.txt"),
      text(folder + "/qax.snt"),
      // The tools write their own files into the text's folder, named after the text.
      statistics(folder + "/qax_snt/concord.n"),
      matchIndex(folder + "/qax_snt/concord.ind"),
      concordance(folder + "/qax_snt/concord.txt"),
      offsets(folder + "/offset_file.txt"),
      analysis(folder + "/qax_snt/"),
      // With the slash: "*Corpus_1" alone would also take "*Corpus_1a/...". A name ending in "*" takes
      // the files it begins, found in the sorted registry rather than by walking every file.
      everything(folder + "/*") {}

EngineQuery::EngineQuery(std::uint64_t number)
    : files_(filesFor(number)),
      handoff_(threadKept().spareHandoff ? std::move(threadKept().spareHandoff)
                                         : std::make_unique<engine::TextHandoff>()) {
    handoff_->reset(files_->analysis);
}

EngineQuery::~EngineQuery() {
    handoff_->reset({});
    handoff_->has_corpus = false;
    handoff_->corpus.clear();
    handoff_->has_text = false;
    handoff_->text.clear();
    handoff_->line_ends.clear();
    handoff_->token_files_unwritten = false;
    if (!threadKept().spareHandoff) threadKept().spareHandoff = std::move(handoff_);
    JQEVirtualFile::deleteMemFile(files_->everything);
}

bool EngineQuery::writeCorpus(std::string_view text) {
    // Made where the handoff keeps its room.
    std::u16string& corpus = handoff_->corpus;
    corpus.assign(u"{S}");
    // ASCII, unit for byte, is copied in place; other text converted.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        corpus.append(text.begin(), text.end());
    else
        corpus += platform::utf16FromUtf8(text);
    corpus += u"{S}";
    engine::initialize_engine();
    // Normalize alone reads it: handed over, unless a CR would read back from the file as a line end.
    if (engine::handoff_replaces_files() && corpus.find(u'\r') == std::u16string::npos) {
        handoff_->corpus_name = files_->corpus;
        handoff_->has_corpus = true;
        return true;
    }
    // Written with a note that Normalize takes instead of reading the bytes back; made from its bytes
    // alone, as before, where someone watches the files opened.
    if (!engine::has_file_observers())
        return engine::write_noted_text(files_->corpus.c_str(), std::move(corpus));
    const auto bytes = platform::utf16LittleEndianBytes(corpus, platform::ByteOrderMark::Present);
    return JQEVirtualFile::buildMemFileFromData(files_->corpus, bytes, false);
}

void EngineQuery::normalize(const std::string& rules) {
    // Its text goes to Tokenize in memory.
    const engine::TextHandoffScope handOff(handoff_.get());
    JQEngine::normalize(files_->corpus, kKeepLineEnds, rules, files_->offsets);
}

void EngineQuery::tokenize(const std::string& alphabet) {
    // Dico, Locate and Concord read the token files alone.
    static const JQEngineOptions kQueryRoad = {{kJQETP_NoStatistics, true}};
    const engine::TextHandoffScope handOff(handoff_.get());
    JQEngine::tokenize(files_->text, alphabet, JQETokenizeWordByWord, files_->offsets, &kQueryRoad);
}

void EngineQuery::applyDictionaries(const std::string& alphabet,
                                    const std::vector<std::string>& dictionaries) {
    static const JQEngineOptions kQueryRoad = {{kJQEDP_LexicalOnly, true}};
    const engine::TextHandoffScope handOff(handoff_.get());
    JQEngine::dictionary(files_->text, alphabet, std::nullopt, dictionaries, &kQueryRoad);
}

EngineLocateResult EngineQuery::locate(const std::string& grammar, const std::string& alphabet) {
    const engine::TextHandoffScope handOff(handoff_.get());
    JQEngine::locate(files_->text, grammar, alphabet, JQELocateLongestMatches, JQELocateReplaceByOutputs,
                     kMatchLimit, std::nullopt, JQELocateNegationTilde, nullptr);
    using Statistics = engine::TextHandoff::Statistics;
    if (handoff_->statistics == Statistics::Counted)
        return handoff_->matches == 0 ? EngineLocateResult::NoMatch : EngineLocateResult::Matched;
    if (handoff_->statistics == Statistics::Empty) return EngineLocateResult::Matched;  // Concord will tell
    // "<count> match(es)" is the statistics' first line, after the byte-order mark.
    const auto statistics = JQEVirtualFile::dataFromMemFileNoCopy(files_->statistics);
    if (!statistics) return EngineLocateResult::NoStatistics;
    const std::u16string lines = platform::utf16FromLittleEndianBytes(*statistics);
    const auto count = leadingInteger(std::u16string_view(lines).substr(lines.empty() ? 0 : 1));
    return count == 0 ? EngineLocateResult::NoMatch : EngineLocateResult::Matched;
}

std::optional<std::span<const EngineQuery::ConcordanceLine>> EngineQuery::concordanceLines() {
    // Emptied first: only this run's lines may be taken.
    handoff_->has_concordance = false;
    handoff_->concordance_lines = 0;
    // The thread's queries mostly share their files, and so Concord's arguments: built once for them.
    std::shared_ptr<const Files>& argumentsFiles = threadKept().argumentsFiles;
    std::vector<std::string>& arguments = threadKept().arguments;
    if (argumentsFiles != files_) {
        arguments = JQEngine::concordArguments(files_->matchIndex, std::nullopt, kNoFontSize, kNoContext,
                                               kNoContext, JQEConcordToolOrder, kJQEConcordModeUima,
                                               std::nullopt, kNotThai, files_->offsets);
        argumentsFiles = files_;
    }
    {
        const engine::TextHandoffScope handOff(handoff_.get());
        JQEngine::run(arguments);
    }
    if (!handoff_->has_concordance) return std::nullopt;
    return std::span<const ConcordanceLine>(handoff_->concordance.data(), handoff_->concordance_lines);
}

std::optional<std::u16string> EngineQuery::concordanceFile() const {
    // Read in place: nothing writes the file before it is converted.
    const auto bytes = JQEVirtualFile::dataFromMemFileNoCopy(files_->concordance);
    if (!bytes) return std::nullopt;
    return platform::utf16FromLittleEndianBytes(*bytes);
}

std::optional<std::u16string> EngineQuery::concordance() {
    const auto lines = concordanceLines();
    if (!lines) return concordanceFile();
    std::u16string text(1, u'\uFEFF');
    for (const ConcordanceLine& line : *lines) {
        engine::append_uima_line(line.start, line.end, line.match, text);
        text += u"\r\n";  // as the file holds a line end
    }
    return text;
}
