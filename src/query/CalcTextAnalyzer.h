// The calculator analyzer: a query that is arithmetic ("=2+3", or any text the engine did not
// understand) becomes a note holding one computation. It owns its evaluator, whose angle mode is the
// user's setting when the analyzer is made. Numbers are read by the rules the grammar reads amounts
// with: the decimal comma ("= 2,5 * 2"), thousands grouped by commas in English, by spaces in French and
// by apostrophes in both; the evaluator's functions take one argument each, so no comma separates
// arguments.
#pragma once

#include "model/commands/MathEvaluator.h"
#include "query/QVTextAnalyzer.h"

#include <mutex>
#include <string_view>

class CalcTextAnalyzer : public QVTextAnalyzerProtocol {
public:
    static constexpr const char* kIdentifier = "com.torvenmark.QAX.CalcTextAnalyzer";

    // The delegate, when given, answers the language of the numbers (English without one); it must
    // outlive the analyzer.
    explicit CalcTextAnalyzer(QVTextAnalyzerCallbackProtocol* delegate = nullptr);

    std::string identifier() const override { return kIdentifier; }
    std::string title() const override;
    // The text without a leading "=", evaluated; nullopt when the evaluator rejects it or its value is no
    // number (not-a-number, or the infinity of a pole such as 1/0).
    std::optional<QVCommandInfo> processText(const std::string& text) override;
    void notify(int) override {}

    // A result as the debug string shows it: plain decimal, up to 15 fraction digits, no trailing zeros.
    static std::string debugNumberText(double value);
    // The text with its numbers written as the evaluator reads them, by the rules of the language ("en"
    // or "fr"). A run of one to three digits (no leading zero) followed by groups of exactly three
    // digits, each after the same separator, is one number: "1,234,567" in English, "1 234 567" (plain,
    // no-break or narrow no-break space) in French, "1'234" (straight or typographic apostrophe) in both.
    // A comma between digits that groups nothing is the decimal comma ("2,5", "1234,567", "0,500"), in
    // English only before any group ("1,234,5" stays as typed, which the evaluator refuses); a comma
    // before a number's first digit is the decimal comma too (",5" is 0.5, as ".5" is).
    static std::string withEvaluatorNumbers(std::string_view text, std::string_view language);

private:
    QVTextAnalyzerCallbackProtocol* delegate_;  // not owned; may be null
    std::mutex mutex_;         // one evaluation at a time: the evaluator keeps state between calls
    MathEvaluator evaluator_;  // guarded by mutex_
};
