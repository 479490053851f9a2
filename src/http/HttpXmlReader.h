// The event reader behind the storage services' XML answers (container and object listings, bucket
// listings, error documents). It is expat with namespaces off, no document type declarations (so no
// entities, external or internal: nothing is ever fetched or expanded), and bounds on element depth and
// on the text of one element. It stops at the first error, or when the handler asks it to.
#pragma once

#include "platform/Error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The domain of the reader's errors; codes are expat's, or the two limits below.
inline constexpr const char* kHttpXmlReaderErrorDomain = "HttpXmlReaderErrorDomain";
inline constexpr long kHttpXmlErrorTooDeep = 1001;
inline constexpr long kHttpXmlErrorTextTooLong = 1002;
inline constexpr long kHttpXmlErrorDocumentType = 1003;

class HttpXmlHandler {
public:
    virtual ~HttpXmlHandler() = default;
    virtual void xmlStartElement(const std::string& name) = 0;
    virtual void xmlCharacters(std::string_view text) = 0;
    virtual void xmlEndElement(const std::string& name) = 0;

    // From within a handler: the reader ends after this event, and that is not an error.
    void stopXmlParsing() { stopRequested_ = true; }
    bool xmlParsingStopRequested() const { return stopRequested_; }

private:
    friend class HttpXmlReader;  // clears the wish when a new document starts
    bool stopRequested_ = false;
};

class HttpXmlReader {
public:
    struct Limits {
        std::size_t maxDepth = 64;                // elements open at once
        std::size_t maxTextLength = 1024 * 1024;  // bytes of character data between two tags
    };

    // Reads document through handler. nullopt when it was read to its end or the handler stopped it;
    // the first error otherwise (line and column in its description).
    static std::optional<platform::Error> parse(std::span<const std::uint8_t> document,
                                                HttpXmlHandler& handler, Limits limits);
    static std::optional<platform::Error> parse(std::span<const std::uint8_t> document,
                                                HttpXmlHandler& handler) {
        return parse(document, handler, Limits{});
    }
};
