#include "feedback/FCRequestQueue.h"

#include "feedback/FC.h"
#include "feedback/FCLogLine.h"
#include "feedback/FCTransport.h"
#include "http/Reachability.h"
#include "net/Url.h"
#include "platform/EndSignals.h"
#include "platform/KillPoint.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr std::string_view kIndexFileName = "FCQueueIndex.plist";
constexpr std::string_view kItemSuffix = ".plist";
// An entry is a few values; an index past this is damage, rebuilt from the items.
constexpr platform::PropertyListBudget kIndexBudget{8 << 20, 1 << 18, 8 << 20};
constexpr const char* kSentStatus = "sentStatus";
constexpr const char* kNumAttempts = "numAttempts";
constexpr const char* kRefusedStatus = "refusedStatus";  // of an item the tracker refused for good
// Of a waiting item whose last upload the tracker refused for its project or API key.
constexpr const char* kCredentialsStatus = "credentialsStatus";
// During a flush the answers' changes are saved together once they touch this share of the index (one
// eighth): each save writes the index, so a flush writes a bounded number of entries per answer.
constexpr std::size_t kEntriesPerUnsavedChange = 8;

std::string itemFileName(const std::string& itemId) {
    return itemId + std::string(kItemSuffix);
}

// The item a file of the outbox is the file of; nullopt for the index (or a name of no item).
std::optional<std::string> itemOfFileName(std::string_view name) {
    if (!name.ends_with(kItemSuffix)) return std::nullopt;
    std::string itemId(name.substr(0, name.size() - kItemSuffix.size()));
    if (!FCQueueItem::isItemId(itemId)) return std::nullopt;
    return itemId;
}

// The attempts an entry counts, as far as they mean anything: the index is a file a person can replace.
std::int64_t attemptsOf(const platform::Value& entry) {
    return std::clamp<std::int64_t>(entry[kNumAttempts].toInteger(), 0, FCRequestQueue::kMaxAttempts);
}

platform::Value entry(int status, std::int64_t attempts) {
    platform::Value::Dictionary e;
    e[kSentStatus] = platform::Value(status);
    e[kNumAttempts] = platform::Value(static_cast<long long>(attempts));
    return platform::Value(std::move(e));
}

std::unique_ptr<FCRequestQueue>& sharedQueue() {
    // The uploads' workers reach OpenSSL (a multipart boundary is drawn at random there). It is set up
    // before the queue's holder, so that its clean-up at exit comes after the queue and its workers
    // are gone; else a worker's own state in it would be left behind.
    static std::unique_ptr<FCRequestQueue> queue = [] {
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
        return nullptr;
    }();
    return queue;
}

}  // namespace

FCRequestQueue::IndexLock::IndexLock(const FCRequestQueue& queue) : queue_(queue), guard_(queue.lock_) {
    if (queue_.indexLockDepth_++ > 0) return;
    // Another process may have saved since: what memory holds stands only while the file is the same.
    queue_.readUnderFolderLock_ = false;
    if (queue_.index_ && queue_.indexStamp() != queue_.indexStamp_) queue_.index_.reset();
}

FCRequestQueue::IndexLock::~IndexLock() {
    if (--queue_.indexLockDepth_ == 0) queue_.folderLock_.reset();
}

FCRequestQueue& FCRequestQueue::sharedInstance() {
    auto& queue = sharedQueue();
    if (!queue) queue = std::make_unique<FCRequestQueue>(FC::instance().dataDirPath());
    return *queue;
}

void FCRequestQueue::resetForTesting() {
    sharedQueue().reset();
}

platform::OwnFolder FCRequestQueue::outboxAt(std::filesystem::path directory) {
    return platform::OwnFolder(std::move(directory), {"the outbox", [](std::string_view name) {
                                                          return name == kIndexFileName ||
                                                                 itemOfFileName(name).has_value();
                                                      }});
}

FCRequestQueue::FCRequestQueue(std::filesystem::path directory)
    : outbox_(outboxAt(std::move(directory))),
      issueTransport_(std::make_unique<FCIssueTransport>(std::make_unique<FCCreateIssueDelegate>())),
      replyTransport_(std::make_unique<FCReplyTransport>(std::make_unique<FCReplyDelegate>())) {
    operationQueue_.setMaxConcurrentOperationCount(1);
    // What a write cut short (a full disk, a kill) left of an item or of the index goes at the next
    // start that finds the outbox free, and the item files the index does not name come into it: every
    // writer of these files holds the outbox's lock. A start that finds it held waits for nothing.
    const IndexLock guard(*this);
    folderLock_ = std::make_unique<platform::FolderLock>(outbox_.lockIfFree());
    if (!folderLock_->held()) {
        folderLock_.reset();
        return;
    }
    outbox_.sweep(*folderLock_);
    takeInUnlistedItemsLocked();
}

FCRequestQueue::~FCRequestQueue() {
    for (auto& timer : flushTimers_) timer->invalidate();
    if (lookAgainTimer_) lookAgainTimer_->invalidate();
    for (auto& upload : uploads_)
        if (auto request = upload.lock()) request->setDelegate(nullptr);
    // Uploads still running report to the transports: they end before the transports go.
    operationQueue_.cancelAllOperations();
    operationQueue_.waitUntilAllOperationsAreFinished();
    const IndexLock guard(*this);
    if (!unsaved_.empty()) saveUnsavedLocked();
    for (const auto& [itemId, fd] : claims_) ::close(fd);
}

void FCRequestQueue::shutDown() {
    shutDown_ = true;
    for (auto& timer : flushTimers_) timer->invalidate();
    flushTimers_.clear();
    if (lookAgainTimer_) lookAgainTimer_->invalidate();
    {
        std::lock_guard<platform::RecursiveLock> guard(lock_);
        due_.clear();
        heldElsewhere_.clear();
    }
    // Cancelled with their delegates kept: an upload that the tracker took just before still deletes
    // its item, and a cancelled one comes back through uploadInterrupted.
    operationQueue_.cancelAllOperations();
    // The network thread ends every request, cancelled or not; each posts its answer to the main loop
    // before it finishes, so one pass of the loop afterwards delivers them all.
    operationQueue_.waitUntilAllOperationsAreFinished();
    auto& loop = platform::RunLoop::main();
    if (platform::RunLoop::isMainThread())
        while (loop.runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now())) {
        }
    for (auto& upload : uploads_)
        if (auto request = upload.lock()) request->setDelegate(nullptr);
    uploads_.clear();
    // Each upload cut short goes back to the state it had, as uploadInterrupted puts it, in one save.
    const IndexLock guard(*this);
    if (!startedHere_.empty() || !unsaved_.empty()) {
        auto& index = indexLocked(true);
        for (const auto& [itemId, previous] : startedHere_)
            if (auto found = index.find(itemId); found != index.end())
                found->second = entry(previous, attemptsOf(found->second));
        startedHere_.clear();
        saveIndexLocked();
    }
    // Put back first, then let go: another process may take them from now on.
    for (const auto& [itemId, fd] : claims_) ::close(fd);
    claims_.clear();
}

void FCRequestQueue::uploadInterrupted(const std::string& itemId) {
    const IndexLock guard(*this);
    auto started = startedHere_.find(itemId);
    if (started == startedHere_.end()) return;
    const int previous = started->second;
    startedHere_.erase(started);
    const auto& index = indexLocked(false);
    if (const auto found = index.find(itemId); found != index.end())
        changeEntryLocked(itemId, entry(previous, attemptsOf(found->second)));
    uploadEndedLocked(itemId);
}

std::filesystem::path FCRequestQueue::getQueueIndexPath() const {
    return outbox_.file(kIndexFileName);
}

std::filesystem::path FCRequestQueue::getQueueItemPathFor(const std::string& itemId) const {
    return outbox_.file(itemFileName(itemId));
}

platform::FileStamp FCRequestQueue::indexStamp() const {
    return outbox_.stamp(kIndexFileName);
}

bool FCRequestQueue::lockFolderLocked(std::string* error) const {
    if (!folderLock_) {
        // The lock needs the folder: one that cannot be made is said, as the writes would say it.
        std::error_code ec;
        std::filesystem::create_directories(outbox_.path(), ec);
        if (ec) {
            if (error) *error = "cannot make " + outbox_.path().string() + ": " + ec.message();
            return false;
        }
        folderLock_ = std::make_unique<platform::FolderLock>(outbox_.lock());
    }
    if (folderLock_->failure().empty()) return true;
    if (error) *error = folderLock_->failure();
    return false;
}

platform::Value::Dictionary& FCRequestQueue::indexLocked(bool forChange) const {
    if (forChange && !readUnderFolderLock_ && lockFolderLocked()) {
        index_.reset();
        readUnderFolderLock_ = true;
    }
    if (index_) return *index_;
    const auto read = outbox_.read(kIndexFileName, kIndexBudget.fileBytes);
    indexStamp_ = read.stamp;
    using Found = platform::OwnFolder::Found;
    if (read.found == Found::Missing) return index_.emplace();
    if (read.found == Found::Unreadable) return unreadableIndexLocked(read.why);
    ++traffic_.reads;
    // Mending the file is a change: made under the outbox's lock, on what the file holds then.
    const bool underLock = readUnderFolderLock_;
    if (read.found == Found::SetAside) {
        // No index of ours stood at its name (said, and kept aside): the items are all still here.
        if (!underLock && lockFolderLocked()) readUnderFolderLock_ = true;
        return index_.emplace(rebuildIndex(false, readUnderFolderLock_));
    }
    auto index = platform::parsePropertyList(read.bytes, nullptr, kIndexBudget);
    if (index && index->isDictionary()) traffic_.entriesRead += index->asDictionary().size();
    if (!index || !index->isDictionary()) {
        if (!underLock && lockFolderLocked()) return indexLocked(true);
        return index_.emplace(rebuildIndex(true, underLock));
    }
    // An entry whose name is no item's (a path out of the outbox) names no file of it: it leaves the
    // index, once.
    auto& entries = index->asDictionary();
    const auto foreign = std::count_if(entries.begin(), entries.end(),
                                       [](const auto& at) { return !FCQueueItem::isItemId(at.first); });
    if (foreign > 0 && !underLock && lockFolderLocked()) return indexLocked(true);
    for (auto at = entries.begin(); at != entries.end();) {
        if (FCQueueItem::isItemId(at->first)) {
            ++at;
            continue;
        }
        if (underLock)
            fcLogLine(__LINE__, __func__,
                      "The queue index names no item with \"" + at->first + "\"; left out.");
        at = entries.erase(at);
    }
    applyUnsavedLocked(entries);
    index_.emplace(std::move(entries));
    if (foreign > 0 && underLock) {
        // Read as mended even when the mend cannot be saved: the file is left as it was.
        auto mended = *index_;
        if (!saveIndexLocked()) index_ = std::move(mended);
    }
    return *index_;
}

platform::Value::Dictionary& FCRequestQueue::unreadableIndexLocked(std::string why) const {
    // Read as empty: what memory holds is no copy of the file, and a save would write over entries
    // it never saw (an item the tracker refused for good would be due again).
    if (indexFailure_.empty()) {
        indexFailure_ = std::move(why);
        platform::log(platform::LogLevel::Warning, "the outbox: " + indexFailure_ +
                                                       "; the queue index is left as it is and not "
                                                       "written in this run");
    }
    return index_.emplace();
}

std::string FCRequestQueue::indexFailure() const {
    const IndexLock guard(*this);
    indexLocked(false);
    return indexFailure_;
}

FCRequestQueue::IndexTrafficForTesting FCRequestQueue::indexTrafficForTesting() const {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    return traffic_;
}

platform::Value::Dictionary FCRequestQueue::getQueueList() const {
    const IndexLock guard(*this);
    return indexLocked(false);
}

platform::Value::Dictionary FCRequestQueue::itemsInOutbox() const {
    auto list = getQueueList();
    std::erase_if(list, [this](const auto& at) { return !hasItem(at.first); });
    return list;
}

bool FCRequestQueue::hasItem(const std::string& itemId) const {
    return FCQueueItem::isItemId(itemId) && outbox_.holdsFile(itemFileName(itemId));
}

bool FCRequestQueue::isBeingSent(const std::string& itemId) const {
    {
        std::lock_guard<platform::RecursiveLock> guard(lock_);
        if (claims_.count(itemId)) return true;
    }
    if (!hasItem(itemId)) return false;
    // Asked by taking the claim for a moment: a flush that finds it taken then looks again shortly.
    const int fd =
        ::open(getQueueItemPathFor(itemId).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

const platform::Value* FCRequestQueue::liveEntryLocked(const std::string& itemId) const {
    const auto& index = indexLocked(false);
    const auto found = index.find(itemId);
    return found == index.end() || !hasItem(itemId) ? nullptr : &found->second;
}

void FCRequestQueue::keepUnreadableItem(const std::string& itemId) {
    // What the user wrote may still be in it: it goes aside, not away.
    if (!hasItem(itemId)) return;
    const auto path = getQueueItemPathFor(itemId);
    auto aside = path;
    aside += ".unreadable";
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (ec) return;
    keptUnreadable_.insert(itemId);
    fcLogLine(__LINE__, __func__, "The file of item " + itemId + " is kept as " + aside.string() + ".");
}

bool FCRequestQueue::wasKeptUnreadable(const std::string& itemId) const {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    return keptUnreadable_.count(itemId) > 0;
}

void FCRequestQueue::takeInUnlistedItemsLocked() {
    if (!lockFolderLocked()) return;
    std::vector<std::string> found;
    for (const auto& name : outbox_.names()) {
        // What is no file of ours (a folder at an item's name) is no item, and would come back at every
        // flush; it is set aside when an entry's read meets it.
        if (auto itemId = itemOfFileName(name); itemId && outbox_.holdsFile(name))
            found.push_back(std::move(*itemId));
    }
    if (found.empty()) return;
    auto& index = indexLocked(true);
    if (!indexFailure_.empty()) return;
    bool changed = false;
    for (const auto& itemId : found) {
        if (index.count(itemId)) continue;
        // Kept while another process held the outbox, or written by a send that ended before its entry
        // was saved: what the person wrote goes, as any item.
        index[itemId] = entry(kStatusQueued, 0);
        changed = true;
        platform::log(platform::LogLevel::Info,
                      "Item " + itemId + " was in the outbox without an entry in its index; it is queued.");
    }
    if (changed) saveIndexLocked();
}

platform::Value::Dictionary FCRequestQueue::rebuildIndex(bool damaged, bool mend) const {
    // Keep the damaged file for whoever looks into it, beside any earlier one; the items themselves are
    // all still here. Without the outbox's lock the file is left for the process that holds it.
    if (mend && damaged)
        outbox_.setAsideDamaged(kIndexFileName, "a damaged queue index, rebuilt from the items");
    platform::Value::Dictionary index;
    for (const auto& name : outbox_.names()) {
        const auto itemId = itemOfFileName(name);
        if (!itemId) continue;
        // One that cannot be read now is still there, and goes once it can be.
        const ItemFile file = readItem(*itemId);
        if (file.item || file.found == platform::OwnFolder::Found::Unreadable)
            index[*itemId] = entry(kStatusQueued, 0);
    }
    applyUnsavedLocked(index);
    if (mend) {
        index_ = index;
        saveIndexLocked();
    }
    return index;
}

bool FCRequestQueue::saveQueueIndex(const platform::Value::Dictionary& index, std::string* error) const {
    const IndexLock guard(*this);
    indexLocked(true);
    index_ = index;
    const bool saved = saveIndexLocked(error);
    // Read back as any reading takes the file (a name that is no item's leaves it).
    index_.reset();
    return saved;
}

bool FCRequestQueue::saveIndexLocked(std::string* error) const {
    std::string why;
    std::optional<std::string> bytes;
    // An index that could not be read in this run is never written over: its entries are not known.
    if (!indexFailure_.empty()) {
        unsaved_.clear();
        index_.reset();
        if (error) *error = "the queue index cannot be read now: " + indexFailure_;
        return false;
    }
    if (index_ && lockFolderLocked(&why))
        bytes = platform::serializePropertyList(platform::Value(*index_), platform::PlistFormat::Xml, &why,
                                                kIndexBudget);
    if (bytes) {
        ++traffic_.writes;
        traffic_.entriesWritten += index_->size();
    }
    // Saved or not, the changes not saved before are not kept apart any more: a change that could not
    // be saved is not kept in memory either.
    unsaved_.clear();
    if (bytes && outbox_.write(kIndexFileName, *bytes, &why)) {
        indexStamp_ = indexStamp();
        platform::killPoint("queue.index-saved");
        return true;
    }
    // What memory holds is not what the file holds: the next reading takes the file again.
    index_.reset();
    why = "cannot write the queue index: " + why;
    // A caller given the reason says it; the log says the others.
    if (error)
        *error = std::move(why);
    else
        fcLogLine(__LINE__, __func__, why);
    return false;
}

bool FCRequestQueue::addItem(const FCQueueItem& item, std::string* error, Added* added) {
    const IndexLock guard(*this);
    auto said = [&](Added what, std::string why = "") {
        if (added) *added = what;
        if (error && !why.empty()) *error = std::move(why);
        return what == Added::Queued || what == Added::AlreadyQueued;
    };
    std::string why;
    // Its file is written under the outbox's lock too, so that no start sweeps it away half written.
    if (!lockFolderLocked(&why)) {
        // Stopped while another process held the outbox: what the person wrote is not lost for it. The
        // file goes in without an entry, and the next holder of the lock takes it into the queue.
        std::string notKept;
        if (platform::EndSignals::received() != 0 && !hasItem(item.uuid()) && writeItem(item, &notKept))
            return said(Added::KeptForLater, why);
        if (!error) fcLogLine(__LINE__, __func__, "Cannot queue item with id: " + item.uuid() + ": " + why);
        return said(Added::Refused, why);
    }
    // Nothing goes in while the index cannot be read: it could not name the item.
    auto& index = indexLocked(true);
    if (!indexFailure_.empty()) return said(Added::Refused, "the queue index cannot be read now");
    // An item of that id (a crash report queued before a kill) is queued once.
    if (hasItem(item.uuid())) {
        if (index.count(item.uuid())) return said(Added::AlreadyQueued);
        index[item.uuid()] = entry(kStatusQueued, 0);
        return saveIndexLocked(&why) ? said(Added::AlreadyQueued) : said(Added::Refused, why);
    }
    // The file first: an index entry never names an item that is not on disk.
    if (!writeItem(item, &why)) {
        if (!error)
            fcLogLine(__LINE__, __func__, "Cannot write queued item with id: " + item.uuid() + ": " + why);
        return said(Added::Refused, why);
    }
    platform::killPoint("queue.added");
    indexLocked(true)[item.uuid()] = entry(kStatusQueued, 0);
    if (saveIndexLocked(error)) return said(Added::Queued);
    outbox_.remove(itemFileName(item.uuid()));
    return said(Added::Refused);
}

bool FCRequestQueue::writeItem(const FCQueueItem& item, std::string* error) const {
    const auto bytes = item.archive(error);
    return bytes && outbox_.write(itemFileName(item.uuid()), *bytes, error);
}

FCRequestQueue::ItemFile FCRequestQueue::readItem(const std::string& itemId) const {
    if (!FCQueueItem::isItemId(itemId)) return {};
    auto read = outbox_.read(itemFileName(itemId), FCQueueItem::kMaxFileBytes);
    ItemFile file{read.found, std::nullopt, std::move(read.why)};
    if (read.found != platform::OwnFolder::Found::File) return file;
    auto item = FCQueueItem::fromArchive(read.bytes);
    // An item is sent, and deleted once taken, by the id it holds: one holding another is no item of
    // this name.
    if (item && item->uuid() == itemId) file.item = std::move(item);
    return file;
}

std::optional<FCQueueItem> FCRequestQueue::getItem(const std::string& itemId) const {
    return readItem(itemId).item;
}

void FCRequestQueue::deleteItem(const std::string& itemId) {
    const IndexLock guard(*this);
    startedHere_.erase(itemId);
    // The file goes first, while the claim is held: an entry whose file is gone is an item sent, never
    // sent again and never listed as waiting, even when this process ends before its change of the
    // index is saved; it leaves the index at the next flush of any process.
    if (FCQueueItem::isItemId(itemId)) outbox_.remove(itemFileName(itemId));
    platform::killPoint("queue.removed");
    changeEntryLocked(itemId, std::nullopt);
    uploadEndedLocked(itemId);
}

void FCRequestQueue::itemTaken(const std::string& itemId) {
    const IndexLock guard(*this);
    taken_.insert(itemId);
    deleteItem(itemId);
}

bool FCRequestQueue::wasTaken(const std::string& itemId) const {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    return taken_.count(itemId) > 0;
}

void FCRequestQueue::deleteItemsTheTrackerHas(const std::set<std::string>& requestIds) {
    const IndexLock guard(*this);
    auto& index = indexLocked(true);
    std::vector<std::string> had;
    for (auto at = index.begin(); at != index.end();) {
        if (!requestIds.count(at->first)) {
            ++at;
            continue;
        }
        // What the tracker answered before its answer was lost: handled, not an error.
        platform::log(platform::LogLevel::Info,
                      "The tracker has item " + at->first + " already; not sending it again.");
        had.push_back(at->first);
        at = index.erase(at);
    }
    if (had.empty()) return;
    // The files first, as deleteItem: an entry without its file is an item sent.
    for (const auto& itemId : had) outbox_.remove(itemFileName(itemId));
    saveIndexLocked();
    for (const auto& itemId : had) {
        taken_.insert(itemId);
        if (startedHere_.erase(itemId)) uploadEndedLocked(itemId);
    }
}

void FCRequestQueue::updateEntryLocked(const std::string& itemId, platform::Value& state, int sentStatus,
                                       int bumpNumAttemptsBy) {
    const auto attempts = attemptsOf(state) + bumpNumAttemptsBy;
    const int previous = static_cast<int>(state[kSentStatus].toInteger());
    state = entry(attempts >= kMaxAttempts ? kStatusGivenUp : sentStatus, attempts);
    if (sentStatus == kStatusStarted)
        startedHere_.emplace(itemId, previous == kStatusStarted ? kStatusFailed : previous);
    else
        startedHere_.erase(itemId);
}

void FCRequestQueue::updateItem(const std::string& itemId, int sentStatus, int bumpNumAttemptsBy) {
    const IndexLock guard(*this);
    const auto& index = indexLocked(false);
    const auto found = index.find(itemId);
    if (found == index.end()) return;
    platform::Value state = found->second;
    updateEntryLocked(itemId, state, sentStatus, bumpNumAttemptsBy);
    changeEntryLocked(itemId, std::move(state));
    if (sentStatus != kStatusStarted) uploadEndedLocked(itemId);
}

void FCRequestQueue::changeEntryLocked(const std::string& itemId, std::optional<platform::Value> state,
                                       bool saveSoon) {
    auto& index = indexLocked(false);
    if (auto found = index.find(itemId); found != index.end()) {
        if (state)
            found->second = *state;
        else
            index.erase(found);
    }
    unsaved_[itemId] = std::move(state);
    // Saved at once, unless uploads of this process still wait for their answers: then once they all
    // had them, or once the changes touch a share of the index.
    if (saveSoon && (startedHere_.empty() || unsaved_.size() * kEntriesPerUnsavedChange >= index.size()))
        saveUnsavedLocked();
}

void FCRequestQueue::saveUnsavedLocked() {
    // Made on what the file holds under the outbox's lock, the changes applied over it as it is read.
    indexLocked(true);
    saveIndexLocked();
}

void FCRequestQueue::applyUnsavedLocked(platform::Value::Dictionary& index) const {
    for (const auto& [itemId, state] : unsaved_) {
        auto found = index.find(itemId);
        if (found == index.end()) continue;  // gone meanwhile: nothing to change
        if (state)
            found->second = *state;
        else
            index.erase(found);
    }
    // What is under way here reads as started, without a change of its own to save (it goes with the
    // answer's), unless another process has changed it since.
    for (const auto& [itemId, previous] : startedHere_) {
        auto found = index.find(itemId);
        if (found == index.end() || unsaved_.count(itemId)) continue;
        const auto onDisk = found->second[kSentStatus].toInteger();
        if (onDisk == previous || onDisk == kStatusStarted)
            found->second = entry(kStatusStarted, attemptsOf(found->second));
    }
}

void FCRequestQueue::setItemAside(const std::string& itemId, int httpStatus) {
    if (!markItem(itemId, kStatusGivenUp, 1, kRefusedStatus, httpStatus)) return;
    fcLogLine(__LINE__, __func__,
              "The tracker refused item " + itemId + " (status " + std::to_string(httpStatus) +
                  "); it is set aside and not sent again.");
}

void FCRequestQueue::credentialsRefused(const std::string& itemId, int httpStatus) {
    if (!markItem(itemId, kStatusFailed, 0, kCredentialsStatus, httpStatus)) return;
    fcLogLine(__LINE__, __func__,
              "The tracker refused the project or API key of item " + itemId + " (status " +
                  std::to_string(httpStatus) + "); it waits for the next flush.");
}

bool FCRequestQueue::markItem(const std::string& itemId, int sentStatus, int bumpNumAttemptsBy,
                              const char* mark, int httpStatus) {
    const IndexLock guard(*this);
    const auto& index = indexLocked(false);
    const auto found = index.find(itemId);
    if (found == index.end()) return false;
    auto marked = entry(sentStatus, attemptsOf(found->second) + bumpNumAttemptsBy);
    marked.asDictionary()[mark] = platform::Value(httpStatus);
    startedHere_.erase(itemId);
    changeEntryLocked(itemId, std::move(marked));
    uploadEndedLocked(itemId);
    return true;
}

std::optional<int> FCRequestQueue::markOf(const std::string& itemId, int sentStatus, const char* mark) const {
    const IndexLock guard(*this);
    const auto& index = indexLocked(false);
    const auto found = index.find(itemId);
    if (found == index.end()) return std::nullopt;
    const platform::Value* status = found->second.find(mark);
    if (!status || found->second[kSentStatus].toInteger() != sentStatus) return std::nullopt;
    return static_cast<int>(status->toInteger());
}

std::optional<int> FCRequestQueue::refusedStatusFor(const std::string& itemId) const {
    return markOf(itemId, kStatusGivenUp, kRefusedStatus);
}

std::optional<int> FCRequestQueue::credentialsRefusedFor(const std::string& itemId) const {
    return markOf(itemId, kStatusFailed, kCredentialsStatus);
}

std::set<std::string> FCRequestQueue::retryItemsSetAside() {
    const IndexLock guard(*this);
    auto& index = indexLocked(true);
    std::set<std::string> retried;
    for (auto& [itemId, state] : index) {
        if (state[kSentStatus].toInteger() != kStatusGivenUp) continue;
        state = entry(kStatusQueued, 0);
        retried.insert(itemId);
    }
    if (!retried.empty() && !saveIndexLocked()) return {};
    return retried;
}

int FCRequestQueue::requestStatusFor(const std::string& itemId) const {
    const IndexLock guard(*this);
    const auto* found = liveEntryLocked(itemId);
    return found ? static_cast<int>((*found)[kSentStatus].toInteger()) : kStatusNotStored;
}

int FCRequestQueue::numAttemptsFor(const std::string& itemId) const {
    const IndexLock guard(*this);
    const auto* found = liveEntryLocked(itemId);
    return found ? static_cast<int>(attemptsOf(*found)) : 0;
}

void FCRequestQueue::flushQueue() {
    if (shutDown_) return;
    std::erase_if(flushTimers_, [](const auto& timer) { return !timer->isValid(); });
    auto timer = platform::Timer::create(platform::Clock::duration::zero(), false,
                                         [this](platform::Timer&) { flushQueueIfReachable(); });
    flushTimers_.push_back(timer);
    platform::RunLoop::main().addTimer(timer);
}

bool FCRequestQueue::isFlushing() const {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    return !startedHere_.empty() || !due_.empty() || !heldElsewhere_.empty() ||
           std::any_of(flushTimers_.begin(), flushTimers_.end(),
                       [](const auto& timer) { return timer->isValid(); });
}

void FCRequestQueue::flushQueueIfReachable() {
    if (reachable()) doFlushQueue();
}

bool FCRequestQueue::reachable() const {
    auto base = FC::instance().url();
    if (!base) return false;
    auto url = platform::net::Url::parse(*base);
    if (!url || url->host().empty()) return false;
    auto reachability = Reachability::reachabilityWithHostName(url->host());
    return reachability && reachability->currentReachabilityStatus() != StatusNotReachable;
}

void FCRequestQueue::doFlushQueue() {
    if (shutDown_) return;
    const IndexLock guard(*this);
    takeInUnlistedItemsLocked();
    // The due items in the index's order; those under way here already are not due again.
    due_.clear();
    heldElsewhere_.clear();
    for (const auto& [itemId, state] : indexLocked(true))
        if (state[kSentStatus].toInteger() != kStatusGivenUp && !startedHere_.count(itemId))
            due_.push_back(itemId);
    startDueLocked(true);
}

void FCRequestQueue::startDueLocked(bool saveNow) {
    std::vector<std::shared_ptr<HttpFormDataRequest>> requests;
    while (!shutDown_ && startedHere_.size() < kUploadsAtOnce && !due_.empty()) {
        const auto itemId = std::move(due_.front());
        due_.pop_front();
        if (auto request = startLocked(itemId)) requests.push_back(std::move(request));
    }
    // A flush saves the states it sets before its first uploads start; later ones go with the answers.
    if (saveNow && (!requests.empty() || !unsaved_.empty())) saveUnsavedLocked();
    if (!heldElsewhere_.empty() && (!lookAgainTimer_ || !lookAgainTimer_->isValid())) {
        lookAgainTimer_ = platform::Timer::create(
            kLookAgainEvery, true, [this](platform::Timer&) { lookAgainAtItemsHeldElsewhere(); });
        platform::RunLoop::main().addTimer(lookAgainTimer_);
    }
    std::erase_if(uploads_, [](const auto& upload) { return upload.expired(); });
    for (auto& request : requests) {
        uploads_.push_back(request);
        operationQueue_.addOperation(request);
    }
}

std::shared_ptr<HttpFormDataRequest> FCRequestQueue::startLocked(const std::string& itemId) {
    auto& index = indexLocked(false);
    const auto found = index.find(itemId);
    if (found == index.end() || found->second[kSentStatus].toInteger() == kStatusGivenUp ||
        startedHere_.count(itemId))
        return nullptr;
    const Claim claim = claimLocked(itemId);
    switch (claim) {
        case Claim::HeldElsewhere:
            heldElsewhere_.insert(itemId);
            return nullptr;
        case Claim::NotNow:
            return nullptr;
        case Claim::Gone:
            // Sent by another process, or by one that ended before it saved the index: an ordinary case.
            platform::log(platform::LogLevel::Info,
                          "Item " + itemId + " was sent already (its file is gone); it leaves the queue.");
            changeEntryLocked(itemId, std::nullopt, false);
            return nullptr;
        case Claim::Claimed:
        case Claim::Unreadable:
            break;
    }
    platform::killPoint("queue.claimed");
    // Read under the outbox's one rule, what the claim found no file of an item too: it is set aside.
    const ItemFile file = readItem(itemId);
    if (file.found == platform::OwnFolder::Found::Unreadable) {
        sayItemNotNow(itemId, file.why);
        releaseClaimLocked(itemId);
        return nullptr;
    }
    if (file.found == platform::OwnFolder::Found::Missing) {
        releaseClaimLocked(itemId);
        changeEntryLocked(itemId, std::nullopt, false);
        return nullptr;
    }
    const auto& item = file.item;
    FCTransport* transport = nullptr;
    if (item && item->type() == "REPLY")
        transport = replyTransport_.get();
    else if (item && item->type() == "CREATE")
        transport = issueTransport_.get();
    std::shared_ptr<HttpFormDataRequest> request;
    if (transport) {
        updateEntryLocked(itemId, found->second, kStatusStarted, 0);
        request = transport->requestFromItem(*item);
    }
    if (request) return request;
    // One line for each: the outbox said where it set aside what stood there, keepUnreadableItem says
    // where damaged bytes are kept.
    if (file.found == platform::OwnFolder::Found::SetAside)
        keptUnreadable_.insert(itemId);
    else if (!item)
        keepUnreadableItem(itemId);
    else
        fcLogLine(__LINE__, __func__,
                  "Missing or invalid queued item with id: " + itemId + ". Removing from queue.");
    outbox_.remove(itemFileName(itemId));
    startedHere_.erase(itemId);
    releaseClaimLocked(itemId);
    changeEntryLocked(itemId, std::nullopt);
    return nullptr;
}

void FCRequestQueue::sayItemNotNow(const std::string& itemId, const std::string& why) const {
    // No descriptor left, no permission: the item stays as it is, due at a later flush.
    platform::log(platform::LogLevel::Warning,
                  "Item " + itemId + " cannot be read now (" + why + "); it waits for a later flush.");
}

void FCRequestQueue::uploadEndedLocked(const std::string& itemId) {
    startedHere_.erase(itemId);
    releaseClaimLocked(itemId);
    startDueLocked(false);
}

void FCRequestQueue::lookAgainAtItemsHeldElsewhere() {
    const IndexLock guard(*this);
    // Back in front of the flush's due items: each is started here once its sender let it go unsent, or
    // leaves the queue once it was sent.
    for (auto at = heldElsewhere_.rbegin(); at != heldElsewhere_.rend(); ++at) due_.push_front(*at);
    heldElsewhere_.clear();
    startDueLocked(false);
    if (heldElsewhere_.empty() && lookAgainTimer_) lookAgainTimer_->invalidate();
}

FCRequestQueue::Claim FCRequestQueue::claimLocked(const std::string& itemId) {
    if (claims_.count(itemId)) return Claim::Claimed;
    if (!FCQueueItem::isItemId(itemId)) return Claim::Unreadable;
    const auto path = getQueueItemPathFor(itemId);
    // What is no file (a FIFO, a device, a folder) is not even opened: it is set aside when read.
    if (struct stat info{}; ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return Claim::Unreadable;
    // Opened for the lock alone, never followed nor waited on: what is no file of an item is none.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return Claim::Gone;
        if (errno == ELOOP) return Claim::Unreadable;
        sayItemNotNow(itemId, std::strerror(errno));
        return Claim::NotNow;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        return why == EWOULDBLOCK ? Claim::HeldElsewhere : Claim::NotNow;
    }
    // The lock is on what was opened: a sender that took it before removed the file it sent, and what
    // the name holds now (nothing, or an item queued again) is looked at afresh.
    struct stat locked {
    }, named{};
    const bool opened = ::fstat(fd, &locked) == 0;
    const bool gone = ::lstat(path.c_str(), &named) != 0 && errno == ENOENT;
    if (!opened || gone || locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
        ::close(fd);
        return gone ? Claim::Gone : Claim::NotNow;
    }
    if (!S_ISREG(locked.st_mode)) {
        ::close(fd);
        return Claim::Unreadable;
    }
    claims_[itemId] = fd;
    return Claim::Claimed;
}

void FCRequestQueue::releaseClaimLocked(const std::string& itemId) {
    const auto found = claims_.find(itemId);
    if (found == claims_.end()) return;
    ::close(found->second);
    claims_.erase(found);
}
