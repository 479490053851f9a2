// The application's delegate and composition root: at launch it builds the window's one screen (the
// main view controller) with what that screen needs (the rate sources, and the store their web quotes
// are kept in), installs what a program with a window shows (alerts, the login sheet, the web
// view's loader, the location source, the network activity flag) and starts the feedback client;
// it forwards the background, foreground and termination events to the main view controller and owns
// the object store whose context the web quotes are kept in. qax's main() runs it through
// platform::ui::Application::main.
#pragma once

#include "ui/present/Application.h"

#include <filesystem>
#include <memory>

namespace platform {
class ManagedObjectContext;
}
namespace platform::ui {
class AlertPresenter;
}
class HttpLoginSheetPresenter;
class QVMainViewController;
namespace speechui {
struct SpeechScreens;
}

class AppDelegate : public platform::ui::ApplicationDelegate {
public:
    AppDelegate();
    ~AppDelegate() override;

    // The delegate of the running application, or null when it is not an AppDelegate.
    static AppDelegate* shared();

    bool didFinishLaunching(platform::ui::Application& application) override;
    void didEnterBackground(platform::ui::Application& application) override;
    void willEnterForeground(platform::ui::Application& application) override;
    void willTerminate(platform::ui::Application& application) override;
    void didReceiveMemoryWarning(platform::ui::Application& application) override;

    // The store's context, opened on first request ("Tarimo.sqlite" in the documents folder); null when
    // no store can be made, and the next request tries again.
    platform::ManagedObjectContext* managedObjectContext();
    std::filesystem::path applicationDocumentsDirectory() const;
    // Saves the context when it has changes; a failure is logged and the application goes on.
    void saveContext();

    // Shows the review dialog over the window, made with the review service's key (a setting) and
    // the bundle's "CFBundleIdentifier".
    void rateThisAppOnCritic();

    const std::shared_ptr<QVMainViewController>& mainView() const { return mainView_; }
    // 0 at launch; 44 while the editor is open (the main screen's).
    float editorOffset() const;

private:
    // What a program with a window shows and uses: alerts drawn in the window, the login sheet, the
    // web view's loader over the HTTP library, the location source of the settings, and the network
    // activity flag on the status bar.
    void installPlatformServices(platform::ui::Application& application);
    std::filesystem::path storePath() const;
    // The feedback client with the tracker of the settings (nothing without one).
    void configureFeedback();

    std::unique_ptr<platform::ui::AlertPresenter> alertPresenter_;
    std::unique_ptr<HttpLoginSheetPresenter> loginSheet_;
    bool installedWebLoader_ = false;
    bool installedFeedbackScreens_ = false;
    // First, so that it outlives the screen whose web quotes are kept in it.
    std::unique_ptr<platform::ManagedObjectContext> managedObjectContext_;
    std::shared_ptr<QVMainViewController> mainView_;
    std::unique_ptr<speechui::SpeechScreens> speechScreens_;  // the speech client's pop-ups and screens
};
