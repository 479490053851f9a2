// Why a conversion request or an edit of a conversion failed: a severity and one of fourteen codes, each
// with a key of the string tables for the text the screen shows.
#pragma once

#include "platform/Value.h"

#include <optional>
#include <string>

class QVCommandConversionError {
public:
    enum Code : int {
        CurrencyServiceUnavailable = 1,
        UnitTypeMismatch = 2,
        FromDifferentTypes = 3,
        FromDuplicateUnit = 4,
        FromMissingUnit = 5,
        FromUnknownCurrency = 6,
        ToMissingUnit = 7,
        ToUnknownCurrency = 8,
        ToUnknownUnit = 9,
        OutOfBounds = 10,
        InvalidBounds = 11,
        InvalidValue = 12,
        // An amount or a result beyond what a decimal holds (or not finite): a clamped value would
        // read as an answer.
        NumberTooLarge = 13,
        // An amount or a result other than zero below the smallest a decimal holds: it would read as 0.
        NumberTooSmall = 14,
    };
    static constexpr int kSeverity = 2;  // every error that resolution and the edits make

    QVCommandConversionError() = default;  // severity 0, code 0
    static QVCommandConversionError conversionErrorWithErrorCode(int code);

    int errorSeverity() const { return errorSeverity_; }
    void setErrorSeverity(int severity) { errorSeverity_ = severity; }
    int errorCode() const { return errorCode_; }
    void setErrorCode(int code) { errorCode_ = code; }

    // "ERROR_CONVERSION_..." for codes 1-14; nullopt for any other code.
    static std::optional<std::string> localizationKeyFor(int code);
    // The main bundle's text for the code's key (empty when the tables lack it); nullopt outside 1-14.
    std::optional<std::string> localizedErrorText() const;

    // Keyed archive: "severity" and "code" as integers.
    void encodeWithCoder(platform::Value::Dictionary& coder) const;
    static QVCommandConversionError initWithCoder(const platform::Value::Dictionary& coder);

    friend bool operator==(const QVCommandConversionError&, const QVCommandConversionError&) = default;

private:
    int errorSeverity_ = 0;
    int errorCode_ = 0;
};
