#include "query/EngineTextAnalyzer.h"

#include "engine/Engine.h"
#include "engine/core/Error.h"
#include "engine/dico/VirtualDictionary.h"
#include "model/services/QVCrypto.h"
#include "model/services/QVErrorReporter.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "query/EngineQuery.h"
#include "query/JQEngine.h"
#include "query/MisspeltUnitNames.h"
#include "query/addressbook/QVAddressBookDictionaries.h"

#include <unistd.h>
#include <algorithm>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

const std::vector<std::string> kDictionaryNames = {"conversions", "currencies"};  // in Dico order
const std::vector<std::string> kGraphNames = {"Conversions"};                     // in Locate order

// The memory files of the loaded language resources.
const std::string kAlphabetFile = "*Alphabet.txt";
const std::string kAlphabetSortFile = "*Alphabet_sort.txt";
const std::string kNormFile = "*Norm.txt";

// The stored form of the key of enciphered grammars (this system ships its grammars plain).
constexpr const char* kGrammarKeyObfuscation = "q7Vx2LmP9dKt4WzR8bNc1HsJ6fYg3QeA";

std::optional<std::vector<std::uint8_t>> readBundleFile(const std::string& name, const std::string& type) {
    const auto path = platform::Bundle::mainBundle().resourceFile(name, type);
    if (!path) return std::nullopt;
    const auto text = platform::readWholeFile(path->c_str());
    if (!text) return std::nullopt;
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

// Where the normalised query's characters `start` and `end` begin in the query itself (UTF-16 units),
// the one past the last character at the query's end; nullopt when `end` lies beyond that. The
// engine's match offsets count the normalised text. Normalize writes each run of blanks as one space,
// or as a line end ("\r\n", two characters) when the run holds one, and drops NUL characters; its
// replacement rules keep the length of what they replace.
template <typename Char>
std::optional<std::pair<size_t, size_t>> queryRangeOfNormalisedRange(std::basic_string_view<Char> query,
                                                                     size_t start, size_t end) {
    auto isBlank = [](Char c) {
        return c == Char(' ') || c == Char('\t') || c == Char('\n') || c == Char('\r');
    };
    size_t from = 0, to = 0, count = 0;  // count: the normalised characters walked
    auto at = [&](size_t position) {
        if (count == start) from = position;
        if (count == end) to = position;
        ++count;
    };
    for (size_t i = 0; i < query.size() && count <= end;) {
        if (query[i] == Char(0)) {
            ++i;
        } else if (isBlank(query[i])) {
            const size_t first = i;
            bool lineEnd = false;
            for (; i < query.size() && isBlank(query[i]); ++i)
                lineEnd = lineEnd || query[i] == Char('\n') || query[i] == Char('\r');
            at(first);
            if (lineEnd) at(first);
        } else {
            at(i++);
        }
    }
    if (count <= end) at(query.size());
    if (count <= end) return std::nullopt;
    return std::pair(from, to);
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A concordance line's markup from its "<" on, up to the line's end, in UTF-8 (where each unit of
// ASCII markup is its byte).
std::string markupOfLine(std::u16string_view line) {
    // Whole passes with no early exit, which the compiler runs many units at a time.
    unsigned all = 0, breaks = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned c = line[i];
        all |= c;
        breaks |= static_cast<unsigned>(c == u'\r') | static_cast<unsigned>(c == u'\n');
    }
    if (breaks != 0) line = line.substr(0, line.find_first_of(u"\r\n"));
    if (all >= 0x80) return platform::utf8FromUtf16(line);
    std::string markup(line.size(), '\0');
    char* bytes = markup.data();
    for (size_t i = 0; i < line.size(); ++i) bytes[i] = static_cast<char>(line[i]);
    return markup;
}

std::string grammarMemFile(const std::string& language, const std::string& graph) {
    return "*" + language + "_" + graph + ".fst2";
}
std::string grammarRegistryName(const std::string& language, const std::string& graph) {
    return "**" + language + "_" + graph + ".fst2";
}
std::string dictionaryRegistryName(const std::string& language, const std::string& dictionary) {
    return "**Dela/" + language + "_" + dictionary + ".bin";
}

// Registers a mapped dictionary image where it lies rather than as a copy, with its code table's
// strings read where they lie in the mapped ".inp": copying them wrote as many fresh pages as the
// images have, the largest share of a one-query process's page faults. A copy ends in 16 zero bytes
// past the image; a mapping reads as zeros past the file's end only up to the end of its last page, so
// an image without that room (or with a damaged code table) is not registered here and false is
// answered.
// Tools may hold a registration beyond its replacement, so the images stay mapped until the process
// ends; a language reload maps the small number of dictionaries again.
bool registerDictionaryInPlace(const std::string& registryName,
                               const std::shared_ptr<platform::MappedData>& bin,
                               const std::shared_ptr<platform::MappedData>& codes) {
    static const long pageSize = sysconf(_SC_PAGESIZE);
    constexpr std::size_t kReadPast = 16;
    const std::size_t tail = bin->size() % static_cast<std::size_t>(pageSize);
    if (bin->size() == 0 || tail == 0 || static_cast<std::size_t>(pageSize) - tail < kReadPast) return false;
    engine::inf_codes* table = nullptr;
    try {
        table = engine::parse_inp(codes->bytes(), codes->size(), true);
    } catch (const engine::FatalError&) {
        return false;
    }
    if (table == nullptr) return false;
    static std::mutex keptMutex;
    static std::vector<std::shared_ptr<platform::MappedData>> kept;
    {
        std::lock_guard<std::mutex> lock(keptMutex);
        kept.push_back(bin);
        kept.push_back(codes);
    }
    engine::initialize_engine();
    return engine::register_virtual_dictionary(registryName.c_str(), bin->bytes(), bin->size(), table, true,
                                               0);
}

}  // namespace

struct EngineTextAnalyzer::Resources {
    std::string language;
    // What a query names them by, made once rather than per query.
    std::vector<std::string> dictionaryNames;                // per dictionary name, in Dico order
    std::vector<std::string> grammarNames;                   // per graph name, in Locate order
    std::vector<std::uint8_t> alphabet, alphabetSort, norm;  // copied into memory files
    // Mapped files the engine reads in place while they are registered.
    std::vector<std::shared_ptr<platform::MappedData>> dictionaries, codes;  // per dictionary name
    std::vector<std::string> codesExtensions;                                // ".inp" or ".inf"
    std::vector<std::shared_ptr<platform::MappedData>> graphs;
    // The packed forms the build made (none where absent), read without parsing text; the text forms
    // (plainGraphs, deciphered only when no packed form exists) stand in for a damaged one.
    std::vector<std::shared_ptr<platform::MappedData>> packedGraphs;
    std::vector<std::vector<std::uint8_t>> plainGraphs;
    // What names typed one letter wrong are read against, read when a query first needs it: most
    // processes answer only what the grammar reads as typed. Null when the table is missing or damaged.
    std::once_flag misspeltRead;
    std::shared_ptr<platform::MappedData> misspeltImage;  // read in place by misspelt
    std::unique_ptr<const MisspeltUnitNames> misspelt;    // set once, under misspeltRead

    const MisspeltUnitNames* misspeltUnitNames();
};

const MisspeltUnitNames* EngineTextAnalyzer::Resources::misspeltUnitNames() {
    std::call_once(misspeltRead, [this] {
        // Without its table, a name typed one letter wrong is just not understood.
        const auto image = platform::Bundle::mainBundle().mappedResource(language + "_spelling", "pk");
        if (!image) return;
        auto names = std::make_unique<const MisspeltUnitNames>(image->span());
        if (!names->valid()) {
            platform::log(platform::LogLevel::Warning,
                          "The table of " + language +
                              "_spelling.pk is damaged: names typed one letter wrong are not read");
            return;
        }
        misspeltImage = image;
        misspelt = std::move(names);
    });
    return misspelt.get();
}

EngineTextAnalyzer::EngineTextAnalyzer(QVTextAnalyzerCallbackProtocol* delegate) : delegate_(delegate) {
    QV_ASSERT(delegate, "EngineTextAnalyzer delegate MUST be set");
    JQEngineVirtualCancel::initTimeoutCanceller();
    initializeAll();
}

EngineTextAnalyzer::~EngineTextAnalyzer() {
    std::unique_lock lock(resourcesMutex_);
    if (resources_) uninstallResources(*resources_);
    resources_.reset();
    unloadAddressBookDictionaries();
    JQEngineVirtualCancel::removeTimeoutCanceller();
    delegate_ = nullptr;
}

std::string EngineTextAnalyzer::title() const {
    return platform::Bundle::mainBundle().localizedString("TEXTANALYZER_ENGINE");
}

bool EngineTextAnalyzer::hasResources() const {
    std::shared_lock lock(resourcesMutex_);
    return resources_ != nullptr;
}

std::string EngineTextAnalyzer::resourcesLanguage() const {
    std::shared_lock lock(resourcesMutex_);
    return resources_ ? resources_->language : std::string();
}

bool EngineTextAnalyzer::useAddressBookDictionary() const {
    std::shared_lock lock(resourcesMutex_);
    return useAddressBookDictionary_;
}

// ---- resources --------------------------------------------------------------------------------------

bool EngineTextAnalyzer::isPlainGrammarData(std::span<const std::uint8_t> data) {
    if (data.size() < 7) return false;
    static constexpr std::uint8_t kPlainStarts[][7] = {
        {'F', 'S', 'T', '2', 'p', 'k', 0},       // packed grammar
        {0xEF, 0xBB, 0xBF, '0', '0', '0', '0'},  // text grammar, UTF-8
        {0xFF, 0xFE, '0', 0, '0', 0, '0'},       // text grammar, UTF-16 little-endian
        {0xFE, 0xFF, 0, '0', 0, '0', 0},         // text grammar, UTF-16 big-endian
    };
    for (const auto& start : kPlainStarts) {
        if (std::equal(std::begin(start), std::end(start), data.begin())) return true;
    }
    return false;
}

std::optional<std::vector<std::uint8_t>> EngineTextAnalyzer::plainGrammarData(
    std::span<const std::uint8_t> data) {
    if (data.size() < 7) return std::nullopt;
    if (isPlainGrammarData(data)) return std::vector<std::uint8_t>(data.begin(), data.end());
    auto key = QVCrypto::keyFromObfuscation(kGrammarKeyObfuscation);
    if (!key) return std::nullopt;
    return QVCrypto::decryptData(data, *key);
}

unsigned EngineTextAnalyzer::prefetchData(const std::vector<std::shared_ptr<platform::MappedData>>& data) {
    unsigned value = 564;
    for (auto it = data.rbegin(); it != data.rend(); ++it) {
        if (!*it) continue;
        const auto bytes = (*it)->span();
        for (size_t offset = 0; offset < bytes.size(); offset += 4096) value ^= bytes[offset];
    }
    if (std::to_string(value).size() > 3)
        platform::log(platform::LogLevel::Error, "ERROR: reached impossible condition");
    return value;
}

namespace {
std::atomic<bool> prefetchesResources{true};
}  // namespace

void EngineTextAnalyzer::setPrefetchesResources(bool prefetches) {
    prefetchesResources = prefetches;
}

std::shared_ptr<EngineTextAnalyzer::Resources> EngineTextAnalyzer::loadResources(
    const std::string& language) {
    auto resources = std::make_shared<Resources>();
    resources->language = language;
    for (const auto& name : kDictionaryNames)
        resources->dictionaryNames.push_back(dictionaryRegistryName(language, name));
    for (const auto& graph : kGraphNames)
        resources->grammarNames.push_back(grammarRegistryName(language, graph));
    auto alphabet = readBundleFile("Alphabet", "txt");
    auto alphabetSort = alphabet ? readBundleFile("Alphabet_sort", "txt") : std::nullopt;
    auto norm = alphabetSort ? readBundleFile("Norm", "txt") : std::nullopt;
    if (!alphabet || !alphabetSort || !norm) return nullptr;
    resources->alphabet = std::move(*alphabet);
    resources->alphabetSort = std::move(*alphabetSort);
    resources->norm = std::move(*norm);

    const auto& bundle = platform::Bundle::mainBundle();
    for (const auto& graph : kGraphNames) {
        auto data = bundle.mappedResource(language + "_" + graph, "fst2");
        if (!data) return nullptr;
        auto packed = bundle.mappedResource(language + "_" + graph, "fst2pk");
        std::optional<std::vector<std::uint8_t>> plain;
        if (!packed && !(plain = plainGrammarData(data->span()))) return nullptr;
        resources->graphs.push_back(std::move(data));
        resources->packedGraphs.push_back(std::move(packed));
        resources->plainGraphs.push_back(plain ? std::move(*plain) : std::vector<std::uint8_t>());
    }
    for (const auto& dictionary : kDictionaryNames) {
        auto bin = bundle.mappedResource(language + "_" + dictionary, "bin");
        auto inp = bundle.mappedResource(language + "_" + dictionary, "inp");
        if (!bin || !inp) return nullptr;
        resources->dictionaries.push_back(std::move(bin));
        resources->codes.push_back(std::move(inp));
        resources->codesExtensions.push_back(".inp");
    }

    if (!prefetchesResources) return resources;
    // Touch every page in the background so that the first query does not wait on page faults. The
    // thread holds its own references, so the data outlive it whatever happens to the resources.
    std::vector<std::shared_ptr<platform::MappedData>> all(resources->dictionaries);
    all.insert(all.end(), resources->codes.begin(), resources->codes.end());
    all.insert(all.end(), resources->graphs.begin(), resources->graphs.end());
    std::promise<void> copied;
    auto copyDone = copied.get_future();
    std::thread([&all, &copied] {
        auto mine = all;
        copied.set_value();
        prefetchData(mine);
    }).detach();
    copyDone.wait();
    return resources;
}

bool EngineTextAnalyzer::installResources(const Resources& resources) {
    const auto& L = resources.language;
    if (!JQEVirtualFile::buildMemFileFromData(kAlphabetFile, resources.alphabet, false) ||
        !JQEVirtualFile::buildMemFileFromData(kAlphabetSortFile, resources.alphabetSort, false) ||
        !JQEVirtualFile::buildMemFileFromData(kNormFile, resources.norm, false)) {
        return false;
    }
    for (size_t i = 0; i < kGraphNames.size(); ++i) {
        const auto file = grammarMemFile(L, kGraphNames[i]);
        const std::string& registryName = resources.grammarNames[i];
        auto load = [&](std::span<const std::uint8_t> bytes) {
            bool ok = JQEVirtualFile::buildMemFileFromMemoryBuffer(file, bytes.data(), bytes.size(), true) &&
                      JQEVirtualFile::loadVirtualFst2(registryName, file);
            JQEVirtualFile::deleteMemFile(file);
            return ok;
        };
        if (const auto& packed = resources.packedGraphs[i]) {
            if (load(packed->span())) continue;
            platform::log(platform::LogLevel::Warning,
                          "The packed grammar " + L + "_" + kGraphNames[i] +
                              ".fst2pk is damaged: the text form is used instead");
        }
        std::optional<std::vector<std::uint8_t>> plain;
        if (resources.plainGraphs[i].empty()) plain = plainGrammarData(resources.graphs[i]->span());
        const auto& bytes = plain ? *plain : resources.plainGraphs[i];
        if (bytes.empty() || !load(bytes)) return false;
    }
    for (size_t i = 0; i < kDictionaryNames.size(); ++i) {
        const std::string base = "*Dela/" + L + "_" + kDictionaryNames[i];
        const auto& bin = *resources.dictionaries[i];
        const auto& codes = *resources.codes[i];
        if (resources.codesExtensions[i] == ".inp" &&
            registerDictionaryInPlace(resources.dictionaryNames[i], resources.dictionaries[i],
                                      resources.codes[i]))
            continue;
        const std::string codesFile = base + resources.codesExtensions[i];
        bool ok =
            JQEVirtualFile::buildMemFileFromMemoryBuffer(base + ".bin", bin.bytes(), bin.size(), true) &&
            JQEVirtualFile::buildMemFileFromMemoryBuffer(codesFile, codes.bytes(), codes.size(), true) &&
            JQEVirtualFile::loadVirtualDictionary(resources.dictionaryNames[i], base + ".bin", true);
        JQEVirtualFile::deleteMemFile(base + ".bin");
        JQEVirtualFile::deleteMemFile(codesFile);
        if (!ok) return false;
    }
    return true;
}

void EngineTextAnalyzer::uninstallResources(const Resources& resources) {
    for (const auto& grammar : resources.grammarNames) JQEVirtualFile::deleteVirtualFst2(grammar);
    for (const auto& dictionary : resources.dictionaryNames)
        JQEVirtualFile::deleteVirtualDictionary(dictionary);
}

void EngineTextAnalyzer::initializeAll() {
    std::unique_lock lock(resourcesMutex_);
    initializeLanguageResources();
    initializeAddressBookDictionaries();
}

void EngineTextAnalyzer::initializeLanguageResources() {
    auto fresh = loadResources(delegate_->isoLanguageCode());
    if (!fresh) {
        // The previous resources (if any) stay registered and in force.
        QVErrorReporter::sharedErrorReporter().reportFatalErrorWithLocalizedString(
            "ERROR_INITIALIZATION_FAILED");
        return;
    }
    // No analysis runs now (the lock is held alone), so no query's files are lost.
    JQEVirtualFile::clearVirtualFiles();
    if (installResources(*fresh)) {
        // The previous language's registrations would otherwise outlive the data they read.
        if (resources_ && resources_->language != fresh->language) uninstallResources(*resources_);
        resources_ = std::move(fresh);
        return;
    }
    QVErrorReporter::sharedErrorReporter().reportFatalErrorWithLocalizedString("ERROR_INITIALIZATION_FAILED");
    uninstallResources(*fresh);
    JQEVirtualFile::clearVirtualFiles();
    if (resources_ && !installResources(*resources_)) resources_.reset();
}

void EngineTextAnalyzer::initializeAddressBookDictionaries() {
    // The last load's dictionaries go first: a contact removed since must no longer be found.
    unloadAddressBookDictionaries();
    // Named as the queries will name them: in the language of the resources in force.
    addressBookLanguage_ = resources_ ? resources_->language : delegate_->isoLanguageCode();
    const auto properties = delegate_->addressBookProperties();
    const auto entries = delegate_->addressBookEntries();
    // A program without contacts registers nothing, so there is nothing to take down either.
    if (!properties && !entries) return;
    useAddressBookDictionary_ = QVAddressBookDictionaries::initializeEngineAddressBookPropertiesDictionary(
                                    addressBookLanguage_, properties ? &*properties : nullptr) &&
                                QVAddressBookDictionaries::initializeEngineAddressBookEntriesDictionary(
                                    addressBookLanguage_, entries.get());
    if (!useAddressBookDictionary_) unloadAddressBookDictionaries();  // a half-built pair is not used
}

void EngineTextAnalyzer::unloadAddressBookDictionaries() {
    useAddressBookDictionary_ = false;
    if (addressBookLanguage_.empty()) return;
    using namespace QVAddressBookDictionaries;
    JQEVirtualFile::deleteVirtualDictionary(registeredName(propertiesBaseName(addressBookLanguage_)));
    JQEVirtualFile::deleteVirtualDictionary(registeredName(kEntriesBaseName));
}

void EngineTextAnalyzer::notify(int event) {
    if (event < QVTextAnalyzerLanguageChanged || event > QVTextAnalyzerNamedEntitiesChanged) return;
    initializeAll();
}

// ---- one query --------------------------------------------------------------------------------------

std::optional<QVCommandInfo> EngineTextAnalyzer::commandInfoFromConcordance(
    const std::string& text, std::u16string_view concordance) const {
    const auto lessThan = concordance.find(u'<');
    const auto space = concordance.find(u' ');
    const auto tab = concordance.find(u'\t');
    if (lessThan == std::u16string_view::npos || space == std::u16string_view::npos ||
        tab == std::u16string_view::npos || concordance.empty() || space < 1 || tab < space) {
        return std::nullopt;
    }
    const auto start = leadingInteger(concordance.substr(1, space - 1));
    const auto end = leadingInteger(concordance.substr(space, tab - space));
    if (!start || !end) return std::nullopt;
    // The first line's markup is what the tree is built from; later lines are other readings.
    return commandInfoFromMatch(text, *start, *end, markupOfLine(concordance.substr(lessThan)));
}

std::optional<QVCommandInfo> EngineTextAnalyzer::commandInfoFromConcordanceLines(
    const std::string& text, std::span<const EngineQuery::ConcordanceLine> lines) const {
    // As the lines' text reads: the first line's range, the markup of the first line that has one.
    for (const auto& line : lines) {
        const std::u16string_view match = line.match;
        const auto lessThan = match.find(u'<');
        if (lessThan == std::u16string_view::npos) continue;
        return commandInfoFromMatch(text, lines[0].start, lines[0].end, markupOfLine(match.substr(lessThan)));
    }
    return std::nullopt;
}

std::optional<QVCommandInfo> EngineTextAnalyzer::commandInfoFromMatch(const std::string& text,
                                                                      long long start, long long end,
                                                                      std::string markup) const {
    // Offsets are only used once they are known to lie within the (normalised) query. A query in
    // ASCII counts its UTF-16 units in bytes.
    if (start < 0 || start > end) return std::nullopt;
    const bool ascii = isAscii(text);
    std::u16string query;
    if (!ascii) query = platform::utf16FromUtf8(text);
    const auto range =
        ascii ? queryRangeOfNormalisedRange(std::string_view(text), static_cast<size_t>(start),
                                            static_cast<size_t>(end))
              : queryRangeOfNormalisedRange(std::u16string_view(query), static_cast<size_t>(start),
                                            static_cast<size_t>(end));
    if (!range) return std::nullopt;
    auto root = commandFactory_.treeForMarkup(markup);
    if (!root) return std::nullopt;

    const auto [from, to] = *range;
    const size_t length = ascii ? text.size() : query.size();
    auto piece = [&](size_t at, size_t count) {
        return ascii ? text.substr(at, count)
                     : platform::utf8FromUtf16(std::u16string_view(query).substr(at, count));
    };
    QVCommandInfo info;
    info.command = std::move(root);
    info.inputString = text;
    info.inputLocation = from;
    info.inputLength = to - from;
    info.unprocessedStrings.emplace();
    if (from != 0) info.unprocessedStrings->push_back(piece(0, from));
    if (to < length) info.unprocessedStrings->push_back(piece(to, std::string::npos));
    info.debugString = std::move(markup);
    return info;
}

std::optional<QVCommandInfo> EngineTextAnalyzer::processText(const std::string& text) {
    std::shared_lock lock(resourcesMutex_);
    auto info = analyse(text);
    if ((info && QVCommandInfoCoversQuery(*info)) || !resources_ || JQEngine::isCancelRequestedByUser())
        return info;
    // Not understood as typed: read again with the unit names typed one letter wrong written right. A
    // query with no word long enough for that leaves the table unread.
    if (!MisspeltUnitNames::mayCorrect(text)) return info;
    const MisspeltUnitNames* misspelt = resources_->misspeltUnitNames();
    if (!misspelt) return info;
    const auto corrected = misspelt->corrected(text);
    if (!corrected) return info;
    auto again = analyse(*corrected);
    return again && QVCommandInfoCoversQuery(*again) ? again : info;
}

std::optional<QVCommandInfo> EngineTextAnalyzer::analyse(const std::string& text) {
    JQEVirtualFile::setStdOutFile(std::nullopt, true);
    // The names of what is registered: after a failed reload that is still the previous language,
    // which keeps answering rather than every query looking for resources that never loaded.
    const std::string L = resources_ ? std::string() : delegate_->isoLanguageCode();
    const std::vector<std::string>* dictionaries = nullptr;
    std::vector<std::string> assembled;
    if (resources_ && !useAddressBookDictionary_) {
        dictionaries = &resources_->dictionaryNames;
    } else {
        if (useAddressBookDictionary_) {
            using namespace QVAddressBookDictionaries;
            assembled.push_back(registeredName(propertiesBaseName(addressBookLanguage_)));
            assembled.push_back(registeredName(kEntriesBaseName));
        }
        for (size_t i = 0; i < kDictionaryNames.size(); ++i)
            assembled.push_back(resources_ ? resources_->dictionaryNames[i]
                                           : dictionaryRegistryName(L, kDictionaryNames[i]));
        dictionaries = &assembled;
    }

    std::uint64_t number = 0;
    {
        std::lock_guard numbers(queryNumbersMutex_);
        if (freeQueryNumbers_.empty()) {
            number = nextQuery_++;
        } else {
            const auto smallest = std::min_element(freeQueryNumbers_.begin(), freeQueryNumbers_.end());
            number = *smallest;
            freeQueryNumbers_.erase(smallest);
        }
    }
    // Given back after the query's folder is gone (the query below goes first).
    struct NumberLease {
        EngineTextAnalyzer& analyzer;
        std::uint64_t number;
        ~NumberLease() {
            std::lock_guard numbers(analyzer.queryNumbersMutex_);
            analyzer.freeQueryNumbers_.push_back(number);
        }
    } const lease{*this, number};
    EngineQuery query(number);
    if (!query.writeCorpus(text)) return std::nullopt;
    query.normalize(kNormFile);
    query.tokenize(kAlphabetFile);
    query.applyDictionaries(kAlphabetFile, *dictionaries);
    // The grammars in order, until one matches.
    EngineLocateResult found = EngineLocateResult::NoMatch;
    std::string unregistered;
    for (size_t i = 0; i < kGraphNames.size(); ++i) {
        const std::string& grammar = resources_ ? resources_->grammarNames[i]
                                                : (unregistered = grammarRegistryName(L, kGraphNames[i]));
        found = query.locate(grammar, kAlphabetFile);
        if (found != EngineLocateResult::NoMatch) break;
    }
    if (found != EngineLocateResult::Matched || JQEngine::isCancelRequestedByUser()) return std::nullopt;

    // Concord's lines as it handed them over, or else as its file holds them.
    const auto lines = query.concordanceLines();
    if (JQEngine::isCancelRequestedByUser()) return std::nullopt;
    if (lines) return commandInfoFromConcordanceLines(text, *lines);
    const auto concordance = query.concordanceFile();
    if (!concordance) return std::nullopt;
    return commandInfoFromConcordance(text, *concordance);
}
