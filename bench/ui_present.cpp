// Costs of presentation: one frame of a push transition over a full phone screen at scale 2 (the goal
// is a median under 8 ms a frame), and the overhead of a scenario step (a tap and an expect over a
// small application, on the virtual clock).
#include "BenchSupport.h"
#include "platform/Clock.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "ui/controls/Label.h"
#include "ui/present/Application.h"
#include "ui/present/Scenario.h"
#include "ui/present/Transition.h"
#include "ui/present/ViewController.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace platform::ui;

namespace {

// A screen of rows: a gradient, twelve labelled rows with separators, a bar at the top.
std::shared_ptr<View> screen(const char* title, const Color& tint) {
    auto root = View::create({0, 0, 320, 480});
    auto background = GradientLayer::create();
    background->setFrame({0, 0, 320, 480});
    background->setColors({tint, Color::white(1)});
    root->layer()->addSublayer(background);
    for (int i = 0; i < 12; ++i) {
        auto row = Label::create({0, 44 + 36.0f * i, 320, 35});
        row->setText(std::string(title) + " row " + std::to_string(i + 1));
        row->setBackgroundColor(Color::white(1, 0.7f));
        root->addSubview(row);
    }
    auto bar = View::create({0, 0, 320, 44});
    bar->setBackgroundColor(Color::rgba(0.4f, 0.5f, 0.65f));
    root->addSubview(bar);
    return root;
}

void BM_PushTransitionFrame(benchmark::State& state) {
    bench::useBuildBundle();
    platform::VirtualTimeScope time;
    auto container = View::create({0, 0, 320, 480});
    auto first = screen("First", Color::rgba(0.8f, 0.85f, 0.95f));
    container->addSubview(first);
    Transaction::flush();
    platform::Clock::advance(std::chrono::milliseconds(100));
    // The new screen replaces the old in the same pass as the transition.
    first->removeFromSuperview();
    container->addSubview(screen("Second", Color::rgba(0.95f, 0.85f, 0.8f)));
    Transition push(Transition::Type::Push, Transition::Subtype::FromRight);
    push.setDuration(0.35);
    container->layer()->addAnimation(push);
    Transaction::flush();
    const double begin = mediaTime();
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(render(*container->layer(), begin + t, 2));
        t = t >= 0.34 ? 0 : t + 1.0 / 60;
    }
}
BENCHMARK(BM_PushTransitionFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

class CounterScreen : public ViewController {
public:
    void viewDidLoad() override {
        auto label = Label::create({20, 20, 200, 30});
        label->setIdentifier("label");
        label->setText("ready");
        view().addSubview(label);
    }
};

class CounterDelegate : public ApplicationDelegate {
public:
    bool didFinishLaunching(Application& app) override {
        app.setRootViewController(std::make_shared<CounterScreen>());
        return true;
    }
};

void BM_ScenarioStep(benchmark::State& state) {
    bench::useBuildBundle();
    platform::VirtualTimeScope time;
    Application app(std::make_unique<CounterDelegate>());
    ScenarioRunner runner(app, {});
    const ScenarioCommand tap{1, "tap", {"#label"}};
    const ScenarioCommand expect{2, "expect", {"#label.text", "ready"}};
    for (auto _ : state) {
        if (runner.step(tap) || runner.step(expect)) state.SkipWithError("the step failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_ScenarioStep)->Unit(benchmark::kMicrosecond);

}  // namespace
