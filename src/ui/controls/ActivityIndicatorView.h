// ActivityIndicatorView: the platform's spinner, twelve spokes turning a twelfth of a turn every
// twelfth of a second on the animation clock while animating. Styles: large white (37 points), white
// and grey (20 points). By default it hides while stopped.
#pragma once

#include "ui/View.h"

#include <memory>

namespace platform::ui {

enum class ActivityIndicatorViewStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    static std::shared_ptr<ActivityIndicatorView> create(
        ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White) {
        return std::make_shared<ActivityIndicatorView>(style);
    }
    // At the origin, of the style's size.
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);

    ActivityIndicatorViewStyle style() const { return style_; }
    // Takes the style's size, keeping the centre.
    void setStyle(ActivityIndicatorViewStyle style);
    static float sideFor(ActivityIndicatorViewStyle style);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

protected:
    void layoutSubviews() override;
    bool drawLayer(Layer& layer, ImageContext& ctx) override;

private:
    ActivityIndicatorViewStyle style_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    std::shared_ptr<Layer> spokes_;
};

}  // namespace platform::ui
