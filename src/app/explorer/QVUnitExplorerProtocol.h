// What the category explorer tells the main screen: the tilt interval its category view wants, and
// its command buttons (menu, help, sound, action). The main view controller adopts it.
#pragma once

class QVUnitExplorerProtocol {
public:
    virtual ~QVUnitExplorerProtocol() = default;
    // Seconds between accelerometer samples the shown category view wants (0: none).
    virtual void setAccelerationUpdateInterval(double seconds) = 0;
    virtual void didHitMenuButton() = 0;
    virtual void showMinmaxPopup() = 0;
    virtual void showHelp() = 0;
    virtual void soundOnOff() = 0;
    virtual void actionTapped() = 0;
};
