// The menu in a window on a real X server (Xvfb, started for the test): a finger dragging the icon
// wheel as fast as a mouse reports (240 moves a second) turns it, and frames go to the screen at most
// at its rate, 60 a second, not at the pointer's.
#include "MenuTesting.h"

#include "support/ui/XvfbSupport.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::ui::TouchPhase;

class WheelFramesTest : public menutest::MenuTest {};

TEST_F(WheelFramesTest, DraggingTheWheelShowsAtMostAFrameARefresh) {
    uitest::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    uitest::EnvironmentScope display{"DISPLAY", xvfb.display()};
    uitest::EnvironmentScope driver{"SDL_VIDEODRIVER", "x11"};
    QVMenuView& menu = showMenu(menutest::Device::Phone);
    runFor(3);  // the wheel settles on its category
    platform::ui::Window& window = *window_;
    std::string error;
    bool open = false;
    // A busy machine's X server now and then refuses a new client for a moment: a few tries.
    for (int attempt = 0; attempt < 3 && !open; ++attempt) open = window.openOnScreen(&error);
    ASSERT_TRUE(open) << error;

    const double startAngle = menu.iconWheelView()->wheelAngle();
    std::vector<std::shared_ptr<platform::Timer>> timers;
    auto at = [&](double seconds, std::function<void()> fn) {
        timers.push_back(platform::RunLoop::main().performAfterDelay(
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)),
            std::move(fn), nullptr, platform::RunLoop::kCommonModes));
    };
    // Round the icon wheel below its centre, from 200 to 300 degrees over a second.
    constexpr int kMoves = 240;
    at(0.5, [&] { window.sendTouches({{1, TouchPhase::Began, iconAt(200)}}); });
    for (int i = 1; i <= kMoves; ++i)
        at(0.5 + i / 240.0, [&, i] {
            window.sendTouches({{1, TouchPhase::Moved, iconAt(200 + 100.0 * i / kMoves)}});
        });
    int from = 0, to = 0;
    double midway = startAngle;
    at(0.5 + 0.5 / 240, [&] { from = window.presentedFrames(); });
    at(1.0 + 0.5 / 240, [&] { midway = menu.iconWheelView()->wheelAngle(); });
    at(1.5 + 0.5 / 240, [&] {
        to = window.presentedFrames();
        window.sendTouches({{1, TouchPhase::Ended, iconAt(300)}});
        window.close();
    });
    window.run();
    window_.reset();  // before its X server goes

    EXPECT_NE(midway, startAngle) << "the drag turns the wheel";
    EXPECT_LE(to - from, 61) << "frames in the second of the drag";
    EXPECT_GE(to - from, 50) << "the turn shows at the screen's rate";
}

}  // namespace
