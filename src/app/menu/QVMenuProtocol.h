// What the category menu tells the main screen: a category chosen on the wheel or reconfigured, and
// its four buttons (settings, help, sound, action). The main view controller adopts it.
#pragma once

class QVMenuProtocol {
public:
    virtual ~QVMenuProtocol() = default;
    virtual void didReconfigureOnUnitType(int type) = 0;
    virtual void didSelectSliceType(int type) = 0;
    virtual void didSelectPreferences() = 0;
    virtual void showHelp() = 0;
    virtual void soundOnOff() = 0;
    virtual void actionTapped() = 0;
};
