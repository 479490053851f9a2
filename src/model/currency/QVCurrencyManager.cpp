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

// What a locale says of its own currency (none: empty texts), read once per thread and locale, each
// part when first needed: every currency word that several currencies share asks for it, and ICU reads
// its data each time.
class OwnCurrency {
public:
    explicit OwnCurrency(const platform::Locale& locale)
        : locale_(locale), identifier_(locale.identifier()), code_(locale.currencyCode()) {}

    const std::string& identifier() const { return identifier_; }
    const std::string& code() const { return code_; }
    const std::string& symbol() {
        if (!symbol_) symbol_ = code_.empty() ? std::string() : locale_.currencySymbol();
        return *symbol_;
    }
    const std::string& displayName() {
        if (!displayName_)
            displayName_ = code_.empty() ? std::string() : locale_.displayNameForCurrency(code_);
        return *displayName_;
    }

private:
    platform::Locale locale_;
    std::string identifier_;
    std::string code_;
    std::optional<std::string> symbol_, displayName_;
};

OwnCurrency& ownCurrencyOf(const platform::Locale& locale) {
    thread_local std::optional<OwnCurrency> last;
    if (!last || last->identifier() != locale.identifier()) last.emplace(locale);
    return *last;
}

}  // namespace

int QVCurrencyManager::currencyCodeForString(const std::string& word) const {
    std::optional<QVCurrencyInfo> info = currencyInfoFor(QVLowercase(word));
    if (!info) return 0;
    if (info->code() != 0) return info->code();

    OwnCurrency& own = ownCurrencyOf(platform::Locale::current());
    const std::string& code = own.code();
    int localeCurrency = code.empty() ? 0 : currencyCodeForISOCode(code);
    // Every way below ends on the word's fallback then: the locale's symbol and name need not be read.
    if (localeCurrency == 0 || localeCurrency == info->fallback()) return info->fallback();
    // The word stands for the locale's own symbol ("$" in Canada is the Canadian dollar).
    if (!info->symbol().empty() && !own.symbol().empty() &&
        QVEqualsIgnoringCase(info->symbol(), own.symbol()))
        return localeCurrency;
    const std::string& name = info->canonical().empty() ? word : info->canonical();
    const std::string& displayName = own.displayName();
    if (!displayName.empty() && !QVContainsIgnoringCase(displayName, name)) return info->fallback();
    return localeCurrency;
}
