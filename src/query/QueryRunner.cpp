#include "query/QueryRunner.h"

#include "model/commands/QVCommandNode.h"
#include "model/services/QVStopwatch.h"
#include "platform/RunLoop.h"

namespace {

class Answer : public QVTextManagerTarget {
public:
    void processTextManagerInfo(const std::shared_ptr<QVTextManagerInfo>& info) override {
        this->info = info;
    }
    std::shared_ptr<QVTextManagerInfo> info;
};

}  // namespace

QVCommandResultText QueryAnswer::resultText() const {
    if (!commandInfo) return {};
    return resultTextForCommand(QVCommandProcessor().contextualize(commandInfo->command));
}

QueryAnswer QueryRunner::ask(const std::string& text) {
    auto answer = std::make_shared<Answer>();
    QVStopwatch stopwatch;
    // The caller waits for the answer anyway: the query runs here rather than on a worker that
    // would hand the answer back through the run loop, two thread switches per query.
    manager_.processNow(std::make_shared<QVTextRequest>(QVTextRequest{text, answer}));
    QueryAnswer result;
    result.milliseconds = stopwatch.elapsedTime();
    // What other threads queued for the main loop meanwhile (a rate file installed, quotes
    // fetched) is handled between queries, as when the loop ran while the query did.
    auto& loop = platform::RunLoop::main();
    while (loop.runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now())) {
    }
    if (answer->info) {
        result.answered = true;
        result.commandInfo = answer->info->commandInfo();
        result.fragment = answer->info->fragment();
    }
    return result;
}
