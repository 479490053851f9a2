// The rate source over the currency collection file: the rate registry (QVCurrencyConversionManager)
// asks it for the factor of a pair, for derived currencies and whether other sources may be used;
// it answers from its file manager (QVCurrencyConversionFileManager.h) and announces a new file with
// "qv.CurrencyConversionSourceDidChange". Called on the main thread.
#pragma once

#include "model/currency/QVCurrencyConversionProviderProtocol.h"
#include "rates/QVCurrencyConversionFileManager.h"

#include "model/currency/CurrencyNotifications.h"
#include "platform/OperationQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class QVCurrencyFileManagerProvider : public QVCurrencyConversionProviderProtocol {
public:
    // Makes the file manager, which reads its configuration.
    QVCurrencyFileManagerProvider();
    // Stops a download in progress, then waits for the update thread and queue to end.
    ~QVCurrencyFileManagerProvider() override;

    // The file's factor of the pair as a decimal, dated by the file's date text (none when it does not
    // parse); nullopt when the file lacks the pair or its factor is zero, negative or not finite (the
    // registry then turns to the other source). A lookup on an expired file also asks for an update,
    // without waiting for it.
    std::optional<QVCurrencyConversionInfo> conversionFactorFrom(const std::string& from,
                                                                 const std::string& to) override;
    // The start-up refresh: on Wi-Fi (any interface that is not cellular) and with a rate-file server
    // configured, runs the start-up update on a thread of the provider's; otherwise does nothing. An
    // update of the provider's under way or done stands for it: the file is fetched once per run.
    void updateSource() override;
    bool ignoreOtherSources() override;
    bool isDerivedCurrency(const std::string& code, std::string& baseCode, int& operand,
                           float& factor) override;

    // Holds the rates at hand now for the lookups to come until the main loop has passed once after the
    // first of them: a query answered at once (a run of the converter) gets the rates that were current
    // when it started, not those of a download that ends while it runs, however fast the server; the
    // download serves the queries after it. Main thread, before the downloads start.
    void holdRatesAtHand();

    // Posts the notification of a new rate file on the calling thread.
    static void fileUpdatePerformed();
    // Hands fileUpdatePerformed to the main thread, without waiting: the end of a background update.
    static void doesFileUpdatePerformed();

    // The body of the start-up thread: one update (the start-up summary when atStartUp), announced
    // on the main thread when it installed a file.
    void performSynchroneousUpdateInThread(bool atStartUp);

    // Queues the on-demand update on the provider's serial queue, unless no server is configured or
    // an on-demand update is queued or running (false then). done, when given, runs on the queue's
    // thread with the result and the reason of a failure.
    using UpdateDone = std::function<void(bool installed, const platform::Error& error)>;
    bool startOnDemandUpdate(UpdateDone done = {});
    // An update of the provider's is running or queued.
    bool updateInProgress() const { return startUpRunning_ || onDemandPending_; }
    // From now on a lookup on an expired file asks for no update: an update asked for on purpose (the
    // converter's --update-rates) is the run's one download, whether it installed a file or failed.
    void stopUpdatesOnLookup() { lookupsUpdate_ = false; }

    // Why the last update of the provider's that ran failed; nullopt after a success or before any.
    std::optional<platform::Error> lastUpdateError() const;

    QVCurrencyConversionFileManager& fileManager() { return *fileManager_; }

private:
    // The date of a file's date text; parsing costs far more than a lookup and the text changes only
    // with the file, so the last one is kept.
    std::optional<platform::Date> dateOf(const std::string& text);

    // The bytes the lookups read now: the held ones while they are held, else the current file's.
    std::shared_ptr<platform::MappedData> answeringData();

    // Shared so that a background update can keep it alive.
    std::shared_ptr<QVCurrencyConversionFileManager> fileManager_;
    // The rates held for the first lookups (main thread), shared with the main-loop task that lets
    // them go, which may run after this provider went.
    struct Held {
        bool holding = false;
        bool letGoAsked = false;  // the first lookup asked the main loop to let them go at its next pass
        std::shared_ptr<platform::MappedData> data;
    };
    std::shared_ptr<Held> held_ = std::make_shared<Held>();
    std::optional<std::string> parsedText_;     // the last date text parsed
    std::optional<platform::Date> parsedDate_;  // its date

    void noteUpdate(bool installed, const platform::Error& error);

    mutable std::mutex errorMutex_;
    std::optional<platform::Error> lastUpdateError_;  // guarded by errorMutex_
    std::thread startUpThread_;
    std::atomic<bool> startUpRunning_{false};
    std::atomic<bool> onDemandPending_{false};
    std::atomic<bool> onDemandAsked_{false};  // an on-demand update was queued once
    std::atomic<bool> lookupsUpdate_{true};
    platform::OperationQueue updateQueue_;  // serial: on-demand updates one after another
};
