// Pasteboards: what is copied, for pasting here or in another process. The general pasteboard and
// named ones hold items, each a map from a type (such as kTextType) to a property-list value, and a
// change count that every write raises. Each lives in one file, <name>.plist under
// Folders::applicationSupport()/Pasteboards/ (mode 0600), a folder of the program's own (OwnFolder.h),
// rewritten whole and atomically under the folder's lock (a change that cannot have it within its wait is
// logged and not made), so that processes see each other's changes. A damaged file is set aside and reads
// as an empty pasteboard; one that cannot be read for now reads as empty, is said, and is never written
// over in that run; what is no file of ours at a pasteboard's name is set aside, never followed. Only
// names of 1 to 100 letters, digits, ".", "_" and "-" that do not start with "." name a pasteboard. A named
// pasteboard that is not persistent is removed when the process that made it ends. While a window runs, the
// general pasteboard's new strings go to the desktop's clipboard, and a paste in the window takes the
// desktop's (Window.h).
#pragma once

#include "platform/OwnFolder.h"
#include "platform/Value.h"
#include "ui/XSelection.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

class Pasteboard {
public:
    using Item = std::map<std::string, Value, std::less<>>;
    static constexpr std::string_view kGeneralName = "general";
    static constexpr std::string_view kTextType = "text/plain;charset=utf-8";

    static std::shared_ptr<Pasteboard> general();
    // The pasteboard of that name (the general one for kGeneralName); when it does not exist, made
    // empty with create and null without. Null for a name that cannot be a file name.
    static std::shared_ptr<Pasteboard> withName(std::string_view name, bool create);
    // Removes the named pasteboard's file; false when there was none (or the name is not valid).
    static bool remove(std::string_view name);
    static bool isValidName(std::string_view name);
    static std::filesystem::path folder();
    // The pasteboards' folder as a store, made when missing.
    static OwnFolder store();

    explicit Pasteboard(std::string name);

    const std::string& name() const { return name_; }
    std::int64_t changeCount() const;
    // The general pasteboard always is.
    bool isPersistent() const;
    void setPersistent(bool persistent);

    std::vector<Item> items() const;
    // Entries that cannot be stored (text that is not UTF-8, null values) are dropped; an item left
    // empty goes too.
    void setItems(std::vector<Item> items);
    size_t numberOfItems() const { return items().size(); }

    // The text of the first item that has some.
    std::optional<std::string> string() const;
    // Replaces the items by one holding text; text that is not valid UTF-8 changes nothing.
    void setString(std::string_view text);
    std::vector<std::string> strings() const;
    void setStrings(const std::vector<std::string>& texts);

private:
    struct Contents {
        std::int64_t changeCount = 0;
        bool persistent = false;
        std::vector<Item> items;
    };
    // nullopt when the file is there and cannot be read now.
    std::optional<Contents> readFile() const;
    Contents read() const;
    // Reads, changes and writes the file under the lock; the change count rises when items changed.
    template <class Change>
    void update(Change&& change, bool itemsChange);

    std::string name_;
    std::string fileName_;  // "<name>.plist"
    mutable std::optional<Contents> cached_;
    mutable FileStamp cachedStamp_;  // of the file when cached_ was read
};

namespace detail {

// While a window runs: the general pasteboard's new strings go to the desktop's clipboard, which the
// window's connection then owns and serves to other programs; a paste asks the X server which program
// owns the clipboard at that moment and takes that one's text (XSelection.h), which becomes the general
// pasteboard's string too.
class DesktopClipboardMirror {
public:
    // For the window's X connection and window (SDL's; null and 0 off X: pastes then go through SDL).
    DesktopClipboardMirror(void* windowDisplay, unsigned long window);
    // Hands a copy made since the last frame to the desktop.
    ~DesktopClipboardMirror();
    // Once a frame: a newer general string goes to the desktop.
    void poll();
    // What a paste takes: the text the desktop's clipboard holds now, whichever program copied it
    // (this one's copies included), of at most maximumBytes bytes of UTF-8.
    XSelectionReader::Answer clipboardText(std::size_t maximumBytes);
    // The desktop's primary selection: the text last selected in any program.
    XSelectionReader::Answer primarySelectionText(std::size_t maximumBytes);

private:
    // The selection's text from its owner now; this window's own copy without asking anyone.
    XSelectionReader::Answer selectionText(std::string_view selection, std::size_t maximumBytes);

    std::shared_ptr<Pasteboard> general_;
    std::int64_t seen_;
    void* windowDisplay_;   // not owned
    unsigned long window_;  // the window's X window
    std::unique_ptr<XSelectionReader> reader_;
};

}  // namespace detail
}  // namespace platform::ui
