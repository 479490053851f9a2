// The issue tracker's stand-in on a LoopbackHttpServer: the create, comment and updates requests of
// the feedback client, checked (path and API version, "project", "apikey", "uuid", "sinceMillis",
// the "-x-fc-requestid" header, multipart names, file names, content types and order, the "issue"
// JSON), with the issues kept in memory. Every check that fails is recorded and answered with 400.
// Like a careful tracker it answers an upload whose request id it has seen with what it made then
// (a creation or a reply retried after its answer was lost makes nothing new). Scripted faults answer
// every request until cleared.
//
//     LoopbackHttpServer server;
//     TrackerStub tracker(server, "QAX", "key");
//     ... configure the client with tracker.baseUrl() ...
//     EXPECT_EQ(tracker.issues().at(0).summary, "hello");
#pragma once

#include "support/net/LoopbackHttpServer.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class TrackerStub {
public:
    // Hold holds every answer until gate opens; Slow takes the uploads (create, comment) as usual but
    // holds their answers, and answers the updates; Refused answers 400, as for an item it can never
    // take.
    enum class Fault { None, ServerError, NotFound, Null, Html, Reset, Hold, Slow, Refused };

    struct Comment {
        std::string username;
        std::string text;
        std::int64_t date = 0;  // milliseconds since 1970
        bool systemUser = false;
        std::string uuid;  // the client's request id, "" for the tracker's own comments
    };
    struct Part {
        std::string name;
        std::string fileName;
        std::string contentType;
        std::string body;
    };
    struct Issue {
        std::string key;           // "<project>-<n>"
        std::string installation;  // the "uuid" of the issue JSON
        std::string requestId;
        std::string summary;
        std::string description;
        std::string type;
        std::int64_t created = 0;
        std::int64_t updated = 0;
        std::vector<Comment> comments;
        std::vector<Part> parts;  // of the upload that created it
    };

    TrackerStub(LoopbackHttpServer& server, std::string project, std::string apiKey,
                std::string basePath = "/");

    std::string baseUrl() const { return server_.url(basePath_); }
    // Answers every request with fault until set back to None; Hold and Slow wait for gate.
    void setFault(Fault fault, std::shared_ptr<ResponseGate> gate = nullptr);
    // Waits until Slow has held count uploads since the fault was set (at most 20 seconds); false when
    // it has not.
    bool waitUntilHeld(std::size_t count = 1);
    // A comment by the tracker's staff; false for an unknown key.
    bool addComment(const std::string& key, const std::string& text);

    std::vector<Issue> issues() const;
    // Checks that failed, one line each.
    std::vector<std::string> problems() const;

    // The parts of a multipart/form-data body in order; empty when it is not one.
    static std::vector<Part> multipartParts(const RecordedRequest& request);

private:
    HttpResponse handle(const RecordedRequest& request);
    HttpResponse answer(const RecordedRequest& request);
    HttpResponse create(const RecordedRequest& request, const std::vector<Part>& parts);
    HttpResponse comment(const RecordedRequest& request, const std::string& key,
                         const std::vector<Part>& parts);
    HttpResponse updates(const RecordedRequest& request);
    HttpResponse reject(std::string problem);
    std::string issueJson(const Issue& issue, bool withComments) const;
    static std::int64_t nowMillis();

    LoopbackHttpServer& server_;
    std::string project_;
    std::string apiKey_;
    std::string basePath_;
    mutable std::mutex mutex_;
    Fault fault_ = Fault::None;
    std::shared_ptr<ResponseGate> gate_;
    std::size_t held_ = 0;  // uploads whose answers Slow held since the fault was set
    std::condition_variable heldChanged_;
    std::vector<Issue> issues_;
    std::vector<std::string> problems_;
};

}  // namespace testsupport
