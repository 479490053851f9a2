// The storage services' XML answers: cloud-files container, object and content-delivery listings read
// from an answer's body as the requests read them, and the event reader beneath every such answer,
// which must never open more elements than its depth limit allows.
#include "http/HttpCloudFilesRequest.h"
#include "http/HttpStorageSupport.h"
#include "http/HttpXmlReader.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

class DepthCheck : public HttpXmlHandler {
public:
    std::size_t depth = 0;
    std::size_t deepest = 0;
    void xmlStartElement(const std::string&) override { deepest = std::max(deepest, ++depth); }
    void xmlCharacters(std::string_view) override {}
    void xmlEndElement(const std::string&) override { --depth; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> body(data, data + size);
    DepthCheck check;
    HttpXmlReader::Limits limits;
    limits.maxDepth = 8;
    limits.maxTextLength = 256;
    HttpXmlReader::parse(body, check, limits);
    if (check.deepest > limits.maxDepth) std::abort();

    auto objects = HttpCloudFilesObjectRequest::listRequestWithContainer("container");
    objects->setRawResponseData(body);
    for (const auto& object : objects->objects()) httpstorage::descriptionOfDate(object.lastModified());
    auto containers = HttpCloudFilesContainerRequest::listRequest();
    containers->setRawResponseData(body);
    containers->containers();
    auto cdn = HttpCloudFilesCDNRequest::listRequest();
    cdn->setRawResponseData(body);
    cdn->containers();
    return 0;
}
