// A spring-back slider for stepping a value: the knob rests in the middle; held right of it, the
// slider has its delegate increase the value over and over, left of it decrease it, faster the farther
// out (six zones); let go, the knob springs back and the stepping stops. The side labels are
// QVHighlightedLabel.h's; an owner gives them, and a knob gradient, through the setters.
#pragma once

#include "app/settings/QVHighlightedLabel.h"
#include "platform/RunLoop.h"
#include "ui/Layer.h"
#include "ui/View.h"

#include <memory>
#include <string>

class QVCustomSliderProtocol {
public:
    virtual ~QVCustomSliderProtocol() = default;
    virtual void increasingValue() = 0;
    virtual void decreasingValue() = 0;
};

class QVCustomSliderView : public platform::ui::View {
public:
    static constexpr float kKnobWidth = 68;
    static constexpr float kKnobHeight = 50;
    static constexpr float kHeight = 52;

    // A speed zone: from its lower ratio (distance from the middle over the distance the knob can go)
    // up to the next zone's, the delegate hears once per interval.
    struct SpeedZone {
        const char* name;
        double lowerRatio;
        double interval;  // seconds
    };
    static constexpr SpeedZone kSpeedZones[] = {
        {"customSliderSpeed1", 0.0, 0.2},   {"customSliderSpeed2", 0.2, 0.1},
        {"customSliderSpeed3", 0.4, 0.05},  {"customSliderSpeed4", 0.6, 0.01},
        {"customSliderSpeed5", 0.8, 0.001}, {"customSliderSpeed6", 0.9, 0.0001},
    };

    static std::shared_ptr<QVCustomSliderView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVCustomSliderView>(frame);
    }
    explicit QVCustomSliderView(const platform::ui::Rect& frame = {});
    ~QVCustomSliderView() override;

    void layoutSubviews() override;
    // Puts the knob at x (slider coordinates; held to the track) and starts, or changes, the stepping
    // for the zone it reaches.
    void moveSlider(float x);
    // The timer's work: one step up when the last x asked lies right of the middle, else one down.
    void sliding();
    void killOldTimer();

    void touchesMoved(const std::vector<platform::ui::Touch*>& touches) override;
    void touchesEnded(const std::vector<platform::ui::Touch*>& touches) override;
    void touchesCancelled(const std::vector<platform::ui::Touch*>& touches) override;

    QVCustomSliderProtocol* delegate() const { return delegate_; }
    void setDelegate(QVCustomSliderProtocol* delegate) { delegate_ = delegate; }

    // The side labels become subviews, laid out over the arrows; null takes one away.
    void setLeftLabel(std::shared_ptr<QVHighlightedLabel> label);
    void setRightLabel(std::shared_ptr<QVHighlightedLabel> label);
    const std::shared_ptr<QVHighlightedLabel>& leftLabel() const { return leftLabel_; }
    const std::shared_ptr<QVHighlightedLabel>& rightLabel() const { return rightLabel_; }
    // The gradient goes into the knob, below anything else there, at the knob's size.
    void setSliderButtonGradient(std::shared_ptr<platform::ui::GradientLayer> gradient);

    const platform::ui::Layer& sliderButtonLayer() const { return *sliderButtonLayer_; }
    // The zone the knob is in; empty at rest.
    const std::string& currentSpeed() const { return currentSpeed_; }
    float currentSliderPos() const { return currentSliderPos_; }
    // The repeat timer; null at rest.
    const std::shared_ptr<platform::Timer>& sliderTimer() const { return sliderTimer_; }

private:
    void springBack();
    void layOutSide(const std::shared_ptr<QVHighlightedLabel>& label,
                    const std::shared_ptr<platform::ui::Layer>& arrows, const platform::ui::Rect& frame);

    std::shared_ptr<platform::ui::Layer> sliderButtonLayer_;  // the knob
    std::shared_ptr<platform::Timer> sliderTimer_;
    std::shared_ptr<platform::ui::GradientLayer> sliderButtonGradient_;
    float currentSliderPos_ = 0;  // the x last asked of moveSlider, before it was held to the track
    std::string currentSpeed_;
    QVCustomSliderProtocol* delegate_ = nullptr;  // not owned
    std::shared_ptr<QVHighlightedLabel> leftLabel_;
    std::shared_ptr<QVHighlightedLabel> rightLabel_;
    std::shared_ptr<platform::ui::Layer> leftArrows_;
    std::shared_ptr<platform::ui::Layer> rightArrows_;
    std::shared_ptr<platform::Timer> rightLabelStart_;  // the right label's highlight starts late
};
