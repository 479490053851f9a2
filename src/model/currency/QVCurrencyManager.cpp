#include "model/currency/QVCurrencyManager.h"

#include "model/services/QVTextCase.h"
#include "platform/Locale.h"

#include <optional>
#include <string>
#include <utility>

QVCurrencyManager::QVCurrencyManager() = default;

QVCurrencyManager::~QVCurrencyManager() = default;

QVCurrencyManager& QVCurrencyManager::sharedManager() {
    static QVCurrencyManager shared;
    return shared;
}

void QVCurrencyManager::initializeInternalPackedArray() {
    internalPackedArray_.reload();
}

void QVCurrencyManager::languageChanged() {
    initializeInternalPackedArray();
}

std::optional<QVCurrencyInfo> QVCurrencyManager::currencyInfoFor(const std::string& word) const {
    std::shared_ptr<const QVPackedTableFile> file = internalPackedArray_.current();
    if (!file) return std::nullopt;
    const QVPackedArray& table = file->table();
    QVPackedRange rows = file->rowsForKey(word);
    if (rows.length != 1) return std::nullopt;
    uint32_t row = rows.location;
    QVCurrencyInfo info;
    info.setType(static_cast<int>(table.unsignedInt8AtLocation(row, 1)));
    info.setForm(static_cast<int>(table.unsignedInt8AtLocation(row, 2)));
    info.setCode(static_cast<int>(table.unsignedInt16AtLocation(row, 3)));
    info.setFallback(static_cast<int>(table.unsignedInt16AtLocation(row, 4)));
    info.setSymbol(table.stringAtLocation(row, 5));
    info.setCanonical(table.stringAtLocation(row, 6));
    return info;
}

int QVCurrencyManager::currencyCodeForISOCode(const std::string& isoCode) const {
    std::optional<QVCurrencyInfo> info = currencyInfoFor(QVLowercase(isoCode));
    return info ? info->code() : 0;
}

namespace {

// What a locale says of its own currency (none: empty texts), read once per thread and locale: every
// currency word that several currencies share asks for it, and ICU reads its data each time.
struct OwnCurrency {
    std::string identifier;  // of the locale
    std::string code, symbol, displayName;
};

const OwnCurrency& ownCurrencyOf(const platform::Locale& locale) {
    thread_local std::optional<OwnCurrency> last;
    if (!last || last->identifier != locale.identifier()) {
        OwnCurrency own{locale.identifier(), locale.currencyCode(), {}, {}};
        if (!own.code.empty()) {
            own.symbol = locale.currencySymbol();
            own.displayName = locale.displayNameForCurrency(own.code);
        }
        last = std::move(own);
    }
    return *last;
}

}  // namespace

int QVCurrencyManager::currencyCodeForString(const std::string& word) const {
    std::optional<QVCurrencyInfo> info = currencyInfoFor(QVLowercase(word));
    if (!info) return 0;
    if (info->code() != 0) return info->code();

    const OwnCurrency& own = ownCurrencyOf(platform::Locale::current());
    const std::string& code = own.code;
    int localeCurrency = code.empty() ? 0 : currencyCodeForISOCode(code);
    // The word stands for the locale's own symbol ("$" in Canada is the Canadian dollar).
    const std::string& symbol = own.symbol;
    if (!info->symbol().empty() && !symbol.empty() && QVEqualsIgnoringCase(info->symbol(), symbol) &&
        localeCurrency != 0)
        return localeCurrency;
    const std::string& name = info->canonical().empty() ? word : info->canonical();
    const std::string& displayName = own.displayName;
    if (!displayName.empty() && !QVContainsIgnoringCase(displayName, name)) return info->fallback();
    return localeCurrency != 0 ? localeCurrency : info->fallback();
}
