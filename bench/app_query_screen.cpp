// The main screen's share of a typed query, warm, in this process:
//   BM_PauseToRedrawnStrip   from the end of the typing pause (the editor's parseText) to the strip
//                            drawn again with the answer, for the golden queries in turn; counters
//                            median_ms of the whole, and median_screen_ms of the screen's own part (the
//                            text's normalisation, then the strip's new layer laid out and drawn, from
//                            the moment the command reaches the screen) beside median_analysis_ms
//   BM_DrawConversionLayer   one conversion layer ("3 ft 4 in in cm") drawn at scale 2 (300 x 134)
#include "BenchSupport.h"
#include "app/editor/QVEditorView.h"
#include "app/strip/QVVisualizerView.h"
#include "model/commands/QVCommandNode.h"
#include "model/services/QVAppPreferences.h"
#include "platform/RunLoop.h"
#include "query/QueryRunner.h"
#include "startup/rates/RateSources.h"
#include "ui/DeviceProfile.h"
#include "ui/Transaction.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kQueries = {
    "3 ft 4 in in cm",      "10 km in miles", "5 kg to lb", "1/2 cup in ml",       "100 f in c",
    "10 dollars in euros",  "=2+3",           "= 2^10",     "1 h 20 min 5 s in s", "5 ft 3",
    "how many feet in 3 m", "1.5e3 m in km",
};

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The main screen's part: the command goes to the strip, which is laid out and drawn at once.
class Screen : public QVEditorProtocol {
public:
    explicit Screen(QVVisualizerView& strip) : strip_(strip) {}
    void commandForTextDidChange(const std::shared_ptr<QVCommandNode>& command) override {
        const auto start = Clock::now();
        strip_.updateViewWithCommand(command);
        strip_.visualizerLayer()->layoutIfNeeded();
        platform::ui::Transaction::flush();
        if (auto content = strip_.visualizerLayer()->contentLayer()) content->displayIfNeeded();
        drawMilliseconds = millisecondsSince(start);
        answered = true;
    }
    void didHitKeyboardKey() override {}
    void didHitEditorHelp() override {}
    void hidingKeyboard() override {}
    void showingKeyboard() override {}

    bool answered = false;
    double drawMilliseconds = 0;

private:
    QVVisualizerView& strip_;
};

void setUp() {
    bench::useBuildBundle();
    QVAppPreferences::registerPreferences();
    platform::RunLoop::makeCurrentMain();
}

void BM_PauseToRedrawnStrip(benchmark::State& state) {
    setUp();
    programs::RateSources rates;
    rates.serve();
    auto strip = QVVisualizerView::create({0, 0, 320, 154});
    auto editor = QVEditorView::create({0, 0, 320, 44});
    Screen screen(*strip);
    editor->setDelegate(&screen);
    QVTextManager& manager = QVTextManager::sharedManager();
    const auto ask = [&](const std::string& query, double& analysis, double& drawing) {
        editor->textField()->setText(query);
        screen.answered = false;
        const auto start = Clock::now();
        const auto normalising = Clock::now();
        (void)QVEditorView::normalizedQueryText(query);
        const double normalise = millisecondsSince(normalising);
        editor->parseText();
        while (!screen.answered) {
            manager.waitUntilAllOperationsAreFinished();
            platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
        }
        const double total = millisecondsSince(start) - normalise;  // parseText normalises it once more
        drawing = screen.drawMilliseconds + normalise;
        analysis = total - drawing;
        return total;
    };
    double analysis = 0, drawing = 0;
    for (const auto& query : kQueries) ask(query, analysis, drawing);  // warm up
    std::vector<double> totals, analyses, screens;
    size_t i = 0;
    for (auto _ : state) {
        totals.push_back(ask(kQueries[i++ % kQueries.size()], analysis, drawing));
        analyses.push_back(analysis);
        screens.push_back(drawing);
    }
    state.counters["median_ms"] = median(totals);
    state.counters["median_screen_ms"] = median(screens);
    state.counters["median_analysis_ms"] = median(analyses);
    editor->setDelegate(nullptr);
}
BENCHMARK(BM_PauseToRedrawnStrip)->Unit(benchmark::kMillisecond);

void BM_DrawConversionLayer(benchmark::State& state) {
    setUp();
    platform::ui::DeviceProfile profile;
    profile.setScreenScale(2);
    platform::ui::DeviceProfileScope scope(profile);
    const auto answer = QueryRunner(QVTextManager::sharedManager()).ask("3 ft 4 in in cm");
    if (!answer.commandInfo) {
        state.SkipWithError("the query was not understood");
        return;
    }
    const auto root = QVCommandProcessor().contextualize(answer.commandInfo->command);
    QVCommandConvertLayer layer(root->children()->front());
    layer.setFrame({0, 0, 300, 134});
    for (auto _ : state) {
        layer.setNeedsDisplay();
        layer.displayIfNeeded();
        benchmark::DoNotOptimize(layer.contents());
    }
}
BENCHMARK(BM_DrawConversionLayer)->Unit(benchmark::kMillisecond);

}  // namespace
