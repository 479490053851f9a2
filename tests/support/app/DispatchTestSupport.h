// The main screen for the dispatch and edit-mode tests: the controller's view loaded, its elements
// placed as on a phone in portrait (editor, strip, then menu and explorer below), shown in a window
// so that the editor can take the keyboard.
#pragma once

#include "app/QVMainViewController.h"
#include "model/commands/QVConversionDataManager.h"
#include "platform/UserDefaults.h"
#include "startup/rates/RateSources.h"
#include "support/app/AppTestSupport.h"
#include "support/app/StripTestSupport.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/Window.h"
#include "ui/present/Transition.h"

#include <gtest/gtest.h>

#include <memory>

namespace dispatchtest {

using Subtype = platform::ui::Transition::Subtype;

class ScreenTest : public apptest::AppTest {
protected:
    void SetUp() override {
        apptest::AppTest::SetUp();
        rates_.serve();
        using platform::ui::Rect;
        auto& root = controller_.view();
        root.setFrame(Rect(0, 0, 320, 480));
        controller_.editorView()->setFrame(Rect(0, 0, 320, 44));
        controller_.visualizerView()->setFrame(Rect(0, 0, 320, 154));
        for (platform::ui::View* below :
             {static_cast<platform::ui::View*>(controller_.menuView().get()),
              static_cast<platform::ui::View*>(controller_.categoryExplorerView().get()),
              static_cast<platform::ui::View*>(controller_.unitsView().get())}) {
            below->setFrame(Rect(0, 154, 320, 326));
        }
        window_ = std::make_unique<platform::ui::Window>(root.shared_from_this());
        platform::ui::Transaction::flush();
    }
    void TearDown() override {
        window_.reset();
        apptest::AppTest::TearDown();
    }

    const platform::ui::TextField& editorField() const { return *controller_.editorView()->textField(); }

    // The layer's last push transition came from that side and lasts that long.
    static void expectPush(const platform::ui::Layer& layer, Subtype from, double duration) {
        auto animation = layer.animationForKey("transition");
        auto transition = std::dynamic_pointer_cast<const platform::ui::Transition>(animation);
        ASSERT_NE(transition, nullptr);
        EXPECT_EQ(transition->type(), platform::ui::Transition::Type::Push);
        EXPECT_EQ(transition->subtype(), from);
        EXPECT_DOUBLE_EQ(transition->duration(), duration);
    }

    programs::RateSources rates_;
    // Its own rate sources, as the application hands it, with no store for their web quotes.
    QVMainViewController controller_{std::make_unique<programs::RateSources>(), nullptr};
    std::unique_ptr<platform::ui::Window> window_;
};

}  // namespace dispatchtest
