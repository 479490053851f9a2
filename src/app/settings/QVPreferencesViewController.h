// The settings screen: a table of the application's settings (sounds, decimal places, input
// normalisation, the keyboard bar and its style, the picture for the currency view), the about and
// feedback rows, and the category list. It tells its delegate (QVPreferencesProtocol.h) when it is left.
#pragma once

#include "app/settings/QVPreferencesProtocol.h"
#include "ui/present/ViewController.h"

#include <memory>

class QVPreferencesViewController : public platform::ui::ViewController {
public:
    QVPreferencesViewController();
    ~QVPreferencesViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The phone's back button: the sound, then the delegate hears the screen is left.
    void backToMainView();
    // From the category list: the flag is set (and a tablet's delegate told at once).
    void didChangePreferences();

    QVPreferencesProtocol* delegate() const { return delegate_; }
    void setDelegate(QVPreferencesProtocol* delegate) { delegate_ = delegate; }
    bool didChangePreferencesFlag() const { return didChangePreferences_; }

private:
    QVPreferencesProtocol* delegate_ = nullptr;  // not owned: the main screen outlives it
    bool didChangePreferences_ = false;
};
