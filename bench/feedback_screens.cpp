// The feedback screens' costs. A voice note: ten seconds of captured voice recorded to an AAC file
// (capture from the input queue under virtual time, encoding and writing), as the recorder does it
// when the note reaches its limit. Target: under 200 ms. A frame of the inbox holding 50 issues on a
// phone at scale 2: the rows asked of the issue store and the send queue, laid out and drawn.
// Target: under 8 ms.
#include "BenchSupport.h"
#include "audio/AudioInputQueue.h"
#include "audio/AudioRecorder.h"
#include "feedback/FCIssueStore.h"
#include "feedback/ui/FCIssuesViewController.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/DeviceProfile.h"
#include "ui/Render.h"
#include "ui/Transaction.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace platform::audio;
namespace fs = std::filesystem;

namespace {

void BM_RecordTenSecondsOfVoice(benchmark::State& state) {
    platform::VirtualTimeScope time;
    setenv(kAudioInputWavSetting, (fs::path(QV_CAPTURE_DIR) / "capture_noise.wav").c_str(), 1);
    const fs::path path =
        fs::temp_directory_path() / ("qv-bench-note-" + std::to_string(::getpid()) + ".aac");
    platform::Error error;
    auto recorder = AudioRecorder::initWithURL(path, {}, &error);
    if (!recorder || !recorder->prepareToRecord()) {
        state.SkipWithError("no recorder");
        return;
    }
    for (auto _ : state) {
        recorder->recordForDuration(10);
        platform::Clock::advance(std::chrono::seconds(10));
        platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
        if (recorder->isRecording()) {
            state.SkipWithError("the recording did not end");
            break;
        }
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
    recorder.reset();
    fs::remove(path);
    unsetenv(kAudioInputWavSetting);
}
// The work runs on the input queue's thread: wall time is what counts.
BENCHMARK(BM_RecordTenSecondsOfVoice)->Unit(benchmark::kMillisecond)->UseRealTime();

// A home of its own for the store and the queue, removed afterwards.
class ScratchHome {
public:
    ScratchHome() {
        char pattern[] = "/tmp/qv-bench-inbox-XXXXXX";
        root_ = ::mkdtemp(pattern) ? fs::path(pattern) : fs::temp_directory_path();
        for (const auto& [name, sub] :
             {std::pair{"HOME", ""}, std::pair{"XDG_DATA_HOME", "data"},
              std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_CACHE_HOME", "cache"}})
            setenv(name, (root_ / sub).c_str(), 1);
    }
    ~ScratchHome() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

void BM_InboxFrameOfFiftyIssues(benchmark::State& state) {
    bench::useBuildBundle();
    ScratchHome home;
    platform::VirtualTimeScope time;
    platform::ui::DeviceProfile phone;
    phone.setScreenScale(2);
    platform::ui::DeviceProfileScope device(phone);
    auto store = FCIssueStore::storeAtPath(home.root() / "issues.db");
    if (!store) {
        state.SkipWithError("no store");
        return;
    }
    const platform::Value::Date start{std::chrono::hours(24 * 365 * 56)};
    for (int i = 0; i < 50; ++i) {
        FCIssue issue;
        issue.setKey("QAX-" + std::to_string(i));
        issue.setRequestId("request-" + std::to_string(i));
        issue.setSummary("Issue number " + std::to_string(i) + " about a unit");
        issue.setDescription("What the user wrote about the unit, long enough to wrap onto a second line.");
        issue.setDateCreated(start + std::chrono::hours(i));
        issue.setDateUpdated(start + std::chrono::hours(i + 1));
        issue.setHasUpdates(i % 3 == 0);
        store->insertIssue(issue);
        if (i % 2 == 0)
            store->insertComment(
                FCComment("Support", false, "A reply to issue " + std::to_string(i), start, std::nullopt),
                issue.key());
    }
    auto inbox = std::make_shared<FCIssuesViewController>();
    inbox->view();
    inbox->setIssueStore(store.get());
    for (auto _ : state) {
        inbox->refreshTable();
        platform::ui::Transaction::flush();
        auto frame = platform::ui::render(*inbox->view().layer(), 0, 2);
        benchmark::DoNotOptimize(frame);
    }
    state.counters["rows_in_sight"] = static_cast<double>(inbox->tableView().visibleCells().size());
    inbox.reset();
    store.reset();
}
BENCHMARK(BM_InboxFrameOfFiftyIssues)->Unit(benchmark::kMillisecond);

}  // namespace
