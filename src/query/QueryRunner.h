// Asks the text manager one query and has it answered on the calling thread (the steps of the
// application's queued queries, without the hand-over: see QVTextManager::processNow), passes the main
// run loop once, then resolves the command tree into the line the converter prints. The one place that waits
// for answers: the converter, the golden tables and the query benchmark all ask through it. Call on the main
// thread (platform::RunLoop::makeCurrentMain()).
#pragma once

#include "query/QVCommandResultText.h"
#include "query/QVTextManager.h"

#include <memory>
#include <optional>
#include <string>

struct QueryAnswer {
    bool answered = false;                     // the manager delivered an answer (blanks alone get none)
    std::optional<QVCommandInfo> commandInfo;  // what was understood; nullopt: nothing
    std::optional<QVCommandInfo> fragment;     // with nothing understood: a part the engine matched
    double milliseconds = 0;                   // from asking to the answer

    // The resolved command as one line ("10 km = 6.21 mi", "= 5", a category, an error's message);
    // empty text when nothing was understood. Resolves the tree (QVCommandProcessor) on each call.
    QVCommandResultText resultText() const;
};

class QueryRunner {
public:
    // The manager must outlive the runner.
    explicit QueryRunner(QVTextManager& manager) : manager_(manager) {}

    QueryAnswer ask(const std::string& text);

private:
    QVTextManager& manager_;
};
