// Shared set-up of the category views' tests: on top of the sounds' fixture (a temporary home whose
// settings have their defaults, sounds on a loopback device), virtual time, a phone at scale 1, the
// shared conversion data manager holding a chosen conversion, and a window whose root is the view
// host (so window points are the view's points) with synthesised touches.
#pragma once

#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVAppPreferences.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "support/toolkit/LoopbackSounds.h"
#include "ui/DeviceProfile.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/Window.h"
#include "views/QVCategoryViewHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace viewstest {

// What the host shows now, drawn at scale 1.
inline platform::ui::Bitmap picture(QVCategoryViewHost& host) {
    platform::ui::Transaction::flush();
    return platform::ui::render(*host.layer(), platform::ui::mediaTime(), 1);
}

using platform::Decimal;

inline Decimal dec(const char* text) {
    return Decimal::fromString(text);
}

inline platform::ui::DeviceProfile device(platform::ui::Idiom idiom = platform::ui::Idiom::Phone,
                                          float scale = 1) {
    platform::ui::DeviceProfile profile;
    profile.setIdiom(idiom);
    profile.setScreenScale(scale);
    return profile;
}

// Where a test leaves a picture for a person to look at (build/<tree>/test-output/views/).
inline std::filesystem::path outputPath(const std::string& name) {
    const char* build = std::getenv("QV_BUILD_DIR");
    const std::filesystem::path dir = std::filesystem::path(build ? build : ".") / "test-output" / "views";
    std::filesystem::create_directories(dir);
    return dir / name;
}

class ViewsTest : public LoopbackSounds {
protected:
    void TearDown() override {
        window_.reset();
        host_.reset();
        platform::ui::Transaction::flush();
        platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
        LoopbackSounds::TearDown();
    }

    static QVConversionDataManager& model() { return QVConversionDataManager::sharedManager(); }

    // The category's default conversion with the source value and bounds given (the target's are
    // left as they come).
    static void useConversion(QVConversionUnitType type, const char* value, const char* min,
                              const char* max) {
        ASSERT_TRUE(model().populateFromString(*QVAppPreferences::defaultConversionForType(type)));
        model().setSourceMinBound(dec(min));
        model().setSourceMaxBound(dec(max));
        model().changeSourceValue(dec(value), true);
        ASSERT_FALSE(model().commandConversionError());
    }

    // The host, as the root of a window, showing the model's category.
    QVCategoryViewHost& showHost() {
        host_ = QVCategoryViewHost::create();
        window_ = std::make_unique<platform::ui::Window>(host_);
        platform::ui::Transaction::flush();
        host_->loadExplorerViewWithConversionDataManagerForUnitType(model().conversionType(), false);
        platform::ui::Transaction::flush();
        return *host_;
    }
    template <class View>
    View& shownView() {
        auto* view = dynamic_cast<View*>(host_->categoryView().get());
        if (view == nullptr) throw std::logic_error("the host shows another view");
        return *view;
    }
    platform::ui::TouchSynthesizer touches() { return platform::ui::TouchSynthesizer(*window_); }
    float lastPercentage() const { return host_->percentages().empty() ? NAN : host_->percentages().back(); }
    std::string sourceValue() const { return model().sourceValue()->toString(); }

    static void runFor(double seconds) {
        platform::RunLoop::main().runUntil(
            platform::Clock::now() +
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)));
    }
    // How loud the sounds are over the next seconds.
    static float loudness(double seconds) { return testsupport::peak(render(seconds)); }
    // After a touch: the host heard the percentage, or nothing for NAN.
    void expectHeard(float percentage, float tolerance) const {
        if (std::isnan(percentage)) {
            EXPECT_TRUE(host_->percentages().empty());
        } else {
            EXPECT_NEAR(lastPercentage(), percentage, tolerance);
        }
    }

    platform::VirtualTimeScope virtualTime_;
    platform::ui::DeviceProfileScope device_{device()};
    std::shared_ptr<QVCategoryViewHost> host_;
    std::unique_ptr<platform::ui::Window> window_;
};

}  // namespace viewstest
