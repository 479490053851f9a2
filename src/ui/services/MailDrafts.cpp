#include "ui/services/MailDrafts.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "ui/services/Outbox.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace platform::ui {
namespace {

// The files of the drafts folder, newest first, by the time each was written (then by name).
std::vector<std::filesystem::path> draftFilesNewestFirst() {
    struct Written {
        std::filesystem::file_time_type time;
        std::filesystem::path path;
    };
    std::vector<Written> files;
    std::error_code ec;
    // What is no file of ours at a draft's name is set aside when read, so it is listed as the files are.
    const OwnFolder drafts = messageFolder(mailDraftsFolder());
    for (const std::string& name : drafts.names()) {
        if (!name.ends_with(".eml")) continue;
        const std::filesystem::path path = drafts.file(name);
        files.push_back({std::filesystem::last_write_time(path, ec), path});
    }
    std::sort(files.begin(), files.end(), [](const Written& a, const Written& b) {
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    std::vector<std::filesystem::path> paths;
    for (auto& file : files) paths.push_back(std::move(file.path));
    return paths;
}

bool isBlankText(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// Nothing a person would miss: no text, no recipient, nothing attached.
bool isBlankDraft(const MailMessage& draft) {
    return isBlankText(draft.subject) && isBlankText(draft.body) && draft.to.empty() && draft.cc.empty() &&
           draft.attachments.empty();
}

// The draft as written, but for what each writing stamps anew (its date and identifier).
std::string contentOf(MailMessage draft) {
    draft.date = {};
    draft.messageId.clear();
    return formatMailMessage(draft);
}

}  // namespace

std::optional<MailMessage> readDraft(const std::filesystem::path& file) {
    const auto read = messageFolder(file.parent_path()).read(file.filename().string(), kLongestMailFile);
    auto draft = read.found == OwnFolder::Found::File ? parseMailMessage(read.bytes) : std::nullopt;
    // What was set aside was said there.
    if (!draft && read.found == OwnFolder::Found::Unreadable)
        log(LogLevel::Warning, "mail: a draft that cannot be read now is left as it is: " + read.why);
    else if (!draft && read.found != OwnFolder::Found::SetAside)
        log(LogLevel::Warning, "mail: a draft that reads as no message is left as it is: " + file.string());
    return draft;
}

std::vector<Draft> draftsOfPurpose(std::string_view purpose) {
    std::vector<Draft> drafts;
    for (auto& path : draftFilesNewestFirst()) {
        auto message = readDraft(path);
        if (message && message->draftPurpose == purpose)
            drafts.push_back({std::move(path), std::move(*message)});
    }
    return drafts;
}

std::variant<std::filesystem::path, Error> writeDraft(const MailMessage& draft,
                                                      const std::optional<std::filesystem::path>& file) {
    const std::string bytes = formatMailMessage(draft);
    // What the store could not read back is no draft: the person would lose it at the next look.
    if (bytes.size() > kLongestMailFile || draft.attachments.size() + 1 > kMostMailParts)
        return Error(kPosixErrorDomain, EFBIG, "the draft is too large to be read back");
    // A draft opened again is written over, not copied.
    return file ? writeMessageFile(file->parent_path(), file->filename().string(), bytes)
                : writeNewMessageFile(mailDraftsFolder(), "eml", bytes);
}

void removeDraft(const std::filesystem::path& file) {
    messageFolder(file.parent_path()).remove(file.filename().string());
}

DraftKeeper::DraftKeeper(std::string what, Unsent unsent, Kept kept)
    : what_(std::move(what)), unsent_(std::move(unsent)), onKept_(std::move(kept)) {
    NotificationCenter::defaultCenter().addObserver(
        kApplicationWillTerminateNotification, nullptr, [this](const Notification&) { keep(); }, this);
}

DraftKeeper::~DraftKeeper() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

void DraftKeeper::setFile(std::optional<std::filesystem::path> file) {
    file_ = std::move(file);
    kept_.clear();
}

void DraftKeeper::keep() {
    const std::optional<MailMessage> draft = unsent_();
    if (!draft) return;
    if (isBlankDraft(*draft)) {
        // Everything typed was taken away: no draft is left of it.
        if (file_) removeDraft(*file_);
        setFile(std::nullopt);
        if (onKept_) onKept_();
        return;
    }
    std::string content = contentOf(*draft);
    if (!file_ || content != kept_) {
        auto written = writeDraft(*draft, file_);
        if (const auto* error = std::get_if<Error>(&written)) {
            log(LogLevel::Error,
                what_ + ": the unsent " + what_ + " cannot be kept: " + error->debugDescription());
            return;
        }
        file_ = std::get<std::filesystem::path>(written);
        kept_ = std::move(content);
        log(LogLevel::Info, what_ + ": the unsent " + what_ + " is kept as a draft: " + file_->string());
    }
    if (onKept_) onKept_();
}

}  // namespace platform::ui
