/*
 * Draws four views that no screen places into PNG files of one folder, each view built by its own
 * function at the current device's screen size. write makes the folder, then for each entry puts
 * the built view in a window, commits pending layer changes and takes the picture. Each picture
 * shows the window either as it stands or a set number of seconds into the views' animations. The
 * first folder or file failure stops the run and returns an empty list with the error text set.
 */
#include "app/QVGallery.h"

#include "app/QVRatingInfoView.h"
#include "app/explorer/QVMinmaxPopupView.h"
#include "app/settings/QVCustomSliderView.h"
#include "app/settings/QVHighlightedLabel.h"
#include "platform/Bundle.h"
#include "platform/Decimal.h"
#include "ui/Animation.h"
#include "ui/DeviceProfile.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "ui/Window.h"

#include <memory>
#include <system_error>

namespace {

// The bounds pop-up over the main screen's dark background, on a scale from 0 to 100.
std::shared_ptr<platform::ui::View> minmaxPopup(const platform::ui::Size& screen) {
    // Each of the four builders covers the whole screen with the same dark grey backdrop, so every
    // picture shows its view against one background.
    auto root = platform::ui::View::create({0, 0, screen.width, screen.height});
    root->setBackgroundColor(platform::ui::Color::white(0.12f));
    // Centred across the screen: on a 320-point-wide screen the pop-up's left edge is (320 − 300)
    // / 2 = 10.
    auto popup = QVMinmaxPopupView::create({(screen.width - 300) / 2, 100, 300, 140});
    popup->setBackgroundColor(platform::ui::Color::rgba(0.16f, 0.22f, 0.3f, 0.95f));
    popup->setMinValue(platform::Decimal::fromString("0"));
    popup->setMaxValue(platform::Decimal::fromString("100"));
    // Called after both bounds are set, so the fields are filled from the values 0 and 100.
    popup->updateTextFields();
    root->addSubview(popup);
    return root;
}

// The rating notice over the whole screen.
std::shared_ptr<platform::ui::View> ratingNotice(const platform::ui::Size& screen) {
    auto root = platform::ui::View::create({0, 0, screen.width, screen.height});
    root->setBackgroundColor(platform::ui::Color::white(0.12f));
    root->addSubview(QVRatingInfoView::create({0, 0, screen.width, screen.height}));
    return root;
}

// One slider 52 high at the given y, 10 in from the left, with a highlighted label on each side
// whose background is made clear.
std::shared_ptr<QVCustomSliderView> slider(float y, float width) {
    auto view = QVCustomSliderView::create({10, y, width, 52});
    view->setLeftLabel(QVHighlightedLabel::create());
    view->setRightLabel(QVHighlightedLabel::create());
    for (auto* label : {view->leftLabel().get(), view->rightLabel().get()}) {
        label->setBackgroundColor(platform::ui::Color::clear());
    }
    return view;
}

// Two sliders: one at rest, its left label's highlight on its way; one held right of the middle, in
// the second zone, where only the left label shows.
std::shared_ptr<platform::ui::View> speedSlider(const platform::ui::Size& screen) {
    auto root = platform::ui::View::create({0, 0, screen.width, screen.height});
    root->setBackgroundColor(platform::ui::Color::white(0.12f));
    const float width = screen.width - 20;
    root->addSubview(slider(100, width));
    auto held = slider(200, width);
    root->addSubview(held);
    // Both are laid out before the knob is moved, so the move acts on sized subviews.
    root->layoutIfNeeded();
    held->layoutIfNeeded();
    // The knob goes 30% of the way from the middle towards width − kKnobWidth / 2: on a 320-wide
    // screen width is 300, so the position is 150 + 0.3 × (150 − kKnobWidth / 2).
    held->moveSlider(width / 2 + 0.3f * (width / 2 - QVCustomSliderView::kKnobWidth / 2));
    return root;
}

// A label of the main screen's welcome text with its highlight part way across.
std::shared_ptr<platform::ui::View> highlightedLabel(const platform::ui::Size& screen) {
    auto root = platform::ui::View::create({0, 0, screen.width, screen.height});
    root->setBackgroundColor(platform::ui::Color::white(0.12f));
    auto label = QVHighlightedLabel::create({20, 150, screen.width - 40, 60});
    label->setText(platform::Bundle::mainBundle().localizedString("APPLICATION_WELCOME"));
    label->setTextAlignment(platform::ui::TextAlignment::Center);
    label->setTextColor(platform::ui::Color::white(1));
    label->setBackgroundColor(platform::ui::Color::rgba(0.16f, 0.22f, 0.3f, 1));
    root->addSubview(label);
    // Laid out before the highlight starts, so the animation begins on a sized label.
    label->layoutIfNeeded();
    label->startAnimationFromLeft();
    return root;
}

}  // namespace

namespace QVGallery {

// create_directories also succeeds when the folder already exists. On a failure, files written on
// earlier passes stay in the folder although the returned list is empty.
std::vector<std::filesystem::path> write(const std::filesystem::path& folder, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) {
        error = "cannot make " + folder.string() + ": " + code.message();
        return {};
    }
    struct Entry {
        const char* file;
        std::shared_ptr<platform::ui::View> (*make)(const platform::ui::Size&);
        double after;  // seconds of the views' animations to show
    };
    // The two animated entries are drawn 0.6 seconds into their animations; the other two as they
    // stand.
    const Entry entries[] = {{"minmax-popup.png", minmaxPopup, 0},
                             {"rating-notice.png", ratingNotice, 0},
                             {"speed-slider.png", speedSlider, 0.6},
                             {"highlighted-label.png", highlightedLabel, 0.6}};
    std::vector<std::filesystem::path> written;
    for (const Entry& entry : entries) {
        // The window is made anew on each pass and goes at the end of it, so each picture holds
        // one view only.
        platform::ui::Window window(entry.make(platform::ui::DeviceProfile::current().screenSize()));
        // Commits the layer changes the builder made before the picture is taken.
        platform::ui::Transaction::flush();
        const std::filesystem::path path = folder / entry.file;
        // With after at 0 the window's own snapshot is used; otherwise the root layer is rendered
        // at now plus after (0.6 seconds ahead here) at the window's scale, so the animations
        // started by the builder show part way through.
        const platform::ui::Bitmap picture =
            entry.after == 0 ? window.snapshot()
                             : platform::ui::render(*window.rootView().layer(),
                                                    platform::ui::mediaTime() + entry.after, window.scale());
        if (!picture.writePNG(path)) {
            error = "cannot write " + path.string();
            return {};
        }
        written.push_back(path);
    }
    return written;
}

}  // namespace QVGallery
