#include "startup/rates/RateSources.h"

#include "http/HttpRequest.h"
#include "model/currency/QVCurrencyConversionManager.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Text.h"
#include "rates/QVApplicationStore.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace programs {
namespace {

// Runs the main loop while busy() answers true, for the given time at the most. Timers, not a
// deadline, mark the limit and the looks at busy(): under a virtual clock an idle loop with a deadline
// moves the clock on by itself, and only whoever drives the clock may move this wait on.
template <class Busy>
void runMainLoopWhile(Busy busy, double seconds) {
    // Nothing on its way (as in most runs): no timers to make.
    if (!busy()) return;
    auto& loop = platform::RunLoop::main();
    bool expired = false;
    auto limit = platform::Timer::create(
        std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)), false,
        [&](platform::Timer&) { expired = true; });
    // Work on other threads may end without waking the loop: look again now and then.
    auto look = platform::Timer::create(std::chrono::milliseconds(20), true, [](platform::Timer&) {});
    loop.addTimer(limit);
    loop.addTimer(look);
    loop.runUntil([&] { return expired || !busy(); });
    limit->invalidate();
    look->invalidate();
}

// How long a rate file update may take at most: two downloads, each with one retry on time-out.
double fileUpdateSeconds() {
    return 4 * HttpRequest::defaultTimeOutSeconds() + 1;
}

}  // namespace

RateSources::RateSources() : file_(std::make_shared<QVCurrencyFileManagerProvider>()) {}

RateSources::~RateSources() {
    if (!webQuotes_) return;
    auto& registry = QVCurrencyConversionManager::sharedManager();
    registry.setWebQuoteProvider(nullptr);
    registry.setFileProvider(nullptr);
    webQuotes_.reset();
    store_.reset();  // its database closed cleanly before the process ends
}

void RateSources::serve() {
    // The store is opened by the first quote looked up: a run converting no currency leaves no file.
    handToRegistry(std::make_shared<QVCurrencyYahooCoreDataProvider>([this] {
        store_ = QVApplicationStore::open();
        return store_.get();
    }));
    // The first query is answered from the rates at hand now, whenever the download started here ends:
    // the file it installs serves the queries after it (and the next run). Without a server nothing
    // is fetched, and nothing need be held.
    if (!QVCurrencyConversionFileManager::rateFileServer().empty()) file_->holdRatesAtHand();
    QVCurrencyConversionManager::sharedManager().updateSources();
}

void RateSources::handToRegistry(platform::ManagedObjectContext* context) {
    handToRegistry(std::make_shared<QVCurrencyYahooCoreDataProvider>(context));
}

void RateSources::handToRegistry(std::shared_ptr<QVCurrencyYahooCoreDataProvider> webQuotes) {
    auto& registry = QVCurrencyConversionManager::sharedManager();
    registry.setFileProvider(file_);
    webQuotes_ = std::move(webQuotes);
    registry.setWebQuoteProvider(webQuotes_);
}

RateSources::FileUpdate RateSources::updateFileNow() {
    // The update's end is written here by the update's thread, possibly after this call gave up
    // waiting and returned: the callback shares it rather than refer to this frame.
    struct Pending {
        std::mutex mutex;
        bool finished = false;  // guarded by mutex, with the two below
        bool installed = false;
        platform::Error error;
    };
    auto pending = std::make_shared<Pending>();
    if (!file_->startOnDemandUpdate([pending](bool ok, const platform::Error& failure) {
            {
                std::lock_guard guard(pending->mutex);
                pending->finished = true;
                pending->installed = ok;
                pending->error = failure;
            }
            platform::RunLoop::main().wakeUp();
        })) {
        return {FileUpdate::Outcome::NoServer, {}, {}};
    }
    // This download is the run's: the sources, once serving, fetch nothing more.
    file_->stopUpdatesOnLookup();
    auto finished = [&] {
        std::lock_guard guard(pending->mutex);
        return pending->finished;
    };
    runMainLoopWhile([&] { return !finished(); }, fileUpdateSeconds());
    std::lock_guard guard(pending->mutex);
    if (!pending->finished) return {FileUpdate::Outcome::TimedOut, {}, {}};
    if (!pending->installed) return {FileUpdate::Outcome::Failed, pending->error, {}};
    return {FileUpdate::Outcome::Installed, {}, fileDate()};
}

std::string RateSources::FileUpdate::line() const {
    switch (outcome) {
        case Outcome::NoServer:
            return "rates not updated: no rate file server is configured (setting RateFileServer or "
                   "QV_RATE_FILE_SERVER)";
        case Outcome::TimedOut:
            return "rates not updated: the server did not answer in time";
        case Outcome::Failed:
            return "rates not updated: " + platform::printableText(error.localizedDescription());
        case Outcome::Installed:
            break;
    }
    return "rates updated: " + date;
}

void RateSources::finishPendingWork() {
    if (webQuotes_) {
        runMainLoopWhile([&] { return webQuotes_->requestsInFlight() > 0; },
                         2 * HttpRequest::defaultTimeOutSeconds() + 1);
    }
    runMainLoopWhile([&] { return file_->updateInProgress(); }, fileUpdateSeconds());
    platform::RunLoop::main().runUntil(platform::Clock::now());
}

std::string RateSources::fileDate() {
    const auto date = file_->fileManager().dateForCurrencyFile();
    return date ? platform::printableText(*date) : "(no date)";
}

}  // namespace programs
