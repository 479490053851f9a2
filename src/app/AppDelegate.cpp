#include "app/AppDelegate.h"

#include "app/QVMainViewController.h"
#include "platform/Folders.h"
#include "store/ManagedObjectContext.h"

using platform::ui::Application;

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() = default;

AppDelegate* AppDelegate::shared() {
    Application* application = Application::shared();
    return application ? dynamic_cast<AppDelegate*>(application->delegate()) : nullptr;
}

bool AppDelegate::didFinishLaunching(Application& application) {
    application.setStatusBarHidden(true, false);
    mainView_ = std::make_shared<QVMainViewController>();
    application.setRootViewController(mainView_);
    editorOffset_ = 0;
    return true;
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

platform::ManagedObjectContext* AppDelegate::managedObjectContext() {
    return managedObjectContext_.get();
}

std::filesystem::path AppDelegate::applicationDocumentsDirectory() const {
    return platform::Folders::documents();
}

void AppDelegate::saveContext() {}
