#include "app/help/QVHelpView.h"

#include "platform/Bundle.h"
#include "toolkit/animation/QVAnimationFactory.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/Image.h"
#include "ui/present/Transition.h"

#include <variant>

using platform::ui::Color;
using platform::ui::Layer;
using platform::ui::Rect;

namespace {

std::optional<double> number(const platform::ui::LayerValue& value) {
    if (const auto* n = std::get_if<double>(&value)) return *n;
    return std::nullopt;
}

}  // namespace

QVHelpView::QVHelpView(const Rect& frame) : View(frame) {
    setBackgroundColor(QVAppVisuals::helpBackgroundColor());
    auto tap = std::make_shared<platform::ui::TapGestureRecognizer>();
    tap->addTarget([this](platform::ui::GestureRecognizer& recognizer) { handleTap(recognizer); });
    addGestureRecognizer(tap);
}

void QVHelpView::addTransitionLayerName(const std::string& name, const std::string& imageName,
                                        const Rect& frame) {
    addTransitionLayerName(name, std::optional<std::string>(imageName), 0.7f, frame);
}

void QVHelpView::addTransitionLayerName(const std::string& name, const std::optional<std::string>& imageName,
                                        float duration, const Rect& frame) {
    auto layer = Layer::create();
    layer->setName(name);
    layer->setFrame(frame);
    if (imageName) layer->setContents(platform::ui::Image::named(*imageName));
    layer->setValue(kDurationKey, static_cast<double>(duration));
    addTransitionLayer(layer);
}

void QVHelpView::addFlashTransitionName(const std::string& name, const Color& color, const Rect& flashFrame,
                                        float flashDuration, float apparitionDuration) {
    auto flashLayer = Layer::create();
    flashLayer->setFrame(flashFrame);
    flashLayer->setBackgroundColor(color);
    flashLayer->setBorderColor(color);
    flashLayer->setBorderWidth(2);
    flashLayer->setCornerRadius(8);

    // The picture follows the language: its name is the key's localised text.
    const std::string picture = platform::Bundle::mainBundle().localizedString(name);
    auto textLayer = Layer::create();
    textLayer->setFrame(flashFrame);
    textLayer->setContents(QVImageLoader::sharedImageLoader().resourceImageNamed(picture, "png", true));

    auto container = Layer::create();
    container->setName(name);
    container->setFrame(frame());
    container->addSublayer(flashLayer);
    container->addSublayer(textLayer);
    container->setValue(kDurationKey, static_cast<double>(apparitionDuration));
    container->setValue(kFlashDurationKey, static_cast<double>(flashDuration));
    addTransitionLayer(container);
    steps_.back().flashLayer = flashLayer;
    steps_.back().textLayer = textLayer;
}

void QVHelpView::addTransitionLayer(const std::shared_ptr<Layer>& layer) {
    layer->setBackgroundColor(Color::clear());
    layer->setHidden(true);
    this->layer()->addSublayer(layer);
    steps_.push_back({layer, nullptr, nullptr});
}

void QVHelpView::startTransitions() {
    addTransitionRevealing(0, 0.1);
}

void QVHelpView::addTransitionRevealing(size_t index, double duration) {
    platform::ui::Transition transition(platform::ui::Transition::Type::Fade,
                                        platform::ui::Transition::Subtype::FromBottom);
    transition.setDuration(duration);
    transition.setDelegate(std::shared_ptr<platform::ui::AnimationDelegate>(
        shared_from_this(), static_cast<platform::ui::AnimationDelegate*>(this)));
    if (index < steps_.size()) transition.setValue(kTransitionLayerKey, static_cast<double>(index));
    layer()->addAnimation(transition);
}

void QVHelpView::animationDidStop(const platform::ui::Animation& animation, bool) {
    const std::optional<double> carried = number(animation.value(kTransitionLayerKey));
    if (!carried) return;  // the transition after the last step: the sequence is over
    const auto index = static_cast<size_t>(*carried);
    if (index >= steps_.size()) return;
    const Step& step = steps_[index];
    const std::optional<double> duration = number(step.layer->value(kDurationKey));
    step.layer->setHidden(false);
    if (step.flashLayer && step.textLayer) {
        flash(*step.flashLayer, *step.textLayer,
              static_cast<float>(number(step.layer->value(kFlashDurationKey)).value_or(0)));
    }
    addTransitionRevealing(index + 1, duration.value_or(0));
}

void QVHelpView::flash(Layer& flashLayer, Layer& textLayer, float duration) {
    QVAnimationFactory::addOpacityAnimationForLayerWithValues(flashLayer, {1.0, 0.7, 0.3, 0.15, 0.15},
                                                              duration, false);
    QVAnimationFactory::addOpacityAnimationForLayerWithValues(textLayer, {0.0, 0.0, 0.0, 0.5, 1.0}, duration,
                                                              false);
}

void QVHelpView::handleTap(platform::ui::GestureRecognizer&) {
    if (delegate_) delegate_->helpViewControllerDidFinish(*this);
}
