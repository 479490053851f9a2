// Default units of QVConversionManager: the target proposed for a source unit and the smaller unit that
// a bare trailing number takes (1 ft 3 is 1 ft 3 in), from the generated unit table; the currency
// proposed for a currency, from the locale.
#include "model/units/QVConversionManager.h"

#include "model/currency/QVCurrencyManager.h"
#include "model/services/QVAppServices.h"
#include "model/services/QVTextCase.h"
#include "model/units/QVConversionUnitTable.h"
#include "platform/Assert.h"
#include "platform/Locale.h"

namespace {

// A generic unit must be resolved to a variant first, unless the table proposes a target for it.
bool isGenericWithoutDefault(const QVConversionUnitRow* row) {
    return row && row->isGeneric() && row->defaultMetric == 0;
}

}  // namespace

int QVConversionManager::defaultConversionUnitFor(int unit) const {
    const QVConversionUnitRow* row = QVConversionUnitRowFor(unit);
    QV_ASSERT(unit != 0 && !isGenericWithoutDefault(row), "QVConversionUnitUnknown assert");
    if (!row) return unit;
    if (row->type == QVConversionUnitTypeCurrency) return defaultCurrencyConversionFor(unit);
    if (row->defaultMetric == 0) return unit;
    return row->defaultMetric == row->defaultOther || QVAppServices::inputIsMetric() ? row->defaultMetric
                                                                                     : row->defaultOther;
}

int QVConversionManager::defaultCurrencyConversionFor(int unit) const {
    std::string code = platform::Locale::current().currencyCode();
    int localeCurrency =
        code.empty() ? 0 : QVCurrencyManager::sharedManager().currencyCodeForString(QVUppercase(code));
    // Without a currency of its own (the C locale) the locale proposes what it would for US dollars.
    if (localeCurrency == 0) localeCurrency = QVUnit::CURRENCY_USD;
    if (localeCurrency != unit) return localeCurrency;
    return localeCurrency == QVUnit::CURRENCY_USD ? QVUnit::CURRENCY_EUR : QVUnit::CURRENCY_USD;
}

int QVConversionManager::impliedDescendantUnitFor(int unit) const {
    QV_ASSERT(unit != 0, "QVConversionManager impliedDescendantUnit assert");
    const QVConversionUnitRow* row = QVConversionUnitRowFor(unit);
    return row ? row->implied : unit;
}

bool QVConversionManager::areImpliedDescendants(const std::vector<int>& units) const {
    if (units.size() < 2) return false;
    for (size_t i = 1; i < units.size(); ++i) {
        if (units[i - 1] == 0 || units[i] == 0) return false;
        int step = impliedDescendantUnitFor(units[i - 1]);
        // A ladder is short (miles, yards, feet, inches); the bound also stops a unit implying itself.
        for (int hops = 0; step != 0 && step != units[i] && step != units[i - 1] && hops < 8; ++hops)
            step = impliedDescendantUnitFor(step);
        if (step != units[i] || units[i] == units[i - 1]) return false;
    }
    return true;
}
