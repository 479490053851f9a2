// The units table: two lists of the current category's units (source on the left, target on the
// right) with the source value's field between arrows; choosing a unit or typing a value changes the
// current conversion.
#pragma once

#include "app/editor/QVCustomSwipeTextField.h"
#include "ui/View.h"
#include "ui/controls/ImageView.h"
#include "ui/controls/TableView.h"

#include <memory>
#include <vector>

class QVUnitsTableView : public platform::ui::View,
                         public platform::ui::TextFieldDelegate,
                         public QVCustomSwipeTextFieldProtocol {
public:
    static std::shared_ptr<QVUnitsTableView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVUnitsTableView>(frame);
    }
    explicit QVUnitsTableView(const platform::ui::Rect& frame = {});
    ~QVUnitsTableView() override;

    void layoutSubviews() override;
    // Sorts and shows the list, the current units and the value.
    void reloadData();
    void selectSourceUnit(int unit);
    void selectTargetUnit(int unit);
    void refreshTextField();
    void hideKeyboard();
    // The swipe on the value field: the text becomes "0".
    void shouldClear() override;

    // The unit identifiers of the current category, in display order.
    const std::vector<int>& unitsArray() const { return unitsArray_; }
    void setUnitsArray(std::vector<int> units) { unitsArray_ = std::move(units); }

private:
    std::vector<int> unitsArray_;
    std::shared_ptr<platform::ui::TableView> sourceTableView_, targetTableView_;
    std::shared_ptr<QVCustomSwipeTextField> sourceTextField_;
    std::shared_ptr<platform::ui::ImageView> leftArrowView_, rightArrowView_;
};
