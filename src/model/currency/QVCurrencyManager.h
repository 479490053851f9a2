// Currency identities: turns a currency word of a query (name, plural, symbol or ISO 4217 code, as the
// language's table "<lang>_currencies.paf" lists them) into a currency unit id, settling ambiguous words
// such as "dollar" with the user's locale. Columns of the table: 0 lower-case word (key), 1 type (8-bit),
// 2 form (8-bit), 3 code (16-bit), 4 fallback (16-bit), 5 symbol (string), 6 canonical name (string).
#pragma once

#include "model/currency/QVCurrencyInfo.h"
#include "model/packed/QVPackedTableFile.h"

#include <optional>
#include <string>

class QVCurrencyManager {
public:
    // Loads the table of the current language and follows language changes.
    QVCurrencyManager();
    ~QVCurrencyManager();
    QVCurrencyManager(const QVCurrencyManager&) = delete;
    QVCurrencyManager& operator=(const QVCurrencyManager&) = delete;

    // Created on first use from any thread, never destroyed.
    static QVCurrencyManager& sharedManager();

    // (Re)loads the table of the language now in force; without the resource there is no table.
    void initializeInternalPackedArray();
    void languageChanged();

    // The row of a word (used as given) when exactly one row has it; nullopt for none or several.
    std::optional<QVCurrencyInfo> currencyInfoFor(const std::string& word) const;
    // The unit id of an ISO 4217 code in any letter case; 0 when unknown.
    int currencyCodeForISOCode(const std::string& isoCode) const;
    // The unit id of a word, the locale settling ambiguous ones; 0 when unknown.
    int currencyCodeForString(const std::string& word) const;

private:
    QVLanguageTable internalPackedArray_{"_currencies", false};
};
