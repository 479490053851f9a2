/*
 * Implements the feedback client's single facade, created on first use and kept in a
 * function-local static unique_ptr that tests can reset. Construction makes the data folder and
 * stores the installation id once. Every configure call ends in start(), which arms delayed
 * crash-report prompting, the ping run on each activation, and the banner when a maker has been
 * registered. Screens are built lazily by registered makers and cached per kind. The remaining
 * getters merge answers from the optional data source, the options, the device and the main
 * bundle, in that order of precedence where they overlap.
 */
#include "feedback/FC.h"

#include "feedback/FCCrashReporting.h"
#include "feedback/FCIssueStore.h"
#include "feedback/FCPing.h"
#include "feedback/FCRecorder.h"
#include "feedback/FCRequestQueue.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Folders.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <memory>

using platform::Value;

namespace {

constexpr const char* kTrackerConnectUUID = "kTrackerConnectUUID";

// The window's foot, under the application frame. The banner's bands are placed from it: where the
// status bar shows, that is its height + 40 and − 20 of the frame's height; where it is hidden (as in
// qax), the same places, not 20 points lower with the band cut in half.
float bottomOf(const FCRect& applicationFrame) {
    return applicationFrame.y + applicationFrame.height;
}

std::unique_ptr<FC>& sharedFacade() {
    static std::unique_ptr<FC> facade;
    return facade;
}

}  // namespace

FC& FC::instance() {
    auto& facade = sharedFacade();
    // Only the first call constructs the facade; after resetForTesting, the next call builds a new
    // one and reruns the folder and id setup.
    if (!facade) facade.reset(new FC());
    return *facade;
}

void FC::resetForTesting() {
    // Destroys the current facade, so its destructor drops the activation observer and stops the
    // crash timer.
    sharedFacade().reset();
}

FC::FC() : dataDirPath_(makeDataDirPath()) {
    generateAndStoreUUID();
}

std::filesystem::path FC::makeDataDirPath() {
    auto path = platform::Folders::applicationSupport() / "FC";
    std::error_code ignored;  // without the folder the queue and the inbox fail on their own
    std::filesystem::create_directories(path, ignored);
    return path;
}

// Every program of this installation files its feedback under the same id.
void FC::generateAndStoreUUID() {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // An id that is already stored is kept, so only the first run on an installation writes one;
    // synchronize persists it at once.
    if (defaults.stringForKey(kTrackerConnectUUID)) return;
    defaults.setString(platform::Device::installationId(), kTrackerConnectUUID);
    defaults.synchronize();
}

void FC::configureTrackerConnect(const std::string& url, std::optional<std::string> projectKey,
                                 std::optional<std::string> apiKey, FCCustomDataSource* dataSource) {
    FCOptions options;
    options.setUrl(url);
    options.setProjectKey(std::move(projectKey));
    options.setApiKey(std::move(apiKey));
    configureWithOptions(std::move(options), dataSource);
}

void FC::configureTrackerConnectLocation(const std::string& url, std::optional<std::string> projectKey,
                                         std::optional<std::string> apiKey, bool locationEnabled,
                                         FCCustomDataSource* dataSource) {
    FCOptions options;
    options.setUrl(url);
    options.setProjectKey(std::move(projectKey));
    options.setApiKey(std::move(apiKey));
    options.setLocationEnabled(locationEnabled);
    configureWithOptions(std::move(options), dataSource);
}

void FC::configureWithOptions(FCOptions options, FCCustomDataSource* dataSource) {
    options_ = std::move(options);
    // The URL is set again from the options just kept, before the data source is stored and the
    // client started.
    configureTrackerConnectCustomDataSource(options_.url(), dataSource);
}

void FC::configureTrackerConnectCustomDataSource(std::optional<std::string> url,
                                                 FCCustomDataSource* dataSource) {
    options_.setUrl(std::move(url));
    customDataSource_ = dataSource;
    start();
}

FC::~FC() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (crashTimer_) crashTimer_->invalidate();
}

void FC::start() {
    if (options_.crashReportingEnabled()) {
        // Calling start again replaces the crash sender and the timer; the removeObserver below
        // keeps activation callbacks from piling up on repeated starts.
        crashSender_ = std::make_unique<FCCrashSender>();
        CrashReporter::enableCrashReporter();
        // The question waits until the program has settled after launch.
        crashTimer_ = platform::Timer::create(std::chrono::seconds(3), false, [this](platform::Timer&) {
            if (crashSender_) crashSender_->promptThenMaybeSendCrashReports();
        });
        platform::RunLoop::main().addTimer(crashTimer_);
    }
    pinger_ = std::make_unique<FCPing>();
    // The banner is made only if registerNotifier ran before start.
    if (makeNotifier_) notifier_ = makeNotifier_();
    // Every activation may ping, the one at launch included.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    center.addObserver(
        kApplicationDidBecomeActiveNotification, nullptr,
        [this](const platform::Notification&) {
            if (pinger_) pinger_->start();
        },
        this);
}

void FC::registerScreen(Screen screen, std::function<ScreenPtr()> make,
                        std::function<void(platform::ui::ViewController&)> willShow) {
    // Registering a kind again drops any screen already made for it, because made is reset to
    // null.
    screens_[screen] = {std::move(make), std::move(willShow), nullptr};
}

void FC::registerNotifier(std::function<std::shared_ptr<void>()> make) {
    makeNotifier_ = std::move(make);
}

void FC::releaseScreens() {
    screens_.clear();
    makeNotifier_ = nullptr;
    notifier_.reset();
}

FC::ScreenPtr FC::screen(Screen which) {
    const auto found = screens_.find(which);
    if (found == screens_.end() || !found->second.make) return nullptr;
    ScreenEntry& entry = found->second;
    // make runs only while nothing is cached, so a maker that returned null is asked again on the
    // next call; willShow runs on every call that has a screen.
    if (!entry.made) entry.made = entry.make();
    if (entry.made && entry.willShow) entry.willShow(*entry.made);
    return entry.made;
}

FC::ScreenPtr FC::viewController() {
    FCIssueStore* store = FCIssueStore::instance();
    // No store, or a store with zero issues, shows the composer.
    if (store == nullptr || store->count() == 0) return feedbackViewController();
    return issuesViewController();
}

FC::ScreenPtr FC::feedbackViewController() {
    return screen(Screen::Feedback);
}

FC::ScreenPtr FC::issuesViewController() {
    return screen(Screen::Issues);
}

void FC::loadIssuesView() {
    screen(Screen::Issues);
}

void FC::shutDown() {
    // Unlike the destructor, this also stops the pinger and shuts the shared request queue; the
    // facade itself stays alive.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (crashTimer_) crashTimer_->invalidate();
    if (pinger_) pinger_->stop();
    FCRequestQueue::sharedInstance().shutDown();
}

void FC::flushRequestQueue() {
    FCRequestQueue::sharedInstance().flushQueue();
}

std::string FC::getUUID() const {
    return platform::UserDefaults::standardUserDefaults().stringForKey(kTrackerConnectUUID).value_or("");
}

bool FC::isVoiceEnabled() const {
    return options_.voiceEnabled() && FCRecorder::audioRecordingIsAvailable();
}

std::string FC::getApiKey() const {
    return options_.apiKey().value_or("");
}

std::string FC::getProject() const {
    if (customDataSource_) {
        // An empty optional from the data source falls through to the options' project key.
        if (auto project = customDataSource_->project()) return *project;
    }
    if (options_.projectKey()) return *options_.projectKey();
    return getAppName();
}

std::string FC::getAppName() const {
    Value::Dictionary metaData = getMetaData();
    // Both keys come from getMetaData's bundle entries and are used only when they hold strings.
    for (const char* key : {"appName", "appDisplayName"}) {
        if (auto it = metaData.find(key); it != metaData.end() && it->second.isString())
            return it->second.string();
    }
    return "this App";
}

Value::Dictionary FC::getCustomFields() const {
    Value::Dictionary fields;
    if (customDataSource_) fields = customDataSource_->customFields().value_or(Value::Dictionary{});
    if (options_.customFields()) {
        // Options' fields overwrite the data source's fields for the same key: a source {a:1, b:2}
        // with options {b:3} gives {a:1, b:3}.
        for (const auto& [key, value] : *options_.customFields()) fields.insert_or_assign(key, value);
    }
    return fields;
}

std::vector<std::string> FC::components() const {
    if (customDataSource_) {
        if (auto components = customDataSource_->components()) return *components;
    }
    return {platform::Device::systemName()};
}

std::string FC::issueTypeNameFor(int kind, const std::string& defaultName) const {
    if (customDataSource_) {
        if (auto name = customDataSource_->trackerIssueTypeNameFor(kind)) return *name;
    }
    return defaultName;
}

FCRect FC::notifierStartFrame(const FCRect& applicationFrame) const {
    if (customDataSource_) {
        if (auto frame = customDataSource_->notifierStartFrame()) return *frame;
    }
    // With an application frame of y 20 and height 460, the foot is 480, so the band starts at y
    // 500 and ends at y 440, its lower edge on the foot.
    return {0, bottomOf(applicationFrame) + 20, applicationFrame.width, 40};
}

FCRect FC::notifierEndFrame(const FCRect& applicationFrame) const {
    if (customDataSource_) {
        if (auto frame = customDataSource_->notifierEndFrame()) return *frame;
    }
    return {0, bottomOf(applicationFrame) - 40, applicationFrame.width, 40};
}

Value::Dictionary FC::getMetaData() const {
    using platform::Device;
    Value::Dictionary metaData{
        {"uuid", getUUID()},
        {"devName", Device::hostName()},
        {"systemName", Device::systemName()},
        {"systemVersion", Device::systemVersion()},
        {"model", Device::model()},
    };
    platform::Locale locale = platform::Locale::current();
    // "language" is added only when the locale gives a display name for its language code.
    if (auto language = locale.displayNameForLanguage(locale.languageCode()))
        metaData.emplace("language", *language);
    const std::pair<const char*, const char*> bundleKeys[] = {
        {"appVersion", "CFBundleVersion"}, {"appVersionShort", "CFBundleShortVersionString"},
        {"appName", "CFBundleName"},       {"appDisplayName", "CFBundleDisplayName"},
        {"appId", "CFBundleIdentifier"},
    };
    const auto& bundle = platform::Bundle::mainBundle();
    for (const auto& [key, infoKey] : bundleKeys) {
        // emplace never overwrites; any bundle key that the bundle lacks is simply omitted.
        if (auto value = bundle.infoString(infoKey)) metaData.emplace(key, *value);
    }
    return metaData;
}
