/*
 * Answers rate lookups from the file manager's mapped file, or from bytes held for a query under
 * way, and runs updates either on a start-up thread or on a serial queue. Lookups go through
 * answeringData, which hands out held data and asks the main loop to release it.
 * conversionFactorFrom also queues an on-demand update when the file has expired and lookups may
 * update. Both update paths call performSynchroneousUpdateAtStartUp, then noteUpdate, which
 * records the last failure under errorMutex_ and announces an installed file on the main thread.
 */
#include "rates/QVCurrencyFileManagerProvider.h"

#include "http/Reachability.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "rates/RateFileCheck.h"

#include <cmath>
#include <cstdint>
#include <span>

QVCurrencyFileManagerProvider::QVCurrencyFileManagerProvider()
    : fileManager_(std::make_shared<QVCurrencyConversionFileManager>()) {
    // onDemandPending_ already keeps a second on-demand update from being queued; one operation at
    // a time adds that queued work never overlaps.
    updateQueue_.setMaxConcurrentOperationCount(1);
}

QVCurrencyFileManagerProvider::~QVCurrencyFileManagerProvider() {
    // Cancelling first lets a download under way return, so the join and the wait below need not
    // last until the network answers.
    fileManager_->cancelUpdates();
    updateQueue_.cancelAllOperations();
    if (startUpThread_.joinable()) startUpThread_.join();
    updateQueue_.waitUntilAllOperationsAreFinished();
}

namespace {

// Null data gives an empty span, which the static questions answer with nothing.
std::span<const std::uint8_t> bytesOf(const std::shared_ptr<platform::MappedData>& data) {
    return data ? data->span() : std::span<const std::uint8_t>();
}

}  // namespace

void QVCurrencyFileManagerProvider::holdRatesAtHand() {
    // currentData may load the file first; when nothing loads the held data is null and held
    // lookups answer nothing until the release.
    held_->data = fileManager_->currentData();
    held_->holding = true;
    // Reset so the first lookup after this hold schedules its own release, even if an earlier hold
    // was already let go.
    held_->letGoAsked = false;
}

std::shared_ptr<platform::MappedData> QVCurrencyFileManagerProvider::answeringData() {
    if (!held_->holding) return fileManager_->currentData();
    // Every lookup of the query under way reads the held rates; the main loop's next pass, between
    // this query and the next, lets them go.
    if (!held_->letGoAsked) {
        held_->letGoAsked = true;
        // The task captures the shared Held, not this, so it can still run after the provider has
        // been destroyed.
        platform::RunLoop::main().perform([held = held_] {
            held->holding = false;
            held->data.reset();
        });
    }
    return held_->data;
}

std::optional<QVCurrencyConversionInfo> QVCurrencyFileManagerProvider::conversionFactorFrom(
    const std::string& from, const std::string& to) {
    std::optional<QVCurrencyConversionInfo> answer;
    float factor = 1.0f;
    // Keeping the shared pointer keeps these bytes mapped for the whole lookup, even if an update
    // installs another file meanwhile.
    const auto data = answeringData();
    const auto bytes = bytesOf(data);
    // A factor of zero (a zero base rate) is no rate: 10 dollars are not 0 euros.
    if (QVCurrencyConversionFileManager::conversionFromCurrencyData(bytes, from, to, factor) &&
        std::isfinite(factor) && factor > 0) {
        answer.emplace();
        answer->setValue(platform::Decimal::fromFloat(factor));
        if (auto text = QVCurrencyConversionFileManager::dateForCurrencyData(bytes))
            answer->setDate(dateOf(*text));
    }
    // Checked after answering, so this answer comes from the file at hand; the update runs without
    // being waited for, and asking again while one is pending returns false.
    if (lookupsUpdate_ && fileManager_->currentFileExpired()) startOnDemandUpdate();
    return answer;
}

std::optional<platform::Date> QVCurrencyFileManagerProvider::dateOf(const std::string& text) {
    // parsedText_ starts empty, so the first text always parses; repeated lookups on one file
    // reuse parsedDate_, and a new file's text parses once.
    if (parsedText_ != text) {
        parsedText_ = text;
        parsedDate_ = rateFileDateOfText(text);
    }
    return parsedDate_;
}

void QVCurrencyFileManagerProvider::updateSource() {
    // A finished start-up thread stays joinable until the destructor joins it, so the start-up
    // update runs at most once per provider; a queued on-demand update also rules it out.
    if (QVCurrencyConversionFileManager::rateFileServer().empty() || startUpThread_.joinable() ||
        onDemandAsked_)
        return;
    const auto internet = Reachability::reachabilityForInternetConnection();
    // A missing reachability object counts as not on Wi-Fi.
    if (!internet || !internet->isReachableViaWiFi()) return;
    // Set before the thread starts, so updateInProgress is true as soon as this returns.
    startUpRunning_ = true;
    startUpThread_ = std::thread([this] {
        performSynchroneousUpdateInThread(true);
        startUpRunning_ = false;
        // Whoever waits on the main loop for the update's end sees it now, not at its next pass.
        platform::RunLoop::main().wakeUp();
    });
}

void QVCurrencyFileManagerProvider::performSynchroneousUpdateInThread(bool atStartUp) {
    platform::Error error;
    const bool installed = fileManager_->performSynchroneousUpdateAtStartUp(atStartUp, &error);
    noteUpdate(installed, error);
}

void QVCurrencyFileManagerProvider::noteUpdate(bool installed, const platform::Error& error) {
    // An update refused because another one runs or just ran says nothing of the server: the reason
    // kept is that of the one that ran.
    if (!installed && error.domain() == QVCurrencyConversionFileManager::kUpdateErrorDomain &&
        error.code() == QVCurrencyConversionFileManager::kUpdateNotStarted)
        return;
    {
        std::lock_guard guard(errorMutex_);
        // A success clears the previous failure.
        lastUpdateError_ = installed ? std::nullopt : std::optional<platform::Error>(error);
    }
    if (installed) doesFileUpdatePerformed();
}

std::optional<platform::Error> QVCurrencyFileManagerProvider::lastUpdateError() const {
    std::lock_guard guard(errorMutex_);
    return lastUpdateError_;
}

bool QVCurrencyFileManagerProvider::startOnDemandUpdate(UpdateDone done) {
    if (QVCurrencyConversionFileManager::rateFileServer().empty()) return false;
    // exchange returns the previous value: true means an on-demand update is already queued or
    // running.
    if (onDemandPending_.exchange(true)) return false;
    // Never cleared, so once an on-demand update was queued the start-up update is not started.
    onDemandAsked_ = true;
    // The file manager is shared with the operation, which may outlive a lookup's caller.
    updateQueue_.addOperationWithBlock([this, manager = fileManager_, done = std::move(done)] {
        platform::Error error;
        const bool installed = manager->performSynchroneousUpdateAtStartUp(false, &error);
        noteUpdate(installed, error);
        if (done) done(installed, error);
        // Cleared after done has run and before the wake-up, so a main-loop waiter sees
        // updateInProgress false.
        onDemandPending_ = false;
        platform::RunLoop::main().wakeUp();
    });
    return true;
}

bool QVCurrencyFileManagerProvider::ignoreOtherSources() {
    return QVCurrencyConversionFileManager::ignoreOtherSourcesForCurrencyData(bytesOf(answeringData()));
}

bool QVCurrencyFileManagerProvider::isDerivedCurrency(const std::string& code, std::string& baseCode,
                                                      int& operand, float& factor) {
    return QVCurrencyConversionFileManager::isDerivedCurrencyFromCurrencyData(bytesOf(answeringData()), code,
                                                                              baseCode, operand, factor);
}

void QVCurrencyFileManagerProvider::fileUpdatePerformed() {
    platform::NotificationCenter::defaultCenter().post(kQVCurrencyConversionSourceDidChangeNotification);
}

void QVCurrencyFileManagerProvider::doesFileUpdatePerformed() {
    platform::RunLoop::performOnMainThread(&QVCurrencyFileManagerProvider::fileUpdatePerformed, false);
}
