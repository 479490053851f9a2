// The text of an X selection (the desktop's CLIPBOARD, the PRIMARY selection), asked of whichever program
// owns it at the moment of asking, over an X connection of this reader's own: the window's connection
// and its event queue (SDL's) are left alone. Texts handed over in parts (the INCR transfer of large
// texts) are read whole up to a limit. libX11 is opened when a reader first connects (LoadedLibrary.h).
// Pasteboard.h's DesktopClipboardMirror uses it for the window's pastes.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui::detail {

class XSelectionReader {
public:
    enum class Outcome {
        Text,      // the owner's text, whole
        NoText,    // no owner, or one that has no text to give
        TooLong,   // more than the limit: nothing of it is kept
        NoAnswer,  // the owner did not answer (or stopped handing parts over) in time
    };
    struct Answer {
        Outcome outcome = Outcome::NoText;
        std::string text;  // UTF-8 as the owner gave it; empty unless the outcome is Text
    };

    // The longest the owner may keep the reader waiting for the whole text, its answer and every part
    // of a text handed over in parts: past it, the paste is given up rather than the window held.
    static constexpr std::chrono::milliseconds kPatience{2000};

    // For the X display of that name ("" for $DISPLAY); the connection opens on first use.
    explicit XSelectionReader(std::string display);
    ~XSelectionReader();
    XSelectionReader(const XSelectionReader&) = delete;
    XSelectionReader& operator=(const XSelectionReader&) = delete;

    // The window that owns the selection ("CLIPBOARD", "PRIMARY") now, as the X server says: 0 for none;
    // nullopt when the display cannot be reached.
    std::optional<unsigned long> owner(std::string_view selection);
    // The selection's text in UTF-8, of at most maximumBytes bytes: asked for as UTF8_STRING (and as
    // STRING of an owner that refuses that), taken in whichever of UTF8_STRING, STRING and TEXT the
    // owner answers.
    Answer read(std::string_view selection, std::size_t maximumBytes);

    // Waits until the X server has handled every request sent on another connection of this process
    // (the window's, SDL's): a selection it just took is then the one every other client sees.
    static void synchronize(void* display);

private:
    struct Connection;
    bool connect();
    // The answer the owner wrote on the transfer property, whole or in parts.
    Answer readAnswer(std::size_t maximumBytes, std::chrono::steady_clock::time_point deadline);

    std::string displayName_;
    std::unique_ptr<Connection> connection_;  // null until connected
    bool failed_ = false;                     // the display could not be reached: not asked again
};

}  // namespace platform::ui::detail
