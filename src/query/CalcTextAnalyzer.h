// The calculator analyzer: a query that is arithmetic ("=2+3", or any text the engine did not
// understand) becomes a note holding one computation. It owns its evaluator, whose angle mode is the
// user's setting when the analyzer is made.
#pragma once

#include "model/commands/MathEvaluator.h"
#include "query/QVTextAnalyzer.h"

#include <mutex>

class CalcTextAnalyzer : public QVTextAnalyzerProtocol {
public:
    static constexpr const char* kIdentifier = "com.torvenmark.QAX.CalcTextAnalyzer";

    // The delegate is not needed and not kept.
    explicit CalcTextAnalyzer(QVTextAnalyzerCallbackProtocol* delegate = nullptr);

    std::string identifier() const override { return kIdentifier; }
    std::string title() const override;
    // The text without a leading "=", evaluated; nullopt when the evaluator rejects it.
    std::optional<QVCommandInfo> processText(const std::string& text) override;
    void notify(int) override {}

    // A result as the debug string shows it: plain decimal, up to 15 fraction digits, no trailing zeros.
    static std::string debugNumberText(double value);

private:
    std::mutex mutex_;         // one evaluation at a time: the evaluator keeps state between calls
    MathEvaluator evaluator_;  // guarded by mutex_
};
