/*
 * Starts a private Xvfb and learns its display from the number the server writes into a pipe; sets
 * an environment variable for a scope; copies what an X window shows into a cairo RGB24 bitmap and
 * counts the pixels that differ from a drawn frame; and pushes SDL events for the window's loop to
 * find.
 */
#include "support/ui/XvfbSupport.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace uitest {

Xvfb::Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    // The child keeps the pipe's write end open across exec (pipe() sets no close-on-exec) and
    // passes its number to -displayfd; its output goes to /dev/null.
    if (pid_ == 0) {
        close(fds[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x640x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // Reached only when Xvfb cannot be run: exiting closes the write end, so the parent's read
        // ends with an empty number.
        _exit(127);
    }
    // The parent's copy of the write end must go, or read() would never see end of file should the
    // server die before writing.
    close(fds[1]);
    // The server writes its display number once it accepts clients; the pipe closes if it fails.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() {
    // -1 after a failed pipe or fork; a server that was started is stopped and waited for, so no
    // zombie is left.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

EnvironmentScope::EnvironmentScope(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    setenv(name, value.c_str(), 1);
}
EnvironmentScope::~EnvironmentScope() {
    // An empty saved_ stands for a variable that had no value, which the destructor unsets again.
    if (saved_.empty()) {
        unsetenv(name_);
    } else {
        setenv(name_, saved_.c_str(), 1);
    }
}

void syncDisplay(void* nativeDisplay) {
    XSync(static_cast<Display*>(nativeDisplay), False);
}

platform::ui::Bitmap readScreen(const std::string& display, unsigned long window, int width, int height) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return {};
    int left = 0, top = 0;
    ::Window child;
    // The window's origin in root coordinates; the picture is then taken from the root window at
    // that place.
    XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &left, &top, &child);
    XImage* shot = XGetImage(x, DefaultRootWindow(x), left, top, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (shot == nullptr) {
        XCloseDisplay(x);
        return {};
    }
    auto picture = platform::ui::Image::create(width, height, platform::ui::PixelFormat::RGB24);
    cairo_surface_t* surface = picture->surface();
    // Cairo's rule for writing its pixels directly: flush before, mark dirty after.
    cairo_surface_flush(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface) +
                                                y * cairo_image_surface_get_stride(surface));
        // The low 24 bits are kept as the pixel of the RGB24 surface; the unused top byte is
        // cleared.
        for (int px = 0; px < width; ++px) row[px] = static_cast<uint32_t>(XGetPixel(shot, px, y)) & 0xffffff;
    }
    cairo_surface_mark_dirty(surface);
    XDestroyImage(shot);
    XCloseDisplay(x);
    return platform::ui::Bitmap(std::move(picture));
}

int differingPixels(const platform::ui::Bitmap& frame, const platform::ui::Bitmap& screen, int tolerance) {
    cairo_surface_t* a = frame.image()->surface();
    cairo_surface_t* b = screen.image()->surface();
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    int differing = 0;
    for (int y = 0; y < std::min(frame.height(), screen.height()); ++y) {
        const auto* want = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a) +
                                                             y * cairo_image_surface_get_stride(a));
        const auto* seen = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b) +
                                                             y * cairo_image_surface_get_stride(b));
        for (int x = 0; x < std::min(frame.width(), screen.width()); ++x) {
            // Shifts 0, 8 and 16 are blue, green and red of the 32-bit pixel; alpha is never
            // compared, and a pixel counts once however many channels differ: with tolerance 8,
            // 0xFF8000 against 0xF08000 differs by 15 in red and counts one.
            for (int shift : {0, 8, 16}) {
                const int d =
                    static_cast<int>((want[x] >> shift) & 255) - static_cast<int>((seen[x] >> shift) & 255);
                if (std::abs(d) > tolerance) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return differing;
}

void pushText(const char* typed) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // Longer text is cut to the event's buffer, which stays NUL-terminated.
    SDL_strlcpy(event.text.text, typed, sizeof event.text.text);
    SDL_PushEvent(&event);
}

void typeCharacters(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        // UTF-8 continuation bytes (10xxxxxx) stay with their lead byte: "é", C3 A9, is one event
        // of two bytes.
        while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
            ++length;
        pushText(text.substr(i, length).c_str());
        i += length;
    }
}

void pushKey(int keycode, unsigned modifiers) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = keycode;
    event.key.keysym.mod = static_cast<Uint16>(modifiers);
    SDL_PushEvent(&event);
}

void pushMiddleClick(int x, int y) {
    SDL_Event middle{};
    middle.type = SDL_MOUSEBUTTONDOWN;
    middle.button.button = SDL_BUTTON_MIDDLE;
    middle.button.x = x;
    middle.button.y = y;
    SDL_PushEvent(&middle);
}

}  // namespace uitest
