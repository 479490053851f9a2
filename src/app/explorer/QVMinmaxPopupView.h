// The bounds pop-up: two fields for the minimum and maximum of a category view's scale and a close
// button. Nothing on the main screen creates it.
#pragma once

#include "platform/Decimal.h"
#include "ui/View.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"
#include "ui/controls/TextField.h"

#include <memory>
#include <string>
#include <vector>

class QVMinmaxPopupProtocol {
public:
    virtual ~QVMinmaxPopupProtocol() = default;
    virtual void minmaxPopupDidClose() = 0;
};

class QVMinmaxPopupView : public platform::ui::View, public platform::ui::TextFieldDelegate {
public:
    static std::shared_ptr<QVMinmaxPopupView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVMinmaxPopupView>(frame);
    }
    explicit QVMinmaxPopupView(const platform::ui::Rect& frame = {});

    void layoutSubviews() override;
    // Both fields show their values, formatted.
    void updateTextFields();
    // Ends editing in both fields, then tells the delegate.
    void closeAction();
    void animateCloseButton();
    void touchesBegan(const std::vector<platform::ui::Touch*>& touches) override;
    // Keeps the two bounds ordered; an unreadable field is answered with "WRONG_NUMBER".
    void textFieldDidEndEditing(platform::ui::TextField& field) override;
    static std::shared_ptr<platform::ui::Label> createMinMaxLabelWithTitle(const std::string& key);
    std::shared_ptr<platform::ui::TextField> createMinMaxTextFieldWithTitle(const std::string& title);

    const platform::Decimal& maxValue() const { return maxValue_; }
    void setMaxValue(platform::Decimal value) { maxValue_ = std::move(value); }
    const platform::Decimal& minValue() const { return minValue_; }
    void setMinValue(platform::Decimal value) { minValue_ = std::move(value); }
    QVMinmaxPopupProtocol* delegate() const { return delegate_; }
    void setDelegate(QVMinmaxPopupProtocol* delegate) { delegate_ = delegate; }
    int unitType() const { return unitType_; }
    void setUnitType(int type) { unitType_ = type; }

    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::TextField>& maxTextField() const { return maxTextField_; }
    const std::shared_ptr<platform::ui::TextField>& minTextField() const { return minTextField_; }
    const std::shared_ptr<platform::ui::Label>& maxLabel() const { return maxLabel_; }
    const std::shared_ptr<platform::ui::Label>& minLabel() const { return minLabel_; }
    const std::shared_ptr<platform::ui::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<platform::ui::Layer>& closeButtonAnimatedLayer() const {
        return closeButtonAnimatedLayer_;
    }

private:
    std::shared_ptr<platform::ui::Label> titleLabel_;
    platform::Decimal maxValue_, minValue_;
    std::shared_ptr<platform::ui::TextField> maxTextField_, minTextField_;
    std::shared_ptr<platform::ui::Label> maxLabel_, minLabel_;
    std::shared_ptr<platform::ui::Button> closeButton_;
    std::shared_ptr<platform::ui::Layer> closeButtonAnimatedLayer_;  // a pulsing dot under the close button
    QVMinmaxPopupProtocol* delegate_ = nullptr;                      // not owned
    int unitType_ = 0;                                               // stored only
};
