#include "app/explorer/QVRulerLayer.h"

QVRulerLayer::QVRulerLayer(int side) : rulerOrientation_(side) {}

void QVRulerLayer::animateIndicatorPercentage(float percentage) {
    currentIndicatorPercentage_ = percentage;
}

void QVRulerLayer::translateIndicatorToPosition(float position) {
    indicatorPosition_ = position;
}
