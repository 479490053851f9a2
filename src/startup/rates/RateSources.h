// The currency rate providers of a program, set up once: the rate file (the downloaded one, else the
// one the bundle ships) and, for conversions, the web quotes kept in the application's store. Both go
// to the currency registry (QVCurrencyConversionManager) while they serve, and are taken back from it,
// the store closed, when this object goes.
//
// With a rate file server configured (setting RateFileServer), a newer file is fetched when the sources
// start to serve (on a network that is not cellular) and whenever a lookup finds the file expired; with
// a quote server (WebQuoteServer), a pair converted is quoted at most every 10 minutes. Without either,
// nothing is asked and the answers come from what is shipped and stored.
#pragma once

#include "platform/Error.h"
#include "rates/QVCurrencyFileManagerProvider.h"
#include "rates/QVCurrencyYahooCoreDataProvider.h"
#include "store/ManagedObjectContext.h"

#include <memory>
#include <optional>
#include <string>

namespace programs {

class RateSources {
public:
    RateSources();  // the rate file's provider only: nothing is handed to the registry yet
    ~RateSources();
    RateSources(const RateSources&) = delete;
    RateSources& operator=(const RateSources&) = delete;

    // Hands the rate file and the web quotes (the store opened when a quote is first looked up) to the
    // registry and starts updating them.
    void serve();
    // Hands the rate file and the web quotes kept in context (not owned, it outlives this object;
    // null: no quote is kept) to the registry, without asking them to update: the application has
    // its own store and asks once it listens for their news.
    void handToRegistry(platform::ManagedObjectContext* context);

    // A newer rate file fetched now, the main loop running until it is installed or has failed, for
    // as long as two downloads may take with their retries at most. A download still running then is
    // left to its own end (it is stopped when this object goes) and reports to nothing here. It is the
    // run's download: once serving, the sources fetch nothing more, at start-up or on a lookup.
    struct FileUpdate {
        enum class Outcome { NoServer, TimedOut, Failed, Installed } outcome;
        platform::Error error;  // Failed
        std::string date;       // Installed: the new file's date, "(no date)" when it names none

        // The one line that tells a person how it went ("rates updated: DATE", "rates not updated:
        // REASON"), what the server sent made printable, and the exit status that goes with it.
        std::string line() const;
        int status() const { return outcome == Outcome::Installed ? 0 : 1; }
    };
    FileUpdate updateFileNow();

    // Runs the main loop until the quotes asked for have been stored and a rate file being fetched is
    // installed (each ends by its own time-out at the latest), so that the next run finds them; then
    // delivers the announcement of a file installed at the very end.
    void finishPendingWork();

    QVCurrencyFileManagerProvider& file() { return *file_; }
    // The date of the current rate file, made printable; "(no date)" when it names none.
    std::string fileDate();

private:
    void handToRegistry(std::shared_ptr<QVCurrencyYahooCoreDataProvider> webQuotes);

    std::shared_ptr<QVCurrencyFileManagerProvider> file_;
    std::unique_ptr<platform::ManagedObjectContext> store_;
    std::shared_ptr<QVCurrencyYahooCoreDataProvider> webQuotes_;
};

}  // namespace programs
