// What a screen that writes messages needs of the controls: a text view of several lines typed and
// pasted into at its end, whose accessory view rides on top of the keyboard (the frames posted include it)
// and whose text moves up to keep the caret in view; a progress view kept within 0 and 1; an image view
// cycling through its pictures on the clock; and touches that count their taps.
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/GestureRecognizer.h"
#include "ui/Render.h"
#include "ui/Window.h"
#include "ui/controls/ImageView.h"
#include "ui/controls/Keyboard.h"
#include "ui/controls/Pasteboard.h"
#include "ui/controls/ProgressView.h"
#include "ui/controls/TextView.h"
#include "ui/controls/Toolbar.h"

#include <cmath>

using namespace platform::ui;

namespace {

class ComposerControlsTest : public uitest::UiTest {
protected:
    void SetUp() override {
        root_ = View::create({0, 0, 320, 480});
        root_->setBackgroundColor(Color::white(1));
        window_ = std::make_unique<Window>(root_);
    }

    std::shared_ptr<View> root_;
    std::unique_ptr<Window> window_;
};

// Records the taps each touch that begins on it counts.
class TapCounter : public View {
public:
    using View::View;
    void touchesBegan(const std::vector<Touch*>& touches) override {
        for (Touch* touch : touches) counts.push_back(touch->tapCount());
    }
    std::vector<int> counts;
};

TEST_F(ComposerControlsTest, TextViewTypesAtItsEndAndCarriesItsAccessoryOnTheKeyboard) {
    auto text = TextView::create({0, 0, 320, 200});
    root_->addSubview(text);
    auto accessory = Toolbar::create({0, 0, 320, 44});
    text->setInputAccessoryView(accessory);
    std::vector<platform::Value> shown;
    platform::NotificationCenter::defaultCenter().addObserver(
        kKeyboardWillShowNotification, nullptr,
        [&](const platform::Notification& n) { shown.push_back(n.userInfo[kKeyboardFrameEndUserInfoKey]); },
        this);

    ASSERT_TRUE(text->becomeFirstResponder());
    runFor(0.5);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0][3].toDouble(), 214 + 44) << "the keyboard's frame holds the accessory";
    EXPECT_EQ(accessory->superview(), window_->keyboard());
    EXPECT_EQ(accessory->frame(), (Rect{0, 0, 320, 44}));
    EXPECT_GE(window_->keyboard()->keys().front().frame.minY(), 44) << "the keys below it";

    EXPECT_TRUE(window_->keyboard()->typeText("Ça marche,\nvraiment"));
    text->deleteBackward();
    text->deleteBackward();
    EXPECT_EQ(text->text(), "Ça marche,\nvraime");
    text->setText("é");
    text->deleteBackward();
    EXPECT_FALSE(text->hasText()) << "a character of two bytes goes whole";
    text->insertText("\xff");
    EXPECT_FALSE(text->hasText()) << "ill-formed text is dropped";

    text->resignFirstResponder();
    runFor(0.5);
    EXPECT_EQ(accessory->superview(), nullptr) << "the accessory goes with the keyboard";
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Pasted text goes in whole at the text view's end, its lines kept, as the body of a message takes it.
TEST_F(ComposerControlsTest, TextViewTakesAPasteAtItsEnd) {
    testsupport::TempHome home;
    auto text = TextView::create({0, 0, 320, 200});
    root_->addSubview(text);
    text->setText("Dear all,\n");
    Pasteboard::general()->setString("10 km = 6.21 mi\nSee you");
    text->paste();
    EXPECT_EQ(text->text(), "Dear all,\n10 km = 6.21 mi\nSee you");
}

// Typed past its bottom, a short text view keeps the caret, and the last line, in view; when it stops
// editing its text shows from the top again.
TEST_F(ComposerControlsTest, TextViewKeepsTheCaretInViewAsTheTextGrows) {
    auto text = TextView::create({0, 100, 320, 60});
    root_->addSubview(text);
    ASSERT_TRUE(text->becomeFirstResponder());
    runFor(0.5);
    const auto caret = text->layer()->sublayers().front();
    ASSERT_FALSE(caret->isHidden());
    EXPECT_TRUE(window_->keyboard()->typeText("one\ntwo\nthree\nfour\nfive\nsix"));
    Transaction::flush();
    EXPECT_LE(caret->frame().maxY(), text->bounds().height());
    EXPECT_GT(caret->frame().minY(), text->bounds().height() / 2) << "the caret stays on the last line";
    Bitmap typed = render(*text->layer(), 0, 1);
    typed.writePNG(uitest::outputPath("controls-textview-scrolled.png"));

    text->resignFirstResponder();
    Transaction::flush();
    Bitmap left = render(*text->layer(), 0, 1);
    EXPECT_TRUE(caret->isHidden());
    EXPECT_FALSE(left == typed) << "the first lines show again";
}

TEST_F(ComposerControlsTest, ProgressStaysWithinZeroAndOne) {
    auto progress = ProgressView::create();
    const struct { float asked, kept; } cases[] = {{0.25f, 0.25f}, {-1, 0}, {3, 1}, {NAN, 0}, {INFINITY, 0}};
    for (const auto& c : cases) {
        progress->setProgress(c.asked);
        EXPECT_EQ(progress->progress(), c.kept) << c.asked;
    }
    progress->setProgress(0.5f);
    progress->setFrame({10, 10, 100, ProgressView::kHeight});
    root_->addSubview(progress);
    Transaction::flush();
    const Bitmap picture = render(*root_->layer(), mediaTime(), 1);
    EXPECT_GT(picture.pixel(30, 14).b, 150) << "filled up to the middle";
    EXPECT_EQ(picture.pixel(90, 14), (Rgba{255, 255, 255, 255})) << "an empty track beyond";
}

TEST_F(ComposerControlsTest, AnimationImagesCycleOnTheClockAndTheImageComesBack) {
    const auto still = Image::create(4, 4, PixelFormat::ARGB32);
    std::vector<std::shared_ptr<const Image>> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(Image::create(4, 4, PixelFormat::ARGB32));
    auto view = ImageView::create(still);
    view->startAnimating();
    EXPECT_FALSE(view->isAnimating()) << "nothing to animate";
    view->setAnimationImages(frames);
    view->setAnimationDuration(0.8);
    view->startAnimating();
    std::vector<const void*> shown;
    for (int step = 0; step < 6; ++step) {
        shown.push_back(view->layer()->contents().get());
        runFor(0.2);
    }
    EXPECT_EQ(shown, (std::vector<const void*>{frames[0].get(), frames[1].get(), frames[2].get(),
                                               frames[3].get(), frames[0].get(), frames[1].get()}));
    view->stopAnimating();
    EXPECT_EQ(view->layer()->contents().get(), still.get());
}

TEST_F(ComposerControlsTest, TouchesCountTheirTapsWhenQuickAndNear) {
    auto pad = std::make_shared<TapCounter>(Rect{0, 0, 320, 480});
    root_->addSubview(pad);
    auto tap = [&](Point at, double after) {
        runFor(after);
        window_->sendTouches({{1, TouchPhase::Began, at}});
        window_->sendTouches({{1, TouchPhase::Ended, at}});
    };
    tap({100, 100}, 0);
    tap({105, 102}, 0.2);  // a double tap
    tap({104, 100}, 0.2);  // a triple one
    tap({100, 100}, 1.0);  // too late: a tap of its own
    tap({200, 200}, 0.1);  // too far
    // A drag is no tap: the touch after it starts again.
    window_->sendTouches({{1, TouchPhase::Began, {200, 200}}});
    window_->sendTouches({{1, TouchPhase::Moved, {260, 200}}});
    window_->sendTouches({{1, TouchPhase::Ended, {260, 200}}});
    tap({260, 200}, 0.1);
    EXPECT_EQ(pad->counts, (std::vector<int>{1, 2, 3, 1, 1, 2, 1}));
}

}  // namespace
