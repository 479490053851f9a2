// The keyboard bar: a row of extra keys (currencies, "to", "/", "µ", "°", square or cube) that sits right
// above the system keyboard while the editor is open; a key tells the delegate its code
// (QVKeyboardBarProtocol). desiredHeight and keyboardHeight place it. A long press on the square/cube
// key switches it between square and cube and keeps the choice in kQVSquareChoiceKey.
#pragma once

#include "app/input/QVKeyboardLongTapUIButton.h"
#include "ui/Layer.h"
#include "ui/View.h"
#include "ui/controls/Button.h"

#include <memory>
#include <string>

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

    // Switches the square/cube key and stores the choice.
    void buttonDidLongTap(int tag) override;
    // The word key ("to", "en") in the interface's language, after it changed.
    void languageDidChange();

    QVKeyboardBarProtocol* delegate() const { return delegate_; }
    void setDelegate(QVKeyboardBarProtocol* delegate) { delegate_ = delegate; }
    // The background gradient, the bottom-most sublayer; the main screen sets its colours.
    const std::shared_ptr<platform::ui::GradientLayer>& gradientLayer() const { return gradientLayer_; }

    // The keys, for the main screen's tests and scenarios.
    const std::shared_ptr<platform::ui::Button>& dollarButton() const { return dollarButton_; }
    const std::shared_ptr<platform::ui::Button>& euroButton() const { return euroButton_; }
    const std::shared_ptr<platform::ui::Button>& poundButton() const { return poundButton_; }
    const std::shared_ptr<platform::ui::Button>& localCurrencyButton() const { return localCurrencyButton_; }
    const std::shared_ptr<platform::ui::Button>& toButton() const { return toButton_; }
    const std::shared_ptr<platform::ui::Button>& slashButton() const { return slashButton_; }
    const std::shared_ptr<platform::ui::Button>& microButton() const { return microButton_; }
    const std::shared_ptr<platform::ui::Button>& degreeButton() const { return degreeButton_; }
    const std::shared_ptr<QVKeyboardLongTapUIButton>& squareCubeButton() const { return squareCubeButton_; }

protected:
    QVKeyboardBarProtocol* delegate_ = nullptr;  // not owned
    std::shared_ptr<platform::ui::GradientLayer> gradientLayer_;
    std::shared_ptr<platform::ui::Button> dollarButton_, euroButton_, poundButton_, localCurrencyButton_,
        toButton_, slashButton_, microButton_, degreeButton_;
    std::shared_ptr<QVKeyboardLongTapUIButton> squareCubeButton_;  // tag 2 square, 3 cube

private:
    // Styles key as a bar key and adds it with its title; a touch-up inside clicks and reports code()
    // (read at the time: the square/cube key's code follows its tag).
    void addKey(const std::shared_ptr<platform::ui::Button>& key, const std::string& identifier,
                const std::string& title, std::function<int()> code);
    void hitKey(int code);
    // Title and tag of the square/cube key for a choice (true: square).
    void showSquareChoice(bool square);
};
