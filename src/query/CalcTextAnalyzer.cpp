#include "query/CalcTextAnalyzer.h"

#include "model/QVStopwatch.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "query/QueryText.h"

#include <cmath>
#include <cstdio>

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
    int size = std::snprintf(nullptr, 0, "%.15f", value);
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.15f", value);
    text.resize(static_cast<size_t>(size));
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
