// The fixture of the inbox screens' tests: the facade configured against a server on 127.0.0.1 with
// the inbox screens installed, a headless application whose window shows a plain host screen,
// drawn alerts, a phone at scale 1 in English and UTC, and helpers to fill the issue store and the
// send queue, to render the window and to compare it with a stored picture.
#pragma once

#include "../../FeedbackNetTesting.h"

#include "feedback/FCIssueStore.h"
#include "feedback/FCRequestQueue.h"
#include "feedback/FeedbackNotifications.h"
#include "feedback/ui/FCScreenFactory.h"
#include "platform/DateFormatter.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/controls/Label.h"
#include "ui/present/AlertPresenter.h"
#include "ui/present/Application.h"

#include <chrono>
#include <cstdlib>
#include <memory>

namespace inboxtesting {

using namespace platform::ui;
using namespace std::chrono_literals;

// English dates in UTC on a phone at scale 1, from before the facade is made to after it goes.
struct InboxSettings {
    InboxSettings() {
        platform::Locale::setCurrentIdentifier("en_US");
        platform::DateFormatter::setDefaultTimeZoneForTesting("UTC");
    }
    ~InboxSettings() {
        platform::Locale::setCurrentIdentifier("");
        platform::DateFormatter::setDefaultTimeZoneForTesting("");
    }
    platform::ui::DeviceProfileScope device{uitest::phone()};
};

// What the application shows under the feedback screens.
class HostScreen : public ViewController {
public:
    void viewDidLoad() override {
        view().setBackgroundColor(Color::rgba(0.93f, 0.90f, 0.80f));
        auto label = Label::create({20, 200, 280, 40});
        label->setText("The application");
        label->setTextAlignment(TextAlignment::Center);
        label->setBackgroundColor(Color::clear());
        view().addSubview(label);
    }
};

inline platform::Value::Date at(int day, int hour) {
    using namespace std::chrono;
    return sys_days{year{2026} / December / day} + hours(hour);
}

class InboxTest : private InboxSettings, public fctesting::FeedbackNetTest {
protected:
    InboxTest() {
        setReachable(false);  // the queue keeps what the tests put in it
        // The screens registered, the client starts again and makes its banner.
        FCScreenFactory::install();
        FC::instance().configureWithOptions(FCOptions(FC::instance().options()));
        app_ = std::make_unique<Application>(std::make_unique<ApplicationDelegate>());
        host_ = std::make_shared<HostScreen>();
        app_->setRootViewController(host_);
        alerts_ = std::make_unique<AlertPresenter>(app_->overlayView());
        alerts_->install();
    }
    ~InboxTest() override {
        for (const auto& alert : platform::Alert::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
        alerts_.reset();
        FC::resetForTesting();
        settle(0.1);
        app_.reset();
    }

    FCIssueStore& store() { return *FCIssueStore::instance(); }

    // An issue sent from this installation, its thread, and how its upload stands in the queue.
    enum class Sent { Yes, Queued, GivenUp };
    FCIssue addIssue(const std::string& key, const std::string& summary, const std::string& description,
                     platform::Value::Date updated, bool unread, Sent sent = Sent::Yes,
                     std::vector<FCComment> comments = {}) {
        std::string requestId = "request-" + key;
        if (sent != Sent::Yes) {
            auto item = queue().issueTransport().qeueItemWith(
                description, {}, {{"summary", platform::Value(summary)}}, std::nullopt);
            EXPECT_TRUE(queue().addItem(item));
            requestId = item.uuid();
            // Queuing recorded the issue as sent now; the test's own row replaces it.
            EXPECT_TRUE(store().database().executeUpdate("DELETE FROM issue WHERE uuid = ?", requestId));
            if (sent == Sent::GivenUp)
                queue().updateItem(requestId, FCRequestQueue::kStatusGivenUp, FCRequestQueue::kMaxAttempts);
        }
        FCIssue issue;
        issue.setKey(key);
        issue.setRequestId(requestId);
        issue.setSummary(summary);
        issue.setDescription(description);
        issue.setDateCreated(updated - 24h);
        issue.setDateUpdated(updated);
        issue.setHasUpdates(unread);
        EXPECT_TRUE(store().insertIssue(issue));
        for (const auto& comment : comments) EXPECT_TRUE(store().insertComment(comment, key));
        issue.comments() = std::move(comments);
        return issue;
    }

    static void settle(double seconds = 1) {
        platform::RunLoop::main().runUntil(
            platform::Clock::now() +
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)));
        Transaction::flush();
    }
    Window& window() { return app_->keyWindow(); }
    std::string dump() {
        Transaction::flush();
        return dumpTree(*window().rootView().layer(), mediaTime());
    }
    Bitmap draw(const std::string& name, float scale = 1) {
        Transaction::flush();
        Bitmap bitmap = render(*window().rootView().layer(), mediaTime(), scale);
        bitmap.writePNG(uitest::outputPath("feedback-" + name + ".png"));
        return bitmap;
    }
    // Compares with the stored picture of the same name.
    static void expectReference(const Bitmap& bitmap, const std::string& name) {
        uitest::expectMatchesReference(bitmap,
                                       testsupport::fixturesDir() / "feedback" / "screens" / (name + ".png"));
    }

    std::unique_ptr<Application> app_;
    std::shared_ptr<HostScreen> host_;
    std::unique_ptr<AlertPresenter> alerts_;
};

}  // namespace inboxtesting
