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
// Folders::documents()/conversionCollection is an older place for them, removed whenever the
// configuration is read.
#pragma once

#include "platform/Error.h"
#include "platform/Locks.h"
#include "platform/MappedData.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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
    // configured one is missing or not a valid rate file (it then counts as expired). True when the
    // mapped data is not empty.
    bool tryLoading();

    // Expired without an expiry, once the expiry has passed (equal is not), or while the shipped
    // file stands in for a configured one.
    bool currentFileExpired();
    // Seconds from now to the expiry, negative once passed; 0 without an expiry.
    double timeBeforeExpiration();

    // Questions to the current file, loaded first when nothing is mapped.
    std::optional<std::string> dateForCurrencyFile();
    std::optional<Date> dateObjectForCurrencyFile();
    bool ignoreOtherSources();
    bool conversionFrom(const std::string& from, const std::string& to, float& value);
    bool isDerivedCurrency(const std::string& code, std::string& baseCode, int& operand, float& factor);

    // The current state; each is read and replaced under the lock.
    std::optional<std::string> filename() const;
    void setFilename(std::optional<std::string> name);
    std::shared_ptr<platform::MappedData> mappedData() const;
    void setMappedData(std::shared_ptr<platform::MappedData> data);
    std::optional<Date> expirationDate() const;
    void setExpirationDate(std::optional<Date> date);

private:
    // The mapped bytes, loaded first when nothing is mapped; empty when nothing loads. lock_ held.
    std::span<const std::uint8_t> currentBytes();

    // Recursive: the questions load the file while they hold it.
    mutable platform::RecursiveLock lock_;
    std::optional<std::string> filename_;               // in the cache folder; none: the shipped file
    std::shared_ptr<platform::MappedData> mappedData_;  // none until loaded
    std::optional<Date> expirationDate_;                // none: expired
    bool standingIn_ = false;  // the shipped file answers for a configured file that is missing or invalid
};
