/*
 * Builds a platform::ui::WebLoader whose lambda answers each web view request with an asynchronous
 * HttpRequest. It copies the method, headers and any body onto a new request, attaches completion
 * and failure blocks, holds a strong reference in the static inFlight set and starts the request.
 * When the request finishes, a block turns it into a WebResponse or a platform::Error. The block
 * then schedules the request's removal from the set on the main run loop and calls the caller's
 * completion.
 */
#include "http/ui/HttpWebLoader.h"

#include "http/HttpRequest.h"
#include "platform/RunLoop.h"

#include <memory>
#include <set>

namespace {

using platform::ui::WebResponse;

// Requests in flight, kept here until they answer (on the main thread).
std::set<std::shared_ptr<HttpRequest>>& inFlight() {
    static std::set<std::shared_ptr<HttpRequest>> requests;
    return requests;
}

// A request is let go on the main loop's next pass, not inside its own callback.
void release(const std::shared_ptr<HttpRequest>& request) {
    platform::RunLoop::main().perform([request] { inFlight().erase(request); });
}

}  // namespace

platform::ui::WebLoader makeHttpWebLoader() {
    return [](const platform::ui::WebRequest& request,
              std::function<void(std::variant<WebResponse, platform::Error>)> completion) {
        auto http = HttpRequest::requestWithURL(request.url);
        http->setRequestMethod(request.method);
        for (const auto& [name, value] : request.headers) http->addRequestHeader(name, value);
        if (!request.body.empty())
            http->appendPostData(
                std::span(reinterpret_cast<const std::uint8_t*>(request.body.data()), request.body.size()));
        // The blocks capture only a weak pointer, so the strong reference in the inFlight set is
        // what keeps the request alive until release runs.
        std::weak_ptr<HttpRequest> weak = http;
        http->setCompletionBlock([weak, completion] {
            auto done = weak.lock();
            if (!done) return;
            WebResponse response;
            response.statusCode = done->responseStatusCode();
            if (auto url = done->url()) response.url = url->absoluteString();
            if (auto headers = done->responseHeaders()) {
                auto type = headers->find("Content-Type");
                if (type != headers->end()) response.contentType = type->second;
            }
            if (auto data = done->responseData()) response.body.assign(data->begin(), data->end());
            release(done);
            completion(std::move(response));
        });
        http->setFailedBlock([weak, completion] {
            auto failed = weak.lock();
            if (!failed) return;
            // A failure that carries no error object is still reported, as domain
            // HttpRequestErrorDomain with code 1.
            platform::Error error = failed->error().value_or(platform::Error("HttpRequestErrorDomain", 1));
            release(failed);
            completion(std::move(error));
        });
        inFlight().insert(http);
        http->startAsynchronous();
    };
}
