/*
 * Converts an amount between two currencies, named by unit ids or by ISO codes. A unit id maps to
 * a code through a fixed table. Each code that the file source lists as derived is replaced by its
 * base. The rate for the base pair comes from the file source alone when it asks to ignore other
 * sources, and otherwise from whichever of the web and file answers carries the later date. The
 * amount is multiplied by that rate and then corrected by each derived factor; a null source is
 * skipped.
 */
#include "model/currency/QVCurrencyConversionManager.h"

#include <cmath>
#include <iterator>

namespace {

// Unit id u maps to kIsoCodes[u - kFirstCurrency], so 3001 maps to index 0, "AED".
constexpr int kFirstCurrency = 3001;

// Unit ids 3001 onwards in order; 3149 has no code.
constexpr const char* kIsoCodes[] = {
    "AED", "AFN", "ALL", "AMD", "ARS", "AUD", "AWG", "AZN", "BAM", "BBD", "BDT", "BGN", "BHD", "BIF",   "BMD",
    "BND", "BOB", "BRL", "BSD", "BTN", "BWP", "BYR", "BZD", "CAD", "CDF", "CHF", "CLP", "CNY", "COP",   "CRC",
    "CUP", "CVE", "CZK", "DJF", "DKK", "DOP", "DZD", "EGP", "ERN", "ETB", "EUR", "FJD", "FKP", "GBP",   "GEL",
    "GHS", "GIP", "GMD", "GNF", "GTQ", "GYD", "HKD", "HNL", "HRK", "HTG", "HUF", "IDR", "ILS", "INR",   "IQD",
    "IRR", "ISK", "JMD", "JOD", "JPY", "KES", "KGS", "KHR", "KMF", "KPW", "KRW", "KWD", "KYD", "KZT",   "LAK",
    "LBP", "LKR", "LRD", "LSL", "LTL", "LVL", "LYD", "MAD", "MDL", "MGA", "MKD", "MMK", "MNT", "MOP",   "MRO",
    "MUR", "MVR", "MWK", "MXN", "MYR", "MZN", "NAD", "NGN", "NIO", "NOK", "NPR", "NZD", "OMR", "PAB",   "PEN",
    "PGK", "PHP", "PKR", "PLN", "PYG", "QAR", "RON", "RSD", "RUB", "RWF", "SAR", "SBD", "SCR", "SDG",   "SEK",
    "SGD", "SHP", "SLL", "SOS", "SRD", "STD", "SVC", "SYP", "SZL", "THB", "TJS", "TMT", "TND", "TOP",   "TRY",
    "TTD", "TWD", "TZS", "UAH", "UGX", "USD", "UYU", "UZS", "VEF", "VND", "VUV", "WST", "XAF", nullptr, "XOF",
    "YER", "ZAR", "ZWD", "XPF", "ATS", "BEF", "NLG", "FIM", "FRF", "DEM", "IEP", "ITL", "LUF", "MCF",   "PTE",
    "SML", "ESP", "VAL", "GRD", "SIT", "CYP", "MTL", "SKK", "EEK", "ADF", "ADP",
};
// Ties the table length to the id range that isoCodeFor accepts (3001 up to 3176); a code added or
// removed without updating this count fails the build.
static_assert(std::size(kIsoCodes) == 176);

// A derived currency as the rate file lists it.
struct Derivation {
    bool derived = false;
    std::string base;
    int operand = 0;
    float factor = 1.0f;
};

// Without a file source no currency counts as derived; a code the file does not list keeps the
// defaults of operand 0 and factor 1.
Derivation derivationOf(QVCurrencyConversionProviderProtocol* file, const std::string& code) {
    Derivation d;
    if (file != nullptr) d.derived = file->isDerivedCurrency(code, d.base, d.operand, d.factor);
    return d;
}

// An answer with a date beats one without; with equal dates the web quote, asked first, stands.
const QVCurrencyConversionInfo* laterOf(const std::optional<QVCurrencyConversionInfo>& web,
                                        const std::optional<QVCurrencyConversionInfo>& file) {
    if (!web) return file ? &*file : nullptr;
    if (!file) return &*web;
    // Example: a dated file answer against an undated web answer picks the file; if both are
    // undated, the web answer stays.
    if (!web->date()) return file->date() ? &*file : &*web;
    if (file->date() && *file->date() > *web->date()) return &*file;
    return &*web;
}

}  // namespace

QVCurrencyConversionManager& QVCurrencyConversionManager::sharedManager() {
    static QVCurrencyConversionManager manager;
    return manager;
}

void QVCurrencyConversionManager::updateSources() {
    if (fileProvider_) fileProvider_->updateSource();
    if (webQuoteProvider_) webQuoteProvider_->updateSource();
}

std::optional<std::string> QVCurrencyConversionManager::isoCodeFor(int unit) {
    // Ids outside [3001, 3177) are rejected before the table is indexed.
    if (unit < kFirstCurrency || unit >= kFirstCurrency + static_cast<int>(std::size(kIsoCodes)))
        return std::nullopt;
    const char* code = kIsoCodes[unit - kFirstCurrency];
    if (code == nullptr) return std::nullopt;
    return std::string(code);
}

std::optional<QVCurrencyConversionInfo> QVCurrencyConversionManager::convertedValueFromUnit(
    const platform::Decimal& amount, int from, int to) const {
    std::optional<std::string> source = isoCodeFor(from), target = isoCodeFor(to);
    if (!source || !target) return std::nullopt;
    return convertedValueFromIsoCode(amount, *source, *target);
}

std::optional<QVCurrencyConversionInfo> QVCurrencyConversionManager::convertedValueFromIsoCode(
    const platform::Decimal& amount, const std::string& from, const std::string& to) const {
    if (from.empty() || to.empty()) return std::nullopt;
    QVCurrencyConversionInfo answer;
    answer.setSourceIsoCode(from);
    answer.setTargetIsoCode(to);
    // Identical codes return the amount unchanged with no date, before any derivation table or
    // source is consulted.
    if (from == to) {
        answer.setValue(amount);
        return answer;
    }

    Derivation source = derivationOf(fileProvider_.get(), from);
    Derivation target = derivationOf(fileProvider_.get(), to);
    // A zero factor would divide by zero; a table that says so is damaged, so there is no rate.
    if ((source.derived && !(source.factor != 0 && std::isfinite(source.factor))) ||
        (target.derived && !(target.factor != 0 && std::isfinite(target.factor))))
        return std::nullopt;
    // From here on, s and t are base codes. Two derived currencies of one base give s == t, so the
    // rate stays 1 and no source is asked.
    const std::string& s = source.derived ? source.base : from;
    const std::string& t = target.derived ? target.base : to;

    platform::Decimal rate = platform::Decimal::one();
    if (s != t) {
        const QVCurrencyConversionInfo* chosen = nullptr;
        std::optional<QVCurrencyConversionInfo> web, file;
        // When the file source demands exclusivity, the web source is not queried at all.
        if (fileProvider_ && fileProvider_->ignoreOtherSources()) {
            file = fileProvider_->conversionFactorFrom(s, t);
            chosen = file ? &*file : nullptr;
        } else {
            if (webQuoteProvider_) web = webQuoteProvider_->conversionFactorFrom(s, t);
            if (fileProvider_) file = fileProvider_->conversionFactorFrom(s, t);
            chosen = laterOf(web, file);
        }
        // When neither source has a rate for the pair, there is no answer. When s == t, the
        // answer's date stays nullopt.
        if (chosen == nullptr) return std::nullopt;
        rate = chosen->value();
        answer.setDate(chosen->date());
    }

    // Example: 10 units of X (base B, operand 1, factor 2) to T, with a B-to-T rate of 3. The rate
    // gives 10 × 3 = 30, then the factor gives 30 × 2 = 60 T, because 10 X is 20 B.
    platform::Decimal value = amount * rate;
    if (source.derived) {
        platform::Decimal f = platform::Decimal::fromFloat(source.factor);
        value = source.operand != 0 ? value * f : value / f;
    }
    // A derived target reverses the source rule. With operand 1, one target unit is worth factor
    // base units, so the value is divided by the factor; with operand 0 it is multiplied.
    if (target.derived) {
        platform::Decimal f = platform::Decimal::fromFloat(target.factor);
        value = target.operand != 0 ? value / f : value * f;
    }
    answer.setValue(value);
    return answer;
}
