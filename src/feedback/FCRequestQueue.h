// The feedback client's outbox: every new issue and reply is written to disk as a queue item before
// it is uploaded, so that feedback written offline, or before the program ended, still reaches the
// tracker. An index ("FCQueueIndex.plist") keeps each item's send state and attempt count; each item
// lives in a file of its own ("<id>.plist"). A flush uploads every item that is due, a few at a time
// (the next starts as one ends), when the tracker's host is reachable.
//
// Each item is sent once, whatever runs at once or dies:
// - An item is uploaded only by the process that claims it: a lock on the item's file, which the system
//   drops when that process ends however it ends. Another process's flush passes it by, and looks
//   again until it is sent or let go. Its request id is its own id, fixed when it was made, so that an
//   upload repeated after a kill is the same request.
// - What the tracker took loses its file at once, before its claim is let go; an index entry whose
//   file is gone is an item sent (by this process or another, or before a kill): it is never listed as
//   waiting and leaves the index at the next flush.
// - An item file the index does not name (a send cut short before its entry was saved, or one kept
//   while another process held the outbox) is taken into the queue by the next process to hold the
//   outbox's lock.
//
// The index is read once and kept in memory, read again only when its file changed; a change is made to
// what the file holds under the outbox's lock, and a flush saves the states it sets at once. The
// answers to a flush's uploads change the index in memory at once and are saved together: when every
// upload of this process had its answer, when they touch an eighth of the index, or when the queue
// shuts down or goes; so a flush writes the index a bounded number of times per answer, not the whole
// index at each.
//
// The outbox is a folder of the program's own (platform::OwnFolder, declared by outboxAt): the index and
// the items are read and written under its one rule, so that what stands at one of their names and is
// no file of ours (a link, a hard link, a FIFO, a folder) is set aside whole, never followed, written or
// waited on. A damaged index is set aside and rebuilt from the items. An index that cannot be read for
// now (permission, descriptors) is left as it is: the queue reads as empty, nothing is queued or saved
// over it in this run, and the log says so once.
#pragma once

#include "feedback/FCQueueItem.h"
#include "http/HttpFormDataRequest.h"
#include "platform/Locks.h"
#include "platform/OperationQueue.h"
#include "platform/OwnFolder.h"
#include "platform/RunLoop.h"
#include "platform/Value.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class FCTransport;

class FCRequestQueue {
public:
    // Send states kept in the index under "sentStatus".
    static constexpr int kStatusQueued = 0;
    static constexpr int kStatusStarted = 1;
    static constexpr int kStatusNotStored = 2;  // no entry: sent and removed, or unknown
    static constexpr int kStatusFailed = 4;
    static constexpr int kStatusGivenUp = 8;
    static constexpr int kMaxAttempts = 50;
    // Uploads a flush has under way at once (claimed, their requests made): the next starts as one
    // ends, so that a long outbox costs no more memory or time to stop than a short one.
    static constexpr std::size_t kUploadsAtOnce = 2;
    // How often a flush looks again at the items another live process was sending.
    static constexpr std::chrono::milliseconds kLookAgainEvery{100};

    // What addItem did with an item.
    enum class Added {
        Queued,
        AlreadyQueued,  // an item of that id is in the outbox already: it was left as it is
        // A signal ended the wait for the outbox's lock, which another process held: the item's file is
        // in the outbox without an index entry, and the next process to hold the lock takes it into the
        // queue.
        KeptForLater,
        Refused,  // nothing of it is kept (the error says why)
    };

    // The one queue, on FC::instance()'s data folder (main thread).
    static FCRequestQueue& sharedInstance();
    // For tests: the next sharedInstance() makes a new queue (after a change of home folder).
    static void resetForTesting();

    // The outbox in directory, as the store is declared: "the outbox", whose files are the index and the
    // items' files ("<id>.plist").
    static platform::OwnFolder outboxAt(std::filesystem::path directory);

    explicit FCRequestQueue(std::filesystem::path directory);
    ~FCRequestQueue();
    FCRequestQueue(const FCRequestQueue&) = delete;
    FCRequestQueue& operator=(const FCRequestQueue&) = delete;

    // Writes the item's file, then enters it in the index with state 0; true when queued now or
    // already (*added says which, and whether an item not queued was kept for later). False with *error
    // (one line) when it was not queued.
    bool addItem(const FCQueueItem& item, std::string* error = nullptr, Added* added = nullptr);
    // Whether an item of that id is in the outbox (a file of ours is at its name).
    bool hasItem(const std::string& itemId) const;
    // Whether a live process (this one or another) has claimed the item to send it now. An item in
    // state 1 that none has was cut short (its process ended) and is due.
    bool isBeingSent(const std::string& itemId) const;
    // The item read back from its file; nullopt when missing, damaged or unreadable (what is no file of
    // ours at its name is set aside).
    std::optional<FCQueueItem> getItem(const std::string& itemId) const;
    void deleteItem(const std::string& itemId);
    // The tracker answered for the item: it leaves the queue, and wasTaken says so from then on.
    void itemTaken(const std::string& itemId);
    // Whether the tracker answered for the item in this process.
    bool wasTaken(const std::string& itemId) const;
    // Whether the item left the queue because its file could not be read back: it was not sent, and its
    // file is kept beside the outbox ("<id>.plist.unreadable"). An item gone from the queue otherwise
    // was sent, by this process or another.
    bool wasKeptUnreadable(const std::string& itemId) const;
    // Deletes the items among requestIds: the tracker reports their issues or comments already (an
    // upload it took whose answer was lost), and sending one again would make a second issue.
    void deleteItemsTheTrackerHas(const std::set<std::string>& requestIds);
    // Sets the state and adds increment to the attempt count; at kMaxAttempts the state becomes
    // kStatusGivenUp. An id without an entry changes nothing.
    void updateItem(const std::string& itemId, int sentStatus, int bumpNumAttemptsBy);
    // The tracker refused the item itself with that HTTP status, for good: it is set aside at once
    // (kStatusGivenUp, the attempt counted, the status kept) and never sent again.
    void setItemAside(const std::string& itemId, int httpStatus);
    // The tracker refused who sent the item (its project or API key), not the item: it stays due, no
    // attempt counted, with the status kept until its next upload, and goes once the settings are right.
    void credentialsRefused(const std::string& itemId, int httpStatus);
    // The status the tracker refused the credentials of a waiting item with; nullopt for any other item.
    std::optional<int> credentialsRefusedFor(const std::string& itemId) const;
    // Puts every item set aside (refused for good, or given up after kMaxAttempts) back as due, its
    // attempts counted anew; their ids.
    std::set<std::string> retryItemsSetAside();
    int requestStatusFor(const std::string& itemId) const;
    int numAttemptsFor(const std::string& itemId) const;
    // The status the tracker refused a set-aside item with; nullopt for any other item.
    std::optional<int> refusedStatusFor(const std::string& itemId) const;

    // Flushes on a later turn of the main run loop, never inside the caller.
    void flushQueue();
    void flushQueueIfReachable();
    // Whether the base URL's host can be reached now.
    bool reachable() const;
    // Starts the upload of every item that is due (see the .cpp).
    void doFlushQueue();
    // A flush is scheduled or has items left to start, an upload this process started has not had its
    // answer handled yet, or the flush waits for items another live process is sending.
    bool isFlushing() const;
    // Ends the queue's work while the network layer still runs (a program calls it before main
    // returns): no flush starts any more, the uploads on their way are cancelled and waited for, their
    // answers already in are handled, and an item whose upload was cut short goes back to the state it
    // had before it was started. Safe to call again.
    void shutDown();
    // An upload of the item was cut short by this process (not refused by the tracker): the item goes
    // back to the state it had before, no attempt counted.
    void uploadInterrupted(const std::string& itemId);

    const platform::OwnFolder& outbox() const { return outbox_; }
    const std::filesystem::path& getQueueDirPath() const { return outbox_.path(); }
    std::filesystem::path getQueueIndexPath() const;
    std::filesystem::path getQueueItemPathFor(const std::string& itemId) const;
    // The index; an empty one when the file is missing, or cannot be read now (see indexFailure). A
    // damaged index, or what is no file of ours at its name, is set aside and the index is rebuilt
    // from the item files present, each due (state 0).
    platform::Value::Dictionary getQueueList() const;
    // Why the index could not be read in this run, in one line (said in the log once): the file is
    // left as it is, nothing is queued and no change is saved over it until the run ends. Empty
    // while it could be read.
    std::string indexFailure() const;
    // The index without the entries whose file is gone: the items in the outbox, sent ones left out.
    platform::Value::Dictionary itemsInOutbox() const;
    // Replaces the index; false with *error (one line) when it cannot be written, or the outbox's lock
    // was not had within its wait.
    bool saveQueueIndex(const platform::Value::Dictionary& index, std::string* error = nullptr) const;

    // For tests: how often this queue read and wrote the index file.
    struct IndexTrafficForTesting {
        int reads = 0;
        int writes = 0;
        std::size_t entriesRead = 0;     // over every read
        std::size_t entriesWritten = 0;  // over every write
    };
    IndexTrafficForTesting indexTrafficForTesting() const;

    FCTransport& issueTransport() { return *issueTransport_; }
    FCTransport& replyTransport() { return *replyTransport_; }
    // Runs the uploads, one at a time.
    platform::OperationQueue& operationQueue() { return operationQueue_; }

private:
    // Held by every reading and change of the index: this process's lock. A change also takes the
    // outbox folder's, which the application and the feedback command share, from its first change to
    // the end of the outermost hold, and makes it on what the file holds then, so that neither saves an
    // index older than the other's last save.
    class IndexLock {
    public:
        explicit IndexLock(const FCRequestQueue& queue);
        ~IndexLock();
        IndexLock(const IndexLock&) = delete;
        IndexLock& operator=(const IndexLock&) = delete;

    private:
        const FCRequestQueue& queue_;
        std::lock_guard<platform::RecursiveLock> guard_;
    };

    platform::FileStamp indexStamp() const;
    // The index in memory, read from the file when the file changed since; with forChange, as the file
    // holds it under the outbox's lock (taken here; when it cannot be had, saves are refused). Under
    // an IndexLock; what it answers stands until the next change or failed save.
    platform::Value::Dictionary& indexLocked(bool forChange) const;
    // Takes the outbox's lock for the rest of the outermost hold (making the folder); false when it
    // could not be had, with *error set.
    bool lockFolderLocked(std::string* error = nullptr) const;
    // Writes the index in memory; on failure (logged) the memory is read from the file again.
    bool saveIndexLocked(std::string* error = nullptr) const;
    // The index made anew from the items in the outbox, each due; with mend (under the outbox's lock)
    // saved, after a damaged file at the index's name is set aside.
    platform::Value::Dictionary rebuildIndex(bool damaged, bool mend) const;
    // The index that cannot be read now (why says so): left as it is, read as empty, never saved over.
    platform::Value::Dictionary& unreadableIndexLocked(std::string why) const;

    // What a read of an item's file found: an item, or Found::File with none when its bytes are
    // damaged or hold another id.
    struct ItemFile {
        platform::OwnFolder::Found found = platform::OwnFolder::Found::Missing;
        std::optional<FCQueueItem> item;
        std::string why;  // for Found::SetAside and Found::Unreadable
    };
    ItemFile readItem(const std::string& itemId) const;
    bool writeItem(const FCQueueItem& item, std::string* error) const;
    // Gives itemId's entry state (none: the entry leaves) in memory and keeps the change among the
    // unsaved ones, saved at once outside a flush, else at the next bounded point (see above); without
    // saveSoon, only with the next save (a change that means nothing while unsaved).
    void changeEntryLocked(const std::string& itemId, std::optional<platform::Value> state,
                           bool saveSoon = true);
    // Saves the unsaved changes, made on what the file holds under the outbox's lock.
    void saveUnsavedLocked();
    // Makes the unsaved changes in index, read from the file, where it still holds their entries.
    void applyUnsavedLocked(platform::Value::Dictionary& index) const;
    // Gives the entry of itemId the state and attempts updateItem describes.
    void updateEntryLocked(const std::string& itemId, platform::Value& state, int sentStatus,
                           int bumpNumAttemptsBy);
    // Gives the item's entry sentStatus, its attempts plus bumpNumAttemptsBy and mark = httpStatus (the
    // tracker's refusal); false for an id without an entry.
    bool markItem(const std::string& itemId, int sentStatus, int bumpNumAttemptsBy, const char* mark,
                  int httpStatus);
    // The status under mark of an item in sentStatus; nullopt for any other item.
    std::optional<int> markOf(const std::string& itemId, int sentStatus, const char* mark) const;
    // Moves the file of an item the flush cannot read aside ("<id>.plist.unreadable").
    void keepUnreadableItem(const std::string& itemId);
    // The entry of itemId in memory, nullptr without one or when its file is gone (the item was sent).
    const platform::Value* liveEntryLocked(const std::string& itemId) const;
    // Takes into the index every item file of the outbox it does not name, under the outbox's lock.
    void takeInUnlistedItemsLocked();

    // A claim on an item: the lock on its file, taken without waiting.
    enum class Claim {
        Claimed,        // by this process, now or before
        HeldElsewhere,  // another live process has it
        Gone,           // the file is gone: the item was sent
        Unreadable,     // something that is no file of an item stands at its name
        NotNow,         // the file cannot be opened for now (no descriptor left): tried again later
    };
    Claim claimLocked(const std::string& itemId);
    // Says that the item cannot be read for now, and why: it is left as it is.
    void sayItemNotNow(const std::string& itemId, const std::string& why) const;
    void releaseClaimLocked(const std::string& itemId);
    // Starts the due items of the flush until kUploadsAtOnce are under way; with saveNow, the states
    // set are saved before the uploads start.
    void startDueLocked(bool saveNow);
    // Claims one due item and marks it started; its upload, or nullptr when it is not to be sent now.
    std::shared_ptr<HttpFormDataRequest> startLocked(const std::string& itemId);
    // The upload of the item ended (answered, failed, cut short or dropped): its claim goes, and the
    // next due item starts.
    void uploadEndedLocked(const std::string& itemId);
    // Looks again at the items another process was sending.
    void lookAgainAtItemsHeldElsewhere();

    platform::OwnFolder outbox_;
    platform::OperationQueue operationQueue_;
    std::unique_ptr<FCTransport> issueTransport_;
    std::unique_ptr<FCTransport> replyTransport_;
    mutable platform::RecursiveLock lock_;
    // Under lock_: how deep the holder's IndexLocks nest, and the folder's lock while they do.
    mutable int indexLockDepth_ = 0;
    mutable std::unique_ptr<platform::FolderLock> folderLock_;
    // Under lock_: the index as the file held it (indexStamp_) with this process's changes since, or
    // none; and whether it was read under the outbox's lock of the present outermost hold.
    mutable std::optional<platform::Value::Dictionary> index_;
    mutable platform::FileStamp indexStamp_;
    mutable bool readUnderFolderLock_ = false;
    // Under lock_: why the index could not be read in this run; empty while it could.
    mutable std::string indexFailure_;
    // Under lock_: the changes made in memory and not saved yet, each item's new entry or none for one
    // that left; made again over the file each time it is read.
    mutable std::map<std::string, std::optional<platform::Value>> unsaved_;
    mutable IndexTrafficForTesting traffic_;
    // Items the tracker answered for in this process.
    std::set<std::string> taken_;
    // Items whose upload this process started, with the state each had before (an item left in
    // state 1 by an earlier process is due).
    std::map<std::string, int> startedHere_;
    // Under lock_: the items this process claimed, each with the descriptor whose lock is the claim.
    std::map<std::string, int> claims_;
    // Under lock_: the due items of the flush not started yet, in order, and those another live process
    // was sending when their turn came (looked at again every kLookAgainEvery).
    std::deque<std::string> due_;
    std::set<std::string> heldElsewhere_;
    std::shared_ptr<platform::Timer> lookAgainTimer_;
    // Under lock_: items whose files could not be read back, kept aside.
    std::set<std::string> keptUnreadable_;
    bool shutDown_ = false;
    // Flushes scheduled and not yet run: they must not outlive the queue.
    std::vector<std::shared_ptr<platform::Timer>> flushTimers_;
    // Uploads started: their callbacks, already on their way to the main loop, must find no transport.
    std::vector<std::weak_ptr<HttpFormDataRequest>> uploads_;
};
