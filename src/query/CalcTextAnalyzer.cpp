#include "query/CalcTextAnalyzer.h"

#include "model/services/QVStopwatch.h"
#include "model/services/QVStringExtensions.h"
#include "platform/Bundle.h"
#include "platform/NumberFormatter.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

#include <cmath>

CalcTextAnalyzer::CalcTextAnalyzer(QVTextAnalyzerCallbackProtocol* delegate) : delegate_(delegate) {
    evaluator_.setTrigonometryMode(static_cast<int>(
        platform::UserDefaults::standardUserDefaults().integerForKey("qax.MathTrigonometryMode")));
}

std::string CalcTextAnalyzer::title() const {
    return platform::Bundle::mainBundle().localizedString("TEXTANALYZER_CALC");
}

std::string CalcTextAnalyzer::debugNumberText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-\u221E" : "\u221E";
    // The formatter starts from the shortest digits that read back as the value, so 2^100 shows as
    // 1267650600228229400000000000000 and not with the binary value's exact tail.
    static const platform::NumberFormatter formatter = [] {
        platform::NumberFormatter made(platform::NumberFormatterStyle::Decimal, platform::Locale(""));
        made.setUsesGroupingSeparator(false);
        made.setMinimumFractionDigits(15);
        made.setMaximumFractionDigits(15);
        return made;
    }();
    std::string text = QVStringExtensions::substringByRemovingTrailingZerosForLocale(
        formatter.stringFromDouble(value == 0 ? 0.0 : value), formatter.locale());
    if (text == "-0") text = "0";  // a negative value too small for 15 fraction digits
    return text;
}

std::string CalcTextAnalyzer::withDecimalPoints(std::string_view text) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out(text);
    for (size_t i = 1; i + 1 < out.size(); ++i)
        if (out[i] == ',' && isDigit(out[i - 1]) && isDigit(out[i + 1])) out[i] = '.';
    return out;
}

std::optional<QVCommandInfo> CalcTextAnalyzer::processText(const std::string& text) {
    QVStopwatch stopwatch;
    std::string expression = !text.empty() && text.front() == '=' ? text.substr(1) : text;
    if (delegate_ && delegate_->isoLanguageCode() == "fr") expression = withDecimalPoints(expression);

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
    info.inputLength = platform::utf16FromUtf8(text).size();
    info.timeElapsed = stopwatch.elapsedTime();
    info.debugString = "<note><computation>" + debugNumberText(value) + "</computation></note>";
    return info;
}
