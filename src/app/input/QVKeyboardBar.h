// The keyboard bar: a row of extra keys (currencies, "to", "/", "µ", "°", square or cube) that sits right
// above the system keyboard while the editor is open; a key tells the delegate its code
// (QVKeyboardBarProtocol). desiredHeight and keyboardHeight place it.
#pragma once

#include "app/input/QVKeyboardLongTapUIButton.h"
#include "ui/Layer.h"
#include "ui/View.h"
#include "ui/controls/Button.h"

#include <memory>

class QVKeyboardBarProtocol {
public:
    virtual ~QVKeyboardBarProtocol() = default;
    // Codes: 0 "$", 1 "€", 2 "£", 3 local currency, 4 "to", 5 "/", 6 "µ", 7 "°", 8 "²", 9 "³".
    virtual void didHitKeyboardBarKey(int key) = 0;
};

class QVKeyboardBar : public platform::ui::View, public QVKeyboardLongTapUIButtonDelegate {
public:
    static std::shared_ptr<QVKeyboardBar> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVKeyboardBar>(frame);
    }
    explicit QVKeyboardBar(const platform::ui::Rect& frame = {});
    ~QVKeyboardBar() override;

    void layoutSubviews() override;
    // The bar's own height: 52 on a phone, 74 on a tablet.
    float desiredHeight() const;
    // The height taken for the system keyboard under it, by device and interface orientation.
    float keyboardHeight() const;

    void buttonDidLongTap(int tag) override;

    QVKeyboardBarProtocol* delegate() const { return delegate_; }
    void setDelegate(QVKeyboardBarProtocol* delegate) { delegate_ = delegate; }
    // The background gradient, the bottom-most sublayer; the main screen sets its colours.
    const std::shared_ptr<platform::ui::GradientLayer>& gradientLayer() const { return gradientLayer_; }

protected:
    QVKeyboardBarProtocol* delegate_ = nullptr;  // not owned
    std::shared_ptr<platform::ui::GradientLayer> gradientLayer_;
    std::shared_ptr<platform::ui::Button> dollarButton_, euroButton_, poundButton_, localCurrencyButton_,
        toButton_, slashButton_, microButton_, degreeButton_;
    std::shared_ptr<QVKeyboardLongTapUIButton> squareCubeButton_;  // tag 2 square, 3 cube
};
