// Costs of whole requests on loopback: asynchronous requests through the shared queue and the
// network thread on kept-alive connections (requests per second, callbacks included), one small
// synchronous GET (its median), and a 100 MB download to a file (throughput, and the growth of the
// process's peak memory, which the body's chunks bound).
#include "http/HttpRequest.h"
#include "platform/RunLoop.h"
#include "support/TempHome.h"
#include "support/net/LoopbackHttpServer.h"

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

using testsupport::HttpResponse;
using testsupport::LoopbackHttpServer;

namespace {

// Shared loopback server, created on first use and reused by every benchmark in this file. Its
// lifetime is raised to an hour and its connection limit to a million.
struct Server {
    testsupport::TempHome home;
    std::unique_ptr<LoopbackHttpServer> http;

    Server() {
        LoopbackHttpServer::Options options;
        options.limits.lifetime = std::chrono::seconds(3600);
        options.limits.maxConnections = 1000000;
        options.wake = nullptr;
        http = std::make_unique<LoopbackHttpServer>(options);
        // The single route: a GET of /rate answers 200 with a 26-byte text body.
        http->on("GET", "/rate", [](const testsupport::RecordedRequest&) {
            return HttpResponse::text(200, "EUR USD 1.0842 2024-05-01\n");
        });
    }

    static Server& shared() {
        static Server server;
        return server;
    }
};

// A server that answers one GET with size bytes made on the fly, so that its own memory stays small.
class StreamingServer {
public:
    // sin_port is left zero by value-initialization, so bind takes a free port. getsockname then
    // reads that port back. The thread starts only after port_ is set, and the backlog of 1
    // matches the single client served.
    explicit StreamingServer(std::uint64_t size) : size_(size) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listen_, 1);
        socklen_t length = sizeof address;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // join blocks until serve returns, that is, until one client has connected and its body has
    // been sent or the send failed.
    ~StreamingServer() {
        thread_.join();
        ::close(listen_);
    }
    int port() const { return port_; }

private:
    // Reads the request head a byte at a time up to the blank line and ignores its content. It
    // then sends a head with Content-Length and Connection: close, followed by the body in 64 KiB
    // blocks.
    void serve() {
        int fd = ::accept(listen_, nullptr, nullptr);
        std::string head;
        char byte;
        while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &byte, 1) == 1) head += byte;
        std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size_) + "\r\nConnection: close\r\n\r\n";
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        std::vector<char> block(65536, 'x');
        for (std::uint64_t sent = 0; sent < size_;) {
            // The last block is trimmed to what remains. For 100 << 20 = 104,857,600 bytes, that
            // is exactly 1,600 full blocks.
            auto count = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size_ - sent));
            // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. The loop
            // then stops.
            ssize_t n = ::send(fd, block.data(), count, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::uint64_t>(n);
        }
        ::close(fd);
    }

    std::uint64_t size_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Reads VmHWM, the peak resident size in kB. stol skips the leading spaces and stops at " kB".
// Returns 0 when the line is absent.
long peakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void resetPeakResident() {
    // On Linux, writing 5 to clear_refs resets the peak resident mark to the current resident
    // size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_AsynchronousRequestsKeptAlive(benchmark::State& state) {
    auto& server = Server::shared();
    auto url = platform::net::Url::parse(server.http->url("/rate"));
    // Arg(100) gives batches of 100 concurrent requests.
    const int batch = static_cast<int>(state.range(0));
    std::int64_t requests = 0;
    for (auto _ : state) {
        // Completion and failure both count, so the run loop stops even when requests fail.
        // running keeps every request alive until then.
        int finished = 0;
        std::vector<std::shared_ptr<HttpRequest>> running;
        for (int i = 0; i < batch; ++i) {
            auto request = HttpRequest::requestWithURL(url);
            request->setCompletionBlock([&finished] { ++finished; });
            request->setFailedBlock([&finished] { ++finished; });
            request->startAsynchronous();
            running.push_back(std::move(request));
        }
        platform::RunLoop::main().runUntil([&] { return finished == batch; });
        requests += batch;
    }
    state.SetItemsProcessed(requests);
    // kIsRate divides the total by elapsed time, giving requests per second.
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AsynchronousRequestsKeptAlive)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SmallSynchronousGet(benchmark::State& state) {
    auto& server = Server::shared();
    auto url = platform::net::Url::parse(server.http->url("/rate"));
    std::vector<double> micros;
    for (auto _ : state) {
        auto began = std::chrono::steady_clock::now();
        auto request = HttpRequest::requestWithURL(url);
        request->startSynchronous();
        benchmark::DoNotOptimize(request->responseStatusCode());
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
        // Gives the main run loop one pass after each request, outside the span recorded in
        // micros.
        platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
    }
    // nth_element puts the element at index size / 2 in its sorted place. For 10 samples that is
    // index 5, the sixth smallest.
    std::nth_element(micros.begin(), micros.begin() + static_cast<std::ptrdiff_t>(micros.size() / 2),
                     micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
}
BENCHMARK(BM_SmallSynchronousGet)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DownloadToFile(benchmark::State& state) {
    const auto size = static_cast<std::uint64_t>(state.range(0));
    auto& server = Server::shared();
    auto destination = server.home.path() / "download.bin";
    long peakGrowth = 0;
    for (auto _ : state) {
        // A new server per iteration, since each serves one connection only.
        StreamingServer source(size);
        // The mark is reset before reading the baseline, so growth reflects only this download.
        // peakGrowth keeps the largest growth over all iterations.
        resetPeakResident();
        long before = peakResidentKilobytes();
        auto request =
            HttpRequest::requestWithURL("http://127.0.0.1:" + std::to_string(source.port()) + "/big");
        request->setDownloadDestinationPath(destination.string());
        request->startSynchronous();
        peakGrowth = std::max(peakGrowth, peakResidentKilobytes() - before);
        if (request->error() || std::filesystem::file_size(destination) != size)
            state.SkipWithError("the download failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["peak_memory_growth_kB"] = static_cast<double>(peakGrowth);
}
// 100 << 20 is 104,857,600 bytes, downloaded three times.
BENCHMARK(BM_DownloadToFile)->Arg(100 << 20)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
