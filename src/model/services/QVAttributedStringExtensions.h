// Operations on attributed text shared across the application.
#pragma once

#include "platform/AttributedString.h"

namespace QVAttributedStringExtensions {

// Deletes every character (and so every attribute run); the object stays usable.
inline void emptyString(platform::MutableAttributedString& text) {
    text.deleteCharacters(0, text.length());
}

}  // namespace QVAttributedStringExtensions
