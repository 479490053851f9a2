// Shared set-up of the tests that launch the whole application: a temporary home with fresh
// settings, virtual time, a phone at scale 1 (or the device a test gives), sounds on a loopback
// device, the feedback client and the crash reporter fresh for each test (capture stays off in the
// test process), and helpers to launch the application as qax does and to read the main screen's
// layout.
#pragma once

#include "app/AppDelegate.h"
#include "app/QVMainViewController.h"
#include "audio/AudioSession.h"
#include "crash/CrashReporter.h"
#include "feedback/FC.h"
#include "feedback/FCCrashReporting.h"
#include "model/commands/QVConversionDataManager.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "support/toolkit/LoopbackSounds.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Accelerometer.h"
#include "ui/DeviceProfile.h"
#include "ui/Transaction.h"
#include "ui/Window.h"
#include "ui/controls/Control.h"
#include "ui/controls/TextInput.h"
#include "ui/present/Application.h"
#include "ui/present/NavigationController.h"
#include "ui/present/PopoverController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace apptest {

inline platform::ui::DeviceProfile device(platform::ui::Idiom idiom, int orientation = 1) {
    platform::ui::DeviceProfile profile;
    profile.setIdiom(idiom);
    profile.setScreenScale(1);
    if (idiom == platform::ui::Idiom::Tablet) profile.setScreenSize({768, 1024});
    profile.setOrientation(orientation);
    return profile;
}

class LaunchTest : public LoopbackSounds {
protected:
    void SetUp() override {
        LoopbackSounds::SetUp();
        // The settings start empty: launching registers their defaults.
        platform::UserDefaults::standardUserDefaults().resetForTesting();
        platform::audio::AudioSession::shared().resetForTesting();
        QVConversionDataManager& manager = QVConversionDataManager::sharedManager();
        manager.setCommandConversion(nullptr);
        manager.setCommandConversionError(std::nullopt);
        FC::resetForTesting();
        ::CrashReporter::resetForTesting(std::make_unique<::CrashReporter>(crashLibrary_, false));
        platform::setLogSink([this](platform::LogLevel, std::string_view line) { log_.emplace_back(line); });
    }
    void TearDown() override {
        quit();
        platform::setLogSink(nullptr);
        FC::instance().shutDown();
        FC::resetForTesting();
        ::CrashReporter::resetForTesting();
        platform::ui::Transaction::flush();
        platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
        LoopbackSounds::TearDown();
    }

    // Launches the application as qax does (its first screen appears).
    QVMainViewController& launch() {
        quit();
        application_ = std::make_unique<platform::ui::Application>(std::make_unique<AppDelegate>());
        EXPECT_TRUE(application_->launch());
        platform::ui::Transaction::flush();
        return controller();
    }
    // Leaves through the background and terminates, as closing the window does.
    void quit() {
        if (!application_) return;
        application_->terminate();
        application_.reset();
    }
    platform::ui::Application& application() { return *application_; }
    // The settings screen, opened as the menu's settings entry opens it: flipped in over the main
    // screen on a phone, in a pop-over on a tablet.
    QVPreferencesViewController& openPreferences() {
        controller().showPreferences();
        runFor(1);
        const auto popover = controller().preferencesPopover();
        auto* navigation =
            popover ? dynamic_cast<platform::ui::NavigationController*>(&popover->contentViewController())
                    : controller().preferencesNavigation().get();
        return dynamic_cast<QVPreferencesViewController&>(*navigation->viewControllers().front());
    }
    AppDelegate& delegate() { return *AppDelegate::shared(); }
    QVMainViewController& controller() { return *delegate().mainView(); }

    static void runFor(double seconds) {
        platform::RunLoop::main().runUntil(
            platform::Clock::now() +
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)));
    }
    // The visible view of that identifier in the window, or null.
    platform::ui::View* find(const std::string& identifier) {
        return findIn(application_->keyWindow().rootView(), identifier);
    }
    static platform::ui::View* findIn(platform::ui::View& view, const std::string& identifier) {
        if (view.isHidden()) return nullptr;
        if (view.identifier() == identifier) return &view;
        for (const auto& subview : view.subviews()) {
            if (auto* found = findIn(*subview, identifier)) return found;
        }
        return nullptr;
    }
    // Types into the text input of that identifier as the keyboard does.
    void typeInto(const std::string& identifier, const std::string& text) {
        auto* input = dynamic_cast<platform::ui::TextInput*>(find(identifier));
        ASSERT_NE(input, nullptr) << identifier;
        input->insertText(text);
    }
    // The window as it shows now, left in the test output for a person to look at.
    void snapshot(const std::string& name) {
        platform::ui::Transaction::flush();
        application().keyWindow().snapshot().writePNG(uitest::outputPath(name));
    }
    // A tap on the button of that identifier, as a finger lifted inside it.
    bool tapButton(const std::string& identifier) {
        auto* control = dynamic_cast<platform::ui::Control*>(find(identifier));
        if (!control) return false;
        control->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
        runFor(1);
        return true;
    }
    bool logged(const std::string& text) const {
        for (const auto& line : log_) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    // The main screen's elements, bottom to top: identifier, frame and whether hidden, one a line (the
    // grammar-help bubble by the position and content size it is given: it makes its frame of them).
    std::string layoutDump() {
        std::ostringstream out;
        for (const auto& view : controller().view().subviews()) {
            out << view->identifier();
            if (view == controller().editorHelpView()) {
                const auto& bubble = *controller().editorHelpView();
                out << " at (" << bubble.viewPosition().x << ", " << bubble.viewPosition().y << ") content ("
                    << bubble.contentSize().width << ", " << bubble.contentSize().height << ")";
            } else {
                const platform::ui::Rect frame = view->frame();
                out << " (" << frame.origin.x << ", " << frame.origin.y << ", " << frame.size.width << ", "
                    << frame.size.height << ")";
            }
            out << (view->isHidden() ? " hidden" : "") << "\n";
        }
        return out.str();
    }

    platform::VirtualTimeScope virtualTime_;
    crash::CrashReporter crashLibrary_{"org.qax.apptest", "1.0"};
    std::vector<std::string> log_;
    std::unique_ptr<platform::ui::Application> application_;
};

}  // namespace apptest
