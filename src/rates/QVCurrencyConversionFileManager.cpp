#include "rates/QVCurrencyConversionFileManager.h"

#include "http/HttpRequest.h"
#include "model/services/QVServiceSettings.h"
#include "model/services/ZipArchive.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/OwnFolder.h"
#include "platform/RunLoop.h"
#include "rates/RateFile.h"
#include "rates/RateFileCheck.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using Date = QVCurrencyConversionFileManager::Date;

constexpr const char* kFolderName = "conversionCollection";
constexpr const char* kInfoFileName = "conversion_current.txt";
constexpr const char* kDisclaimerFileName = "disclaim.txt";
constexpr const char* kDisclaimer = "Torvenmark currenct collection directory";
constexpr const char* kShippedFileName = "CurrencyConversionCollectionDefault";
constexpr const char* kShippedFileType = "cpi";
constexpr const char* kFolderLockName = "the rate files";  // for messages

// 2001-01-01 00:00 UTC, the origin of stored expiry dates.
const Date kReferenceDate = Date(std::chrono::seconds(978307200));
// Seconds from 1601-01-01 00:00 UTC, the origin of the files' time stamps, to 1970 (the clock cannot
// hold 1601 itself).
constexpr double kTimestampEpochSeconds = 11644473600.0;

using Seconds = std::chrono::duration<double>;

// The date that many seconds after origin, when the clock can hold it (about 1678 to 2262).
std::optional<Date> dateAfter(Date origin, double seconds) {
    const double limit = Seconds(Date::duration::max()).count() * 0.99;
    if (!std::isfinite(seconds) || std::fabs(Seconds(origin.time_since_epoch()).count() + seconds) > limit)
        return std::nullopt;
    return origin + std::chrono::duration_cast<Date::duration>(Seconds(seconds));
}

std::string_view trimmedOfSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Fields between single spaces: two spaces in a row make an empty field.
std::vector<std::string_view> fieldsOf(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto space = text.find(' ');
        fields.push_back(text.substr(0, space));
        if (space == std::string_view::npos) return fields;
        text.remove_prefix(space + 1);
    }
}

constexpr const char* kSummaryWord = "BEGIN_CURRENCY_COLLECTION_SUMMARY";
platform::Error updateError(const std::string& description,
                            int code = QVCurrencyConversionFileManager::kUpdateFailed) {
    return platform::Error(QVCurrencyConversionFileManager::kUpdateErrorDomain, code, description);
}

// The validity of a summary field: the positive integer the field starts with, at most 30 days.
std::optional<int> validityOf(std::string_view field) {
    std::size_t digits = 0;
    while (digits < field.size() && field[digits] >= '0' && field[digits] <= '9') ++digits;
    if (digits == 0) return std::nullopt;
    long long value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        value = value * 10 + (field[i] - '0');
        if (value > QVCurrencyConversionFileManager::kLongestValidity)
            return QVCurrencyConversionFileManager::kLongestValidity;
    }
    if (value <= 0) return std::nullopt;
    return static_cast<int>(value);
}

double secondsSinceReferenceDate() {
    return Seconds(platform::Clock::currentDate() - kReferenceDate).count();
}

// The messages of file errors already end with the system's reason: it is not said twice.
platform::Error fileError(const std::string& message) {
    return platform::Error(platform::kPosixErrorDomain, errno ? errno : EIO, message);
}

void setError(platform::Error* error, platform::Error value) {
    if (error) *error = std::move(value);
}

// The paths read at every start, as text.
std::string collectionFolderText() {
    std::string folder = platform::Folders::cachesText();
    platform::appendPathPart(folder, kFolderName);
    return folder;
}

std::string deprecatedFolderText() {
    std::string folder = platform::Folders::documentsText();
    platform::appendPathPart(folder, kFolderName);
    return folder;
}

// Whether name is that of a file the folder holds: the configuration, the disclaimer or a collection.
bool isRateFolderFileName(std::string_view name) {
    return name == kInfoFileName || name == kDisclaimerFileName ||
           (name.ends_with(".cpi") && QVCurrencyConversionFileManager::isAcceptableFileName(name));
}

// The rate files' folder, as the store is declared.
platform::OwnFolder rateFolder() {
    return platform::OwnFolder(collectionFolderText(), {kFolderLockName, isRateFolderFileName});
}

// The configuration holds a file name of at most 64 characters and a number.
constexpr std::size_t kInfoFileMaxBytes = 4096;

std::string infoFileText() {
    std::string file = collectionFolderText();
    platform::appendPathPart(file, kInfoFileName);
    return file;
}

}  // namespace

QVCurrencyConversionFileManager::QVCurrencyConversionFileManager() {
    readConfigurationFile();
}

// Questions over a file's bytes.

std::optional<std::string> QVCurrencyConversionFileManager::dateForCurrencyData(
    std::span<const std::uint8_t> data) {
    const std::optional<std::string_view> text = rate_file_date_text(data.data(), data.size());
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::optional<Date> QVCurrencyConversionFileManager::dateObjectForCurrencyData(
    std::span<const std::uint8_t> data) {
    std::uint32_t low = 0, high = 0;
    if (!rate_file_timestamp(data.data(), data.size(), &low, &high)) return std::nullopt;
    const double intervals = static_cast<double>(std::uint64_t(high) << 32 | low);
    return dateAfter(Date(), intervals / 10000000.0 - kTimestampEpochSeconds);
}

bool QVCurrencyConversionFileManager::conversionFromCurrencyData(std::span<const std::uint8_t> data,
                                                                 const std::string& from,
                                                                 const std::string& to, float& value) {
    return rate_file_factor(data.data(), data.size(), from, to, &value, 1) != 0;
}

bool QVCurrencyConversionFileManager::ignoreOtherSourcesForCurrencyData(std::span<const std::uint8_t> data) {
    return rate_file_ignore_other_sources(data.data(), data.size()) != 0;
}

bool QVCurrencyConversionFileManager::isDerivedCurrencyFromCurrencyData(std::span<const std::uint8_t> data,
                                                                        const std::string& code,
                                                                        std::string& baseCode, int& operand,
                                                                        float& factor) {
    char base[4];
    int op = 0;
    float f = 0;
    if (!rate_file_derived_currency(data.data(), data.size(), code, base, &op, &f)) return false;
    baseCode = base;
    operand = op;
    factor = f;
    return true;
}

// Folders and files.

std::filesystem::path QVCurrencyConversionFileManager::conversionCollectionDirectory() {
    return collectionFolderText();
}

std::filesystem::path QVCurrencyConversionFileManager::conversionCollectionDeprecatedDirectory() {
    return deprecatedFolderText();
}

void QVCurrencyConversionFileManager::cleanConversionCollectionDeprecatedDirectory() {
    // Looked for first: at almost every start there is nothing left to remove.
    const std::string folder = deprecatedFolderText();
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

bool QVCurrencyConversionFileManager::createConversionCollectionDirectory(platform::Error* error) {
    const std::filesystem::path folder = conversionCollectionDirectory();
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    if (!std::filesystem::create_directories(folder, ec) && ec) {
        setError(error, platform::posixError(ec.value(), "cannot create " + folder.string()));
        return false;
    }
    // Written as every file of the folder is: under its lock, never through a link.
    const platform::OwnFolder store = rateFolder();
    const platform::FolderLock lock = store.lock();
    std::string message = lock.failure();
    if (!message.empty() || !store.write(kDisclaimerFileName, kDisclaimer, &message)) {
        setError(error, fileError(message));
        return false;
    }
    return true;
}

std::filesystem::path QVCurrencyConversionFileManager::infoFilePath() {
    return infoFileText();
}

bool QVCurrencyConversionFileManager::isAcceptableFileName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

bool QVCurrencyConversionFileManager::readConfigurationFile(platform::Error* error) {
    std::lock_guard guard(lock_);
    cleanConversionCollectionDeprecatedDirectory();
    // Usually missing: the message is made only for a caller that asks for it.
    // What is no file of ours there is set aside (said); one that cannot be read now is left.
    const auto read = rateFolder().read(kInfoFileName, kInfoFileMaxBytes);
    if (read.found != platform::OwnFolder::Found::File) {
        if (error) {
            const bool missing = read.found == platform::OwnFolder::Found::Missing;
            *error = platform::Error(
                platform::kPosixErrorDomain, missing ? ENOENT : EIO,
                missing ? "cannot open " + infoFileText() + ": " + std::strerror(ENOENT) : read.why);
        }
        return false;
    }
    const std::vector<std::string_view> fields = fieldsOf(trimmedOfSpacesAndTabs(read.bytes));
    // A tampered configuration must not point outside the folder.
    if (fields.size() < 2 || !isAcceptableFileName(fields[0])) return false;
    filename_ = std::string(fields[0]);
    expirationDate_ = dateAfter(kReferenceDate, std::strtod(std::string(fields[1]).c_str(), nullptr));
    return true;
}

bool QVCurrencyConversionFileManager::writeConfigurationFile(platform::Error* error) {
    std::lock_guard guard(lock_);
    if (!filename_) {
        setError(error, platform::posixError(EINVAL, "no current rate file to record"));
        return false;
    }
    if (!createConversionCollectionDirectory(error)) return false;
    const double expiry = expirationDate_ ? Seconds(*expirationDate_ - kReferenceDate).count() : NAN;
    char seconds[512];
    std::snprintf(seconds, sizeof seconds, "%f", expiry);
    std::string message;
    if (!rateFolder().write(kInfoFileName, *filename_ + " " + seconds, &message)) {
        setError(error, fileError(message));
        return false;
    }
    return true;
}

bool QVCurrencyConversionFileManager::tryLoading() {
    std::lock_guard guard(lock_);
    mappedData_.reset();
    standingIn_ = false;
    auto shipped = platform::Bundle::mainBundle().mappedResource(kShippedFileName, kShippedFileType);
    if (filename_) {
        // Mapped as it is read: only a file of ours (what else stands there is set aside, said).
        const platform::OwnFolder store = rateFolder();
        auto data = store.prepareInPlace(*filename_) && store.stamp(*filename_)
                        ? platform::MappedData::map(store.file(*filename_))
                        : nullptr;
        if (data &&
            isAnswerableDownload(data->span(), shipped ? shipped->span() : std::span<const std::uint8_t>())) {
            mappedData_ = std::move(data);
            return true;
        }
        // The cache folder may be emptied at any time; the shipped rates are better than none.
        standingIn_ = true;
    }
    mappedData_ = std::move(shipped);
    return mappedData_ && mappedData_->size() > 0;
}

bool QVCurrencyConversionFileManager::isAnswerableDownload(std::span<const std::uint8_t> download,
                                                           std::span<const std::uint8_t> shipped) {
    if (rate_file_format(download.data(), download.size()) == 0) return false;
    // A file dated far ahead, installed before such files were refused, would win over every web
    // quote for years.
    // A date that cannot be read cannot be weighed against either: such a file stands aside as an old one.
    const auto date = rateFileDate(download);
    if (!date || *date > platform::Clock::currentDate() + kRateFileLargestLead) return false;
    // A download older than the rates shipped since it was made (an update of the program) would bring
    // the older rates back until it expires.
    const auto shippedDate = rateFileDate(shipped);
    return !shippedDate || *date >= *shippedDate;
}

// Expiry.

bool QVCurrencyConversionFileManager::currentFileExpired() {
    std::lock_guard guard(lock_);
    if (!mappedData_) tryLoading();
    return standingIn_ || !expirationDate_ || *expirationDate_ < platform::Clock::currentDate();
}

double QVCurrencyConversionFileManager::timeBeforeExpiration() {
    std::lock_guard guard(lock_);
    if (!expirationDate_) return 0;
    return std::chrono::duration<double>(*expirationDate_ - platform::Clock::currentDate()).count();
}

// Questions to the current file.

std::span<const std::uint8_t> QVCurrencyConversionFileManager::currentBytes() {
    if (!mappedData_) tryLoading();
    if (!mappedData_) return {};
    return mappedData_->span();
}

std::shared_ptr<platform::MappedData> QVCurrencyConversionFileManager::currentData() {
    std::lock_guard guard(lock_);
    if (!mappedData_) tryLoading();
    return mappedData_;
}

std::optional<std::string> QVCurrencyConversionFileManager::dateForCurrencyFile() {
    std::lock_guard guard(lock_);
    return dateForCurrencyData(currentBytes());
}

std::optional<Date> QVCurrencyConversionFileManager::dateObjectForCurrencyFile() {
    std::lock_guard guard(lock_);
    return dateObjectForCurrencyData(currentBytes());
}

bool QVCurrencyConversionFileManager::ignoreOtherSources() {
    std::lock_guard guard(lock_);
    return ignoreOtherSourcesForCurrencyData(currentBytes());
}

bool QVCurrencyConversionFileManager::conversionFrom(const std::string& from, const std::string& to,
                                                     float& value) {
    std::lock_guard guard(lock_);
    return conversionFromCurrencyData(currentBytes(), from, to, value);
}

bool QVCurrencyConversionFileManager::isDerivedCurrency(const std::string& code, std::string& baseCode,
                                                        int& operand, float& factor) {
    std::lock_guard guard(lock_);
    return isDerivedCurrencyFromCurrencyData(currentBytes(), code, baseCode, operand, factor);
}

// State.

std::optional<std::string> QVCurrencyConversionFileManager::filename() const {
    std::lock_guard guard(lock_);
    return filename_;
}

void QVCurrencyConversionFileManager::setFilename(std::optional<std::string> name) {
    std::lock_guard guard(lock_);
    filename_ = std::move(name);
}

std::shared_ptr<platform::MappedData> QVCurrencyConversionFileManager::mappedData() const {
    std::lock_guard guard(lock_);
    return mappedData_;
}

void QVCurrencyConversionFileManager::setMappedData(std::shared_ptr<platform::MappedData> data) {
    std::lock_guard guard(lock_);
    mappedData_ = std::move(data);
}

std::optional<Date> QVCurrencyConversionFileManager::expirationDate() const {
    std::lock_guard guard(lock_);
    return expirationDate_;
}

void QVCurrencyConversionFileManager::setExpirationDate(std::optional<Date> date) {
    std::lock_guard guard(lock_);
    expirationDate_ = date;
}

// Updates.

std::string QVCurrencyConversionFileManager::rateFileServer() {
    std::string base = QVServiceSettings::stringForKey("RateFileServer", "QV_RATE_FILE_SERVER", "");
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string QVCurrencyConversionFileManager::platformString() {
    return platform::Device::machine();
}

std::string QVCurrencyConversionFileManager::fullUserAgentFor(const std::string& agent,
                                                              const std::string& model) {
    std::string machine = model;
    std::replace(machine.begin(), machine.end(), ',', '.');
    const auto semicolon = agent.find(';');
    if (semicolon == std::string::npos) return agent + "; " + machine;
    return agent.substr(0, semicolon) + "; " + machine + ";" + agent.substr(semicolon + 1);
}

std::string QVCurrencyConversionFileManager::fullUserAgent() {
    return fullUserAgentFor(HttpRequest::defaultUserAgentString().value_or(""), platformString());
}

void QVCurrencyConversionFileManager::cancelUpdates() {
    std::lock_guard guard(requestMutex_);
    cancelled_ = true;
    if (currentRequest_) currentRequest_->cancel();
}

std::optional<std::vector<std::uint8_t>> QVCurrencyConversionFileManager::dataFromUrlWithHTTPRequest(
    const platform::net::Url& url, std::size_t limit, platform::Error* error) {
    QV_ASSERT(!platform::RunLoop::isMainThread(), "rate files are never downloaded on the main thread");
    auto request = HttpRequest::requestWithURL(url);
    request->addRequestHeader("User-Agent", fullUserAgent());
    request->setNumberOfTimesToRetryOnTimeout(1);
    // Bounded while it arrives, not only once it is all in memory.
    request->setMaximumResponseDataSize(limit);
    {
        std::lock_guard guard(requestMutex_);
        if (cancelled_) {
            setError(error, updateError("the rate update was cancelled"));
            return std::nullopt;
        }
        currentRequest_ = request;
    }
    request->startSynchronous();
    {
        std::lock_guard guard(requestMutex_);
        currentRequest_.reset();
    }
    if (auto failed = request->error()) {
        setError(error, *failed);
        return std::nullopt;
    }
    // An error page is never read as a summary or an archive.
    if (request->responseStatusCode() != 200) {
        setError(error, updateError(url.absoluteString() + " answered HTTP status " +
                                    std::to_string(request->responseStatusCode())));
        return std::nullopt;
    }
    auto body = request->responseData();
    if (!body) body.emplace();
    if (body->size() > limit) {
        setError(error,
                 updateError(url.absoluteString() + " sent more than " + std::to_string(limit) + " bytes"));
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(body->begin(), body->end());
}

bool QVCurrencyConversionFileManager::failUpdate() {
    std::lock_guard guard(lock_);
    currentlyPerformingAnUpdate_ = false;
    return false;
}

std::optional<QVCurrencyConversionFileManager::Summary> QVCurrencyConversionFileManager::summaryOf(
    std::string_view text, platform::Error* error) {
    const std::vector<std::string_view> fields = fieldsOf(trimmedOfSpacesAndTabs(text));
    if (fields.size() < 5 || fields[0] != kSummaryWord) {
        setError(error, updateError("the summary is not a currency collection summary"));
        return std::nullopt;
    }
    // The name becomes a file name and part of a URL.
    Summary summary{std::string(fields[2]), 0};
    if (!isAcceptableFileName(summary.name)) {
        setError(error, updateError("the summary names an unacceptable collection"));
        return std::nullopt;
    }
    const std::optional<int> validity = validityOf(fields[3]);
    if (!validity) {
        setError(error, updateError("the summary's validity is not a positive number of seconds"));
        return std::nullopt;
    }
    summary.validity = *validity;
    return summary;
}

bool QVCurrencyConversionFileManager::performSynchroneousUpdateAtStartUp(bool atStartUp,
                                                                         platform::Error* error) {
    const std::string server = rateFileServer();
    if (server.empty()) {
        setError(error, updateError("no rate file server is configured (setting RateFileServer)"));
        return false;
    }
    {
        std::lock_guard guard(lock_);
        const double now = secondsSinceReferenceDate();
        if ((timeStartLatestPerformingUpdate_ != 0 && now - timeStartLatestPerformingUpdate_ < 5.0) ||
            currentlyPerformingAnUpdate_) {
            setError(error, updateError("an update is running or started less than 5 seconds ago",
                                        kUpdateNotStarted));
            return false;
        }
        timeStartLatestPerformingUpdate_ = now;
        currentlyPerformingAnUpdate_ = true;
    }

    // The downloads run without the lock: queries go on answering from the current file.
    const std::string base = server + "/currency/";
    const auto summaryUrl = platform::net::Url::parse(
        base + (atStartUp ? "currency_summary_startup.txt" : "currency_summary_ondemand.txt"));
    if (!summaryUrl) {
        setError(error, updateError("the rate file server \"" + server + "\" is not a URL"));
        return failUpdate();
    }
    const auto summaryBytes = dataFromUrlWithHTTPRequest(*summaryUrl, kSummaryLimit, error);
    if (!summaryBytes) return failUpdate();
    const auto summary = summaryOf(
        std::string_view(reinterpret_cast<const char*>(summaryBytes->data()), summaryBytes->size()), error);
    if (!summary) return failUpdate();
    const std::string& name = summary->name;
    const auto archiveUrl = platform::net::Url::parse(base + name + ".zip");
    if (!archiveUrl) return failUpdate();
    const auto archive = dataFromUrlWithHTTPRequest(*archiveUrl, kArchiveLimit, error);
    if (!archive) return failUpdate();

    const std::string memberName = name + ".cpi";
    ZipArchive zip;
    std::optional<std::vector<std::uint8_t>> member;
    if (zip.UnzipOpenFromData(*archive)) member = zip.UnzipFileToData(memberName, kMemberLimit);
    if (!member) {
        setError(error, updateError("the archive holds no valid rate file \"" + memberName + "\""));
        return failUpdate();
    }
    // A damaged or wild file would answer every currency query wrongly, or not at all, until the next
    // update: it must read as well as the shipped one does.
    const auto shipped = platform::Bundle::mainBundle().mappedResource(kShippedFileName, kShippedFileType);
    if (auto refusal =
            rateFileImplausibility(*member, shipped ? shipped->span() : std::span<const std::uint8_t>())) {
        setError(error, updateError(*refusal));
        return failUpdate();
    }

    std::unique_lock guard(lock_);
    if (auto refusal = rateFileDateProblem(*member, currentBytes(),
                                           shipped ? shipped->span() : std::span<const std::uint8_t>(),
                                           platform::Clock::currentDate())) {
        setError(error, updateError(*refusal));
        guard.unlock();
        return failUpdate();
    }
    if (!createConversionCollectionDirectory(error)) {
        guard.unlock();
        return failUpdate();
    }
    // The files are installed under the folder's lock, which every writer of them holds; another process
    // installing a file now is not waited for. What installs killed midway left goes first.
    const platform::OwnFolder store = rateFolder();
    const platform::FolderLock folderLock = store.lockIfFree();
    if (!folderLock.held()) {
        setError(error, updateError("another process is installing a rate file in " + store.path().string(),
                                    kUpdateNotStarted));
        guard.unlock();
        return failUpdate();
    }
    // A temporary file and a rename: a query still reading the old mapping keeps its bytes.
    std::string message;
    if (!store.write(memberName,
                     std::string_view(reinterpret_cast<const char*>(member->data()), member->size()),
                     &message)) {
        setError(error, fileError(message));
        guard.unlock();
        return failUpdate();
    }
    if (!filename_) readConfigurationFile();
    filename_ = memberName;
    expirationDate_ = dateAfter(platform::Clock::currentDate(), summary->validity);
    bool installed = writeConfigurationFile(error);
    if (installed) {
        mappedData_.reset();
        installed = tryLoading();
        // The file replaced goes, and so does any an install killed before this point left: every
        // rate file but the current one, under the folder's lock.
        for (const std::string& name : store.names())
            if (name.ends_with(".cpi") && name != memberName) store.remove(name);
    }
    currentlyPerformingAnUpdate_ = false;
    return installed;
}
