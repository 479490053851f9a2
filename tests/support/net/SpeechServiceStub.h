// A stand-in for the speech web service on 127.0.0.1 (plain or TLS), for the speech client's tests,
// its benchmark and the qv-speech-stub program. Convert requests ("/api/rest/?…&action=convert…")
// are answered with the reply the test chooses: MP3 audio made at build time with the control
// headers it wants ("X-Content-Time-Length", "X-Time-Length", "X-Banner", "X-Data", "X-Mode"), a 202
// error form, any other status, with or without a length, held until the test releases it. Action
// reports ("POST /a/n") are recorded, and "/banner.png" serves a 320 x 50 banner. Every request is
// recorded and checked: the key, the meta keys, the action, mode, voice and speed, the decoded text;
// what breaks the protocol is listed in problems().
//
//     SpeechServiceStub stub;
//     stub.setReply(SpeechReply::audio("cbr_2500ms"));
//     ... speak with the endpoints at stub.url() ...
//     EXPECT_EQ(stub.converts().at(0).text, "3 ft = 91.44 cm");
//     EXPECT_TRUE(stub.problems().empty());
#pragma once

#include "support/net/LoopbackHttpServer.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

// The build tree's speech_audio and speech_xdata folders ($QV_BUILD_DIR, else the tree holding the
// running program).
std::filesystem::path speechAudioDirectory();
std::filesystem::path speechXDataDirectory();

struct SpeechReply {
    int status = 200;
    std::string body;                                 // the audio, or a 202 form, or anything
    std::vector<platform::net::HeaderField> headers;  // the control headers, "Content-Type"…
    bool withoutLength = false;                       // chunked: no "Content-Length"
    std::shared_ptr<ResponseGate> hold;               // sent once released
    std::optional<std::size_t> holdAfter;             // with hold: this many body bytes go first
    bool reset = false;                               // the connection is reset instead…
    std::optional<std::size_t> cutAfter;  // …or after this many body bytes (framed), else closed
    std::string repeated;                 // sent again and again after body, chunked…
    std::size_t repeatedUpTo = 0;         // …until this many bytes of it went

    // The MP3 speech_<name>.mp3 of the build tree as "audio/mpeg", with the time headers of its
    // sidecar (content and total milliseconds).
    static SpeechReply audio(const std::string& name);
    // An error form ("result=error&code=…&message=…") with status 202.
    static SpeechReply errorForm(const std::string& form);
    // A recognition reply: the XML document with the text and its confidence…
    static SpeechReply recognition(const std::string& text, double confidence);
    // …or with an error's code and message, under any status.
    static SpeechReply recognitionError(int code, const std::string& message, int status = 200);
    SpeechReply& header(std::string name, std::string value);
    SpeechReply& removeHeader(const std::string& name);
    // Held until gate is released, after the head and `after` body bytes when given.
    SpeechReply& heldBy(std::shared_ptr<ResponseGate> gate, std::optional<std::size_t> after = std::nullopt);
};

// A convert request as the stub read it: every query value percent-decoded.
struct SpeechConvertRequest {
    std::string target;                                      // as sent
    std::vector<std::pair<std::string, std::string>> query;  // in order
    std::string apiKey;
    std::map<std::string, std::string> meta;  // "meta-id" …
    std::string action;
    long mode = -1;
    std::optional<std::string> voice;
    long speed = 0;
    std::string text;

    std::optional<std::string> value(const std::string& key) const;
};

// A recognize request ("POST /api/rest/?…&action=recognize…") as the stub read it: its body framed
// as a stream of 4-byte big-endian counts and their bytes, read up to the zero count.
struct SpeechRecognizeRequest {
    std::string target;
    std::vector<std::pair<std::string, std::string>> query;  // in order, percent-decoded
    std::optional<std::string> contentType;
    std::vector<std::size_t> frameSizes;  // without the zero count
    std::vector<std::uint8_t> pcm;        // the frames' bytes, in order
    bool ended = false;                   // the zero count came

    std::optional<std::string> value(const std::string& key) const;
};

struct SpeechReport {
    std::string id;       // "u"
    std::string command;  // "s"
    std::string body;     // as sent
    std::optional<std::string> contentType;
};

class SpeechServiceStub {
public:
    static constexpr const char* kApiKey = "0123456789abcdef0123456789abcdef";

    struct Options {
        std::optional<CertificateFiles> tls;
        std::optional<std::string> apiKey = std::string(kApiKey);  // none: any key will do
        std::set<std::string> extraKeys;  // further query keys a test's requests carry
        LoopbackServer::Limits limits;
    };

    SpeechServiceStub();
    explicit SpeechServiceStub(Options options);

    // The endpoint: "http://127.0.0.1:port" (https with TLS), with path appended.
    std::string url(std::string_view path = "") const;
    // Every convert request from now on gets reply.
    void setReply(SpeechReply reply);
    // Every recognize request from now on gets reply (an empty recognition until set).
    void setRecognitionReply(SpeechReply reply);
    std::vector<SpeechRecognizeRequest> recognitions() const;

    std::vector<SpeechConvertRequest> converts() const;
    std::vector<SpeechReport> reports() const;
    // Requests that broke the protocol, one line each.
    std::vector<std::string> problems() const;
    std::size_t requestCount() const { return server_->requestCount(); }
    LoopbackHttpServer& server() { return *server_; }

    static std::vector<std::uint8_t> bannerPng();

private:
    testsupport::HttpResponse answerConvert(const RecordedRequest& request);
    testsupport::HttpResponse answerReport(const RecordedRequest& request);
    testsupport::HttpResponse answerRecognize(const RecordedRequest& request);
    // The query of a request's target, percent-decoded, with what breaks the protocol recorded;
    // keys are checked against those given and any others the test allows.
    std::vector<std::pair<std::string, std::string>> readQuery(const std::string& target,
                                                               const std::set<std::string>& allowed);
    void problem(std::string text);

    Options options_;
    mutable std::mutex mutex_;
    SpeechReply reply_;
    SpeechReply recognitionReply_;
    std::vector<SpeechRecognizeRequest> recognitions_;
    std::vector<SpeechConvertRequest> converts_;
    std::vector<SpeechReport> reports_;
    std::vector<std::string> problems_;
    std::unique_ptr<LoopbackHttpServer> server_;
};

}  // namespace testsupport
