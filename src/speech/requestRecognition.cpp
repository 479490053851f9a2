/*
 * Drives one recognition POST through the platform URL connection, with this object as the
 * connection's delegate. start builds the request, using the capture stream's network end as the
 * body, opens the connection and only then starts the capture stream's packets. Later callbacks
 * record the HTTP status and collect the body bytes. Finishing or failing drops the connection,
 * fills result, confidence and code from the parsed reply, and tells the requestor at most once
 * through tell.
 */
#include "speech/requestRecognition.h"

#include "speech/SpeechSDK.h"
#include "speech/audioInputStream.h"
#include "speech/serverProtocol.h"
#include "speech/stringWithFormat.h"

using platform::Error;
using platform::net::URLConnection;
using platform::net::URLRequest;
using platform::net::URLResponse;

namespace {

// Timeout in seconds given to requestWithURL.
constexpr double kRequestTimeoutSeconds = 30;
// What the service expects in place of a length it cannot know: the zero frame ends the body.
constexpr const char* kStreamedLength = "1000000000";

}  // namespace

std::unique_ptr<requestRecognition> requestRecognition::recognizeAudio(
    audioInputStream& stream, serverProtocol& servers, const std::string& mimeType,
    recognitionRequestor* requestor, const std::optional<std::string>& aliasList) {
    // start is private, so this factory is how a request begins; the object is fully built before
    // start runs.
    auto request = std::make_unique<requestRecognition>(servers, stream, requestor);
    request->start(mimeType, aliasList);
    return request;
}

requestRecognition::requestRecognition(serverProtocol& servers, audioInputStream& stream,
                                       recognitionRequestor* requestor)
    : servers_(servers), audioIS_(stream), vrRequestor_(requestor) {}

requestRecognition::~requestRecognition() {
    // connection_ is reset only when loading finishes or fails, so a request destroyed while still
    // running cancels its connection here.
    if (connection_) connection_->cancel();
}

void requestRecognition::start(const std::string& mimeType, const std::optional<std::string>& aliasList) {
    const std::string url = servers_.serverRecognize(aliasList);
    servers_.logURL(stringWithFormat("recognize:%s,mime-type:%s", url.c_str(), mimeType.c_str()));
    std::optional<URLRequest> request = URLRequest::requestWithURL(url, kRequestTimeoutSeconds);
    // On this early return, and on the one below, the requestor is never told and isRunning stays
    // false.
    if (!request) {
        servers_.logURL("connection failed: " + url);
        return;
    }
    request->setHTTPMethod("POST");
    request->setValueForHTTPHeaderField("audio/" + mimeType, "Content-Type");
    const std::uint64_t length = audioIS_.getContentLength();
    servers_.logURL(
        stringWithFormat("recognize content-length:%llu", static_cast<unsigned long long>(length)));
    // A length of 0 means the stream cannot say how long it is, as with live capture. The
    // placeholder length and the X-Stream header are then sent, and the body stream marks its own
    // end.
    if (length != 0) {
        request->setValueForHTTPHeaderField(std::to_string(length), "Content-Length");
    } else {
        request->setValueForHTTPHeaderField(kStreamedLength, "Content-Length");
        request->setValueForHTTPHeaderField("HTTP", "X-Stream");
        request->setBodyStreamEndsItself(true);
    }
    // The body ends at the zero frame, short of the length: the connection cannot serve another.
    request->setValueForHTTPHeaderField("close", "Connection");
    // The packet stream starts only after a connection exists, so no capture packets are produced
    // for a request that never opened.
    request->setHTTPBodyStream(audioIS_.getNetworkStream());
    connection_ = URLConnection::connectionWithRequest(std::move(*request), this);
    if (!connection_) {
        servers_.logURL("connection failed: " + url);
        return;
    }
    audioIS_.startPacketStream();
}

void requestRecognition::connectionWillSendRequest(URLConnection&, const URLRequest& request,
                                                   const URLResponse& redirect) {
    // %08x prints the redirect's status code in hexadecimal.
    servers_.logURL(stringWithFormat("recognition redirected: %08x to:%s", redirect.statusCode(),
                                     request.url().absoluteString().c_str()));
}

void requestRecognition::connectionDidSendBodyData(URLConnection&, std::int64_t, std::int64_t written,
                                                   std::int64_t expected) {
    servers_.logStream(stringWithFormat("recognition sent: %d of %d", static_cast<int>(written),
                                        static_cast<int>(expected)));
}

void requestRecognition::connectionDidReceiveResponse(URLConnection&, const URLResponse& response) {
    httpStatus_ = response.statusCode();
    servers_.logURL(stringWithFormat("http response:%d", httpStatus_));
    // A 2xx response discards body bytes collected from an earlier response. Any other status
    // keeps collecting, because that body may still carry a code and message.
    if (httpStatus_ >= 200 && httpStatus_ < 300) {
        if (responseData_) responseData_->clear();
    } else {
        servers_.logError("HTTP error " + URLResponse::localizedStringForStatusCode(httpStatus_));
    }
}

void requestRecognition::connectionDidReceiveData(URLConnection&, std::span<const std::uint8_t> data) {
    // Created on the first data. If it is absent, no body arrived, and the finish handler parses
    // an empty body.
    if (!responseData_) responseData_.emplace().reserve(data.size());
    responseData_->insert(responseData_->end(), data.begin(), data.end());
}

void requestRecognition::connectionDidFailWithError(URLConnection&, const Error& error) {
    // Resetting first makes isRunning false before the requestor hears of the failure.
    connection_.reset();
    servers_.logError("recognition connection error: " + error.localizedDescription());
    responseData_.reset();
    // The new error keeps the connection's code and user info but is placed in SpeechErrorDomain.
    Error failure(
        SpeechErrorDomain, error.code(),
        error.localizedDescription() + " Your API key could also not be valid. Double check that as well.");
    failure.setUserInfo(error.userInfo());
    tell(failure);
}

void requestRecognition::connectionDidFinishLoading(URLConnection&) {
    connection_.reset();
    // With no data received, an empty body is parsed, and the outcome then rests on the status
    // alone.
    const std::vector<std::uint8_t> body = responseData_.value_or(std::vector<std::uint8_t>{});
    responseData_.reset();
    const RecognitionReply reply = parseRecognitionReply(body, servers_);
    // A reply without a text element leaves result empty. confidence stays -1 and errorCode 0
    // unless the reply set them.
    result_ = reply.text.value_or("");
    if (reply.confidence) confidence_ = *reply.confidence;
    if (reply.code) errorCode_ = *reply.code;
    servers_.logURL("connection did finish loading");
    tell(recognitionOutcome(httpStatus_, reply));
}

void requestRecognition::tell(const std::optional<Error>& status) {
    // The requestor is cleared before the call, so any later completion, even one made from inside
    // recognitionComplete, tells nobody.
    recognitionRequestor* requestor = vrRequestor_;
    vrRequestor_ = nullptr;
    if (requestor) requestor->recognitionComplete(*this, status);
}
