/*
 * Parses a byte span with expat and passes element starts, character data and element ends to an
 * HttpXmlHandler, while enforcing limits on depth and on the text of one element. parse creates
 * the parser and points its user data at a ReaderState on its own stack. Each callback below reads
 * that state, counts depth or text, and then either records a failure and stops the parser, or
 * calls the handler and then checkStop. After each XML_Parse call, parse checks the state before
 * expat's status, so a limit error or a handler's stop takes precedence over the abort that expat
 * then reports.
 */
#include "http/HttpXmlReader.h"

#include <expat.h>

#include <algorithm>
#include <memory>

using platform::Error;

namespace {

struct ReaderState {
    XML_Parser parser = nullptr;
    HttpXmlHandler* handler = nullptr;
    HttpXmlReader::Limits limits;
    std::size_t depth = 0;
    std::size_t textLength = 0;
    std::optional<Error> failure;  // a limit the document broke
    bool stoppedByHandler = false;

    // Stopping with XML_FALSE cannot be resumed, so XML_Parse returns an error status; parse reads
    // failure before that status, so the limit's own code is returned instead of expat's abort.
    void fail(long code, std::string description) {
        failure = Error(kHttpXmlReaderErrorDomain, code, std::move(description));
        XML_StopParser(parser, XML_FALSE);
    }
};

// After a handler's event: its wish to stop ends the parse without an error.
void checkStop(ReaderState& state) {
    if (!state.handler->xmlParsingStopRequested()) return;
    state.stoppedByHandler = true;
    XML_StopParser(state.parser, XML_FALSE);
}

void XMLCALL startElement(void* user, const XML_Char* name, const XML_Char**) {
    auto& state = *static_cast<ReaderState*>(user);
    // Depth counts the elements open at once: with maxDepth 64, the 65th nested start fails before
    // the handler hears of it.
    if (++state.depth > state.limits.maxDepth) {
        state.fail(kHttpXmlErrorTooDeep, "The document nests its elements too deeply");
        return;
    }
    // Text is counted per run between two tags, so every start and end tag resets it.
    state.textLength = 0;
    state.handler->xmlStartElement(name);
    checkStop(state);
}

void XMLCALL endElement(void* user, const XML_Char* name) {
    auto& state = *static_cast<ReaderState*>(user);
    --state.depth;
    state.textLength = 0;
    state.handler->xmlEndElement(name);
    checkStop(state);
}

void XMLCALL characters(void* user, const XML_Char* text, int length) {
    auto& state = *static_cast<ReaderState*>(user);
    // expat may split one element's text over several calls, so the lengths add up. With the 1 MiB
    // default, two runs of 600000 bytes make 1200000, and the second fails after the first was
    // already delivered.
    state.textLength += static_cast<std::size_t>(length);
    if (state.textLength > state.limits.maxTextLength) {
        state.fail(kHttpXmlErrorTextTooLong, "The document holds too much text in one element");
        return;
    }
    state.handler->xmlCharacters(std::string_view(text, static_cast<std::size_t>(length)));
    checkStop(state);
}

// These answers never declare a document type; one that does is refused before any entity exists.
void XMLCALL startDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<ReaderState*>(user)->fail(kHttpXmlErrorDocumentType, "The document declares a document type");
}

}  // namespace

std::optional<Error> HttpXmlReader::parse(std::span<const std::uint8_t> document, HttpXmlHandler& handler,
                                          Limits limits) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) return Error(kHttpXmlReaderErrorDomain, XML_ERROR_NO_MEMORY, "Out of memory");
    ReaderState state;
    state.parser = parser.get();
    state.handler = &handler;
    state.limits = limits;
    // Cleared so that a handler reused after a stopped parse does not stop the next document at
    // its first event.
    handler.stopRequested_ = false;
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), &startElement, &endElement);
    XML_SetCharacterDataHandler(parser.get(), &characters);
    XML_SetStartDoctypeDeclHandler(parser.get(), &startDoctype);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // Fed in pieces below INT_MAX, the length expat takes.
    constexpr std::size_t kPiece = 1 << 20;
    std::size_t at = 0;
    // A do-while loop, so an empty document is still passed once as final and expat reports on it
    // itself.
    do {
        // Example: a 2.5 MiB document is fed as 1 MiB, 1 MiB and 0.5 MiB, and only the last piece
        // is marked final.
        std::size_t size = std::min(kPiece, document.size() - at);
        bool last = at + size == document.size();
        auto status = XML_Parse(parser.get(), reinterpret_cast<const char*>(document.data() + at),
                                static_cast<int>(size), last ? XML_TRUE : XML_FALSE);
        if (state.failure) return state.failure;
        if (state.stoppedByHandler) return std::nullopt;
        if (status != XML_STATUS_OK) {
            XML_Error code = XML_GetErrorCode(parser.get());
            std::string description = "line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                                      ", column " + std::to_string(XML_GetCurrentColumnNumber(parser.get())) +
                                      ": " + XML_ErrorString(code);
            return Error(kHttpXmlReaderErrorDomain, code, std::move(description));
        }
        at += size;
    } while (at < document.size());
    return std::nullopt;
}
