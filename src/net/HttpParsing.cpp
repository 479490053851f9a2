/*
 * Reads HTTP/1.1 from the wire in three layers. `HttpHeadParser::feed` collects bytes until the
 * blank line that ends a head, then `parse` checks the start line and fields and builds an
 * `HttpMessage`. `responseFraming` and `requestFraming` then decide from Content-Length and
 * Transfer-Encoding how the body is delimited, or refuse conflicting declarations. Finally,
 * `ChunkedDecoder` walks the chunked coding as a state machine fed in arbitrary pieces. Both the
 * head parser and the decoder stop consuming at their own end, so the caller keeps any following
 * bytes. The head limits in `HttpHeadParser` also bound trailers.
 */
#include "net/HttpParsing.h"

#include <algorithm>
#include <charconv>

namespace platform::net {
namespace {

// Bounds each chunk-size line and each trailer line while it is still incomplete, so a peer that
// never sends LF cannot grow `line_` without limit.
constexpr std::size_t kMaxLine = 8 * 1024;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only the exact shape "HTTP/d.d" passes, e.g. "HTTP/1.1"; callers additionally require the major
// digit to be 1.
bool isHttpVersion(std::string_view text) {
    return text.size() == 8 && text.substr(0, 5) == "HTTP/" && text[5] >= '0' && text[5] <= '9' &&
           text[6] == '.' && text[7] >= '0' && text[7] <= '9';
}

// Splits a head into lines, accepting CRLF and bare LF; a bare CR inside a line is refused later.
std::vector<std::string_view> linesOf(std::string_view head) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // A final segment without LF is still kept as a line; `parse` then trims empty lines from the
    // end.
    while (start < head.size()) {
        std::size_t end = head.find('\n', start);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// "name: value" into field; false when malformed.
bool parseField(std::string_view line, HeaderField& field) {
    // The first colon ends the name, so a value may itself contain colons, as in "Host: a:8080".
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view name = line.substr(0, colon);
    // Only the value is trimmed. The name keeps any white space, which `isToken` then refuses.
    std::string_view value = trimmed(line.substr(colon + 1));
    // No white space between name and colon (RFC 9112 5.1): such fields smuggle requests.
    if (!HttpMessage::isToken(name) || !HttpMessage::isAcceptableFieldValue(value)) return false;
    field = {std::string(name), std::string(value)};
    return true;
}

}  // namespace

// ---------------------------------------------------------------- HttpHeadParser

void HttpHeadParser::reset() {
    // `taken_` is cleared only here, not in `continueAfterInterim`, so interim heads keep counting
    // against the byte limit.
    continueAfterInterim();
    taken_ = 0;
}

void HttpHeadParser::continueAfterInterim() {
    status_ = Status::NeedMore;
    head_.clear();
    error_.clear();
    message_ = HttpMessage();
}

bool HttpHeadParser::fail(std::string why) {
    status_ = Status::Failed;
    error_ = std::move(why);
    return false;
}

std::size_t HttpHeadParser::feed(std::span<const std::uint8_t> bytes) {
    // Once the status is Complete or Failed, nothing more is taken until `reset` or
    // `continueAfterInterim`.
    if (status_ != Status::NeedMore) return 0;
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        char c = static_cast<char>(bytes[taken++]);
        // The count includes skipped blank bytes. The byte that crosses the limit is still
        // reported as taken.
        if (++taken_ > kMaxHeadBytes) {
            fail("header too large (more than 64 KiB)");
            return taken;
        }
        // Empty lines before the start line are skipped, as stray CRLFs after a body may be.
        if (head_.empty() && (c == '\r' || c == '\n')) continue;
        head_ += c;
        if (c != '\n') continue;
        std::size_t n = head_.size();
        // A head ends at "\n\n" or "\r\n\r\n". Because leading CR and LF are skipped, `head_`
        // never begins with a line break, so a lone LF cannot end it.
        bool end = (n >= 2 && head_[n - 2] == '\n') || (n >= 4 && head_.compare(n - 4, 4, "\r\n\r\n") == 0);
        if (end) {
            if (parse()) status_ = Status::Complete;
            // Returning right after the end of the head leaves the rest of `bytes`, such as body
            // data, for the caller.
            return taken;
        }
    }
    return taken;
}

bool HttpHeadParser::parse() {
    auto lines = linesOf(head_);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Only blank lines were collected; `feed` skips leading ones, so this means a head with no
    // start line.
    if (lines.empty()) return fail("empty message head");
    std::string_view start = lines.front();
    // Field lines are screened by `isToken` and `isAcceptableFieldValue`; the start line has no
    // such check, so stray CR and NUL are refused here.
    if (start.find('\r') != std::string_view::npos || start.find('\0') != std::string_view::npos)
        return fail("malformed start line");

    if (kind_ == HttpMessage::Kind::Response) {
        auto space = start.find(' ');
        std::string_view version = start.substr(0, space);
        std::string_view rest =
            space == std::string_view::npos ? std::string_view() : start.substr(space + 1);
        // For "HTTP/1.1 404 Not Found", `rest` is "404 Not Found", `code` is "404", and the
        // character after the code must be a space.
        std::string_view code = rest.substr(0, 3);
        if (!isHttpVersion(version) || version[5] != '1' || !isDigits(code) || code.size() != 3 ||
            (rest.size() > 3 && rest[3] != ' '))
            return fail("malformed status line");
        // "HTTP/1.1 200" and "HTTP/1.1 200 " both leave the reason empty; only text past the
        // fourth character of `rest` becomes the reason.
        std::string reason = rest.size() > 4 ? std::string(rest.substr(4)) : std::string();
        message_ = HttpMessage::response(std::stoi(std::string(code)), std::move(reason), version);
    } else {
        auto first = start.find(' ');
        auto last = start.rfind(' ');
        // The first and last spaces separate method, target and version. With fewer than two
        // spaces, the line cannot hold all three parts.
        if (first == std::string_view::npos || first == last) return fail("malformed request line");
        std::string_view method = start.substr(0, first);
        std::string_view target = start.substr(first + 1, last - first - 1);
        std::string_view version = start.substr(last + 1);
        // A target with an inner space, as in "GET /a b HTTP/1.1", is refused rather than split
        // differently.
        if (!HttpMessage::isToken(method) || target.empty() || target.find(' ') != std::string_view::npos ||
            !isHttpVersion(version) || version[5] != '1')
            return fail("malformed request line");
        message_ = HttpMessage::parsedRequest(std::string(method), std::string(target), std::string(version));
    }

    // `lines` is non-empty here, so subtracting the start line cannot wrap around.
    if (lines.size() - 1 > kMaxFields) return fail("header too large (more than 200 fields)");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            return fail("folded header field");  // obsolete line folding is refused, not joined
        HeaderField field;
        if (!parseField(line, field))
            return fail("malformed header field: " + std::string(line.substr(0, 80)));
        // `parseField` already applied the same checks, so `addHeaderField` accepts the field and
        // preserves order and duplicates.
        message_.addHeaderField(field.name, field.value);
    }
    return true;
}

// ---------------------------------------------------------------- Framing

namespace {

// The one Content-Length of a message, or nullopt with error set; absent gives a length of -1.
std::optional<std::int64_t> contentLength(const HttpMessage& message, std::string* error) {
    // Every Content-Length field is gathered, and each may itself be a comma list, so all values
    // are compared.
    auto values = message.headerFieldValues("Content-Length");
    std::optional<std::uint64_t> length;
    for (const auto& value : values) {
        std::string_view rest = value;
        while (true) {
            auto comma = rest.find(',');
            // For "5, 5" the items are "5" and "5", and the length becomes 5; "5, 6" fails on the
            // second item.
            std::string_view item = trimmed(rest.substr(0, comma));
            std::uint64_t parsed = 0;
            auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), parsed);
            // `isDigits` rules out an empty item and any sign. The INT64_MAX bound keeps the later
            // cast to a signed value from going negative.
            if (!isDigits(item) || ec != std::errc() || end != item.data() + item.size() ||
                parsed > static_cast<std::uint64_t>(INT64_MAX)) {
                if (error) *error = "Content-Length is not a decimal number: " + value;
                return std::nullopt;
            }
            if (length && *length != parsed) {
                if (error) *error = "differing Content-Length values";
                return std::nullopt;
            }
            length = parsed;
            if (comma == std::string_view::npos) break;
            rest = rest.substr(comma + 1);
        }
    }
    // -1 marks "no Content-Length" for `declaredFraming`; an explicit "0" gives 0.
    return length ? static_cast<std::int64_t>(*length) : -1;
}

// The framing that Transfer-Encoding and Content-Length give; nullopt when they conflict.
std::optional<BodyFraming> declaredFraming(const HttpMessage& message, bool untilCloseAllowed,
                                           std::string* error) {
    auto length = contentLength(message, error);
    if (!length) return std::nullopt;
    // `headerField` joins repeated Transfer-Encoding fields with ", ", so the last coding across
    // all fields is what counts.
    auto codings = message.headerField("Transfer-Encoding");
    if (codings) {
        // A message that names both a length and a transfer coding is refused outright, whatever
        // the coding is.
        if (*length >= 0) {
            if (error) *error = "Content-Length given with a transfer coding";
            return std::nullopt;
        }
        std::string_view list = trimmed(*codings);
        // Only the final coding decides the framing. "gzip, chunked" is Chunked; "chunked, gzip"
        // is not.
        auto comma = list.rfind(',');
        std::string_view last = trimmed(comma == std::string_view::npos ? list : list.substr(comma + 1));
        if (equalsIgnoringCase(last, "chunked")) return BodyFraming{BodyFraming::Kind::Chunked, 0};
        // For a response, a final coding other than chunked leaves the body to end when the
        // connection closes.
        if (untilCloseAllowed) return BodyFraming{BodyFraming::Kind::UntilClose, 0};
        if (error) *error = "a request body with a transfer coding other than chunked";
        return std::nullopt;
    }
    if (*length >= 0) return BodyFraming{BodyFraming::Kind::Length, static_cast<std::uint64_t>(*length)};
    // With neither header, a response body runs until close, while a request has no body.
    return BodyFraming{untilCloseAllowed ? BodyFraming::Kind::UntilClose : BodyFraming::Kind::None, 0};
}

}  // namespace

std::optional<BodyFraming> responseFraming(const HttpMessage& response, std::string_view requestMethod,
                                           std::string* error) {
    int status = response.statusCode();
    // The framing is checked even where no body follows, so that a confused peer is noticed.
    auto framing = declaredFraming(response, true, error);
    if (!framing) return std::nullopt;
    // For these cases no body follows, even though the headers were validated above and might
    // announce one.
    if (equalsIgnoringCase(requestMethod, "HEAD") || (status >= 100 && status < 200) || status == 204 ||
        status == 304)
        return BodyFraming{};
    return framing;
}

std::optional<BodyFraming> requestFraming(const HttpMessage& request, std::string* error) {
    return declaredFraming(request, false, error);
}

// ---------------------------------------------------------------- ChunkedDecoder

bool ChunkedDecoder::fail(std::string why) {
    state_ = State::Failed;
    error_ = std::move(why);
    return false;
}

bool ChunkedDecoder::takeLine(std::span<const std::uint8_t> input, std::size_t& at, std::string& line,
                              bool& complete) {
    // A line split across calls keeps accumulating in the caller's string, which `decode` passes
    // as `line_`. The string is cleared only once a full line has been used.
    complete = false;
    while (at < input.size()) {
        char c = static_cast<char>(input[at++]);
        if (c == '\n') {
            // Both CRLF and bare LF end a line; only one CR right before the LF is removed.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            complete = true;
            return true;
        }
        line += c;
        // A `false` return comes only from this limit; an incomplete line returns `true` with
        // `complete` still false.
        if (line.size() > kMaxLine) return fail("chunk line too long");
    }
    return true;
}

bool ChunkedDecoder::sizeLine(const std::string& line) {
    std::string_view text = line;
    auto semicolon = text.find(';');  // chunk extensions are ignored
    std::string_view digits = trimmed(text.substr(0, semicolon));
    std::uint64_t size = 0;
    // The size is parsed as hex, so "1a;name=val" gives 26; uppercase digits such as "1A" also
    // parse.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        digits.front() == '+' || digits.front() == '-')
        return fail("malformed chunk size: " + line.substr(0, 40));
    remaining_ = size;
    // A zero size marks the last chunk: no data follows, only optional trailer lines and a blank
    // line.
    state_ = size == 0 ? State::Trailer : State::Data;
    return true;
}

bool ChunkedDecoder::trailerLine(const std::string& line) {
    // The blank line after the trailers ends the whole chunked body.
    if (line.empty()) {
        state_ = State::Done;
        return true;
    }
    trailerBytes_ += line.size();
    // Trailers share the head limits, counting bytes of field lines (without line breaks) and the
    // number of fields.
    if (trailerBytes_ > HttpHeadParser::kMaxHeadBytes || trailers_.size() >= HttpHeadParser::kMaxFields)
        return fail("trailers too large");
    auto colon = line.find(':');
    std::string_view name = std::string_view(line).substr(0, colon);
    if (colon == std::string::npos || !HttpMessage::isToken(name)) return fail("malformed trailer field");
    trailers_.push_back({std::string(name), std::string(trimmed(std::string_view(line).substr(colon + 1)))});
    return true;
}

std::size_t ChunkedDecoder::decode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
    std::size_t at = 0;
    // The loop stops at Done, so bytes after the body stay unconsumed for the caller. It also
    // stops at Failed, leaving `at` at the point of error.
    while (at < input.size() && state_ != State::Done && state_ != State::Failed) {
        switch (state_) {
            case State::Data: {
                // As much of the current chunk as this input holds is copied. `remaining_` carries
                // the rest into the next call.
                std::size_t take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input.size() - at));
                out.insert(out.end(), input.begin() + at, input.begin() + at + take);
                at += take;
                remaining_ -= take;
                // The data of a chunk must be followed by an empty line (its CRLF) before the next
                // size line.
                if (remaining_ == 0) state_ = State::DataEnd;
                break;
            }
            case State::Size:
            case State::DataEnd:
            case State::Trailer: {
                bool complete = false;
                // An incomplete line consumed all remaining input into `line_`, so the loop ends
                // and the next call resumes it.
                if (!takeLine(input, at, line_, complete) || !complete) break;
                // The moved-from `line_` is cleared explicitly so the next line starts empty.
                std::string line = std::move(line_);
                line_.clear();
                if (state_ == State::Size)
                    sizeLine(line);
                else if (state_ == State::Trailer)
                    trailerLine(line);
                else if (!line.empty())
                    fail("chunk data longer than its size");
                else
                    state_ = State::Size;
                break;
            }
            default:
                break;
        }
    }
    return at;
}

// Writes the size in lowercase hex followed by CRLF, so 26 gives "1a\r\n" and 0 gives "0\r\n".
std::string chunkHeader(std::size_t size) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, size, 16);
    (void)ec;
    return std::string(buffer, end) + "\r\n";
}

}  // namespace platform::net
