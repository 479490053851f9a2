/*
 * Turns the X-Data header of a speech reply into an offered action and carries it out once the
 * spoken content has played. The constructor decodes the header in three steps (Base64, 7-bit
 * unpacking, Base64 again), and decodeRecord splits the resulting record into a command, a text,
 * parameters and an id. dialogNotify either performs the single parameter at once or, with
 * several, listens for one of the spoken choices and waits; voiceRecognitionDidFinish then acts on
 * the match and tells the request. Every action needs the presenter installed with setPresenter,
 * and each action about to be shown is first reported to the service with a fire-and-forget POST.
 */
#include "speech/speechXData.h"

#include "platform/Base64.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "speech/SpeechServiceProtocol.h"
#include "speech/stringWithFormat.h"

#include <cctype>

using platform::net::URLConnection;
using platform::net::URLRequest;

// Any byte above 0x7F makes the whole text undecodable: the result is then empty, and decodeRecord
// ignores an empty record without logging.
std::vector<std::uint8_t> speechXDataBase64(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) > 0x7F) return {};
    return platform::base64Decode(text, platform::Base64Padding::Skipped);
}

// Each group of up to 7 bytes, read little-endian, yields 8 characters of 7 bits, lowest bits
// first: 14 bytes give 16 characters. A last group shorter than 7 bytes still yields 8 characters,
// the higher ones from zero bits, so 10 bytes also give 16 characters.
std::string speechXDataUnpack7(std::span<const std::uint8_t> bytes) {
    std::string characters;
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
        std::uint64_t group = 0;
        for (std::size_t i = 0; i < 7 && at + i < bytes.size(); ++i)
            group |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
        for (int i = 0; i < 8; ++i) characters.push_back(static_cast<char>((group >> (7 * i)) & 0x7F));
    }
    return characters;
}

speechXData::speechXData(const std::optional<std::string>& xData, const std::optional<std::string>& xMode,
                         std::shared_ptr<serverProtocol> servers)
    : servers_(std::move(servers)) {
    if (xMode) xMode_ = static_cast<std::int32_t>(speechIntValue(*xMode));
    if (!xData) return;
    // A failure at any decoding step leaves an empty or short record, and then no command, text or
    // parameter is set.
    const std::vector<std::uint8_t> packed = speechXDataBase64(*xData);
    const std::vector<std::uint8_t> record = speechXDataBase64(speechXDataUnpack7(packed));
    decodeRecord(record);
    servers_->logURL(stringWithFormat("xdata count:%u", static_cast<unsigned>(xDataParameters_.size())));
}

speechXData::~speechXData() {
    servers_->logAudio("xdata dealloc");
    doneDelegate_ = nullptr;
    releaseVoiceResponse();
}

namespace {

// Null until setPresenter installs one; while it is null, dialogNotify offers nothing and
// performAction does nothing.
speechActionPresenter* installedPresenter = nullptr;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Lengths are compared first, then each byte under tolower, so "Yes" matches "YES" but not "Yes ".
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

void speechActionPresenter::setPresenter(speechActionPresenter* presenter) {
    installedPresenter = presenter;
}

speechActionPresenter* speechActionPresenter::presenter() {
    return installedPresenter;
}

// Layout, big-endian: L (2 bytes, the record's size less 2), command (1), T (2), text (T), N (1),
// N times a length P (2) and P bytes, then, when 2 bytes or more remain, I (1) and an id of I bytes.
void speechXData::decodeRecord(std::span<const std::uint8_t> data) {
    const std::size_t length = data.size();
    auto be16 = [&](std::size_t at) { return static_cast<std::uint32_t>((data[at] << 8) | data[at + 1]); };
    auto text = [&](std::size_t at, std::size_t size) {
        return std::string(reinterpret_cast<const char*>(data.data() + at), size);
    };
    // size counts the 2 length bytes themselves: L = 7 gives a 9-byte record, and any bytes beyond
    // size are ignored. A size of 5 or less cannot hold the command, T and N.
    const std::uint32_t size = length >= 2 ? be16(0) + 2 : 0;
    if (length < 6 || size > length || size <= 5) {
        if (length >= 2)
            servers_->logError(stringWithFormat("ignore bad response size:%u, length:%u",
                                                static_cast<unsigned>(length), size));
        return;
    }
    const auto command = static_cast<std::int32_t>(data[2]);
    const std::uint32_t textLength = be16(3);
    // Example: T = 2 puts the text at bytes 5 and 6 and N at byte 7, so size must be at least 8,
    // and the parameters start at 8.
    if (6 + textLength > size) {
        servers_->logError(
            stringWithFormat("can't get command code length:%u, data length:%u", size, textLength));
        return;
    }
    xDataCommand_ = command;
    xDataString_ = text(5, textLength);
    const unsigned count = data[5 + textLength];
    std::size_t at = 6 + textLength;
    // A parameter that overruns size stops the loop but keeps those already read, so the list may
    // hold fewer than N entries.
    for (unsigned j = 0; j < count; ++j) {
        if (at + 2 > size) {
            servers_->logError(stringWithFormat("bad response parameter:%u", j));
            break;
        }
        const std::uint32_t parameterLength = be16(at);
        at += 2;
        if (at + parameterLength > size) {
            servers_->logError(stringWithFormat("bad response parameter:%u length:%u", j, parameterLength));
            break;
        }
        xDataParameters_.push_back(text(at, parameterLength));
        at += parameterLength;
    }
    xDataId_ = "";
    // The id needs its length byte and at least one more byte within size; otherwise it stays the
    // empty string set just above.
    if (size - at < 2) return;
    const std::uint32_t idLength = data[at++];
    if (at + idLength > size) {
        servers_->logError(stringWithFormat("bad response id length:%u", idLength));
        return;
    }
    xDataId_ = text(at, idLength);
}

// True means the request may end now; false means it waits for speechXDataComplete, which
// voiceRecognitionDidFinish sends once the listening ends.
bool speechXData::dialogNotify(speechXDataDelegate* request) {
    // Without screens to carry an action out, nothing is offered and the request ends at once.
    if (xDataParameters_.empty() || !installedPresenter) return true;
    doneDelegate_ = request;
    releaseVoiceResponse();
    if (xDataParameters_.size() > 1) {
        // A reply never switches the microphone on in an application that does not listen: there the
        // offer ends as if no choice matched.
        if (!servers_->serverListens()) return true;
        voiceResponse_ = std::make_unique<voiceRecognition>(this, *servers_);
        // Parameters alternate spoken choice and target: the even indices are the words listened
        // for, and the entry after each is what that choice does.
        for (std::size_t i = 0; i < xDataParameters_.size(); i += 2)
            voiceResponse_->commands().addCommand(xDataParameters_[i]);
        voiceResponse_->listenFor(2);
        return false;
    }
    servers_->logURL("dialog doing: " + xDataParameters_[0]);
    performAction(xDataParameters_[0]);
    return true;
}

void speechXData::performAction(const std::string& target) {
    std::string url;
    switch (xDataCommand_) {
        case URL:
            url = startsWith(target, "http") ? target : "http:" + target;
            break;
        case Call:
            url = "tel:" + target;
            break;
        case SMS:
            url = "sms:" + target;
            break;
        default:
            platform::log(platform::LogLevel::Warning, "strange command id ignored");
            return;
    }
    const std::optional<platform::net::Url> parsed = platform::net::Url::parse(url);
    if (!parsed || !installedPresenter) return;
    // Server text opens web pages only: a target such as "httpx:" or "https-evil:" is not one.
    if (xDataCommand_ == URL && parsed->scheme() != "http" && parsed->scheme() != "https") {
        servers_->logError("response URL scheme refused: " + url);
        return;
    }
    if (!installedPresenter->canOpenURL(url)) {
        servers_->logError("response URL not accessible: " + url);
        return;
    }
    // The report goes out before the screen is shown, carrying the command as its decimal number.
    speechReport::report(*servers_, xDataId_.value_or(""),
                         stringWithFormat("%u", static_cast<unsigned>(xDataCommand_)));
    switch (xDataCommand_) {
        case SMS:
            servers_->logURL("response sms:" + url);
            installedPresenter->presentSMS(xDataString_.value_or(""), target);
            break;
        case URL:
            servers_->logURL("response url:" + url);
            installedPresenter->presentWebPage(url);
            break;
        default:
            servers_->logURL("response call:" + url);
            installedPresenter->openURL(url);
    }
}

void speechXData::voiceRecognitionDidFinish(voiceRecognition& recognition, bool successfully) {
    // The delegate is cleared before any call out, so the request is told at most once for this
    // offer.
    speechXDataDelegate* done = doneDelegate_;
    doneDelegate_ = nullptr;
    if (!successfully) {
        servers_->logError("response voice recogntion failed");
        releaseVoiceResponse();
        if (done) done->speechXDataComplete(this, false);
        return;
    }
    voiceResult_ = recognition.result();
    releaseVoiceResponse();
    for (std::size_t i = 0; i < xDataParameters_.size(); i += 2) {
        if (!equalsIgnoringCase(xDataParameters_[i], *voiceResult_)) continue;
        // Only the first case-insensitive match acts; a matching choice at the end with no target
        // after it does nothing, yet the request is still told of success.
        if (i + 1 < xDataParameters_.size()) performAction(xDataParameters_[i + 1]);
        break;
    }
    // Told last: the request may let go of this object.
    if (done) done->speechXDataComplete(this, true);
}

void speechXData::releaseVoiceResponse() {
    if (!voiceResponse_) return;
    // The recognizer moves into a shared pointer held by a task for the run loop's next pass, so
    // it outlives the current call even when this runs inside its own callback. Detaching the
    // delegate first stops it from calling back here.
    std::shared_ptr<voiceRecognition> parked(voiceResponse_.release());
    parked->setDelegate(nullptr);
    parked->cancelRequest();
    platform::RunLoop::current().perform([parked] {});
}

namespace {

// Reports are fire and forget: one delegate that does nothing serves them all.
speechReport& reportDelegate() {
    static speechReport delegate;
    return delegate;
}

}  // namespace

// Posts u=<escaped action id>&s=<escaped command> as a form; a request that cannot be formed or
// sent is only logged, and the caller never learns of it.
void speechReport::report(serverProtocol& servers, const std::string& actionId, const std::string& command) {
    const std::string url = servers.serverReport();
    std::optional<URLRequest> request = URLRequest::requestWithURL(url);
    std::shared_ptr<URLConnection> connection;
    if (request) {
        request->setHTTPMethod("POST");
        request->setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
        std::string body;
        body.reserve(100);
        body += "u=" + speechQueryEscape(actionId) + "&s=" + speechQueryEscape(command);
        request->setHTTPBody(std::vector<std::uint8_t>(body.begin(), body.end()));
        connection = URLConnection::connectionWithRequest(std::move(*request), &reportDelegate());
    }
    if (!connection) servers.logError("speech connection failed: " + url);
}
