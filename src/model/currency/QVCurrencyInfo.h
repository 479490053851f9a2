// One row of the currency-name table: what a currency word of a query stands for.
#pragma once

#include <string>

class QVCurrencyInfo {
public:
    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    int form() const { return form_; }
    void setForm(int form) { form_ = form; }
    int code() const { return code_; }
    void setCode(int code) { code_ = code; }
    int fallback() const { return fallback_; }
    void setFallback(int fallback) { fallback_ = fallback; }
    const std::string& symbol() const { return symbol_; }
    void setSymbol(std::string symbol) { symbol_ = std::move(symbol); }
    const std::string& canonical() const { return canonical_; }
    void setCanonical(std::string canonical) { canonical_ = std::move(canonical); }

private:
    int type_ = 0;           // kind of word; kept, read by nobody
    int form_ = 0;           // form of word; kept, read by nobody
    int code_ = 0;           // currency unit id (3001-3176); 0 when the word alone names no single currency
    int fallback_ = 0;       // currency unit id when the locale does not settle an ambiguous word
    std::string symbol_;     // symbol the word stands for ("$"), may be empty
    std::string canonical_;  // canonical name of the word ("dollar"), may be empty
};
