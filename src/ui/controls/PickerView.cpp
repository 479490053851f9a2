/*
 * Builds a picker with one wheel per component. Each Wheel is a ScrollView that lays out only the
 * row views inside its bounds, reuses them through a spare list, and comes to rest on row offsets.
 * load makes the wheels from the data source and keeps each component's previous selection; it
 * runs lazily from layoutSubviews after setDataSource or setDelegate clears loaded_. The picker is
 * every wheel's scroll delegate: the end of a drag, a deceleration or an animation leads to
 * settle, which records the row at rest and tells the delegate. The view's own layer draws the
 * frame, shade_ the drum shading, and indicator_ the glass bar.
 */
#include "ui/controls/PickerView.h"

#include "ui/DeviceProfile.h"
#include "ui/controls/Label.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace platform::ui {
namespace {

constexpr float kSide = 12;  // the frame beside the outer wheels
constexpr float kGap = 4;    // the frame between wheels
constexpr float kRim = 8;    // the frame above and below the wheels

}  // namespace

// One wheel: a scroll view whose rows are views placed down its content and which rests with a row
// in the middle (its insets let the first and last rows reach the middle).
class PickerView::Wheel : public ScrollView {
public:
    // Vertical bounce is always on, so even a wheel whose rows fit can still be dragged.
    Wheel(PickerView& owner, int component) : owner_(owner), component_(component) {
        setShowsVerticalScrollIndicator(false);
        setShowsHorizontalScrollIndicator(false);
        setAlwaysBounceVertical(true);
        setBackgroundColor(Color::clear());
    }

    int component() const { return component_; }
    // Set by loadWheel, which always makes it finite and positive.
    float rowHeight = kDefaultRowHeight;
    int rows = 0;
    // After loadWheel this is -1 only when rows is 0; otherwise it is clamped into range.
    int selected = -1;
    bool spun = false;  // moved by a finger since it last rested

    // The top inset is (height - rowHeight) / 2, so this offset puts row in the middle. For
    // example, a wheel 200 high with rows 40 high has an inset of 80, so row 3 rests at 120 - 80 =
    // 40.
    float offsetFor(int row) const { return row * rowHeight - contentInset().top; }
    int rowAt(float offset) const {
        if (rows == 0) return -1;
        // Rounds to the nearest row and clamps to the valid rows; in the example above, offset 55
        // gives (55 + 80) / 40 = 3.375, which is row 3.
        return std::clamp(static_cast<int>(std::lround((offset + contentInset().top) / rowHeight)), 0,
                          rows - 1);
    }
    bool isAligned() const {
        // The 0.01-point tolerance absorbs float error from the offset arithmetic.
        return rows == 0 || std::fabs(contentOffset().y - offsetFor(rowAt(contentOffset().y))) < 0.01f;
    }
    bool isMoving() const { return isDragging() || isDecelerating() || isScrollAnimating(); }

    View* viewForRow(int row) const {
        const auto found = shown_.find(row);
        return found == shown_.end() ? nullptr : found->second.get();
    }
    // Every row view goes back to the spares (the rows changed).
    void clearRows() {
        // The views go to the spares rather than being dropped, so make can offer them to the
        // delegate again.
        for (auto& [row, view] : shown_) give(std::move(view));
        shown_.clear();
        setNeedsLayout();
    }

protected:
    Point targetContentOffset(Point proposed) const override {
        // Every fling's resting offset is snapped to a row, so a deceleration ends aligned unless
        // something interrupts it.
        return {proposed.x, offsetFor(rowAt(proposed.y))};
    }

    // A finger lifted on the row it came down on, without a drag, turns the wheel to that row, as on a
    // phone; one that came down on a moving wheel only stopped it.
    void touchesBegan(const std::vector<Touch*>& touches) override {
        // -1 marks a touch that only stopped a moving wheel, so touchesEnded ignores it.
        pressed_ = isMoving() ? -1 : rowUnder(*touches.front());
    }
    void touchesMoved(const std::vector<Touch*>&) override {}
    void touchesEnded(const std::vector<Touch*>& touches) override {
        const int pressed = std::exchange(pressed_, -1);
        // Counts as a tap only when no drag began and the same row is under the finger at both
        // ends.
        if (pressed >= 0 && !isDragging() && pressed == rowUnder(*touches.front()))
            owner_.rowTapped(*this, pressed);
    }
    void touchesCancelled(const std::vector<Touch*>&) override { pressed_ = -1; }

    void layoutSubviews() override {
        ScrollView::layoutSubviews();
        const Rect b = bounds();
        int first = 0, last = -1;
        if (rows > 0) {
            // Visible rows in content coordinates. For example, with rows 40 high and bounds from
            // -80 to 120, first is floor(-2) clamped to 0, and last is ceil(3) - 1 = 2.
            first = std::clamp(static_cast<int>(std::floor(b.minY() / rowHeight)), 0, rows - 1);
            last = std::clamp(static_cast<int>(std::ceil(b.maxY() / rowHeight)) - 1, 0, rows - 1);
        }
        // Rows that left the view go to the spares first, so make can reuse them for the rows
        // coming in.
        for (auto it = shown_.begin(); it != shown_.end();) {
            if (it->first >= first && it->first <= last) {
                ++it;
                continue;
            }
            give(std::move(it->second));
            it = shown_.erase(it);
        }
        for (int row = first; row <= last; ++row) {
            auto& slot = shown_[row];
            if (!slot) slot = make(row);
            const Rect cell{0, row * rowHeight, b.width(), rowHeight};
            const Size size = slot->frame().size;
            // A view with no size, or one not yet in a view (new or from the spares), fills its
            // cell; a sized view already shown keeps its size, centred in the cell.
            if (size.width <= 0 || size.height <= 0 || slot->superview() == nullptr) {
                slot->setFrame(cell);
            } else {
                slot->setFrame({std::round(cell.midX() - size.width / 2),
                                std::round(cell.midY() - size.height / 2), size.width, size.height});
            }
            if (slot->superview() != this) addSubview(slot);
        }
    }

private:
    // The row drawn under the finger; -1 above the first or below the last.
    int rowUnder(const Touch& touch) const {
        const float y = touch.locationInView(this).y;
        // y is in the wheel's own coordinates, where row r lies from r * rowHeight down.
        if (rows == 0 || y < 0) return -1;
        const int row = static_cast<int>(std::floor(y / rowHeight));
        return row < rows ? row : -1;
    }

    void give(std::shared_ptr<View> view) {
        view->removeFromSuperview();
        spare_.push_back(std::move(view));
    }
    // The delegate's view for row, or a label of its title; a spare is offered to either.
    std::shared_ptr<View> make(int row) {
        // Only the last spare is offered, and it leaves the spares only if the delegate or the
        // label path used it.
        auto reusing = spare_.empty() ? nullptr : spare_.back();
        std::shared_ptr<View> view =
            owner_.delegate_ ? owner_.delegate_->viewForRow(owner_, row, component_, reusing) : nullptr;
        if (!view) {
            // With no view from the delegate, a spare is reused only if it is a Label; any other
            // spare stays in the list.
            auto label = std::dynamic_pointer_cast<Label>(reusing);
            if (!label) {
                label = Label::create();
                label->setFont(Font::boldSystemFont(20));
                label->setTextAlignment(TextAlignment::Center);
                label->setBackgroundColor(Color::clear());
            }
            label->setText(owner_.delegate_ ? owner_.delegate_->titleForRow(owner_, row, component_) : "");
            view = label;
        }
        if (view == reusing) spare_.pop_back();
        return view;
    }

    // A reference, so the wheel must not outlive the picker that made it.
    PickerView& owner_;
    int component_;
    std::map<int, std::shared_ptr<View>> shown_;
    std::vector<std::shared_ptr<View>> spare_;
    int pressed_ = -1;  // the row a finger came down on, while it is down
};

PickerView::PickerView(const Rect& frame) : View(frame) {
    setContentMode(ContentMode::Redraw);
    // Both layers draw at the screen's scale, and the picker draws them as their delegate in
    // drawLayer.
    const float scale = DeviceProfile::current().screenScale();
    for (auto* layer : {&shade_, &indicator_}) {
        *layer = Layer::create();
        (*layer)->setDelegate(this);
        (*layer)->setContentsScale(scale);
        View::layer()->addSublayer(*layer);
    }
    // Stays hidden until setShowsSelectionIndicator(true).
    indicator_->setHidden(true);
    setNeedsDisplay();
}

PickerView::~PickerView() {
    // The layers and wheels may be held elsewhere; clearing their delegates stops calls into the
    // destroyed picker.
    for (auto& layer : {shade_, indicator_}) layer->setDelegate(nullptr);
    for (auto& wheel : wheels_) wheel->setDelegate(nullptr);
}

void PickerView::setDataSource(PickerViewDataSource* source) {
    dataSource_ = source;
    // Clearing loaded_ moves the rebuild to the next layout.
    loaded_ = false;
    setNeedsLayout();
}

void PickerView::setDelegate(PickerViewDelegate* delegate) {
    delegate_ = delegate;
    loaded_ = false;
    setNeedsLayout();
}

void PickerView::setShowsSelectionIndicator(bool shows) {
    showsIndicator_ = shows;
    indicator_->setHidden(!shows);
}

int PickerView::numberOfRows(int component) const {
    if (component < 0 || component >= numberOfComponents()) return 0;
    return wheels_[static_cast<size_t>(component)]->rows;
}

int PickerView::selectedRow(int component) const {
    if (component < 0 || component >= numberOfComponents()) return -1;
    return wheels_[static_cast<size_t>(component)]->selected;
}

View* PickerView::viewForRow(int row, int component) const {
    if (component < 0 || component >= numberOfComponents()) return nullptr;
    return wheels_[static_cast<size_t>(component)]->viewForRow(row);
}

// ---------------------------------------------------------------- Loading and layout

void PickerView::load() {
    loaded_ = true;
    // Selections are kept by component index, so a reload keeps each wheel's row, clamped later by
    // loadWheel.
    std::vector<int> kept;
    for (auto& wheel : wheels_) {
        kept.push_back(wheel->selected);
        wheel->setDelegate(nullptr);
        wheel->removeFromSuperview();
    }
    wheels_.clear();
    // A negative count from the data source counts as zero.
    const int count = dataSource_ ? std::max(0, dataSource_->numberOfComponents(*this)) : 0;
    for (int c = 0; c < count; ++c) {
        auto wheel = std::make_shared<Wheel>(*this, c);
        wheel->setDelegate(this);
        // Components beyond the old count start at row 0.
        wheel->selected = c < static_cast<int>(kept.size()) ? kept[static_cast<size_t>(c)] : 0;
        addSubview(wheel);
        wheels_.push_back(wheel);
        loadWheel(c);
    }
    // The shading and the glass over the rows.
    layer()->addSublayer(shade_);
    layer()->addSublayer(indicator_);
    setNeedsDisplay();
    // Lays out at once, so the wheels have frames and offsets when load returns.
    layoutSubviews();
}

void PickerView::loadWheel(int component) {
    Wheel& wheel = *wheels_[static_cast<size_t>(component)];
    // Runs only with a data source set, because load makes wheels only when there is one.
    wheel.rows = std::max(0, dataSource_->numberOfRows(*this, component));
    const auto height = delegate_ ? delegate_->rowHeight(*this, component) : std::nullopt;
    // A missing, infinite, NaN, zero or negative height falls back to kDefaultRowHeight.
    wheel.rowHeight = height && std::isfinite(*height) && *height > 0 ? *height : kDefaultRowHeight;
    wheel.selected = wheel.rows == 0 ? -1 : std::clamp(wheel.selected, 0, wheel.rows - 1);
    // Row views are made again on the next layout, since the row count or height may have changed.
    wheel.clearRows();
}

void PickerView::reloadAllComponents() {
    load();
}

void PickerView::reloadComponent(int component) {
    // Makes sure the wheels exist before the index is checked.
    if (!loaded_) load();
    if (component < 0 || component >= numberOfComponents()) return;
    loadWheel(component);
    layoutSubviews();
}

std::vector<Rect> PickerView::wheelFrames() const {
    const Rect b = bounds();
    const size_t count = wheels_.size();
    std::vector<Rect> frames;
    if (count == 0) return frames;
    // The width left after both sides and the gaps; for example, 320 wide with 3 wheels gives 320
    // - 24 - 8 = 288.
    const float room = std::max(0.0f, b.width() - 2 * kSide - kGap * static_cast<float>(count - 1));
    // Asked widths first; the rest share what is left.
    std::vector<float> widths(count, -1);
    float asked = 0;
    size_t open = 0;
    for (size_t c = 0; c < count; ++c) {
        const auto width =
            delegate_ ? delegate_->widthForComponent(const_cast<PickerView&>(*this), static_cast<int>(c))
                      : std::nullopt;
        if (width && std::isfinite(*width) && *width >= 0) {
            widths[c] = *width;
            asked += *width;
        } else {
            ++open;
        }
    }
    // For example, room 288 with one wheel asking 100 and two open gives each open wheel 94. When
    // the asked widths exceed the room, the open wheels get 0.
    const float share = open > 0 ? std::max(0.0f, room - asked) / static_cast<float>(open) : 0;
    float x = kSide;
    for (size_t c = 0; c < count; ++c) {
        const float width = widths[c] >= 0 ? widths[c] : share;
        // x keeps the unrounded sum and only each frame is rounded, so rounding errors do not add
        // up across the wheels.
        frames.push_back({std::round(x), kRim, std::round(width), std::max(0.0f, b.height() - 2 * kRim)});
        x += width + kGap;
    }
    return frames;
}

void PickerView::layoutSubviews() {
    if (!loaded_) {
        load();
        return;
    }
    const auto frames = wheelFrames();
    for (size_t c = 0; c < wheels_.size(); ++c) {
        Wheel& wheel = *wheels_[c];
        wheel.setFrame(frames[c]);
        // The insets let the first and last rows reach the middle. The offset is reset to the
        // selected row only while nothing is moving the wheel.
        const float inset = std::max(0.0f, (frames[c].height() - wheel.rowHeight) / 2);
        wheel.setContentInset({inset, 0, inset, 0});
        wheel.setContentSize({frames[c].width(), wheel.rowHeight * static_cast<float>(wheel.rows)});
        if (!wheel.isMoving() && wheel.selected >= 0)
            wheel.setContentOffset({0, wheel.offsetFor(wheel.selected)});
        wheel.setNeedsLayout();
    }
    for (auto& layer : {shade_, indicator_}) {
        layer->setFrame(bounds());
        layer->setNeedsDisplay();
    }
}

// ---------------------------------------------------------------- Selection

void PickerView::selectRow(int row, int component, bool animated) {
    if (!loaded_) load();
    if (component < 0 || component >= numberOfComponents()) return;
    Wheel& wheel = *wheels_[static_cast<size_t>(component)];
    if (wheel.rows == 0) return;
    // Laid out first so the insets, and with them offsetFor, match the current frame.
    layoutSubviews();
    wheel.selected = std::clamp(row, 0, wheel.rows - 1);
    // With spun cleared, the end of this animation does not reach didSelectRow.
    wheel.spun = false;
    wheel.setContentOffset({0, wheel.offsetFor(wheel.selected)}, animated);
}

void PickerView::scrollViewDidEndDragging(ScrollView& view, bool decelerate) {
    auto& wheel = static_cast<Wheel&>(view);
    // Marked spun so the delegate is told once the wheel rests; without deceleration it is already
    // at rest.
    wheel.spun = true;
    if (!decelerate) settle(wheel);
}

void PickerView::scrollViewDidEndDecelerating(ScrollView& view) {
    auto& wheel = static_cast<Wheel&>(view);
    if (wheel.isAligned()) {
        settle(wheel);
        return;
    }
    // A finger stopped the wheel between rows: it turns to the nearest one (unless the finger drags
    // on, which takes over).
    wheel.spun = true;
    // The end of this animation calls scrollViewDidEndScrollingAnimation, which settles because
    // spun is set.
    wheel.setContentOffset({0, wheel.offsetFor(wheel.rowAt(wheel.contentOffset().y))}, true);
}

void PickerView::scrollViewDidEndScrollingAnimation(ScrollView& view) {
    auto& wheel = static_cast<Wheel&>(view);
    // Only spun wheels settle, so the animations started by selectRow stay silent.
    if (wheel.spun) settle(wheel);
}

void PickerView::rowTapped(Wheel& wheel, int row) {
    // A tap on the row already selected and at rest does nothing.
    if (row == wheel.selected && wheel.isAligned()) return;
    // Told once the wheel rests there, as after a spin.
    wheel.spun = true;
    wheel.setContentOffset({0, wheel.offsetFor(row)}, true);
}

void PickerView::settle(Wheel& wheel) {
    // Clearing spun keeps one rest from telling the delegate twice.
    if (!wheel.spun || wheel.rows == 0) return;
    wheel.spun = false;
    wheel.selected = wheel.rowAt(wheel.contentOffset().y);
    // Keeps the picker alive through the delegate's call, which may release the last reference
    // held elsewhere.
    auto keep = shared_from_this();
    if (delegate_) delegate_->didSelectRow(*this, wheel.selected, wheel.component());
}

// ---------------------------------------------------------------- Drawing

bool PickerView::drawLayer(Layer& layer, ImageContext& ctx) {
    const Rect b = bounds();
    const auto frames = wheelFrames();
    // The view's own layer sits under the wheels; load adds shade_ and indicator_ again after the
    // wheels, which puts them above.
    if (&layer == this->layer().get()) {
        // The frame, dark and lit from above, and the white wheels set in it.
        ctx.drawLinearGradient(Gradient({Color::white(0.42f), Color::white(0.16f), Color::white(0.28f)}),
                               {0, b.minY()}, {0, b.maxY()});
        for (const Rect& frame : frames) {
            ctx.setFillColor(Color::white(1));
            ctx.fillRect(frame);
        }
        return true;
    }
    if (&layer == shade_.get()) {
        // Each wheel darkens towards its top and bottom, as a drum turning away.
        const Gradient shade({Color::black().withAlpha(0.6f), Color::black().withAlpha(0.0f),
                              Color::black().withAlpha(0.0f), Color::black().withAlpha(0.6f)},
                             {0, 0.35f, 0.65f, 1});
        for (const Rect& frame : frames) {
            // Clipping to each wheel keeps its gradient inside that wheel; the state is restored
            // before the outline is drawn.
            ctx.saveState();
            ctx.clip(Path::rect(frame));
            ctx.drawLinearGradient(shade, {0, frame.minY()}, {0, frame.maxY()});
            ctx.restoreState();
            ctx.setStrokeColor(Color::black().withAlpha(0.7f));
            ctx.setLineWidth(1);
            // Grown by half a point so the 1-point line falls just outside the white wheel.
            ctx.strokePath(Path::rect(frame.insetBy(-0.5f, -0.5f)));
        }
        return true;
    }
    if (&layer == indicator_.get()) {
        // Without wheels nothing is drawn; with them, the bar's height is the first wheel's row
        // height plus 2, so rows 40 high give a bar 42 high.
        if (wheels_.empty()) return false;
        // A glass bar across the middle row of the wheels.
        const float height = wheels_.front()->rowHeight + 2;
        // Runs from 4 points inside the side frame at each end, centred on the bar's middle, where
        // the selected rows rest.
        const Rect bar{kSide - 4, std::round(b.midY() - height / 2), b.width() - 2 * (kSide - 4), height};
        ctx.saveState();
        ctx.clip(Path::rect(bar));
        ctx.drawLinearGradient(
            Gradient({Color::rgba(0.84f, 0.87f, 0.95f, 0.55f), Color::rgba(0.52f, 0.58f, 0.75f, 0.35f)}),
            {0, bar.minY()}, {0, bar.maxY()});
        ctx.restoreState();
        ctx.setStrokeColor(Color::rgba(0.32f, 0.36f, 0.50f, 0.9f));
        ctx.setLineWidth(1);
        // Inset by half a point so the 1-point line falls inside the bar.
        ctx.strokePath(Path::rect(bar.insetBy(0.5f, 0.5f)));
        return true;
    }
    // Any other layer is not drawn here.
    return false;
}

}  // namespace platform::ui
