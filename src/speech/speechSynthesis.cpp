#include "speech/speechSynthesis.h"

#include "platform/RunLoop.h"
#include "speech/SpeechServiceProtocol.h"
#include "speech/stringWithFormat.h"

#include <algorithm>
#include <cstdint>

using platform::Error;
using platform::net::URLConnection;
using platform::net::URLRequest;
using platform::net::URLResponse;

namespace {

constexpr double kSynthesisTimeoutSeconds = 60;
// The platform's code for content that arrived whole but cannot be decoded.
constexpr long kURLErrorCannotDecodeContentData = -1016;
// A spoken reply brings its audio from its first bytes (after a short tag at most), and an error reply
// is a short form: a reply that has brought this much without audio is no reply worth waiting out, as
// a service sending an endless page of something else would otherwise hold the request for minutes.
constexpr std::size_t kLongestBodyWithoutAudio = 128 * 1024;
// The longest speech a text can make. Read at the slowest speed no character takes a second (a digit
// read as a word, a sign by its name), and a reply may add some extra audio after the content. A
// reply that brings more is no reading of the text: a service streaming for ever would otherwise be
// taken in at the speed of the network, all of it kept until it plays. Whatever the text, no reply
// brings more than kLongestReplySeconds: what a reply holds is kept until it plays, and a long text
// must not let a service fill the memory.
constexpr double kLongestSecondsPerCharacter = 1.0;
constexpr double kLongestExtraAudioSeconds = 30;
constexpr double kLongestReplySeconds = 10 * 60;
// What a second of MP3 takes at its highest bit rate, 320 kbit/s: bytes beyond that much audio are
// something else the parser passes over.
constexpr double kMostBytesPerSecond = 40'000;
// The platform's code for a resource larger than allowed.
constexpr long kURLErrorDataLengthExceedsMaximum = -1103;

Error notPlayable() {
    return platform::net::urlError(kURLErrorCannotDecodeContentData,
                                   "The speech service's answer is not playable audio.");
}

Error tooLong() {
    return platform::net::urlError(kURLErrorDataLengthExceedsMaximum,
                                   "The speech service's answer is longer than any reading of the text.");
}

double longestSpeechSeconds(std::string_view text) {
    const auto characters = std::count_if(text.begin(), text.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;  // not a continuation byte
    });
    return std::min(kLongestReplySeconds, kLongestExtraAudioSeconds +
                                              kLongestSecondsPerCharacter * static_cast<double>(characters));
}

std::uint32_t headerInteger(const URLResponse& response, std::string_view name) {
    const long value = speechIntValue(response.valueForHTTPHeaderField(name).value_or(""));
    return value > 0 ? static_cast<std::uint32_t>(std::min<long>(value, UINT32_MAX)) : 0;
}

}  // namespace

std::shared_ptr<speechSynthesis> speechSynthesis::initWithText(const std::string& text,
                                                               std::shared_ptr<serverProtocol> servers,
                                                               speechSynthesisDelegate* delegate) {
    auto request = std::make_shared<speechSynthesis>(Key{}, std::move(servers), delegate);
    request->start(text);
    return request;
}

speechSynthesis::speechSynthesis(Key, std::shared_ptr<serverProtocol> servers,
                                 speechSynthesisDelegate* delegate)
    : servers_(std::move(servers)), speechDelegate_(delegate) {}

speechSynthesis::~speechSynthesis() {
    servers_->logAudio("speechSynthesis dealloc");
    if (serverConnection_) serverConnection_->cancel();
    // A banner still on screen outlives the request: it must not tell it of its appearance.
    if (bannerVC_) bannerVC_->forgetNotify();
    speechDelegate_ = nullptr;
}

void speechSynthesis::start(const std::string& text) {
    playStarted_ = true;
    longestSpeechSeconds_ = longestSpeechSeconds(text);
    longestReplyBytes_ =
        kLongestBodyWithoutAudio + static_cast<std::size_t>(longestSpeechSeconds_ * kMostBytesPerSecond);
    player_ = playAudioStream::make(servers_);
    audioStream_ = speechStream::make(servers_, player_);
    player_->setNotifyDelegate(this);

    urlString_ = servers_->serverSpeech(0, speechQueryEscape(text));
    std::optional<URLRequest> request = URLRequest::requestWithURL(urlString_, kSynthesisTimeoutSeconds);
    if (!request) {
        servers_->logError("can't form request");
        failLater(platform::net::urlError(platform::net::URLErrorUnsupportedURL));
        return;
    }
    serverConnection_ = URLConnection::connectionWithRequest(std::move(*request), this);
    if (!serverConnection_) {
        servers_->logError("can't create server connection");
        failLater(platform::net::urlError(platform::net::URLErrorCannotConnectToHost));
    }
}

// A request that never went out reports on the next pass, so that the session is free again.
void speechSynthesis::failLater(Error error) {
    contentLength_ = 0;
    httpStatus_ = 0;
    playStarted_ = false;
    std::weak_ptr<speechSynthesis> weak = weak_from_this();
    platform::RunLoop::current().perform([weak, error] {
        const std::shared_ptr<speechSynthesis> self = weak.lock();
        if (!self || self->playDone_) return;
        self->playDone_ = true;
        self->notifyDone(error);
    });
}

void speechSynthesis::play() {
    if (player_) player_->play();
}

void speechSynthesis::releasePlayback() {
    audioStream_.reset();
    player_.reset();
    playDone_ = true;
}

void speechSynthesis::notifyDone(const std::optional<Error>& error) {
    playStarted_ = false;
    if (speechDelegate_) speechDelegate_->doneSpeaking(error);
}

void speechSynthesis::connectionDidReceiveResponse(URLConnection&, const URLResponse& response) {
    bodyBytes_ = 0;
    contentLength_ = 0;
    contentType_.reset();
    xData_.reset();
    httpStatus_ = response.statusCode();
    if (httpStatus_ != 200) {
        servers_->logURL(stringWithFormat("http status:%d %s", httpStatus_,
                                          URLResponse::localizedStringForStatusCode(httpStatus_).c_str()));
        if (httpStatus_ == 202) responseData_.emplace();
        return;
    }
    contentLength_ = headerInteger(response, "Content-Length");
    contentType_ = response.valueForHTTPHeaderField("Content-Type");
    std::uint32_t contentTime = headerInteger(response, "X-Content-Time-Length");
    const std::uint32_t totalTime = headerInteger(response, "X-Time-Length");
    if (contentTime == 0) contentTime = totalTime;
    if (contentTime != totalTime) hasExtraAudio_ = true;

    // A banner the header cannot describe is no banner: nothing would ever show it, and the request
    // would wait for it for ever.
    if (std::optional<std::string> banner = response.valueForHTTPHeaderField("X-Banner")) {
        bannerVC_ = bannerViewController::make(*banner, servers_.get());
        if (bannerVC_) {
            hasAdBanner_ = true;
            player_->setHasAd(true);
            adBanner_ = std::move(banner);
        }
    }
    if (!hasAdBanner_) {
        if (std::optional<std::string> action = response.valueForHTTPHeaderField("X-Data")) {
            xData_ =
                std::make_unique<speechXData>(action, response.valueForHTTPHeaderField("X-Mode"), servers_);
            player_->setHasAd(true);
        }
    }

    servers_->logURL(stringWithFormat("contentTime: %ums totalTime: %ums", contentTime, totalTime));
    player_->setContentDuration(contentTime / 1000.0);
    player_->setStreamDuration(totalTime / 1000.0);
    audioStream_->streamOpenInput(platform::audio::kAudioFileMP3Type);
}

void speechSynthesis::connectionDidReceiveData(URLConnection& connection,
                                               std::span<const std::uint8_t> data) {
    const std::shared_ptr<speechSynthesis> self = shared_from_this();
    receiveData(data);
    if (!audioStream_) return;
    bodyBytes_ += data.size();
    if (httpStatus_ != 200 || !audioStream_->streamStarted()) {
        if (bodyBytes_ > kLongestBodyWithoutAudio)
            cutReply(connection, notPlayable(),
                     stringWithFormat("no audio in the reply's first %zu bytes", bodyBytes_));
    } else if (bodyBytes_ > longestReplyBytes_ || audioStream_->audioSeconds() > longestSpeechSeconds_) {
        cutReply(connection, tooLong(),
                 stringWithFormat("reply cut: %zu bytes, %.1f s of audio, for at most %.0f s of speech",
                                  bodyBytes_, audioStream_->audioSeconds(), longestSpeechSeconds_));
    }
}

// The reply is no reading of the text: it ends here, and what came of it is not played.
void speechSynthesis::cutReply(URLConnection& connection, Error error, const std::string& why) {
    servers_->logError(why);
    connection.cancel();
    serverConnection_.reset();
    responseData_.reset();
    playbackError_ = error;
    releasePlayback();
    notifyDone(error);
}

void speechSynthesis::receiveData(std::span<const std::uint8_t> data) {
    if (httpStatus_ == 202) {
        if (responseData_) responseData_->insert(responseData_->end(), data.begin(), data.end());
        return;
    }
    if (httpStatus_ != 200 || !audioStream_) return;
    if (!notifiedDelegateOfPlayStarted_) {
        notifiedDelegateOfPlayStarted_ = true;
        if (speechDelegate_) speechDelegate_->startedSpeaking();
    }
    if (audioStream_) audioStream_->streamData(data);
}

void speechSynthesis::connectionDidFailWithError(URLConnection&, const Error& error) {
    const std::shared_ptr<speechSynthesis> self = shared_from_this();
    servers_->logError("connectiondidFailWithError: " + error.localizedDescription());
    playbackError_ = error;
    // A reply cut short (a close before its length, a missing last chunk, a reset, a stall): what came
    // plays, and the request then ends with this error, not as a reading of the whole text.
    downloadError_ = error;
    serverConnection_.reset();
    if (!audioStream_ || audioStream_->streamEnd(error)) {
        releasePlayback();
        notifyDone(error);
    }
}

void speechSynthesis::connectionDidFinishLoading(URLConnection&) {
    const std::shared_ptr<speechSynthesis> self = shared_from_this();
    playbackError_.reset();
    if (contentLength_ == 0) {
        playbackError_ = platform::net::urlError(platform::net::URLErrorZeroByteResource);
        playStarted_ = false;
    }
    serverConnection_.reset();
    if (!audioStream_ || audioStream_->streamEnd(playbackError_)) {
        // A reply of bytes in which the parser found no audio played nothing: that is no success.
        if (!playbackError_ && httpStatus_ == 200 && audioStream_ &&
            (!audioStream_->streamStarted() || audioStream_->heldNoAudio()))
            playbackError_ = notPlayable();
        releasePlayback();
        if (responseData_) {
            const std::string body(responseData_->begin(), responseData_->end());
            servers_->logError("Got error response back: " + body);
            if (std::optional<Error> serviceError = speechErrorFromReply(body)) playbackError_ = serviceError;
            responseData_.reset();
        }
        notifyDone(playbackError_);
    }
    servers_->logURL(stringWithFormat("connectionDidFinishLoading contentLength:%u", contentLength_));
}

void speechSynthesis::playStreamContentDone(playAudioStream*) {
    const std::shared_ptr<speechSynthesis> self = shared_from_this();
    playedContent_ = true;
    if (hasAdBanner_) {
        servers_->logAudio("contentDone display banner");
        bannerVC_->displayBanner(this, false);
    } else if (hasExtraAudio_) {
        servers_->logAudio("contentDone finishing playback");
        if (player_) player_->play();
    }
}

void speechSynthesis::playStreamDone(playAudioStream*) {
    const std::shared_ptr<speechSynthesis> self = shared_from_this();
    servers_->logAudio(
        stringWithFormat("speechSynthesis playStreamDone banner:%s", hasAdBanner_ ? "yes" : "no"));
    if (hasAdBanner_ && !hasExtraAudio_) {
        servers_->logAudio("streamDone display banner");
        playedContent_ = true;
        playDone_ = true;
        bannerVC_->displayBanner(this, true);  // the request ends once it has appeared
        return;
    }
    if (hasAdBanner_) {
        bannerVC_->enableEvents();  // up since the end of the content
    } else if (xData_) {
        if (!xData_->dialogNotify(this)) {
            playDone_ = true;  // ends when the action completes
            return;
        }
        servers_->logAudio("speechSynthesis playStreamDone xData:yes");
    } else {
        servers_->logAudio("speechSynthesis playStreamDone xData:no");
    }
    endNow();
}

void speechSynthesis::endNow() {
    playDone_ = true;
    servers_->logAudio("speechSynthesis playStreamDone notify delegate");
    notifyDone(downloadError_);
}

void speechSynthesis::bannerAppeared() {
    const std::shared_ptr<speechSynthesis> self = shared_from_this();
    servers_->logAudio("banner appeared");
    if (hasExtraAudio_) {
        servers_->logAudio("bannerAppeared continuing audio");
        if (player_) player_->play();
    } else if (playDone_) {
        servers_->logAudio("bannerAppeared done speaking");
        notifyDone(downloadError_);
    }
}

void speechSynthesis::speechXDataComplete(speechXData*, bool) {
    const std::shared_ptr<speechSynthesis> self = shared_from_this();
    servers_->logError("speechXDataComplete");
    notifyDone(downloadError_);
}

void speechSynthesis::stop() {
    const std::shared_ptr<speechSynthesis> self = shared_from_this();
    if (player_) player_->stop();
    if (!serverConnection_) return;  // the player's callbacks end the request
    serverConnection_->cancel();
    serverConnection_.reset();
    playbackError_.reset();
    if (!audioStream_ || audioStream_->streamEnd(std::nullopt)) {
        releasePlayback();
        notifyDone(std::nullopt);
    }
}
