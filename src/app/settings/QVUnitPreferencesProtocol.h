// What the category list (QVUnitsTableViewController.h) tells the screen that pushed it: the categories
// shown in the menu, or their order, changed. The settings screen adopts it.
#pragma once

class QVUnitPreferencesProtocol {
public:
    virtual ~QVUnitPreferencesProtocol() = default;
    virtual void didChangePreferences() = 0;
};
