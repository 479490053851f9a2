// Shared set-up of the tests of the screens the settings push: a temporary home whose settings have
// their defaults (sounds on a loopback device, so a tick can be heard), virtual time, English, drawn
// alerts, and a stand-in settings screen at the root of a navigation controller, which writes down what
// the category list tells it. On a phone the navigation controller fills the window; on a tablet it
// shows in a pop-over, as the main screen shows the settings.
#pragma once

#include "app/settings/QVUnitPreferencesProtocol.h"
#include "model/services/QVAppPreferences.h"
#include "model/units/QVConversionManager.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Languages.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "support/toolkit/LoopbackSounds.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Animation.h"
#include "ui/DeviceProfile.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/present/AlertPresenter.h"
#include "ui/present/Application.h"
#include "ui/present/NavigationController.h"
#include "ui/present/PopoverController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace settingspages {

using namespace platform::ui;

inline std::string localized(std::string_view key) {
    return platform::Bundle::mainBundle().localizedString(key);
}

// The settings screen as far as the pushed screens see it.
class SettingsStandIn : public ViewController, public QVUnitPreferencesProtocol {
public:
    SettingsStandIn() { setTitle(localized("PREFERENCES_TITLE")); }
    void viewDidLoad() override { view().setBackgroundColor(Color::white(0.2f)); }
    void didChangePreferences() override { ++changes; }
    int changes = 0;
};

// The main screen under a tablet's pop-over, as far as turning goes: it takes every orientation.
class TurningBackdrop : public ViewController {
public:
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
};

enum class Device { Phone, TabletPortrait, TabletLandscape };

inline DeviceProfile profile(Device device) {
    DeviceProfile p;
    if (device != Device::Phone) p.setIdiom(Idiom::Tablet);
    if (device == Device::TabletLandscape) p.setOrientation(kOrientationLandscapeRight);
    return p;
}

inline const char* name(Device device) {
    return device == Device::Phone            ? "phone"
           : device == Device::TabletPortrait ? "tablet"
                                              : "tablet-landscape";
}

class SettingsPagesTest : public LoopbackSounds {
protected:
    void SetUp() override {
        LoopbackSounds::SetUp();
        platform::setPreferredLanguages({"en"});
        platform::Bundle::mainBundle().setLocalizationForTesting("en");
    }
    void TearDown() override {
        for (const auto& alert : platform::Alert::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
        alerts_.reset();
        if (popover_) popover_->dismiss(false);
        popover_.reset();
        navigation_.reset();
        settings_.reset();
        app_.reset();
        Transaction::flush();
        platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
        platform::setPreferredLanguages({});
        platform::Bundle::mainBundle().setLocalizationForTesting("");
        LoopbackSounds::TearDown();
    }

    // Starts again from a fresh store, for the next case of a table.
    void nextCase() {
        TearDown();
        std::filesystem::remove(platform::UserDefaults::defaultFilePath());
        SetUp();
    }

    // The stand-in settings on the device, in a window the size of the screen.
    void start(Device device) {
        device_.emplace(profile(device));
        app_ = std::make_unique<Application>(std::make_unique<ApplicationDelegate>());
        settings_ = std::make_shared<SettingsStandIn>();
        navigation_ = NavigationController::create(settings_);
        if (device == Device::Phone) {
            app_->setRootViewController(navigation_);
        } else {
            // The pop-over shows once the screen is pushed, at the size that screen asks for.
            auto backdrop = std::make_shared<TurningBackdrop>();
            app_->setRootViewController(backdrop);
            backdrop->view().setBackgroundColor(Color::white(0.35f));
        }
        alerts_ = std::make_unique<AlertPresenter>(app_->overlayView());
        alerts_->install();
        settle(0.1);
    }
    // Pushes screen over the settings and lets the slide end; on a tablet the pop-over then shows, of
    // the size given or else the one the loaded screen asks for.
    template <class Screen>
    Screen& push(std::shared_ptr<Screen> screen, std::optional<Size> popoverSize = std::nullopt) {
        const bool tablet = DeviceProfile::current().isTablet();
        navigation_->pushViewController(screen, !tablet);
        if (tablet) {
            screen->view();
            Size size = popoverSize.value_or(screen->contentSizeForViewInPopover());
            size.height += NavigationController::kBarHeight;
            popover_ = PopoverController::create(navigation_);
            popover_->setPopoverContentSize(size);
            popover_->presentFromRect({20, 0, 44, 44}, app_->rootViewController()->view(),
                                      kPopoverArrowDirectionUp, false);
        }
        settle(NavigationController::kSlideDuration + 0.05);
        return *screen;
    }

    static void settle(double seconds) {
        platform::RunLoop::main().runUntil(
            platform::Clock::now() +
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)));
        Transaction::flush();
    }
    TouchSynthesizer touches() { return TouchSynthesizer(app_->keyWindow()); }
    // Taps the middle of view.
    void tapOn(const View& view) {
        const Rect b = view.bounds();
        touches().tap(view.convertPointTo({b.midX(), b.midY()}, nullptr));
        Transaction::flush();
    }
    // The window as it shows now, kept under test-output/ui/ for a person to look at.
    Bitmap draw(const std::string& name) {
        Transaction::flush();
        Bitmap bitmap = platform::ui::render(*app_->keyWindow().rootView().layer(), mediaTime(), 1);
        bitmap.writePNG(uitest::outputPath("settings-" + name + ".png"));
        return bitmap;
    }

    // Shows the categories at every menu position but those given.
    static void hidePositions(const std::set<int>& hidden) {
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        const auto all = QVAppPreferences::allUnits();
        for (int i = 0; i < QVAppPreferences::kMenuPositions; ++i)
            defaults.setBool(!hidden.count(i), *QVConversionManager::sharedManager().internalNameForType(
                                                   all[static_cast<size_t>(i)]));
    }
    static int shownCount() { return static_cast<int>(QVAppPreferences::favoriteUnits().size()); }
    // How loud the sounds played are over the next seconds of audio.
    static float loudness(double seconds) { return testsupport::peak(render(seconds)); }

    platform::VirtualTimeScope virtualTime_;
    std::optional<DeviceProfileScope> device_;
    std::unique_ptr<Application> app_;
    std::shared_ptr<SettingsStandIn> settings_;
    std::shared_ptr<NavigationController> navigation_;
    std::shared_ptr<PopoverController> popover_;
    std::unique_ptr<AlertPresenter> alerts_;
};

}  // namespace settingspages
