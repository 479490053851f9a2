// qv-speech-stub: the speech service's stand-in as a program, so that a person can hear `speak` read a
// result without the real service. It listens on 127.0.0.1, prints its endpoint on the first line,
// answers every convert request with a reply made at build time, and prints what each request asked.
//
//   qv-speech-stub [--reply NAME|FILE.mp3] [--content-ms N --total-ms N] [--banner] [--tls DIR]
//                  [--lifetime SECONDS]
//
// --reply: a build-time reply (cbr_2500ms, the default; content_extra; vbr_id3; mpeg2_22k) or an MP3
// file; --content-ms and --total-ms replace its time headers. --banner announces a banner after the
// content. --tls DIR serves https with a certificate of a test authority written to DIR, whose file it
// prints for QV_TLS_CA_FILE. It stops after --lifetime seconds (600) or on Ctrl-C.
#include "support/net/SpeechServiceStub.h"
#include "support/net/TestCertificateAuthority.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) {
    stopRequested = 1;
}

int usage() {
    std::cerr << "usage: qv-speech-stub [--reply NAME|FILE.mp3] [--content-ms N --total-ms N] [--banner]"
                 " [--tls DIR] [--lifetime SECONDS]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string reply = "cbr_2500ms";
    std::string contentMs, totalMs, tlsDir;
    bool banner = false;
    int lifetime = 600;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--reply" && hasValue)
            reply = argv[++i];
        else if (arg == "--content-ms" && hasValue)
            contentMs = argv[++i];
        else if (arg == "--total-ms" && hasValue)
            totalMs = argv[++i];
        else if (arg == "--tls" && hasValue)
            tlsDir = argv[++i];
        else if (arg == "--lifetime" && hasValue)
            lifetime = std::atoi(argv[++i]);
        else if (arg == "--banner")
            banner = true;
        else
            return usage();
    }
    if (lifetime <= 0) return usage();

    testsupport::SpeechServiceStub::Options options;
    options.apiKey.reset();  // whatever key the client was given
    options.limits.lifetime = std::chrono::seconds(lifetime);
    std::unique_ptr<testsupport::TestCertificateAuthority> authority;
    if (!tlsDir.empty()) {
        std::filesystem::create_directories(tlsDir);
        authority = std::make_unique<testsupport::TestCertificateAuthority>(tlsDir);
        options.tls = authority->issue();
    }

    testsupport::SpeechReply answer;
    try {
        if (reply.ends_with(".mp3")) {
            std::ifstream in(reply, std::ios::binary);
            if (!in) throw std::runtime_error("cannot read " + reply);
            answer.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            answer.header("Content-Type", "audio/mpeg");
        } else {
            answer = testsupport::SpeechReply::audio(reply);
        }
    } catch (const std::exception& e) {
        std::cerr << "qv-speech-stub: " << e.what() << "\n";
        return 1;
    }
    if (!contentMs.empty()) answer.header("X-Content-Time-Length", contentMs);
    if (!totalMs.empty()) answer.header("X-Time-Length", totalMs);

    testsupport::SpeechServiceStub stub(options);
    if (banner) answer.header("X-Banner", "320|50|" + stub.url("/banner.png") + "|https://example.invalid/");
    stub.setReply(answer);

    std::cout << stub.url() << std::endl;
    if (authority) std::cout << "QV_TLS_CA_FILE=" << authority->caFile().string() << std::endl;

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::size_t told = 0, problemsTold = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
    while (!stopRequested && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto converts = stub.converts();
        for (; told < converts.size(); ++told) {
            const auto& c = converts[told];
            std::cerr << "convert: text \"" << c.text << "\" voice " << c.voice.value_or("(none)")
                      << " speed " << c.speed << "\n";
        }
        const auto problems = stub.problems();
        for (; problemsTold < problems.size(); ++problemsTold)
            std::cerr << "problem: " << problems[problemsTold] << "\n";
    }
    return 0;
}
