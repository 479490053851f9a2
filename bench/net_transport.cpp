// Costs of the network layer on loopback: GETs on one kept-alive connection (plain and TLS), new TLS
// connections (handshake and one GET), decoding of the chunked transfer coding, and inflation of
// gzip bodies through HttpDataDecompressor against zlib called directly.
#include "http/HttpDataCompression.h"
#include "net/HttpParsing.h"
#include "net/HttpReadStream.h"
#include "platform/RunLoop.h"
#include "platform/Zlib.h"
#include "support/TempHome.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/net/TestCertificateAuthority.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

using namespace platform::net;
using testsupport::HttpResponse;
using testsupport::LoopbackHttpServer;

namespace {

// One server per kind for the whole run, trusted through a CA made for it.
struct Servers {
    testsupport::TempHome home;
    testsupport::TestCertificateAuthority authority{home.path()};
    std::unique_ptr<LoopbackHttpServer> plain;
    std::unique_ptr<LoopbackHttpServer> tls;

    Servers() {
        authority.trustForProcess();
        LoopbackHttpServer::Options options;
        options.limits.lifetime = std::chrono::seconds(3600);
        options.limits.maxConnections = 1000000;
        options.wake = nullptr;
        plain = std::make_unique<LoopbackHttpServer>(options);
        options.tls = authority.issue();
        tls = std::make_unique<LoopbackHttpServer>(options);
        for (auto* server : {plain.get(), tls.get()})
            server->on("GET", "/rate", [](const testsupport::RecordedRequest&) {
                return HttpResponse::text(200, "EUR USD 1.0842 2024-05-01\n");
            });
    }

    static Servers& shared() {
        static Servers servers;
        return servers;
    }
};

// One GET run to its end on this thread's loop; the body's size.
std::size_t get(const Url& url, bool persistent) {
    auto stream = HttpReadStream::create(*HttpMessage::request("GET", url));
    stream->setAttemptPersistentConnection(persistent);
    std::size_t received = 0;
    bool done = false;
    stream->setClient([&](StreamEvent event) {
        std::uint8_t buffer[16384];
        if (event == StreamEvent::HasBytesAvailable)
            received += static_cast<std::size_t>(std::max(0L, stream->read(buffer)));
        else
            done = true;
    });
    auto& loop = platform::RunLoop::current();
    stream->schedule(loop);
    stream->open();
    while (!done) loop.runOnce();
    if (stream->error()) throw std::runtime_error(stream->error()->debugDescription());
    return received;
}

void keptAliveGets(benchmark::State& state, bool tls) {
    auto& servers = Servers::shared();
    auto url = *Url::parse((tls ? servers.tls : servers.plain)->url("/rate"));
    get(url, true);  // the connection is made before timing starts
    for (auto _ : state) benchmark::DoNotOptimize(get(url, true));
    state.SetItemsProcessed(state.iterations());
    HttpReadStream::closeIdleConnections();
}

void BM_KeptAliveGets_Plain(benchmark::State& state) {
    keptAliveGets(state, false);
}
BENCHMARK(BM_KeptAliveGets_Plain)->UseRealTime();

void BM_KeptAliveGets_Tls(benchmark::State& state) {
    keptAliveGets(state, true);
}
BENCHMARK(BM_KeptAliveGets_Tls)->UseRealTime();

// A new connection each time: TCP connect, TLS handshake (certificate chain and name checked), one GET.
void BM_TlsHandshakes(benchmark::State& state) {
    auto url = *Url::parse(Servers::shared().tls->url("/rate"));
    for (auto _ : state) benchmark::DoNotOptimize(get(url, false));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TlsHandshakes)->UseRealTime();

// 4 MiB of body in chunks of the given size, decoded in 64 KiB reads as a socket hands them over.
void BM_ChunkedDecoding(benchmark::State& state) {
    const auto chunkSize = static_cast<std::size_t>(state.range(0));
    std::string wire;
    std::string chunk(chunkSize, 'x');
    for (std::size_t total = 0; total < (4u << 20); total += chunkSize)
        wire += chunkHeader(chunkSize) + chunk + "\r\n";
    wire += "0\r\n\r\n";
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size());
    std::vector<std::uint8_t> out;
    out.reserve(5u << 20);
    for (auto _ : state) {
        ChunkedDecoder decoder;
        out.clear();
        for (std::size_t at = 0; at < bytes.size() && !decoder.done(); at += 65536)
            decoder.decode(bytes.subspan(at, std::min<std::size_t>(65536, bytes.size() - at)), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_ChunkedDecoding)->Arg(1024)->Arg(16384);

// A 4 MiB body of rate-file-like text, gzip coded, fed in 64 KiB pieces as it arrives.
const std::vector<std::uint8_t>& gzipBody() {
    static const std::vector<std::uint8_t> packed = [] {
        std::string text;
        for (int i = 0; text.size() < (4u << 20); ++i)
            text += "CURRENCY_" + std::to_string(i % 170) + " " +
                    std::to_string(1.0 + (i * 7919 % 10007) / 997.0) + "\n";
        return platform::zlib::deflate(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            platform::zlib::Format::Gzip);
    }();
    return packed;
}

void BM_Inflate_HttpDataDecompressor(benchmark::State& state) {
    const auto& packed = gzipBody();
    std::size_t produced = 0;
    for (auto _ : state) {
        auto decompressor = HttpDataDecompressor::decompressor();
        produced = 0;
        for (std::size_t at = 0; at < packed.size(); at += 65536) {
            auto piece = std::span(packed).subspan(at, std::min<std::size_t>(65536, packed.size() - at));
            produced += decompressor->uncompressBytes(piece, nullptr)->size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * produced));
}
BENCHMARK(BM_Inflate_HttpDataDecompressor);

// zlib itself in its usual streaming loop, each piece inflated through one reused 256 KiB buffer:
// the floor for the decompressor above, which hands each piece's output over as new data.
void BM_Inflate_PlainZlib(benchmark::State& state) {
    const auto& packed = gzipBody();
    std::vector<std::uint8_t> out(256u << 10);
    std::size_t produced = 0;
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, 47);
        for (std::size_t at = 0; at < packed.size(); at += 65536) {
            z.next_in = const_cast<Bytef*>(packed.data() + at);
            z.avail_in = static_cast<uInt>(std::min<std::size_t>(65536, packed.size() - at));
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                if (inflate(&z, Z_NO_FLUSH) == Z_STREAM_END) break;
                benchmark::DoNotOptimize(out.data());
            } while (z.avail_out == 0);
        }
        produced = z.total_out;
        inflateEnd(&z);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * produced));
}
BENCHMARK(BM_Inflate_PlainZlib);

}  // namespace
