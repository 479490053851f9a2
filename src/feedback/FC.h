// The feedback client's entry point: the one facade that holds the configuration (FCOptions.h),
// the client's data folder and this installation's id, and answers what the send queue, the
// transports, the issue store (FCIssueStore.h) and the screens ask of it.
#pragma once

#include "feedback/FCCustomDataSource.h"
#include "feedback/FCInboxScreens.h"
#include "feedback/FCOptions.h"
#include "platform/PlatformNotifications.h"
#include "platform/RunLoop.h"
#include "platform/Value.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FCCrashSender;
class FCPing;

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
    // Folders::applicationSupport()/"FC": the send queue's files and the issue store.
    const std::filesystem::path& dataDirPath() const { return dataDirPath_; }

    // --- The inbox side's screens, made through what the feedback UI library installs (none until
    // it does). The installation outlives facades made afresh for tests.
    static void setInboxScreens(std::shared_ptr<FCInboxScreens> screens);
    static FCInboxScreens* inboxScreens();
    // loadIssuesView(), then the inbox list's navigation controller; none without screens.
    std::shared_ptr<platform::ui::ViewController> issuesViewController();
    // Makes the inbox list load its view and hands it the issue store.
    void loadIssuesView();
    // The new-replies banner made by start(), or none.
    const std::shared_ptr<void>& notifier() const { return notifier_; }
    // The data source's frames, else a band 40 points high across the application frame: below the
    // screen, and 20 points above the application frame's bottom.
    FCRect notifierStartFrame() const;
    FCRect notifierEndFrame() const;
    // The bundle picture "megaphone.png"; none without screens.
    std::shared_ptr<const platform::ui::Image> feedbackIcon() const;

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
    std::unique_ptr<FCPing> pinger_;
    std::unique_ptr<FCCrashSender> crashSender_;
    std::shared_ptr<platform::Timer> crashTimer_;
    std::shared_ptr<platform::ui::ViewController> navIssuesController_;  // made on first use
    std::shared_ptr<void> notifier_;
};
