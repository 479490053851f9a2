// Costs of the phone services: a 50 KB page parsed, laid out and drawn by the web view at a phone's
// width, to its first screen (the goal is under 10 ms) and laid out whole (what scrolling to its end
// asks); the parse alone; a mail message written to the outbox (under 1 ms; most of it is the flush
// to disk that makes the write survive a crash).
#include "BenchSupport.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "ui/services/MailComposeViewController.h"
#include "ui/services/WebView.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>

using namespace platform::ui;

namespace {

// About 50 KB of headings, paragraphs with bold, italic and links, and lists.
std::string page() {
    std::string html = "<html><head><title>Units</title></head><body>";
    for (int section = 0; html.size() < 50 * 1024; ++section) {
        html +=
            "<h2>Section " + std::to_string(section) +
            "</h2><p>The <b>metre</b> is the <i>base unit</i> of " +
            "length in the international system; a <a href='s" + std::to_string(section) +
            ".html'>mile</a> is 1609.344 metres and a foot 0.3048 metres, exactly, by definition since 1959."
            "</p><ul><li>1 km = 1000 m</li><li>1 in = 25.4 mm</li><li>1 yd = 0.9144 m</li></ul>";
    }
    return html + "</body></html>";
}

void loadAndDraw(benchmark::State& state, bool whole) {
    bench::useBuildBundle();
    const std::string html = page();
    for (auto _ : state) {
        auto view = WebView::create(Rect{0, 0, 320, 480});
        view->loadHTMLString(html, "file:///");
        while (view->isLoading())
            platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
        Transaction::flush();
        Bitmap frame = render(*view->layer(), 0, 2);
        benchmark::DoNotOptimize(frame.width());
        if (whole) benchmark::DoNotOptimize(view->contentHeight());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}

void BM_WebPageFirstScreen(benchmark::State& state) {
    loadAndDraw(state, false);
}
BENCHMARK(BM_WebPageFirstScreen)->Unit(benchmark::kMillisecond);

void BM_WebPageWholeLayout(benchmark::State& state) {
    loadAndDraw(state, true);
}
BENCHMARK(BM_WebPageWholeLayout)->Unit(benchmark::kMillisecond);

void BM_MailWrite(benchmark::State& state) {
    char folder[] = "/tmp/qv-bench-mail-XXXXXX";
    if (!mkdtemp(folder)) return state.SkipWithError("no temporary folder");
    setenv("XDG_DATA_HOME", folder, 1);
    for (auto _ : state) {
        MailComposeViewController mail;
        (void)mail.setSubject("Conversion : 12 km — 7,456 mi");
        mail.setMessageBody("<p>12 km = <b>7.456 mi</b></p>", true);
        mail.send();
        benchmark::DoNotOptimize(mail.writtenFile());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_MailWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The parse alone, to tell it from the layout in the whole page's cost.
void BM_WebPageParse(benchmark::State& state) {
    const std::string html = page();
    for (auto _ : state) benchmark::DoNotOptimize(WebPage::parse(html, "file:///", {}).blocks.size());
}
BENCHMARK(BM_WebPageParse)->Unit(benchmark::kMillisecond);

}  // namespace
