#include "model/currency/QVCurrencyManager.h"

#include "model/services/QVTextCase.h"
#include "platform/Locale.h"

#include <optional>
#include <string>
#include <string_view>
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

namespace {

// The columns of a row: 0 word (the key), 1 type, 2 form, 3 code, 4 fallback, 5 symbol, 6 canonical name.
enum Column : uint32_t { kType = 1, kForm, kCode, kFallback, kSymbol, kCanonical };

// The single row of a word (used as given), its fields read in one walk; nullopt for none or several.
// Its strings live as long as `file`.
std::optional<QVPackedRow> rowFor(const QVPackedTableFile& file, const std::string& word) {
    const QVPackedRange rows = file.rowsForKey(word);
    if (rows.length != 1) return std::nullopt;
    return file.table().rowAtLocation(rows.location);
}

int codeOf(const QVPackedRow& row) {
    return static_cast<int>(row.numberAt(kCode, PACKED_FIELD_UINT16));
}

}  // namespace

std::optional<QVCurrencyInfo> QVCurrencyManager::currencyInfoFor(const std::string& word) const {
    std::shared_ptr<const QVPackedTableFile> file = internalPackedArray_.current();
    if (!file) return std::nullopt;
    const std::optional<QVPackedRow> row = rowFor(*file, word);
    if (!row) return std::nullopt;
    QVCurrencyInfo info;
    info.setType(static_cast<int>(row->numberAt(kType, PACKED_FIELD_UINT8)));
    info.setForm(static_cast<int>(row->numberAt(kForm, PACKED_FIELD_UINT8)));
    info.setCode(codeOf(*row));
    info.setFallback(static_cast<int>(row->numberAt(kFallback, PACKED_FIELD_UINT16)));
    info.setSymbol(std::string(row->stringAt(kSymbol)));
    info.setCanonical(std::string(row->stringAt(kCanonical)));
    return info;
}

int QVCurrencyManager::currencyCodeForISOCode(const std::string& isoCode) const {
    std::shared_ptr<const QVPackedTableFile> file = internalPackedArray_.current();
    if (!file) return 0;
    const std::optional<QVPackedRow> row = rowFor(*file, QVLowercase(isoCode));
    return row ? codeOf(*row) : 0;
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
    // The row is read in place, its strings copied nowhere: the table stays held until the answer.
    std::shared_ptr<const QVPackedTableFile> file = internalPackedArray_.current();
    if (!file) return 0;
    const std::optional<QVPackedRow> row = rowFor(*file, QVLowercase(word));
    if (!row) return 0;
    if (const int code = codeOf(*row); code != 0) return code;
    const int fallback = static_cast<int>(row->numberAt(kFallback, PACKED_FIELD_UINT16));

    OwnCurrency& own = ownCurrencyOf(platform::Locale::current());
    const std::string& code = own.code();
    int localeCurrency = code.empty() ? 0 : currencyCodeForISOCode(code);
    // Every way below ends on the word's fallback then: the locale's symbol and name need not be read.
    if (localeCurrency == 0 || localeCurrency == fallback) return fallback;
    // The word stands for the locale's own symbol ("$" in Canada is the Canadian dollar).
    const std::string_view symbol = row->stringAt(kSymbol);
    if (!symbol.empty() && !own.symbol().empty() && QVEqualsIgnoringCase(symbol, own.symbol()))
        return localeCurrency;
    const std::string_view canonical = row->stringAt(kCanonical);
    const std::string_view name = canonical.empty() ? std::string_view(word) : canonical;
    const std::string& displayName = own.displayName();
    if (!displayName.empty() && !QVContainsIgnoringCase(displayName, name)) return fallback;
    return localeCurrency;
}
