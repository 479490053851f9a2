// The units table: two lists of the current category's units (source on the left, target on the
// right) with the source value's field between arrows; choosing a unit or typing a value changes the
// current conversion through the shared QVConversionDataManager, whose notifications redraw the rest
// of the screen. The main view controller opens and closes it from the result strip.
#pragma once

#include "app/input/QVCustomSwipeTextField.h"
#include "ui/View.h"
#include "ui/controls/ImageView.h"
#include "ui/controls/TableView.h"

#include <memory>
#include <string>
#include <vector>

class QVUnitsTableView : public platform::ui::View,
                         public platform::ui::TableViewDataSource,
                         public platform::ui::TableViewDelegate,
                         public platform::ui::TextFieldDelegate,
                         public QVCustomSwipeTextFieldProtocol {
public:
    static std::shared_ptr<QVUnitsTableView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVUnitsTableView>(frame);
    }
    explicit QVUnitsTableView(const platform::ui::Rect& frame = {});
    ~QVUnitsTableView() override;

    void layoutSubviews() override;
    // Sorts the list by label, shows it in both tables with the current units selected, and the value.
    void reloadData();
    // Scrolls the unit's row to the middle and selects it; 0 selects nothing.
    void selectSourceUnit(int unit);
    void selectTargetUnit(int unit);
    // The current amount in the unit the person gave it in (the conversion's input unit, selected in the
    // source table), as the strip writes numbers; empty without one.
    void refreshTextField();
    void hideKeyboard();

    // --- The value field.
    // The typed number, read as the editor reads amounts in the interface's language, becomes the source
    // value; text that is no number, or an amount the category has not, is answered in the field.
    void textFieldDidBeginEditing(platform::ui::TextField& field) override;
    void textFieldDidEndEditing(platform::ui::TextField& field) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    // The swipe on the value field: the text becomes "0", the conversion waits for the end of editing.
    void shouldClear() override;

    // --- The two tables.
    int numberOfSections(platform::ui::TableView&) override { return 1; }
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table,
                                                            platform::ui::IndexPath indexPath) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    std::optional<float> heightForRow(platform::ui::TableView&, platform::ui::IndexPath) override;

    // The unit identifiers of the current category, in display order.
    const std::vector<int>& unitsArray() const { return unitsArray_; }
    void setUnitsArray(std::vector<int> units) { unitsArray_ = std::move(units); }

    // The elements, for the screen's tests.
    const std::shared_ptr<platform::ui::TableView>& sourceTableView() const { return sourceTableView_; }
    const std::shared_ptr<platform::ui::TableView>& targetTableView() const { return targetTableView_; }
    const std::shared_ptr<QVCustomSwipeTextField>& sourceTextField() const { return sourceTextField_; }
    const std::shared_ptr<platform::ui::ImageView>& leftArrowView() const { return leftArrowView_; }
    const std::shared_ptr<platform::ui::ImageView>& rightArrowView() const { return rightArrowView_; }

private:
    // Shows text in the value field whole: in a smaller font when the field's own is too wide for it
    // ("Not a number" on a phone); typing starts again in the field's own font.
    void showInField(const std::string& text);
    void fitFieldFont();

    std::shared_ptr<platform::ui::TableView> makeTable();
    static void selectUnit(platform::ui::TableView& table, const std::vector<int>& units, int unit);

    std::vector<int> unitsArray_;
    std::string shownValue_;  // the amount as refreshTextField last wrote it in the field
    std::shared_ptr<platform::ui::TableView> sourceTableView_, targetTableView_;
    std::shared_ptr<QVCustomSwipeTextField> sourceTextField_;
    std::shared_ptr<platform::ui::ImageView> leftArrowView_, rightArrowView_;
};
