/*
 * Runs each request as an operation whose main() shortens long numbers, drops blank text, refuses
 * oversized text, then asks the calculator or the engine and hands one answer to the weakly held
 * target. The manager fills its analyzer map once, caches two pointers into it, and forwards
 * change notifications to every analyzer. process() queues work for a worker and answers through
 * the main run loop, while processNow() runs in place. Both cancel older queued operations first.
 */
#include "query/QVTextManager.h"

#include "model/ModelNotifications.h"
#include "model/services/QVAppServices.h"
#include "platform/Assert.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "query/CalcTextAnalyzer.h"
#include "query/EngineTextAnalyzer.h"
#include "query/JQEngine.h"
#include "query/QueryLimits.h"
#include "query/QueryNotifications.h"
#include "query/QueryText.h"

#include <utility>

namespace {

// The weak target is locked only when the answer is ready; a requester released meanwhile gets
// nothing, and the answer is dropped.
void answer(const std::shared_ptr<QVTextManagerInfo>& info) {
    if (auto target = info->dictionary()->targetObject.lock()) target->processTextManagerInfo(info);
}

// Hands an answer to its requester on the main thread, without waiting.
void deliver(const std::shared_ptr<QVTextManagerInfo>& info) {
    // The lambda holds its own copy of the shared pointer, keeping the answer and its request
    // alive until the main loop runs it.
    platform::RunLoop::performOnMainThread([info] { answer(info); }, false);
}

}  // namespace

// ---- QVTextManagerOperation -----------------------------------------------------------------------

QVTextManagerOperation::QVTextManagerOperation(QVTextManager& manager,
                                               std::shared_ptr<const QVTextRequest> dictionary,
                                               bool answerInPlace)
    : manager_(manager), dictionary_(std::move(dictionary)), answerInPlace_(answerInPlace) {}

void QVTextManagerOperation::main() {
    QV_ASSERT(dictionary_, "TextManagerOperation: text processing requires a non-empty dictionary");
    QV_ASSERT(!dictionary_->text.empty(), "TextManagerOperation: cannot process empty text");
    QV_ASSERT(!dictionary_->targetObject.expired(),
              "TextManagerOperation: cannot process without a target object");
    // Numbers too long for an analysis are read as the shorter numbers of the same value, whoever
    // prepared the text (as the editor and the converter do, QueryText.h).
    const std::optional<std::string> shortened = withShortNumbers(dictionary_->text);
    const std::string& text = shortened ? *shortened : dictionary_->text;
    // Blanks alone (the editor's text while the user starts to type) are no query: no answer.
    if (isBlankQueryText(text)) return;
    if (auto refusal = queryRefusal(text)) {
        // Not understood, at once: the engine never sees it.
        platform::log(platform::LogLevel::Warning, "query refused: " + *refusal);
        // A refusal is answered with no command info and no fragment, and only if the query was
        // not cancelled meanwhile.
        if (!isCancelled()) deliverAnswer(std::make_shared<QVTextManagerInfo>(std::nullopt, dictionary_));
        return;
    }

    // Both branches use this; a cancelled query or a manager built without a calculator yields
    // nullopt without calling it.
    auto calculate = [&]() -> std::optional<QVCommandInfo> {
        QVTextAnalyzerProtocol* calculator = manager_.calculatorAnalyzer();
        if (isCancelled() || calculator == nullptr) return std::nullopt;
        return calculator->processText(text);
    };

    std::optional<QVCommandInfo> result, fragment;
    // text is not empty here, because isBlankQueryText answers true for an empty string, so
    // front() is defined; a leading "=" skips the engine entirely.
    if (text.front() == '=') {
        result = calculate();
    } else {
        QVTextAnalyzerProtocol* engine = manager_.engineAnalyzer();
        if (!isCancelled() && engine != nullptr) {
            // The operation itself is handed to the counter as informer, so a newer query's
            // cancelAllOperations() reaches the running engine.
            JQEngineVirtualCancel::startTimeoutCallbackCounterForCurrentThread(kEngineTimeoutMilliseconds,
                                                                               this);
            // Stops the counter on every exit from this block, including an exception from
            // processText.
            struct StopCounter {
                ~StopCounter() { JQEngineVirtualCancel::stopTimeoutCounterForCurrentThread(); }
            } stopCounter;
            result = engine->processText(text);
        }
        // A reading that does not cover the query moves into fragment and leaves result empty, so
        // the calculator gets its turn; ".5.5 km" read from its second "5" ends up here.
        if (result && !QVCommandInfoCoversQuery(*result)) fragment = std::exchange(result, std::nullopt);
        if (!result) result = calculate();
        // The fragment survives only when neither analyzer answered.
        if (result) fragment.reset();
    }

    if (isCancelled()) return;
    auto info = std::make_shared<QVTextManagerInfo>(std::move(result), dictionary_, std::move(fragment));
    deliverAnswer(info);
}

void QVTextManagerOperation::deliverAnswer(const std::shared_ptr<QVTextManagerInfo>& info) {
    // Set before the hand-off; the release store pairs with the acquire load in
    // hasDeliveredAnswer().
    delivered_.store(true, std::memory_order_release);
    if (answerInPlace_)
        answer(info);
    else
        deliver(info);
}

// ---- QVTextManager ----------------------------------------------------------------------------------

QVTextManager& QVTextManager::sharedManager() {
    static QVTextManager manager;
    return manager;
}

QVTextManager::QVTextManager() {
    for (std::shared_ptr<QVTextAnalyzerProtocol> analyzer :
         {std::shared_ptr<QVTextAnalyzerProtocol>(std::make_shared<CalcTextAnalyzer>(this)),
          std::shared_ptr<QVTextAnalyzerProtocol>(std::make_shared<EngineTextAnalyzer>(this))}) {
        analyzers_[analyzer->identifier()] = analyzer;
    }
    start();
}

QVTextManager::QVTextManager(const std::vector<std::shared_ptr<QVTextAnalyzerProtocol>>& analyzers) {
    for (const auto& analyzer : analyzers) {
        // Null entries are skipped, and when two analyzers share one identifier the later one
        // stays in the map.
        if (analyzer) analyzers_[analyzer->identifier()] = analyzer;
    }
    start();
}

QVTextManager::~QVTextManager() {
    // Observers go first, so no notification reaches notifyTextAnalyzers during teardown; then
    // running operations, which hold a reference to this manager, are awaited.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    queue_.cancelAllOperations();
    queue_.waitUntilAllOperationsAreFinished();
}

void QVTextManager::start() {
    // The cached pointers stay valid because analyzers_ is never changed after construction; a
    // missing identifier leaves a null pointer, which main() checks.
    auto found = [this](const char* identifier) -> QVTextAnalyzerProtocol* {
        auto entry = analyzers_.find(identifier);
        return entry == analyzers_.end() ? nullptr : entry->second.get();
    };
    calculator_ = found(CalcTextAnalyzer::kIdentifier);
    engine_ = found(EngineTextAnalyzer::kIdentifier);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        kQVNoteLanguageDidChangeNotification, nullptr,
        [this](const platform::Notification&) { notifyTextAnalyzers(QVTextAnalyzerLanguageChanged); }, this);
    center.addObserver(
        kQVAddressBookDidChangeNotification, nullptr,
        [this](const platform::Notification&) { notifyTextAnalyzers(QVTextAnalyzerAddressBookChanged); },
        this);
    center.addObserver(
        kQVNamedEntitiesDidChangeNotification, nullptr,
        [this](const platform::Notification&) { notifyTextAnalyzers(QVTextAnalyzerNamedEntitiesChanged); },
        this);
}

std::shared_ptr<QVTextManagerOperation> QVTextManager::process(
    std::shared_ptr<const QVTextRequest> dictionary) {
    QV_ASSERT(dictionary, "TextManager: text processing requires a dictionary");
    QV_ASSERT(!dictionary->targetObject.expired(), "TextManager: cannot process without a target object");
    // An empty text or a lone "=" never becomes an operation; its empty answer still goes through
    // the main run loop.
    if (dictionary->text.empty() || dictionary->text == "=") {
        auto info = std::make_shared<QVTextManagerInfo>(std::nullopt, dictionary);
        deliver(info);
        return nullptr;
    }
    auto operation = std::make_shared<QVTextManagerOperation>(*this, std::move(dictionary));
    // Cancelling before adding leaves only the new operation uncancelled; an older one already
    // past its last cancellation check may still deliver.
    queue_.cancelAllOperations();
    queue_.addOperation(operation);
    return operation;
}

void QVTextManager::processNow(std::shared_ptr<const QVTextRequest> dictionary) {
    QV_ASSERT(dictionary, "TextManager: text processing requires a dictionary");
    QV_ASSERT(!dictionary->targetObject.expired(), "TextManager: cannot process without a target object");
    if (dictionary->text.empty() || dictionary->text == "=") {
        answer(std::make_shared<QVTextManagerInfo>(std::nullopt, dictionary));
        return;
    }
    // Older queries on the queue are given up as a newer query gives them up.
    queue_.cancelAllOperations();
    // This temporary answers in place: start() runs it on this thread, and the target is called
    // directly rather than through the run loop.
    QVTextManagerOperation(*this, std::move(dictionary), true).start();
}

void QVTextManager::notifyTextAnalyzers(int event) {
    for (const auto& [identifier, analyzer] : analyzers_) analyzer->notify(event);
    platform::NotificationCenter::defaultCenter().post(kQVTextAnalyzerDidChangeNotification);
}

std::string QVTextManager::isoLanguageCode() {
    return QVAppServices::languageIsoCode();
}
