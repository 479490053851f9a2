#include "query/CalcTextAnalyzer.h"

#include "model/services/QVPreferenceKeys.h"
#include "model/services/QVStopwatch.h"
#include "model/services/QVStringExtensions.h"
#include "platform/Bundle.h"
#include "platform/NumberFormatter.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

#include <cmath>

CalcTextAnalyzer::CalcTextAnalyzer(QVTextAnalyzerCallbackProtocol* delegate) : delegate_(delegate) {
    evaluator_.setTrigonometryMode(static_cast<int>(
        platform::UserDefaults::standardUserDefaults().integerForKey(kQVMathTrigonometryModeKey)));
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

namespace {

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool isApostrophe(char16_t c) {
    return c == u'\'' || c == u'\u2019';
}

// What separates groups of thousands in the language, by kind (the spaces of French are one kind);
// 0 for anything else.
int groupSeparatorKind(char16_t c, bool french) {
    if (isApostrophe(c)) return 1;
    if (!french) return c == u',' ? 2 : 0;
    return c == u' ' || c == u'\u00A0' || c == u'\u202F' ? 3 : 0;
}

}  // namespace

std::string CalcTextAnalyzer::withEvaluatorNumbers(std::string_view text, std::string_view language) {
    const bool french = language == "fr";
    const std::u16string in = platform::utf16FromUtf8(text);
    const std::size_t n = in.size();
    auto digitsFrom = [&](std::size_t at) {
        while (at < n && isDigit(in[at])) ++at;
        return at;
    };
    std::u16string out;
    out.reserve(n);
    // Whether what stands at `at` would continue a number or a decimal part.
    auto continues = [&](std::size_t at) {
        return at > 0 && (isDigit(in[at - 1]) || in[at - 1] == u'.' || in[at - 1] == u',');
    };
    for (std::size_t i = 0; i < n;) {
        // A comma before a number's first digit is its decimal mark, as a point is (",5" is 0.5).
        if (in[i] == u',' && i + 1 < n && isDigit(in[i + 1]) && !continues(i)) {
            out += u'.';
            ++i;
            continue;
        }
        // A number starts at a digit that continues no number and no decimal part.
        const bool starts = isDigit(in[i]) && !continues(i);
        if (!starts) {
            out += in[i++];
            continue;
        }
        std::size_t end = digitsFrom(i);
        out.append(in, i, end - i);
        int groups = 0;
        if (end - i <= 3 && in[i] != u'0') {
            int separator = 0;  // the kind of the first, which every later group repeats
            while (end + 3 < n) {
                const int kind = groupSeparatorKind(in[end], french);
                if (kind == 0 || (separator != 0 && kind != separator) || digitsFrom(end + 1) != end + 4)
                    break;
                separator = kind;
                out.append(in, end + 1, 3);
                end += 4;
                ++groups;
            }
        }
        i = end;
        if (i + 1 < n && in[i] == u',' && isDigit(in[i + 1]) && (french || groups == 0)) {
            const std::size_t fraction = digitsFrom(i + 1);
            out += u'.';
            out.append(in, i + 1, fraction - i - 1);
            i = fraction;
        }
    }
    return platform::utf8FromUtf16(out);
}

std::optional<QVCommandInfo> CalcTextAnalyzer::processText(const std::string& text) {
    QVStopwatch stopwatch;
    const std::string expression =
        withEvaluatorNumbers(std::string_view(text).substr(!text.empty() && text.front() == '=' ? 1 : 0),
                             delegate_ ? delegate_->isoLanguageCode() : "en");

    std::shared_ptr<QVCommandComputation> computation;
    {
        std::lock_guard lock(mutex_);
        const double value = evaluator_.evaluateExpression(expression);
        if (evaluator_.error() != 0) return std::nullopt;
        // A value that is no number ("2 +", "sqrt(-1)", "1/0") answers nothing: it would show as NaN or
        // an infinity. An infinity that stands for a number too large to hold is an answer, said so.
        if (std::isnan(value) || (std::isinf(value) && !evaluator_.overflowed())) return std::nullopt;
        computation = QVCommandComputation::initWithResult(value, evaluator_.trigonometryMode());
        computation->setOverflowed(evaluator_.overflowed());
        computation->setUnderflowed(evaluator_.underflowed());
    }
    const double value = computation->computationResult();

    auto note = std::make_shared<QVCommandNote>();
    note->addChildNode(computation);

    QVCommandInfo info;
    info.command = note;
    info.inputString = text;
    info.inputLocation = 0;
    info.inputLength = platform::utf16FromUtf8(text).size();
    info.timeElapsed = stopwatch.elapsedTime();
    info.debugString = "<note><computation>" + debugNumberText(value) + "</computation></note>";
    return info;
}
