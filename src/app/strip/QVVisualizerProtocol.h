// What the result strip tells the main screen: taps on it, on its units and on its swap button, and
// the vertical swipes that open and close the editor. The main view controller adopts it.
#pragma once

class QVVisualizerProtocol {
public:
    virtual ~QVVisualizerProtocol() = default;
    virtual void didTapVisualizer() = 0;
    virtual void didTapOnSourceUnit() = 0;
    virtual void didTapOnTargetUnit() = 0;
    virtual void didSwapSourceAndTargetUnits() = 0;
    virtual void didSwipeUp() {}
    virtual void didSwipeDown() {}
};
