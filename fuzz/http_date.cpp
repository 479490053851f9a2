// Dates and field values of HTTP answers, one a line: "Expires" and "Last-Modified" dates, a cookie's
// Expires date, the object-storage listings' dates, RFC 3339 dates, "Cache-Control: max-age" and
// "Expires" as a cached answer's freshness, and "Content-Type" with its charset.
#include "http/HttpCloudFilesRequest.h"
#include "http/HttpRequest.h"
#include "http/HttpS3Request.h"
#include "net/CookieStorage.h"
#include "platform/DateFormatter.h"

#include "FuzzText.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto request = HttpRequest::requestWithURL("http://127.0.0.1/");
    for (std::string_view line : fuzzing::linesOf(fuzzing::textOf(data, size))) {
        HttpRequest::dateFromRFC1123String(line);
        platform::net::parseCookieDate(line);
        platform::dateWithRFC3339String(line);
        HttpCloudFilesRequest::dateFromString(line);
        HttpS3Request::S3ResponseDateFormatter().dateFromString(line);
        HttpS3Request::S3RequestDateFormatter().dateFromString(line);

        const std::string value(line);
        request->setResponseHeaders(HttpHeaders{{"Cache-Control", value}, {"Expires", value}});
        HttpRequest::expiryDateForRequest(*request, 0);
        std::string mimeType;
        platform::StringEncoding encoding{};
        HttpRequest::parseMimeType(&mimeType, &encoding, value);
    }
    return 0;
}
