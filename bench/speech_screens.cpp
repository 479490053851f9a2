// The speech pop-ups' cost on screen: one frame of the record pop-up at scale 2 (the box, the vignette,
// the microphone at half level, the buttons and the mark), drawn afresh from its views, as the window
// draws it while the level changes. Target: under 8 ms.
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "speech/SPPopup.h"
#include "speech/ui/SPPopupScreen.h"
#include "ui/Animation.h"
#include "ui/DeviceProfile.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "ui/present/Application.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace platform::ui;

namespace {

void BM_RecordPopupFrameAtScale2(benchmark::State& state) {
    platform::VirtualTimeScope time;
    DeviceProfile profile;
    profile.setScreenScale(2);
    DeviceProfileScope device(profile);
    Application application(nullptr);
    speechui::SPPopupScreen screen(application);
    screen.install();
    auto popup = SPRecordPopup::make();
    popup->show();
    platform::RunLoop::main().runUntil(platform::Clock::now() + std::chrono::seconds(1));
    float level = 0;
    for (auto _ : state) {
        // A new level redraws the microphone, as the meter does every 20 ms.
        level = level >= 1 ? 0 : level + 0.05f;
        popup->setLevel(level);
        Transaction::flush();
        Bitmap frame = render(*application.keyWindow().rootView().layer(), mediaTime(), 2);
        benchmark::DoNotOptimize(frame);
    }
    popup->dismiss(false);
    SPPopup::setPresenter(nullptr);
}
BENCHMARK(BM_RecordPopupFrameAtScale2)->Unit(benchmark::kMillisecond);

}  // namespace
