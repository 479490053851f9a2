// The speech service's wire forms that need no session: the escaping of query values, the device
// meta string every speech request carries, the integers of reply headers and forms, and the error
// form of a 202 reply. The session builds its request URLs from these (SpeechSDKInternal.h).
#pragma once

#include "platform/Error.h"

#include <optional>
#include <string>
#include <string_view>

// A query-component value: every byte but ASCII letters, digits and "-._~" percent-escaped, so that
// "&", "=", "+", "?", "#", "/" and spaces ("%20") stay inside the value.
std::string speechQueryEscape(std::string_view value);

// "meta-id=…&meta-os=…&meta-phonetype=…&meta-provider=…&meta-app=…&meta-ver=0.9.1", each value
// escaped; the system name and version are joined without a separator.
std::string speechMetaString(std::string_view deviceId, std::string_view systemName,
                             std::string_view systemVersion, std::string_view model,
                             std::string_view provider, std::string_view application);

// The leading integer of text, as the service's numbers are read: optional spaces and sign, then
// digits; 0 when there are none, and clamped to the range of a long.
long speechIntValue(std::string_view text);

// The error a 202 reply's form says ("result=error&code=101&message=Bad+key"): an error of
// SpeechErrorDomain with the code and the message as its description; none unless result is "error".
std::optional<platform::Error> speechErrorFromReply(std::string_view form);
