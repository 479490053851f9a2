// The on-screen window against a real X server: Xvfb, started for the test, reports its display through
// -displayfd (the only wait); the frame the SDL window shows is read back from the X screen and must
// be the headless render of the same virtual time, pixel for pixel.
#include "support/ui/UiTestSupport.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Window.h"
#include "ui/controls/Keyboard.h"
#include "ui/controls/TextField.h"

#include <SDL.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <numbers>
#include <string>

namespace ui = platform::ui;

namespace {

class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x640x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts clients; the pipe closes if it fails.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

class EnvironmentScope {
public:
    EnvironmentScope(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentScope() {
        if (saved_.empty()) {
            unsetenv(name_);
        } else {
            setenv(name_, saved_.c_str(), 1);
        }
    }

private:
    const char* name_;
    std::string saved_;
};

// A scene with a gradient, a turning card with a shadow, a ring and text.
std::shared_ptr<ui::View> scene() {
    auto root = ui::View::create();
    auto background = ui::GradientLayer::create();
    background->setFrame({0, 0, 320, 480});
    background->setColors({ui::Color::rgba(0.1f, 0.2f, 0.4f), ui::Color::rgba(0.9f, 0.6f, 0.3f)});
    root->layer()->addSublayer(background);
    auto card = ui::Layer::create();
    card->setFrame({110, 120, 100, 70});
    card->setBackgroundColor(ui::Color::rgba(0.95f, 0.95f, 0.9f));
    card->setCornerRadius(10);
    card->setShadowOpacity(0.6f);
    card->setShadowOffset({3, 6});
    ui::BasicAnimation turn("transform.rotation.z");
    turn.setFromValue(0.0);
    turn.setToValue(std::numbers::pi);
    turn.setDuration(2);
    card->addAnimation(turn, "turn");
    root->layer()->addSublayer(card);
    auto ring = ui::ShapeLayer::create();
    ring->setFrame({60, 260, 200, 120});
    ring->setPath(ui::PathBuilder().arc({100, 60}, 50, 0, std::numbers::pi / 2, true).build());
    ring->setFillColor(ui::Color::clear());
    ring->setStrokeColor(ui::Color::rgba(0.2f, 0.9f, 0.5f));
    ring->setLineWidth(8);
    root->layer()->addSublayer(ring);
    auto text = ui::TextLayer::create();
    text->setFrame({0, 400, 320, 40});
    text->setString("On screen");
    text->setFontSize(24);
    text->setAlignment(ui::TextAlignment::Center);
    root->layer()->addSublayer(text);
    return root;
}

class WindowTest : public uitest::UiTest {};

}  // namespace

TEST_F(WindowTest, ScreenShowsTheHeadlessFrameOfTheSameTime) {
    Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    EnvironmentScope display("DISPLAY", xvfb.display());
    EnvironmentScope driver("SDL_VIDEODRIVER", "x11");

    auto root = scene();
    ui::Window window(root);
    std::string error;
    ASSERT_TRUE(window.openOnScreen(&error)) << error;
    ui::Transaction::flush();
    runFor(0.4);  // the card is a fifth of its half turn along

    window.presentFrame();
    const ui::Bitmap expected = window.snapshot();
    ASSERT_EQ(expected.width(), 320);
    XSync(static_cast<Display*>(window.nativeDisplay()), False);

    Display* x = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(x, nullptr);
    int left = 0, top = 0;
    ::Window child;
    XTranslateCoordinates(x, window.nativeWindow(), DefaultRootWindow(x), 0, 0, &left, &top, &child);
    XImage* shot = XGetImage(x, DefaultRootWindow(x), left, top, expected.width(), expected.height(),
                             AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);

    auto picture = ui::Image::create(expected.width(), expected.height(), ui::PixelFormat::RGB24);
    cairo_surface_t* screen = picture->surface();
    cairo_surface_t* frame = expected.image()->surface();
    cairo_surface_flush(frame);
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y) {
        const auto* want = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(frame) +
                                                             y * cairo_image_surface_get_stride(frame));
        auto* seen = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(screen) +
                                                 y * cairo_image_surface_get_stride(screen));
        for (int px = 0; px < expected.width(); ++px) {
            seen[px] = static_cast<uint32_t>(XGetPixel(shot, px, y)) & 0xffffff;
            differing += seen[px] != (want[px] & 0xffffff);  // the frame over black, as the window shows it
        }
    }
    cairo_surface_mark_dirty(screen);
    picture->writePNG(uitest::outputPath("window-screen.png"));
    expected.writePNG(uitest::outputPath("window-headless.png"));
    XDestroyImage(shot);
    XCloseDisplay(x);
    EXPECT_EQ(differing, 0) << "pixels of the screen unlike the headless frame";
}

TEST_F(WindowTest, TypedKeysReachTheFocusedFieldAndTheWindowKeepsItsChords) {
    Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    EnvironmentScope display("DISPLAY", xvfb.display());
    EnvironmentScope driver("SDL_VIDEODRIVER", "x11");

    auto root = ui::View::create();
    ui::Window window(root);
    auto field = ui::TextField::create({10, 10, 300, 30});
    root->addSubview(field);
    std::string handled;
    window.setKeyHandler([&](int key) { handled += static_cast<char>(key); });
    std::string error;
    ASSERT_TRUE(window.openOnScreen(&error)) << error;

    auto text = [](const char* typed) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        SDL_strlcpy(event.text.text, typed, sizeof event.text.text);
        SDL_PushEvent(&event);
    };
    auto key = [](SDL_Keycode code, Uint16 modifiers = KMOD_NONE) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = code;
        event.key.keysym.mod = modifiers;
        SDL_PushEvent(&event);
    };
    // Unfocused, a letter goes to the program's handler.
    key(SDLK_s);
    key(SDLK_q, KMOD_LCTRL);
    window.run();
    EXPECT_EQ(handled, "s");

    // Focused, "o" is text, not a turn, and reaches neither the handler nor the device.
    ASSERT_TRUE(field->becomeFirstResponder());
    key(SDLK_o);
    text("o");
    text("k\u00E9");
    key(SDLK_BACKSPACE);
    key(SDLK_LEFT);
    text("!");
    key(SDLK_o, KMOD_LCTRL);
    key(SDLK_q, KMOD_LCTRL);
    window.run();

    EXPECT_EQ(field->text(), "o!k");
    EXPECT_EQ(handled, "s");
    EXPECT_EQ(ui::DeviceProfile::current().orientation(), ui::kOrientationLandscapeRight)
        << "ctrl + o turned it";
    EXPECT_EQ(window.keyboard()->frame().width(), 480) << "the keyboard turned with it";
}

TEST_F(WindowTest, TouchesReachViewsAndTurningResizesTheRoot) {
    // Headless: the touch path the SDL mouse takes, and a turn of the device.
    auto root = ui::View::create();
    ui::Window window(root);
    int taps = 0;
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget([&](ui::GestureRecognizer&) { ++taps; });
    root->addGestureRecognizer(tap);
    ui::TouchSynthesizer(window).tap({10, 10});
    EXPECT_EQ(taps, 1);

    EXPECT_EQ(root->frame(), (ui::Rect{0, 0, 320, 480}));
    ui::DeviceProfile::current().setOrientation(ui::kOrientationLandscapeLeft);
    window.updateOrientation();
    EXPECT_EQ(root->frame(), (ui::Rect{0, 0, 480, 320}));
    EXPECT_EQ(window.snapshot().width(), 480);
}
