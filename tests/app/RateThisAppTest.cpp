// Rating the application: the delegate shows the review dialog over the main screen, with the
// application's identifier; without a review service set it shows its local error page.
#include "app/AppDelegate.h"
#include "app/review/CriticDialog.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/present/Application.h"

#include <gtest/gtest.h>

using platform::ui::Application;

namespace {

class RateThisAppTest : public uitest::UiTest {
protected:
    testsupport::TempHome home_;
};

TEST_F(RateThisAppTest, TheReviewDialogShowsOverTheMainScreen) {
    unsetenv("QV_REVIEW_HOST");
    Application application(std::make_unique<AppDelegate>());
    ASSERT_TRUE(application.launch());
    AppDelegate::shared()->rateThisAppOnCritic();
    platform::ui::View& root = application.keyWindow().rootView();
    auto* dialog = dynamic_cast<CriticDialog*>(root.subviews().back().get());
    ASSERT_NE(dialog, nullptr);
    runFor(0.6);
    EXPECT_FALSE(dialog->webView().isLoading());
    EXPECT_EQ(dialog->title(), "Reviews not set up") << "no review service: the connection is not to blame";
    application.keyWindow().snapshot().writePNG(uitest::outputPath("app-rate-this-app.png"));

    dialog->cancel();
    runFor(0.5);
    EXPECT_NE(dynamic_cast<CriticDialog*>(root.subviews().back().get()), dialog);
    application.terminate();
}

}  // namespace
