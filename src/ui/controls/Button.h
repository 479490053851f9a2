// Button: a control with a title, an image and a background picture per state (normal, highlighted,
// disabled, selected; a state without its own falls back to normal). A custom button shows only what
// it is given; a rounded button draws the platform's white rounded rectangle, blue when pressed. While
// pressed a button darkens its pictures (adjustsImageWhenHighlighted) and may glow under the finger
// (showsTouchWhenHighlighted). The image sits left of the title, both centred. Label.h and
// ImageView.h are its title and image views; Control.h has the events.
#pragma once

#include "ui/controls/Control.h"
#include "ui/controls/ImageView.h"
#include "ui/controls/Label.h"

#include <map>
#include <memory>
#include <string>

namespace platform::ui {

enum class ButtonType { Custom, RoundedRect };

class Button : public Control {
public:
    static std::shared_ptr<Button> create(ButtonType type = ButtonType::Custom, const Rect& frame = {}) {
        return std::make_shared<Button>(type, frame);
    }
    explicit Button(ButtonType type = ButtonType::Custom, const Rect& frame = {});

    ButtonType buttonType() const { return type_; }

    // --- Per-state content; the getters answer for exactly that state, with the normal state's as
    // fallback; the current ones answer for state().
    void setTitle(std::string title, unsigned state = kControlStateNormal);
    std::string titleForState(unsigned state) const;
    void setTitleColor(const Color& color, unsigned state = kControlStateNormal);
    Color titleColorForState(unsigned state) const;
    void setTitleShadowColor(const Color& color, unsigned state = kControlStateNormal);
    Color titleShadowColorForState(unsigned state) const;
    void setImage(std::shared_ptr<const Image> image, unsigned state = kControlStateNormal);
    std::shared_ptr<const Image> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<const Image> image, unsigned state = kControlStateNormal);
    std::shared_ptr<const Image> backgroundImageForState(unsigned state) const;
    std::string currentTitle() const { return titleForState(state()); }
    Color currentTitleColor() const { return titleColorForState(state()); }
    std::shared_ptr<const Image> currentImage() const { return imageForState(state()); }
    std::shared_ptr<const Image> currentBackgroundImage() const { return backgroundImageForState(state()); }

    // The title's font, line breaks and shadow offset are the label's; its text and colours come from
    // the per-state settings.
    Label& titleLabel() const { return *titleLabel_; }
    ImageView& imageView() const { return *imageView_; }

    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool shows);
    bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
    void setAdjustsImageWhenHighlighted(bool adjusts);

    // What the content needs: image and title side by side, at least the background picture's size.
    Size sizeThatFits(Size size) const override;

    std::string accessibilityLabel() const override;

protected:
    void layoutSubviews() override;
    bool drawLayer(Layer& layer, ImageContext& ctx) override;
    void stateDidChange() override;

private:
    template <class T>
    static T forState(const std::map<unsigned, T>& values, unsigned state, T fallback);
    void update();
    // image darkened as a pressed button shows it (kept for the last image asked).
    std::shared_ptr<const Image> pressed(const std::shared_ptr<const Image>& image) const;
    bool darkens(const std::map<unsigned, std::shared_ptr<const Image>>& images) const;

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Color> titleShadowColors_;
    std::map<unsigned, std::shared_ptr<const Image>> images_;
    std::map<unsigned, std::shared_ptr<const Image>> backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<Layer> glow_;
    bool showsTouch_ = false;
    bool adjustsImage_ = true;
    mutable std::shared_ptr<const Image> pressedSource_, pressedImage_;
};

}  // namespace platform::ui
