#include "query/JQEngine.h"

#include "engine/Engine.h"
#include "engine/dico/VirtualRegistry.h"
#include "engine/files/Registries.h"
#include "engine/logger/RunLogger.h"
#include "engine/memfiles/MemFile.h"
#include "engine/runtime/Cancel.h"
#include "engine/tools/ToolDispatcher.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace {

std::atomic<JQEngine::ToolRunner> toolRunner{nullptr};

bool given(const std::optional<std::string>& value) {
    return value.has_value();
}

const JQEngineOptionValue* option(const JQEngineOptions* options, std::string_view key) {
    if (!options) return nullptr;
    auto found = options->find(key);
    return found == options->end() ? nullptr : &found->second;
}

std::optional<bool> boolOption(const JQEngineOptions* options, std::string_view key) {
    const auto* value = option(options, key);
    if (!value) return std::nullopt;
    if (const auto* b = std::get_if<bool>(value)) return *b;
    if (const auto* i = std::get_if<int>(value)) return *i != 0;
    return std::nullopt;
}

int cancelInformerPoll(void* user) {
    return static_cast<const JQEngineCancelInformer*>(user)->engineIsCancelRequested() ? 1 : 0;
}

const engine::CancelCallbacks kInformerCallbacks = {sizeof(engine::CancelCallbacks), &cancelInformerPoll,
                                                    nullptr, nullptr};

int localInformerPoll(void* data) {
    return static_cast<const JQEngineLocalCancelInformer*>(data)->engineIsLocalCancelRequested() ? 1 : 0;
}

}  // namespace

// ---- JQEngine ---------------------------------------------------------------------------------------

void JQEngine::setToolRunnerForTesting(ToolRunner runner) {
    toolRunner = runner;
}

int JQEngine::run(std::vector<std::string> arguments) {
    engine::initialize_engine();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ToolRunner runner = toolRunner.load();
    if (!runner) runner = &engine::run_engine_tool;
    return runner(static_cast<int>(arguments.size()), argv.data());
}

int JQEngine::checkDictionary(const std::string& dictionary, int dictionaryType) {
    return run({"RavodoVuve", "CheckDic", dictionaryType == 1 ? "--delaf" : "--delas", dictionary});
}

int JQEngine::compress(const std::string& dictionary, bool swapInflectedAndLemmaForms) {
    std::vector<std::string> arguments{"RavodoVuve", "Compress"};
    if (swapInflectedAndLemmaForms) arguments.push_back("--flip");
    arguments.push_back(dictionary);
    return run(std::move(arguments));
}

std::vector<std::string> JQEngine::concordArguments(const std::string& indexFile,
                                                    const std::optional<std::string>& font, unsigned fontSize,
                                                    unsigned leftContextLength, unsigned rightContextLength,
                                                    int sortOrder, const std::string& mode,
                                                    const std::optional<std::string>& characterOrderFile,
                                                    bool isThai, const std::string& offsetFile) {
    std::vector<std::string> arguments{"RavodoVuve", "Concord"};
    if (given(font)) arguments.insert(arguments.end(), {"-f", *font});
    if (fontSize != 0) arguments.insert(arguments.end(), {"-s", std::to_string(fontSize)});
    arguments.insert(arguments.end(), {"-l", std::to_string(leftContextLength)});
    arguments.insert(arguments.end(), {"-r", std::to_string(rightContextLength)});
    static constexpr const char* kSortOptions[] = {"--TO", "--LC", "--LR", "--CL", "--CR", "--RL", "--RC"};
    if (sortOrder >= JQEConcordTextOrder && sortOrder <= JQEConcordRightCenter)
        arguments.push_back(kSortOptions[sortOrder]);
    static constexpr std::pair<std::string_view, const char*> kModes[] = {
        {"html", "--html"},    {"text", "--text"},
        {"index", "--index"},  {"xml-with-header", "--xml-with-header"},
        {"xml", "--xml"},      {"axis", "--axis"},
        {"xalign", "--xalign"}};
    if (mode == kJQEConcordModeUima) {
        arguments.push_back(isOffsetFileUsed() && !offsetFile.empty() ? "--uima=" + offsetFile : "--uima");
    } else {
        for (const auto& [name, flag] : kModes) {
            if (mode == name) arguments.push_back(flag);
        }
    }
    if (given(characterOrderFile)) arguments.insert(arguments.end(), {"-a", *characterOrderFile});
    if (isThai) arguments.push_back("--thai");
    arguments.push_back(indexFile);
    return arguments;
}

int JQEngine::concord(const std::string& indexFile, const std::optional<std::string>& font, unsigned fontSize,
                      unsigned leftContextLength, unsigned rightContextLength, int sortOrder,
                      const std::string& mode, const std::optional<std::string>& characterOrderFile,
                      bool isThai, const std::string& offsetFile) {
    return run(concordArguments(indexFile, font, fontSize, leftContextLength, rightContextLength, sortOrder,
                                mode, characterOrderFile, isThai, offsetFile));
}

std::optional<std::vector<std::string>> JQEngine::dictionaryArguments(
    const std::string& text, const std::optional<std::string>& alphabet,
    const std::optional<std::string>& mdArgument, const std::optional<std::vector<std::string>>& dictionaries,
    const JQEngineOptions* options) {
    if (!dictionaries || dictionaries->size() > 32) return std::nullopt;
    std::vector<std::string> arguments{"RavodoVuve", "Dico", "-t", text};
    if (given(alphabet)) arguments.insert(arguments.end(), {"-a", *alphabet});
    if (given(mdArgument)) arguments.insert(arguments.end(), {"-m", *mdArgument});
    if (option(options, kJQEDP_LexicalOnly)) arguments.push_back("--lexical_only");
    arguments.insert(arguments.end(), dictionaries->begin(), dictionaries->end());
    return arguments;
}

int JQEngine::dictionary(const std::string& text, const std::optional<std::string>& alphabet,
                         const std::optional<std::string>& mdArgument,
                         const std::optional<std::vector<std::string>>& dictionaries,
                         const JQEngineOptions* options) {
    auto arguments = dictionaryArguments(text, alphabet, mdArgument, dictionaries, options);
    return arguments ? run(std::move(*arguments)) : -1;
}

int JQEngine::fstToText(const std::string& text, const std::string& grammar,
                        const std::optional<std::string>& alphabet, int mode, int charMode) {
    std::vector<std::string> arguments{"RavodoVuve", "Fst2Txt", "-t", text};
    if (given(alphabet)) arguments.insert(arguments.end(), {"-a", *alphabet});
    arguments.push_back(mode == 1 ? "--merge" : "--replace");
    if (charMode == 1) arguments.push_back("--char_by_char_with_space");
    if (charMode == 0) arguments.push_back("--char_by_char");
    arguments.push_back(grammar);
    return run(std::move(arguments));
}

std::optional<std::vector<std::string>> JQEngine::locateArguments(
    const std::string& text, const std::string& grammar, const std::optional<std::string>& alphabet,
    int matchingMode, int transductionMode, int searchLimitation,
    const std::optional<std::string>& dynamicSntFolder, int negationOperator,
    const JQEngineOptions* options) {
    if (options && options->size() > 32) return std::nullopt;
    std::vector<std::string> arguments{"RavodoVuve", "Locate", "-t", text};
    if (given(alphabet)) arguments.insert(arguments.end(), {"-a", *alphabet});
    static constexpr const char* kMatching[] = {"--shortest_matches", "--longest_matches", "--all_matches"};
    if (matchingMode >= JQELocateShortestMatches && matchingMode <= JQELocateAllMatches)
        arguments.push_back(kMatching[matchingMode]);
    static constexpr const char* kTransduction[] = {"--ignore", "--merge", "--replace"};
    if (transductionMode >= JQELocateIgnoreOutputs && transductionMode <= JQELocateReplaceByOutputs)
        arguments.push_back(kTransduction[transductionMode]);
    if (negationOperator == JQELocateNegationTilde) arguments.push_back("--negation_operator=tilde");
    if (negationOperator == JQELocateNegationMinus) arguments.push_back("--negation_operator=minus");
    if (searchLimitation == JQELocateNoMatchLimit) {
        arguments.push_back("--all");
    } else {
        arguments.insert(arguments.end(), {"-n", std::to_string(searchLimitation)});
    }
    if (given(dynamicSntFolder)) arguments.insert(arguments.end(), {"-d", *dynamicSntFolder});
    if (auto space = boolOption(options, kJQEOP_MorphoSpace)) {
        arguments.push_back(*space ? "--start_on_space" : "--dont_start_on_space");
    }
    if (const auto* morpho = option(options, kJQEOP_Morpho)) {
        if (const auto* list = std::get_if<std::string>(morpho)) arguments.push_back("--morpho=" + *list);
    }
    if (auto charByChar = boolOption(options, kJQEOP_CharByChar)) {
        arguments.push_back(*charByChar ? "--char_by_char" : "--word_by_word");
    }
    if (auto ambiguous = boolOption(options, kJQEOP_AmbiguousOutput)) {
        arguments.push_back(*ambiguous ? "--ambiguous_output" : "--no_ambiguous_output");
    }
    if (const auto* variable = option(options, kJQEOP_VariableError)) {
        if (const auto* code = std::get_if<int>(variable)) {
            static constexpr const char* kVariableErrors[] = {
                "--exit_on_variable_error", "--ignore_variable_errors", "--backtrack_on_variable_errors"};
            if (*code >= 0 && *code <= 2) arguments.push_back(kVariableErrors[*code]);
        }
    }
    if (option(options, kJQEOP_ProtectDicChar)) arguments.push_back("--protect_dic_chars");
    // Locate has no Thai option: "JQEP_Thai" adds nothing here.
    arguments.push_back(grammar);
    return arguments;
}

int JQEngine::locate(const std::string& text, const std::string& grammar,
                     const std::optional<std::string>& alphabet, int matchingMode, int transductionMode,
                     int searchLimitation, const std::optional<std::string>& dynamicSntFolder,
                     int negationOperator, const JQEngineOptions* options) {
    auto arguments = locateArguments(text, grammar, alphabet, matchingMode, transductionMode,
                                     searchLimitation, dynamicSntFolder, negationOperator, options);
    return arguments ? run(std::move(*arguments)) : -1;
}

int JQEngine::normalize(const std::string& text, bool transformNewLineSequenceToSingleSpace,
                        const std::optional<std::string>& replacementRulesFile,
                        const std::string& offsetFile) {
    std::vector<std::string> arguments{"RavodoVuve", "Normalize"};
    if (given(replacementRulesFile)) arguments.insert(arguments.end(), {"-r", *replacementRulesFile});
    if (transformNewLineSequenceToSingleSpace) arguments.push_back("--no_carriage_return");
    if (isOffsetFileUsed() && !offsetFile.empty()) arguments.push_back("--output_offsets=" + offsetFile);
    arguments.push_back(text);
    return run(std::move(arguments));
}

std::optional<std::vector<std::string>> JQEngine::sortTextArguments(const std::string& text,
                                                                    const JQEngineOptions* options) {
    if (options && options->size() > 6) return std::nullopt;
    std::vector<std::string> arguments{"RavodoVuve", "SortTxt"};
    if (option(options, kJQEP_Thai)) arguments.push_back("--thai");
    if (auto noDuplicates = boolOption(options, kJQEP_NoDuplicates)) {
        arguments.push_back(*noDuplicates ? "--no_duplicates" : "--duplicates");
    }
    if (option(options, kJQEP_ReverseSortOrder)) arguments.push_back("--reverse");
    if (const auto* file = option(options, kJQEP_SortOrderFile)) {
        if (const auto* name = std::get_if<std::string>(file))
            arguments.insert(arguments.end(), {"-o", *name});
    }
    if (const auto* file = option(options, kJQEP_LineInfoFile)) {
        if (const auto* name = std::get_if<std::string>(file))
            arguments.insert(arguments.end(), {"-l", *name});
    }
    arguments.push_back(text);
    return arguments;
}

int JQEngine::sortText(const std::string& text, const JQEngineOptions* options) {
    auto arguments = sortTextArguments(text, options);
    return arguments ? run(std::move(*arguments)) : -1;
}

int JQEngine::tokenize(const std::string& text, const std::optional<std::string>& alphabet, int tokenizeMode,
                       const std::string& offsetFile, const JQEngineOptions* options) {
    std::vector<std::string> arguments{"RavodoVuve", "Tokenize"};
    if (given(alphabet)) arguments.insert(arguments.end(), {"-a", *alphabet});
    if (tokenizeMode == JQETokenizeCharByChar) arguments.push_back("--char_by_char");
    if (isOffsetFileUsed() && !offsetFile.empty()) {
        arguments.push_back("--input_offsets=" + offsetFile);
        arguments.push_back("--output_offsets=" + offsetFile);
    }
    if (option(options, kJQETP_NoStatistics)) arguments.push_back("--no_statistics");
    arguments.push_back(text);
    return run(std::move(arguments));
}

bool JQEngine::isCancelRequestedByUser() {
    return engine::user_cancel_requested() != 0;
}

void JQEngine::installCancelInformer(JQEngineCancelInformer* informer) {
    engine::add_cancel_callback(&kInformerCallbacks, informer);
}

void JQEngine::removeCancelInformer(JQEngineCancelInformer* informer) {
    engine::remove_cancel_callback(&kInformerCallbacks, informer);
}

// ---- JQEVirtualFile -----------------------------------------------------------------------------

int JQEVirtualFile::duplicateFileFrom(const std::string& source, const std::string& destination) {
    engine::initialize_engine();
    return engine::duplicate_file(source.c_str(), destination.c_str());
}

bool JQEVirtualFile::deleteMemFile(const std::string& name) {
    return engine::delete_mem_file(name.c_str()) == 1;
}

bool JQEVirtualFile::deleteMemFileFromPrefix(const std::string& prefix) {
    bool deleted = false;
    MemFileEnumeration enumeration;
    if (!initializeMemFileEnumeration(&enumeration)) return false;
    while (nextEnumeratedMemFile(&enumeration)) {
        if (enumeration.name && std::strncmp(enumeration.name, prefix.c_str(), prefix.size()) == 0) {
            deleted = deleteCurrentlyEnumeratedMemFile(&enumeration) || deleted;
        }
    }
    terminateMemFileEnumeration(&enumeration);
    return deleted;
}

bool JQEVirtualFile::zeroMemFile(const std::string& name) {
    return engine::zero_mem_file(name.c_str()) == 1;
}

bool JQEVirtualFile::buildMemFileFromMemoryBuffer(const std::string& name, const void* buffer,
                                                  std::size_t size, bool isPermanentPointer) {
    engine::initialize_engine();
    return engine::create_mem_file_from_buffer(name.c_str(), buffer, size, isPermanentPointer);
}

bool JQEVirtualFile::buildMemFileFromData(const std::string& name, std::span<const std::uint8_t> data,
                                          bool isPermanentPointer) {
    return buildMemFileFromMemoryBuffer(name, data.data(), data.size(), isPermanentPointer);
}

bool JQEVirtualFile::memoryBufferFromMemFile(const std::string& name, const void** buffer,
                                             std::size_t* size) {
    return engine::get_mem_file_buffer(name.c_str(), buffer, size);
}

std::optional<std::vector<std::uint8_t>> JQEVirtualFile::dataFromMemFile(const std::string& name) {
    // The shared file keeps its bytes alive while they are copied, even if another thread deletes it.
    auto file = engine::get_mem_file_shared(name.c_str());
    const void* buffer = nullptr;
    size_t size = 0;
    if (!file || !engine::get_mem_file_buffer(name.c_str(), &buffer, &size)) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

std::optional<std::span<const std::uint8_t>> JQEVirtualFile::dataFromMemFileNoCopy(const std::string& name) {
    const void* buffer = nullptr;
    size_t size = 0;
    if (!engine::get_mem_file_buffer(name.c_str(), &buffer, &size)) return std::nullopt;
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(buffer), size);
}

void JQEVirtualFile::clearVirtualFiles() {
    engine::clear_mem_files();
}

bool JQEVirtualFile::loadVirtualDictionary(const std::string& name, const std::string& file,
                                           bool isBufferPermanent) {
    engine::initialize_engine();
    return engine::load_virtual_dictionary(file.c_str(), name.c_str(), isBufferPermanent);
}

bool JQEVirtualFile::deleteVirtualDictionary(const std::string& name) {
    return engine::unload_virtual_dictionary(name.c_str());
}

bool JQEVirtualFile::loadVirtualFst2(const std::string& name, const std::string& file) {
    engine::initialize_engine();
    return engine::load_virtual_fst2(file.c_str(), name.c_str(), 1);
}

bool JQEVirtualFile::deleteVirtualFst2(const std::string& name) {
    return engine::unload_virtual_fst2(name.c_str(), 1);
}

bool JQEVirtualFile::hasVirtualDictionary(const std::string& name) {
    return engine::find_virtual_dictionary(name.c_str()) != nullptr;
}

bool JQEVirtualFile::hasVirtualFst2(const std::string& name) {
    return engine::find_virtual_fst2(name.c_str(), 1) != nullptr;
}

bool JQEVirtualFile::setStdOutFile(const std::optional<std::string>& name, bool trashOutput) {
    return engine::set_stdout_mem_file(name ? name->c_str() : nullptr, trashOutput);
}

bool JQEVirtualFile::setStdErrFile(const std::optional<std::string>& name, bool trashOutput) {
    return engine::set_stderr_mem_file(name ? name->c_str() : nullptr, trashOutput);
}

bool JQEVirtualFile::dumpVirtualFilesToFolder(const std::string& folder) {
    return engine::dump_mem_files_to_folder(folder.c_str());
}

bool JQEVirtualFile::initializeMemFileEnumeration(MemFileEnumeration* enumeration) {
    if (!enumeration) return false;
    engine::begin_mem_file_enumeration(enumeration);
    return true;
}

bool JQEVirtualFile::nextEnumeratedMemFile(MemFileEnumeration* enumeration) {
    return enumeration && enumeration->lock.owns_lock() && engine::next_enumerated_mem_file(enumeration);
}

bool JQEVirtualFile::terminateMemFileEnumeration(MemFileEnumeration* enumeration) {
    if (!enumeration || !enumeration->lock.owns_lock()) return false;
    engine::end_mem_file_enumeration(enumeration);
    return true;
}

bool JQEVirtualFile::deleteCurrentlyEnumeratedMemFile(MemFileEnumeration* enumeration) {
    return enumeration && enumeration->lock.owns_lock() && engine::delete_enumerated_mem_file(enumeration);
}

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
    engine::install_timeout_canceller();
}
void JQEngineVirtualCancel::removeTimeoutCanceller() {
    engine::remove_timeout_canceller();
}
void JQEngineVirtualCancel::startTimeoutCounterForCurrentThread(unsigned milliseconds) {
    engine::start_timeout_counter(milliseconds);
}
void JQEngineVirtualCancel::startTimeoutCallbackCounterForCurrentThread(
    unsigned milliseconds, const JQEngineLocalCancelInformer* informer) {
    engine::start_timeout_counter_callback(milliseconds, informer ? &localInformerPoll : nullptr,
                                           const_cast<JQEngineLocalCancelInformer*>(informer));
}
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
JQELogger::~JQELogger() {
    UnInstallLogger();
}

bool JQELogger::InstallLoggerOnDir(const std::string& folder, int storeFileOutContent) {
    if (p_ule) return false;
    auto space = std::make_unique<engine::UniLoggerSpace>();
    directory_ = folder;
    space->size = 44;
    space->private_record = nullptr;
    space->store_file_out_content = storeFileOutContent;
    space->list_file_out = 1;
    space->store_file_in_content = 1;
    space->list_file_in = 1;
    space->keep_stdout = 0;
    space->keep_stderr = 0;
    space->logging_on = 1;
    space->folder = directory_.c_str();
    space->fixed_name = nullptr;
    if (!engine::uni_logger_install(space.get())) return false;
    p_ule = std::move(space);
    return true;
}

bool JQELogger::UnInstallLogger() {
    if (!p_ule) return false;
    engine::uni_logger_uninstall(p_ule.get());
    p_ule.reset();
    directory_.clear();
    return true;
}
