// PickerView: one or more wheels (components) of rows side by side; the row in the middle of a wheel
// is its selected row. A finger spins a wheel (a scroll view, ScrollView.h), or taps a row that the
// wheel then turns to; the wheel comes to rest with a row in the middle and then tells the delegate,
// once. Rows are the delegate's views, handed back to it
// for reuse as they leave sight, or labels of its titles. The picker paints its own wheel face (a dark
// frame, white wheels, shading towards the top and bottom) over its background, and a glass bar over
// the middle row when asked.
#pragma once

#include "ui/controls/ScrollView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class PickerView;

// How many wheels and rows. Not owned.
class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponents(PickerView&) = 0;
    virtual int numberOfRows(PickerView&, int component) = 0;
};

// What the rows show and what the picker tells. Not owned; every method optional.
class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    // Empty: kDefaultRowHeight; the wheels share the width equally.
    virtual std::optional<float> rowHeight(PickerView&, int /*component*/) { return std::nullopt; }
    virtual std::optional<float> widthForComponent(PickerView&, int /*component*/) { return std::nullopt; }
    // The row's view; reusing is one the picker no longer shows (or null). A view without a size
    // fills its row; others are centred in it. Null: a label of the row's title.
    virtual std::shared_ptr<View> viewForRow(PickerView&, int /*row*/, int /*component*/,
                                             std::shared_ptr<View> /*reusing*/) {
        return nullptr;
    }
    virtual std::string titleForRow(PickerView&, int /*row*/, int /*component*/) { return {}; }
    // A wheel the finger spun, or turned to a row it tapped, came to rest on row.
    virtual void didSelectRow(PickerView&, int /*row*/, int /*component*/) {}
};

class PickerView : public View, private ScrollViewDelegate {
public:
    static constexpr float kDefaultRowHeight = 44;

    static std::shared_ptr<PickerView> create(const Rect& frame = {0, 0, 320, 216}) {
        return std::make_shared<PickerView>(frame);
    }
    explicit PickerView(const Rect& frame = {0, 0, 320, 216});
    ~PickerView() override;

    PickerViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(PickerViewDataSource* source);
    PickerViewDelegate* delegate() const { return delegate_; }
    void setDelegate(PickerViewDelegate* delegate);
    bool showsSelectionIndicator() const { return showsIndicator_; }
    void setShowsSelectionIndicator(bool shows);

    int numberOfComponents() const { return static_cast<int>(wheels_.size()); }
    int numberOfRows(int component) const;
    // Asks the data source and delegate afresh; selections are kept where the rows still exist.
    void reloadAllComponents();
    void reloadComponent(int component);

    // -1 when the wheel has no rows.
    int selectedRow(int component) const;
    // A row outside the wheel's range selects the nearest; animated, the wheel turns there over the
    // scroll animation. The delegate is not told.
    void selectRow(int row, int component, bool animated);
    // The view showing the row, null when it is out of sight.
    View* viewForRow(int row, int component) const;

protected:
    void layoutSubviews() override;
    bool drawLayer(Layer& layer, ImageContext& ctx) override;

private:
    class Wheel;
    friend class Wheel;

    void load();
    void loadWheel(int component);
    // Each wheel's frame in the picker.
    std::vector<Rect> wheelFrames() const;
    void scrollViewDidEndDragging(ScrollView& view, bool decelerate) override;
    void scrollViewDidEndDecelerating(ScrollView& view) override;
    void scrollViewDidEndScrollingAnimation(ScrollView& view) override;
    // A tap on a row that is not the one selected turns the wheel to it.
    void rowTapped(Wheel& wheel, int row);
    void settle(Wheel& wheel);

    PickerViewDataSource* dataSource_ = nullptr;
    PickerViewDelegate* delegate_ = nullptr;
    bool showsIndicator_ = false;
    bool loaded_ = false;
    std::vector<std::shared_ptr<Wheel>> wheels_;
    std::shared_ptr<Layer> shade_;      // the wheels' shading, over the rows
    std::shared_ptr<Layer> indicator_;  // the glass bar over the middle row
};

}  // namespace platform::ui
