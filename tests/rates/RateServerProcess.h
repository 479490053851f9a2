// tools/rate_server.py as a child process, and the built converter run against it, for the
// end-to-end tests of the rate sources.
#pragma once

#include "support/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ratestest {

// tools/rate_server.py on a port of its choosing; what it logged is read once it is stopped.
class RateServer {
public:
    explicit RateServer(const std::vector<std::string>& arguments) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const std::string script = std::string(QV_SOURCE_DIR) + "/tools/rate_server.py";
            std::vector<const char*> argv = {"python3", script.c_str()};
            for (const auto& a : arguments) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execvp("python3", const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(out[1]);
        output_ = fdopen(out[0], "r");
        char line[32];
        port_ = fgets(line, sizeof line, output_) ? std::atoi(line) : 0;
    }
    ~RateServer() { stop(); }

    int port() const { return port_; }
    std::string url(const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_);
    }

    // Stops the server; the request lines it logged.
    std::string stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            char buffer[4096];
            for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, output_)) > 0;) log_.append(buffer, n);
            fclose(output_);
        }
        return log_;
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    int port_ = 0;
    std::string log_;
};

inline std::string convert(const std::string& query, const std::string& environment,
                           const std::filesystem::path& home) {
    const auto output = home / "answer.txt";
    testsupport::runBuiltProgram("converter", "'" + query + "' > '" + output.string() + "'",
                                 "env -u LC_ALL -u LC_NUMERIC LANG=C.UTF-8 " + environment);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace ratestest
