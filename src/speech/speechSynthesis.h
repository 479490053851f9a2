// One text-to-speech request, from the speech convert request to the end of its playback: it sends
// the request (SpeechServiceProtocol.h), feeds the streamed MP3 reply to the parser and the player
// (speechStream.h, playAudioStream.h) while it downloads, reads the control headers, turns an error
// reply into an error, puts a banner (bannerViewController.h) or an action (speechXData.h) after the
// spoken content, and tells its delegate, the session, when speaking starts and, once per request,
// when it is over. Used once. Main thread only.
#pragma once

#include "net/URLConnection.h"
#include "platform/Error.h"
#include "speech/bannerViewController.h"
#include "speech/playAudioStream.h"
#include "speech/playStreamDelegate.h"
#include "speech/serverProtocol.h"
#include "speech/speechStream.h"
#include "speech/speechXData.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class speechSynthesisDelegate {
public:
    virtual ~speechSynthesisDelegate() = default;
    // The first audio data arrived.
    virtual void startedSpeaking() = 0;
    // The request is over: nil after the playback of a whole reply, the failure otherwise (a reply cut
    // short plays what came, then ends with its error).
    virtual void doneSpeaking(const std::optional<platform::Error>& error) = 0;
    // The same, with the response text the request handed back.
    virtual void doneSpeakingWith(const std::optional<platform::Error>& error,
                                  const std::string& response) = 0;
};

class speechSynthesis : public platform::net::URLConnectionDelegate,
                        public playStreamDelegate,
                        public speechXDataDelegate,
                        public bannerAppearedDelegate,
                        public std::enable_shared_from_this<speechSynthesis> {
    struct Key {  // initWithText only
        explicit Key() = default;
    };

public:
    // The request for text, already sent. A request that cannot be formed or sent reports its
    // failure to the delegate on the run loop's next pass. delegate is not owned.
    static std::shared_ptr<speechSynthesis> initWithText(const std::string& text,
                                                         std::shared_ptr<serverProtocol> servers,
                                                         speechSynthesisDelegate* delegate);
    speechSynthesis(Key, std::shared_ptr<serverProtocol> servers, speechSynthesisDelegate* delegate);
    ~speechSynthesis() override;

    bool isBusy() const { return playStarted_; }
    // The reply is still coming in.
    bool isDownloading() const { return serverConnection_ != nullptr; }
    bool isDonePlaying() const { return !playStarted_; }
    // Resumes the player after a pause.
    void play();
    // Ends the request early: the rest of the spoken content is skipped.
    void stop();

    // platform::net::URLConnectionDelegate
    void connectionDidReceiveResponse(platform::net::URLConnection&,
                                      const platform::net::URLResponse&) override;
    void connectionDidReceiveData(platform::net::URLConnection&, std::span<const std::uint8_t>) override;
    void connectionDidFailWithError(platform::net::URLConnection&, const platform::Error&) override;
    void connectionDidFinishLoading(platform::net::URLConnection&) override;
    // playStreamDelegate
    void playStreamContentDone(playAudioStream*) override;
    void playStreamDone(playAudioStream*) override;
    // speechXDataDelegate
    void speechXDataComplete(speechXData*, bool success) override;
    // bannerAppearedDelegate
    void bannerAppeared() override;

    const std::string& urlString() const { return urlString_; }
    int httpStatus() const { return httpStatus_; }
    std::uint32_t contentLength() const { return contentLength_; }
    const std::optional<std::string>& contentType() const { return contentType_; }
    const std::optional<std::string>& adBanner() const { return adBanner_; }
    const std::optional<platform::Error>& playbackError() const { return playbackError_; }
    const std::shared_ptr<bannerViewController>& bannerVC() const { return bannerVC_; }
    const std::unique_ptr<speechXData>& xData() const { return xData_; }
    const std::shared_ptr<playAudioStream>& player() const { return player_; }
    bool playDone() const { return playDone_; }
    bool playedContent() const { return playedContent_; }
    bool hasAdBanner() const { return hasAdBanner_; }
    bool hasExtraAudio() const { return hasExtraAudio_; }

private:
    void start(const std::string& text);
    void failLater(platform::Error error);
    void releasePlayback();
    void endNow();
    void receiveData(std::span<const std::uint8_t> data);
    // Ends the request with error (why is logged): the reply is cut and nothing of it plays.
    void cutReply(platform::net::URLConnection& connection, platform::Error error, const std::string& why);
    void notifyDone(const std::optional<platform::Error>& error);

    std::shared_ptr<serverProtocol> servers_;
    std::shared_ptr<platform::net::URLConnection> serverConnection_;  // nil once ended or cancelled
    std::string urlString_;
    std::optional<platform::Error> playbackError_;
    std::optional<platform::Error> downloadError_;  // the reply was cut short: reported once what came played
    std::optional<std::vector<std::uint8_t>> responseData_;  // the body of a 202 reply
    int httpStatus_ = 0;
    std::uint32_t contentLength_ = 0;    // of a 200 reply
    std::size_t bodyBytes_ = 0;          // of the reply
    double longestSpeechSeconds_ = 0;    // the most audio a reading of the text can bring
    std::size_t longestReplyBytes_ = 0;  // the most bytes that much audio takes
    std::optional<std::string> contentType_;
    std::optional<std::string> adBanner_;
    std::unique_ptr<speechXData> xData_;
    std::shared_ptr<speechStream> audioStream_;
    std::shared_ptr<bannerViewController> bannerVC_;
    speechSynthesisDelegate* speechDelegate_;  // not owned
    bool playStarted_ = false;                 // busy
    bool playDone_ = false;
    bool playedContent_ = false;  // the content before any extra audio has played
    bool hasAdBanner_ = false;
    bool hasExtraAudio_ = false;  // the total duration differs from the content's
    bool notifiedDelegateOfPlayStarted_ = false;
    std::shared_ptr<playAudioStream> player_;
};
