// The plug-in side of query understanding. A text analyzer turns a query text into a command tree
// (the command info below) or answers nothing; the text manager hosts the analyzers, and is what an
// analyzer may ask for the current language. A local cancel informer lets the engine ask, from inside
// a running tool, whether the query that started it is still wanted.
#pragma once

#include "model/commands/QVCommandNode.h"
#include "query/QVNamedEntities.h"
#include "query/addressbook/QVAddressBookEntry.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Keys under which an analysis is described (the application reads only the command).
inline constexpr const char* kQVCommandCommand = "qv.commandCommand";
inline constexpr const char* kQVCommandInputString = "qv.commandInputString";
inline constexpr const char* kQVCommandInputRange = "qv.commandInputRange";
inline constexpr const char* kQVCommandUnprocessedString = "qv.commandUnprocessedString";
inline constexpr const char* kQVCommandTimeElapsed = "qv.commandTimeElapsed";
inline constexpr const char* kQVCommandDebugString = "qv.commandDebugString";

// One understood query.
struct QVCommandInfo {
    std::shared_ptr<QVCommandNode> command;  // the root (a note); never null in an answer
    std::string inputString;                 // the text the analyzer was given
    std::size_t inputLocation = 0;           // understood range, in UTF-16 units of inputString
    std::size_t inputLength = 0;
    // Text before and after the understood range (each only when not empty); engine answers only.
    std::optional<std::vector<std::string>> unprocessedStrings;
    std::optional<double> timeElapsed;  // milliseconds of the evaluation; calculator answers only
    std::string debugString;            // the command markup the tree stands for
};

// Whether an analysis answers the whole query: outside its understood range lie only blanks and
// punctuation that carry nothing (". , ; : ! ? ¿ ¡ …"). Anything else left out (a number, a unit or
// currency word, a target, a word the grammar does not know) would make it the answer to another
// question. Words that carry nothing ("please", "convert") are the grammar's to cover. A point or comma
// against the first digit understood is no such punctuation but the number's decimal mark, left out.
bool QVCommandInfoCoversQuery(const QVCommandInfo& info);

// Events passed to the analyzers by notify().
enum QVTextAnalyzerEvent : int {
    QVTextAnalyzerLanguageChanged = 0,
    QVTextAnalyzerAddressBookChanged = 1,
    QVTextAnalyzerNamedEntitiesChanged = 2,
};

// What an analyzer may ask of its host.
class QVTextAnalyzerCallbackProtocol {
public:
    virtual ~QVTextAnalyzerCallbackProtocol() = default;
    virtual std::string isoLanguageCode() = 0;  // "en" or "fr"
    // The contacts by name and the labels of contact properties, which the engine analyzer compiles
    // into dictionaries at every load; none when the host has no address book.
    virtual std::shared_ptr<const QVAddressBookEntries> addressBookEntries() { return nullptr; }
    virtual std::optional<QVAddressBookProperties> addressBookProperties() { return std::nullopt; }
    // Names of things the host knows (places, dates, ...), for a named-entity dictionary; none when
    // the host has none.
    virtual std::shared_ptr<const QVNamedEntities> namedEntities() { return nullptr; }
};

class QVTextAnalyzerProtocol {
public:
    virtual ~QVTextAnalyzerProtocol() = default;
    virtual std::string identifier() const = 0;
    virtual std::string title() const = 0;  // localised
    // The analysis of the whole query, or nullopt when nothing was understood. May run on several
    // queue threads at once.
    virtual std::optional<QVCommandInfo> processText(const std::string& text) = 0;
    // 0 language, 1 address book, 2 named entities changed; other values are ignored.
    virtual void notify(int event) = 0;
};

// Asked by the engine, while a tool runs on this thread, whether the query should stop.
class JQEngineLocalCancelInformer {
public:
    virtual ~JQEngineLocalCancelInformer() = default;
    virtual bool engineIsLocalCancelRequested() const = 0;
};
