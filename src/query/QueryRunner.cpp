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
    auto operation = manager_.process(std::make_shared<QVTextRequest>(QVTextRequest{text, answer}));
    auto& loop = platform::RunLoop::main();
    // An answer wakes the loop as it is queued; an operation that ends without one (cancelled, a lone
    // blank) wakes it as it finishes, and only then: a second wake would cost the next question a
    // pass of the loop. The block is set after the operation may already have ended, which the
    // condition sees before the loop ever waits.
    if (operation) {
        operation->setCompletionBlock([&loop, ended = operation.get()] {
            if (!ended->hasDeliveredAnswer()) loop.wakeUp();
        });
    }
    auto done = [&] { return answer->info != nullptr || !operation || operation->isFinished(); };
    loop.runUntil(done);
    // An answer is queued on the main loop before its operation finishes: hand it over.
    while (!answer->info && loop.runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now())) {
    }
    QueryAnswer result;
    result.milliseconds = stopwatch.elapsedTime();
    if (answer->info) {
        result.answered = true;
        result.commandInfo = answer->info->commandInfo();
        result.fragment = answer->info->fragment();
    }
    return result;
}
