// The keeper of the current currency collection file: which file is current (a downloaded one in
// the cache folder, else the one the bundle ships), until when it is valid, and the file mapped into
// memory, from which every rate question is answered under one lock by the reader of RateFile.h.
// Owned by the file rate provider (QVCurrencyFileManagerProvider.h), its only client.
//
// Files, in Folders::caches()/conversionCollection:
//   conversion_current.txt  "<file name> <expiry>": the expiry in seconds since 2001-01-01 UTC ("%f");
//                           one line, no line break, written atomically
//   disclaim.txt            written when the folder is created
//   <name>.cpi              downloaded collection files
// Folders::documents()/conversionCollection is an older place for them, removed (when present) whenever the
// configuration is read. The folder is one of the program's own (platform::OwnFolder): its files are
// written whole under its lock, and what stands at one's name that is no file of ours is set aside, never
// followed, by reads and writes alike. An update's first install in a process sweeps what installs killed
// midway left, and every install removes the rate files but the one it made current.
#pragma once

#include "net/Url.h"
#include "platform/Error.h"
#include "platform/Locks.h"
#include "platform/MappedData.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class HttpRequest;

class QVCurrencyConversionFileManager {
public:
    using Date = std::chrono::system_clock::time_point;

    // Reads the configuration (a missing or unreadable one leaves no file name and no expiry).
    QVCurrencyConversionFileManager();
    QVCurrencyConversionFileManager(const QVCurrencyConversionFileManager&) = delete;
    QVCurrencyConversionFileManager& operator=(const QVCurrencyConversionFileManager&) = delete;

    // Questions over a file's bytes (empty bytes answer nothing), for any thread.
    static std::optional<std::string> dateForCurrencyData(std::span<const std::uint8_t> data);
    // The time stamp as a date; nothing when the header is invalid or the date lies beyond the
    // clock's range (about 1678 to 2262).
    static std::optional<Date> dateObjectForCurrencyData(std::span<const std::uint8_t> data);
    // On success stores the factor in value; on failure leaves it untouched. Corrections of -1.0
    // count as none.
    static bool conversionFromCurrencyData(std::span<const std::uint8_t> data, const std::string& from,
                                           const std::string& to, float& value);
    static bool ignoreOtherSourcesForCurrencyData(std::span<const std::uint8_t> data);
    static bool isDerivedCurrencyFromCurrencyData(std::span<const std::uint8_t> data, const std::string& code,
                                                  std::string& baseCode, int& operand, float& factor);

    static std::filesystem::path conversionCollectionDirectory();
    static std::filesystem::path conversionCollectionDeprecatedDirectory();
    // Removes the older folder with everything in it; errors are ignored.
    static void cleanConversionCollectionDeprecatedDirectory();
    // Creates the cache folder with its disclaimer when it does not exist yet.
    static bool createConversionCollectionDirectory(platform::Error* error = nullptr);
    static std::filesystem::path infoFilePath();
    // A configured file name must stay inside the cache folder: 1 to 64 characters of
    // [A-Za-z0-9._-], not starting with ".".
    static bool isAcceptableFileName(std::string_view name);

    // Removes the older folder, then takes the file name and expiry from conversion_current.txt when
    // it has both fields and the name is acceptable (an expiry that is not a finite date within the
    // clock's range means none). True when it did; a read error goes to *error.
    bool readConfigurationFile(platform::Error* error = nullptr);
    // Writes the current file name and expiry (none is written as "nan", read back as none).
    // Fails without a file name.
    bool writeConfigurationFile(platform::Error* error = nullptr);
    // Maps the current file: the configured one, or the shipped one when none is configured or the
    // configured one is missing, not a valid rate file or older than the shipped one (it then counts
    // as expired). True when the mapped data is not empty.
    bool tryLoading();

    // Expired without an expiry, once the expiry has passed (equal is not), or while the shipped
    // file stands in for a configured one.
    bool currentFileExpired();
    // Seconds from now to the expiry, negative once passed; 0 without an expiry.
    double timeBeforeExpiration();

    // Questions to the current file, loaded first when nothing is mapped.
    // The current file's bytes themselves, which stay mapped while the caller holds them whatever file
    // an update installs meanwhile; none when nothing loads.
    std::shared_ptr<platform::MappedData> currentData();
    std::optional<std::string> dateForCurrencyFile();
    std::optional<Date> dateObjectForCurrencyFile();
    bool ignoreOtherSources();
    bool conversionFrom(const std::string& from, const std::string& to, float& value);
    bool isDerivedCurrency(const std::string& code, std::string& baseCode, int& operand, float& factor);

    // The errors of an update of its own (others come from the HTTP requests and the file system):
    // kUpdateNotStarted when another update runs or started less than 5 seconds ago, or another process
    // installs a file at that moment; kUpdateFailed for what the server sent.
    static constexpr const char* kUpdateErrorDomain = "QVRateUpdateErrorDomain";
    static constexpr int kUpdateFailed = 1;
    static constexpr int kUpdateNotStarted = 2;

    // Downloads and installs a newer file from the rate-file server (setting "RateFileServer"): the
    // start-up or the on-demand summary, then the collection's zip archive, whose member replaces the
    // current file once it passes the check of RateFileCheck.h against the shipped file. True when a new file
    // was installed and loads. At most one update runs at a time and updates start at least 5 seconds apart.
    // Without a configured server it answers false at once and asks nothing. Failures leave the current file
    // answering; the reason goes to *error. Never on the main thread: it waits for the network.
    bool performSynchroneousUpdateAtStartUp(bool atStartUp, platform::Error* error = nullptr);
    // What a summary names: "BEGIN_CURRENCY_COLLECTION_SUMMARY", a field, the collection (fetched as
    // "<name>.zip", holding "<name>.cpi") and its validity in seconds, then at least one more field, all
    // between single spaces. nullopt, with the reason in *error, for any other text.
    struct Summary {
        std::string name;
        int validity = 0;  // 1 to kLongestValidity
    };
    static std::optional<Summary> summaryOf(std::string_view text, platform::Error* error = nullptr);
    // The body of a synchronous GET with one retry on time-out; nullopt and the error when the request
    // fails, the status is not 200, or the body grows beyond limit bytes.
    std::optional<std::vector<std::uint8_t>> dataFromUrlWithHTTPRequest(const platform::net::Url& url,
                                                                        std::size_t limit,
                                                                        platform::Error* error = nullptr);
    // Stops the download in progress and refuses later ones: the owner is going away.
    void cancelUpdates();

    // The server's base URL without a trailing "/"; empty when none is configured.
    static std::string rateFileServer();
    // The device model ("x86_64").
    static std::string platformString();
    // The HTTP library's default user agent with the device model (commas made points) inserted after
    // its first ";", or appended after "; " when it has none.
    static std::string fullUserAgent();
    static std::string fullUserAgentFor(const std::string& agent, const std::string& model);

    // Bounds of what an update takes in: a summary is one short line; an archive and its member are
    // bounded by the largest rate file (some 1,000 currencies).
    static constexpr std::size_t kSummaryLimit = 4 * 1024;
    static constexpr std::size_t kArchiveLimit = 4 * 1024 * 1024;
    static constexpr std::size_t kMemberLimit = 4 * 1024 * 1024;
    // The longest validity a summary may give: 30 days.
    static constexpr int kLongestValidity = 30 * 24 * 3600;

    // The current state; each is read and replaced under the lock.
    std::optional<std::string> filename() const;
    void setFilename(std::optional<std::string> name);
    std::shared_ptr<platform::MappedData> mappedData() const;
    void setMappedData(std::shared_ptr<platform::MappedData> data);
    std::optional<Date> expirationDate() const;
    void setExpirationDate(std::optional<Date> date);

private:
    bool failUpdate();

    // The mapped bytes, loaded first when nothing is mapped; empty when nothing loads. lock_ held.
    std::span<const std::uint8_t> currentBytes();
    // Whether a downloaded file may answer: a valid rate file with a date that can be read, neither far
    // ahead nor older than the shipped one.
    static bool isAnswerableDownload(std::span<const std::uint8_t> download,
                                     std::span<const std::uint8_t> shipped);

    // Recursive: the questions load the file while they hold it.
    mutable platform::RecursiveLock lock_;
    std::optional<std::string> filename_;               // in the cache folder; none: the shipped file
    std::shared_ptr<platform::MappedData> mappedData_;  // none until loaded
    std::optional<Date> expirationDate_;                // none: expired
    bool standingIn_ = false;  // the shipped file answers for a configured file it is better than
    double timeStartLatestPerformingUpdate_ = 0;  // seconds since 2001-01-01; 0 before the first update
    bool currentlyPerformingAnUpdate_ = false;

    std::mutex requestMutex_;                      // guards the two below
    std::shared_ptr<HttpRequest> currentRequest_;  // the download in progress
    bool cancelled_ = false;
};
