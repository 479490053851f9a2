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
#include "platform/Files.h"
#include "startup/CommandLine.h"
#include "support/net/SpeechServiceStub.h"
#include "support/net/TestCertificateAuthority.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) {
    stopRequested = 1;
}

constexpr programs::Option kOptions[] = {
    programs::text("reply", "NAME|FILE.mp3",
                   "a reply made at build time (cbr_2500ms, the default; "
                   "content_extra; vbr_id3; mpeg2_22k) or an MP3 file"),
    programs::whole("content-ms", "N", 0, 86400000, "the content's duration header, in ms"),
    programs::whole("total-ms", "N", 0, 86400000, "the whole reply's duration header, in ms"),
    programs::flag("banner", "announce a banner after the content"),
    programs::text("tls", "DIR",
                   "serve https with a test authority's certificate written "
                   "to DIR, whose file it prints for QV_TLS_CA_FILE"),
    programs::whole("lifetime", "SECONDS", 1, 86400, "stop after that long (default 600)"),
};

constexpr programs::CommandLine kCommandLine{
    .name = "qv-speech-stub",
    .description = R"(The speech service's stand-in, on 127.0.0.1: prints its endpoint on the first
line, answers every convert request with the reply, and prints what each request
asked. It stops after its lifetime or on Ctrl-C.)",
    .options = kOptions,
    .epilogue = R"(Example: qv-speech-stub --reply content_extra, then in another terminal
  speak --server URL "3 ft = 91.44 cm"

Exit status: 0, 1 when the reply cannot be read, 2 for a usage error.)",
};

// An MP3 reply a test serves: seconds of audio.
constexpr std::size_t kLargestReply = 64u * 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    const std::string reply(arguments.text("reply").value_or("cbr_2500ms"));
    const std::string contentMs(arguments.text("content-ms").value_or(""));
    const std::string totalMs(arguments.text("total-ms").value_or(""));
    const std::string tlsDir(arguments.text("tls").value_or(""));
    const bool banner = arguments.has("banner");
    const int lifetime = static_cast<int>(arguments.whole("lifetime").value_or(600));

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
            std::string error;
            const auto bytes = platform::readRegularFile(reply, kLargestReply, &error);
            if (!bytes) throw std::runtime_error(error);
            answer.body.assign(bytes->begin(), bytes->end());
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
