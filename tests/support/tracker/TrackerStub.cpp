/*
 * Serves the feedback client's tracker API from memory. The constructor hooks handle into the
 * server's fallback. handle applies the scripted fault under mutex_ and otherwise passes the
 * request to answer, which checks path, query, request id header and multipart layout before
 * routing to create, comment or updates. Each failed check goes through reject, which records it
 * in problems_ and answers 400. Issues, the fault and the held count are shared with the test
 * thread through accessors that take the same mutex, and waitUntilHeld sleeps on heldChanged_
 * until Slow has held enough uploads.
 */
#include "support/tracker/TrackerStub.h"

#include "feedback/JsonCoding.h"
#include "net/Url.h"
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>

namespace testsupport {

namespace {

// Appended to the normalised basePath_: with basePath "/" the routes are
// "/rest/mconnect/1.0/issue/create", ".../comment/KEY" and ".../updates".
constexpr std::string_view kApiPath = "rest/mconnect/1.0/issue/";

// Splits the text after '?' into percent-unescaped pairs: "/x?project=QAX&apikey=a%20b" gives
// project "QAX" and apikey "a b". Pairs without '=' are dropped, a repeated key keeps its last
// value, and a target without '?' gives an empty map.
std::map<std::string, std::string> queryOf(const std::string& target) {
    std::map<std::string, std::string> query;
    const auto at = target.find('?');
    if (at == std::string::npos) return query;
    std::string rest = target.substr(at + 1);
    std::size_t start = 0;
    // The loop runs while start <= size, so the last pair, which has no '&' after it, is still
    // read. A trailing "a=1&" yields an empty pair that has no '=' and is skipped.
    while (start <= rest.size()) {
        auto end = rest.find('&', start);
        if (end == std::string::npos) end = rest.size();
        const auto pair = rest.substr(start, end - start);
        const auto equals = pair.find('=');
        if (equals != std::string::npos)
            query[platform::net::percentUnescape(pair.substr(0, equals))] =
                platform::net::percentUnescape(pair.substr(equals + 1));
        start = end + 1;
    }
    return query;
}

// Reads a quoted parameter from a Content-Disposition value: for 'form-data; name="issue";
// filename="issue.json"' and the name "filename" it gives "issue.json". It gives "" when the
// parameter is absent.
std::string headerParameter(const std::string& header, const std::string& name) {
    const auto at = header.find(name + "=\"");
    if (at == std::string::npos) return "";
    // Skips the name, the '=' and the opening quote.
    const auto start = at + name.size() + 2;
    return header.substr(start, header.find('"', start) - start);
}

}  // namespace

TrackerStub::TrackerStub(LoopbackHttpServer& server, std::string project, std::string apiKey,
                         std::string basePath)
    : server_(server),
      project_(std::move(project)),
      apiKey_(std::move(apiKey)),
      basePath_(std::move(basePath)) {
    // Makes the base path end in '/', so "" becomes "/" and "/jira" becomes "/jira/"; answer
    // relies on this when it appends kApiPath.
    if (basePath_.empty() || basePath_.back() != '/') basePath_ += "/";
    // The callback captures this, so the stub must outlive any request the server can still pass
    // to it.
    server_.setFallback([this](const RecordedRequest& request) { return handle(request); });
}

void TrackerStub::setFault(Fault fault, std::shared_ptr<ResponseGate> gate) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
    gate_ = std::move(gate);
    // held_ restarts at zero so that waitUntilHeld counts only the uploads held under the new
    // fault.
    held_ = 0;
}

bool TrackerStub::addComment(const std::string& key, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& issue : issues_)
        if (issue.key == key) {
            // Staff comments carry username "tracker", systemUser false and an empty uuid. They
            // therefore never match a client request id in comment. Moving updated forward makes
            // the next updates poll report the issue.
            issue.comments.push_back({"tracker", text, nowMillis(), false, ""});
            issue.updated = nowMillis();
            return true;
        }
    return false;
}

std::vector<TrackerStub::Issue> TrackerStub::issues() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, so the caller can read it while the server thread keeps
    // adding issues.
    return issues_;
}

std::vector<std::string> TrackerStub::problems() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return problems_;
}

std::int64_t TrackerStub::nowMillis() {
    // Milliseconds since the epoch of platform::Clock's current date. It is used for created,
    // updated, comment dates and the sinceMillis that updates hands back.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               platform::Clock::currentDate().time_since_epoch())
        .count();
}

// Takes the boundary from Content-Type, then walks the body one delimiter at a time. Each part's
// headers run to the first blank line, and its body runs to the CRLF before the next delimiter. A
// part without a blank line or a following delimiter ends the walk, keeping the parts read so far.
std::vector<TrackerStub::Part> TrackerStub::multipartParts(const RecordedRequest& request) {
    std::vector<Part> parts;
    const auto type = request.header("Content-Type").value_or("");
    const auto at = type.find("boundary=");
    if (type.rfind("multipart/form-data", 0) != 0 || at == std::string::npos) return parts;
    // 9 is the length of "boundary=", so the boundary is the rest of the header. A quoted value
    // keeps only what lies between the quotes.
    std::string boundary = type.substr(at + 9);
    if (!boundary.empty() && boundary.front() == '"')
        boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    const std::string body = request.bodyText();
    const std::string delimiter = "--" + boundary;
    std::size_t position = body.find(delimiter);
    while (position != std::string::npos) {
        position += delimiter.size();
        // A "--" right after a delimiter marks the closing delimiter.
        if (body.compare(position, 2, "--") == 0) break;
        // Skips the rest of the delimiter line to reach the first header line of the part.
        position = body.find("\r\n", position) + 2;
        const auto headEnd = body.find("\r\n\r\n", position);
        const auto next = body.find("\r\n" + delimiter, headEnd);
        if (headEnd == std::string::npos || next == std::string::npos) break;
        Part part;
        std::size_t line = position;
        while (line < headEnd) {
            auto end = body.find("\r\n", line);
            if (end > headEnd) end = headEnd;
            const auto field = body.substr(line, end - line);
            const auto colon = field.find(':');
            const auto name = field.substr(0, colon);
            // A header line without a colon gets an empty value, and leading spaces after the
            // colon are trimmed.
            auto value = colon == std::string::npos ? "" : field.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            // Header names are compared without regard to case; any other header is ignored.
            if (platform::net::asciiLowercase(name) == "content-disposition") {
                part.name = headerParameter(value, "name");
                part.fileName = headerParameter(value, "filename");
            } else if (platform::net::asciiLowercase(name) == "content-type") {
                part.contentType = value;
            }
            line = end + 2;
        }
        // +4 skips the blank line, and the body stops before the CRLF that precedes the next
        // delimiter.
        part.body = body.substr(headEnd + 4, next - headEnd - 4);
        parts.push_back(std::move(part));
        // +2 leaves position on the next delimiter, which the loop head then steps over.
        position = next + 2;
    }
    return parts;
}

// Callers hold mutex_ because every caller runs inside handle, and problems() reads problems_
// under the same lock.
HttpResponse TrackerStub::reject(std::string problem) {
    problems_.push_back(problem);
    return HttpResponse::text(400, problem + "\n");
}

// While any fault other than None or Slow is set, requests are answered without being checked or
// stored. Slow passes GET requests to answer untouched.
HttpResponse TrackerStub::handle(const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (fault_) {
        case Fault::None:
            break;
        case Fault::ServerError:
            return HttpResponse::text(500, "tracker down\n");
        case Fault::NotFound:
            return HttpResponse::text(404, "not found\n");
        case Fault::Refused:
            return HttpResponse::text(400, "refused\n");
        case Fault::Null:
            return HttpResponse::text(200, "null", "application/json");
        case Fault::Html:
            return HttpResponse::text(200, "<html><body>Sign in to use this network</body></html>",
                                      "text/html");
        case Fault::Reset: {
            HttpResponse response;
            response.reset = true;
            return response;
        }
        case Fault::Hold: {
            auto response = HttpResponse::text(200, "{}", "application/json");
            response.hold = gate_;
            return response;
        }
        case Fault::Slow:
            if (request.method == "POST") {
                // Taken as usual; only its answer is late.
                auto response = answer(request);
                response.hold = gate_;
                // The count is raised under the lock and waiters are woken before the answer
                // leaves. So waitUntilHeld(n) returns once the nth upload has already been stored.
                ++held_;
                heldChanged_.notify_all();
                return response;
            }
            break;
    }
    return answer(request);
}

// Returns the predicate's final value: true as soon as held_ reaches count, false if 20 seconds
// pass first. A count of 0 returns true at once.
bool TrackerStub::waitUntilHeld(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A bound for a client that never sends, not a pause: the wait ends as soon as the upload is in.
    return heldChanged_.wait_for(lock, std::chrono::seconds(20), [&] { return held_ >= count; });
}

// Checks run in a fixed order and the first failure wins: path prefix, project and apikey, method,
// request id header, multipart layout, then route. A path outside the prefix gets 404 without
// being recorded. A GET to create is therefore reported as "create wants POST".
HttpResponse TrackerStub::answer(const RecordedRequest& request) {
    const auto path = request.path();
    const std::string prefix = basePath_ + std::string(kApiPath);
    if (path.rfind(prefix, 0) != 0) return HttpResponse::text(404, "not found\n");
    const auto rest = path.substr(prefix.size());
    auto query = queryOf(request.target);
    // operator[] inserts "" for a missing key, so a request without a project is reported as wrong
    // project "".
    if (query["project"] != project_) return reject("wrong project \"" + query["project"] + "\"");
    if (query["apikey"] != apiKey_) return reject("wrong apikey");
    if (rest == "updates") {
        if (request.method != "GET") return reject("updates wants GET");
        return updates(request);
    }
    if (request.method != "POST") return reject(rest + " wants POST");
    // The header must be present and start with "fc-". create and comment dereference it without
    // checking again.
    if (!request.header("-x-fc-requestid") || request.header("-x-fc-requestid")->rfind("fc-", 0) != 0)
        return reject("no -x-fc-requestid");
    auto parts = multipartParts(request);
    // Only parts[0] is pinned by name, file name and type. Later parts just need a file name and a
    // type.
    if (parts.empty() || parts[0].name != "issue" || parts[0].fileName != "issue.json" ||
        parts[0].contentType != "application/json")
        return reject("the first part is not issue.json");
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const auto& part = parts[i];
        if (part.fileName.empty() || part.contentType.empty())
            return reject("part " + part.name + " without a file name or type");
    }
    if (rest == "create") return create(request, parts);
    // 8 is the length of "comment/", and the key is percent-unescaped, so "comment/QAX-1" targets
    // issue QAX-1. Any other POST path under the API gets 404.
    if (rest.rfind("comment/", 0) == 0)
        return comment(request, platform::net::percentUnescape(rest.substr(8)), parts);
    return HttpResponse::text(404, "not found\n");
}

HttpResponse TrackerStub::create(const RecordedRequest& request, const std::vector<Part>& parts) {
    // Only a JSON object is accepted; text that does not parse is rejected as well.
    auto json = JSONValue(parts[0].body);
    if (!json || !json->isDictionary()) return reject("issue.json is not a JSON object");
    // A creation retried after its answer was lost: the issue made the first time, not a second one.
    const std::string requestId = *request.header("-x-fc-requestid");
    // The match is by request id before anything else is read. A retry therefore returns the first
    // issue even if the resent issue.json differs.
    for (const auto& made : issues_)
        if (made.requestId == requestId)
            return HttpResponse::text(200, issueJson(made, false), "application/json");
    Issue issue;
    // Keys count from 1 in creation order: with project "QAX" and two issues already made, this
    // one is "QAX-3".
    issue.key = project_ + "-" + std::to_string(issues_.size() + 1);
    issue.installation = (*json)["uuid"].toString().value_or("");
    // The rejection comes before push_back, so an issue.json without a uuid leaves issues_
    // unchanged.
    if (issue.installation.empty()) return reject("issue.json without uuid");
    issue.requestId = *request.header("-x-fc-requestid");
    issue.summary = (*json)["summary"].toString().value_or("");
    issue.description = (*json)["description"].toString().value_or("");
    issue.type = (*json)["type"].toString().value_or("");
    issue.created = issue.updated = nowMillis();
    issue.parts = parts;
    issues_.push_back(issue);
    return HttpResponse::text(200, issueJson(issue, false), "application/json");
}

HttpResponse TrackerStub::comment(const RecordedRequest& request, const std::string& key,
                                  const std::vector<Part>& parts) {
    // Only "description" of issue.json becomes the reply's text.
    auto json = JSONValue(parts[0].body);
    if (!json || !json->isDictionary()) return reject("issue.json is not a JSON object");
    const std::string requestId = *request.header("-x-fc-requestid");
    // The issue is found by a linear search on key. An unknown key falls out of the loop to a 404
    // that is not recorded as a problem.
    for (auto& issue : issues_) {
        if (issue.key != key) continue;
        // A reply retried after its answer was lost is answered with the comment it made.
        auto same = std::find_if(issue.comments.begin(), issue.comments.end(),
                                 [&](const Comment& made) { return made.uuid == requestId; });
        // A new reply is stored with systemUser true, username "trackerconnectuser" and the
        // request id as uuid. It moves the issue's updated time to the reply's date.
        if (same == issue.comments.end()) {
            issue.comments.push_back({"trackerconnectuser", (*json)["description"].toString().value_or(""),
                                      nowMillis(), true, requestId});
            same = std::prev(issue.comments.end());
            issue.updated = same->date;
        }
        const Comment& comment = *same;
        // The answer is built from the stored comment, so a retry gets back the original text and
        // date.
        platform::Value::Dictionary answer;
        answer["username"] = platform::Value(comment.username);
        answer["text"] = platform::Value(comment.text);
        answer["date"] = platform::Value(static_cast<long long>(comment.date));
        answer["systemUser"] = platform::Value(true);
        answer["uuid"] = platform::Value(comment.uuid);
        answer["issueKey"] = platform::Value(key);
        return HttpResponse::text(200, *JSONRepresentation(platform::Value(answer)), "application/json");
    }
    return HttpResponse::text(404, "no issue " + key + "\n");
}

// Lists every issue of the installation, with comments, but only when at least one was updated
// after sinceMillis. With since 1000 and issues updated at 900 and 1200, both are listed; if both
// were at 900, none would be. The answer's sinceMillis is the current time, for the next poll.
HttpResponse TrackerStub::updates(const RecordedRequest& request) {
    auto query = queryOf(request.target);
    if (query["uuid"].empty()) return reject("updates without uuid");
    // Presence is checked with find because operator[] would insert an empty value. An empty value
    // would then fail stoll below.
    if (query.find("sinceMillis") == query.end()) return reject("updates without sinceMillis");
    std::int64_t since = 0;
    try {
        // std::stoll throws on text that does not start with a number and on out-of-range values.
        // "12abc" is read as 12.
        since = std::stoll(query["sinceMillis"]);
    } catch (...) {
        return reject("sinceMillis is not a number");
    }
    bool changed = false;
    std::string list;
    for (const auto& issue : issues_) {
        if (issue.installation != query["uuid"]) continue;
        changed = changed || issue.updated > since;
        if (!list.empty()) list += ",";
        list += issueJson(issue, true);
    }
    if (!changed) list.clear();
    return HttpResponse::text(
        200, R"({"sinceMillis":)" + std::to_string(nowMillis()) + R"(,"issuesWithComments":[)" + list + "]}",
        "application/json");
}

// "uuid" carries the creating upload's request id, not the installation. summary falls back to
// description when it is empty, and hasUpdates is true once the issue has any comment. Comments
// are listed only when withComments is set, as updates asks.
std::string TrackerStub::issueJson(const Issue& issue, bool withComments) const {
    platform::Value::Dictionary object;
    object["key"] = platform::Value(issue.key);
    object["uuid"] = platform::Value(issue.requestId);
    object["status"] = platform::Value("Open");
    object["summary"] = platform::Value(issue.summary.empty() ? issue.description : issue.summary);
    object["description"] = platform::Value(issue.description);
    object["dateCreated"] = platform::Value(static_cast<long long>(issue.created));
    object["dateUpdated"] = platform::Value(static_cast<long long>(issue.updated));
    object["hasUpdates"] = platform::Value(issue.comments.size() > 0);
    if (withComments) {
        platform::Value::Array comments;
        for (const auto& comment : issue.comments) {
            platform::Value::Dictionary c;
            c["username"] = platform::Value(comment.username);
            c["text"] = platform::Value(comment.text);
            c["date"] = platform::Value(static_cast<long long>(comment.date));
            c["systemUser"] = platform::Value(comment.systemUser);
            c["uuid"] = platform::Value(comment.uuid);
            comments.emplace_back(std::move(c));
        }
        object["comments"] = platform::Value(std::move(comments));
    }
    return *JSONRepresentation(platform::Value(object));
}

}  // namespace testsupport
