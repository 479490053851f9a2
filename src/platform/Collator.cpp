/*
 * Wraps an ICU collator, opened for a language at secondary strength, in a handle that can be
 * moved but not copied. compare passes both UTF-8 texts to ICU, and falls back to plain byte order
 * when no collator was opened or ICU reports an error.
 */
#include "platform/Collator.h"

#include <unicode/ucol.h>

#include <string>

namespace platform {

Collator Collator::caseInsensitive(std::string_view language) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(std::string(language).c_str(), &status);
    // U_FAILURE ignores ICU warnings, so a language ICU lacks still gets a working collator with
    // the root rules.
    if (U_FAILURE(status)) {
        if (collator) ucol_close(collator);
        return Collator(nullptr);
    }
    ucol_setStrength(collator, UCOL_SECONDARY);
    return Collator(collator);
}

Collator::Collator(UCollator* collator) : collator_(collator) {}

Collator::Collator(Collator&& other) noexcept : collator_(other.collator_) {
    other.collator_ = nullptr;
}

Collator& Collator::operator=(Collator&& other) noexcept {
    if (this != &other) {
        // The collator held so far is closed before the other's is taken over.
        if (collator_) ucol_close(collator_);
        collator_ = other.collator_;
        other.collator_ = nullptr;
    }
    return *this;
}

Collator::~Collator() {
    if (collator_) ucol_close(collator_);
}

int Collator::compare(std::string_view a, std::string_view b) const {
    if (!collator_) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()),
                                                     b.data(), static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status)) return a.compare(b);
    // ICU's three results map to -1, 0 and 1.
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace platform
