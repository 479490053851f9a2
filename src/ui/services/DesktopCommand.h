// The desktop's own programs for what leaves a window session: xdg-open for a link, xdg-email for a
// mail (Debian's xdg-utils). Headless runs keep their stand-ins instead (the URL log in
// Application.h, the outbox in Outbox.h). A program is found on PATH and started from an argument
// vector, never through a shell; it gets an empty standard input, no descriptor of ours beyond
// standard output and error, and a session of its own (a ctrl-c meant for us does not reach the
// browser it starts). Its end is heard on the main run loop, which waiting for it never blocks;
// scenarios' settle waits for it (Scenario::registerBackgroundWork). Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

// True when the running application shows in a window on screen.
bool isDesktopSession();

// Starts program with arguments; false when it could not be started, with the reason's errno in
// *startError when given (ENOENT: it is missing; E2BIG: the arguments are too long for a command
// line). Otherwise completion runs once, on the main loop, when the program ends: true for exit
// status 0. The caller guards what completion touches: the program may outlive the screen that
// started it.
bool runDesktopCommand(const std::string& program, const std::vector<std::string>& arguments,
                       std::function<void(bool succeeded)> completion, int* startError = nullptr);

// The same, completion given the program's exit status (-1 when a signal ended it). A quiet program's
// standard output and error go nowhere: what it prints may repeat what it was given (a mail's
// recipients and body), which has no place in our own output.
bool runDesktopCommandForStatus(const std::string& program, const std::vector<std::string>& arguments,
                                bool quiet, std::function<void(int status)> completion,
                                int* startError = nullptr);

// Desktop programs started and not yet ended.
int runningDesktopCommands();
// Whether program runs with exactly these arguments, started here and not yet ended.
bool isDesktopCommandRunning(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace platform::ui
