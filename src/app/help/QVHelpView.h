// The help overlay: a dimmed layer over the whole screen that flashes short explanations over the
// strip, the menu and the category view one after another; a tap tells the delegate it is done.
// Each step is a sublayer, hidden until the fade transition before it ends; it then stays up while the
// next transition runs for the step's duration ("DURATION_KEY"). A flash step holds a coloured frame
// that flashes and fades while its picture fades in.
#pragma once

#include "ui/Animation.h"
#include "ui/Color.h"
#include "ui/GestureRecognizer.h"
#include "ui/Layer.h"
#include "ui/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVHelpView;

class QVHelpProtocol {
public:
    virtual ~QVHelpProtocol() = default;
    virtual void helpViewControllerDidFinish(QVHelpView& helpView) = 0;
};

class QVHelpView : public platform::ui::View, public platform::ui::AnimationDelegate {
public:
    // The step a transition reveals, as its index among the steps.
    static constexpr const char* kTransitionLayerKey = "TransitionLayerKey";
    // On a step: seconds until the next one shows; on a flash step, the flash's length.
    static constexpr const char* kDurationKey = "DURATION_KEY";
    static constexpr const char* kFlashDurationKey = "FLASH_DURATION_KEY";

    static std::shared_ptr<QVHelpView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVHelpView>(frame);
    }
    explicit QVHelpView(const platform::ui::Rect& frame = {});

    // A flash of the picture that name's localised text names (the name itself when it has none) in
    // color over flashFrame, shown apparitionDuration seconds before the next step and flashing for
    // flashDuration seconds.
    void addFlashTransitionName(const std::string& name, const platform::ui::Color& color,
                                const platform::ui::Rect& flashFrame, float flashDuration,
                                float apparitionDuration);
    // A step showing the bundle picture imageName over frame for 0.7 s.
    void addTransitionLayerName(const std::string& name, const std::string& imageName,
                                const platform::ui::Rect& frame);
    // The same for duration seconds; no image name gives a clear step that still takes its turn.
    void addTransitionLayerName(const std::string& name, const std::optional<std::string>& imageName,
                                float duration, const platform::ui::Rect& frame);
    // Hides layer and adds it as the last step.
    void addTransitionLayer(const std::shared_ptr<platform::ui::Layer>& layer);
    void startTransitions();
    void handleTap(platform::ui::GestureRecognizer& recognizer);

    QVHelpProtocol* delegate() const { return delegate_; }
    void setDelegate(QVHelpProtocol* delegate) { delegate_ = delegate; }

    struct Step {
        std::shared_ptr<platform::ui::Layer> layer;
        std::shared_ptr<platform::ui::Layer> flashLayer;  // flash steps only, below the picture
        std::shared_ptr<platform::ui::Layer> textLayer;   // flash steps only
    };
    // In the order added; each step's next is the one after it.
    const std::vector<Step>& steps() const { return steps_; }

    void animationDidStop(const platform::ui::Animation& animation, bool finished) override;

private:
    // The next fade, from the bottom, revealing the step at index (none past the last).
    void addTransitionRevealing(size_t index, double duration);
    static void flash(platform::ui::Layer& flashLayer, platform::ui::Layer& textLayer, float duration);

    std::vector<Step> steps_;
    QVHelpProtocol* delegate_ = nullptr;  // not owned
};
