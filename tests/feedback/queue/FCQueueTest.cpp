// The send queue against a tracker stand-in on 127.0.0.1: states and attempts, reachability, items
// whose files went, uploads one at a time, the end of the program during an upload, items left by an
// earlier process, a damaged index, processes sharing the outbox.
#include "../FeedbackNetTesting.h"

#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "support/FileContents.h"
#include "support/PropertyListShapes.h"
#include "support/Strangers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

using namespace fctesting;

namespace {

class FCQueueTest : public FeedbackNetTest {
protected:
    // A few turns of the main loop, for what must not happen.
    static void spin() {
        for (int i = 0; i < 5; ++i)
            platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
    }
};

TEST_F(FCQueueTest, FiftiethFailureGivesUpAndLaterFlushesSkipIt) {
    answerCreate();
    const auto id = queueIssue();
    for (int i = 1; i < FCRequestQueue::kMaxAttempts; ++i)
        queue().updateItem(id, FCRequestQueue::kStatusFailed, 1);
    EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusFailed);
    queue().updateItem(id, FCRequestQueue::kStatusFailed, 1);
    EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusGivenUp);
    EXPECT_EQ(queue().numAttemptsFor(id), 50);

    queue().doFlushQueue();
    spin();
    EXPECT_EQ(server_.requestCount(), 0u);
    EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusGivenUp);
    EXPECT_TRUE(queue().getItem(id)) << "a given-up item stays on disk";
}

TEST_F(FCQueueTest, OfflineItemStaysQueuedAndGoesAtFirstReachableFlush) {
    answerCreate();
    setReachable(false);
    const auto id = queueIssue();
    queue().flushQueue();
    spin();
    EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusQueued);
    EXPECT_EQ(server_.requestCount(), 0u);

    setReachable(true);
    flushAndSettle(id);
    EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusNotStored) << "sent and deleted";
    EXPECT_FALSE(std::filesystem::exists(queue().getQueueItemPathFor(id)));
    ASSERT_EQ(server_.requestCount(), 1u);
    const auto request = server_.requests().at(0);
    EXPECT_EQ(request.header("-x-fc-requestid"), id);
    EXPECT_EQ(queryValue(request, "project"), "QAX");
    EXPECT_EQ(queryValue(request, "apikey"), "key%26%3D1") << "reserved characters cannot split the query";
}

// An entry whose item file is gone is an item sent (by another process, or by one killed before it saved
// the index): it is never listed nor sent again, and leaves the index at the next flush with a line of
// information, not an error.
TEST_F(FCQueueTest, ItemWhoseFileWentIsRemovedWithTheLogLine) {
    const auto id = queueIssue();
    std::filesystem::remove(queue().getQueueItemPathFor(id));
    EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusNotStored);
    EXPECT_TRUE(queue().itemsInOutbox().empty());
    testsupport::LogCapture log;
    queue().doFlushQueue();
    FCRequestQueue::resetForTesting();
    EXPECT_TRUE(queue().getQueueList().empty());
    EXPECT_TRUE(log.containsAt(platform::LogLevel::Info,
                               "Item " + id + " was sent already (its file is gone); it leaves the queue."))
        << log.lines().size();
    EXPECT_FALSE(log.contains("Missing or invalid queued item"));
    EXPECT_EQ(server_.requestCount(), 0u);
    EXPECT_TRUE(platform::readWholeFile(queue().getQueueIndexPath()).value_or("").find(id) ==
                std::string::npos);
}

// An item whose file cannot be read back leaves the queue with the same line, unsent and not taken for
// sent, and what it holds is not thrown away: its file is kept beside the outbox.
TEST_F(FCQueueTest, ItemWhoseFileCannotBeReadIsKeptAside) {
    const auto id = queueIssue();
    const auto path = queue().getQueueItemPathFor(id);
    std::filesystem::resize_file(path, 20);  // cut short
    testsupport::LogCapture log;
    queue().doFlushQueue();
    EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusNotStored);
    EXPECT_FALSE(queue().wasTaken(id));
    auto aside = path;
    aside += ".unreadable";
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(aside), 20u);
    EXPECT_TRUE(log.contains("The file of item " + id + " is kept as " + aside.string() + "."));
    EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(FCQueueTest, FlushesDuringAnUploadStartNothingNew) {
    auto gate = std::make_shared<testsupport::ResponseGate>();
    server_.on("POST", kCreatePath, [gate](const RecordedRequest&) {
        auto response = HttpResponse::text(200, R"({"key":"QAX-1"})");
        response.hold = gate;
        return response;
    });
    const auto id = queueIssue();
    queue().flushQueue();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server_.requestCount() == 1; }));
    queue().doFlushQueue();
    queue().doFlushQueue();
    EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusStarted);
    EXPECT_EQ(queue().numAttemptsFor(id), 0);
    gate->release();
    ASSERT_TRUE(testsupport::runLoopUntil(
        [&] { return queue().requestStatusFor(id) == FCRequestQueue::kStatusNotStored; }));
    EXPECT_EQ(server_.requestCount(), 1u);
}

// The program ends while the tracker still holds its answer: the client's work ends at once, the
// item is not left "sending", and being cut short is no failed attempt. A second item, queued for the
// first time, goes back to "queued".
TEST_F(FCQueueTest, ShutDownDuringAnUploadPutsTheItemBackAsItWas) {
    auto gate = std::make_shared<testsupport::ResponseGate>();
    server_.on("POST", kCreatePath, [gate](const RecordedRequest&) {
        auto response = HttpResponse::text(200, R"({"key":"QAX-1"})", "application/json");
        response.hold = gate;
        return response;
    });
    const auto failedBefore = queueIssue();
    queue().updateItem(failedBefore, FCRequestQueue::kStatusFailed, 1);
    const auto neverTried = queueIssue();
    queue().flushQueue();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server_.requestCount() == 1; }));
    ASSERT_EQ(queue().requestStatusFor(failedBefore), FCRequestQueue::kStatusStarted);
    ASSERT_EQ(queue().requestStatusFor(neverTried), FCRequestQueue::kStatusStarted);

    FC::instance().shutDown();
    EXPECT_EQ(queue().requestStatusFor(failedBefore), FCRequestQueue::kStatusFailed);
    EXPECT_EQ(queue().numAttemptsFor(failedBefore), 1);
    EXPECT_EQ(queue().requestStatusFor(neverTried), FCRequestQueue::kStatusQueued);
    EXPECT_EQ(queue().numAttemptsFor(neverTried), 0);
    EXPECT_EQ(queue().operationQueue().operationCount(), 0u);

    // Nothing starts any more, however asked.
    queue().flushQueue();
    queue().doFlushQueue();
    spin();
    gate->release();
    EXPECT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(queue().requestStatusFor(neverTried), FCRequestQueue::kStatusQueued);
}

TEST_F(FCQueueTest, ItemLeftStartedByAnEndedProcessIsSentByTheNext) {
    answerCreate();
    const auto id = queueIssue();
    queue().updateItem(id, FCRequestQueue::kStatusStarted, 0);
    FCRequestQueue::resetForTesting();  // the process that started it ended there
    EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusStarted);
    flushAndSettle(id);
    EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusNotStored);
    EXPECT_EQ(server_.requestCount(), 1u);
}

// The application and the feedback command share the outbox: items both queue at the same moment are all
// in the index, none lost to a save of the other's older copy.
TEST_F(FCQueueTest, ProcessesQueueingAtOnceLoseNoItem) {
    const auto folder = queue().getQueueDirPath();
    constexpr int kProcesses = 4;
    constexpr int kItems = 25;
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FCRequestQueue own(folder);
            bool queued = true;
            for (int i = 0; i < kItems; ++i) {
                const std::string id = "fc-" + std::to_string(process) + "-" + std::to_string(i);
                queued = own.addItem(FCQueueItem(id, "CREATE", {}, std::nullopt)) && queued;
            }
            _exit(queued ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(queue().getQueueList().size(), std::size_t{kProcesses * kItems});
}

// The index and the items are files a person can replace. A name in them that is no item's (a path
// leading out of the outbox, an absolute one) reaches no file outside the outbox, and an item whose
// file holds another id than its name is kept aside unsent, not sent and deleted under that other id.
TEST_F(FCQueueTest, NamesThatAreNoItemIdsReachNothingOutsideTheOutbox) {
    answerCreate();
    const auto sent = queueIssue();
    const auto outside = queue().getQueueDirPath().parent_path() / "outside";
    std::filesystem::create_directories(outside);
    const auto bait = [&](const char* name) { return outside / (std::string(name) + ".plist"); };
    for (const char* name : {"relative", "absolute", "held"})
        std::filesystem::copy_file(queue().getQueueItemPathFor(sent), bait(name));
    const std::string forged = "fc-0A1B2C3D-0000-4000-8000-000000000000";
    ASSERT_TRUE(queue().outbox().write(
        forged + ".plist", *FCQueueItem("../outside/held", "CREATE", {}, std::nullopt).archive()));
    auto index = queue().getQueueList();
    for (const std::string& id :
         {std::string("../outside/relative"), (outside / "absolute").string(), forged})
        index[id] = index[sent];
    ASSERT_TRUE(queue().saveQueueIndex(index));

    EXPECT_EQ(queue().getQueueList().size(), 2u) << "only the names of items are listed";
    flushAndSettle(sent);
    flushAndSettle(forged);
    for (const char* name : {"relative", "absolute", "held"})
        EXPECT_TRUE(std::filesystem::exists(bait(name))) << name;
    ASSERT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(server_.requests().at(0).header("-x-fc-requestid"), sent);
    EXPECT_FALSE(queue().wasTaken(forged));
    auto aside = queue().getQueueItemPathFor(forged);
    aside += ".unreadable";
    EXPECT_TRUE(std::filesystem::exists(aside));
}

// An index that cannot be read within its budget (damaged, nested past every limit, or far larger than
// any queue's) is moved aside, never over an earlier damaged copy, and rebuilt from the items, whose files
// are all still there.
TEST_F(FCQueueTest, DamagedIndexIsMovedAsideAndRebuiltFromTheItems) {
    const std::pair<const char*, std::string> indexes[] = {
        {"cut short", "<plist><dict><key>"},
        {"a 16-byte count over a chain 100,000 deep", testsupport::wideCountChain(100000)},
        {"a 16-byte count over 40 levels of shared references", testsupport::wideCountFan(40)},
        {"end tags beside instructions that hold a quote",
         testsupport::endTagsBesideQuotedInstructions(200000)},
    };
    std::vector<std::pair<std::filesystem::path, std::uintmax_t>> kept;  // each damaged index, its size
    for (const auto& [what, bytes] : indexes) {
        SCOPED_TRACE(what);
        const auto first = queueIssue();
        const auto second = queueIssue();
        queue().updateItem(first, FCRequestQueue::kStatusFailed, 3);
        std::ofstream(queue().getQueueIndexPath(), std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(queue().requestStatusFor(first), FCRequestQueue::kStatusQueued);
        EXPECT_EQ(queue().requestStatusFor(second), FCRequestQueue::kStatusQueued);
        auto aside = queue().getQueueIndexPath();
        aside += kept.empty() ? ".damaged" : ".damaged-" + std::to_string(kept.size() + 1);
        kept.emplace_back(aside, bytes.size());
        for (const auto& [path, size] : kept) {
            std::error_code ec;
            EXPECT_EQ(std::filesystem::file_size(path, ec), size) << path;
        }
        EXPECT_EQ(queue().requestStatusFor("fc-unknown"), FCRequestQueue::kStatusNotStored);
    }
}

// The index is read once and kept while its file stays the same: listing every entry with its state,
// attempts and refusals reads it once, and a flush writes it once, before the first upload starts,
// which are a few, not every entry's at once; a change another process saves is seen at the next look.
TEST_F(FCQueueTest, TheIndexIsReadOnceAndAFlushWritesItOnce) {
    constexpr int kItems = 40;
    std::vector<std::string> ids;
    for (int i = 0; i < kItems; ++i) ids.push_back(queueIssue());
    FCRequestQueue::resetForTesting();  // a new command
    const auto list = queue().getQueueList();
    ASSERT_EQ(list.size(), std::size_t{kItems});
    for (const auto& [id, entry] : list) {
        EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusQueued);
        EXPECT_EQ(queue().numAttemptsFor(id), 0);
        EXPECT_FALSE(queue().refusedStatusFor(id));
        EXPECT_FALSE(queue().credentialsRefusedFor(id));
    }
    EXPECT_EQ(queue().indexTrafficForTesting().reads, 1);
    EXPECT_EQ(queue().indexTrafficForTesting().writes, 0);

    auto gate = std::make_shared<testsupport::ResponseGate>();
    server_.on("POST", kCreatePath, [gate](const RecordedRequest&) {
        auto response = HttpResponse::text(500, "busy");
        response.hold = gate;
        return response;
    });
    queue().doFlushQueue();
    // Read again under the outbox's lock, as every change is made on what the file holds.
    EXPECT_EQ(queue().indexTrafficForTesting().reads, 2);
    EXPECT_EQ(queue().indexTrafficForTesting().writes, 1);
    // A few uploads at a time, however long the outbox: the others wait their turn, due.
    std::size_t started = 0;
    for (const auto& id : ids) {
        const int status = queue().requestStatusFor(id);
        started += status == FCRequestQueue::kStatusStarted;
        if (status != FCRequestQueue::kStatusStarted) EXPECT_EQ(status, FCRequestQueue::kStatusQueued);
    }
    EXPECT_EQ(started, FCRequestQueue::kUploadsAtOnce);
    EXPECT_LE(queue().operationQueue().operationCount(), FCRequestQueue::kUploadsAtOnce);

    // Another process (a queue of its own on the same folder) gives up an item: seen here at once.
    FCRequestQueue(queue().getQueueDirPath()).updateItem(ids[0], FCRequestQueue::kStatusGivenUp, 0);
    EXPECT_EQ(queue().requestStatusFor(ids[0]), FCRequestQueue::kStatusGivenUp);
    EXPECT_EQ(queue().indexTrafficForTesting().reads, 3);
    FC::instance().shutDown();
    gate->release();
}

// A flush's answers are saved together: the index is written (and read) a bounded number of entries per
// answer, not whole at each, and what is left on disk once the flush ends holds every answer's change. A
// sent item's file goes at its answer, so that a process ending before the save never sends it again (an
// entry without its file leaves the index at the next flush).
TEST_F(FCQueueTest, AFlushWritesTheIndexLinearlyInItsAnswers) {
    constexpr int kItems = 48;
    std::vector<std::string> ids;
    for (int i = 0; i < kItems; ++i) ids.push_back(queueIssue());
    FCRequestQueue::resetForTesting();  // a new command
    const auto outbox = queue().getQueueDirPath();
    auto onDisk = [&] { return FCRequestQueue(outbox).getQueueList(); };
    auto flushed = [&] {
        queue().flushQueue();
        return testsupport::runLoopUntil([&] { return !queue().isFlushing(); });
    };

    // Every upload fails: each item's attempt is counted, on disk once the flush ends.
    server_.on("POST", kCreatePath, [](const RecordedRequest&) { return HttpResponse::text(500, "busy"); });
    ASSERT_TRUE(flushed());
    auto traffic = queue().indexTrafficForTesting();
    EXPECT_LE(traffic.entriesWritten, std::size_t{10 * kItems});
    EXPECT_LE(traffic.entriesRead, std::size_t{10 * kItems});
    const auto failed = onDisk();
    ASSERT_EQ(failed.size(), std::size_t{kItems});
    for (const auto& [id, state] : failed) {
        EXPECT_EQ(state["sentStatus"].toInteger(), FCRequestQueue::kStatusFailed) << id;
        EXPECT_EQ(state["numAttempts"].toInteger(), 1) << id;
    }

    // Every upload is taken but the third, which the tracker holds: the first two are gone from disk
    // at once, their entries saved later with others.
    std::mutex mutex;
    std::vector<std::string> sent;
    auto gate = std::make_shared<testsupport::ResponseGate>();
    server_.on("POST", kCreatePath, [&, gate](const RecordedRequest& request) {
        const auto id = request.header("-x-fc-requestid").value_or("");
        std::lock_guard<std::mutex> guard(mutex);
        sent.push_back(id);
        auto response =
            HttpResponse::text(200, R"({"key":"QAX-7","uuid":")" + id + R"("})", "application/json");
        if (sent.size() == 3) response.hold = gate;
        return response;
    });
    queue().flushQueue();
    std::vector<std::string> firstTwo;
    ASSERT_TRUE(testsupport::runLoopUntil([&] {
        std::lock_guard<std::mutex> guard(mutex);
        if (sent.size() < 3) return false;
        firstTwo = {sent[0], sent[1]};
        return queue().wasTaken(sent[0]) && queue().wasTaken(sent[1]);
    }));
    for (const auto& id : firstTwo) {
        EXPECT_FALSE(std::filesystem::exists(queue().getQueueItemPathFor(id))) << id;
        EXPECT_EQ(queue().requestStatusFor(id), FCRequestQueue::kStatusNotStored) << id;
        EXPECT_FALSE(FCRequestQueue(outbox).getItem(id)) << "never sent again: " << id;
    }
    gate->release();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !queue().isFlushing(); }));
    EXPECT_TRUE(onDisk().empty());
    EXPECT_EQ(sent.size(), std::size_t{kItems});
    const auto taken = queue().indexTrafficForTesting();
    EXPECT_LE(taken.entriesWritten - traffic.entriesWritten, std::size_t{10 * kItems});
    EXPECT_LE(taken.entriesRead - traffic.entriesRead, std::size_t{10 * kItems});
}

// The index is a file of the outbox's own: a link standing in its place, to another property list or
// to an index kept elsewhere, is never read or written through. What it leads to is left as it was, the
// link is kept aside, and the index is made anew from the items in the outbox.
TEST_F(FCQueueTest, AnIndexThatIsALinkIsNeverWrittenThrough) {
    namespace fs = std::filesystem;
    const auto outbox = queue().getQueueDirPath();
    const auto elsewhere = outbox.parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(outbox);
    const std::string settings =
        "<plist><dict><key>qax.NumberOfDigits</key><integer>5</integer></dict></plist>";
    std::ofstream(elsewhere / "settings.plist") << settings;
    const std::string kept = "fc-0A1B2C3D-0000-4000-8000-000000000000";
    const std::string index = "<plist><dict><key>" + kept +
                              "</key><dict><key>sentStatus</key><integer>4</integer><key>numAttempts</key>"
                              "<integer>2</integer></dict></dict></plist>";
    std::ofstream(elsewhere / "index.plist") << index;
    struct Case {
        const char* what;
        fs::path target;
        std::size_t entries;  // in the index written in its place
    };
    const Case cases[] = {
        {"a link to the settings", elsewhere / "settings.plist", 1},
        {"a link to an index kept elsewhere", elsewhere / "index.plist", 1},
        {"a link leading nowhere", elsewhere / "made-by-no-one", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto aside = queue().getQueueIndexPath();
        aside += ".damaged";
        fs::remove(queue().getQueueIndexPath());
        fs::remove(aside);
        fs::create_symlink(c.target, queue().getQueueIndexPath());
        FCRequestQueue::resetForTesting();
        queueIssue();
        EXPECT_EQ(queue().getQueueList().size(), c.entries);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(queue().getQueueIndexPath())));
        EXPECT_TRUE(fs::is_symlink(aside));
        for (const auto& [id, entry] : queue().getQueueList())
            if (id != kept) queue().deleteItem(id);
    }
    EXPECT_EQ(platform::readWholeFile(elsewhere / "settings.plist"), settings);
    EXPECT_EQ(platform::readWholeFile(elsewhere / "index.plist"), index);
    EXPECT_FALSE(fs::exists(elsewhere / "made-by-no-one"));
}

// A change of the outbox waits for its lock, which another process may keep (stopped mid-save), only
// so long: the item is then refused in one line naming the outbox, nothing of it left; reading the
// outbox never waits. Once the lock is free the same item goes in.
TEST_F(FCQueueTest, AChangeWaitsForTheOutboxOnlySoLong) {
    const auto first = queueIssue();
    const auto outbox = queue().getQueueDirPath();
    const int holder = open(outbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    platform::FolderLock::setWaitForTesting(std::chrono::milliseconds(0));
    const auto item = queue().issueTransport().qeueItemWith("it broke", {}, {}, std::nullopt);
    std::string error;
    EXPECT_FALSE(queue().addItem(item, &error));
    EXPECT_EQ(error, "the outbox " + outbox.string() + " stayed locked by another process for 0 s");
    EXPECT_FALSE(std::filesystem::exists(queue().getQueueItemPathFor(item.uuid())));
    EXPECT_EQ(queue().requestStatusFor(first), FCRequestQueue::kStatusQueued);
    // A change that is not saved is not kept in memory either.
    queue().updateItem(first, FCRequestQueue::kStatusFailed, 1);
    EXPECT_EQ(queue().numAttemptsFor(first), 0);
    close(holder);
    EXPECT_TRUE(queue().addItem(item, &error)) << error;
    EXPECT_EQ(queue().getQueueList().size(), 2u);
    platform::FolderLock::setWaitForTesting(std::nullopt);
}

// What writes cut short left of the outbox's own files (an item, the index) goes at the next start that
// finds the outbox free, and nothing else does; a start that finds it held sweeps nothing and waits
// for nothing.
TEST_F(FCQueueTest, StaleTemporaryFilesOfTheOutboxGoAtTheNextStart) {
    const auto outbox = queue().getQueueDirPath();
    std::filesystem::create_directories(outbox);
    const std::string id = "fc-0A1B2C3D-0000-4000-8000-000000000000";
    const std::vector<std::string> stale = {id + ".plist.tmp-a1B2c3", "FCQueueIndex.plist.tmp-Zz9Yy8"};
    const std::vector<std::string> others = {"notes.txt.tmp-a1B2c3", id + ".plist.tmp-toolong", "issues.db",
                                             "fc-.plist.tmp-a1B2c3"};
    for (const auto& name : stale) std::ofstream(outbox / name) << "half";
    for (const auto& name : others) std::ofstream(outbox / name) << "kept";
    {
        const int holder = open(outbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        FCRequestQueue::resetForTesting();
        EXPECT_TRUE(queue().getQueueList().empty());
        for (const auto& name : stale) EXPECT_TRUE(std::filesystem::exists(outbox / name)) << name;
        close(holder);
    }
    FCRequestQueue::resetForTesting();
    EXPECT_TRUE(queue().getQueueList().empty());
    for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(outbox / name)) << name;
    for (const auto& name : others) EXPECT_TRUE(std::filesystem::exists(outbox / name)) << name;
}

// The outbox's files against what a person may put at their names (the table every store is tried
// with): at the index's name it is set aside whole, said, never followed (a link to another list is
// never listed), and the index is made anew from the items; at an item's name it is set aside, never
// followed or sent (not even when what it leads to is an item of that very id), and said kept unsent.
TEST_F(FCQueueTest, WhatStandsAtAnOutboxFilesNameIsSetAsideNeverReadOrSent) {
    namespace fs = std::filesystem;
    answerCreate();
    const std::string id = "fc-0A1B2C3D-0000-4000-8000-000000000001";
    const std::string foreign = "fc-0A1B2C3D-0000-4000-8000-00000000FFFF";
    const fs::path theirIndex = home_.path() / "their-index.plist",
                   theirItem = home_.path() / "their-item.plist";
    const std::string indexBytes =
        "<plist><dict><key>" + foreign +
        "</key><dict><key>sentStatus</key><integer>0</integer><key>numAttempts</key>"
        "<integer>0</integer></dict></dict></plist>";
    std::ofstream(theirIndex) << indexBytes;
    const auto itemBytes = *FCQueueItem(id, "CREATE", {}, std::nullopt).archive();
    std::ofstream(theirItem, std::ios::binary) << itemBytes;
    int n = 0;
    for (const bool atIndex : {true, false}) {
        for (const testsupport::Stranger& stranger : testsupport::strangers()) {
            SCOPED_TRACE(std::string(atIndex ? "index: " : "item: ") + stranger.what);
            if (stranger.needsRoot && geteuid() != 0) continue;
            const fs::path folder = home_.path() / ("outbox-" + std::to_string(n++));
            std::string name;
            {
                FCRequestQueue before(folder);
                ASSERT_TRUE(before.addItem(FCQueueItem(id, "CREATE", {}, std::nullopt)));
                name = (atIndex ? before.getQueueIndexPath() : before.getQueueItemPathFor(id)).filename();
            }
            fs::remove(folder / name);
            stranger.put(folder / name, atIndex ? theirIndex : theirItem);
            testsupport::LogCapture log;
            FCRequestQueue queue(folder);  // the next run
            if (atIndex) {
                EXPECT_EQ(queue.getQueueList().size(), 1u);
                EXPECT_EQ(queue.requestStatusFor(id), FCRequestQueue::kStatusQueued);
                EXPECT_EQ(queue.requestStatusFor(foreign), FCRequestQueue::kStatusNotStored);
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / name))) << "made anew";
            } else {
                queue.doFlushQueue();
                EXPECT_TRUE(queue.wasKeptUnreadable(id));
                EXPECT_FALSE(log.contains("Missing or invalid")) << "said once, by the outbox";
                EXPECT_TRUE(queue.getQueueList().empty());
                EXPECT_FALSE(fs::exists(fs::symlink_status(folder / name)));
            }
            EXPECT_TRUE(fs::exists(fs::symlink_status(folder / (name + ".damaged"))));
            EXPECT_TRUE(log.contains("the outbox: " + (folder / name).string() + " was " + stranger.said))
                << stranger.said;
            fs::remove_all(folder / (name + ".damaged"));
        }
    }
    spin();
    EXPECT_EQ(server_.requestCount(), 0u);
    EXPECT_EQ(testsupport::readFile(theirIndex), indexBytes);
    EXPECT_EQ(testsupport::readFile(theirItem), itemBytes);
    EXPECT_EQ(fs::hard_link_count(theirItem), 1u);
}

// An index or an item that cannot be read for now (no permission, no descriptor left), its bytes whole,
// is left as it is: the run reads the outbox as empty, says why in one line, queues nothing and saves
// nothing over the index, and no item is kept aside as unreadable. The next run finds everything as it
// was: an item the tracker refused for good is still refused, and a due one goes.
TEST_F(FCQueueTest, AnOutboxFileThatCannotBeReadNowIsLeftAsItIs) {
    namespace fs = std::filesystem;
    int n = 0;
    for (const bool atIndex : {true, false}) {
        for (const testsupport::Trouble& trouble : testsupport::troubles()) {
            SCOPED_TRACE(std::string(atIndex ? "index: " : "item: ") + trouble.what);
            const fs::path folder = home_.path() / ("outbox-" + std::to_string(n++));
            const std::string refused = "fc-0A1B2C3D-0000-4000-8000-00000000000A";
            const std::string due = "fc-0A1B2C3D-0000-4000-8000-00000000000B";
            fs::path file;
            {
                FCRequestQueue before(folder);
                ASSERT_TRUE(before.addItem(FCQueueItem(refused, "CREATE", {}, std::nullopt)));
                ASSERT_TRUE(before.addItem(FCQueueItem(due, "CREATE", {}, std::nullopt)));
                before.setItemAside(refused, 422);
                file = atIndex ? before.getQueueIndexPath() : before.getQueueItemPathFor(due);
            }
            const std::string bytes = testsupport::readFile(file);
            const std::string index = testsupport::readFile(folder / "FCQueueIndex.plist");
            EXPECT_TRUE(trouble.run(file, [&] {
                std::vector<std::string> said;
                platform::setLogSink(
                    [&](platform::LogLevel, std::string_view line) { said.emplace_back(line); });
                FCRequestQueue queue(folder);
                queue.doFlushQueue();
                bool changesRefused = true;
                if (atIndex) {
                    // Whatever is asked of an outbox whose index it cannot read.
                    const FCQueueItem item(FCQueueItem::generateUniqueId(), "CREATE", {}, std::nullopt);
                    changesRefused = !queue.addItem(item) && queue.getQueueList().empty() &&
                                     queue.retryItemsSetAside().empty();
                    queue.updateItem(due, FCRequestQueue::kStatusFailed, 1);
                }
                const bool keptNothing = !queue.wasKeptUnreadable(due);
                queue.shutDown();
                platform::setLogSink({});
                const bool saidWhy = std::any_of(said.begin(), said.end(), [&](const std::string& line) {
                    return line.find(trouble.said) != std::string::npos;
                });
                return changesRefused && keptNothing && saidWhy;
            }));
            EXPECT_EQ(testsupport::readFile(file), bytes);
            EXPECT_EQ(testsupport::readFile(folder / "FCQueueIndex.plist"), index) << "never saved over";
            for (const char* aside : {".damaged", ".unreadable"})
                EXPECT_FALSE(fs::exists(file.string() + aside));
            FCRequestQueue after(folder);
            EXPECT_EQ(after.refusedStatusFor(refused), 422);
            EXPECT_EQ(after.requestStatusFor(refused), FCRequestQueue::kStatusGivenUp);
            EXPECT_EQ(after.requestStatusFor(due), FCRequestQueue::kStatusQueued);
            EXPECT_EQ(after.numAttemptsFor(due), 0);
            EXPECT_TRUE(after.getItem(due));
        }
    }
}

// Cases the outbox was not written for: an item that is another name of the index (a hard link) takes
// neither down with it; an index replaced by a link between two flushes is set aside at the second, never
// followed; an outbox folder reached through a link is the outbox, and a person's files in it stay.
TEST_F(FCQueueTest, AnItemLinkedToTheIndexOrAnIndexReplacedBetweenFlushesIsSetAside) {
    namespace fs = std::filesystem;
    answerCreate();
    const auto kept = queueIssue();
    const std::string linked = "fc-0A1B2C3D-0000-4000-8000-00000000000C";
    testsupport::LogCapture log;
    fs::create_hard_link(queue().getQueueIndexPath(), queue().getQueueItemPathFor(linked));
    FCRequestQueue::resetForTesting();
    EXPECT_EQ(queue().getQueueList().size(), 1u);
    EXPECT_TRUE(fs::exists(queue().getQueueIndexPath().string() + ".damaged"));
    flushAndSettle(kept);
    EXPECT_EQ(server_.requestCount(), 1u);
    EXPECT_FALSE(queue().getItem(linked));

    const auto next = queueIssue();
    const fs::path theirs = home_.path() / "theirs.plist";
    std::ofstream(theirs) << "<plist><dict/></plist>";
    fs::remove(queue().getQueueIndexPath());
    fs::create_symlink(theirs, queue().getQueueIndexPath());
    flushAndSettle(next);
    EXPECT_EQ(server_.requestCount(), 2u);
    EXPECT_EQ(testsupport::readFile(theirs), "<plist><dict/></plist>");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(queue().getQueueIndexPath())));
    EXPECT_TRUE(queue().getQueueList().empty());

    const fs::path elsewhere = home_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "notes.txt") << "a person's";
    FCRequestQueue linkedFolder(home_.path() / "linked-outbox");
    fs::create_directory_symlink(elsewhere, home_.path() / "linked-outbox");
    ASSERT_TRUE(linkedFolder.addItem(FCQueueItem(linked, "CREATE", {}, std::nullopt)));
    EXPECT_TRUE(fs::is_regular_file(elsewhere / (linked + ".plist")));
    EXPECT_EQ(linkedFolder.getQueueList().size(), 1u);
    EXPECT_EQ(testsupport::readFile(elsewhere / "notes.txt"), "a person's");
}

}  // namespace
