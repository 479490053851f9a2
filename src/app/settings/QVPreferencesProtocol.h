// What the settings screen tells whoever opened it: the category list changed, and the screen is
// being left (optional). The main view controller and the category menu adopt it.
#pragma once

class QVPreferencesViewController;

class QVPreferencesProtocol {
public:
    virtual ~QVPreferencesProtocol() = default;
    virtual void didChangePreferences() = 0;
    virtual void preferencesViewControllerDidFinish(QVPreferencesViewController& /*controller*/,
                                                    bool /*didChangePreferences*/) {}
};
