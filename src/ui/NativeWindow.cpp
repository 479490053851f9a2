// The SDL window's X11 handles, apart from the rest: the X11 headers define macros (None, Status,
// Bool, …) that would clash with the interface's own names.
#include "ui/Window.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace platform::ui {

unsigned long Window::nativeWindow() const {
    if (sdlWindow_ == nullptr) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdlWindow_, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

void* Window::nativeDisplay() const {
    if (sdlWindow_ == nullptr) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdlWindow_, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

}  // namespace platform::ui
