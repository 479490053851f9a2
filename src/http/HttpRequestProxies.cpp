// The proxy a request goes through: the one the caller set, else the machine's settings for its URL
// (platform::net::SystemProxySettings), which may name a PAC script. The script is fetched from a
// file or over HTTP (a request of its own, which the shared queue makes room for) and run by
// platform::net::PacEvaluator, in a sandboxed child. A script that cannot be fetched, read in time,
// decoded or run leaves the request without a proxy; the request still starts.
#include "http/HttpRequestInternal.h"

#include "net/PacEvaluator.h"
#include "net/SystemProxySettings.h"

using platform::net::ProxyEntry;
using platform::net::StreamEvent;
using platform::net::Url;
using namespace httprequest;

// The in-flight fetch of a PAC script. fetchPACFile sets either request (an http or https script)
// or file (a file script), never both. For a file script, data collects the bytes read so far and
// timeOut is the timer that cuts a slow read short.
struct HttpPacFetch {
    std::shared_ptr<HttpRequest> request;              // the download of an http(s) script
    std::unique_ptr<platform::net::InputStream> file;  // the read of a file script
    std::optional<HttpData> data;
    std::shared_ptr<platform::Timer> timeOut;
};

namespace {

// At most this many bytes are read per turn of the loop. handlePACFileEvent then posts itself
// again, so a large script is read over several turns rather than in one blocking loop.
constexpr std::size_t kPACFileChunk = 16384;

// Widens or narrows the shared queue by change, never below 1: at width 1, a change of -1 leaves
// 1. The read and the set happen under connectionsLock, so two requests adjusting at once cannot
// overwrite each other's change.
void adjustSharedQueueWidth(int change) {
    auto& queue = HttpRequest::sharedQueue();
    std::lock_guard<std::recursive_mutex> connections(classState().connectionsLock);
    queue.setMaxConcurrentOperationCount(std::max(1, queue.maxConcurrentOperationCount() + change));
}

}  // namespace

// Returns true when the request may go on at once. Returns false when the request was handed to a
// PAC fetch, which calls startRequest itself later, or when it has already failed. A PAC download
// itself, and a request with a proxy host or port already set, skip the lookup, so a PAC download
// never looks for a PAC.
bool HttpRequest::configureProxies() {
    if (isPACFileRequest_ || !proxyHost().empty() || proxyPort_ != 0) return true;
    if (PACurl()) {
        fetchPACFile();
        return false;
    }
    // Only the first entry of the machine's list is ever used, here and below.
    auto proxies = platform::net::SystemProxySettings::current().proxiesForURL(*url());
    if (proxies && !proxies->empty() && proxies->front().type == ProxyEntry::Type::AutoConfigurationURL) {
        setPACurl(Url::parse(proxies->front().autoConfigurationURL));
        fetchPACFile();
        return false;
    }
    // No list at all means the settings could not be read, and the request fails. An empty list
    // means a direct connection.
    if (!proxies) {
        readStream_.reset();
        failWithError(requestError(RequestErrorInternal,
                                   "Unable to obtain information on proxy servers needed for request"));
        return false;
    }
    if (proxies->empty()) return true;
    const ProxyEntry& first = proxies->front();
    setProxyHost(first.host);
    proxyPort_ = first.port;
    setProxyType(std::string(first.typeName()));
    return true;
}

// The path is chosen by the lowercased scheme of the script URL. A file script is read on the
// request's loop, and an http(s) script is fetched by a request of its own. Any other scheme, or
// no PAC URL, starts the request with no proxy.
void HttpRequest::fetchPACFile() {
    auto script = PACurl();
    std::string scheme = script ? lowercase(script->scheme()) : std::string();
    if (scheme == "file") {
        pacFetch_ = std::make_shared<HttpPacFetch>();
        pacFetch_->file = platform::net::InputStream::withFile(script->path());
        std::weak_ptr<HttpRequest> weak = sharedFromThis();
        // The timer is set only for a positive timeout. When it fires, the read ends as an error,
        // so startRequest still runs.
        if (timeOutSeconds() > 0)
            pacFetch_->timeOut = requestLoop().performAfterDelay(
                std::chrono::duration_cast<platform::Clock::duration>(
                    std::chrono::duration<double>(timeOutSeconds())),
                [weak] {
                    if (auto request = weak.lock()) request->timeOutPACRead();
                },
                this, runLoopMode_);
        // The outcome of open is posted to the loop rather than handled here. The first read
        // therefore happens on the request's loop and in its mode, like every later chunk.
        bool opened = pacFetch_->file->open();
        requestLoop().perform(
            [weak, opened] {
                if (auto request = weak.lock())
                    request->handlePACFileEvent(opened ? StreamEvent::HasBytesAvailable
                                                       : StreamEvent::ErrorOccurred);
            },
            runLoopMode_);
        return;
    }
    if (scheme != "http" && scheme != "https") {
        startRequest();
        return;
    }

    auto download = HttpRequest::requestWithURL(*script);
    download->setIsPACFileRequest(true);
    download->setTimeOutSeconds(timeOutSeconds());
    // A synchronous request runs the download to its end on this thread, then starts. A failed
    // download only leaves the request without a proxy.
    if (synchronous_) {
        download->startSynchronous();
        if (!download->error())
            if (auto text = download->responseString()) runPACScript(*text);
        startRequest();
        return;
    }
    pacFetch_ = std::make_shared<HttpPacFetch>();
    pacFetch_->request = download;
    download->setQueuePriority(platform::QueuePriority::High);
    auto self = sharedFromThis();
    std::weak_ptr<HttpRequest> weakDownload = download;
    // The block holds this request strongly, so it lives until the download ends, but holds the
    // download weakly, since the block is stored on the download itself. Success and failure share
    // the block, and finishedDownloadingPACFile checks the error.
    auto finished = [self, weakDownload] {
        if (auto done = weakDownload.lock()) self->finishedDownloadingPACFile(*done);
    };
    download->setCompletionBlock(finished);
    download->setFailedBlock(finished);
    // This request holds its place in the shared queue while it waits: the download gets one more.
    adjustSharedQueueWidth(+1);
    download->startAsynchronous();
}

void HttpRequest::finishedDownloadingPACFile(HttpRequest& pacRequest) {
    auto self = sharedFromThis();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    if (!pacRequest.error())
        if (auto text = pacRequest.responseString()) runPACScript(*text);
    // This gives back the queue slot that fetchPACFile added before starting the download.
    adjustSharedQueueWidth(-1);
    if (pacFetch_) pacFetch_->request.reset();
    startRequest();
}

// Each HasBytesAvailable reads one chunk and posts itself again. Once the fetch has ended, the
// file is gone and later calls return at once, so a timer firing after the end, or an event queued
// before it, does nothing.
void HttpRequest::handlePACFileEvent(StreamEvent event) {
    auto self = sharedFromThis();
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    if (!pacFetch_ || !pacFetch_->file) return;
    if (event == StreamEvent::HasBytesAvailable) {
        if (!pacFetch_->data) pacFetch_->data.emplace();
        std::uint8_t chunk[kPACFileChunk];
        long count = pacFetch_->file->read(chunk);
        if (count > 0) {
            pacFetch_->data->insert(pacFetch_->data->end(), chunk, chunk + count);
            std::weak_ptr<HttpRequest> weak = self;
            requestLoop().perform(
                [weak] {
                    if (auto request = weak.lock())
                        request->handlePACFileEvent(StreamEvent::HasBytesAvailable);
                },
                runLoopMode_);
            return;
        }
        // A read of 0 bytes is the end of the file, and a negative count is an error.
        event = count == 0 ? StreamEvent::EndEncountered : StreamEvent::ErrorOccurred;
    }
    // End, error and timeout all arrive here: the timer is stopped and the file closed. The script
    // runs only after a clean end. Its bytes are decoded as UTF-8 first, then as ISO Latin 1.
    if (pacFetch_->timeOut) pacFetch_->timeOut->invalidate();
    pacFetch_->file->close();
    pacFetch_->file.reset();
    if (event == StreamEvent::EndEncountered && pacFetch_->data) {
        auto text = platform::StringEncodings::decode(*pacFetch_->data, platform::kUTF8StringEncoding);
        if (!text)
            text = platform::StringEncodings::decode(*pacFetch_->data, platform::kISOLatin1StringEncoding);
        if (text) runPACScript(*text);
    }
    pacFetch_->data.reset();
    startRequest();
}

void HttpRequest::timeOutPACRead() {
    handlePACFileEvent(StreamEvent::ErrorOccurred);
}

// The script is evaluated with the request's own timeout as its time limit. The first proxy it
// returns is applied. No result, or an empty list, leaves the proxy settings as they were.
void HttpRequest::runPACScript(const std::string& script) {
    auto target = url();
    if (!target) return;
    auto limit = std::chrono::duration_cast<platform::Clock::duration>(
        std::chrono::duration<double>(timeOutSeconds()));
    auto proxies = platform::net::PacEvaluator::proxiesForScript(script, *target, limit);
    if (!proxies || proxies->empty()) return;
    const ProxyEntry& first = proxies->front();
    setProxyHost(first.host);
    proxyPort_ = first.port;
    setProxyType(std::string(first.typeName()));
}
