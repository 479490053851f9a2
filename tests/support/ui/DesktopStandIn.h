// A stand-in for a desktop program (xdg-email, xdg-open), first on PATH while it lives: it records its
// arguments, prints what a real one might on its standard error (the whole mailto: URI), then waits
// for a line on a FIFO the test holds open and ends with the status given. No clock is involved: the
// test answers for it (answer()), and should the test end first, the FIFO closes and the stand-in ends.
#pragma once

#include "support/ui/XvfbSupport.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace uitest {

class DesktopStandIn {
public:
    // In folder (made when missing): bin/NAME, its record and its FIFO.
    DesktopStandIn(const std::filesystem::path& folder, const std::string& name, int status);
    ~DesktopStandIn();
    DesktopStandIn(const DesktopStandIn&) = delete;
    DesktopStandIn& operator=(const DesktopStandIn&) = delete;

    // Lets the stand-in end (one run of it for each call).
    void answer();
    bool wasRun() const;
    // The arguments of its last run, in order.
    std::vector<std::string> arguments() const;
    // What its last run recorded: each argument followed by a NUL.
    std::string record() const;

private:
    std::filesystem::path record_;
    int fifo_ = -1;
    std::optional<EnvironmentScope> path_;
};

}  // namespace uitest
