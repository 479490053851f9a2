// A server-driven action: the "X-Data" header of a text-to-speech reply, decoded into the action
// record it carries (send an SMS, place a call or open a web page, with its targets), and the report
// that tells the service an action was taken. The header's record lies under three layers: base64,
// a 7-bit packing, base64 again. Offering and performing the action need the speech screens, which
// this system does not have yet: dialogNotify lets the request end at once.
// Main thread only.
#pragma once

#include "net/URLConnection.h"
#include "speech/serverProtocol.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class speechXData;
class speechSynthesis;

// The request waiting for the action.
class speechXDataDelegate {
public:
    virtual ~speechXDataDelegate() = default;
    virtual void speechXDataComplete(speechXData*, bool success) = 0;
};

// The lenient base64 of the header's layers: "+" and "/" alphabet, every other character ("="
// too) skipped, a final group of k characters gives k - 1 bytes; text that is not ASCII gives none.
std::vector<std::uint8_t> speechXDataBase64(std::string_view text);
// The 7-bit layer: each group of 7 bytes (the last may be shorter), read as a little-endian number,
// gives 8 characters of 7 bits each, lowest first.
std::string speechXDataUnpack7(std::span<const std::uint8_t> bytes);

class speechXData {
public:
    enum Command : std::int32_t { SMS = 1, Call = 2, URL = 3 };

    // Decodes xData (when given); xMode's integer, 2 without one. servers must outlive the object.
    speechXData(const std::optional<std::string>& xData, const std::optional<std::string>& xMode,
                std::shared_ptr<serverProtocol> servers);
    ~speechXData();
    speechXData(const speechXData&) = delete;
    speechXData& operator=(const speechXData&) = delete;

    // When the request's playback has ended: true when the request may end now, false when it must
    // wait for speechXDataComplete.
    bool dialogNotify(speechXDataDelegate* request);

    std::int32_t xDataCommand() const { return xDataCommand_; }
    const std::optional<std::string>& xDataString() const { return xDataString_; }
    const std::vector<std::string>& xDataParameters() const { return xDataParameters_; }
    const std::optional<std::string>& xDataId() const { return xDataId_; }
    std::int32_t xMode() const { return xMode_; }

private:
    void decodeRecord(std::span<const std::uint8_t> record);

    std::shared_ptr<serverProtocol> servers_;
    std::vector<std::string> xDataParameters_;
    std::int32_t xDataCommand_ = 0;
    std::optional<std::string> xDataString_;
    std::optional<std::string> xDataId_;
    std::int32_t xMode_ = 2;
};

// Tells the service, fire and forget, that an action was taken: a form "u=<id>&s=<command>" posted
// to the report URL. Nothing reads the reply.
class speechReport : public platform::net::URLConnectionDelegate {
public:
    static void report(serverProtocol& servers, const std::string& actionId, const std::string& command);
};
