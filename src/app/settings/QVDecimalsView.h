// The picker of the number of decimal places that the settings screen shows in its digits sheet: a
// toolbar with Cancel and Done over a one-column wheel of 0 to 15, shaded but for a window around the
// selected row. The sheet around it belongs to the settings screen (QVPreferencesViewController.h),
// which hears the choice through QVDecimalsProtocol and dismisses the sheet itself.
#pragma once

#include "model/services/QVAppPreferences.h"
#include "ui/Path.h"
#include "ui/View.h"
#include "ui/controls/PickerView.h"
#include "ui/controls/Toolbar.h"

#include <memory>

class QVDecimalsProtocol {
public:
    virtual ~QVDecimalsProtocol() = default;
    // Done: the row the wheel rests on.
    virtual void didSelectDecimals(int decimals) = 0;
    // Cancel: nothing chosen.
    virtual void didDismissDecimalsComponent() = 0;
};

class QVDecimalsView : public platform::ui::View,
                       private platform::ui::PickerViewDataSource,
                       private platform::ui::PickerViewDelegate {
public:
    static constexpr int kMaximumDecimals = QVAppPreferences::kMaximumNumberOfDigits;
    static constexpr float kRowHeight = 40;

    static std::shared_ptr<QVDecimalsView> create(const platform::ui::Rect& frame = {0, 0, 320, 260}) {
        return std::make_shared<QVDecimalsView>(frame);
    }
    // Opens on kQVNumberOfDigitsKey (which the store answers within 0 to 15, its default otherwise).
    explicit QVDecimalsView(const platform::ui::Rect& frame = {0, 0, 320, 260});
    ~QVDecimalsView() override;

    // The shade's outline: the picker's whole rectangle and, inside it, the 60 x 176 window that the
    // even-odd rule leaves unshaded.
    static platform::ui::Path newMaskPath();

    void cancelAction();
    void doneAction();

    QVDecimalsProtocol* delegate() const { return delegate_; }
    void setDelegate(QVDecimalsProtocol* delegate) { delegate_ = delegate; }

    platform::ui::PickerView& decimalPickerView() const { return *decimalPickerView_; }
    platform::ui::Toolbar& toolbar() const { return *toolbar_; }

private:
    int numberOfComponents(platform::ui::PickerView&) override { return 1; }
    int numberOfRows(platform::ui::PickerView&, int) override { return kMaximumDecimals + 1; }
    std::optional<float> rowHeight(platform::ui::PickerView&, int) override { return kRowHeight; }
    std::shared_ptr<platform::ui::View> viewForRow(platform::ui::PickerView& picker, int row, int component,
                                                   std::shared_ptr<platform::ui::View> reusing) override;
    void didSelectRow(platform::ui::PickerView& picker, int row, int component) override;

    std::shared_ptr<platform::ui::PickerView> decimalPickerView_;
    std::shared_ptr<platform::ui::Toolbar> toolbar_;
    std::shared_ptr<platform::ui::GradientLayer> shade_;  // over the picker, masked to leave the window
    QVDecimalsProtocol* delegate_ = nullptr;              // not owned
};
