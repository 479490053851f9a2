// A conversion request: the raw pieces a query named (amounts with unit words, bare unit words,
// target unit words, a category) resolved into one value: the named category, a resolved conversion,
// or a conversion error. Resolution decides the category from what all words have in common, adds
// several amounts up (1 m 76, 3 USD + 5 CHF), fills in implied units, chooses a target when the query
// named none, and converts money through the rate registry.
#pragma once

#include "model/commands/QVCommandNode.h"
#include "model/units/QVConversionUnitInfo.h"

#include <optional>
#include <string>
#include <vector>

class QVCommandConvert : public QVCommandNode {
public:
    // Resolves once: nothing happens when a resolved value is already set. A bare unit word that is
    // neither a unit nor a currency leaves no resolved value (nothing to show).
    void autoResolve() override;
    int commandType() const override { return Convert; }
    const char* className() const override { return "QVCommandConvert"; }

    // The unit candidates of a word, retried as "mB" for "MB" and then in lower case; the word is
    // rewritten to the form that was found (or to lower case when none was). nullopt when none.
    static std::optional<std::vector<QVConversionUnitInfo>> mapUnitsFor(std::string& word);
    // Code 0 does nothing; otherwise the resolved value becomes that error (severity 2).
    void resolveToError(int code);
};
