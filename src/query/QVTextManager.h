// The one entry point through which a typed query becomes a command tree. A requester hands it a
// request (the text and the object to answer); the manager runs each query as an operation on its
// queue, where only the newest query is wanted: a new query cancels every older one, and a cancelled
// one delivers nothing. Text beginning with "=" goes to the calculator; any other text to the engine
// analyzer under a 5,000 ms time-out, then to the calculator when the engine understood nothing, or
// only a part of the query (a reading that leaves a number or a unit out answers another question).
// The answer reaches the requester on the main thread.
#pragma once

#include "platform/OperationQueue.h"
#include "query/QVTextAnalyzer.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QVTextManagerInfo;

// Receives the answers; called on the main thread.
class QVTextManagerTarget {
public:
    virtual ~QVTextManagerTarget() = default;
    virtual void processTextManagerInfo(const std::shared_ptr<QVTextManagerInfo>& info) = 0;
};

// One request: the query text and who gets the answer. The requester keeps itself alive; one that is
// gone by the time the answer is ready gets nothing (answers hold their request, so a strong reference
// here would tie every requester to its own answers).
struct QVTextRequest {
    std::string text;
    std::weak_ptr<QVTextManagerTarget> targetObject;
};

// One answer.
class QVTextManagerInfo {
public:
    QVTextManagerInfo(std::optional<QVCommandInfo> commandInfo,
                      std::shared_ptr<const QVTextRequest> dictionary,
                      std::optional<QVCommandInfo> fragment = std::nullopt)
        : commandInfo_(std::move(commandInfo)),
          dictionary_(std::move(dictionary)),
          fragment_(std::move(fragment)) {}
    // nullopt when nothing was understood.
    const std::optional<QVCommandInfo>& commandInfo() const { return commandInfo_; }
    const std::shared_ptr<const QVTextRequest>& dictionary() const { return dictionary_; }
    // With no answer: what the engine matched of a part of the query, refused because it left words
    // out (QVCommandInfoCoversQuery). Shown for debugging, never acted on.
    const std::optional<QVCommandInfo>& fragment() const { return fragment_; }

private:
    const std::optional<QVCommandInfo> commandInfo_;
    const std::shared_ptr<const QVTextRequest> dictionary_;
    const std::optional<QVCommandInfo> fragment_;
};

class QVTextManager;

// One query on the manager's queue. It is its own local cancel informer: the engine polls it.
class QVTextManagerOperation : public platform::Operation, public JQEngineLocalCancelInformer {
public:
    static constexpr unsigned kEngineTimeoutMilliseconds = 5000;

    // In place, the answer goes straight to the requester on the thread that runs the operation.
    QVTextManagerOperation(QVTextManager& manager, std::shared_ptr<const QVTextRequest> dictionary,
                           bool answerInPlace = false);
    const std::shared_ptr<const QVTextRequest>& dictionary() const { return dictionary_; }
    bool engineIsLocalCancelRequested() const override { return isCancelled(); }
    // Whether an answer has been handed to the main thread (whose run loop was woken for it).
    bool hasDeliveredAnswer() const { return delivered_.load(std::memory_order_acquire); }

protected:
    void main() override;

private:
    void deliverAnswer(const std::shared_ptr<QVTextManagerInfo>& info);

    QVTextManager& manager_;  // outlives the operation: its queue waits for the running ones
    const std::shared_ptr<const QVTextRequest> dictionary_;
    const bool answerInPlace_;
    std::atomic<bool> delivered_{false};
};

class QVTextManager : public QVTextAnalyzerCallbackProtocol {
public:
    using Analyzers = std::map<std::string, std::shared_ptr<QVTextAnalyzerProtocol>>;

    static QVTextManager& sharedManager();

    // With the calculator and the engine analyzer (which loads the engine's resources now).
    QVTextManager();
    // With the given analyzers, stored under their identifiers.
    explicit QVTextManager(const std::vector<std::shared_ptr<QVTextAnalyzerProtocol>>& analyzers);
    ~QVTextManager() override;
    QVTextManager(const QVTextManager&) = delete;
    QVTextManager& operator=(const QVTextManager&) = delete;

    // Call on the main thread. An empty text or "=" alone is answered at once with no result; any
    // other text is queued after cancelling every older query. Answers the queued operation, if any.
    std::shared_ptr<QVTextManagerOperation> process(std::shared_ptr<const QVTextRequest> dictionary);
    // The same for a requester that waits for each answer anyway (a batch of queries), on the main
    // thread: the query runs on the calling thread and its answer, if any, reaches the requester
    // before this returns. No worker is woken and no answer goes through the run loop.
    void processNow(std::shared_ptr<const QVTextRequest> dictionary);
    // Sends the event to every analyzer, then posts "QV.TextAnalyzerDidChange".
    void notifyTextAnalyzers(int event);
    // The calculator and the engine analyzer among the analyzers, found once; null when absent.
    QVTextAnalyzerProtocol* calculatorAnalyzer() const { return calculator_; }
    QVTextAnalyzerProtocol* engineAnalyzer() const { return engine_; }
    std::string isoLanguageCode() override;
    // This application hands no address book to its analyzers.
    std::shared_ptr<const QVAddressBookEntries> addressBookEntries() override { return nullptr; }
    std::optional<QVAddressBookProperties> addressBookProperties() override { return std::nullopt; }
    // Nor any named entities, and it proposes no tags for a dictionary of them.
    std::shared_ptr<const QVNamedEntities> namedEntities() override { return nullptr; }
    std::optional<QVNamedEntities> autoTagsForDictionary(const QVNamedEntities&) { return std::nullopt; }
    void waitUntilAllOperationsAreFinished() { queue_.waitUntilAllOperationsAreFinished(); }

private:
    // Finds the two analyzers every query asks, then listens for the events they hear of.
    void start();

    Analyzers analyzers_;                           // filled once by the constructor, read-only afterwards
    QVTextAnalyzerProtocol* calculator_ = nullptr;  // in analyzers_
    QVTextAnalyzerProtocol* engine_ = nullptr;      // in analyzers_
    // Declared after the analyzers so that it is destroyed (waiting for running queries) before them.
    platform::OperationQueue queue_;
};
