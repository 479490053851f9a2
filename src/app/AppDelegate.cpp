#include "app/AppDelegate.h"

#include "app/QVMainViewController.h"
#include "app/review/CriticDialog.h"
#include "app/settings/QVPersonPicture.h"
#include "feedback/FC.h"
#include "feedback/ui/FCScreenFactory.h"
#include "http/HttpAuthenticationDialog.h"
#include "http/HttpRequest.h"
#include "http/ui/HttpLoginSheet.h"
#include "http/ui/HttpWebLoader.h"
#include "model/services/QVServiceSettings.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Value.h"
#include "rates/QVApplicationStore.h"
#include "speech/ui/SpeechScreens.h"
#include "startup/rates/RateSources.h"
#include "store/ManagedObjectContext.h"
#include "ui/present/AlertPresenter.h"
#include "ui/services/Location.h"
#include "ui/services/WebView.h"

using platform::ui::Application;

namespace {

// The location the locator finds: "off", or a position ("46.2,6.15") in the country of
// "LocationCountry" ("CH"), or both in one setting ("46.2,6.15 CH"); "LocationCountry" alone places
// the user at 0, 0 in that country. Without either the locale's country answers.
void installLocationSource() {
    std::string text = QVServiceSettings::stringForKey("Location", "QV_LOCATION", "");
    const std::string country = QVServiceSettings::stringForKey("LocationCountry", "QV_LOCATION_COUNTRY", "");
    if (text.empty() && !country.empty()) text = "0,0";
    if (text.empty()) return;
    if (text != "off" && text.find(' ') == std::string::npos && !country.empty()) text += " " + country;
    std::string error;
    if (auto source = platform::ui::LocationSource::fromSetting(text, &error)) {
        platform::ui::LocationSource::install(std::move(source));
    } else {
        platform::log(platform::LogLevel::Warning, "the setting Location is not used: " + error);
    }
}

}  // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() {
    // The feedback client outlives the window: its screens and banner go with the others' views.
    if (installedFeedbackScreens_) FCScreenFactory::uninstall();
    HttpRequest::setNetworkActivityIndicatorObserver({});
    if (loginSheet_) HttpAuthenticationDialog::setPresenter(nullptr);
    if (installedWebLoader_) platform::ui::WebView::setLoader({});
}

AppDelegate* AppDelegate::shared() {
    Application* application = Application::shared();
    return application ? dynamic_cast<AppDelegate*>(application->delegate()) : nullptr;
}

bool AppDelegate::didFinishLaunching(Application& application) {
    installPlatformServices(application);
    application.setStatusBarHidden(true, false);
    QVPersonPicture::moveInlinePicture();
    // The main screen's rate file and web quotes, the quotes kept in the application's store.
    mainView_ = std::make_shared<QVMainViewController>(std::make_unique<programs::RateSources>(),
                                                       managedObjectContext());
    application.setRootViewController(mainView_);
    speechScreens_ = std::make_unique<speechui::SpeechScreens>(application);
    speechScreens_->install();
    configureFeedback();
    return true;
}

void AppDelegate::configureFeedback() {
    const std::string url = QVServiceSettings::stringForKey("FeedbackURL", "QV_FEEDBACK_URL", "");
    // Without a tracker there is nowhere to send feedback or crash reports to.
    if (url.empty()) {
        platform::log(platform::LogLevel::Info, "no feedback tracker is set (FeedbackURL): feedback is off");
        return;
    }
    // Starts crash capture, offers earlier crash reports and pings for replies at each activation.
    FC::instance().configureTrackerConnect(
        url, QVServiceSettings::stringForKey("FeedbackProject", "QV_FEEDBACK_PROJECT", "ZERIRAZURIZIVA"),
        QVServiceSettings::stringForKey("FeedbackAPIKey", "QV_FEEDBACK_API_KEY", ""));
}

void AppDelegate::installPlatformServices(Application& application) {
    alertPresenter_ = std::make_unique<platform::ui::AlertPresenter>(application.overlayView());
    alertPresenter_->install();
    loginSheet_ = std::make_unique<HttpLoginSheetPresenter>();
    HttpAuthenticationDialog::setPresenter(loginSheet_.get());
    platform::ui::WebView::setLoader(makeHttpWebLoader());
    installedWebLoader_ = true;
    installLocationSource();
    // The feedback client reaches its composer and inbox through the makers this registers.
    FCScreenFactory::install();
    installedFeedbackScreens_ = true;
    // The library counts its requests on its own threads; the status bar is the main thread's.
    HttpRequest::setNetworkActivityIndicatorObserver([](bool visible) {
        platform::RunLoop::performOnMainThread(
            [visible] {
                if (Application* running = Application::shared())
                    running->setNetworkActivityIndicatorVisible(visible);
            },
            false);
    });
}

void AppDelegate::didEnterBackground(Application&) {
    if (mainView_) mainView_->applicationDidEnterBackground();
    saveContext();
}

void AppDelegate::willEnterForeground(Application&) {
    if (mainView_) mainView_->applicationWillEnterForeground();
}

void AppDelegate::willTerminate(Application&) {
    saveContext();
}

void AppDelegate::didReceiveMemoryWarning(Application&) {}

float AppDelegate::editorOffset() const {
    return mainView_ ? mainView_->editorOffset() : 0;
}

void AppDelegate::rateThisAppOnCritic() {
    // The window keeps the dialog until it is dismissed.
    CriticDialog::create()->show();
}

platform::ManagedObjectContext* AppDelegate::managedObjectContext() {
    if (!managedObjectContext_) managedObjectContext_ = QVApplicationStore::open(storePath());
    return managedObjectContext_.get();
}

std::filesystem::path AppDelegate::applicationDocumentsDirectory() const {
    return platform::Folders::documents();
}

std::filesystem::path AppDelegate::storePath() const {
    return applicationDocumentsDirectory() / "Tarimo.sqlite";
}

void AppDelegate::saveContext() {
    if (!managedObjectContext_ || !managedObjectContext_->hasChanges()) return;
    platform::Error error;
    if (managedObjectContext_->save(&error)) return;
    platform::log(platform::LogLevel::Error, "Unresolved error " + error.description() + ", " +
                                                 platform::Value(error.userInfo()).description());
}
