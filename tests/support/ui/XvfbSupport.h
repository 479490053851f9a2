// A real X server for window tests: Xvfb, started for the test, reports its display through
// -displayfd (the only wait); an environment variable set for a scope; and the picture an X window
// shows, read back from the screen. The X headers stay in the source: their macros (None, Window...)
// would clash with the names of the code under test.
#pragma once

#include "ui/Render.h"

#include <sys/types.h>

#include <string>

namespace uitest {

class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

class EnvironmentScope {
public:
    EnvironmentScope(const char* name, const std::string& value);
    ~EnvironmentScope();
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    const char* name_;
    std::string saved_;
};

// Waits until the X server has handled every request the window's connection sent (its
// nativeDisplay()), so that the screen shows what was drawn.
void syncDisplay(void* nativeDisplay);

// The width x height pixels the X window shows at its top left, as an opaque RGB24 bitmap; empty when
// the display cannot be opened or read.
platform::ui::Bitmap readScreen(const std::string& display, unsigned long window, int width, int height);

// The pixels of screen (RGB24) whose colour differs by more than tolerance in a channel from frame's
// (premultiplied ARGB32) drawn over black, as a window shows it.
int differingPixels(const platform::ui::Bitmap& frame, const platform::ui::Bitmap& screen, int tolerance);

// Events queued for a real window as the desktop sends them: a text event, a key pressed with its
// modifiers (an SDL keycode and KMOD_ mask), the middle button pressed at a point.
void pushText(const char* typed);
// Each character of text (UTF-8) a text event of its own, as a person types.
void typeCharacters(const std::string& text);
void pushKey(int keycode, unsigned modifiers = 0);
void pushMiddleClick(int x, int y);

}  // namespace uitest
