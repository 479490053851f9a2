/*
 * Wires the currency rate sources into the shared conversion manager and lets a short-lived
 * program drive them from its main loop. serve registers a file provider and a web quote provider,
 * which reads through a store it opens. updateFileNow and finishPendingWork run the main loop
 * until a request ends or a time bound passes. The destructor unregisters only what serve
 * registered.
 */
#include "programs/support/rates/RateSources.h"

#include "http/HttpRequest.h"
#include "model/currency/QVCurrencyConversionManager.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "rates/QVApplicationStore.h"

#include <atomic>
#include <chrono>

namespace programs {
namespace {

// Runs the main loop while busy() answers true, for the given time at the most.
template <class Busy>
void runMainLoopWhile(Busy busy, double seconds) {
    const auto giveUp = platform::Clock::now() + std::chrono::duration_cast<platform::Clock::duration>(
                                                     std::chrono::duration<double>(seconds));
    // busy() is checked again after each 20 ms slice of the loop, so a finished request ends the
    // wait within about 20 ms.
    while (busy() && platform::Clock::now() < giveUp)
        platform::RunLoop::main().runUntil(platform::Clock::now() + std::chrono::milliseconds(20));
}

// How long a rate file update may take at most: two downloads, each with one retry on time-out.
double fileUpdateSeconds() {
    // Two downloads of up to two attempts each give four time-outs, plus one second of margin; a
    // 30 s time-out would give 121 s.
    return 4 * HttpRequest::defaultTimeOutSeconds() + 1;
}

}  // namespace

RateSources::RateSources() : file_(std::make_shared<QVCurrencyFileManagerProvider>()) {}

RateSources::~RateSources() {
    // Without a web provider, serve never ran and nothing was registered.
    if (!webQuotes_) return;
    auto& registry = QVCurrencyConversionManager::sharedManager();
    registry.setWebQuoteProvider(nullptr);
    registry.setFileProvider(nullptr);
    webQuotes_.reset();
    // The store goes last because the web provider was given its raw pointer.
    store_.reset();  // its database closed cleanly before the process ends
}

void RateSources::serve() {
    auto& registry = QVCurrencyConversionManager::sharedManager();
    registry.setFileProvider(file_);
    store_ = QVApplicationStore::open();
    webQuotes_ = std::make_shared<QVCurrencyYahooCoreDataProvider>(store_.get());
    registry.setWebQuoteProvider(webQuotes_);
    registry.updateSources();
}

RateSources::FileUpdate RateSources::updateFileNow() {
    std::atomic<bool> finished = false;
    bool installed = false;
    platform::Error error;
    if (!file_->startOnDemandUpdate([&](bool ok, const platform::Error& failure) {
            installed = ok;
            error = failure;
            finished = true;
        })) {
        // A refused start means no update was begun, so nothing is waited for.
        return {FileUpdate::Outcome::NoServer, {}, {}};
    }
    runMainLoopWhile([&] { return !finished; }, fileUpdateSeconds());
    if (!finished) return {FileUpdate::Outcome::TimedOut, {}, {}};
    if (!installed) return {FileUpdate::Outcome::Failed, error, {}};
    return {FileUpdate::Outcome::Installed, {}, fileDate()};
}

void RateSources::finishPendingWork() {
    if (webQuotes_) {
        runMainLoopWhile([&] { return webQuotes_->requestsInFlight() > 0; },
                         2 * HttpRequest::defaultTimeOutSeconds() + 1);
    }
    runMainLoopWhile([&] { return file_->updateInProgress(); }, fileUpdateSeconds());
    // A final pass with a deadline of now runs work already due, such as the last callbacks.
    platform::RunLoop::main().runUntil(platform::Clock::now());
}

std::string RateSources::fileDate() {
    return file_->fileManager().dateForCurrencyFile().value_or("(no date)");
}

}  // namespace programs
