// One currency answer: from a rate source, the rate of one unit of a pair with its date; from the rate
// registry, a converted amount with the date of the rate used and the ISO codes as they were requested.
#pragma once

#include "platform/DateFormatter.h"
#include "platform/Decimal.h"

#include <optional>
#include <string>

class QVCurrencyConversionInfo {
public:
    const std::optional<platform::Date>& date() const { return date_; }
    void setDate(std::optional<platform::Date> date) { date_ = date; }
    const platform::Decimal& value() const { return value_; }
    void setValue(platform::Decimal value) { value_ = value; }
    const std::string& sourceIsoCode() const { return sourceIsoCode_; }
    void setSourceIsoCode(std::string code) { sourceIsoCode_ = std::move(code); }
    const std::string& targetIsoCode() const { return targetIsoCode_; }
    void setTargetIsoCode(std::string code) { targetIsoCode_ = std::move(code); }

private:
    std::optional<platform::Date> date_;  // nullopt: the source gave no date
    platform::Decimal value_;             // may be not-a-number when a source answers so
    std::string sourceIsoCode_;           // empty in a rate source's answer
    std::string targetIsoCode_;           // empty in a rate source's answer
};
