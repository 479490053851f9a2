#include "ui/controls/Pasteboard.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/Text.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace platform::ui {
namespace {

constexpr size_t kMaxNameLength = 100;
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;  // a larger file reads as damaged

// Drops what cannot be stored: text that is not UTF-8 and values with no property-list form.
bool storable(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null:
            return false;
        case Value::Type::String:
            return isValidUtf8(value.string());
        case Value::Type::Array:
            return std::all_of(value.asArray().begin(), value.asArray().end(), storable);
        case Value::Type::Dictionary:
            for (const auto& [key, entry] : value.asDictionary()) {
                if (!isValidUtf8(key) || !storable(entry)) return false;
            }
            return true;
        default:
            return true;
    }
}

std::vector<Pasteboard::Item> cleaned(std::vector<Pasteboard::Item> items) {
    for (auto& item : items) {
        std::erase_if(item,
                      [](const auto& entry) { return !isValidUtf8(entry.first) || !storable(entry.second); });
    }
    std::erase_if(items, [](const Pasteboard::Item& item) { return item.empty(); });
    return items;
}

// Whether name is that of a pasteboard's file, "<name>.plist".
bool isPasteboardFileName(std::string_view name) {
    constexpr std::string_view kExtension = ".plist";
    return name.ends_with(kExtension) &&
           Pasteboard::isValidName(name.substr(0, name.size() - kExtension.size()));
}

// The pasteboards' folder, as the store is declared: its files are "<name>.plist".
OwnFolder pasteboards() {
    return OwnFolder(Folders::applicationSupport() / "Pasteboards",
                     {"the pasteboards", isPasteboardFileName});
}

// Names of non-persistent pasteboards this process made, removed at exit if still not persistent.
class MadeHere {
public:
    static MadeHere& shared() {
        static MadeHere made;
        return made;
    }
    void add(const std::filesystem::path& folder, const std::string& name) {
        std::lock_guard lock(mutex_);
        made_.emplace(folder, name);
    }
    ~MadeHere() {
        for (const auto& [folder, name] : made_) {
            const OwnFolder store(folder, {"the pasteboards", isPasteboardFileName});
            // Whatever was put in its place (a FIFO) is never waited on, and never removed.
            const auto read = store.read(name, kMaxFileBytes);
            const auto value =
                read.found == OwnFolder::Found::File ? parsePropertyList(read.bytes) : std::nullopt;
            if (value && !(*value)["persistent"].toBool()) store.remove(name);
        }
    }

private:
    std::mutex mutex_;
    std::set<std::pair<std::filesystem::path, std::string>> made_;
};

}  // namespace

bool Pasteboard::isValidName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

std::filesystem::path Pasteboard::folder() {
    return store().path();
}

OwnFolder Pasteboard::store() {
    OwnFolder store = pasteboards();
    store.make();
    return store;
}

Pasteboard::Pasteboard(std::string name) : name_(std::move(name)), fileName_(name_ + ".plist") {}

std::shared_ptr<Pasteboard> Pasteboard::general() {
    return std::make_shared<Pasteboard>(std::string(kGeneralName));
}

std::shared_ptr<Pasteboard> Pasteboard::withName(std::string_view name, bool create) {
    if (!isValidName(name)) return nullptr;
    auto pasteboard = std::make_shared<Pasteboard>(std::string(name));
    const OwnFolder folder = store();
    if (std::filesystem::exists(std::filesystem::symlink_status(folder.file(pasteboard->fileName_))))
        return pasteboard;
    if (name == kGeneralName) return pasteboard;
    if (!create) return nullptr;
    pasteboard->update([](Contents&) {}, false);
    MadeHere::shared().add(folder.path(), pasteboard->fileName_);
    return pasteboard;
}

bool Pasteboard::remove(std::string_view name) {
    if (!isValidName(name)) return false;
    const OwnFolder folder = store();
    const FolderLock lock = folder.lock();
    if (!lock.failure().empty()) {
        log(LogLevel::Error, "cannot remove the pasteboard " + std::string(name) + ": " + lock.failure());
        return false;
    }
    const std::string file = std::string(name) + ".plist";
    const bool there = std::filesystem::exists(std::filesystem::symlink_status(folder.file(file)));
    return there && folder.remove(file);
}

std::optional<Pasteboard::Contents> Pasteboard::readFile() const {
    // Read once a frame while a window runs: the folder is made by the first change, not here.
    const OwnFolder folder = pasteboards();
    const FileStamp stamp = folder.stamp(fileName_);
    if (cached_ && stamp && stamp == cachedStamp_) return *cached_;
    Contents contents;
    contents.persistent = name_ == kGeneralName;
    const auto read = folder.read(fileName_, kMaxFileBytes);
    if (read.found == OwnFolder::Found::Unreadable) {
        log(LogLevel::Warning, "the pasteboard " + name_ + " reads as empty: " + read.why);
        return std::nullopt;
    }
    const bool file = read.found == OwnFolder::Found::File;
    const auto value = file ? parsePropertyList(read.bytes) : std::nullopt;
    const bool wellFormed = value && value->isDictionary() && (*value)["changeCount"].isInteger() &&
                            (*value)["changeCount"].integer() >= 0 && (*value)["items"].isArray();
    if (wellFormed) {
        contents.changeCount = (*value)["changeCount"].integer();
        contents.persistent = contents.persistent || (*value)["persistent"].toBool();
        for (const Value& item : (*value)["items"].asArray()) {
            if (!item.isDictionary()) continue;
            contents.items.emplace_back(item.asDictionary().begin(), item.asDictionary().end());
        }
        contents.items = cleaned(std::move(contents.items));
    } else if (file) {
        folder.setAsideDamaged(fileName_, "a damaged pasteboard, read as empty");
    }
    cached_ = contents;
    cachedStamp_ = read.stamp;
    return contents;
}

Pasteboard::Contents Pasteboard::read() const {
    if (auto contents = readFile()) return *contents;
    Contents empty;
    empty.persistent = name_ == kGeneralName;
    return empty;
}

template <class Change>
void Pasteboard::update(Change&& change, bool itemsChange) {
    // Every writer holds the lock; the first a process takes sweeps what writes killed midway left.
    const OwnFolder folder = store();
    const FolderLock lock = folder.lock();
    const std::string path = folder.file(fileName_).string();
    if (!lock.failure().empty()) {
        log(LogLevel::Error, "cannot write the pasteboard " + path + ": " + lock.failure());
        return;
    }
    cached_.reset();
    // A file that cannot be read now may hold what was copied: it is not written over.
    std::optional<Contents> read = readFile();
    if (!read) {
        log(LogLevel::Error, "the pasteboard " + path + " is not written: it cannot be read now");
        return;
    }
    Contents contents = std::move(*read);
    change(contents);
    if (itemsChange) ++contents.changeCount;
    Value::Array items;
    for (const Item& item : contents.items) items.emplace_back(Value::Dictionary(item.begin(), item.end()));
    Value::Dictionary file{{"changeCount", Value(contents.changeCount)},
                           {"persistent", Value(contents.persistent)},
                           {"items", Value(std::move(items))}};
    std::string error;
    const auto bytes = serializePropertyList(Value(std::move(file)), PlistFormat::Binary, &error);
    // The temporary file a write makes is private to the user (0600), and so is the result.
    if (!bytes || !folder.write(fileName_, *bytes, &error))
        log(LogLevel::Error, "cannot write the pasteboard " + path + ": " + error);
    cached_.reset();
}

std::int64_t Pasteboard::changeCount() const {
    return read().changeCount;
}

bool Pasteboard::isPersistent() const {
    return read().persistent;
}

void Pasteboard::setPersistent(bool persistent) {
    if (name_ == kGeneralName) return;
    update([persistent](Contents& c) { c.persistent = persistent; }, false);
}

std::vector<Pasteboard::Item> Pasteboard::items() const {
    return read().items;
}

void Pasteboard::setItems(std::vector<Item> items) {
    items = cleaned(std::move(items));
    update([&](Contents& c) { c.items = std::move(items); }, true);
}

std::optional<std::string> Pasteboard::string() const {
    for (const Item& item : items()) {
        auto it = item.find(kTextType);
        if (it != item.end() && it->second.isString()) return it->second.string();
    }
    return std::nullopt;
}

void Pasteboard::setString(std::string_view text) {
    if (!isValidUtf8(text)) return;
    setItems({Item{{std::string(kTextType), Value(text)}}});
}

std::vector<std::string> Pasteboard::strings() const {
    std::vector<std::string> out;
    for (const Item& item : items()) {
        auto it = item.find(kTextType);
        if (it != item.end() && it->second.isString()) out.push_back(it->second.string());
    }
    return out;
}

void Pasteboard::setStrings(const std::vector<std::string>& texts) {
    std::vector<Item> items;
    for (const std::string& text : texts) items.push_back(Item{{std::string(kTextType), Value(text)}});
    setItems(std::move(items));
}

namespace detail {
namespace {

using Answer = XSelectionReader::Answer;
using Outcome = XSelectionReader::Outcome;

// The X window that held this process's last copy: SDL's own choice (a window of its connection other
// than the one shown), known from the claim and kept while SDL keeps that connection.
struct OwnClipboardWindow {
    void* display = nullptr;  // SDL's connection
    unsigned long window = 0;
};
OwnClipboardWindow ownClipboardWindow;

// A text SDL handed over (and is freed here), as an answer of at most maximumBytes.
Answer takenText(char* text, std::size_t maximumBytes) {
    if (text == nullptr) return {};
    std::string taken(text);
    SDL_free(text);
    if (taken.size() > maximumBytes) return {Outcome::TooLong, {}};
    if (taken.empty() || !isValidUtf8(taken)) return {};
    return {Outcome::Text, std::move(taken)};
}

}  // namespace

// One pasteboard for the mirror's life: its reads of an unchanged file come from its cache.
DesktopClipboardMirror::DesktopClipboardMirror(void* windowDisplay, unsigned long window)
    : general_(Pasteboard::general()),
      seen_(general_->changeCount()),
      windowDisplay_(windowDisplay),
      window_(window) {
    if (windowDisplay_ != nullptr) reader_ = std::make_unique<XSelectionReader>("");
}

DesktopClipboardMirror::~DesktopClipboardMirror() {
    // A copy made since the last frame still reaches the desktop, which keeps it after the run.
    poll();
}

void DesktopClipboardMirror::poll() {
    const std::int64_t count = general_->changeCount();
    if (count == seen_) return;
    seen_ = count;
    const auto text = general_->string();
    if (!text) return;
    SDL_SetClipboardText(text->c_str());
    if (windowDisplay_ == nullptr || !reader_) return;
    // The server takes the window's claim before any paste asks it who owns the clipboard, and the
    // window that holds it (SDL's own choice) is known as this program's.
    XSelectionReader::synchronize(windowDisplay_);
    if (const auto owner = reader_->owner("CLIPBOARD"); owner && *owner != 0)
        ownClipboardWindow = {windowDisplay_, *owner};
}

Answer DesktopClipboardMirror::selectionText(std::string_view selection, std::size_t maximumBytes) {
    const bool clipboard = selection == "CLIPBOARD";
    const std::optional<unsigned long> owner = reader_ ? reader_->owner(selection) : std::nullopt;
    if (!owner) {
        // No X connection of our own: SDL asks.
        return takenText(clipboard ? SDL_GetClipboardText() : SDL_GetPrimarySelectionText(), maximumBytes);
    }
    if (*owner == 0) return {};
    const bool ours = *owner == window_ ||
                      (ownClipboardWindow.display == windowDisplay_ && *owner == ownClipboardWindow.window);
    if (ours) {
        // This window's own: the owner cannot answer a request while it waits for the answer.
        if (!clipboard) return takenText(SDL_GetPrimarySelectionText(), maximumBytes);
        const auto own = general_->string();
        if (!own || own->empty()) return {};
        if (own->size() > maximumBytes) return {Outcome::TooLong, {}};
        return {Outcome::Text, *own};
    }
    Answer answer = reader_->read(selection, maximumBytes);
    if (answer.outcome == Outcome::Text && !isValidUtf8(answer.text)) return {};
    return answer;
}

Answer DesktopClipboardMirror::clipboardText(std::size_t maximumBytes) {
    // A copy made here since the last frame goes to the desktop first, so that it is the one pasted.
    poll();
    Answer answer = selectionText("CLIPBOARD", maximumBytes);
    if (answer.outcome == Outcome::Text && general_->string() != answer.text) {
        // Kept as the general pasteboard's too, without handing it back to the desktop as a copy of ours.
        general_->setString(answer.text);
        seen_ = general_->changeCount();
    }
    return answer;
}

Answer DesktopClipboardMirror::primarySelectionText(std::size_t maximumBytes) {
    return selectionText("PRIMARY", maximumBytes);
}

}  // namespace detail
}  // namespace platform::ui
