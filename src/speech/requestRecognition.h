// One recognition request: a POST whose body is the live read end of the capture stream, sent while
// the user is still speaking, and whose XML reply (recognitionReply.h) carries the recognised text
// and its confidence. The body keeps the service's framing: "Content-Length" is a placeholder, the
// zero frame ends the audio, and the connection is closed after the reply. Main thread only.
#pragma once

#include "net/URLConnection.h"
#include "platform/Error.h"
#include "speech/recognitionReply.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class audioInputStream;
class serverProtocol;
class requestRecognition;

class recognitionRequestor {
public:
    virtual ~recognitionRequestor() = default;
    // Once per request: nothing for a recognition (its text, possibly empty, and confidence are on
    // the request), else the failure.
    virtual void recognitionComplete(requestRecognition& request,
                                     const std::optional<platform::Error>& status) = 0;
};

class requestRecognition : public platform::net::URLConnectionDelegate {
public:
    // Creates and starts the request. mimeType: the subtype, "x-wav" or "x-aac". aliasList: the
    // escaped command text for the URL, or none. The requestor and the stream must outlive it.
    static std::unique_ptr<requestRecognition> recognizeAudio(audioInputStream& stream,
                                                              serverProtocol& servers,
                                                              const std::string& mimeType,
                                                              recognitionRequestor* requestor,
                                                              const std::optional<std::string>& aliasList);
    requestRecognition(serverProtocol& servers, audioInputStream& stream, recognitionRequestor* requestor);
    ~requestRecognition() override;
    requestRecognition(const requestRecognition&) = delete;
    requestRecognition& operator=(const requestRecognition&) = delete;

    const std::string& result() const { return result_; }
    float confidence() const { return confidence_; }
    int errorCode() const { return errorCode_; }
    int httpStatus() const { return httpStatus_; }
    bool isRunning() const { return connection_ != nullptr; }

    void connectionWillSendRequest(platform::net::URLConnection&, const platform::net::URLRequest&,
                                   const platform::net::URLResponse&) override;
    void connectionDidSendBodyData(platform::net::URLConnection&, std::int64_t, std::int64_t,
                                   std::int64_t) override;
    void connectionDidReceiveResponse(platform::net::URLConnection&,
                                      const platform::net::URLResponse&) override;
    void connectionDidReceiveData(platform::net::URLConnection&, std::span<const std::uint8_t>) override;
    void connectionDidFailWithError(platform::net::URLConnection&, const platform::Error&) override;
    void connectionDidFinishLoading(platform::net::URLConnection&) override;

private:
    void start(const std::string& mimeType, const std::optional<std::string>& aliasList);
    void tell(const std::optional<platform::Error>& status);

    serverProtocol& servers_;
    audioInputStream& audioIS_;
    recognitionRequestor* vrRequestor_;  // cleared once told
    std::shared_ptr<platform::net::URLConnection> connection_;
    std::optional<std::vector<std::uint8_t>> responseData_;
    std::string result_;
    float confidence_ = -1.0f;
    int errorCode_ = 0;
    int httpStatus_ = 0;
};
