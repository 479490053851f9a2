// What the speech service's replies carry besides sound: the "X-Banner" header, the "X-Data" action
// record under its three layers (the input tried as the header and as the record inside them), the
// "X-Mode" number, the error form of a 202 reply, and the recognition reply's XML.
#include "platform/Base64.h"
#include "speech/SpeechServiceProtocol.h"
#include "speech/bannerViewController.h"
#include "speech/recognitionReply.h"
#include "speech/serverProtocol.h"
#include "speech/speechXData.h"

#include "FuzzText.h"
#include "QuietLog.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

class QuietServers : public serverProtocol {
public:
    void logError(const std::string&) override {}
    void logAudio(const std::string&) override {}
    void logStream(const std::string&) override {}
};

// The 7-bit layer made: each 8 characters (7 bits each, lowest first) become 7 bytes.
std::vector<std::uint8_t> pack7(std::string_view characters) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at < characters.size(); at += 8) {
        std::uint64_t group = 0;
        for (std::size_t i = 0; i < 8 && at + i < characters.size(); ++i)
            group |= std::uint64_t(characters[at + i] & 0x7F) << (7 * i);
        for (int i = 0; i < 7; ++i) bytes.push_back(static_cast<std::uint8_t>(group >> (8 * i)));
    }
    return bytes;
}

void decodeAction(const std::shared_ptr<serverProtocol>& servers, const std::string& header,
                  const std::string& mode) {
    speechXData action(header, mode, servers);
    if (action.xDataString() && !action.xDataId()) std::abort();  // a record read whole has an id
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quietLog();
    static const auto servers = std::make_shared<QuietServers>();
    const std::string text(fuzzing::textOf(data, size));
    bannerViewController::fieldsOf(text);
    speechErrorFromReply(text);
    parseRecognitionReply({data, size}, *servers);

    decodeAction(servers, text, text);
    const std::string record = platform::base64Encode(std::span<const std::uint8_t>(data, size));
    decodeAction(servers, platform::base64Encode(pack7(record)), "1");
    return 0;
}
