// The data-rate category's picture: a column of random binary numbers (two bytes a row, in the
// bundle's dot-matrix font) scrolling down; the higher the percentage, the shorter each step. A touch
// sets the percentage from its height and plays a sound whose pitch follows the step.
#pragma once

#include "toolkit/autoscroller/QVAutoScrollerView.h"
#include "ui/Font.h"
#include "views/QVBaseConversionView.h"

#include <vector>

class QVDataRateView : public QVBaseConversionView, public QVAutoScrollerDataSource {
public:
    // The family of the bundle's dot-matrix font.
    static constexpr const char* kFontFamily = "TorvenmarkBinary";

    explicit QVDataRateView(const Rect& frame = {});
    ~QVDataRateView() override;

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeDataRate; }
    void sizeFrameAndLayersToOrientation() override;
    void stopAnimation() override;
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;

    // A new row: two bytes of random bits as "dddddddd dddddddd".
    std::shared_ptr<platform::ui::TextLayer> numberLayer() const;
    void moveToLocation(Point location);

    // --- The scroller's data source.
    float autoScrollerRowHeight(QVAutoScrollerView& scroller) override;
    int autoScrollerNumberOfRow(QVAutoScrollerView& scroller) override;
    std::shared_ptr<Layer> autoScrollerLayerAtIndex(QVAutoScrollerView& scroller, int index) override;
    float autoScrollerSpeed(QVAutoScrollerView& scroller) override;

    const std::vector<std::shared_ptr<platform::ui::TextLayer>>& numberLayers() const {
        return numberLayers_;
    }
    int numberOfLayers() const { return numberOfLayers_; }
    float speed() const { return speed_; }
    const std::shared_ptr<QVAutoScrollerView>& autoscrollerView() const { return autoscrollerView_; }
    const platform::ui::Font& customFont() const { return customFont_; }

private:
    float rowHeight() const;

    platform::ui::Font customFont_;
    std::vector<std::shared_ptr<platform::ui::TextLayer>> numberLayers_;
    int numberOfLayers_ = 0;
    std::shared_ptr<QVAutoScrollerView> autoscrollerView_;
    float speed_ = 0;  // seconds a step
};
