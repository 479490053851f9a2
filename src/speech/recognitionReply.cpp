/*
 * Parses the service's XML reply with expat callbacks and turns it into a result. Each start tag
 * chooses which reply field the following character data belongs to. Character data collects into
 * one buffer, and the end tag converts that buffer and stores it in the reply. recognitionOutcome
 * then combines the parsed reply with the HTTP status to give either no error or an error in
 * SpeechErrorDomain.
 */
#include "recognitionReply.h"

#include "SpeechSDK.h"
#include "serverProtocol.h"
#include "stringWithFormat.h"

#include <expat.h>

#include <cstdlib>
#include <cstring>

namespace {

enum Element { None = 0, Result = 1, Confidence = 2, Code = 4, Message = 5, Text = 6 };

// Parser user data shared by the three callbacks: the reply being filled, the logger for messages,
// the element whose text is being collected, and that text so far.
struct Reader {
    RecognitionReply reply;
    serverProtocol& servers;
    Element current = None;
    std::string text{};
};

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char**) {
    auto& r = *static_cast<Reader*>(data);
    // Each start tag drops what was collected so far, so a parent's text before a child element
    // never reaches the child's field.
    r.text.clear();
    if (!std::strcmp(name, "result"))
        r.current = Result;
    else if (!std::strcmp(name, "confidence"))
        r.current = Confidence;
    else if (!std::strcmp(name, "code"))
        r.current = Code;
    else if (!std::strcmp(name, "message"))
        r.current = Message;
    else if (!std::strcmp(name, "text"))
        r.current = Text;
    else
        r.current = None;
}

void XMLCALL characters(void* data, const XML_Char* s, int length) {
    auto& r = *static_cast<Reader*>(data);
    // Expat may split one element's text over several calls, so the pieces are appended; text
    // outside a known element is dropped.
    if (r.current != None) r.text.append(s, static_cast<std::size_t>(length));
}

void XMLCALL endElement(void* data, const XML_Char*) {
    auto& r = *static_cast<Reader*>(data);
    // Empty text leaves the field unset; for example, <code></code> keeps reply.code as nullopt.
    if (!r.text.empty()) {
        switch (r.current) {
            case Confidence:
                // Non-numeric text still sets the field: strtof and atoi then give 0.
                r.reply.confidence = std::strtof(r.text.c_str(), nullptr);
                break;
            case Code:
                r.reply.code = std::atoi(r.text.c_str());
                break;
            case Message:
                r.reply.message = r.text;
                r.servers.logError(stringWithFormat("xml response error:%s.", r.text.c_str()));
                break;
            case Text:
                r.reply.text = r.text;
                break;
            default:
                break;
        }
    }
    r.text.clear();
    // Returning to None means text after a nested element closes, such as a parent's trailing
    // characters, is ignored.
    r.current = None;
}

}  // namespace

RecognitionReply parseRecognitionReply(std::span<const std::uint8_t> body, serverProtocol& servers) {
    Reader reader{{}, servers};
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, startElement, endElement);
    XML_SetCharacterDataHandler(parser, characters);
    // One call with the final flag parses the whole body, and the callbacks fill reader.reply as
    // they go.
    XML_Parse(parser, reinterpret_cast<const char*>(body.data()), static_cast<int>(body.size()), XML_TRUE);
    XML_ParserFree(parser);
    return reader.reply;
}

std::optional<platform::Error> recognitionOutcome(int httpStatus, const RecognitionReply& reply) {
    // Example: status 200 with code 3 and no text fails with code 3. Status 200 with text and a
    // code succeeds. Status 404 with nothing parsed fails with code 404 and "The speech service
    // answered 404."
    const bool failed = httpStatus >= 300 || (!reply.text && (reply.code || reply.message));
    if (!failed) return std::nullopt;
    return platform::Error(
        SpeechErrorDomain, reply.code.value_or(httpStatus),
        reply.message.value_or(stringWithFormat("The speech service answered %d.", httpStatus)));
}
