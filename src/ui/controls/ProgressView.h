// ProgressView: a thin bar that fills from the left with the progress of a task, from 0 to 1: the
// default look (a white track with a blue fill) or the bar look (for a toolbar: a dark track).
#pragma once

#include "ui/View.h"

#include <memory>

namespace platform::ui {

enum class ProgressViewStyle { Default, Bar };

class ProgressView : public View {
public:
    static constexpr float kHeight = 9;

    static std::shared_ptr<ProgressView> create(ProgressViewStyle style = ProgressViewStyle::Default) {
        return std::make_shared<ProgressView>(style);
    }
    // At the origin, 150 points wide and kHeight high.
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);

    ProgressViewStyle style() const { return style_; }
    void setStyle(ProgressViewStyle style);
    float progress() const { return progress_; }
    // Kept within 0 and 1 (a number that is not finite counts as 0).
    void setProgress(float progress);

    std::string accessibilityValue() const override;

protected:
    bool drawLayer(Layer& layer, ImageContext& ctx) override;

private:
    ProgressViewStyle style_;
    float progress_ = 0;
};

}  // namespace platform::ui
