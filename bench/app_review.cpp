// The review dialog's page load to its first frame: the dialog shown over the window loads the review
// page from the review service's stand-in over loopback TLS (through the web view's HTTP loader, with
// kept-alive connections after the first), lays it out and the window is drawn once. No goal is set;
// the figure says what a person waits for once the network has answered.
#include "BenchSupport.h"
#include "app/review/CriticDialog.h"
#include "http/ui/HttpWebLoader.h"
#include "net/Resolver.h"
#include "support/TempHome.h"
#include "support/net/ReviewServiceStandIn.h"
#include "ui/Render.h"
#include "ui/present/Application.h"

#include <benchmark/benchmark.h>

using namespace platform::ui;

namespace {

constexpr const char* kKey = "5f0c3d9a1b7e2c4d6a8f0b1.20261213";
constexpr const char* kApp = "org.qax.converter";

void BM_ReviewPageToFirstFrame(benchmark::State& state) {
    bench::useBuildBundle();
    testsupport::TempHome home;
    testsupport::TestCertificateAuthority authority(home.path());
    authority.trustForProcess();
    platform::net::Resolver::setOverridesOnly(true);
    testsupport::ReviewServiceStandIn service(authority, kKey, kApp);
    WebView::setLoader(makeHttpWebLoader());
    Application app(nullptr);
    app.setStatusBarHidden(true);

    for (auto _ : state) {
        auto dialog = CriticDialog::create(kKey, kApp);
        dialog->setApiHost(service.host());
        dialog->show();
        if (!testsupport::runLoopUntil([&] { return !dialog->webView().isLoading(); })) {
            state.SkipWithError("the review page did not load");
            break;
        }
        Bitmap frame = app.keyWindow().snapshot();
        benchmark::DoNotOptimize(frame.width());
        state.PauseTiming();
        if (dialog->title() != "Review QAX") state.SkipWithError("the review page was not the stand-in's");
        dialog->dismissWithSuccess(false, false);
        platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
        state.ResumeTiming();
    }
    WebView::setLoader(nullptr);
    platform::net::Resolver::clearOverrides();
    platform::net::Resolver::setOverridesOnly(false);
}
BENCHMARK(BM_ReviewPageToFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace
