// The one stand-in of the tests for a desktop program (xdg-email, xdg-open): a script first on PATH
// while it lives, which records the arguments of each run, prints what a real one might on its
// standard error (the whole mailto: URI), then ends with the status set. When a run ends: when the test
// answers it (answer(): a line on a FIFO the test holds open, so no clock is involved, and should the
// test end first the FIFO closes and the stand-in ends), at once, or, for a program the test runs in
// another process and cannot answer meanwhile, once a shell condition holds (the stand-in's own bounded
// wait, a minute at most: the test never sleeps).
#pragma once

#include "support/ui/XvfbSupport.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace uitest {

class DesktopStandIn {
public:
    enum class Ending { WhenAnswered, AtOnce };
    // In folder (made when missing): bin/NAME, its records, its status and its FIFO.
    DesktopStandIn(const std::filesystem::path& folder, const std::string& name, int status,
                   Ending ending = Ending::WhenAnswered);
    // Each run ends once condition (a shell command) succeeds.
    DesktopStandIn(const std::filesystem::path& folder, const std::string& name, int status,
                   const std::string& condition);
    // Takes the script away (and PATH back).
    ~DesktopStandIn();
    DesktopStandIn(const DesktopStandIn&) = delete;
    DesktopStandIn& operator=(const DesktopStandIn&) = delete;

    // The folder the script is in, for the PATH of a program the test starts.
    const std::filesystem::path& bin() const { return bin_; }
    // The status of the runs from now on.
    void setStatus(int status);
    // Lets a run waiting for the test end (one run of it for each call).
    void answer();
    bool wasRun() const;
    // The runs so far (since forgetRuns).
    int runs() const;
    void forgetRuns();
    // The arguments of its last run, in order.
    std::vector<std::string> arguments() const;
    // What its last run recorded: each argument followed by a NUL; empty before any run.
    std::string record() const;

private:
    DesktopStandIn(const std::filesystem::path& folder, const std::string& name, int status, Ending ending,
                   const std::string& condition);

    std::filesystem::path bin_, script_, record_, runs_, status_, fifoPath_;
    int fifo_ = -1;
    std::optional<EnvironmentScope> path_;
};

}  // namespace uitest
