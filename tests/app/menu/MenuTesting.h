// Shared set-up of the category menu's tests: a temporary home whose settings have their defaults
// (sounds on a loopback device, so a tick can be heard), virtual time, a device chosen per test, and
// the menu as the root of a window (window points are the menu's) with a delegate that writes down
// what it is told and switches kQVSoundsKey as the main screen does.
#pragma once

#include "app/menu/QVMenuView.h"
#include "model/services/QVAppPreferences.h"
#include "model/services/QVPreferenceKeys.h"
#include "model/units/QVConversionManager.h"
#include "platform/Clock.h"
#include "platform/Languages.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"
#include "support/toolkit/LoopbackSounds.h"
#include "support/ui/UiTestSupport.h"
#include "ui/DeviceProfile.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace menutest {

struct RecordingMenuDelegate : QVMenuProtocol {
    std::vector<std::string> log;
    void didReconfigureOnUnitType(int type) override { log.push_back("reconfigure " + std::to_string(type)); }
    void didSelectSliceType(int type) override { log.push_back("select " + std::to_string(type)); }
    void didSelectPreferences() override { log.push_back("preferences"); }
    void showHelp() override { log.push_back("help"); }
    void soundOnOff() override {
        log.push_back("sound");
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        defaults.setBool(!defaults.boolForKey(kQVSoundsKey), kQVSoundsKey);
    }
    void actionTapped() override { log.push_back("action"); }
};

enum class Device { Phone, TabletPortrait, TabletLandscape };

inline platform::ui::DeviceProfile profile(Device device) {
    platform::ui::DeviceProfile p;
    if (device != Device::Phone) p.setIdiom(platform::ui::Idiom::Tablet);
    if (device == Device::TabletLandscape) p.setOrientation(platform::ui::kOrientationLandscapeRight);
    return p;
}

class MenuTest : public LoopbackSounds {
protected:
    void TearDown() override {
        window_.reset();
        menu_.reset();
        platform::setPreferredLanguages({});
        platform::ui::Transaction::flush();
        platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
        LoopbackSounds::TearDown();
    }

    // Shows only the first count categories of the menu order (count 0 hides them all).
    static void showFirst(int count) {
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        const auto all = QVAppPreferences::allUnits();
        for (size_t i = 0; i < all.size(); ++i) {
            defaults.setBool(static_cast<int>(i) < count,
                             *QVConversionManager::sharedManager().internalNameForType(all[i]));
        }
    }

    // The menu on the device, laid out (on the category given first, when given), as the root of a
    // window the size of the screen.
    QVMenuView& showMenu(Device device, int onType = 0) {
        device_.emplace(profile(device));
        const platform::ui::Size screen = platform::ui::DeviceProfile::current().orientedScreenSize();
        menu_ = QVMenuView::create({0, 0, screen.width, screen.height});
        menu_->setDelegate(&delegate_);
        menu_->setWheelFlagPositionOnUnitType(onType);
        window_ = std::make_unique<platform::ui::Window>(menu_);
        platform::ui::Transaction::flush();
        return *menu_;
    }
    // How loud the sounds played are over the next seconds of audio.
    static float loudness(double seconds) { return testsupport::peak(render(seconds)); }
    platform::ui::TouchSynthesizer touches() { return platform::ui::TouchSynthesizer(*window_); }

    // The menu as it shows seconds from now.
    platform::ui::Bitmap picture(double seconds = 0) {
        runFor(seconds);
        platform::ui::Transaction::flush();
        return platform::ui::render(*menu_->layer(), platform::ui::mediaTime(), 1);
    }
    static void runFor(double seconds) {
        platform::RunLoop::main().runUntil(
            platform::Clock::now() +
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)));
    }
    // Where the icon at angle degrees of the icon wheel sits, in the menu's points.
    platform::ui::Point iconAt(double degrees) const {
        const QVWheelView& wheel = *menu_->iconWheelView();
        const float radius = wheel.bounds().width() * 0.39f;  // the icon's middle on its slice
        const double r = degrees * M_PI / 180;
        const platform::ui::Rect frame = wheel.frame();
        return {static_cast<float>(frame.origin.x + wheel.wheelCenter().x - radius * std::cos(r)),
                static_cast<float>(frame.origin.y + wheel.wheelCenter().y - radius * std::sin(r))};
    }

    platform::VirtualTimeScope virtualTime_;
    std::optional<platform::ui::DeviceProfileScope> device_;
    RecordingMenuDelegate delegate_;
    std::shared_ptr<QVMenuView> menu_;
    std::unique_ptr<platform::ui::Window> window_;
};

}  // namespace menutest
