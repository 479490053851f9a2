// The feedback client's entry point: the one facade that holds the configuration (FCOptions.h),
// the client's data folder and this installation's id, and answers what the send queue, the
// transports, the issue store (FCIssueStore.h) and the screens ask of it.
#pragma once

#include "feedback/FCCustomDataSource.h"
#include "feedback/FCOptions.h"
#include "platform/PlatformNotifications.h"
#include "platform/RunLoop.h"
#include "platform/Value.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FCCrashSender;
class FCPing;

namespace platform::ui {
class ViewController;
}

class FC {
public:
    // Issue kinds the tracker's type names are asked for.
    static constexpr int kIssueKindCrash = 0;     // default type "Crash"
    static constexpr int kIssueKindFeedback = 1;  // default type "Bug"

    // The one facade, made on first use (main thread).
    static FC& instance();
    // For tests: the next instance() makes a new facade (after a change of home folder).
    static void resetForTesting();

    ~FC();
    FC(const FC&) = delete;
    FC& operator=(const FC&) = delete;

    // Default options with these set, then configureWithOptions. The data source is not owned and
    // must outlive the facade's use of it.
    void configureTrackerConnect(const std::string& url, std::optional<std::string> projectKey,
                                 std::optional<std::string> apiKey, FCCustomDataSource* dataSource = nullptr);
    void configureTrackerConnectLocation(const std::string& url, std::optional<std::string> projectKey,
                                         std::optional<std::string> apiKey, bool locationEnabled,
                                         FCCustomDataSource* dataSource);
    // Keeps the options and the data source, then starts the client. Done once per process.
    void configureWithOptions(FCOptions options, FCCustomDataSource* dataSource = nullptr);

    // Switches on what runs in the background once the client is configured: crash capture with
    // the check for earlier crash reports, and the reply ping at every activation.
    void start();
    // The reply ping, once started.
    FCPing* pinger() const { return pinger_.get(); }
    // Asks about earlier crash reports; made by start() when crash reporting is on.
    FCCrashSender* crashSender() const { return crashSender_.get(); }
    // Asks the send queue to flush.
    void flushRequestQueue();
    // Ends the client's work while the network layer still runs; a program calls it before main
    // returns. No ping or flush starts any more, the ping and the uploads on their way are cancelled
    // and waited for, and an item whose upload was cut short goes back to the outbox.
    void shutDown();

    // --- Screens. The feedback screens' library registers how to make them
    // (feedback/ui/FCScreenFactory.h), so this library stays free of drawing; until it does they
    // answer none and start() makes no banner.
    enum class Screen { Feedback, Issues };
    using ScreenPtr = std::shared_ptr<platform::ui::ViewController>;
    // make runs on the first ask and the facade keeps what it made; willShow, when given, runs on it
    // at every ask.
    void registerScreen(Screen screen, std::function<ScreenPtr()> make,
                        std::function<void(platform::ui::ViewController&)> willShow = {});
    // The new-replies banner start() makes and the facade keeps.
    void registerNotifier(std::function<std::shared_ptr<void>()> make);
    // Forgets the makers and lets go of the screens and the banner made: the program's views go before
    // the drawing layer's clocks do, which the facade, living until the process exits, would outlive.
    void releaseScreens();
    // What to present when the user asks to give feedback: the composer while the inbox holds no
    // issue, else the inbox.
    ScreenPtr viewController();
    // The composer (in its navigation controller).
    ScreenPtr feedbackViewController();
    // loadIssuesView, then the inbox (in its navigation controller).
    ScreenPtr issuesViewController();
    // Makes the inbox ready to show (its registered willShow).
    void loadIssuesView();
    // The banner, once start() made it.
    const std::shared_ptr<void>& notifier() const { return notifier_; }

    const FCOptions& options() const { return options_; }
    FCCustomDataSource* customDataSource() const { return customDataSource_; }

    // The base URL (ending in "/"), or nullopt when none is configured.
    std::optional<std::string> url() const { return options_.url(); }
    std::string getAPIVersion() const { return "1.0"; }
    // This installation's id: the device's installation id, kept under "kTrackerConnectUUID".
    std::string getUUID() const;
    // "" when none is configured.
    std::string getApiKey() const;
    // The data source's project, else the options' project key, else getAppName().
    std::string getProject() const;
    // The bundle's name, else its display name, else "this App".
    std::string getAppName() const;
    // The data source's fields with the options' fields over them.
    platform::Value::Dictionary getCustomFields() const;
    // The data source's components, else the system's name alone.
    std::vector<std::string> components() const;
    // The data source's type name for kind, else defaultName.
    std::string issueTypeNameFor(int kind, const std::string& defaultName) const;
    bool isPhotosEnabled() const { return options_.photosEnabled(); }
    // The option, and an audio input to record from (FCRecorder.h).
    bool isVoiceEnabled() const;
    bool isLocationEnabled() const { return options_.locationEnabled(); }
    int getBarStyle() const { return options_.barStyle(); }
    // Where the new-replies banner comes in from and where it stops: the data source's frames, else
    // bands 40 points high across the application frame (the screen below the status bar while it
    // shows, which the screens pass), 20 points below its foot and resting on its foot.
    FCRect notifierStartFrame(const FCRect& applicationFrame) const;
    FCRect notifierEndFrame(const FCRect& applicationFrame) const;
    // Folders::applicationSupport()/"FC": the send queue's files and the issue store.
    const std::filesystem::path& dataDirPath() const { return dataDirPath_; }

    // What travels with every issue and reply: "uuid", "devName", "systemName", "systemVersion",
    // "model", "language" (when the locale names its language) and the bundle's versions, names and
    // identifier ("appVersion", "appVersionShort", "appName", "appDisplayName", "appId") where the
    // bundle has them.
    platform::Value::Dictionary getMetaData() const;

private:
    FC();
    void configureTrackerConnectCustomDataSource(std::optional<std::string> url,
                                                 FCCustomDataSource* dataSource);
    void generateAndStoreUUID();
    static std::filesystem::path makeDataDirPath();

    FCOptions options_;
    std::filesystem::path dataDirPath_;
    FCCustomDataSource* customDataSource_ = nullptr;  // not owned
    struct ScreenEntry {
        std::function<ScreenPtr()> make;
        std::function<void(platform::ui::ViewController&)> willShow;
        ScreenPtr made;
    };
    ScreenPtr screen(Screen screen);

    std::map<Screen, ScreenEntry> screens_;
    std::function<std::shared_ptr<void>()> makeNotifier_;
    std::shared_ptr<void> notifier_;
    std::unique_ptr<FCPing> pinger_;
    std::unique_ptr<FCCrashSender> crashSender_;
    std::shared_ptr<platform::Timer> crashTimer_;
};
