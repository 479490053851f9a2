// The drawn speech pop-ups (speech/SPPopup.h keeps their behaviour and times): the rounded blue box
// (SPPopupView) over a darkened radial vignette (SPPopupBackgroundView), the six-dot spinner
// (SPLoadingIndicator), and the record pop-up's microphone that fills with colour as the level rises
// (SPRecordPopupMicrophoneView over its background). SPPopupScreen.h builds them for each pop-up
// shown. Main thread only.
#pragma once

#include "ui/Path.h"
#include "ui/View.h"

namespace speechui {

// An open rounded-rectangle path: from (x, y + r) down the left side, round each corner with a
// quarter circle of radius r, and back up to (x, y + r); the caller closes it.
void CGContextAddRoundRect(platform::ui::PathBuilder& path, float x, float y, float width, float height,
                           float radius);

// The box: a shadowed rounded frame, light at its top edge, and a blue inside glossy at its top.
class SPPopupView : public platform::ui::View {
public:
    explicit SPPopupView(const platform::ui::Rect& frame);

protected:
    bool drawLayer(platform::ui::Layer& layer, platform::ui::ImageContext& ctx) override;
};

// Darkens the screen around the box: black at alpha 0.2 at the centre to 0.7 a width away.
class SPPopupBackgroundView : public platform::ui::View {
public:
    explicit SPPopupBackgroundView(const platform::ui::Rect& frame);

protected:
    bool drawLayer(platform::ui::Layer& layer, platform::ui::ImageContext& ctx) override;
};

// Six white dots on a ring, fading behind the brightest, turning a sixth of a turn every 0.1 s while
// animating; nothing is drawn while stopped. The turning is a layer animation on the media clock, so
// the spinner keeps no timer of its own.
class SPLoadingIndicator : public platform::ui::View {
public:
    static constexpr double kStepSeconds = 0.1;
    SPLoadingIndicator();  // 24 x 24
    explicit SPLoadingIndicator(const platform::ui::Rect& frame);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The step (0 to 5) shown at media time.
    int progressAt(double time) const;

protected:
    bool drawLayer(platform::ui::Layer& layer, platform::ui::ImageContext& ctx) override;

private:
    bool animating_ = false;
    double startTime_ = 0;
};

// Under the microphone: the empty microphone, white dimmed to grey, with a soft shadow.
class SPRecordPopupMicrophoneBackgroundView : public platform::ui::View {
public:
    explicit SPRecordPopupMicrophoneBackgroundView(const platform::ui::Rect& frame);

protected:
    bool drawLayer(platform::ui::Layer& layer, platform::ui::ImageContext& ctx) override;
};

// The microphone filled from the bottom to level (0 to 1): green, yellow above the middle, red at the
// top. It keeps its background just below itself in the same superview, with its frame and alpha.
class SPRecordPopupMicrophoneView : public platform::ui::View {
public:
    explicit SPRecordPopupMicrophoneView(const platform::ui::Rect& frame);
    ~SPRecordPopupMicrophoneView() override;

    float level() const { return level_; }
    void setLevel(float level);
    // Puts the background under this view in superview, or takes it away (null).
    void placeBackground(platform::ui::View* superview);
    void setMicrophoneFrame(const platform::ui::Rect& frame);
    void setMicrophoneAlpha(float alpha);
    SPRecordPopupMicrophoneBackgroundView& background() const { return *background_; }

protected:
    bool drawLayer(platform::ui::Layer& layer, platform::ui::ImageContext& ctx) override;

private:
    float level_ = 0;
    std::shared_ptr<SPRecordPopupMicrophoneBackgroundView> background_;
};

}  // namespace speechui
