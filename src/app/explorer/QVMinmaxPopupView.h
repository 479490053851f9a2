// The bounds pop-up: two fields for the minimum and maximum of a category view's scale and a close
// button. Nothing on the main screen creates it.
#pragma once

#include "platform/Decimal.h"
#include "ui/View.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"
#include "ui/controls/TextField.h"

#include <memory>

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
    void updateTextFields();
    void closeAction();

    const platform::Decimal& maxValue() const { return maxValue_; }
    void setMaxValue(platform::Decimal value) { maxValue_ = std::move(value); }
    const platform::Decimal& minValue() const { return minValue_; }
    void setMinValue(platform::Decimal value) { minValue_ = std::move(value); }
    QVMinmaxPopupProtocol* delegate() const { return delegate_; }
    void setDelegate(QVMinmaxPopupProtocol* delegate) { delegate_ = delegate; }
    int unitType() const { return unitType_; }
    void setUnitType(int type) { unitType_ = type; }

private:
    platform::Decimal maxValue_, minValue_;
    QVMinmaxPopupProtocol* delegate_ = nullptr;  // not owned
    int unitType_ = 0;                           // stored only
};
