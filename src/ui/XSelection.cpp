// Compiled alone, outside the library's batches (src/ui/CMakeLists.txt): the X11 headers define macros
// (None, Bool, Status, Always, ...) that would reach the files compiled after it.
#include "ui/XSelection.h"

#include "platform/LoadedLibrary.h"
#include "platform/Text.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>
#include <string>

// Last: X11 defines macros that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform::ui::detail {
namespace {

// libX11's functions, from the library opened with dlopen the first time a selection is read rather
// than linked: only a window's paste needs them, and SDL opens the same library for its window.
#define QV_X11_FUNCTIONS(X) \
    X(XCloseDisplay)        \
    X(XConvertSelection)    \
    X(XCreateSimpleWindow)  \
    X(XDeleteProperty)      \
    X(XDestroyWindow)       \
    X(XFlush)               \
    X(XFree)                \
    X(XGetSelectionOwner)   \
    X(XGetWindowProperty)   \
    X(XInternAtom)          \
    X(XNextEvent)           \
    X(XOpenDisplay)         \
    X(XPending)             \
    X(XSelectInput)         \
    X(XSync)

struct X11Library {
#define QV_X11_POINTER(name) decltype(&::name) name = nullptr;
    QV_X11_FUNCTIONS(QV_X11_POINTER)
#undef QV_X11_POINTER
};

// The process's table, opened on the first call and kept; null when the library cannot be loaded.
const X11Library* x11Library() {
    static const X11Library* const table = []() -> const X11Library* {
        LoadedLibrary library;
        auto functions = std::make_unique<X11Library>();
        std::string failure;
        // The library file of the version built against.
        if (!library.open(QV_X11_FILE, &failure)) return nullptr;
#define QV_X11_RESOLVE(name) \
    if (!library.resolve(#name, functions->name, &failure)) return nullptr;
        QV_X11_FUNCTIONS(QV_X11_RESOLVE)
#undef QV_X11_RESOLVE
        return functions.release();
    }();
    return table;
}

// ISO 8859-1 bytes, the encoding of an X text typed STRING, as UTF-8.
std::string utf8FromLatin1(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// What one read of the transfer property holds.
struct Part {
    Atom type = 0;
    int format = 0;
    std::string bytes;  // the items of an 8-bit property
    bool more = false;  // the property holds more than was asked for (and is left in place)
};

}  // namespace

struct XSelectionReader::Connection {
    const X11Library& x;
    Display* display = nullptr;
    ::Window window = 0;  // unmapped, this reader's: the owner writes the text on it
    Atom utf8 = 0, text = 0, incr = 0, property = 0;

    // Owners answer a text in the type they keep it in, whatever was asked: UTF8_STRING, STRING (ISO
    // 8859-1) or TEXT (whatever encoding the owner likes: UTF-8 when it reads as such, else taken as
    // ISO 8859-1). Any other type is no text of ours.
    bool isText(Atom type) const { return type == utf8 || type == XA_STRING || type == text; }
    std::string utf8Of(Atom type, std::string bytes) const {
        if (type == utf8 || (type == text && isValidUtf8(bytes))) return bytes;
        return utf8FromLatin1(bytes);
    }

    // Waits for the first event that `wanted` takes, those before it dropped; false when none came
    // before the deadline.
    template <typename Wanted>
    bool nextEvent(XEvent& event, std::chrono::steady_clock::time_point deadline, Wanted wanted) {
        for (;;) {
            while (x.XPending(display) > 0) {
                x.XNextEvent(display, &event);
                if (wanted(event)) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) return false;
        }
    }

    // Reads the transfer property, deleting it when read whole (which asks an owner handing the text
    // over in parts for the next part); at most `bytes` of it are asked for.
    Part readProperty(std::size_t bytes) {
        Part part;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const long length = static_cast<long>(std::min<std::size_t>(bytes / 4 + 1, LONG_MAX / 4));
        if (x.XGetWindowProperty(display, window, property, 0, length, True, AnyPropertyType, &part.type,
                                 &format, &items, &after, &data) != Success)
            return part;
        part.format = format;
        if (data != nullptr && format == 8) part.bytes.assign(reinterpret_cast<const char*>(data), items);
        part.more = after > 0;
        if (data != nullptr) x.XFree(data);
        return part;
    }

    bool isNewValue(const XEvent& event) const {
        return event.type == PropertyNotify && event.xproperty.window == window &&
               event.xproperty.atom == property && event.xproperty.state == PropertyNewValue;
    }
};

XSelectionReader::XSelectionReader(std::string display) : displayName_(std::move(display)) {}

XSelectionReader::~XSelectionReader() {
    if (!connection_) return;
    connection_->x.XDestroyWindow(connection_->display, connection_->window);
    connection_->x.XCloseDisplay(connection_->display);
}

bool XSelectionReader::connect() {
    if (connection_) return true;
    if (failed_) return false;
    failed_ = true;
    const X11Library* x = x11Library();
    if (x == nullptr) return false;
    Display* display = x->XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    if (display == nullptr) return false;
    auto connection = std::make_unique<Connection>(Connection{*x, display});
    connection->window = x->XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Parts of a long text come as new values of the property.
    x->XSelectInput(display, connection->window, PropertyChangeMask);
    connection->utf8 = x->XInternAtom(display, "UTF8_STRING", False);
    connection->text = x->XInternAtom(display, "TEXT", False);
    connection->incr = x->XInternAtom(display, "INCR", False);
    connection->property = x->XInternAtom(display, "QAX_SELECTION", False);
    connection_ = std::move(connection);
    failed_ = false;
    return true;
}

std::optional<unsigned long> XSelectionReader::owner(std::string_view selection) {
    if (!connect()) return std::nullopt;
    Connection& c = *connection_;
    return c.x.XGetSelectionOwner(c.display,
                                  c.x.XInternAtom(c.display, std::string(selection).c_str(), False));
}

XSelectionReader::Answer XSelectionReader::read(std::string_view selection, std::size_t maximumBytes) {
    if (!connect()) return {};
    Connection& c = *connection_;
    XEvent event;
    // What an earlier transfer given up left: its events and its property.
    while (c.x.XPending(c.display) > 0) c.x.XNextEvent(c.display, &event);
    const Atom atom = c.x.XInternAtom(c.display, std::string(selection).c_str(), False);
    // One patience for the whole text: an owner dripping it in tiny parts, each in time, would otherwise
    // hold the window for as long as it liked.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Asked as UTF-8 first; an owner that keeps its text only as STRING refuses that and is asked again.
    for (const Atom target : {c.utf8, static_cast<Atom>(XA_STRING)}) {
        c.x.XDeleteProperty(c.display, c.window, c.property);
        c.x.XConvertSelection(c.display, atom, target, c.property, c.window, CurrentTime);
        c.x.XFlush(c.display);
        const bool answered = c.nextEvent(event, deadline, [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == c.window &&
                   e.xselection.selection == atom && e.xselection.target == target;
        });
        if (!answered) return {Outcome::NoAnswer, {}};
        if (event.xselection.property != None) return readAnswer(maximumBytes, deadline);
    }
    return {};  // no owner, or no text
}

XSelectionReader::Answer XSelectionReader::readAnswer(std::size_t maximumBytes,
                                                      std::chrono::steady_clock::time_point deadline) {
    Connection& c = *connection_;
    XEvent event;
    // A limit on the owner's bytes, then on the text once in UTF-8 (ISO 8859-1 grows up to twice).
    auto answer = [&](Atom type, std::string bytes) -> Answer {
        std::string text = c.utf8Of(type, std::move(bytes));
        if (text.size() > maximumBytes) return {Outcome::TooLong, {}};
        return {Outcome::Text, std::move(text)};
    };
    Part part = c.readProperty(maximumBytes);
    if (part.type != c.incr) {
        if (!c.isText(part.type) || part.format != 8) return {};
        if (part.more || part.bytes.size() > maximumBytes) return {Outcome::TooLong, {}};
        return answer(part.type, std::move(part.bytes));
    }
    // In parts: reading the announcement deleted it, which asks for the first part; each part read asks
    // for the next, and an empty one ends the text. Every part is of the first one's type.
    std::string text;
    Atom type = 0;
    for (;;) {
        if (!c.nextEvent(event, deadline, [&](const XEvent& e) { return c.isNewValue(e); }))
            return {Outcome::NoAnswer, {}};
        part = c.readProperty(maximumBytes - text.size());
        if (part.more || text.size() + part.bytes.size() > maximumBytes) return {Outcome::TooLong, {}};
        if (part.bytes.empty()) break;
        if (type == 0) type = part.type;
        if (part.type != type || !c.isText(part.type) || part.format != 8) return {};
        text += part.bytes;
    }
    return answer(type, std::move(text));
}

void XSelectionReader::synchronize(void* display) {
    const X11Library* x = x11Library();
    if (x != nullptr && display != nullptr) x->XSync(static_cast<Display*>(display), False);
}

}  // namespace platform::ui::detail
