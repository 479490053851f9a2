// The one store of drafts: what a person wrote in a composer and did not send (a mail of the mail
// sheet, MailComposeViewController.h; a message or a reply of the feedback composer), kept as a
// message file (MailMessage.h: its text as the body, what was attached as parts) in the drafts folder
// (Outbox.h). Each draft carries what its composer was opened for, its purpose ("result", "support",
// "feedback"...), and only a composer of the same purpose takes it up again.
//
// DraftKeeper is what a composer holds to keep what the person typed when it ends without their
// choice (the application quits, or the composer goes): once per change, so that a quit followed by
// the composer's going writes (and says) it once.
#pragma once

#include "platform/Error.h"
#include "ui/services/MailMessage.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::ui {

struct Draft {
    std::filesystem::path file;
    MailMessage message;
};

// The drafts of purpose, newest first (by the time each was written, then by name). A file that reads
// as no message is left where it is, and said in the log.
std::vector<Draft> draftsOfPurpose(std::string_view purpose);
// The draft in file; nullopt (said in the log) when it reads as no message.
std::optional<MailMessage> readDraft(const std::filesystem::path& file);
// Writes draft (its draftPurpose set) over file when given, else as a new file of the drafts folder:
// the file's path, or why it could not be written. A draft the store could not read back (past
// kLongestMailFile or kMostMailParts) is refused, the file it would replace kept as it was.
std::variant<std::filesystem::path, Error> writeDraft(const MailMessage& draft,
                                                      const std::optional<std::filesystem::path>& file);
// Removes a draft's file: it was sent, deleted, or taken up in another.
void removeDraft(const std::filesystem::path& file);

class DraftKeeper {
public:
    // What is to be kept, asked when it is: the draft to write, nullopt when there is nothing to keep.
    // keep writes it through writeDraft, over the file it wrote last.
    using Unsent = std::function<std::optional<MailMessage>()>;
    // Called by keep whenever the store holds what is unsent as it stands (written now, unchanged since
    // it was, or no draft at all when nothing is left of it): what the draft was taken from may go.
    using Kept = std::function<void()>;
    // what: the kind of text in the log line ("mail", "feedback").
    DraftKeeper(std::string what, Unsent unsent, Kept kept = {});
    ~DraftKeeper();
    DraftKeeper(const DraftKeeper&) = delete;
    DraftKeeper& operator=(const DraftKeeper&) = delete;

    // Keeps what is unsent as a draft, with one line in the log, unless that very draft was kept last
    // (nothing changed since): then nothing is written or said. The owner calls it as it goes (its
    // own destructor), and the keeper on the application's quit.
    void keep();
    // The draft file written last (or given: a draft the composer was opened from), if any.
    const std::optional<std::filesystem::path>& file() const { return file_; }
    void setFile(std::optional<std::filesystem::path> file);
    // The composer wrote or removed the draft itself (Save, Send): the next keep starts afresh.
    void forget() { kept_.clear(); }

private:
    std::string what_;
    Unsent unsent_;
    Kept onKept_;
    std::optional<std::filesystem::path> file_;
    std::string kept_;  // what the last keep wrote, without its date and identifier (empty: none)
};

}  // namespace platform::ui
