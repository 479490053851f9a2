#include "app/settings/QVPreferencesViewController.h"

QVPreferencesViewController::QVPreferencesViewController() = default;

QVPreferencesViewController::~QVPreferencesViewController() = default;

void QVPreferencesViewController::viewDidLoad() {}

void QVPreferencesViewController::viewWillAppear(bool) {}

void QVPreferencesViewController::backToMainView() {
    if (delegate_) delegate_->preferencesViewControllerDidFinish(*this, didChangePreferences_);
}

void QVPreferencesViewController::didChangePreferences() {
    didChangePreferences_ = true;
}
