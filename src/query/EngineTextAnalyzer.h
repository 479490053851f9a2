// The engine analyzer: understands a query with the linguistic engine. Each query is one EngineQuery
// (EngineQuery.h): an in-memory corpus of its own run through Normalize, Tokenize, Dico (the language's
// unit and currency dictionaries), Locate (the conversion grammar) and Concord; the first concordance
// line gives the understood range and the grammar's command markup, which the node factory turns into
// a tree.
//
// Resources (alphabet, normalisation rules, dictionaries, grammar) come from the bundle and are loaded
// once into the engine, and again on a language, address-book or named-entity change; the words misspelt
// unit names are read against, only when a query of the loaded language first needs them. A reload waits
// for the running analyses and never frees what they use; a reload that fails keeps the previous
// resources in force. Every load also compiles the host's contacts and contact properties, when it has
// any, into two dictionaries that Dico then consults before the others.
#pragma once

#include "platform/MappedData.h"
#include "query/EngineCommandNodeFactory.h"
#include "query/EngineQuery.h"
#include "query/QVNamedEntities.h"
#include "query/QVTextAnalyzer.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

class EngineTextAnalyzer : public QVTextAnalyzerProtocol {
public:
    static constexpr const char* kIdentifier = "com.torvenmark.QAX.EngineTextAnalyzer";

    // The delegate (required: assertion) answers the language; it must outlive the analyzer.
    explicit EngineTextAnalyzer(QVTextAnalyzerCallbackProtocol* delegate);
    ~EngineTextAnalyzer() override;
    EngineTextAnalyzer(const EngineTextAnalyzer&) = delete;
    EngineTextAnalyzer& operator=(const EngineTextAnalyzer&) = delete;

    std::string identifier() const override { return kIdentifier; }
    std::string title() const override;
    // A query not understood as typed is read once more with its unit names typed one letter wrong
    // written right (MisspeltUnitNames.h); its answer is then the text so written.
    std::optional<QVCommandInfo> processText(const std::string& text) override;
    // Any of the three events reloads every resource for the delegate's language.
    void notify(int event) override;

    // Whether resources are in force, and for which language.
    bool hasResources() const;
    std::string resourcesLanguage() const;
    // Whether the two address-book dictionaries were built by the last load.
    bool useAddressBookDictionary() const;
    // There is no calendar or named-entity dictionary in this application: both stay off, whatever
    // the host offers; its named entities only reload the resources when they change.
    bool useCalendarDictionary() const { return false; }
    bool useNamedEntityDictionary() const { return false; }
    // The named-entity codes the address-book dictionaries write (code to grammatical codes).
    const std::map<int, std::string>& namedEntities() const { return namedEntityCodes(); }

    // Grammar bytes as the engine reads them: plain bytes as they are (a packed grammar, or a text
    // grammar in UTF-8 or UTF-16 with its byte-order mark), anything else deciphered; nullopt when the
    // data is too short or does not decipher.
    static std::optional<std::vector<std::uint8_t>> plainGrammarData(std::span<const std::uint8_t> data);
    static bool isPlainGrammarData(std::span<const std::uint8_t> data);

    // The bytes one prefetch pass reads: one per 4,096-byte page of each data, folded into a value
    // that always lies in 512...767.
    static unsigned prefetchData(const std::vector<std::shared_ptr<platform::MappedData>>& data);
    // Whether a load reads every page of the dictionaries and grammar on a thread of its own, so that
    // a person's first query does not wait on the disk (on by default). A process that answers its
    // queries at once and ends reads only the pages they need.
    static void setPrefetchesResources(bool prefetches);

    // Turns one concordance file (UTF-16 little-endian with its byte-order mark) into the command info
    // of `text`; nullopt when the line is incomplete, its offsets do not fit the text, or the markup
    // does not make a tree. The offsets count the normalised text and are turned into offsets of `text`.
    std::optional<QVCommandInfo> commandInfoFromConcordance(const std::string& text,
                                                            std::u16string_view concordance) const;
    // The same from Concord's lines as it hands them over in memory, with the same answer as their text.
    std::optional<QVCommandInfo> commandInfoFromConcordanceLines(
        const std::string& text, std::span<const EngineQuery::ConcordanceLine> lines) const;

private:
    struct Resources;

    // One run of the engine over the text; the resources lock is held (shared).
    std::optional<QVCommandInfo> analyse(const std::string& text);
    // The command info of `text` for the normalised range [start, end) and the markup of its match.
    std::optional<QVCommandInfo> commandInfoFromMatch(const std::string& text, long long start, long long end,
                                                      std::string markup) const;

    // Reads and checks every resource of a language, touching nothing of the engine.
    static std::shared_ptr<Resources> loadResources(const std::string& language);
    // Puts loaded resources into the engine; false when one could not be registered.
    static bool installResources(const Resources& resources);
    static void uninstallResources(const Resources& resources);
    void initializeAll();
    // The language resources, then the address-book dictionaries; the resources lock is held alone.
    void initializeLanguageResources();
    void initializeAddressBookDictionaries();
    void unloadAddressBookDictionaries();

    QVTextAnalyzerCallbackProtocol* delegate_;  // not owned
    EngineCommandNodeFactory commandFactory_;
    mutable std::shared_mutex resourcesMutex_;  // analyses share it; a reload holds it alone
    std::shared_ptr<Resources> resources_;      // guarded by resourcesMutex_; null when none ever loaded
    bool useAddressBookDictionary_ = false;     // guarded by resourcesMutex_; both dictionaries registered
    std::string addressBookLanguage_;           // guarded by resourcesMutex_; the properties dictionary's
    // Numbers the queries' memory-file prefixes: a query takes the smallest free one and gives it back,
    // so that one query at a time always works in the same folder (whose files the next one reuses).
    std::mutex queryNumbersMutex_;
    std::vector<std::uint64_t> freeQueryNumbers_;  // guarded by queryNumbersMutex_
    std::uint64_t nextQuery_ = 1;                  // guarded by queryNumbersMutex_
};
