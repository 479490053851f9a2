// A server-driven action: the "X-Data" header of a text-to-speech reply, decoded into the action
// record it carries (send an SMS, place a call or open a web page, with its targets), offered when the
// request's playback has ended, and the report that tells the service an action was taken. The
// header's record lies under three layers: base64, a 7-bit packing, base64 again. One target is acted
// on at once; pairs of a spoken choice and a target are offered by listening 2 seconds for the answer,
// in an application that listens only. The screens that carry an action out (an SMS composer, a web
// page, the URL opener) come from the installed presenter (speechActionPresenter); without one the
// action is decoded but not offered, and the request ends at once. Main thread only.
#pragma once

#include "net/URLConnection.h"
#include "speech/serverProtocol.h"
#include "speech/voiceRecognition.h"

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

// What carries a server-driven action out, installed by a program with a window.
class speechActionPresenter {
public:
    virtual ~speechActionPresenter() = default;
    // The presenter search: a screen to present from was found (the key window's root controller, or
    // the first of its subviews whose controller has no parent).
    virtual bool hasPresentingController() = 0;
    virtual bool canOpenURL(const std::string& url) = 0;
    // The platform's URL opener (calls: a "tel:" URL).
    virtual void openURL(const std::string& url) = 0;
    // Shows the web page at url modally over the presenting screen.
    virtual void presentWebPage(const std::string& url) = 0;
    // Shows the SMS composer with body for recipient over the presenting screen.
    virtual void presentSMS(const std::string& body, const std::string& recipient) = 0;

    // The presenter actions go through from now on; null for none. Not owned.
    static void setPresenter(speechActionPresenter* presenter);
    static speechActionPresenter* presenter();
};

// The lenient base64 of the header's layers: "+" and "/" alphabet, every other character ("="
// too) skipped, a final group of k characters gives k - 1 bytes; text that is not ASCII gives none.
std::vector<std::uint8_t> speechXDataBase64(std::string_view text);
// The 7-bit layer: each group of 7 bytes (the last may be shorter), read as a little-endian number,
// gives 8 characters of 7 bits each, lowest first.
std::string speechXDataUnpack7(std::span<const std::uint8_t> bytes);

class speechXData : public voiceRecognitionDelegate {
public:
    enum Command : std::int32_t { SMS = 1, Call = 2, URL = 3 };

    // Decodes xData (when given); xMode's integer, 2 without one. servers must outlive the object.
    speechXData(const std::optional<std::string>& xData, const std::optional<std::string>& xMode,
                std::shared_ptr<serverProtocol> servers);
    ~speechXData() override;
    speechXData(const speechXData&) = delete;
    speechXData& operator=(const speechXData&) = delete;

    // When the request's playback has ended: true when the request may end now, false when it must
    // wait for speechXDataComplete.
    bool dialogNotify(speechXDataDelegate* request);
    // Carries the command out for target: an SMS to it, a call to it or its web page. A web page is
    // opened for http and https only; the action is reported to the service before it is carried out.
    void performAction(const std::string& target);

    // voiceRecognitionDelegate: the spoken answer.
    void voiceRecognitionDidFinish(voiceRecognition& recognition, bool successfully) override;
    void voiceRecognitionSavedFileURL(voiceRecognition&, const std::string&) override {}

    std::int32_t xDataCommand() const { return xDataCommand_; }
    const std::optional<std::string>& xDataString() const { return xDataString_; }
    const std::vector<std::string>& xDataParameters() const { return xDataParameters_; }
    const std::optional<std::string>& xDataId() const { return xDataId_; }
    std::int32_t xMode() const { return xMode_; }
    voiceRecognition* voiceResponse() const { return voiceResponse_.get(); }
    const std::optional<std::string>& voiceResult() const { return voiceResult_; }

private:
    void decodeRecord(std::span<const std::uint8_t> record);
    // The listening session goes, but not before the call it may be in has returned.
    void releaseVoiceResponse();

    std::shared_ptr<serverProtocol> servers_;
    std::vector<std::string> xDataParameters_;
    std::int32_t xDataCommand_ = 0;
    std::optional<std::string> xDataString_;
    std::optional<std::string> xDataId_;
    std::int32_t xMode_ = 2;
    speechXDataDelegate* doneDelegate_ = nullptr;  // not owned
    std::unique_ptr<voiceRecognition> voiceResponse_;
    std::optional<std::string> voiceResult_;
};

// Tells the service, fire and forget, that an action was taken: a form "u=<id>&s=<command>" posted
// to the report URL. Nothing reads the reply.
class speechReport : public platform::net::URLConnectionDelegate {
public:
    static void report(serverProtocol& servers, const std::string& actionId, const std::string& command);
};
