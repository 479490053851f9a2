/*
 * An action sheet is built and presented here. create orders the titles with the destructive one
 * first and then the others, and buttonTitles appends cancel last. showInView builds a panel of
 * those buttons, dims the overlay, adds the sheet to it, slides it up to restingFrame, and starts
 * watching the orientation notifications. A click tells the delegate, then
 * dismissWithClickedButtonIndex slides the sheet away; at the end it removes the sheet and the
 * dimming view and reports the dismissal. visible_ guards showing, clicking and dismissing, so a
 * repeat call does nothing.
 */
#include "ui/present/ActionSheet.h"

#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "ui/Window.h"
#include "ui/controls/Keyboard.h"
#include "ui/present/Application.h"
#include "ui/present/ViewAnimation.h"

#include <algorithm>

namespace platform::ui {

std::shared_ptr<ActionSheet> ActionSheet::create(std::string title, ActionSheetDelegate* delegate,
                                                 std::optional<std::string> cancelButtonTitle,
                                                 std::optional<std::string> destructiveButtonTitle,
                                                 std::vector<std::string> otherButtonTitles) {
    auto sheet = std::make_shared<ActionSheet>();
    sheet->title_ = std::move(title);
    sheet->delegate_ = delegate;
    // The destructive title takes index 0, which firstOtherButtonIndex skips.
    if (destructiveButtonTitle) {
        sheet->destructive_ = true;
        sheet->titles_.push_back(std::move(*destructiveButtonTitle));
    }
    for (auto& other : otherButtonTitles) sheet->titles_.push_back(std::move(other));
    sheet->cancelTitle_ = std::move(cancelButtonTitle);
    return sheet;
}

ActionSheet::~ActionSheet() {
    stopObservingTurns();
}

int ActionSheet::addButtonWithTitle(std::string title) {
    titles_.push_back(std::move(title));
    // Cancel stays last because cancelButtonIndex is titles_.size(): with two titles and a cancel,
    // adding one returns 2 and moves cancel from 2 to 3.
    return static_cast<int>(titles_.size()) - 1;
}

std::vector<std::string> ActionSheet::buttonTitles() const {
    std::vector<std::string> all = titles_;
    if (cancelTitle_) all.push_back(*cancelTitle_);
    return all;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
    const auto all = buttonTitles();
    // An index out of range gives an empty string.
    return index >= 0 && index < static_cast<int>(all.size()) ? all[static_cast<size_t>(index)]
                                                              : std::string();
}

int ActionSheet::cancelButtonIndex() const {
    if (cancelIndex_) return *cancelIndex_;
    // Returns -1 when there is no cancel button.
    return cancelTitle_ ? static_cast<int>(titles_.size()) : -1;
}

int ActionSheet::firstOtherButtonIndex() const {
    const int first = destructive_ ? 1 : 0;
    const int cancel = cancelButtonIndex();
    const int count = numberOfButtons();
    // With a destructive button, two others and a cancel (indices 0 to 3, cancel at 3), first is
    // 1; with no index left, it is -1.
    for (int i = first; i < count; ++i) {
        if (i != cancel) return i;
    }
    return -1;
}

void ActionSheet::showInView(View& view) {
    // Shown only once; a second call while the sheet is up does nothing.
    if (visible_) return;
    View* overlay = &Application::overlayFor(view);
    std::vector<detail::PanelView::ButtonSpec> buttons;
    const auto titles = buttonTitles();
    for (int i = 0; i < static_cast<int>(titles.size()); ++i) {
        using Role = detail::PanelView::Role;
        // Cancel is checked before destructive, so an index that is both shows as cancel.
        const Role role = i == cancelButtonIndex()        ? Role::Cancel
                          : i == destructiveButtonIndex() ? Role::Destructive
                                                          : Role::Plain;
        buttons.push_back({titles[static_cast<size_t>(i)], role});
    }
    // A panel from an earlier showing is replaced, not stacked.
    if (panel_) panel_->removeFromSuperview();
    panel_ = std::make_shared<detail::PanelView>(detail::PanelView::Kind::Sheet, style_, title_,
                                                 std::string(), buttons, "sheet");
    insertSubview(panel_, 0);
    panel_->setOnButton([this](int index) { clickButton(index); });
    // Escape clicks cancel when there is one and does nothing otherwise.
    setEscapeAction([this] {
        if (cancelButtonIndex() >= 0) clickButton(cancelButtonIndex());
    });
    // Held weakly, so a view that is gone only makes restingFrame fall back to the overlay's full
    // width.
    shownIn_ = view.weak_from_this();
    const Rect all = overlay->bounds();
    dim_ = detail::makeDimmingView(all, 0.25f);
    overlay->addSubview(dim_);
    const Rect rest = restingFrame(*overlay);
    // Starts just below the overlay's bottom at its resting width and x, so the animation slides
    // it straight up.
    setFrame({rest.minX(), all.maxY(), rest.width(), rest.height()});
    // The overlay holds the sheet while it shows; nothing else must, or a sheet still up when the
    // application goes would outlive it.
    overlay->addSubview(shared_from_this());
    visible_ = true;
    // Out of sight while the interface turns, where the old shape would leave it below the new one
    // or across its middle; at rest in the new shape once the turn is over.
    auto& center = NotificationCenter::defaultCenter();
    // Both observers are keyed by this, so stopObservingTurns removes them together.
    center.addObserver(
        kApplicationWillChangeStatusBarOrientationNotification, nullptr,
        [this](const Notification&) { hideWhileTurning(); }, this);
    center.addObserver(
        kApplicationDidChangeStatusBarOrientationNotification, nullptr,
        [this](const Notification&) { interfaceDidTurn(); }, this);
    ViewAnimation::animate(kSlideDuration, 0, AnimationCurve::EaseOut, [&] { setFrame(rest); });
}

namespace {

const View& rootOf(const View& view) {
    const View* root = &view;
    while (root->superview() != nullptr) root = root->superview();
    return *root;
}

}  // namespace

Rect ActionSheet::restingFrame(View& overlay) const {
    const Rect all = overlay.bounds();
    float x = all.minX(), width = all.width();
    // As wide as the view it is shown in (a screen narrower than the window, such as a pop-over's
    // on a tablet, keeps its sheet under it rather than across the whole window), while that view is
    // still on the same screen.
    if (const auto view = shownIn_.lock(); view && &rootOf(*view) == &rootOf(overlay)) {
        const Rect shownIn = view->convertRectTo(view->bounds(), &overlay);
        // With the overlay spanning 0–1024 and the view converting to 300–800, the sheet takes x
        // 300 and width 500; a view lying wholly at 1100–1400 clamps both ends to 1024, and the
        // full width stays.
        const float left = std::clamp(shownIn.minX(), all.minX(), all.maxX());
        const float right = std::clamp(shownIn.maxX(), left, all.maxX());
        if (right > left) x = left, width = right - left;
    }
    const Size size = panel_->sizeForWidth(width);
    // It rests on the keyboard while that is up, rather than under it.
    float bottom = all.maxY();
    // The keyboard's top, converted from window coordinates, is clamped so the sheet neither rises
    // past the overlay's top nor sinks below its bottom.
    if (const Window* window = overlay.window(); window && window->keyboard() && window->keyboard()->isUp())
        bottom = std::clamp(overlay.convertPointFrom(window->keyboard()->frame().origin, nullptr).y,
                            all.minY() + size.height, all.maxY());
    return {x, bottom - size.height, width, size.height};
}

void ActionSheet::hideWhileTurning() {
    // What it shows hides, not the sheet: it stays the way back Escape takes meanwhile, rather than
    // what lies behind it.
    for (const auto& view : subviews()) {
        // Views already hidden are skipped and not recorded, so showing again leaves them hidden.
        if (view->isHidden()) continue;
        view->setHidden(true);
        hiddenWhileTurning_.push_back(view);
    }
}

void ActionSheet::showWhatTurningHid() {
    for (const auto& hidden : hiddenWhileTurning_)
        if (const auto view = hidden.lock()) view->setHidden(false);
    hiddenWhileTurning_.clear();
}

void ActionSheet::interfaceDidTurn() {
    showWhatTurningHid();
    View* overlay = superview();
    // Once the sheet is dismissed or detached, only the hidden parts come back; the frames are
    // left as they are.
    if (!visible_ || overlay == nullptr) return;
    if (dim_) dim_->setFrame(overlay->bounds());
    setFrame(restingFrame(*overlay));
}

void ActionSheet::stopObservingTurns() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ActionSheet::clickButton(int index) {
    if (!visible_) return;
    // self keeps the sheet alive while the delegate runs, since the overlay may drop it if the
    // delegate dismisses it; the later dismiss call then returns at once.
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    if (delegate_) delegate_->actionSheetClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!visible_) return;
    // Cleared first, so clicks or another dismiss during the slide-out are ignored.
    visible_ = false;
    stopObservingTurns();
    // Restores anything a turn hid, because no did-turn notification will reach the sheet after
    // this.
    showWhatTurningHid();
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    // finish holds self until the animation ends, after the overlay has let go of the sheet.
    auto finish = [self, index](bool) {
        self->removeFromSuperview();
        if (self->dim_) self->dim_->removeFromSuperview();
        self->dim_ = nullptr;
        if (self->delegate_) self->delegate_->actionSheetDidDismissWithButtonIndex(*self, index);
    };
    // Moves down by its own height from wherever it rests.
    const Rect away = frame().offsetBy(0, frame().height());
    ViewAnimation::animate(
        animated ? kSlideDuration : 0, 0, AnimationCurve::EaseIn, [&] { setFrame(away); }, finish);
}

void ActionSheet::layoutSubviews() {
    // The panel fills the sheet, whose frame restingFrame sized from the panel's height.
    if (panel_) panel_->setFrame(bounds());
}

}  // namespace platform::ui
