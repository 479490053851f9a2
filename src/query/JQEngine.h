// The one door of the application into the linguistic engine: its tools run in-process from argument
// vectors that these class methods build option by option (JQEngine), its in-memory files and
// registries of dictionaries and grammars (JQEVirtualFile), and the per-thread time-out and cancel
// record that lets a newer query or a time limit stop a running tool (JQEngineVirtualCancel). No other
// code of the application builds argument vectors or calls the engine's plain functions.
#pragma once

#include "engine/memfiles/MemFile.h"
#include "query/QVTextAnalyzer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Option keys of Locate, SortTxt, Tokenize and Dico.
inline constexpr const char* kJQEOP_MorphoSpace = "JQEOP_MorphoSpace";          // bool
inline constexpr const char* kJQEOP_Morpho = "JQEOP_Morpho";                    // string: dictionary list
inline constexpr const char* kJQEOP_CharByChar = "JQEOP_CharByChar";            // bool
inline constexpr const char* kJQEOP_AmbiguousOutput = "JQEOP_AmbiguousOutput";  // bool
inline constexpr const char* kJQEOP_VariableError = "JQEOP_VariableError";      // int 0, 1, 2
inline constexpr const char* kJQEOP_ProtectDicChar = "JQEOP_ProtectDicChar";    // presence
inline constexpr const char* kJQEP_Thai = "JQEP_Thai";                          // presence
inline constexpr const char* kJQEP_NoDuplicates = "JQEP_NoDuplicates";          // bool
inline constexpr const char* kJQEP_ReverseSortOrder = "JQEP_ReverseSortOrder";  // presence
inline constexpr const char* kJQEP_SortOrderFile = "JQEP_SortOrderFile";        // string
inline constexpr const char* kJQEP_LineInfoFile = "JQEP_LineInfoFile";          // string
// Tokenize leaves out its statistics files (stats.n, tok_by_freq.txt, tok_by_alph.txt), which only a
// person studying a text reads.
inline constexpr const char* kJQETP_NoStatistics = "JQETP_NoStatistics";  // presence
// Dico writes only what a grammar's Locate reads (dlf, dlc, err), not tags.ind, tags_err nor stat_dic.n.
inline constexpr const char* kJQEDP_LexicalOnly = "JQEDP_LexicalOnly";  // presence

// Values of JQEngine's numeric and mode arguments, named by the tool option each chooses. A value
// outside a list adds no option: the tool then does what it does by default.
enum JQETokenizeMode : int {
    JQETokenizeCharByChar = 0,  // "--char_by_char"
    JQETokenizeWordByWord = 2,  // no option (any value but 0): words as the alphabet makes them
};
enum JQELocateMatchPolicy : int {
    JQELocateShortestMatches = 0,  // "--shortest_matches"
    JQELocateLongestMatches = 1,   // "--longest_matches"
    JQELocateAllMatches = 2,       // "--all_matches"
};
enum JQELocateOutputMode : int {
    JQELocateIgnoreOutputs = 0,     // "--ignore"
    JQELocateMergeOutputs = 1,      // "--merge"
    JQELocateReplaceByOutputs = 2,  // "--replace": a match stands for the grammar's output alone
};
enum JQELocateNegationOperator : int {
    JQELocateNegationTilde = 1,  // "--negation_operator=tilde"
    JQELocateNegationMinus = 2,  // "--negation_operator=minus"
};
// Locate's search limitation: 0 keeps every match ("--all"); any other number n, at most n ("-n").
inline constexpr int JQELocateNoMatchLimit = 0;
enum JQEConcordSortOrder : int {
    JQEConcordTextOrder = 0,    // "--TO"
    JQEConcordLeftCenter = 1,   // "--LC"
    JQEConcordLeftRight = 2,    // "--LR"
    JQEConcordCenterLeft = 3,   // "--CL"
    JQEConcordCenterRight = 4,  // "--CR"
    JQEConcordRightLeft = 5,    // "--RL"
    JQEConcordRightCenter = 6,  // "--RC"
    JQEConcordToolOrder = 7,    // no option: the order Concord uses by itself
};
// Concord's output forms.
inline constexpr const char* kJQEConcordModeUima = "uima";  // "start end<TAB>output" lines

using JQEngineOptionValue = std::variant<std::monostate, bool, int, std::string>;
using JQEngineOptions = std::map<std::string, JQEngineOptionValue, std::less<>>;

// An object that may stop every running tool (installCancelInformer).
class JQEngineCancelInformer {
public:
    virtual ~JQEngineCancelInformer() = default;
    virtual bool engineIsCancelRequested() const = 0;
};

class JQEngine {
public:
    // Runs one argument vector; by default the engine's tool dispatcher.
    using ToolRunner = int (*)(int argc, char** argv);

    static int checkDictionary(const std::string& dictionary, int dictionaryType);
    static int compress(const std::string& dictionary, bool swapInflectedAndLemmaForms);
    static int concord(const std::string& indexFile, std::optional<std::string_view> font, unsigned fontSize,
                       unsigned leftContextLength, unsigned rightContextLength, int sortOrder,
                       const std::string& mode, std::optional<std::string_view> characterOrderFile,
                       bool isThai, const std::string& offsetFile);
    // -1 without running when the list is absent or holds more than 32 names.
    static int dictionary(const std::string& text, std::optional<std::string_view> alphabet,
                          std::optional<std::string_view> mdArgument,
                          std::optional<std::span<const std::string>> dictionaries,
                          const JQEngineOptions* options = nullptr);
    static int fstToText(const std::string& text, const std::string& grammar,
                         std::optional<std::string_view> alphabet, int mode, int charMode);
    // -1 without running when the options hold more than 32 entries.
    static int locate(const std::string& text, const std::string& grammar,
                      std::optional<std::string_view> alphabet, int matchingMode, int transductionMode,
                      int searchLimitation, std::optional<std::string_view> dynamicSntFolder,
                      int negationOperator, const JQEngineOptions* options);
    static int normalize(const std::string& text, bool transformNewLineSequenceToSingleSpace,
                         std::optional<std::string_view> replacementRulesFile, const std::string& offsetFile);
    // -1 without running when the options hold more than 6 entries.
    static int sortText(const std::string& text, const JQEngineOptions* options);
    static int tokenize(const std::string& text, std::optional<std::string_view> alphabet, int tokenizeMode,
                        const std::string& offsetFile, const JQEngineOptions* options = nullptr);

    static int engineRevisionNumber() { return 2119; }
    // The offset-file options are never added: nothing reads offsets back.
    static bool isOffsetFileUsed() { return false; }
    // A registered cancel callback (the calling thread's time-out and local informer among them) asks to
    // stop.
    static bool isCancelRequestedByUser();
    static void installCancelInformer(JQEngineCancelInformer* informer);
    static void removeCancelInformer(JQEngineCancelInformer* informer);

    // The argument vectors the methods above run (the same building, without running).
    static std::optional<std::vector<std::string>> locateArguments(
        const std::string& text, const std::string& grammar, std::optional<std::string_view> alphabet,
        int matchingMode, int transductionMode, int searchLimitation,
        std::optional<std::string_view> dynamicSntFolder, int negationOperator,
        const JQEngineOptions* options);
    static std::optional<std::vector<std::string>> sortTextArguments(const std::string& text,
                                                                     const JQEngineOptions* options);
    static std::optional<std::vector<std::string>> dictionaryArguments(
        const std::string& text, std::optional<std::string_view> alphabet,
        std::optional<std::string_view> mdArgument, std::optional<std::span<const std::string>> dictionaries,
        const JQEngineOptions* options = nullptr);
    static std::vector<std::string> concordArguments(const std::string& indexFile,
                                                     std::optional<std::string_view> font, unsigned fontSize,
                                                     unsigned leftContextLength, unsigned rightContextLength,
                                                     int sortOrder, const std::string& mode,
                                                     std::optional<std::string_view> characterOrderFile,
                                                     bool isThai, const std::string& offsetFile);

    // Tests replace the dispatcher to see the vectors or to stand in for a tool; null restores it.
    static void setToolRunnerForTesting(ToolRunner runner);
    // Takes the words: the tools are handed them in place (a copy only when the caller keeps its own).
    static int run(std::vector<std::string> arguments);
};

// The cursor of a walk over the memory files: name, buffer, user value, size and permanent flag of the
// file last returned, and the index of the next one.
using MemFileEnumeration = engine::MemFileEnumeration;

class JQEVirtualFile {
public:
    static int duplicateFileFrom(const std::string& source, const std::string& destination);
    static bool deleteMemFile(const std::string& name);
    // Deletes every memory file whose name begins, byte for byte, with the prefix; true when one was.
    static bool deleteMemFileFromPrefix(const std::string& prefix);
    static bool zeroMemFile(const std::string& name);
    // A permanent buffer is used in place and must outlive the file; any other is copied.
    static bool buildMemFileFromMemoryBuffer(const std::string& name, const void* buffer, std::size_t size,
                                             bool isPermanentPointer);
    static bool buildMemFileFromData(const std::string& name, std::span<const std::uint8_t> data,
                                     bool isPermanentPointer);
    // The live buffer, not copied (valid until the file changes or goes).
    static bool memoryBufferFromMemFile(const std::string& name, const void** buffer, std::size_t* size);
    static std::optional<std::vector<std::uint8_t>> dataFromMemFile(const std::string& name);
    // The live bytes, not copied: valid only until the file is written, emptied, replaced or deleted.
    static std::optional<std::span<const std::uint8_t>> dataFromMemFileNoCopy(const std::string& name);
    static void clearVirtualFiles();
    // Registers the compiled dictionary of the memory file `file` (with its codes in the memory file of
    // the same base name ending ".inp", else ".inf") under `name` ("**..."), where every tool finds it.
    // With a permanent buffer the bytes under the memory file must stay alive while it is registered.
    // The registry keeps what it needs of the memory files, which may be deleted afterwards.
    static bool loadVirtualDictionary(const std::string& name, const std::string& file,
                                      bool isBufferPermanent);
    static bool deleteVirtualDictionary(const std::string& name);
    // The same for a grammar (.fst2), read from any file.
    static bool loadVirtualFst2(const std::string& name, const std::string& file);
    static bool deleteVirtualFst2(const std::string& name);
    static bool hasVirtualDictionary(const std::string& name);
    static bool hasVirtualFst2(const std::string& name);
    static bool setStdOutFile(const std::optional<std::string>& name, bool trashOutput);
    static bool setStdErrFile(const std::optional<std::string>& name, bool trashOutput);
    static bool dumpVirtualFilesToFolder(const std::string& folder);
    // A walk over every memory file. The registry stays locked from initialize to terminate, so in
    // between the only memory-file call allowed is deleting through the walk, which deletes the file
    // last returned; the walk then goes on with the next one.
    static bool initializeMemFileEnumeration(MemFileEnumeration* enumeration);
    static bool nextEnumeratedMemFile(MemFileEnumeration* enumeration);
    static bool terminateMemFileEnumeration(MemFileEnumeration* enumeration);
    static bool deleteCurrentlyEnumeratedMemFile(MemFileEnumeration* enumeration);
    static std::vector<std::string> memFileNames();
};

namespace engine {
struct UniLoggerSpace;
}

// Records each tool run into a zip archive in a folder (the engine's run logger), while installed.
class JQELogger {
public:
    JQELogger();
    ~JQELogger();
    JQELogger(const JQELogger&) = delete;
    JQELogger& operator=(const JQELogger&) = delete;
    // False when already installed or when the engine refuses.
    bool InstallLoggerOnDir(const std::string& folder, int storeFileOutContent);
    // False when nothing was installed.
    bool UnInstallLogger();

private:
    std::unique_ptr<engine::UniLoggerSpace>
        p_ule;               // the settings while installed; the engine keeps a pointer
    std::string directory_;  // the folder the settings point into
};

class JQEngineVirtualCancel {
public:
    static void initTimeoutCanceller();
    static void removeTimeoutCanceller();
    static void startTimeoutCounterForCurrentThread(unsigned milliseconds);
    // The limit, and an informer asked at every poll (true: cancelled); it must outlive the counter.
    static void startTimeoutCallbackCounterForCurrentThread(unsigned milliseconds,
                                                            const JQEngineLocalCancelInformer* informer);
    static unsigned getTimeoutCounterForCurrentThread();
    // 0 none, 1 cancelled, 2 timed out.
    static int getCancelReasonCurrentThread();
    static int stopTimeoutCounterForCurrentThread();
    static void cancelNowForCurrentThread();
};
