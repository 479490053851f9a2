/*
 * Maps conversion error codes to localization keys through a fixed table, builds errors at the one
 * severity the edits use, looks up their shown text in the main bundle, and archives them as a
 * dictionary of two integers.
 */
#include "model/commands/QVCommandConversionError.h"

#include "platform/Bundle.h"

#include <iterator>

namespace {

// The key of code n sits at index n-1, so table order must match the Code enum; a new code appends
// its key at the same position.
constexpr const char* kKeys[] = {
    "ERROR_CONVERSION_CURRENCY_SERVICE_UNAVAILABLE",
    "ERROR_CONVERSION_ERROR_UNIT_TYPE_MISMATCH",
    "ERROR_CONVERSION_FROM_DIFFERENT_TYPES",
    "ERROR_CONVERSION_FROM_DUPLICATE_UNIT",
    "ERROR_CONVERSION_FROM_MISSING_UNIT",
    "ERROR_CONVERSION_FROM_UNKNOWN_CURRENCY",
    "ERROR_CONVERSION_TO_MISSING_UNIT",
    "ERROR_CONVERSION_TO_UNKNOWN_CURRENCY",
    "ERROR_CONVERSION_TO_UNKNOWN_UNIT",
    "ERROR_CONVERSION_OUT_OF_BOUNDS",
    "ERROR_CONVERSION_INVALID_BOUNDS",
    "ERROR_CONVERSION_INVALID_VALUE",
    "ERROR_CONVERSION_NUMBER_TOO_LARGE",
    "ERROR_CONVERSION_NUMBER_TOO_SMALL",
};

}  // namespace

QVCommandConversionError QVCommandConversionError::conversionErrorWithErrorCode(int code) {
    QVCommandConversionError error;
    error.errorSeverity_ = kSeverity;
    error.errorCode_ = code;
    return error;
}

std::optional<std::string> QVCommandConversionError::localizationKeyFor(int code) {
    // Rejects 0 (a default-constructed error) and anything past the table end; std::size keeps the
    // bound in step with the table.
    if (code < 1 || code > static_cast<int>(std::size(kKeys))) return std::nullopt;
    return std::string(kKeys[code - 1]);
}

std::optional<std::string> QVCommandConversionError::localizedErrorText() const {
    std::optional<std::string> key = localizationKeyFor(errorCode_);
    if (!key) return std::nullopt;
    // The sentinel default lets a missing key be told apart from a real text, and a missing key is
    // answered as empty rather than nullopt.
    std::string text = platform::Bundle::mainBundle().localizedString(*key, "\x01");
    // The bundle answers a missing key with the default, which cannot be empty there.
    return text == "\x01" ? std::string() : text;
}

void QVCommandConversionError::encodeWithCoder(platform::Value::Dictionary& coder) const {
    coder["severity"] = errorSeverity_;
    coder["code"] = errorCode_;
}

QVCommandConversionError QVCommandConversionError::initWithCoder(const platform::Value::Dictionary& coder) {
    QVCommandConversionError error;
    // A missing entry keeps the default of 0, and stored integers are narrowed to int.
    if (auto it = coder.find("severity"); it != coder.end())
        error.errorSeverity_ = static_cast<int>(it->second.toInteger());
    if (auto it = coder.find("code"); it != coder.end())
        error.errorCode_ = static_cast<int>(it->second.toInteger());
    return error;
}
