// The on-screen window against a real X server: Xvfb, started for the test, reports its display through
// -displayfd (the only wait); the frame the SDL window shows is read back from the X screen and must
// be the headless render of the same virtual time, pixel for pixel. The demonstration program opens its
// controls scene in a window there and ends when the window is closed. Pastes go both ways between the
// window and another X client that the test plays, and without a display no window opens.
#include "platform/Alert.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/Window.h"
#include "ui/controls/Keyboard.h"
#include "ui/controls/Pasteboard.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextView.h"
#include "ui/present/ActionSheet.h"
#include "ui/present/AlertPresenter.h"
#include "ui/services/MailComposeViewController.h"

#include <SDL.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "support/ui/XvfbSupport.h"

// Last: X11 defines macros that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ui = platform::ui;

namespace {

using uitest::EnvironmentScope;
using uitest::Xvfb;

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

// A private X server, and SDL told to open its windows there, for the test's time.
struct OnXvfb {
    Xvfb xvfb;
    EnvironmentScope display{"DISPLAY", xvfb.display()};
    EnvironmentScope driver{"SDL_VIDEODRIVER", "x11"};
};

// A busy machine's X server now and then refuses a new client for a moment ("x11 not available"):
// a few tries, with no waiting.
bool openWindow(ui::Window& window, std::string* error) {
    for (int attempt = 0; attempt < 3; ++attempt)
        if (window.openOnScreen(error)) return true;
    return false;
}

// A window on the private X server with a text field at its top.
struct FieldWindow {
    FieldWindow() { root->addSubview(field); }
    // Opens the window; empty, or why it could not.
    std::string open() {
        if (screen.xvfb.display().empty()) return "Xvfb did not start (Debian package xvfb)";
        std::string error;
        return openWindow(window, &error) ? std::string() : error;
    }
    OnXvfb screen;
    std::shared_ptr<ui::View> root = ui::View::create();
    ui::Window window{root};
    std::shared_ptr<ui::TextField> field = ui::TextField::create({10, 10, 300, 30});
};

// The view of view's tree with that identifier.
ui::View* identified(ui::View& view, const std::string& identifier) {
    if (view.identifier() == identifier) return &view;
    for (const auto& subview : view.subviews())
        if (ui::View* found = identified(*subview, identifier)) return found;
    return nullptr;
}

// How another program hands its texts over: in the type asked for, or always in one type of its own
// (an older program keeps its text as STRING, in ISO 8859-1, and says so whatever was asked), and
// whether it refuses a request for UTF8_STRING.
struct Handing {
    const char* type = nullptr;  // the answers' type; null: the target asked for
    bool refusesUtf8 = false;
};

// Another program on the X server, on a thread of its own: it owns the CLIPBOARD and the PRIMARY
// selection with texts of its own (the bytes as given) and hands them to whoever asks, as a program
// that copied and selected them would, a text longer than `partsAbove` bytes in parts of that size (an
// INCR transfer, each part once the asker deleted the one before); asked to, it pastes the CLIPBOARD as
// any program would, keeps what it got and pushes a quit to end the window's run. It waits on events
// only.
class OtherProgram {
public:
    OtherProgram(const std::string& display, std::string clipboard, std::string primary,
                 size_t partsAbove = std::string::npos, Handing handing = {})
        : clipboard_(std::move(clipboard)), primary_(std::move(primary)), partsAbove_(partsAbove) {
        x_ = XOpenDisplay(display.c_str());
        if (x_ == nullptr || pipe(wake_) != 0) return;
        window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
        clipboardAtom_ = XInternAtom(x_, "CLIPBOARD", False);
        utf8_ = XInternAtom(x_, "UTF8_STRING", False);
        targets_ = XInternAtom(x_, "TARGETS", False);
        pasted_ = XInternAtom(x_, "PASTED", False);
        incr_ = XInternAtom(x_, "INCR", False);
        answerType_ = handing.type ? XInternAtom(x_, handing.type, False) : None;
        refusesUtf8_ = handing.refusesUtf8;
        XSetSelectionOwner(x_, clipboardAtom_, window_, CurrentTime);
        XSetSelectionOwner(x_, XA_PRIMARY, window_, CurrentTime);
        XSync(x_, False);
        owns_ = XGetSelectionOwner(x_, clipboardAtom_) == window_ &&
                XGetSelectionOwner(x_, XA_PRIMARY) == window_;
        thread_ = std::thread([this] { serve(); });
    }
    ~OtherProgram() {
        if (thread_.joinable()) {
            tell('q');
            thread_.join();
        }
        if (x_ != nullptr) XCloseDisplay(x_);
        for (int fd : wake_)
            if (fd >= 0) ::close(fd);
    }
    bool owns() const { return owns_; }
    // Pastes the CLIPBOARD; the window's next run answers, and ends once the text has come.
    void pasteClipboard() { tell('p'); }
    // What the paste got, once the thread has ended (after the window's run).
    std::string pasted() {
        tell('q');
        if (thread_.joinable()) thread_.join();
        return pastedText_;
    }

private:
    void tell(char what) {
        if (wake_[1] >= 0 && write(wake_[1], &what, 1) != 1) ADD_FAILURE() << "cannot wake the other program";
    }
    void serve() {
        for (;;) {
            while (XPending(x_) > 0) {
                XEvent event;
                XNextEvent(x_, &event);
                if (event.type == SelectionRequest) answer(event.xselectionrequest);
                if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete &&
                    event.xproperty.window == transfer_.requestor &&
                    event.xproperty.atom == transfer_.property)
                    sendNextPart();
                if (event.type == SelectionNotify) {
                    pastedText_ = readPasted(event.xselection.property);
                    SDL_Event quit{};
                    quit.type = SDL_QUIT;
                    SDL_PushEvent(&quit);
                }
            }
            pollfd fds[] = {{ConnectionNumber(x_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            poll(fds, 2, -1);
            if ((fds[1].revents & POLLIN) == 0) continue;
            char what = 0;
            if (read(wake_[0], &what, 1) != 1 || what == 'q') return;
            XConvertSelection(x_, clipboardAtom_, utf8_, pasted_, window_, CurrentTime);
            XFlush(x_);
        }
    }
    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        const Atom property = request.property != None ? request.property : request.target;
        const std::string& text = request.selection == clipboardAtom_ ? clipboard_ : primary_;
        const bool asksText = (request.target == utf8_ && !refusesUtf8_) || request.target == XA_STRING;
        const Atom type = answerType_ != None ? answerType_ : request.target;
        if (request.target == targets_) {
            const Atom offered[] = {targets_, utf8_, XA_STRING};
            XChangeProperty(x_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 3);
            reply.property = property;
        } else if (asksText && text.size() > partsAbove_) {
            // Announced with its size; the asker's deleting the announcement asks for the first part.
            XSelectInput(x_, request.requestor, PropertyChangeMask);
            const long size = static_cast<long>(text.size());
            XChangeProperty(x_, request.requestor, property, incr_, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            transfer_ = Transfer{request.requestor, property, type, &text, 0};
            reply.property = property;
        } else if (asksText) {
            XChangeProperty(x_, request.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
            reply.property = property;
        }
        XSendEvent(x_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(x_);
    }
    // The next part of a text handed over in parts; an empty one ends it.
    void sendNextPart() {
        const size_t size = std::min(partsAbove_, transfer_.text->size() - transfer_.sent);
        XChangeProperty(x_, transfer_.requestor, transfer_.property, transfer_.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(transfer_.text->data() + transfer_.sent),
                        static_cast<int>(size));
        transfer_.sent += size;
        if (size == 0) transfer_ = Transfer{};
        XFlush(x_);
    }
    std::string readPasted(Atom property) {
        if (property == None) return {};
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x_, window_, property, 0, 1 << 16, True, AnyPropertyType, &type, &format,
                               &items, &after, &data) != Success ||
            data == nullptr)
            return {};
        std::string text(reinterpret_cast<const char*>(data), items);
        XFree(data);
        return text;
    }

    std::string clipboard_, primary_;
    size_t partsAbove_;
    struct Transfer {
        ::Window requestor = 0;
        Atom property = None, type = None;
        const std::string* text = nullptr;
        size_t sent = 0;
    } transfer_;  // the text being handed over in parts, if any
    Display* x_ = nullptr;
    ::Window window_ = 0;
    Atom clipboardAtom_ = None, utf8_ = None, targets_ = None, pasted_ = None, incr_ = None;
    Atom answerType_ = None;
    bool refusesUtf8_ = false;
    bool owns_ = false;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::string pastedText_;  // written by the thread, read after it ends
};

}  // namespace

TEST_F(WindowTest, ScreenShowsTheHeadlessFrameOfTheSameTime) {
    OnXvfb screen;
    ASSERT_FALSE(screen.xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";

    auto root = scene();
    ui::Window window(root);
    std::string error;
    ASSERT_TRUE(openWindow(window, &error)) << error;
    ui::Transaction::flush();
    runFor(0.4);  // the card is a fifth of its half turn along

    window.presentFrame();
    const ui::Bitmap expected = window.snapshot();
    ASSERT_EQ(expected.width(), 320);
    uitest::syncDisplay(window.nativeDisplay());

    const ui::Bitmap seen =
        uitest::readScreen(screen.xvfb.display(), window.nativeWindow(), expected.width(), expected.height());
    ASSERT_FALSE(seen.isEmpty());
    const int differing = uitest::differingPixels(expected, seen, 0);
    seen.writePNG(uitest::outputPath("window-screen.png"));
    expected.writePNG(uitest::outputPath("window-headless.png"));
    EXPECT_EQ(differing, 0) << "pixels of the screen unlike the headless frame";
}

// A still scene: a gradient, a card and a label.
std::shared_ptr<ui::View> stillScene() {
    auto root = ui::View::create();
    auto background = ui::GradientLayer::create();
    background->setFrame({0, 0, 320, 480});
    background->setColors({ui::Color::rgba(0.1f, 0.2f, 0.4f), ui::Color::rgba(0.9f, 0.6f, 0.3f)});
    root->layer()->addSublayer(background);
    auto card = ui::Layer::create();
    card->setName("card");
    card->setFrame({110, 120, 100, 70});
    card->setBackgroundColor(ui::Color::rgba(0.95f, 0.95f, 0.9f));
    card->setCornerRadius(10);
    root->layer()->addSublayer(card);
    auto text = ui::TextLayer::create();
    text->setFrame({0, 400, 320, 40});
    text->setString("Still");
    text->setFontSize(24);
    root->layer()->addSublayer(text);
    return root;
}

// What a change does to a still scene: the card moves and turns blue, at once (an implicit animation
// would draw a frame at each turn of the display link).
void change(ui::View& root) {
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    auto& card = *root.layer()->sublayers()[1];
    card.setPosition({200, 300});
    card.setBackgroundColor(ui::Color::rgba(0.2f, 0.4f, 0.9f));
    ui::Transaction::commit();
}

TEST_F(WindowTest, AnIdleWindowPresentsNoFrameAndAChangeOneAtOnceWithoutStalePixels) {
    OnXvfb screen;
    ASSERT_FALSE(screen.xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";

    auto root = stillScene();
    ui::Window window(root);
    std::vector<double> presented;  // media times of the frames shown
    window.setPresentHandler([&] { presented.push_back(ui::mediaTime()); });
    ui::Transaction::flush();
    const double start = ui::mediaTime();
    // The changes come from timers between the display link's turns (every 1/60 s), as an answer does.
    std::vector<int> framesAt;
    double changedAt = 0;
    ui::Bitmap seen, expected;
    auto at = [&](double seconds, std::function<void()> fn) {
        return platform::RunLoop::main().performAfterDelay(
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)),
            std::move(fn), nullptr, platform::RunLoop::kCommonModes);
    };
    // Settled: the desktop has shown the window (and had it drawn whole once more on its exposure).
    auto settled = at(0.5, [&] { framesAt.push_back(window.presentedFrames()); });
    auto idle = at(1.005, [&] {
        framesAt.push_back(window.presentedFrames());
        changedAt = ui::mediaTime();
        change(*root);
    });
    auto look = at(1.5, [&] {
        framesAt.push_back(window.presentedFrames());
        uitest::syncDisplay(window.nativeDisplay());
        seen = uitest::readScreen(screen.xvfb.display(), window.nativeWindow(), 320, 480);
        // The same scene and change drawn whole, as a first frame is.
        auto fresh = stillScene();
        fresh->setFrame({0, 0, 320, 480});
        change(*fresh);
        ui::Transaction::flush();
        expected = ui::render(*fresh->layer(), ui::mediaTime(), 1);
    });
    auto end = at(2.5, [&] {
        framesAt.push_back(window.presentedFrames());
        window.close();
    });
    window.run();

    // Thirty turns of the display link with nothing changing show nothing new; the change one frame.
    ASSERT_EQ(framesAt.size(), 4u);
    const int settledFrames = framesAt[0];
    EXPECT_GE(settledFrames, 1);
    EXPECT_EQ(framesAt,
              (std::vector<int>{settledFrames, settledFrames, settledFrames + 1, settledFrames + 1}));
    EXPECT_DOUBLE_EQ(presented.front(), start);
    EXPECT_DOUBLE_EQ(presented.back(), changedAt) << "the change waited for the display link";
    ASSERT_FALSE(seen.isEmpty());
    seen.writePNG(uitest::outputPath("window-after-change.png"));
    EXPECT_EQ(uitest::differingPixels(expected, seen, 0), 0) << "the part redrawn left stale pixels";
}

TEST_F(WindowTest, AFadeIsShownAtItsOwnRateAndMovementAtTheScreens) {
    OnXvfb screen;
    ASSERT_FALSE(screen.xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";

    struct Case {
        const char* keyPath;
        double from, to;
        int minFrames, maxFrames;  // in one second of a pulse that runs on
    };
    for (const Case& c : {Case{"opacity", 0.25, 1.0, 14, 16}, Case{"position.x", 100.0, 220.0, 58, 61}}) {
        auto root = stillScene();
        ui::Window window(root);
        ui::BasicAnimation pulse(c.keyPath);
        pulse.setFromValue(c.from);
        pulse.setToValue(c.to);
        pulse.setDuration(0.8);
        pulse.setAutoreverses(true);
        pulse.setRepeatCount(INFINITY);
        root->layer()->sublayers()[1]->addAnimation(pulse, "pulse");
        int from = 0, to = 0;
        auto at = [&](double seconds, std::function<void()> fn) {
            return platform::RunLoop::main().performAfterDelay(duration(seconds), std::move(fn), nullptr,
                                                               platform::RunLoop::kCommonModes);
        };
        // Opened before the loop runs, so that a window that cannot open fails here and says why
        // rather than counting no frames.
        std::string error;
        ASSERT_TRUE(openWindow(window, &error)) << error;
        auto start = at(0.5, [&] { from = window.presentedFrames(); });
        auto end = at(1.5, [&] {
            to = window.presentedFrames();
            window.close();
        });
        window.run();
        EXPECT_GE(to - from, c.minFrames) << c.keyPath;
        EXPECT_LE(to - from, c.maxFrames) << c.keyPath;
    }
}

TEST_F(WindowTest, TypedKeysReachTheFocusedFieldAndTheWindowKeepsItsChords) {
    FieldWindow shown;
    ASSERT_FALSE(shown.screen.xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    ui::Window& window = shown.window;
    auto& field = shown.field;
    std::string handled;
    window.setKeyHandler([&](int key) { handled += static_cast<char>(key); });
    std::string error;
    ASSERT_TRUE(openWindow(window, &error)) << error;

    auto text = uitest::pushText;
    auto key = [](SDL_Keycode code, Uint16 modifiers = KMOD_NONE) { uitest::pushKey(code, modifiers); };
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

// A notice that comes up while a person types, and a sheet over the field, take nothing typed: every
// key, Return too, still reaches the focused field under them, and Escape is still their way out.
TEST_F(WindowTest, KeysTypedWhileAnAlertOrASheetLiesOverTheFieldStillReachIt) {
    struct Returned : ui::TextFieldDelegate {
        int count = 0;
        bool textFieldShouldReturn(ui::TextField& field) override {
            ++count;
            return field.resignFirstResponder();
        }
    } returned;  // outlives the field's window
    FieldWindow shown;
    const std::string error = shown.open();
    ASSERT_EQ(error, "");
    ui::Window& window = shown.window;
    shown.field->setDelegate(&returned);
    ui::AlertPresenter presenter(*shown.root);
    presenter.install();
    // Each way a panel comes over the field; each gives the way to take it away.
    const std::function<std::function<void()>()> covers[] = {
        [] {
            auto alert =
                platform::Alert::create("Decimal data units", "A kilobyte is 1000 bytes.", nullptr, "OK");
            alert->show();
            return [alert] { EXPECT_TRUE(platform::Alert::visibleAlerts().empty()) << "Escape answered it"; };
        },
        [&] {
            auto sheet =
                ui::ActionSheet::create("Share the result", nullptr, "Cancel", std::nullopt, {"Copy"});
            sheet->showInView(*shown.root);
            return [sheet] { EXPECT_FALSE(sheet->isVisible()) << "Escape closed it"; };
        },
    };
    for (const auto& cover : covers) {
        shown.field->setText("");
        ASSERT_TRUE(shown.field->becomeFirstResponder());
        for (const char* typed : {"5", " ", "G", "B"}) uitest::pushText(typed);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        const auto gone = cover();
        runFor(1);
        ASSERT_TRUE(window.firstResponder() == shown.field.get());
        for (const char* typed : {" ", "i", "n", " ", "M", "B"}) uitest::pushText(typed);
        uitest::pushKey(SDLK_LEFT);
        uitest::pushKey(SDLK_BACKSPACE);
        uitest::pushText("M");
        uitest::pushKey(SDLK_RETURN);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        EXPECT_EQ(shown.field->text(), "5 GB in MB");
        EXPECT_EQ(returned.count, 1) << "Return reached the field";
        returned.count = 0;
        uitest::pushKey(SDLK_ESCAPE);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        runFor(1);
        gone();
    }
}

// Another program copied and selected: ctrl + v pastes its copy, not the one this program kept from
// an earlier run, and the middle button its selection where the pointer is; this program's own copy
// then goes to the other one when it pastes.
TEST_F(WindowTest, PastesTakeWhatAnotherProgramCopiedAndItGetsTheWindowsCopies) {
    testsupport::TempHome home;
    ui::Pasteboard::general()->setString("an old copy kept from the last run");
    FieldWindow shown;
    ASSERT_EQ(shown.open(), "");
    ui::Window& window = shown.window;
    auto& field = shown.field;
    OtherProgram other(shown.screen.xvfb.display(), "copied elsewhere", ", then selected");
    ASSERT_TRUE(other.owns());

    ASSERT_TRUE(field->becomeFirstResponder());
    uitest::pushKey(SDLK_v, KMOD_LCTRL);
    uitest::pushMiddleClick(280, 25);
    uitest::pushKey(SDLK_a, KMOD_LCTRL);
    uitest::pushKey(SDLK_c, KMOD_LCTRL);
    uitest::pushKey(SDLK_q, KMOD_LCTRL);
    window.run();
    EXPECT_EQ(field->text(), "copied elsewhere, then selected");

    uitest::syncDisplay(window.nativeDisplay());  // the window's claim on the clipboard reached the server
    other.pasteClipboard();
    window.run();  // answers the other program, which ends the run once it has the text
    EXPECT_EQ(other.pasted(), "copied elsewhere, then selected");
}

// A field that records its refusals.
struct RefusalRecorder : ui::TextFieldDelegate {
    void textFieldDidRefuseInput(ui::TextField&) override { ++refusals; }
    int refusals = 0;
};

// Copies go back and forth: this window copies and pastes its own copy, then another program takes the
// clipboard; the first ctrl + v after that pastes the other program's text, each time, never nothing or
// this window's older copy.
TEST_F(WindowTest, TheFirstPasteAfterAnotherProgramCopiedTakesItsText) {
    testsupport::TempHome home;
    FieldWindow shown;
    ASSERT_EQ(shown.open(), "");
    ui::Window& window = shown.window;
    auto& field = shown.field;
    ASSERT_TRUE(field->becomeFirstResponder());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::string ours = "copied here " + std::to_string(round);
        const std::string theirs = "copied elsewhere " + std::to_string(round);
        field->setText(ours);
        uitest::pushKey(SDLK_a, KMOD_LCTRL);
        uitest::pushKey(SDLK_c, KMOD_LCTRL);
        uitest::pushKey(SDLK_END);
        uitest::pushKey(SDLK_v, KMOD_LCTRL);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        EXPECT_EQ(field->text(), ours + ours) << "its own copy";
        field->setText("");
        uitest::pushKey(SDLK_v, KMOD_LCTRL);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        EXPECT_EQ(field->text(), ours) << "its own copy, in the next run";
        uitest::syncDisplay(window.nativeDisplay());  // the window's claim reached the server
        OtherProgram other(shown.screen.xvfb.display(), theirs, "");
        ASSERT_TRUE(other.owns());
        field->setText("");
        uitest::pushKey(SDLK_v, KMOD_LCTRL);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        EXPECT_EQ(field->text(), theirs);
        EXPECT_EQ(ui::Pasteboard::general()->string(), theirs) << "kept as this program's pasteboard too";
    }
}

// A long text the other program hands over in parts (40 KB, in parts of 4 KB) is pasted whole into a
// field that takes it; into a field of 2,000 characters neither it nor a shorter text over the limit
// goes in, even in part, and the field refuses it where a person sees it.
TEST_F(WindowTest, ALongPasteComesWholeInPartsOrIsRefusedWholeOverTheFieldsLimit) {
    std::string long40k, euros;
    while (long40k.size() < 40000)
        long40k += "forty kilobytes of words " + std::to_string(long40k.size()) + " ";
    for (int i = 0; i < 2000; ++i) euros += "\u20AC";
    const struct {
        const char* name;
        std::string copied;
        size_t maximum;  // of the field; 0: none
        bool pasted;
    } cases[] = {
        {"40 KB in parts", long40k, 0, true},
        {"40 KB in parts over the limit", long40k, 2000, false},
        {"3,000 characters at once over the limit", std::string(3000, '7'), 2000, false},
        {"2,000 characters of 3 bytes in parts, at the limit", euros, 2000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempHome home;
        FieldWindow shown;
        ASSERT_EQ(shown.open(), "");
        ui::Window& window = shown.window;
        auto& field = shown.field;
        RefusalRecorder recorder;
        field->setDelegate(&recorder);
        field->setMaximumLength(c.maximum);
        field->setText("kept");
        OtherProgram other(shown.screen.xvfb.display(), c.copied, "", 4096);
        ASSERT_TRUE(other.owns());
        ASSERT_TRUE(field->becomeFirstResponder());
        field->selectAll();
        uitest::pushKey(SDLK_v, KMOD_LCTRL);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        EXPECT_EQ(field->text(), c.pasted ? c.copied : std::string("kept"));
        EXPECT_EQ(recorder.refusals, c.pasted ? 0 : 1);
        field->setDelegate(nullptr);
    }
}

// Whatever type another program hands its text over in, UTF8_STRING, STRING (ISO 8859-1: each byte a
// character) or TEXT (UTF-8 when it reads as such), a middle click pastes its PRIMARY selection and
// ctrl + v its CLIPBOARD, whole or in parts, also from a program that refuses to be asked for UTF-8;
// a type that is no text (an image's) pastes nothing, and a text that grows past the field's limit
// once in UTF-8 is refused whole.
TEST_F(WindowTest, PastesTakeTheTextInEachTypeAnOwnerAnswers) {
    const std::string latin1 =
        "caf\xE9 \xE0 20 \xB0"
        "C";  // "café à 20 °C" in ISO 8859-1
    const std::string utf8 = "caf\u00E9 \u00E0 20 \u00B0C";
    const struct {
        const char* name;
        std::string copied;
        Handing handing;
        size_t partsAbove;
        size_t maximum;  // of the field; 0: none
        std::string pasted;
        int refusals;
    } cases[] = {
        {"UTF8_STRING", utf8, {}, std::string::npos, 0, utf8, 0},
        {"STRING asked UTF-8", latin1, {"STRING"}, std::string::npos, 0, utf8, 0},
        {"STRING in parts", latin1 + latin1, {"STRING"}, 5, 0, utf8 + utf8, 0},
        {"STRING only, refusing UTF-8", latin1, {nullptr, true}, std::string::npos, 0, utf8, 0},
        {"TEXT in UTF-8", "5 \u20AC", {"TEXT"}, std::string::npos, 0, "5 \u20AC", 0},
        {"TEXT in ISO 8859-1", latin1, {"TEXT"}, std::string::npos, 0, utf8, 0},
        {"an image", "\x89PNG", {"image/png"}, std::string::npos, 0, "kept", 0},
        {"STRING past the limit once in UTF-8",
         std::string(30, '\xE9'),
         {"STRING"},
         std::string::npos,
         10,
         "kept",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempHome home;
        FieldWindow shown;
        ASSERT_EQ(shown.open(), "");
        auto& field = shown.field;
        RefusalRecorder recorder;
        field->setDelegate(&recorder);
        field->setMaximumLength(c.maximum);
        OtherProgram other(shown.screen.xvfb.display(), c.copied, c.copied, c.partsAbove, c.handing);
        ASSERT_TRUE(other.owns());
        ASSERT_TRUE(field->becomeFirstResponder());
        // The middle click on the field, as a person pastes the PRIMARY selection.
        field->setText("kept");
        field->selectAll();
        uitest::pushMiddleClick(280, 25);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        shown.window.run();
        EXPECT_EQ(field->text(), c.pasted == "kept" ? "kept" : "kept" + c.pasted) << "middle click";
        // ctrl + v over the whole text, as the CLIPBOARD.
        field->setText("kept");
        field->selectAll();
        uitest::pushKey(SDLK_v, KMOD_LCTRL);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        shown.window.run();
        EXPECT_EQ(field->text(), c.pasted) << "ctrl + v";
        EXPECT_EQ(recorder.refusals, c.refusals);
        field->setDelegate(nullptr);
    }
}

// The edit keys work alike in every input of the window: in the mail sheet's body (a text view) as in
// its fields, ctrl + a selects the whole text, ctrl + c copies it, ctrl + x cuts it, ctrl + v pastes;
// typing over a selection replaces it, and an arrow key or the end of the editing leaves it unselected.
TEST_F(WindowTest, TheEditKeysActInTheMailBodyAsInAField) {
    testsupport::TempHome home;
    OnXvfb screen;
    ASSERT_FALSE(screen.xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    ui::MailComposeViewController mail;
    mail.setSubject("A conversion");
    mail.setMessageBody("10 km = 6.21 mi", false);
    auto root = ui::View::create({0, 0, 320, 480});
    root->addSubview(mail.view());
    ui::Window window(root);
    std::string error;
    ASSERT_TRUE(openWindow(window, &error)) << error;
    auto* body = dynamic_cast<ui::TextView*>(identified(*root, "mail.body"));
    auto* subject = dynamic_cast<ui::TextField*>(identified(*root, "mail.subject"));
    ASSERT_NE(body, nullptr);
    ASSERT_NE(subject, nullptr);
    const std::string filled = body->text();
    auto pasteboard = ui::Pasteboard::general();

    for (ui::View* input : {static_cast<ui::View*>(body), static_cast<ui::View*>(subject)}) {
        SCOPED_TRACE(input->identifier());
        auto shown = [&] {
            if (auto* view = dynamic_cast<ui::TextView*>(input)) return view->text();
            return dynamic_cast<ui::TextField*>(input)->text();
        };
        const std::string before = shown();
        pasteboard->setString("nothing copied yet");
        ASSERT_TRUE(input->becomeFirstResponder());
        uitest::pushKey(SDLK_c, KMOD_LCTRL);  // nothing selected: nothing copied
        uitest::pushKey(SDLK_a, KMOD_LCTRL);
        uitest::pushKey(SDLK_c, KMOD_LCTRL);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        EXPECT_EQ(pasteboard->string(), before);
        if (input == body) {
            // Once the keyboard's slide is over.
            ui::Transaction::flush();
            const auto picture = ui::render(*root->layer(), ui::mediaTime() + 1, 1);
            EXPECT_TRUE(picture.writePNG(uitest::outputPath("mail-body-selected.png")));
        }
        uitest::pushKey(SDLK_x, KMOD_LCTRL);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        EXPECT_EQ(shown(), "") << "cut";
        EXPECT_EQ(pasteboard->string(), before);
        uitest::pushText("typed ");
        uitest::pushKey(SDLK_v, KMOD_LCTRL);
        uitest::pushKey(SDLK_a, KMOD_LCTRL);
        uitest::pushText("over");
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        EXPECT_EQ(shown(), "over") << "typing replaced the selection";
        uitest::pushKey(SDLK_a, KMOD_LCTRL);
        uitest::pushKey(SDLK_END);
        uitest::pushText("!");
        uitest::pushKey(SDLK_a, KMOD_LCTRL);
        uitest::pushKey(SDLK_BACKSPACE);
        uitest::pushKey(SDLK_v, KMOD_LCTRL);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        EXPECT_EQ(shown(), before) << "the end key left the selection; backspace deleted it all";
        uitest::pushKey(SDLK_a, KMOD_LCTRL);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        input->resignFirstResponder();
        ASSERT_TRUE(input->becomeFirstResponder());
        pasteboard->setString("kept");
        uitest::pushKey(SDLK_c, KMOD_LCTRL);
        uitest::pushKey(SDLK_q, KMOD_LCTRL);
        window.run();
        EXPECT_EQ(pasteboard->string(), "kept") << "the selection ended with the editing";
        input->resignFirstResponder();
    }
    EXPECT_EQ(body->text(), filled);
    EXPECT_EQ(mail.messageBody(), "10 km = 6.21 mi") << "the body as the person left it";
}

// Without a display to reach, no window opens, rather than one on SDL's driver that shows nothing,
// and the reason names the display tried; that driver is taken only when asked for.
TEST_F(WindowTest, WithoutADisplayNoWindowOpensAndTheReasonNamesIt) {
    struct Case {
        const char* display;
        const char* reason;
    } cases[] = {
        {"", "no display: DISPLAY is not set"},
        {":4999", "no display: DISPLAY=:4999 names no X server this program can reach"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        EnvironmentScope display("DISPLAY", c.display);
        EnvironmentScope driver("SDL_VIDEODRIVER", "");
        EnvironmentScope wayland("WAYLAND_DISPLAY", "");
        ui::Window window(ui::View::create());
        std::string error;
        EXPECT_FALSE(window.openOnScreen(&error));
        EXPECT_EQ(error, c.reason);
        EXPECT_FALSE(window.isOnScreen());
    }
    EnvironmentScope display("DISPLAY", "");
    EnvironmentScope driver("SDL_VIDEODRIVER", "offscreen");
    ui::Window window(ui::View::create());
    std::string error;
    EXPECT_TRUE(window.openOnScreen(&error)) << error;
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

TEST_F(WindowTest, ControlsDemoOpensInAWindowAndClosesWhenAsked) {
    Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    Display* x = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(x, nullptr);
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, False);
    const char* build = std::getenv("QV_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string program = std::string(build) + "/src/programs/uidemo";
    const pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 2);
        execl(program.c_str(), "uidemo", "controls", "window", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // Wait on events only: the X connection for the window's mapping, the child's pidfd in case it ends.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    ASSERT_GE(ended, 0);
    ::Window shown = 0;
    XWindowAttributes attributes{};
    bool exited = false;
    while (shown == 0 && !exited) {
        while (shown == 0 && XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == MapNotify) shown = event.xmap.window;
        }
        if (shown != 0) break;
        pollfd fds[] = {{ConnectionNumber(x), POLLIN, 0}, {ended, POLLIN, 0}};
        poll(fds, 2, -1);
        exited = (fds[1].revents & POLLIN) != 0;
    }
    ASSERT_NE(shown, 0U) << "uidemo ended without showing a window";
    XGetWindowAttributes(x, shown, &attributes);
    EXPECT_EQ(attributes.width, 320);
    EXPECT_EQ(attributes.height, 480);

    // Closed as a window manager would close it: the program ends normally.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = shown;
    close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, shown, False, NoEventMask, &close);
    XFlush(x);
    int status = 0;
    waitpid(child, &status, 0);
    ::close(ended);
    XCloseDisplay(x);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
