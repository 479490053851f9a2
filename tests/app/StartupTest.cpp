#include "app/AppDelegate.h"
#include "app/QVMainViewController.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/present/Application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::ui::Application;

namespace {

class StartupTest : public uitest::UiTest {
protected:
    testsupport::TempHome home_;
};

TEST_F(StartupTest, LaunchPutsTheMainScreenInTheWindowWithEveryElementBottomToTop) {
    Application application(std::make_unique<AppDelegate>());
    ASSERT_TRUE(application.launch());
    AppDelegate* delegate = AppDelegate::shared();
    ASSERT_NE(delegate, nullptr);
    const auto& controller = delegate->mainView();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(application.rootViewController(), controller.get());
    EXPECT_TRUE(application.isStatusBarHidden());
    EXPECT_EQ(delegate->editorOffset(), 0);

    std::vector<std::string> order;
    for (const auto& view : controller->view().subviews()) order.push_back(view->identifier());
    const std::vector<std::string> expected{"menuView",      "categoryExplorerView", "unitsView",
                                            "editorView",    "visualizerView",       "keyboardBar",
                                            "editorHelpView"};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(controller->unitsView()->isHidden());
    EXPECT_TRUE(controller->editorHelpView()->isHidden());
    application.terminate();
}

}  // namespace
