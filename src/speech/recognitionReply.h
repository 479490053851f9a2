// The speech service's recognition reply: an XML document whose "text", "confidence", "code" and
// "message" elements are read wherever they occur ("result" is known but its own characters are not
// used). Empty elements change nothing.
#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

class serverProtocol;

struct RecognitionReply {
    std::optional<std::string> text;
    std::optional<float> confidence;
    std::optional<int> code;
    std::optional<std::string> message;  // logged as it is read
};

// Reads the reply; a body that is not well-formed XML yields what was read before the fault.
RecognitionReply parseRecognitionReply(std::span<const std::uint8_t> body, serverProtocol& servers);

// The outcome of a finished load: nothing for a recognition, or an error in SpeechErrorDomain when
// the status is 300 or more or the reply has a code or a message but no text (code from "code", else
// the status; description from "message").
std::optional<platform::Error> recognitionOutcome(int httpStatus, const RecognitionReply& reply);
