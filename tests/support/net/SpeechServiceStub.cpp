/*
 * Stubs a speech service on a loopback server. GET /api/rest/ is a text-to-speech conversion, POST
 * /api/rest/ a recognition whose body is a framed audio stream, POST /a/n a form report, and
 * /banner.png a file from the data folder. Each handler parses the request, appends every
 * deviation it finds to a list of problem texts instead of failing, and records the parsed
 * request. It then answers with the reply the test last set, copied under the mutex at answer
 * time. Any other request is a problem and gets 404. Audio and data files are read from folders
 * under the build tree.
 */
#include "support/net/SpeechServiceStub.h"

#include "net/Url.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {
namespace {

using platform::net::percentUnescape;

std::filesystem::path buildTree() {
    // The environment variable wins when it is set and non-empty.
    if (const char* dir = std::getenv("QV_BUILD_DIR"); dir && *dir) return dir;
    // Programs and benchmarks sit in folders below the tree's top, which holds CMakeCache.txt.
    std::error_code ignored;
    // Errors go to an error_code instead of throwing. If the link cannot be read, the path is
    // empty, the loop does not run, and an empty path is returned, so the folders become relative
    // paths.
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
    for (auto up = dir; !up.empty() && up != up.root_path(); up = up.parent_path())
        if (std::filesystem::exists(up / "CMakeCache.txt", ignored)) return up;
    return dir;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing fixture throws, so a test fails at once instead of serving an empty body.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<long> integer(const std::string& text) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number: "12" gives 12 and "-4" gives -4, while "12x", "" and "+3"
    // give nullopt because from_chars accepts no leading plus.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A query value as the client must send it: unreserved characters and %XX escapes only.
bool escapedAsQueryValue(std::string_view raw) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~')
            continue;
        // '%' needs two hex digits after it: "a%2Fb" passes, while "a%2", "a b" and "a+b" fail, so
        // a space written as '+' counts as unescaped.
        if (c == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// The reply the test chose as the server sends it.
HttpResponse toResponse(const SpeechReply& reply) {
    HttpResponse response;
    response.status = reply.status;
    // Only 200 and 202 get their usual reason phrases; every other status is sent with "Status".
    response.reason = reply.status == 200 ? "OK" : reply.status == 202 ? "Accepted" : "Status";
    response.body = reply.body;
    response.headers = reply.headers;
    // A reply marked withoutLength is sent chunked, so it carries no Content-Length.
    if (reply.withoutLength) response.framing = HttpResponse::Framing::Chunked;
    response.hold = reply.hold;
    response.holdAfter = reply.holdAfter;
    response.reset = reply.reset;
    response.truncateAfter = reply.cutAfter;
    response.repeated = reply.repeated;
    response.repeatedUpTo = reply.repeatedUpTo;
    return response;
}

std::uint32_t frameCount(const std::uint8_t* at) {
    // The frame count is a 4-byte big-endian number: bytes 00 00 0C 80 give 3200.
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

// The length of a framed stream up to and including its zero count, once it is all in.
std::optional<std::size_t> framedStreamLength(std::span<const std::uint8_t> received) {
    // This walks count-then-data frames. With bytes 00 00 00 02 xx xx 00 00 00 00 it returns 10.
    // Until the zero count has fully arrived it returns nullopt, including when a frame's data is
    // still partial and at runs past the end.
    std::size_t at = 0;
    while (at + 4 <= received.size()) {
        const std::uint32_t count = frameCount(received.data() + at);
        at += 4;
        if (count == 0) return at;
        at += count;
    }
    return std::nullopt;
}

// Only '<', '&' and '>' are replaced, which is enough for text between tags.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// A recognition's frames hold this many bytes at most: 0.2 s of 8 kHz 16-bit mono, a capture buffer.
constexpr std::size_t kLargestFrame = 3200;

// These are the recognition keys a request may carry; answerRecognize adds the alias names it
// finds at request time.
const char* const kRecognizeKeys[] = {"apikey",   "meta-id",  "meta-os", "meta-phonetype", "meta-provider",
                                      "meta-app", "meta-ver", "action",  "output",         "freeform",
                                      "locale",   "model",    "alias"};

// A conversion must carry every one of these; answerConvert also allows "voice".
const char* const kRequiredKeys[] = {"apikey",        "meta-id",  "meta-os",  "meta-phonetype",
                                     "meta-provider", "meta-app", "meta-ver", "action",
                                     "mode",          "text",     "speed"};

}  // namespace

std::filesystem::path speechAudioDirectory() {
    return buildTree() / "speech_audio";
}

std::filesystem::path speechXDataDirectory() {
    return buildTree() / "speech_xdata";
}

// ---------------------------------------------------------------- SpeechReply

SpeechReply SpeechReply::audio(const std::string& name) {
    SpeechReply reply;
    reply.body = readFile(speechAudioDirectory() / ("speech_" + name + ".mp3"));
    // The sidecar holds whitespace-separated name/number pairs; unknown names are skipped. Reading
    // stops at the first value that is not a number, and a missing file leaves both lengths 0.
    std::ifstream sidecar(speechAudioDirectory() / ("speech_" + name + ".txt"));
    std::string key;
    long contentMs = 0, totalMs = 0, value = 0;
    while (sidecar >> key >> value) {
        if (key == "content_ms") contentMs = value;
        if (key == "total_ms") totalMs = value;
    }
    reply.header("Content-Type", "audio/mpeg");
    reply.header("X-Content-Time-Length", std::to_string(contentMs));
    reply.header("X-Time-Length", std::to_string(totalMs));
    return reply;
}

SpeechReply SpeechReply::errorForm(const std::string& form) {
    SpeechReply reply;
    // An error form is sent as 202 with a form body, not as an error status.
    reply.status = 202;
    reply.body = form;
    reply.header("Content-Type", "application/x-www-form-urlencoded");
    return reply;
}

SpeechReply SpeechReply::recognition(const std::string& text, double confidence) {
    SpeechReply reply;
    reply.body = "<?xml version=\"1.0\"?><response><result><text>" + xmlEscaped(text) +
                 "</text><confidence>" + std::to_string(confidence) + "</confidence></result></response>";
    reply.header("Content-Type", "text/xml");
    return reply;
}

SpeechReply SpeechReply::recognitionError(int code, const std::string& message, int status) {
    SpeechReply reply;
    reply.status = status;
    reply.body = "<?xml version=\"1.0\"?><response><code>" + std::to_string(code) + "</code><message>" +
                 xmlEscaped(message) + "</message></response>";
    reply.header("Content-Type", "text/xml");
    return reply;
}

SpeechReply& SpeechReply::header(std::string name, std::string value) {
    // Names match without regard to case, so header("content-type", …) after audio() replaces the
    // audio type instead of adding a second field.
    removeHeader(name);
    headers.push_back({std::move(name), std::move(value)});
    return *this;
}

SpeechReply& SpeechReply::removeHeader(const std::string& name) {
    std::erase_if(headers,
                  [&](const auto& field) { return platform::net::equalsIgnoringCase(field.name, name); });
    return *this;
}

SpeechReply& SpeechReply::heldBy(std::shared_ptr<ResponseGate> gate, std::optional<std::size_t> after) {
    hold = std::move(gate);
    holdAfter = after;
    return *this;
}

std::optional<std::string> SpeechRecognizeRequest::value(const std::string& key) const {
    // The first pair with the key wins; readQuery keeps duplicates, so later ones are only visible
    // in query.
    for (const auto& [k, v] : query)
        if (k == key) return v;
    return std::nullopt;
}

std::optional<std::string> SpeechConvertRequest::value(const std::string& key) const {
    for (const auto& [k, v] : query)
        if (k == key) return v;
    return std::nullopt;
}

// ---------------------------------------------------------------- The stub

SpeechServiceStub::SpeechServiceStub() : SpeechServiceStub(Options{}) {}

SpeechServiceStub::SpeechServiceStub(Options options) : options_(std::move(options)) {
    LoopbackHttpServer::Options serverOptions;
    serverOptions.tls = options_.tls;
    serverOptions.limits = options_.limits;
    // A recognition's body is read up to its zero frame: its announced length is only a placeholder.
    serverOptions.selfDelimited = [](const platform::net::HttpMessage& head) -> BodyEnd {
        if (head.headerField("X-Stream") != "HTTP") return {};
        return framedStreamLength;
    };
    server_ = std::make_unique<LoopbackHttpServer>(serverOptions);
    server_->on("GET", "/api/rest/", [this](const RecordedRequest& r) { return answerConvert(r); });
    server_->on("POST", "/api/rest/", [this](const RecordedRequest& r) { return answerRecognize(r); });
    server_->on("POST", "/a/n", [this](const RecordedRequest& r) { return answerReport(r); });
    server_->on("GET", "/banner.png", [](const RecordedRequest&) {
        const std::vector<std::uint8_t> png = bannerPng();
        return HttpResponse::text(200, std::string(png.begin(), png.end()), "image/png");
    });
    // An unrouted request is recorded as a problem as well as answered 404, so a test that checks
    // problems() sees it.
    server_->setFallback([this](const RecordedRequest& r) {
        problem("unexpected request: " + r.method + " " + r.path());
        return HttpResponse::text(404, "not found");
    });
}

std::string SpeechServiceStub::url(std::string_view path) const {
    std::string base = server_->url("/");
    // Dropping the slash lets url("/api/rest/") join with exactly one slash.
    base.pop_back();
    return base + std::string(path);
}

void SpeechServiceStub::setReply(SpeechReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = std::move(reply);
}

std::vector<SpeechConvertRequest> SpeechServiceStub::converts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return converts_;
}

void SpeechServiceStub::setRecognitionReply(SpeechReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    recognitionReply_ = std::move(reply);
}

std::vector<SpeechRecognizeRequest> SpeechServiceStub::recognitions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return recognitions_;
}

std::vector<SpeechReport> SpeechServiceStub::reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

std::vector<std::string> SpeechServiceStub::problems() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return problems_;
}

void SpeechServiceStub::problem(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    problems_.push_back(std::move(text));
}

std::vector<std::uint8_t> SpeechServiceStub::bannerPng() {
    const std::string bytes = readFile(speechXDataDirectory() / "banner.png");
    return {bytes.begin(), bytes.end()};
}

std::vector<std::pair<std::string, std::string>> SpeechServiceStub::readQuery(
    const std::string& target, const std::set<std::string>& allowed) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::size_t question = target.find('?');
    const std::string_view query =
        question == std::string::npos ? std::string_view() : std::string_view(target).substr(question + 1);
    std::set<std::string> seen;
    for (std::string_view piece : platform::splitText(query, '&')) {
        const std::size_t equals = piece.find('=');
        // A piece without '=' is reported and left out of the result.
        if (equals == std::string_view::npos) {
            problem("query piece without a value: " + std::string(piece));
            continue;
        }
        const std::string key = percentUnescape(piece.substr(0, equals));
        const std::string_view raw = piece.substr(equals + 1);
        // A repeated key is reported but both pairs stay in the result.
        if (!seen.insert(key).second) problem("key given twice: " + key);
        if (!allowed.contains(key) && !options_.extraKeys.contains(key)) problem("unexpected key: " + key);
        // The escape check looks at the raw text before decoding, and only for "text" and the
        // "meta-" keys.
        if ((key == "text" || key.starts_with("meta-")) && !escapedAsQueryValue(raw))
            problem("not escaped as a query value: " + key + "=" + std::string(raw));
        out.emplace_back(key, percentUnescape(raw));
    }
    return out;
}

HttpResponse SpeechServiceStub::answerConvert(const RecordedRequest& request) {
    SpeechConvertRequest convert;
    convert.target = request.target;
    std::set<std::string> allowed(std::begin(kRequiredKeys), std::end(kRequiredKeys));
    allowed.insert("voice");
    convert.query = readQuery(request.target, allowed);
    // A required key that is missing is reported even when the request is otherwise well formed.
    for (const char* key : kRequiredKeys)
        if (!convert.value(key)) problem(std::string("missing key: ") + key);

    convert.apiKey = convert.value("apikey").value_or("");
    for (const auto& [key, value] : convert.query)
        if (key.starts_with("meta-")) convert.meta[key] = value;
    convert.action = convert.value("action").value_or("");
    convert.voice = convert.value("voice");
    convert.text = convert.value("text").value_or("");
    const std::optional<long> mode = integer(convert.value("mode").value_or(""));
    const std::optional<long> speed = integer(convert.value("speed").value_or(""));
    // A missing or non-numeric mode is recorded as -1 and speed as 0; the checks below report
    // those cases separately.
    convert.mode = mode.value_or(-1);
    convert.speed = speed.value_or(0);
    if (options_.apiKey && convert.apiKey != *options_.apiKey) problem("wrong key");
    if (convert.meta["meta-id"].empty()) problem("no meta-id");
    if (convert.meta["meta-ver"] != "0.9.1") problem("meta-ver is not 0.9.1");
    if (convert.action != "convert") problem("action is not convert: " + convert.action);
    if (!mode) problem("mode is not a number");
    // Speed must lie between -10 and 10, both ends included.
    if (!speed || *speed < -10 || *speed > 10) problem("speed out of range");

    SpeechReply reply;
    {
        // Recording the request and copying the reply happen under one lock, so a test that calls
        // setReply later does not change this answer.
        std::lock_guard<std::mutex> lock(mutex_);
        converts_.push_back(std::move(convert));
        reply = reply_;
    }
    return toResponse(reply);
}

HttpResponse SpeechServiceStub::answerRecognize(const RecordedRequest& request) {
    SpeechRecognizeRequest recognize;
    recognize.target = request.target;
    recognize.contentType = request.header("Content-Type");
    // The alias names are further keys, each with its strings.
    std::set<std::string> allowed(std::begin(kRecognizeKeys), std::end(kRecognizeKeys));
    std::vector<std::string> aliases;
    {
        // The value after "&alias=" (seven characters) runs up to the next '&', is decoded, and is
        // split on '|': "&alias=cities%7Cnames" allows the keys "cities" and "names", each of
        // which must then appear.
        const std::size_t at = request.target.find("&alias=");
        if (at != std::string::npos) {
            std::string_view names = std::string_view(request.target).substr(at + 7);
            names = names.substr(0, names.find('&'));
            const std::string decoded = percentUnescape(names);
            for (std::string_view name : platform::splitText(decoded, '|')) aliases.emplace_back(name);
            allowed.insert(aliases.begin(), aliases.end());
        }
    }
    recognize.query = readQuery(request.target, allowed);
    for (const std::string& name : aliases)
        if (!recognize.value(name)) problem("an alias without its list: " + name);
    if (options_.apiKey && recognize.value("apikey") != *options_.apiKey) problem("wrong key");
    if (recognize.value("action") != "recognize") problem("action is not recognize");
    if (recognize.value("output") != "xml") problem("output is not xml");
    if (recognize.contentType != "audio/x-wav")
        problem("not audio/x-wav: " + recognize.contentType.value_or(""));
    if (request.header("X-Stream") != "HTTP") problem("the body is not a framed stream");
    // The announced length must be this exact placeholder; the body itself ends at the zero frame.
    if (request.header("Content-Length") != "1000000000") problem("the length is not the placeholder");
    if (request.header("Connection") != "close") problem("the connection is not closed after the request");

    const std::vector<std::uint8_t>& body = request.body;
    std::size_t at = 0;
    // A frame over kLargestFrame or with an odd byte count is reported but still recorded. A last
    // frame cut short contributes only the bytes that arrived.
    while (at + 4 <= body.size()) {
        const std::uint32_t count = frameCount(body.data() + at);
        at += 4;
        if (count == 0) {
            recognize.ended = true;
            break;
        }
        if (count > kLargestFrame || count % 2 != 0) problem("frame of " + std::to_string(count) + " bytes");
        recognize.frameSizes.push_back(count);
        const std::size_t end = std::min(body.size(), at + count);
        recognize.pcm.insert(recognize.pcm.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                             body.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    // A body without a zero frame is still recorded and answered, with ended left false.
    if (!recognize.ended) problem("the body ends without its zero frame");

    SpeechReply reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        recognitions_.push_back(std::move(recognize));
        reply = recognitionReply_;
    }
    return toResponse(reply);
}

HttpResponse SpeechServiceStub::answerReport(const RecordedRequest& request) {
    SpeechReport report;
    report.body = request.bodyText();
    report.contentType = request.header("Content-Type");
    // Report keys are taken raw and values are decoded; a repeated "u" or "s" keeps its last
    // value, and other keys are ignored.
    for (std::string_view piece : platform::splitText(report.body, '&')) {
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string key(piece.substr(0, equals));
        const std::string value = percentUnescape(piece.substr(equals + 1));
        if (key == "u") report.id = value;
        if (key == "s") report.command = value;
    }
    if (report.contentType != "application/x-www-form-urlencoded") problem("report is not a form");
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(std::move(report));
    // Every report is answered 200 with an empty body, whatever problems it raised.
    return HttpResponse::text(200, "");
}

}  // namespace testsupport
