#include "query/CalcTextAnalyzer.h"

#include "model/QVStopwatch.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "query/QueryText.h"

#include <charconv>
#include <cmath>

CalcTextAnalyzer::CalcTextAnalyzer(QVTextAnalyzerCallbackProtocol*) {
    evaluator_.setTrigonometryMode(
        static_cast<int>(platform::UserDefaults::standardUserDefaults().integerForKey("qax.MathTrigonometryMode")));
}

std::string CalcTextAnalyzer::title() const {
    return platform::Bundle::mainBundle().localizedString("TEXTANALYZER_CALC");
}

std::string CalcTextAnalyzer::debugNumberText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-\u221E" : "\u221E";
    char digits[400];  // the largest double has 309 digits before the point
    const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 15);
    std::string text(digits, written.ptr);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text == "-0") text = "0";
    return text;
}

std::optional<QVCommandInfo> CalcTextAnalyzer::processText(const std::string& text) {
    QVStopwatch stopwatch;
    const std::string_view expression =
        !text.empty() && text.front() == '=' ? std::string_view(text).substr(1) : std::string_view(text);

    double value = 0;
    int trigonometryMode = 0;
    {
        std::lock_guard lock(mutex_);
        value = evaluator_.evaluateExpression(expression);
        if (evaluator_.error() != 0) return std::nullopt;
        trigonometryMode = evaluator_.trigonometryMode();
    }

    auto note = std::make_shared<QVCommandNote>();
    note->addChildNode(QVCommandComputation::initWithResult(value, trigonometryMode));

    QVCommandInfo info;
    info.command = note;
    info.inputString = text;
    info.inputLocation = 0;
    info.inputLength = query::utf16FromUtf8(text).size();
    info.timeElapsed = stopwatch.elapsedTime();
    info.debugString = "<note><computation>" + debugNumberText(value) + "</computation></note>";
    return info;
}
