/*
 * Builds the command-line words of each engine tool (Concord, Dico, Locate, Normalize, Tokenize,
 * SortTxt, CheckDic, Compress, Fst2Txt) and runs them in-process through one tool runner, which
 * tests may replace. The words are written into per-thread rooms, and the tools on the query road
 * keep their last words with the inputs they came from, so an equal run rebuilds nothing. The
 * *Arguments functions build the same words into a private room and hand them back instead of
 * running them. The rest are thin wrappers over the engine's memory files, virtual dictionaries
 * and grammars, cancel callbacks, per-thread timeouts and logger.
 */
#include "query/JQEngine.h"

#include "engine/Engine.h"
#include "engine/core/ThreadObjects.h"
#include "engine/dico/VirtualRegistry.h"
#include "engine/files/Registries.h"
#include "engine/logger/RunLogger.h"
#include "engine/memfiles/MemFile.h"
#include "engine/memfiles/WrittenNotes.h"
#include "engine/runtime/Cancel.h"
#include "engine/tools/ToolDispatcher.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

namespace {

// The runner every tool run goes through; null means engine::run_engine_tool. It is atomic because
// runs on any thread load it while setToolRunnerForTesting may store it.
std::atomic<JQEngine::ToolRunner> toolRunner{nullptr};

// A thread's tool runs keep their words and their argv array from one run to the next, so building
// the next run's arguments reuses their room instead of allocating. The words lie one after another
// in one string, each ended by a NUL, which costs a copy per word rather than a string per word.
struct ArgumentRoom {
    std::string text;
    std::vector<size_t> starts;  // where each word begins in `text`
    // Rebuilt by each run() from `starts`: one pointer into `text` per word, then a null, kept
    // only so its capacity is reused.
    std::vector<char*> argv;
    // Set while an ArgumentList writes over this room, so a run started inside that one finds it
    // taken and writes into its own room instead of overwriting words still being used.
    bool busy = false;
};

// The thread's room for the words of runs that keep none.
ArgumentRoom& sharedArgumentRoom();

// The words of one tool run, written over the thread's room (or over a room of its own when the
// thread's is taken, or when the caller wants the words back).
class ArgumentList {
public:
    enum class Storage { Shared, Own };
    // Storage::Shared writes over the thread's shared room, or over a private room when that one
    // is taken. Storage::Own always uses a private room, so the words can be taken back by words()
    // without touching any thread room.
    explicit ArgumentList(Storage storage = Storage::Shared)
        : ArgumentList(storage == Storage::Shared ? &sharedArgumentRoom() : nullptr, false) {}
    // Over `room` unless a run this one started inside holds it; its words are kept with `keepWords`.
    ArgumentList(ArgumentRoom* room, bool keepWords)
        : borrowed_(room != nullptr && !room->busy), room_(borrowed_ ? *room : own_) {
        // Marks the borrowed room taken until the destructor frees it; a private room is never
        // marked.
        if (borrowed_) room_.busy = true;
        // Only a borrowed room asked to keep its words keeps them. A private room, or a room whose
        // words are rebuilt, starts empty, while keeping the capacity it already has.
        if (!borrowed_ || !keepWords) {
            room_.text.clear();
            room_.starts.clear();
        }
        // A fresh room takes the size of a tool's words at once rather than doubling up to it word by
        // word (a query's first run of each tool).
        if (room_.text.capacity() < kRoomBytes) room_.text.reserve(kRoomBytes);
        // Reserved again on each construction only when a room has less capacity, which happens
        // for a fresh room and for the private one.
        if (room_.starts.capacity() < kRoomWords) room_.starts.reserve(kRoomWords);
    }
    // Frees the borrowed room for the next ArgumentList on this thread; the private room dies with
    // the object.
    ~ArgumentList() {
        if (borrowed_) room_.busy = false;
    }
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;

    // A single word is add2 with an empty tail, so every word takes the same path into the room.
    void add(std::string_view word) { add2(word, {}); }
    // The option and its value become two separate words, as in "-t" followed by the text file.
    void add(std::string_view option, std::string_view value) {
        add(option);
        add(value);
    }
    // One word made of two pieces ("--uima=" and a file name).
    void add2(std::string_view head, std::string_view tail) {
        std::string& text = room_.text;
        // The offset recorded is where this word's first byte will be, before anything is
        // appended.
        room_.starts.push_back(text.size());
        // Appended, not resized and copied over: the room is sized already, and nothing is zeroed first.
        text.append(head).append(tail).push_back('\0');
    }
    void addNumber(std::string_view option, long long value) {
        char digits[24];
        // Twenty-four bytes hold any long long, whose longest form has nineteen digits and a sign.
        // The written digits are passed as a view, so no NUL-ended temporary is made.
        const auto written = std::to_chars(digits, digits + sizeof digits, value);
        add(option, std::string_view(digits, static_cast<size_t>(written.ptr - digits)));
    }

    // Callable only on an rvalue, as std::move(arguments).words(), since it is meant as the last
    // use of the list.
    std::vector<std::string> words() && {
        std::vector<std::string> words;
        words.reserve(room_.starts.size());
        const std::vector<size_t>& starts = room_.starts;
        for (size_t i = 0; i < starts.size(); ++i) {
            // A word ends one byte before the next word's start, or before the end of `text` for
            // the last word, which drops its NUL. For "a\0bc\0" with starts {0, 2}, the first word
            // is [0, 1) and the second is [2, 4).
            const size_t end = (i + 1 < starts.size() ? starts[i + 1] : room_.text.size()) - 1;
            words.emplace_back(room_.text, starts[i], end - starts[i]);
        }
        return words;
    }

    // The pointers are taken only now, after every add, because appending may move `text`'s bytes
    // and would leave earlier pointers dangling.
    int run() {
        std::vector<char*>& argv = room_.argv;
        argv.clear();
        argv.reserve(room_.starts.size() + 1);
        for (const size_t start : room_.starts) argv.push_back(room_.text.data() + start);
        argv.push_back(nullptr);
        // argc counts the words only; the trailing null is not counted, as a C main expects.
        return runArgv(static_cast<int>(room_.starts.size()), argv.data());
    }

    // Hands out mutable pointers into the callers' strings, so they must stay alive and unchanged
    // until the run returns.
    static int runWords(std::string* words, size_t count, std::vector<char*>& argv) {
        argv.clear();
        for (size_t i = 0; i < count; ++i) argv.push_back(words[i].data());
        argv.push_back(nullptr);
        return runArgv(static_cast<int>(count), argv.data());
    }

private:
    // Room enough for the words of any tool on the query road (paths of the query's files included).
    static constexpr size_t kRoomBytes = 1024;
    // Word counts past these limits still work; the room then grows as a std::string and vector
    // would.
    static constexpr size_t kRoomWords = 40;

    static int runArgv(int argc, char** argv) {
        // Called before every run, so no tool runs on an engine that was not initialised.
        engine::initialize_engine();
        JQEngine::ToolRunner runner = toolRunner.load();
        // The runner is loaded once per run, so a concurrent setToolRunnerForTesting takes effect
        // from the next run.
        if (!runner) runner = &engine::run_engine_tool;
        return runner(argc, argv);
    }

    // Declared before room_, so it is constructed before the constructor body clears or reserves
    // the room that room_ refers to.
    ArgumentRoom own_;
    bool borrowed_;
    ArgumentRoom& room_;
};

// The words of a tool on the query road are the same query after query: the thread keeps each tool's
// last words with what they were built from, and a run from equal inputs takes them as they are.
template <class Key>
struct KeptWords {
    // The tool's inputs as values, compared with the probe tuple of references that the next call
    // builds.
    Key key;
    // False until a build succeeds, and set back to false before any rebuild, so a failed build
    // never leaves its words looking reusable.
    bool filled = false;
    ArgumentRoom room;
};

// Runs the words `build` writes (none when it answers false: -1), taken from `kept` when they were
// built from a key equal to `probe`. A run started inside another of the same tool builds its own.
template <class Key, class Probe, class Build>
int runKept(KeptWords<Key>& kept, const Probe& probe, Build build) {
    // The kept room is already in use by an outer run of the same tool, so this run builds into
    // the shared room, or a private one, and keeps nothing.
    if (kept.room.busy) {
        ArgumentList arguments;
        return build(arguments) ? arguments.run() : -1;
    }
    // Equality compares each input in turn, so a difference in any one field rebuilds the words.
    const bool reuse = kept.filled && kept.key == probe;
    // With reuse the room keeps its words and run() only rebuilds argv. Otherwise the constructor
    // empties the room before build writes the new words.
    ArgumentList arguments(&kept.room, reuse);
    if (!reuse) {
        // Cleared first, because build writes into the emptied room and may still fail.
        kept.filled = false;
        if (!build(arguments)) return -1;
        // Copies the referenced inputs into the key only after build succeeded, so the kept words
        // always match the key.
        kept.key = probe;
        kept.filled = true;
    }
    return arguments.run();
}

// A list of names kept as the key of the words it gave.
struct KeptNames {
    std::vector<std::string> names;
    // Equal only when both lists have the same length and the same names in order.
    bool operator==(std::span<const std::string> other) const {
        return std::equal(names.begin(), names.end(), other.begin(), other.end());
    }
    // Copies the names so that the key outlives the caller's span.
    KeptNames& operator=(std::span<const std::string> other) {
        names.assign(other.begin(), other.end());
        return *this;
    }
};

using OptionalName = std::optional<std::string>;
using OptionalView = std::optional<std::string_view>;

// The shared room and each kept tool's words, in one thread-local object: a thread registers one
// clean-up for them all rather than one per tool on its first query.
struct ThreadRooms {
    // The room that non-kept runs, and kept runs that find their own room busy, write over.
    ArgumentRoom shared;
    // Concord's key: the index file, font, font size, left and right context lengths, sort order,
    // mode, character order file, Thai flag and offset file, in the same order as the probe
    // concord builds.
    KeptWords<std::tuple<std::string, OptionalName, unsigned, unsigned, unsigned, int, std::string,
                         OptionalName, bool, std::string>>
        concord;
    // Dico's key: text, alphabet, -m argument, the dictionary names, and whether the LexicalOnly
    // option is present.
    KeptWords<std::tuple<std::string, OptionalName, OptionalName, KeptNames, bool>> dictionary;
    // Locate's key holds no options, because only runs without options are kept.
    KeptWords<std::tuple<std::string, std::string, OptionalName, int, int, int, OptionalName, int>> locate;
    KeptWords<std::tuple<std::string, bool, OptionalName, std::string>> normalize;
    KeptWords<std::tuple<std::string, OptionalName, int, std::string, bool>> tokenize;
};

// engine::thread_object gives each thread its own ThreadRooms, so rooms and kept words are never
// shared between threads.
ThreadRooms& threadRooms() {
    return engine::thread_object<ThreadRooms>();
}

ArgumentRoom& sharedArgumentRoom() {
    return threadRooms().shared;
}

bool given(std::optional<std::string_view> value) {
    return value.has_value();
}

// Answers the stored value for `key`, or null when there are no options or the key is absent.
const JQEngineOptionValue* option(const JQEngineOptions* options, std::string_view key) {
    if (!options) return nullptr;
    // Looked up by string_view, so no std::string is built for the key.
    auto found = options->find(key);
    return found == options->end() ? nullptr : &found->second;
}

// Reads an option as a yes/no answer. A bool is taken as it is and an int is true when it is
// nonzero; an absent key, or a value of any other type, answers nullopt, which the callers treat
// as not given.
std::optional<bool> boolOption(const JQEngineOptions* options, std::string_view key) {
    const auto* value = option(options, key);
    if (!value) return std::nullopt;
    if (const auto* b = std::get_if<bool>(value)) return *b;
    if (const auto* i = std::get_if<int>(value)) return *i != 0;
    return std::nullopt;
}

// `user` is the informer that installCancelInformer registered; the engine gets 1 when it asks to
// cancel and 0 otherwise.
int cancelInformerPoll(void* user) {
    return static_cast<const JQEngineCancelInformer*>(user)->engineIsCancelRequested() ? 1 : 0;
}

// One table shared by every informer: the same address goes to add_cancel_callback and
// remove_cancel_callback, and only the informer pointer tells the registrations apart.
const engine::CancelCallbacks kInformerCallbacks = {sizeof(engine::CancelCallbacks), &cancelInformerPoll,
                                                    nullptr, nullptr};

// `data` is the informer that startTimeoutCallbackCounterForCurrentThread passed, read only
// through a const pointer.
int localInformerPoll(void* data) {
    return static_cast<const JQEngineLocalCancelInformer*>(data)->engineIsLocalCancelRequested() ? 1 : 0;
}

}  // namespace

// ---- JQEngine ---------------------------------------------------------------------------------------

void JQEngine::setToolRunnerForTesting(ToolRunner runner) {
    // Stored atomically before the flag is set; passing null brings back the engine's own runner.
    toolRunner = runner;
    // A stand-in reads the files of the tools before it: they write them all.
    engine::tools_stood_in = runner != nullptr;
}

// The words are taken by value, so runWords can hand mutable pointers into this function's own
// copies.
int JQEngine::run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    return ArgumentList::runWords(arguments.data(), arguments.size(), argv);
}

namespace {

// The first word of every tool run, in the place of a program name, followed by the tool's name.
constexpr std::string_view kProgram = "RavodoVuve";

// The words go in a fixed order: program, tool, options, then the index file last.
void concordWords(ArgumentList& arguments, const std::string& indexFile, std::optional<std::string_view> font,
                  unsigned fontSize, unsigned leftContextLength, unsigned rightContextLength, int sortOrder,
                  const std::string& mode, std::optional<std::string_view> characterOrderFile, bool isThai,
                  const std::string& offsetFile) {
    arguments.add(kProgram, "Concord");
    if (given(font)) arguments.add("-f", *font);
    // A font size of 0 writes no -s, while both context lengths are always written.
    if (fontSize != 0) arguments.addNumber("-s", fontSize);
    arguments.addNumber("-l", leftContextLength);
    arguments.addNumber("-r", rightContextLength);
    // The table is indexed by the sort order, so only values inside the enum's range add a flag,
    // and any other value adds none.
    static constexpr const char* kSortOptions[] = {"--TO", "--LC", "--LR", "--CL", "--CR", "--RL", "--RC"};
    if (sortOrder >= JQEConcordTextOrder && sortOrder <= JQEConcordRightCenter)
        arguments.add(kSortOptions[sortOrder]);
    static constexpr std::pair<std::string_view, const char*> kModes[] = {
        {"html", "--html"},    {"text", "--text"},
        {"index", "--index"},  {"xml-with-header", "--xml-with-header"},
        {"xml", "--xml"},      {"axis", "--axis"},
        {"xalign", "--xalign"}};
    if (mode == kJQEConcordModeUima) {
        if (JQEngine::isOffsetFileUsed() && !offsetFile.empty())
            arguments.add2("--uima=", offsetFile);
        else
            arguments.add("--uima");
    } else {
        // A mode that is not in the table adds no flag at all.
        for (const auto& [name, flag] : kModes) {
            if (mode == name) arguments.add(flag);
        }
    }
    if (given(characterOrderFile)) arguments.add("-a", *characterOrderFile);
    if (isThai) arguments.add("--thai");
    arguments.add(indexFile);
}

bool dictionaryWords(ArgumentList& arguments, const std::string& text,
                     std::optional<std::string_view> alphabet, std::optional<std::string_view> mdArgument,
                     std::optional<std::span<const std::string>> dictionaries,
                     const JQEngineOptions* options) {
    // Absent dictionaries, or more than 32 of them, build no words, so dictionaryArguments answers
    // nullopt and dictionary answers -1.
    if (!dictionaries || dictionaries->size() > 32) return false;
    arguments.add(kProgram, "Dico");
    arguments.add("-t", text);
    if (given(alphabet)) arguments.add("-a", *alphabet);
    if (given(mdArgument)) arguments.add("-m", *mdArgument);
    // The option's presence alone adds the flag, whatever its value.
    if (option(options, kJQEDP_LexicalOnly)) arguments.add("--lexical_only");
    // The dictionaries follow every option, in the order given.
    for (const auto& dictionary : *dictionaries) arguments.add(dictionary);
    return true;
}

// Options that are absent, or of an unexpected type, add nothing; the grammar is always the last
// word.
bool locateWords(ArgumentList& arguments, const std::string& text, const std::string& grammar,
                 std::optional<std::string_view> alphabet, int matchingMode, int transductionMode,
                 int searchLimitation, std::optional<std::string_view> dynamicSntFolder, int negationOperator,
                 const JQEngineOptions* options) {
    // More than 32 options build nothing, and the callers answer nullopt or -1.
    if (options && options->size() > 32) return false;
    arguments.add(kProgram, "Locate");
    arguments.add("-t", text);
    if (given(alphabet)) arguments.add("-a", *alphabet);
    static constexpr const char* kMatching[] = {"--shortest_matches", "--longest_matches", "--all_matches"};
    if (matchingMode >= JQELocateShortestMatches && matchingMode <= JQELocateAllMatches)
        arguments.add(kMatching[matchingMode]);
    static constexpr const char* kTransduction[] = {"--ignore", "--merge", "--replace"};
    if (transductionMode >= JQELocateIgnoreOutputs && transductionMode <= JQELocateReplaceByOutputs)
        arguments.add(kTransduction[transductionMode]);
    // Any negation value other than these two adds nothing.
    if (negationOperator == JQELocateNegationTilde) arguments.add("--negation_operator=tilde");
    if (negationOperator == JQELocateNegationMinus) arguments.add("--negation_operator=minus");
    // Only the no-limit value writes "--all"; any other value, even a negative one, is written as
    // "-n" and its number, such as "-n" "1".
    if (searchLimitation == JQELocateNoMatchLimit) {
        arguments.add("--all");
    } else {
        arguments.addNumber("-n", searchLimitation);
    }
    if (given(dynamicSntFolder)) arguments.add("-d", *dynamicSntFolder);
    // Written only when the option is a bool or an int: true or nonzero gives the first flag and
    // false or zero the second. The three tri-state options that follow work the same way.
    if (auto space = boolOption(options, kJQEOP_MorphoSpace)) {
        arguments.add(*space ? "--start_on_space" : "--dont_start_on_space");
    }
    // The morpho option counts only as a string; it becomes one word, "--morpho=" followed by the
    // list.
    if (const auto* morpho = option(options, kJQEOP_Morpho)) {
        if (const auto* list = std::get_if<std::string>(morpho)) arguments.add2("--morpho=", *list);
    }
    if (auto charByChar = boolOption(options, kJQEOP_CharByChar)) {
        arguments.add(*charByChar ? "--char_by_char" : "--word_by_word");
    }
    if (auto ambiguous = boolOption(options, kJQEOP_AmbiguousOutput)) {
        arguments.add(*ambiguous ? "--ambiguous_output" : "--no_ambiguous_output");
    }
    // Only an int from 0 to 2 picks a flag; any other value, or another type, adds none.
    if (const auto* variable = option(options, kJQEOP_VariableError)) {
        if (const auto* code = std::get_if<int>(variable)) {
            static constexpr const char* kVariableErrors[] = {
                "--exit_on_variable_error", "--ignore_variable_errors", "--backtrack_on_variable_errors"};
            if (*code >= 0 && *code <= 2) arguments.add(kVariableErrors[*code]);
        }
    }
    // The option's presence adds the flag, whatever its value.
    if (option(options, kJQEOP_ProtectDicChar)) arguments.add("--protect_dic_chars");
    // Locate has no Thai option: "JQEP_Thai" adds nothing here.
    arguments.add(grammar);
    return true;
}

bool sortTextWords(ArgumentList& arguments, const std::string& text, const JQEngineOptions* options) {
    // More than 6 options build nothing.
    if (options && options->size() > 6) return false;
    arguments.add(kProgram, "SortTxt");
    // Thai and reverse order count by presence. The two file options count only when their value
    // is a string.
    if (option(options, kJQEP_Thai)) arguments.add("--thai");
    if (auto noDuplicates = boolOption(options, kJQEP_NoDuplicates)) {
        arguments.add(*noDuplicates ? "--no_duplicates" : "--duplicates");
    }
    if (option(options, kJQEP_ReverseSortOrder)) arguments.add("--reverse");
    if (const auto* file = option(options, kJQEP_SortOrderFile)) {
        if (const auto* name = std::get_if<std::string>(file)) arguments.add("-o", *name);
    }
    if (const auto* file = option(options, kJQEP_LineInfoFile)) {
        if (const auto* name = std::get_if<std::string>(file)) arguments.add("-l", *name);
    }
    arguments.add(text);
    return true;
}

}  // namespace

// CheckDic on the shared room, never kept, since its words are not on the query road.
int JQEngine::checkDictionary(const std::string& dictionary, int dictionaryType) {
    ArgumentList arguments;
    arguments.add(kProgram, "CheckDic");
    // A type of 1 checks as DELAF, and any other value as DELAS.
    arguments.add(dictionaryType == 1 ? "--delaf" : "--delas");
    arguments.add(dictionary);
    return arguments.run();
}

// With the swap flag, "--flip" comes before the dictionary name.
int JQEngine::compress(const std::string& dictionary, bool swapInflectedAndLemmaForms) {
    ArgumentList arguments;
    arguments.add(kProgram, "Compress");
    if (swapInflectedAndLemmaForms) arguments.add("--flip");
    arguments.add(dictionary);
    return arguments.run();
}

// The same words concord runs, built into a private room so they never disturb the thread's shared
// or kept words.
std::vector<std::string> JQEngine::concordArguments(const std::string& indexFile,
                                                    std::optional<std::string_view> font, unsigned fontSize,
                                                    unsigned leftContextLength, unsigned rightContextLength,
                                                    int sortOrder, const std::string& mode,
                                                    std::optional<std::string_view> characterOrderFile,
                                                    bool isThai, const std::string& offsetFile) {
    // Storage::Own, so words() reads a room that no other list on this thread touches.
    ArgumentList arguments(ArgumentList::Storage::Own);
    concordWords(arguments, indexFile, font, fontSize, leftContextLength, rightContextLength, sortOrder, mode,
                 characterOrderFile, isThai, offsetFile);
    return std::move(arguments).words();
}

// Kept on the thread's Concord room: an equal call reruns the words it built last time.
int JQEngine::concord(const std::string& indexFile, std::optional<std::string_view> font, unsigned fontSize,
                      unsigned leftContextLength, unsigned rightContextLength, int sortOrder,
                      const std::string& mode, std::optional<std::string_view> characterOrderFile,
                      bool isThai, const std::string& offsetFile) {
    auto& kept = threadRooms().concord;
    // A tuple of references to the arguments; runKept copies them into the key only when it
    // builds.
    const auto probe = std::tie(indexFile, font, fontSize, leftContextLength, rightContextLength, sortOrder,
                                mode, characterOrderFile, isThai, offsetFile);
    return runKept(kept, probe, [&](ArgumentList& arguments) {
        concordWords(arguments, indexFile, font, fontSize, leftContextLength, rightContextLength, sortOrder,
                     mode, characterOrderFile, isThai, offsetFile);
        return true;
    });
}

// nullopt exactly when dictionaryWords refuses the dictionaries, that is, when none are given or
// more than 32.
std::optional<std::vector<std::string>> JQEngine::dictionaryArguments(
    const std::string& text, std::optional<std::string_view> alphabet,
    std::optional<std::string_view> mdArgument, std::optional<std::span<const std::string>> dictionaries,
    const JQEngineOptions* options) {
    ArgumentList arguments(ArgumentList::Storage::Own);
    if (!dictionaryWords(arguments, text, alphabet, mdArgument, dictionaries, options)) return std::nullopt;
    return std::move(arguments).words();
}

// Answers -1, without running, in the same cases where dictionaryArguments answers nullopt.
int JQEngine::dictionary(const std::string& text, std::optional<std::string_view> alphabet,
                         std::optional<std::string_view> mdArgument,
                         std::optional<std::span<const std::string>> dictionaries,
                         const JQEngineOptions* options) {
    // Checked before the probe, which dereferences the dictionaries.
    if (!dictionaries) return -1;
    auto& kept = threadRooms().dictionary;
    // LexicalOnly is the only option dictionaryWords reads, so its presence stands for all the
    // options in the key.
    const bool lexicalOnly = option(options, kJQEDP_LexicalOnly) != nullptr;
    const auto probe = std::tie(text, alphabet, mdArgument, *dictionaries, lexicalOnly);
    return runKept(kept, probe, [&](ArgumentList& arguments) {
        return dictionaryWords(arguments, text, alphabet, mdArgument, dictionaries, options);
    });
}

// Never kept. A mode of 1 merges and any other mode replaces; a charMode of 1 or 0 picks one of
// the two character flags, and any other value adds neither.
int JQEngine::fstToText(const std::string& text, const std::string& grammar,
                        std::optional<std::string_view> alphabet, int mode, int charMode) {
    ArgumentList arguments;
    arguments.add(kProgram, "Fst2Txt");
    arguments.add("-t", text);
    if (given(alphabet)) arguments.add("-a", *alphabet);
    arguments.add(mode == 1 ? "--merge" : "--replace");
    if (charMode == 1) arguments.add("--char_by_char_with_space");
    if (charMode == 0) arguments.add("--char_by_char");
    arguments.add(grammar);
    return arguments.run();
}

// nullopt when there are more than 32 options; otherwise the same words that locate runs.
std::optional<std::vector<std::string>> JQEngine::locateArguments(
    const std::string& text, const std::string& grammar, std::optional<std::string_view> alphabet,
    int matchingMode, int transductionMode, int searchLimitation,
    std::optional<std::string_view> dynamicSntFolder, int negationOperator, const JQEngineOptions* options) {
    ArgumentList arguments(ArgumentList::Storage::Own);
    if (!locateWords(arguments, text, grammar, alphabet, matchingMode, transductionMode, searchLimitation,
                     dynamicSntFolder, negationOperator, options))
        return std::nullopt;
    return std::move(arguments).words();
}

// Runs without options, or with an empty options map, are kept on the thread's Locate room; the
// others are built fresh each time.
int JQEngine::locate(const std::string& text, const std::string& grammar,
                     std::optional<std::string_view> alphabet, int matchingMode, int transductionMode,
                     int searchLimitation, std::optional<std::string_view> dynamicSntFolder,
                     int negationOperator, const JQEngineOptions* options) {
    auto build = [&](ArgumentList& arguments) {
        return locateWords(arguments, text, grammar, alphabet, matchingMode, transductionMode,
                           searchLimitation, dynamicSntFolder, negationOperator, options);
    };
    // Kept without options alone: most of them would take part in the key.
    if (options != nullptr && !options->empty()) {
        ArgumentList arguments;
        return build(arguments) ? arguments.run() : -1;
    }
    // The probe leaves the options out, which is sound only because runs with options never reach
    // this point.
    auto& kept = threadRooms().locate;
    const auto probe = std::tie(text, grammar, alphabet, matchingMode, transductionMode, searchLimitation,
                                dynamicSntFolder, negationOperator);
    return runKept(kept, probe, build);
}

// Kept on the thread's Normalize room, keyed on all four inputs.
int JQEngine::normalize(const std::string& text, bool transformNewLineSequenceToSingleSpace,
                        std::optional<std::string_view> replacementRulesFile, const std::string& offsetFile) {
    auto& kept = threadRooms().normalize;
    const auto probe =
        std::tie(text, transformNewLineSequenceToSingleSpace, replacementRulesFile, offsetFile);
    return runKept(kept, probe, [&](ArgumentList& arguments) {
        arguments.add(kProgram, "Normalize");
        if (given(replacementRulesFile)) arguments.add("-r", *replacementRulesFile);
        if (transformNewLineSequenceToSingleSpace) arguments.add("--no_carriage_return");
        if (isOffsetFileUsed() && !offsetFile.empty()) arguments.add2("--output_offsets=", offsetFile);
        arguments.add(text);
        return true;
    });
}

// nullopt when there are more than 6 options.
std::optional<std::vector<std::string>> JQEngine::sortTextArguments(const std::string& text,
                                                                    const JQEngineOptions* options) {
    ArgumentList arguments(ArgumentList::Storage::Own);
    if (!sortTextWords(arguments, text, options)) return std::nullopt;
    return std::move(arguments).words();
}

// Never kept: it uses the shared room and answers -1 when there are too many options.
int JQEngine::sortText(const std::string& text, const JQEngineOptions* options) {
    ArgumentList arguments;
    return sortTextWords(arguments, text, options) ? arguments.run() : -1;
}

// Keyed on the inputs plus whether NoStatistics is present, the only option the build reads.
int JQEngine::tokenize(const std::string& text, std::optional<std::string_view> alphabet, int tokenizeMode,
                       const std::string& offsetFile, const JQEngineOptions* options) {
    auto& kept = threadRooms().tokenize;
    const bool noStatistics = option(options, kJQETP_NoStatistics) != nullptr;
    const auto probe = std::tie(text, alphabet, tokenizeMode, offsetFile, noStatistics);
    return runKept(kept, probe, [&](ArgumentList& arguments) {
        arguments.add(kProgram, "Tokenize");
        if (given(alphabet)) arguments.add("-a", *alphabet);
        if (tokenizeMode == JQETokenizeCharByChar) arguments.add("--char_by_char");
        // One file is named both as the offsets read in and the offsets written out.
        if (isOffsetFileUsed() && !offsetFile.empty()) {
            arguments.add2("--input_offsets=", offsetFile);
            arguments.add2("--output_offsets=", offsetFile);
        }
        if (noStatistics) arguments.add("--no_statistics");
        arguments.add(text);
        return true;
    });
}

// The engine answers a nonzero value while a cancel is requested.
bool JQEngine::isCancelRequestedByUser() {
    return engine::user_cancel_requested() != 0;
}

// Registers the informer as the user pointer of kInformerCallbacks, whose poll function casts it
// back.
void JQEngine::installCancelInformer(JQEngineCancelInformer* informer) {
    engine::add_cancel_callback(&kInformerCallbacks, informer);
}

// Uses the same table and informer as the install, so this pair is the one removed.
void JQEngine::removeCancelInformer(JQEngineCancelInformer* informer) {
    engine::remove_cancel_callback(&kInformerCallbacks, informer);
}

// ---- JQEVirtualFile -----------------------------------------------------------------------------

int JQEVirtualFile::duplicateFileFrom(const std::string& source, const std::string& destination) {
    // The engine is initialised first, as every call that creates a file or loads a resource does.
    engine::initialize_engine();
    return engine::duplicate_file(source.c_str(), destination.c_str());
}

// true only when the engine answers 1.
bool JQEVirtualFile::deleteMemFile(const std::string& name) {
    return engine::delete_mem_file(name.c_str()) == 1;
}

// Deletes every memory file whose name begins with `prefix`; an empty prefix matches every name.
// Answers whether at least one was deleted.
bool JQEVirtualFile::deleteMemFileFromPrefix(const std::string& prefix) {
    bool deleted = false;
    MemFileEnumeration enumeration;
    if (!initializeMemFileEnumeration(&enumeration)) return false;
    while (nextEnumeratedMemFile(&enumeration)) {
        // strncmp over the prefix's length tests only the start of the name; enumerated entries
        // without a name are skipped.
        if (enumeration.name && std::strncmp(enumeration.name, prefix.c_str(), prefix.size()) == 0) {
            // The delete comes before `|| deleted`, so it still runs after an earlier success
            // instead of being cut short.
            deleted = deleteCurrentlyEnumeratedMemFile(&enumeration) || deleted;
        }
    }
    // Reached only after the enumeration began, which always happens for this local object.
    terminateMemFileEnumeration(&enumeration);
    return deleted;
}

bool JQEVirtualFile::zeroMemFile(const std::string& name) {
    return engine::zero_mem_file(name.c_str()) == 1;
}

bool JQEVirtualFile::buildMemFileFromMemoryBuffer(const std::string& name, const void* buffer,
                                                  std::size_t size, bool isPermanentPointer) {
    // `isPermanentPointer` goes to the engine unchanged.
    engine::initialize_engine();
    return engine::create_mem_file_from_buffer(name.c_str(), buffer, size, isPermanentPointer);
}

bool JQEVirtualFile::buildMemFileFromData(const std::string& name, std::span<const std::uint8_t> data,
                                          bool isPermanentPointer) {
    // The span's bytes and size go to buildMemFileFromMemoryBuffer as they are.
    return buildMemFileFromMemoryBuffer(name, data.data(), data.size(), isPermanentPointer);
}

bool JQEVirtualFile::memoryBufferFromMemFile(const std::string& name, const void** buffer,
                                             std::size_t* size) {
    // The buffer and size are written by the engine; the answer is its success.
    return engine::get_mem_file_buffer(name.c_str(), buffer, size);
}

std::optional<std::vector<std::uint8_t>> JQEVirtualFile::dataFromMemFile(const std::string& name) {
    // The shared file keeps its bytes alive while they are copied, even if another thread deletes it.
    auto file = engine::get_mem_file_shared(name.c_str());
    const void* buffer = nullptr;
    size_t size = 0;
    // Both the shared handle and the buffer lookup must succeed; otherwise there is nothing to
    // copy.
    if (!file || !engine::get_mem_file_buffer(name.c_str(), &buffer, &size)) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

// Unlike dataFromMemFile, the span points into the file's own bytes and nothing holds the file
// while it is used.
std::optional<std::span<const std::uint8_t>> JQEVirtualFile::dataFromMemFileNoCopy(const std::string& name) {
    const void* buffer = nullptr;
    size_t size = 0;
    // nullopt when the engine finds no buffer under the name.
    if (!engine::get_mem_file_buffer(name.c_str(), &buffer, &size)) return std::nullopt;
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(buffer), size);
}

// Hands the request to the engine as it is.
void JQEVirtualFile::clearVirtualFiles() {
    engine::clear_mem_files();
}

bool JQEVirtualFile::loadVirtualDictionary(const std::string& name, const std::string& file,
                                           bool isBufferPermanent) {
    // The file name goes first and the registered name second, the reverse of this function's
    // parameters.
    engine::initialize_engine();
    return engine::load_virtual_dictionary(file.c_str(), name.c_str(), isBufferPermanent);
}

// Takes only the registered name.
bool JQEVirtualFile::deleteVirtualDictionary(const std::string& name) {
    return engine::unload_virtual_dictionary(name.c_str());
}

bool JQEVirtualFile::loadVirtualFst2(const std::string& name, const std::string& file) {
    engine::initialize_engine();
    // The same third argument, 1, that deleteVirtualFst2 and hasVirtualFst2 pass.
    return engine::load_virtual_fst2(file.c_str(), name.c_str(), 1);
}

bool JQEVirtualFile::deleteVirtualFst2(const std::string& name) {
    return engine::unload_virtual_fst2(name.c_str(), 1);
}

// True when the engine finds a dictionary registered under the name.
bool JQEVirtualFile::hasVirtualDictionary(const std::string& name) {
    return engine::find_virtual_dictionary(name.c_str()) != nullptr;
}

bool JQEVirtualFile::hasVirtualFst2(const std::string& name) {
    return engine::find_virtual_fst2(name.c_str(), 1) != nullptr;
}

bool JQEVirtualFile::setStdOutFile(const std::optional<std::string>& name, bool trashOutput) {
    // nullopt passes a null name to the engine; `trashOutput` goes as it is.
    return engine::set_stdout_mem_file(name ? name->c_str() : nullptr, trashOutput);
}

bool JQEVirtualFile::setStdErrFile(const std::optional<std::string>& name, bool trashOutput) {
    return engine::set_stderr_mem_file(name ? name->c_str() : nullptr, trashOutput);
}

bool JQEVirtualFile::dumpVirtualFilesToFolder(const std::string& folder) {
    return engine::dump_mem_files_to_folder(folder.c_str());
}

// Fails only on a null pointer; the name loop, deletion and termination below expect this call
// first.
bool JQEVirtualFile::initializeMemFileEnumeration(MemFileEnumeration* enumeration) {
    if (!enumeration) return false;
    engine::begin_mem_file_enumeration(enumeration);
    return true;
}

bool JQEVirtualFile::nextEnumeratedMemFile(MemFileEnumeration* enumeration) {
    // false for a null enumeration, or for one whose lock is not held, before the engine is asked.
    return enumeration && enumeration->lock.owns_lock() && engine::next_enumerated_mem_file(enumeration);
}

bool JQEVirtualFile::terminateMemFileEnumeration(MemFileEnumeration* enumeration) {
    // Ends only an enumeration that still holds its lock; otherwise it answers false.
    if (!enumeration || !enumeration->lock.owns_lock()) return false;
    engine::end_mem_file_enumeration(enumeration);
    return true;
}

// Deletes the entry the enumeration stands on, under the same lock check.
bool JQEVirtualFile::deleteCurrentlyEnumeratedMemFile(MemFileEnumeration* enumeration) {
    return enumeration && enumeration->lock.owns_lock() && engine::delete_enumerated_mem_file(enumeration);
}

// A list of the names at the time of the call; entries without a name are left out.
std::vector<std::string> JQEVirtualFile::memFileNames() {
    std::vector<std::string> names;
    MemFileEnumeration enumeration;
    if (!initializeMemFileEnumeration(&enumeration)) return names;
    while (nextEnumeratedMemFile(&enumeration)) {
        if (enumeration.name) names.emplace_back(enumeration.name);
    }
    terminateMemFileEnumeration(&enumeration);
    return names;
}

// ---- JQEngineVirtualCancel ------------------------------------------------------------------------

void JQEngineVirtualCancel::initTimeoutCanceller() {
    // Installs the engine's timeout canceller; the per-thread counters below work through it.
    engine::install_timeout_canceller();
}
void JQEngineVirtualCancel::removeTimeoutCanceller() {
    engine::remove_timeout_canceller();
}
// Starts the current thread's counter with the given number of milliseconds.
void JQEngineVirtualCancel::startTimeoutCounterForCurrentThread(unsigned milliseconds) {
    engine::start_timeout_counter(milliseconds);
}
void JQEngineVirtualCancel::startTimeoutCallbackCounterForCurrentThread(
    unsigned milliseconds, const JQEngineLocalCancelInformer* informer) {
    // A null informer passes no poll function. The const_cast only fits the engine's untyped user
    // pointer, since localInformerPoll reads the informer through a const pointer.
    engine::start_timeout_counter_callback(milliseconds, informer ? &localInformerPoll : nullptr,
                                           const_cast<JQEngineLocalCancelInformer*>(informer));
}
// The remaining three calls only read, stop or trigger the current thread's counter.
unsigned JQEngineVirtualCancel::getTimeoutCounterForCurrentThread() {
    return engine::get_timeout_counter();
}
int JQEngineVirtualCancel::getCancelReasonCurrentThread() {
    return engine::get_cancel_reason();
}
int JQEngineVirtualCancel::stopTimeoutCounterForCurrentThread() {
    return engine::stop_timeout_counter();
}
void JQEngineVirtualCancel::cancelNowForCurrentThread() {
    engine::cancel_now();
}

// ---- JQELogger ------------------------------------------------------------------------------------

JQELogger::JQELogger() = default;
// Uninstalls any logger still installed, so the engine never keeps the space that p_ule owns after
// the object is gone.
JQELogger::~JQELogger() {
    UnInstallLogger();
}

// Answers false when a logger is already installed, or when the engine refuses the new space.
bool JQELogger::InstallLoggerOnDir(const std::string& folder, int storeFileOutContent) {
    // Only one logger per object: a second install is refused while p_ule is held.
    if (p_ule) return false;
    auto space = std::make_unique<engine::UniLoggerSpace>();
    // Kept as a member because `space->folder` points at this string's bytes for as long as the
    // logger is installed.
    directory_ = folder;
    space->size = 44;
    space->private_record = nullptr;
    // Only this flag comes from the caller; the other settings are fixed: file lists and input
    // contents are kept, standard output and error are not, and logging is on.
    space->store_file_out_content = storeFileOutContent;
    space->list_file_out = 1;
    space->store_file_in_content = 1;
    space->list_file_in = 1;
    space->keep_stdout = 0;
    space->keep_stderr = 0;
    space->logging_on = 1;
    // Taken after directory_ is assigned, so the pointer refers to the string that stays alive.
    space->folder = directory_.c_str();
    space->fixed_name = nullptr;
    // On failure the space is freed with the local unique_ptr and p_ule stays empty.
    if (!engine::uni_logger_install(space.get())) return false;
    p_ule = std::move(space);
    return true;
}

// Answers false when no logger is installed.
bool JQELogger::UnInstallLogger() {
    if (!p_ule) return false;
    // The engine lets go of the space before it is freed, and the folder string is cleared only
    // after that.
    engine::uni_logger_uninstall(p_ule.get());
    p_ule.reset();
    directory_.clear();
    return true;
}
