// feedback: the feedback client from the terminal, against the issue tracker named by the settings
// QV_FEEDBACK_URL, QV_FEEDBACK_PROJECT and QV_FEEDBACK_API_KEY ("FeedbackURL", "FeedbackProject",
// "FeedbackAPIKey" in services.plist).
//
//   feedback send TEXT [--attach FILE]...   queue a new issue (.png pictures, .aac voice notes) and send it
//   feedback inbox                          ask the tracker for replies, then list the issues and comments
//   feedback queue                          the items waiting to be sent, and those set aside
//   feedback retry                          send what waits, the items set aside included
//   feedback crashes                        offer the reports of earlier crashes (No / Yes / Always)
//
// send waits at most 40 seconds for the tracker, inbox 30 (for its ping and the uploads the ping's
// answer starts); whatever the tracker does, the program then ends, and an upload cut short (by the
// bound, Ctrl-C or SIGTERM) goes back to the outbox for the next flush. send thanks only once the
// tracker took the feedback; text that is not UTF-8 is refused, and so is feedback the outbox cannot
// keep (a queue folder that cannot be written, a full disk, attachments past what one item holds):
// nothing is queued then, and a crash report stays in its cache. An item the tracker refuses for good
// (a 4xx answer about the item itself) is set aside, listed by queue and sent again only by retry; one
// refused for its project or API key waits for the next flush. A reply of
// the tracker past 4 MB (after gzip) counts as no answer, and the tracker's text is printed without
// control characters. The crash question takes a button's number or title, or y/yes/o/oui, n/no/non,
// a/always/toujours; any other answer, or none, keeps the reports for the next time.
// A send stopped while another process holds the outbox keeps the text there: the next run that finds the
// outbox free queues it. An item another process sent counts as sent.
// An outbox whose index cannot be read for now (permission, descriptors) is left as it is: nothing is
// queued, listed or sent from it in that run, and one line says why.
// Exit status 0 when done; 1 when what the command queued stays queued or was refused, the tracker did
// not answer, or the inbox or the outbox's index could not be read; 2 on bad use; 128 and the signal's
// number when a signal ended it.
#include "feedback/FC.h"
#include "feedback/FCCrashReporting.h"
#include "feedback/FCIssueStore.h"
#include "feedback/FCPing.h"
#include "feedback/FCRequestQueue.h"
#include "feedback/FCTransport.h"
#include "model/services/QVServiceSettings.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Text.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"
#include "startup/StandardStreams.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr programs::Option kOptions[] = {
    programs::text("attach", "FILE", "attach a picture (.png) or a voice note (.aac); may be repeated"),
};

constexpr programs::Command kCommands[] = {
    {.name = "send", .operands = "TEXT", .options = "attach", .help = "queue a new issue and send it"},
    {.name = "inbox", .help = "ask the tracker for replies, then list the issues and comments"},
    {.name = "queue", .help = "the items waiting to be sent, and those set aside"},
    {.name = "retry", .help = "send what waits, the items set aside included"},
    {.name = "crashes", .help = "offer the reports of earlier crashes (No / Yes / Always)"},
};

constexpr programs::CommandLine kCommandLine{
    .name = "feedback",
    .description = R"(The feedback client from the terminal, against the issue tracker named by the
settings QV_FEEDBACK_URL, QV_FEEDBACK_PROJECT and QV_FEEDBACK_API_KEY
("FeedbackURL", "FeedbackProject", "FeedbackAPIKey" in services.plist).)",
    .options = kOptions,
    .commands = kCommands,
    .epilogue = R"(send waits at most 40 seconds for the tracker, inbox and retry 30; an upload cut
short goes back to the outbox for the next flush. Feedback the outbox cannot
keep (its folder cannot be written, the disk is full, the attachments come to
more than one item holds) is refused and nothing is queued; a send stopped
while another process holds the outbox keeps the text in it for the next run.
Each item is sent once, by the one process that claims it. An item the tracker
refuses for good is set aside: queue lists it, retry sends it again. One refused
for its project or API key waits; retry sends it once the settings are right.
The crash question takes a button's number or title, or y/yes/o/oui, n/no/non,
a/always/toujours; any other answer, or none, keeps the reports for the next
time; a report the outbox cannot keep stays in the crash cache.

Exit status:
  0  done
  1  something stays queued or could not be queued, the tracker did not answer,
     or a file, the inbox, the outbox's index or standard input could not be read
  2  usage error, or no tracker address set)",
};

// Pictures and voice notes from a phone's screen and microphone: a few megabytes.
constexpr std::size_t kLargestAttachment = 16u * 1024 * 1024;

// The errno of a read of standard input that failed while an alert asked a question; 0 when none did.
int inputFailure = 0;

// What a signal that ends the command leaves, said after "feedback: stopped; ".
std::string stoppedNote = "what was on its way goes with the next flush";

// The signal (SIGINT, SIGTERM) that cut the command short; 0 while none came.
int endedBy() {
    return programs::Program::endedBy();
}

const char* stateName(int state) {
    switch (state) {
        case FCRequestQueue::kStatusQueued:
            return "queued";
        case FCRequestQueue::kStatusStarted:
            return "sending";
        case FCRequestQueue::kStatusFailed:
            return "failed, due again";
        case FCRequestQueue::kStatusGivenUp:
            return "given up";
    }
    return "?";
}

// Runs the main loop until condition holds, seconds have passed or a signal asked the program to end.
bool runUntil(const std::function<bool()>& condition, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto& loop = platform::RunLoop::main();
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline || endedBy()) return false;
        loop.runUntil(platform::Clock::now() + std::chrono::milliseconds(50));
    }
    return true;
}

// The ids of the items in the outbox.
std::set<std::string> queuedItems() {
    std::set<std::string> ids;
    for (const auto& [id, entry] : FCRequestQueue::sharedInstance().itemsInOutbox()) ids.insert(id);
    return ids;
}

// What became of the items a command queued. Refused: the tracker or the outbox would not take them, and
// the command said why.
enum class Delivery { Taken, Waiting, Refused, Interrupted };

// Flushes and waits until the uploads it started have their answers; what became of items: taken
// only when the tracker answered for every one. Items queued earlier go too, but their fate is not the
// command's.
Delivery flushAndWait(const std::set<std::string>& items, int seconds = 40) {
    auto& queue = FCRequestQueue::sharedInstance();
    queue.flushQueue();
    // A failed upload goes back to "failed, due again": wait for the states to settle.
    if (!runUntil([&queue] { return !queue.isFlushing(); }, seconds) && !endedBy())
        std::cerr << "feedback: the tracker did not answer within " << seconds << " seconds\n";
    if (endedBy()) return Delivery::Interrupted;
    Delivery delivery = Delivery::Taken;
    std::optional<int> credentials;
    for (const auto& id : items) {
        if (const auto refused = queue.refusedStatusFor(id)) {
            std::cerr << "feedback: the tracker refused it (status " << *refused
                      << "); it is set aside (see feedback queue)\n";
            return Delivery::Refused;
        }
        if (queue.wasKeptUnreadable(id)) {
            std::cerr << "feedback: item " << id
                      << " could not be read back from the outbox and was not sent; "
                      << "its file is kept in " << queue.getQueueDirPath().string() << "\n";
            return Delivery::Refused;
        }
        // Gone from the outbox: the tracker took it, from this process or another.
        if (queue.wasTaken(id) || queue.requestStatusFor(id) == FCRequestQueue::kStatusNotStored) continue;
        if (!credentials) credentials = queue.credentialsRefusedFor(id);
        delivery = Delivery::Waiting;
    }
    if (credentials) {
        std::cerr << "feedback: the tracker refused the project or API key (status " << *credentials
                  << "); the feedback waits in the outbox: set QV_FEEDBACK_PROJECT and QV_FEEDBACK_API_KEY "
                     "right, then run feedback retry\n";
        return Delivery::Refused;
    }
    return delivery;
}

// The attachment of a file; nullopt with *error when it cannot be read.
std::optional<FCAttachmentItem> attachment(const std::string& path, std::string* error) {
    const auto contents = platform::readRegularFile(path, kLargestAttachment, error);
    if (!contents) return std::nullopt;
    platform::Value::Data bytes(contents->begin(), contents->end());
    const auto extension = std::filesystem::path(path).extension().string();
    if (extension == ".png")
        return FCAttachmentItem("screenshot", std::move(bytes), FCAttachmentItem::kImage, "image/png",
                                "screenshot-%d.png");
    if (extension == ".aac")
        return FCAttachmentItem("recording", std::move(bytes), FCAttachmentItem::kVoiceNote, "audio/aac",
                                "recording-%d.aac");
    *error = path + ": neither a picture (.png) nor a voice note (.aac)";
    return std::nullopt;
}

// The button an answer typed on the terminal names: its number, its title (any case), or a word of
// yes, no or always in English or French for the button of that title; nullopt for anything else.
std::optional<int> buttonFor(const platform::Alert& alert, std::string answer) {
    const auto lower = [](std::string text) {
        for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const auto first = answer.find_first_not_of(" \t\r");
    const auto last = answer.find_last_not_of(" \t\r");
    answer = first == std::string::npos ? "" : lower(answer.substr(first, last - first + 1));
    if (answer.empty()) return std::nullopt;
    const auto& buttons = alert.buttonTitles();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (answer == std::to_string(i) || answer == lower(buttons[i])) return static_cast<int>(i);
    static const std::vector<std::pair<const char*, std::vector<std::string>>> kWords = {
        {"Yes", {"y", "yes", "o", "oui"}},
        {"No", {"n", "no", "non"}},
        {"Always", {"a", "always", "toujours"}}};
    for (const auto& [key, words] : kWords) {
        if (std::find(words.begin(), words.end(), answer) == words.end()) continue;
        const auto title = platform::Bundle::mainBundle().localizedString(key, key, "FCLocalizable");
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] == title) return static_cast<int>(i);
    }
    return std::nullopt;
}

// Why the inbox does not hold the issue of the item the tracker took (its file could not take it: a
// full disk, say); nullopt when it does.
std::optional<std::string> unrecorded(const std::string& itemId) {
    const std::string inbox = "the inbox " + (FC::instance().dataDirPath() / "issues.db").string();
    auto* store = FCIssueStore::instance();
    if (!store) return inbox + " cannot be opened";
    if (store->issueExistsIssueByUUID(itemId)) return std::nullopt;
    return inbox + " could not record it" + (store->lastFailure() ? ": " + *store->lastFailure() : "");
}

// Says in one line that the inbox could not be read (another process holds its database past the
// wait, or its file cannot be opened), and why; false.
bool inboxUnreadable(FCIssueStore* store) {
    const std::string why = store ? store->lastFailure().value_or("") : FCIssueStore::openFailure();
    std::cerr << "feedback: could not read the inbox "
              << (FC::instance().dataDirPath() / "issues.db").string() << (why.empty() ? "" : ": " + why)
              << "\n";
    return false;
}

// Prints the inbox; false, said in one line, when it could not be read: never "no issues" then.
bool printInbox() {
    auto* store = FCIssueStore::instance();
    const auto issues = store ? store->issueCount() : std::nullopt;
    if (!issues) return inboxUnreadable(store);
    if (*issues == 0) {
        std::cout << "no issues\n";
        return true;
    }
    const auto count = static_cast<unsigned>(*issues);
    for (unsigned i = 0; i < count; ++i) {
        const auto issue = store->newIssueAtIndex(i);
        if (!issue) continue;
        // Every text here is the tracker's: it reaches the terminal without its control characters.
        using platform::printableText;
        std::cout << printableText(issue->key()) << "  " << printableText(issue->summary()) << "\n";
        for (const auto& comment : store->loadCommentsFor(*issue))
            std::cout << "    " << printableText(comment.author()) << ": " << printableText(comment.body())
                      << "\n";
    }
    return true;
}

// The command itself, with the facade configured and the attachments read.
int runCommand(const programs::CommandLine::Arguments& arguments, std::vector<FCAttachmentItem> attachments) {
    auto& fc = FC::instance();
    auto& queue = FCRequestQueue::sharedInstance();
    const std::string_view command = arguments.command();
    if (command == "send") {
        const std::string text(arguments.operands()[0]);
        // Text the tracker cannot read would never be taken.
        if (!platform::isValidUtf8(text)) {
            std::cerr << "feedback: the text is not UTF-8; nothing was queued\n";
            return 2;
        }
        const auto summary = text.substr(0, text.find('\n'));
        auto& transport = static_cast<FCIssueTransport&>(queue.issueTransport());
        // Thanked once the tracker took it, not before.
        std::string error;
        auto added = FCRequestQueue::Added::Refused;
        const auto item = transport.queueIssue(summary, text, attachments, &error, &added);
        if (!item) {
            // Stopped while it waited for the outbox: main says so, and whether the text is kept.
            if (added == FCRequestQueue::Added::KeptForLater)
                stoppedNote =
                    "your feedback is kept in the outbox and is queued once no other process holds it";
            else if (endedBy())
                stoppedNote = "nothing was queued: " + error;
            else
                std::cerr << "feedback: " << error << "; nothing was queued or sent\n";
            return 1;
        }
        const Delivery delivery = flushAndWait({*item});
        if (delivery == Delivery::Taken) {
            transport.sayThankYou();
            // The tracker has it, but replies are shown only for what the inbox holds.
            if (const auto why = unrecorded(*item))
                std::cerr << "feedback: sent, but its replies will not be seen here: " << *why << "\n";
            printInbox();
            return 0;
        }
        if (delivery == Delivery::Waiting)
            std::cout << "queued: the tracker did not take it yet; it goes with the next flush\n";
        return 1;
    }
    if (command == "inbox") {
        auto* store = FCIssueStore::instance();
        const auto issues = store ? store->issueCount() : std::nullopt;
        if (!issues) return inboxUnreadable(store) ? 0 : 1;
        // Set by the ping's answer; the observer, which stays registered, owns it.
        const auto answered = std::make_shared<bool>(false);
        platform::NotificationCenter::defaultCenter().addObserver(
            kFCReceivedCommentsNotification, nullptr,
            [answered](const platform::Notification&) { *answered = true; });
        bool timedOut = false;
        if (*issues > 0) {
            fc.pinger()->sendPing();
            // The ping's answer flushes the outbox: its uploads are waited for too, since one cut short
            // after the tracker took it would be sent again.
            timedOut = !runUntil([&] { return !fc.pinger()->waitingForAnswer() && !queue.isFlushing(); }, 30);
            if (timedOut && !endedBy())
                std::cerr << "feedback: the tracker did not answer within 30 seconds\n";
            else if (!*answered)
                std::cerr << "feedback: no new answer from the tracker\n";
        }
        if (!printInbox()) return 1;
        return !timedOut && (*answered || *issues == 0) ? 0 : 1;
    }
    if (command == "queue") {
        const auto list = queue.itemsInOutbox();
        // Nothing is known of an index that cannot be read: the log's line said why.
        if (!queue.indexFailure().empty()) return 1;
        if (list.empty()) std::cout << "nothing queued\n";
        bool setAside = false;
        for (const auto& [id, entry] : list) {
            if (endedBy()) return 1;
            const auto item = queue.getItem(id);
            const int state = static_cast<int>(entry["sentStatus"].toInteger());
            setAside = setAside || state == FCRequestQueue::kStatusGivenUp;
            // Left "sending" by a process that ended: due again.
            std::string status = state == FCRequestQueue::kStatusStarted && !queue.isBeingSent(id)
                                     ? "cut short, due again"
                                     : stateName(state);
            if (const auto refused = queue.refusedStatusFor(id))
                status = "set aside: the tracker refused it (status " + std::to_string(*refused) + ")";
            else if (const auto credentials = queue.credentialsRefusedFor(id))
                status = "waiting: the tracker refused the project or API key (status " +
                         std::to_string(*credentials) + ")";
            std::cout << id << "  " << (item ? platform::printableText(item->type()) : std::string("?"))
                      << "  " << status << ", " << queue.numAttemptsFor(id) << " attempts\n";
        }
        if (setAside) std::cout << "feedback retry sends the items set aside again\n";
        return 0;
    }
    if (command == "retry") {
        queue.retryItemsSetAside();
        const auto items = queuedItems();
        if (!queue.indexFailure().empty()) return 1;
        if (items.empty()) {
            std::cout << "nothing queued\n";
            return 0;
        }
        const Delivery delivery = flushAndWait(items, 30);
        if (delivery == Delivery::Taken) {
            std::cout << "sent: " << items.size() << (items.size() == 1 ? " item\n" : " items\n");
            return 0;
        }
        if (delivery == Delivery::Waiting)
            std::cout << "queued: the tracker did not take everything yet; it goes with the next flush\n";
        return 1;
    }
    if (command == "crashes") {
        auto* reporter = CrashReporter::sharedCrashReporter();
        const bool notCached = reporter && reporter->cachingFailure();
        if (notCached) std::cerr << "feedback: " << *reporter->cachingFailure() << "; it stays there\n";
        if (!reporter || !reporter->hasPendingCrashReport()) {
            if (!notCached) std::cout << "no crash reports\n";
            return notCached ? 1 : 0;
        }
        fc.crashSender()->promptThenMaybeSendCrashReports();
        for (const auto& [report, reason] : fc.crashSender()->unqueued())
            std::cerr << "feedback: " << reason << "; the crash report stays in " << report.string() << "\n";
        const auto& queued = fc.crashSender()->queued();
        const bool taken = flushAndWait({queued.begin(), queued.end()}) == Delivery::Taken;
        return taken && !notCached && fc.crashSender()->unqueued().empty() ? 0 : 1;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    // Ctrl-C or SIGTERM end the command, and the shut-down below puts back whatever was on its way
    // instead of leaving it "sending".
    const programs::Program program("feedback", {.endSignals = true});
    const std::string command(arguments.command());
    // Every file is read before anything is queued: a send goes whole or not at all.
    std::vector<FCAttachmentItem> attachments;
    std::size_t attached = 0;
    for (const auto path : arguments.texts("attach")) {
        std::string error;
        auto item = attachment(std::string(path), &error);
        if (!item) return program.fail(error);
        // An item is read back whole before its upload: one that could not be is refused here.
        attached += item->data().size();
        if (attached > FCQueueItem::kMaxAttachmentBytes)
            return program.fail("the attachments come to more than the " +
                                std::to_string(FCQueueItem::kMaxAttachmentBytes >> 20) +
                                " MB one item may hold; nothing was queued");
        attachments.push_back(std::move(*item));
    }

    const auto url = QVServiceSettings::stringForKey("FeedbackURL", "QV_FEEDBACK_URL", "");
    if (url.empty()) {
        return program.fail("no tracker address; set QV_FEEDBACK_URL (or \"FeedbackURL\" in " +
                                QVServiceSettings::filePath().string() + ")",
                            2);
    }
    FCOptions options;
    options.setUrl(url);
    options.setProjectKey(
        QVServiceSettings::stringForKey("FeedbackProject", "QV_FEEDBACK_PROJECT", "ZERIRAZURIZIVA"));
    options.setApiKey(QVServiceSettings::stringForKey("FeedbackAPIKey", "QV_FEEDBACK_API_KEY", ""));
    options.setCrashReportingEnabled(command == "crashes");

    // Alerts are asked on the terminal. An answer that names no button leaves the alert unanswered:
    // whatever it asks about stays as it is.
    platform::Alert::setPresenter([](const std::shared_ptr<platform::Alert>& alert) {
        std::cout << alert->title() << ": " << alert->message() << "\n";
        const auto& buttons = alert->buttonTitles();
        if (buttons.size() <= 1) {
            alert->dismissWithClickedButtonIndex(0);
            return;
        }
        for (std::size_t i = 0; i < buttons.size(); ++i) std::cout << "  " << i << ") " << buttons[i] << "\n";
        std::cout << "? " << std::flush;
        const auto answer = programs::readAnswer();
        using Read = programs::Answer::Read;
        if (answer.read == Read::Failed || answer.read == Read::Stopped) {
            // Not an answer: the question stays for the next time, and the command fails.
            inputFailure = answer.error;
            std::cout << "\n";
            return;
        }
        const auto index = answer.read == Read::Line ? buttonFor(*alert, answer.text) : std::nullopt;
        if (!index) {
            std::cout << "\nno answer: asked again next time\n";
            return;
        }
        alert->dismissWithClickedButtonIndex(*index);
    });
    FC::instance().configureWithOptions(options);
    // Runs before main returns, while the network layer is still there: the ping and the uploads on
    // their way are cancelled and waited for, and an item cut short goes back to the outbox.
    struct ShutDown {
        ~ShutDown() {
            FC::instance().shutDown();
            // A failure is said here, while its reason is known.
            programs::standardOutputFlushed();
        }
    } shutDown;

    // Memory running out ends the command, not the program: the shut-down above still puts back
    // whatever was on its way.
    try {
        const int status = runCommand(arguments, std::move(attachments));
        if (endedBy()) {
            std::cerr << "feedback: stopped; " << stoppedNote << "\n";
            return programs::Program::endStatus();
        }
        if (inputFailure != 0) return program.fail(programs::standardInputFailure(inputFailure));
        return status;
    } catch (const std::bad_alloc&) {
        return program.fail("not enough memory");
    }
}
