// The calculator analyzer: a query that is arithmetic ("=2+3", or any text the engine did not
// understand) becomes a note holding one computation. It owns its evaluator, whose angle mode is the
// user's setting when the analyzer is made. In French a comma between two digits is the decimal comma
// ("= 2,5 * 2"); the evaluator's functions take one argument each, so no comma separates arguments.
#pragma once

#include "model/commands/MathEvaluator.h"
#include "query/QVTextAnalyzer.h"

#include <mutex>
#include <string_view>

class CalcTextAnalyzer : public QVTextAnalyzerProtocol {
public:
    static constexpr const char* kIdentifier = "com.torvenmark.QAX.CalcTextAnalyzer";

    // The delegate, when given, answers the language of the decimal comma; it must outlive the analyzer.
    explicit CalcTextAnalyzer(QVTextAnalyzerCallbackProtocol* delegate = nullptr);

    std::string identifier() const override { return kIdentifier; }
    std::string title() const override;
    // The text without a leading "=", evaluated; nullopt when the evaluator rejects it.
    std::optional<QVCommandInfo> processText(const std::string& text) override;
    void notify(int) override {}

    // A result as the debug string shows it: plain decimal, up to 15 fraction digits, no trailing zeros.
    static std::string debugNumberText(double value);
    // The text with each comma that stands between two digits made a decimal point ("2,5" is 2.5).
    static std::string withDecimalPoints(std::string_view text);

private:
    QVTextAnalyzerCallbackProtocol* delegate_;  // not owned; may be null
    std::mutex mutex_;         // one evaluation at a time: the evaluator keeps state between calls
    MathEvaluator evaluator_;  // guarded by mutex_
};
