// feedback: the feedback client from the terminal, against the issue tracker named by the settings
// QV_FEEDBACK_URL, QV_FEEDBACK_PROJECT and QV_FEEDBACK_API_KEY ("FeedbackURL", "FeedbackProject",
// "FeedbackAPIKey" in services.plist).
//
//   feedback send TEXT [--attach FILE]...   queue a new issue (.png pictures, .aac voice notes) and send it
//   feedback inbox                          ask the tracker for replies, then list the issues and comments
//   feedback queue                          the items waiting to be sent
//   feedback crashes                        offer the reports of earlier crashes (No / Yes / Always)
//
// Exit status 0 when done; 1 when something stays queued or the tracker did not answer; 2 on bad use.
#include "feedback/FC.h"
#include "feedback/FCCrashReporting.h"
#include "feedback/FCIssueStore.h"
#include "feedback/FCPing.h"
#include "feedback/FCRequestQueue.h"
#include "feedback/FCTransport.h"
#include "model/services/QVServiceSettings.h"
#include "platform/Alert.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "programs/support/Program.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage() {
    std::cerr << "usage: feedback send TEXT [--attach FILE]... | inbox | queue | crashes\n";
    return 2;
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

// Items that a flush would still start or that are on their way.
int pendingCount() {
    int count = 0;
    for (const auto& [id, entry] : FCRequestQueue::sharedInstance().getQueueList()) {
        const auto state = entry["sentStatus"].toInteger();
        count += state == FCRequestQueue::kStatusQueued || state == FCRequestQueue::kStatusStarted;
    }
    return count;
}

// Runs the main loop until condition holds or seconds have passed.
bool runUntil(const std::function<bool()>& condition, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto& loop = platform::RunLoop::main();
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        loop.runUntil(platform::Clock::now() + std::chrono::milliseconds(50));
    }
    return true;
}

// Flushes and waits until nothing is queued or on its way; false when something stays.
bool flushAndWait() {
    FCRequestQueue::sharedInstance().flushQueue();
    // A failed upload goes back to "failed, due again": wait for the states to settle.
    runUntil([] { return pendingCount() == 0; }, 40);
    return pendingCount() == 0 && FCRequestQueue::sharedInstance().getQueueList().empty();
}

std::optional<FCAttachmentItem> attachment(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    platform::Value::Data bytes((std::istreambuf_iterator<char>(in)), {});
    const auto extension = std::filesystem::path(path).extension().string();
    if (extension == ".png")
        return FCAttachmentItem("screenshot", std::move(bytes), FCAttachmentItem::kImage, "image/png",
                                "screenshot-%d.png");
    if (extension == ".aac")
        return FCAttachmentItem("recording", std::move(bytes), FCAttachmentItem::kVoiceNote, "audio/aac",
                                "recording-%d.aac");
    return std::nullopt;
}

void printInbox() {
    auto* store = FCIssueStore::instance();
    if (!store || store->count() == 0) {
        std::cout << "no issues\n";
        return;
    }
    const auto count = static_cast<unsigned>(store->count());
    for (unsigned i = 0; i < count; ++i) {
        const auto issue = store->newIssueAtIndex(i);
        if (!issue) continue;
        std::cout << issue->key() << "  " << issue->summary() << "\n";
        for (const auto& comment : store->loadCommentsFor(*issue))
            std::cout << "    " << comment.author() << ": " << comment.body() << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const programs::Program program("feedback");
    if (argc < 2) return usage();
    const std::string command = argv[1];

    const auto url = QVServiceSettings::stringForKey("FeedbackURL", "QV_FEEDBACK_URL", "");
    if (url.empty()) {
        std::cerr << "feedback: no tracker address; set QV_FEEDBACK_URL (or \"FeedbackURL\" in "
                  << QVServiceSettings::filePath().string() << ")\n";
        return 2;
    }
    FCOptions options;
    options.setUrl(url);
    options.setProjectKey(
        QVServiceSettings::stringForKey("FeedbackProject", "QV_FEEDBACK_PROJECT", "ZERIRAZURIZIVA"));
    options.setApiKey(QVServiceSettings::stringForKey("FeedbackAPIKey", "QV_FEEDBACK_API_KEY", ""));
    options.setCrashReportingEnabled(command == "crashes");

    // Alerts are asked on the terminal: the buttons by number, end of input meaning the cancel button.
    platform::Alert::setPresenter([](const std::shared_ptr<platform::Alert>& alert) {
        std::cout << alert->title() << ": " << alert->message() << "\n";
        const auto& buttons = alert->buttonTitles();
        if (buttons.size() <= 1) {
            alert->dismissWithClickedButtonIndex(0);
            return;
        }
        for (std::size_t i = 0; i < buttons.size(); ++i) std::cout << "  " << i << ") " << buttons[i] << "\n";
        std::cout << "? " << std::flush;
        std::string answer;
        int index = alert->cancelButtonIndex();
        if (std::getline(std::cin, answer)) {
            for (std::size_t i = 0; i < buttons.size(); ++i)
                if (answer == std::to_string(i) || answer == buttons[i]) index = static_cast<int>(i);
        }
        alert->dismissWithClickedButtonIndex(index);
    });
    auto& fc = FC::instance();
    fc.configureWithOptions(options);
    auto& queue = FCRequestQueue::sharedInstance();

    if (command == "send") {
        if (argc < 3) return usage();
        const std::string text = argv[2];
        std::vector<FCAttachmentItem> attachments;
        for (int i = 3; i < argc; ++i) {
            if (std::string(argv[i]) != "--attach" || i + 1 >= argc) return usage();
            auto item = attachment(argv[++i]);
            if (!item) {
                std::cerr << "feedback: cannot attach " << argv[i] << " (a readable .png or .aac file)\n";
                return 2;
            }
            attachments.push_back(std::move(*item));
        }
        const auto summary = text.substr(0, text.find('\n'));
        static_cast<FCIssueTransport&>(queue.issueTransport()).send(summary, text, attachments);
        if (!flushAndWait()) {
            std::cout << "queued: the tracker did not take it yet; it goes with the next flush\n";
            return 1;
        }
        printInbox();
        return 0;
    }
    if (command == "inbox") {
        auto* store = FCIssueStore::instance();
        bool answered = false;
        platform::NotificationCenter::defaultCenter().addObserver(
            kFCReceivedCommentsNotification, nullptr,
            [&answered](const platform::Notification&) { answered = true; });
        if (store && store->count() > 0) {
            fc.pinger()->sendPing();
            if (!runUntil([&] { return answered; }, 30))
                std::cerr << "feedback: no new answer from the tracker\n";
        }
        printInbox();
        return answered || !store || store->count() == 0 ? 0 : 1;
    }
    if (command == "queue") {
        const auto list = queue.getQueueList();
        if (list.empty()) std::cout << "nothing queued\n";
        for (const auto& [id, entry] : list) {
            const auto item = queue.getItem(id);
            std::cout << id << "  " << (item ? item->type() : std::string("?")) << "  "
                      << stateName(static_cast<int>(entry["sentStatus"].toInteger())) << ", "
                      << entry["numAttempts"].toInteger() << " attempts\n";
        }
        return 0;
    }
    if (command == "crashes") {
        auto* reporter = CrashReporter::sharedCrashReporter();
        if (!reporter || !reporter->hasPendingCrashReport()) {
            std::cout << "no crash reports\n";
            return 0;
        }
        fc.crashSender()->promptThenMaybeSendCrashReports();
        return flushAndWait() ? 0 : 1;
    }
    return usage();
}
