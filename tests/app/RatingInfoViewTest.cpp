// The rating notice in a window: the message over the dark veil, and the close button in the top right
// corner that asks the delegate, once per tap, to take the notice away.
#include "app/QVRatingInfoView.h"
#include "platform/Bundle.h"
#include "startup/Program.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <memory>

using namespace platform::ui;

namespace {

struct CountingDelegate : QVRatingProtocol {
    int dismissals = 0;
    void dismissRatingView() override { ++dismissals; }
};

class RatingInfoViewTest : public uitest::UiTest {
protected:
    testsupport::TempHome home_;
    programs::Program program_{"apptest", {.preferences = true, .mainLoop = true}};
};

}  // namespace

TEST_F(RatingInfoViewTest, ShowsTheMessageAndItsCloseButtonAsksToBeTakenAway) {
    auto root = View::create({0, 0, 320, 480});
    root->setBackgroundColor(Color::white(1));
    auto notice = QVRatingInfoView::create({0, 0, 320, 480});
    CountingDelegate delegate;
    notice->setDelegate(&delegate);
    root->addSubview(notice);
    Window window(root);
    Transaction::flush();

    EXPECT_EQ(notice->closeButton().frame(), (Rect{276, 0, 44, 44}));
    EXPECT_EQ(notice->messageLabel().frame(), (Rect{50, 200, 200, 100}));
    EXPECT_EQ(notice->messageLabel().numberOfLines(), 4);
    EXPECT_EQ(notice->messageLabel().text(), platform::Bundle::mainBundle().localizedString("USAGE_MESSAGE"));
    EXPECT_NE(notice->messageLabel().text(), "USAGE_MESSAGE");
    EXPECT_EQ(notice->subviews().front().get(), &notice->closeButton()) << "the button first, then the label";

    const Bitmap picture = window.snapshot();
    picture.writePNG(uitest::outputPath("rating-notice.png"));
    const Rgba veil = picture.pixel(20, 400);  // white under black at 0.8
    EXPECT_LT(veil.r, 70);

    TouchSynthesizer fingers(window);
    fingers.tap({160, 100});  // on the veil: nothing
    EXPECT_EQ(delegate.dismissals, 0);
    fingers.tap({298, 22});
    EXPECT_EQ(delegate.dismissals, 1);
}
