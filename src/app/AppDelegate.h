// The application's delegate and composition root: at launch it builds the window's one screen (the
// main view controller), installs what a program with a window shows (alerts, the login sheet, the web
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

class QVMainViewController;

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

    const std::shared_ptr<QVMainViewController>& mainView() const { return mainView_; }
    // 0 at launch; 44 while the editor is open.
    float editorOffset() const { return editorOffset_; }
    void setEditorOffset(float offset) { editorOffset_ = offset; }

private:
    std::shared_ptr<QVMainViewController> mainView_;
    float editorOffset_ = 0;
    std::unique_ptr<platform::ManagedObjectContext> managedObjectContext_;
};
