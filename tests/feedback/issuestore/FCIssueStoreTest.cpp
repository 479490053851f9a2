/*
 * Exercises the issue store, which keeps issues and their comments in a database file, through a
 * fixture that opens a fresh store in a temporary home before each test. Tests insert issues and
 * comments directly, then read them back by position, ordered by latest update. Tracker answers
 * parsed from JSON go through updateWithData, which replaces the whole inbox, merges copies
 * sharing a request id, and keeps the old inbox when the write fails. The last two tests cover the
 * shared instance in the data folder and how a link, FIFO or folder at the inbox path is set
 * aside. Localisation is pinned to "en" so that fallback texts such as "No description" compare
 * exactly.
 */
#include "feedback/FC.h"
#include "feedback/FCIssueStore.h"
#include "feedback/JsonCoding.h"
#include "feedback/LogCapture.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>

using platform::Value;

namespace {

// Turns a count of milliseconds into a Value::Date on the same clock's epoch, so at(1000) is one
// second past it; tests compare dates read back against these values.
Value::Date at(long long ms) {
    return Value::Date(std::chrono::duration_cast<Value::Date::duration>(std::chrono::milliseconds(ms)));
}

// Builds a fully populated issue whose request id is derived from its key, so "QAX-1" gets
// "fc-QAX-1"; the creation date is fixed at 1000, so only the updated date decides read order.
FCIssue makeIssue(std::string key, long long updated, bool hasUpdates = false,
                  std::string summary = "Summary") {
    FCIssue issue;
    issue.setKey(std::move(key));
    issue.setStatus("Open");
    issue.setSummary(std::move(summary));
    issue.setDescription("Description");
    issue.setDateCreated(at(1000));
    issue.setDateUpdated(at(updated));
    issue.setHasUpdates(hasUpdates);
    issue.setRequestId("fc-" + issue.key());
    return issue;
}

// Each test gets its own temporary home and a store at issues.db inside it. Localisation is set
// before the store opens and cleared in TearDown, so no other test sees it.
class FCIssueStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Bundle::mainBundle().setLocalizationForTesting("en");
        store_ = FCIssueStore::storeAtPath(home_.path() / "issues.db");
        ASSERT_TRUE(store_);
    }
    void TearDown() override { platform::Bundle::mainBundle().setLocalizationForTesting(""); }

    // Reads every row by index from 0 to count() - 1, giving keys in the store's positional order
    // (newest dateUpdated first). Each result is dereferenced unchecked, so this relies on every
    // index below count() yielding an issue.
    std::vector<std::string> keysByPosition() {
        std::vector<std::string> keys;
        for (unsigned i = 0; i < static_cast<unsigned>(store_->count()); ++i)
            keys.push_back(store_->newIssueAtIndex(i)->key());
        return keys;
    }

    // Declared before store_, so it is built first and destroyed last; the database is closed
    // before its temporary folder goes away.
    testsupport::TempHome home_;
    std::unique_ptr<FCIssueStore> store_;
};

// Covers lookups by key and by request id, updateIssue matching on the key, and updateIssueByUUID
// matching on the request id.
TEST_F(FCIssueStoreTest, InsertsUpdatesAndFindsIssues) {
    FCIssue issue = makeIssue("QAX-1", 2000, true);
    EXPECT_FALSE(store_->issueExists(issue));
    ASSERT_TRUE(store_->insertIssue(issue));
    EXPECT_TRUE(store_->issueExists(issue));
    EXPECT_TRUE(store_->issueExistsIssueByUUID("fc-QAX-1"));
    EXPECT_FALSE(store_->issueExistsIssueByUUID("fc-other"));
    EXPECT_EQ(store_->count(), 1);
    EXPECT_EQ(store_->newIssueCount(), 1);

    issue.setStatus("Resolved");
    issue.setDateUpdated(at(5000));
    issue.setRequestId("fc-new");
    ASSERT_TRUE(store_->updateIssue(issue));
    auto read = store_->newIssueAtIndex(0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->dateUpdated(), at(5000));
    EXPECT_EQ(read->requestId(), "fc-new");
    EXPECT_EQ(read->status(), "(no status)");  // the positional query does not read it
    EXPECT_EQ(read->summary(), "Summary");
    EXPECT_EQ(read->dateCreated(), at(1000));
    EXPECT_TRUE(read->hasUpdates());

    // The tracker's answer gives the row queued under "fc-new" its key.
    issue.setKey("QAX-100");
    // The row is found by the request id "fc-new" written at step 73, and this update moves its
    // key from QAX-1 to QAX-100.
    ASSERT_TRUE(store_->updateIssueByUUID(issue));
    EXPECT_EQ(store_->newIssueAtIndex(0)->key(), "QAX-100");

    // insertOrUpdateIssue updates a known key and inserts an unknown one.
    issue.setHasUpdates(false);
    ASSERT_TRUE(store_->insertOrUpdateIssue(issue));
    EXPECT_EQ(store_->count(), 1);
    // Clearing hasUpdates on the existing key drops the unread count from 1 to 0 while the row
    // count stays 1.
    EXPECT_EQ(store_->newIssueCount(), 0);
    ASSERT_TRUE(store_->insertOrUpdateIssue(makeIssue("QAX-2", 1000)));
    EXPECT_EQ(store_->count(), 2);
}

// Inserted as A(1000), B(3000), C(2000) and read back as B, C, A: descending by dateUpdated, not
// by insertion order.
TEST_F(FCIssueStoreTest, ReadsIssuesByLatestUpdate) {
    for (auto [key, updated] : {std::pair{"A", 1000}, {"B", 3000}, {"C", 2000}})
        ASSERT_TRUE(store_->insertIssue(makeIssue(key, updated)));
    EXPECT_EQ(keysByPosition(), (std::vector<std::string>{"B", "C", "A"}));
    testsupport::LogCapture log;
    // Index 3 equals count(), so no issue is returned and the miss is logged with the index.
    EXPECT_FALSE(store_->newIssueAtIndex(3));
    EXPECT_TRUE(log.contains("newIssueAtIndex No issue at index = 3"));
}

// Comments attach by key string: the QAX-2 comment is accepted with no QAX-2 row and stays out of
// QAX-1's thread. The thread comes back in insertion order (first, latest, empty), not by date.
TEST_F(FCIssueStoreTest, CommentsAndThreads) {
    FCIssue issue = makeIssue("QAX-1", 1000);
    ASSERT_TRUE(store_->insertIssue(issue));
    ASSERT_TRUE(store_->insertComment(FCComment("me", true, "first", at(1000), "fc-c1"), "QAX-1"));
    ASSERT_TRUE(
        store_->insertComment(FCComment("support", false, "latest", at(9000), std::nullopt), "QAX-1"));
    ASSERT_TRUE(store_->insertComment(FCComment("me", true, "", at(5000), "fc-c3"), "QAX-1"));
    ASSERT_TRUE(store_->insertComment(FCComment("x", false, "elsewhere", at(99000), "fc-c4"), "QAX-2"));

    auto thread = store_->loadCommentsFor(issue);
    ASSERT_EQ(thread.size(), 3u);
    EXPECT_EQ(thread[0].body(), "first");
    EXPECT_TRUE(thread[0].systemUser());
    EXPECT_EQ(thread[0].requestId(), "fc-c1");
    EXPECT_EQ(thread[2].body(), "No comment");  // an empty body is stored as the localised text
    EXPECT_TRUE(store_->commentExistsIssueByUUID("fc-c3"));
    EXPECT_FALSE(store_->commentExistsIssueByUUID("fc-none"));

    // The newest comment is chosen by date (9000), although the empty one at 5000 was inserted
    // after it.
    auto latest = store_->newLastCommentFor(issue);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->body(), "latest");
    EXPECT_EQ(latest->date(), at(9000));
    EXPECT_EQ(latest->requestId(), std::nullopt);

    // An issue read by position carries only its latest comment.
    auto read = store_->newIssueAtIndex(0);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->comments().size(), 1u);
    EXPECT_EQ(read->latestComment()->body(), "latest");
    // An issue with no comments yields no latest comment.
    EXPECT_FALSE(store_->newLastCommentFor(makeIssue("QAX-9", 0)));
}

// Under the "en" localisation, both an empty summary and an empty description are read back as "No
// description".
TEST_F(FCIssueStoreTest, EmptyTextsAreStoredAsNoDescription) {
    FCIssue issue = makeIssue("QAX-1", 1000, false, "");
    issue.setDescription("");
    ASSERT_TRUE(store_->insertIssue(issue));
    auto read = store_->newIssueAtIndex(0);
    EXPECT_EQ(read->summary(), "No description");
    EXPECT_EQ(read->description(), "No description");
}

TEST_F(FCIssueStoreTest, MarkingAsReadLowersTheNewIssueCount) {
    FCIssue first = makeIssue("QAX-1", 1000, true);
    ASSERT_TRUE(store_->insertIssue(first));
    ASSERT_TRUE(store_->insertIssue(makeIssue("QAX-2", 2000, true)));
    EXPECT_EQ(store_->newIssueCount(), 2);
    // markAsRead clears the flag on the caller's object as well as in the stored row.
    ASSERT_TRUE(store_->markAsRead(first));
    EXPECT_FALSE(first.hasUpdates());
    EXPECT_EQ(store_->newIssueCount(), 1);
}

// Two issues: NEW-1 uses lower-case fields with a two-comment thread, and NEW-2 uses capitalised
// "Key", "Title" and "DateUpdated" with no uuid. Both are accepted, with "Title" read as the
// summary. NEW-2 at 6000 sorts before NEW-1 at 5000, and only NEW-1 is flagged as having updates.
const char* kPingAnswer = R"({"sinceMillis": 99000, "issuesWithComments": [
  {"key": "NEW-1", "uuid": "fc-1", "status": "Open", "summary": "One", "description": "d1",
   "dateCreated": 1000, "dateUpdated": 5000, "hasUpdates": true,
   "comments": [{"username": "support", "text": "Looking", "date": 4000, "systemUser": false},
                {"username": "trackerconnectuser", "text": "Thanks", "date": 4500, "systemUser": true, "uuid": "fc-r"}]},
  {"Key": "NEW-2", "Title": "Two", "DateUpdated": 6000, "comments": []}
]})";

TEST_F(FCIssueStoreTest, PingAnswersReplaceTheInboxExactly) {
    ASSERT_TRUE(store_->insertIssue(makeIssue("OLD-1", 1000)));
    ASSERT_TRUE(store_->insertComment(FCComment("me", true, "old", at(1000), "fc-old"), "OLD-1"));

    // Answers without issues leave everything as it was.
    for (const char* empty : {R"({"sinceMillis": 5, "issuesWithComments": []})", R"({"sinceMillis": 5})"}) {
        // JSONValue must parse here; the optional is dereferenced unchecked.
        EXPECT_TRUE(store_->updateWithData(*JSONValue(empty)));
        EXPECT_EQ(keysByPosition(), (std::vector<std::string>{"OLD-1"}));
    }

    // After a real answer, OLD-1 and its comment "fc-old" are gone: the answer replaces the inbox
    // rather than merging into it.
    ASSERT_TRUE(store_->updateWithData(*JSONValue(kPingAnswer)));
    EXPECT_EQ(keysByPosition(), (std::vector<std::string>{"NEW-2", "NEW-1"}));
    EXPECT_FALSE(store_->commentExistsIssueByUUID("fc-old"));
    auto one = store_->newIssueAtIndex(1);
    EXPECT_EQ(one->summary(), "One");
    EXPECT_TRUE(one->hasUpdates());
    auto thread = store_->loadCommentsFor(*one);
    ASSERT_EQ(thread.size(), 2u);
    EXPECT_EQ(thread[0].body(), "Looking");
    EXPECT_EQ(thread[1].requestId(), "fc-r");
    EXPECT_TRUE(thread[1].systemUser());
    EXPECT_EQ(store_->newIssueAtIndex(0)->summary(), "Two");
    EXPECT_EQ(store_->newIssueCount(), 1);
}

// A tracker that made two issues of one upload (a creation retried after its answer was lost): one
// row for the request id, the first listed, with both threads, and a comment repeated under its
// request id kept once.
TEST_F(FCIssueStoreTest, OneRowPerRequestId) {
    // Request id "fc-a" arrives under QAX-1 and QAX-2. Only QAX-1 remains, ranked after QAX-3 at
    // 7000, with the duplicate "fc-r" comment stored once.
    ASSERT_TRUE(store_->updateWithData(*JSONValue(R"({"issuesWithComments": [
      {"key": "QAX-1", "uuid": "fc-a", "summary": "Twice", "dateUpdated": 5000, "comments": [
        {"username": "me", "text": "more", "date": 4000, "systemUser": true, "uuid": "fc-r"}]},
      {"key": "QAX-2", "uuid": "fc-a", "summary": "Twice", "dateUpdated": 6000, "hasUpdates": true, "comments": [
        {"username": "me", "text": "more", "date": 4000, "systemUser": true, "uuid": "fc-r"},
        {"username": "support", "text": "On it", "date": 5500, "systemUser": false}]},
      {"key": "QAX-3", "uuid": "fc-b", "summary": "Once", "dateUpdated": 7000, "comments": []}
    ]})")));
    EXPECT_EQ(keysByPosition(), (std::vector<std::string>{"QAX-3", "QAX-1"}));
    auto twice = store_->newIssueAtIndex(1);
    // The unread flag comes from the second copy, which alone carries the staff reply and
    // hasUpdates.
    EXPECT_TRUE(twice->hasUpdates()) << "the staff's reply on the second copy";
    std::vector<std::string> thread;
    for (const auto& comment : store_->loadCommentsFor(*twice)) thread.push_back(comment.body());
    EXPECT_EQ(thread, (std::vector<std::string>{"more", "On it"}));
}

// Whether an issue the tracker says has updates is unread afterwards: only a reply by someone else
// newer than the ones the inbox held makes it so, or it stays unread as it was.
TEST_F(FCIssueStoreTest, OwnCommentsNeverMakeAnIssueUnread) {
    // One scenario per row: the unread flag before the update, the answer's thread as raw JSON,
    // and the expected unread state after it.
    struct Case {
        const char* name;
        bool unreadBefore;
        const char* comments;  // the answer's thread; the inbox held a staff reply of 4000
        bool unread;
    };
    const std::vector<Case> cases = {
        {"the person's own reply", false,
         R"([{"username":"s","text":"a","date":4000,"systemUser":false},
             {"username":"me","text":"b","date":6000,"systemUser":true}])",
         false},
        {"no reply since", false, R"([{"username":"s","text":"a","date":4000,"systemUser":false}])", false},
        {"a newer staff reply", false,
         R"([{"username":"s","text":"a","date":4000,"systemUser":false},
             {"username":"s","text":"c","date":7000,"systemUser":false}])",
         true},
        {"still unread", true, R"([{"username":"s","text":"a","date":4000,"systemUser":false}])", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilding the schema empties the store, so each case starts from the same inbox.
        ASSERT_TRUE(store_->createSchema(true));
        // The inbox before the answer holds QAX-1 with a staff reply at 4000, unread or not per
        // the case.
        ASSERT_TRUE(store_->insertIssue(makeIssue("QAX-1", 4000, c.unreadBefore)));
        ASSERT_TRUE(store_->insertComment(FCComment("s", false, "a", at(4000), std::nullopt), "QAX-1"));
        // The answer always claims hasUpdates, so only the spliced thread decides the result. A
        // systemUser reply at 6000 does not count; a non-system reply at 7000, newer than 4000,
        // does.
        const std::string answer = R"({"issuesWithComments": [{"key": "QAX-1", "uuid": "fc-QAX-1",
            "hasUpdates": true, "dateUpdated": 8000, "comments": )" +
                                   std::string(c.comments) + "}]}";
        ASSERT_TRUE(store_->updateWithData(*JSONValue(answer)));
        EXPECT_EQ(store_->newIssueCount(), c.unread ? 1 : 0);
    }
}

TEST_F(FCIssueStoreTest, AFailingInsertKeepsThePreviousInbox) {
    ASSERT_TRUE(store_->insertIssue(makeIssue("OLD-1", 1000)));
    // A full disk: the file may not grow past its present size, and the answer needs more.
    int pages = store_->database().intForQuery("PRAGMA page_count");
    ASSERT_TRUE(store_->database().intForQuery("PRAGMA max_page_count = " + std::to_string(pages)));
    Value::Array issues;
    for (int i = 0; i < 200; ++i)
        issues.emplace_back(
            Value::Dictionary{{"key", "NEW-" + std::to_string(i)}, {"description", std::string(2000, 'd')}});
    Value answer(Value::Dictionary{{"issuesWithComments", issues}});

    testsupport::LogCapture log;
    // The update reports failure and logs the failing insert's error code.
    EXPECT_FALSE(store_->updateWithData(answer));
    EXPECT_TRUE(log.contains("insertIssue Err 13:"));
    // The old inbox survives intact and no transaction is left open, so replacement is all or
    // nothing.
    EXPECT_EQ(keysByPosition(), (std::vector<std::string>{"OLD-1"}));
    EXPECT_FALSE(store_->database().inTransaction());

    // With the cap lifted, the same answer succeeds, showing the answer itself was acceptable.
    ASSERT_TRUE(store_->database().intForQuery("PRAGMA max_page_count = 1000000"));
    EXPECT_TRUE(store_->updateWithData(answer));
    EXPECT_EQ(store_->count(), 200);
}

TEST_F(FCIssueStoreTest, BusyFileFailsTheUpdateAndKeepsTheInbox) {
    ASSERT_TRUE(store_->insertIssue(makeIssue("OLD-1", 1000)));
    // A second connection to the same file opens a transaction while the store tries to update.
    SQDatabase other(home_.path() / "issues.db");
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(other.beginTransaction());
    store_->database().setBusyRetryTimeout(2);
    // With a short busy retry, the update fails instead of waiting for the other connection.
    EXPECT_FALSE(store_->updateWithData(*JSONValue(kPingAnswer)));
    ASSERT_TRUE(other.rollback());
    // Once the other side rolls back, the inbox still holds only OLD-1.
    EXPECT_EQ(keysByPosition(), (std::vector<std::string>{"OLD-1"}));
}

TEST_F(FCIssueStoreTest, SchemaIsCreatedAndRebuilt) {
    ASSERT_TRUE(store_->insertIssue(makeIssue("QAX-1", 1000)));
    store_.reset();
    // Reopening the same path keeps the stored row; createSchema(true) then empties it and leaves
    // both tables with the checked columns.
    store_ = FCIssueStore::storeAtPath(home_.path() / "issues.db");  // a restart keeps the content
    ASSERT_TRUE(store_);
    EXPECT_EQ(store_->count(), 1);
    ASSERT_TRUE(store_->createSchema(true));
    EXPECT_EQ(store_->count(), 0);
    EXPECT_TRUE(store_->database().columnExists("ISSUE", "dateDeleted"));
    EXPECT_TRUE(store_->database().columnExists("COMMENT", "issuekey"));
}

// The inbox and its journal are the program's own: a link standing at one's name, to a person's database
// or to their notes, is kept aside and never written through, and the inbox is made in its place; so is
// a FIFO there, never waited on.
TEST(FCIssueStoreInstance, AnInboxThatIsALinkIsNeverWrittenThrough) {
    namespace fs = std::filesystem;
    testsupport::TempHome home;
    const fs::path theirs = home.path() / "theirs.db";
    {
        // A genuine database is built in its own scope, so the store is closed before its bytes
        // are snapshotted.
        const auto other = FCIssueStore::storeAtPath(theirs);
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->insertIssue(makeIssue("THEIRS-1", 2000)));
    }
    const auto theirBytes = platform::readWholeFile(theirs);
    const fs::path notes = home.path() / "notes.txt";
    std::ofstream(notes) << "my notes\n";
    const fs::path path = home.path() / "inbox" / "issues.db";
    fs::create_directories(path.parent_path());
    // The inbox path links to that database, and its journal name links to a text file.
    fs::create_symlink(theirs, path);
    fs::create_symlink(notes, path.string() + "-journal");
    {
        // Opening through the links yields an empty fresh inbox; the links are renamed with a
        // ".damaged" suffix, and neither target is altered.
        const auto store = FCIssueStore::storeAtPath(path);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->count(), 0);
        ASSERT_TRUE(store->insertIssue(makeIssue("QAX-1", 2000)));
    }
    EXPECT_EQ(platform::readWholeFile(theirs), theirBytes);
    EXPECT_EQ(platform::readWholeFile(notes), "my notes\n");
    EXPECT_TRUE(fs::is_symlink(path.string() + ".damaged"));
    EXPECT_TRUE(fs::is_symlink(path.string() + "-journal.damaged"));
    // The reopened inbox is the new real file, holding QAX-1.
    const auto reopened = FCIssueStore::storeAtPath(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->count(), 1);

    const fs::path fifo = home.path() / "fifo.db";
    // A FIFO at the inbox path must not block the open; it is renamed aside and logged.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testsupport::LogCapture log;
    const auto inFifosPlace = FCIssueStore::storeAtPath(fifo);
    ASSERT_TRUE(inFifosPlace);
    EXPECT_EQ(inFifosPlace->count(), 0);
    EXPECT_TRUE(fs::is_fifo(fifo.string() + ".damaged"));
    EXPECT_TRUE(log.contains("the inbox: " + fifo.string() +
                             " was a FIFO, never followed or written: it is kept as " + fifo.string() +
                             ".damaged"));
}

// The inbox lives in the data folder. A folder standing where its file should be is set aside whole
// (what it holds kept) and the inbox is made in its place; a file that cannot be opened as one leaves
// the inbox unavailable, and the next use tries again.
TEST(FCIssueStoreInstance, LivesInTheDataFolderAndRetriesAnOpenFailure) {
    testsupport::TempHome home;
    // Defaults, FC and the store singleton are reset so that instance() resolves its path under
    // this temporary home.
    platform::UserDefaults::standardUserDefaults().resetForTesting();
    FC::resetForTesting();
    FCIssueStore::resetForTesting();
    auto file = FC::instance().dataDirPath() / "issues.db";
    // A folder with a file inside stands where the database file belongs.
    std::filesystem::create_directories(file);  // a folder where the file should be
    std::ofstream(file / "kept.txt") << "a person's";
    {
        testsupport::LogCapture log;
        ASSERT_NE(FCIssueStore::instance(), nullptr);
        EXPECT_TRUE(log.contains(file.string() + " was a folder"));
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    // The folder was moved whole to ".damaged", and its file kept its contents.
    EXPECT_EQ(platform::readWholeFile(file.string() + ".damaged/kept.txt"), "a person's");
    FCIssueStore::resetForTesting();
    std::filesystem::remove(file);
    // 4096 bytes of 'x' cannot be opened as a database, so instance() returns null and logs why.
    std::ofstream(file) << std::string(4096, 'x');  // no database
    {
        testsupport::LogCapture log;
        EXPECT_EQ(FCIssueStore::instance(), nullptr);
        EXPECT_TRUE(log.contains("the inbox " + file.string() + " is unavailable: "));
    }
    // With the bad file gone, the next call succeeds; the earlier failure was not cached. Later
    // calls return the same pointer.
    std::filesystem::remove(file);
    FCIssueStore* store = FCIssueStore::instance();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(FCIssueStore::instance(), store);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    // Resets again so later tests do not reuse this home's instance.
    FCIssueStore::resetForTesting();
    FC::resetForTesting();
    platform::UserDefaults::standardUserDefaults().resetForTesting();
}

}  // namespace
