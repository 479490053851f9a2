/*
 * Runs SQDatabase, a layer over SQLite, against real database files in a temporary home.
 * Statements get their extra arguments bound to ? placeholders, and results are read back through
 * result sets by column index, by column name or as dictionaries. The busy tests hold a lock with
 * a second connection on the same file, on the same thread or on another one, and watch the
 * retrying through the testing observer. Other tests cover format strings turned into bound
 * arguments, error reporting and assertion throws, statement caching, closing, transactions,
 * schema questions and an in-memory database without a path.
 */
#include "feedback/FCIssueStore.h"
#include "feedback/LogCapture.h"
#include "feedback/SQDatabase.h"
#include "platform/Assert.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

using platform::Value;

namespace {

// Each test gets its own database file under a temporary home, opened and given a table t whose
// columns a and b have no declared type, so each bound value keeps the storage type SQLite gives
// it.
class SQDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = home_.path() / "test.db";
        db_ = SQDatabase::databaseWithPath(path_);
        ASSERT_TRUE(db_->open());
        ASSERT_TRUE(db_->executeUpdate("CREATE TABLE t (a, b)"));
    }

    testsupport::TempHome home_;
    std::filesystem::path path_;
    std::unique_ptr<SQDatabase> db_;
};

TEST_F(SQDatabaseTest, BindsEachKindOfArgument) {
    using namespace std::chrono;
    const Value::Date date{duration_cast<Value::Date::duration>(milliseconds(1500))};
    struct Case {
        Value argument;
        const char* storedType;
        Value readBack;
    };
    // Each value is inserted alone and read back. Booleans are stored as integers 1 and 0, and the
    // date 1.5 s after the epoch as the real 1.5. 9007199254740993 is 2^53+1, which a double
    // cannot hold, so getting it back intact shows it was bound as an integer. An array is stored
    // as its description text.
    const std::vector<Case> cases = {
        {Value(true), "integer", Value(1)},
        {Value(false), "integer", Value(0)},
        {Value(date), "real", Value(1.5)},  // seconds since 1970, fraction kept
        {Value(), "null", Value()},
        {Value(9007199254740993LL), "integer", Value(9007199254740993LL)},
        {Value(-2.25), "real", Value(-2.25)},
        {Value("caf\xC3\xA9"), "text", Value("caf\xC3\xA9")},
        {Value(Value::Data{0, 1, 255}), "blob", Value(Value::Data{0, 1, 255})},
        {Value(Value::Array{1, "x"}), "text", Value(Value(Value::Array{1, "x"}).description())},  // as text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.description());
        ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (a) VALUES (?)", c.argument));
        // lastInsertRowId picks out the row just inserted, since rows pile up across the cases.
        auto rs = db_->executeQuery("SELECT typeof(a), a FROM t WHERE rowid = ?", db_->lastInsertRowId());
        ASSERT_TRUE(rs && rs->next());
        EXPECT_EQ(rs->stringForColumnIndex(0), c.storedType);
        EXPECT_EQ(rs->objectForColumnIndex(1), c.readBack);
    }
    // Text built for one call only is copied by SQLite, so it survives until the statement steps.
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (a) VALUES (?)", std::string(1000, 'x') + "end"));
    EXPECT_EQ(db_->stringForQuery("SELECT a FROM t WHERE rowid = ?", db_->lastInsertRowId()),
              std::string(1000, 'x') + "end");
    // The null case left the only row where a IS NULL. Its column reads as no string, a null C
    // string and a null Value, and a negative column index also gives no string.
    auto rs = db_->executeQuery("SELECT a FROM t WHERE a IS NULL");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(0), std::nullopt);
    EXPECT_EQ(rs->UTF8StringForColumnIndex(0), nullptr);
    EXPECT_TRUE(rs->objectForColumnIndex(0).isNull());
    EXPECT_EQ(rs->stringForColumnIndex(-1), std::nullopt);
    // dateForQuery reads a real as seconds since 1970, the reverse of how the date was bound.
    EXPECT_EQ(db_->dateForQuery("SELECT 1.5"), date);
}

TEST_F(SQDatabaseTest, GivesUpPastTheBusyLimitAndRefusesReentry) {
    SQDatabase other(path_);
    ASSERT_TRUE(other.open());
    // While other's transaction holds the lock, db_'s insert gets busy answers. On the first retry
    // the observer checks that a query and an update made from inside the busy wait are both
    // refused.
    ASSERT_TRUE(other.beginTransaction());  // an exclusive lock on the file
    db_->setBusyRetryTimeout(3);
    int retries = 0;
    bool reentryRefused = false;
    db_->setBusyRetryObserverForTesting([&](int retry) {
        retries = retry;
        if (retry == 1) reentryRefused = !db_->executeQuery("SELECT 1") && !db_->executeUpdate("SELECT 1");
    });
    testsupport::LogCapture log;
    EXPECT_FALSE(db_->executeUpdate("INSERT INTO t (a) VALUES (1)"));
    EXPECT_EQ(retries, 4);  // the fifth busy answer in a row ends the retrying
    EXPECT_TRUE(log.contains("Database busy (" + path_.string() + ")"));
    EXPECT_TRUE(log.contains("The SQDatabase " + path_.string() + " is currently in use."));
    EXPECT_TRUE(reentryRefused);
    // After giving up, the connection is no longer marked in use, and once the lock is rolled back
    // the same insert goes through.
    EXPECT_FALSE(db_->inUse());

    ASSERT_TRUE(other.rollback());
    EXPECT_TRUE(db_->executeUpdate("INSERT INTO t (a) VALUES (1)"));
}

// A wait bounded in time, as every lock wait: it retries until its bound has passed, and once a wait ran
// out the next busy answers on that file give up at once, a new connection's too, so that a command of
// many calls waits once, not at each; a call that gets through ends that, and the next busy answer is
// waited for again.
TEST_F(SQDatabaseTest, ABusyWaitEndsAtItsBoundAndIsNotWaitedAgainUntilACallGetsThrough) {
    auto other = std::make_unique<SQDatabase>(path_);
    ASSERT_TRUE(other->open());
    ASSERT_TRUE(other->beginTransaction());
    db_->setBusyWait(std::chrono::milliseconds(1), "the test database");
    int retries = 0;
    db_->setBusyRetryObserverForTesting([&](int) { ++retries; });
    testsupport::LogCapture log;
    EXPECT_FALSE(db_->executeUpdate("INSERT INTO t (a) VALUES (1)"));
    EXPECT_GE(retries, 1);
    retries = 0;
    // No retry is counted for these: the insert and the count both fail at once.
    EXPECT_FALSE(db_->executeUpdate("INSERT INTO t (a) VALUES (2)"));
    EXPECT_FALSE(db_->intForQuery("SELECT count(*) FROM t"));
    EXPECT_EQ(retries, 0) << "waited again";
    {
        SQDatabase again(path_);
        ASSERT_TRUE(again.open());
        again.setBusyWait(std::chrono::milliseconds(1), "the test database");
        again.setBusyRetryObserverForTesting([&](int) { ++retries; });
        EXPECT_FALSE(again.executeUpdate("INSERT INTO t (a) VALUES (2)"));
        EXPECT_EQ(retries, 0) << "a new connection waited again";
    }
    // The wait was said as it began; what it came to is its caller's to say, not an error here.
    EXPECT_FALSE(log.containsAt(platform::LogLevel::Error, ""));

    // Insert 3 gets through and so ends the giving up: a new lock makes the next insert retry
    // again. Only insert 3 landed, so the count is 1.
    ASSERT_TRUE(other->rollback());
    EXPECT_TRUE(db_->executeUpdate("INSERT INTO t (a) VALUES (3)"));
    ASSERT_TRUE(other->beginTransaction());
    retries = 0;
    EXPECT_FALSE(db_->executeUpdate("INSERT INTO t (a) VALUES (4)"));
    EXPECT_GE(retries, 1);
    ASSERT_TRUE(other->rollback());
    EXPECT_EQ(db_->intForQuery("SELECT count(*) FROM t"), 1);
}

TEST_F(SQDatabaseTest, WithoutALimitWaitsUntilTheLockIsReleased) {
    // No busy limit is set here. The promises fix the order: db_ inserts only once the holder
    // thread has the lock, and the holder commits only after db_'s first retry. The insert, still
    // waiting, then succeeds.
    std::promise<void> locked;
    std::promise<void> retrying;
    std::thread holder([&] {
        SQDatabase other(path_);
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(other.beginTransaction());
        locked.set_value();
        retrying.get_future().wait();
        other.commit();
    });
    locked.get_future().wait();
    int retries = 0;
    db_->setBusyRetryObserverForTesting([&](int) {
        if (++retries == 1) retrying.set_value();
    });
    EXPECT_TRUE(db_->executeUpdate("INSERT INTO t (a) VALUES (?)", "after the lock"));
    holder.join();
    EXPECT_GE(retries, 1);
    EXPECT_EQ(db_->stringForQuery("SELECT a FROM t"), "after the lock");
}

TEST_F(SQDatabaseTest, ReadsRowsAsDictionariesWithTheStoresKeys) {
    // Uses the issue store's own database and its ISSUE table. resultDict gives the keys
    // lowercased (dateUpdated becomes dateupdated), and the columns left unset read as null.
    auto store = FCIssueStore::storeAtPath(home_.path() / "issues.db");
    ASSERT_TRUE(store);
    SQDatabase& db = store->database();
    ASSERT_TRUE(db.executeUpdate("INSERT INTO ISSUE (key, dateUpdated) VALUES (?, ?)", "QAX-1", 1500.0));
    auto rs = db.executeQuery(
        "SELECT uuid, key, summary, description, dateUpdated, dateCreated, hasUpdates FROM issue ORDER BY "
        "dateUpdated desc LIMIT 1 OFFSET ?",
        0);
    ASSERT_TRUE(rs && rs->next());
    auto row = rs->resultDict();
    ASSERT_TRUE(row);
    std::set<std::string> keys;
    for (const auto& [key, value] : *row) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"uuid", "key", "summary", "description", "dateupdated",
                                           "datecreated", "hasupdates"}));
    EXPECT_EQ((*row)["key"], Value("QAX-1"));
    EXPECT_TRUE((*row)["uuid"].isNull());

    testsupport::LogCapture log;
    // Column names match regardless of case, so DateUpdated and DATEUPDATED both find index 4; an
    // unknown name gives -1 and a logged warning.
    EXPECT_EQ(rs->columnIndexForName("DateUpdated"), 4);
    EXPECT_EQ(rs->longLongIntForColumn("DATEUPDATED"), 1500);
    EXPECT_EQ(rs->columnIndexForName("dateDeleted"), -1);
    EXPECT_TRUE(log.contains("Warning: I could not find the column named 'dateDeleted'."));
    // Past the last row the set is closed, so resultDict returns nothing and warns that there are
    // no columns.
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(rs->resultDict());  // closed at the end of its rows
    EXPECT_TRUE(log.contains("Warning: There seem to be no columns in this set."));

    auto count = db.executeQuery("SELECT count(*) as count from ISSUE");
    ASSERT_TRUE(count && count->next());
    // The alias in the SQL becomes the dictionary key.
    EXPECT_EQ(count->resultDict(), (Value::Dictionary{{"count", 1}}));
}

TEST_F(SQDatabaseTest, FormatSpecifiersBecomeBoundArguments) {
    // Each specifier becomes a ? bound to the next argument, in order. %% leaves a single % inside
    // the literal, %c binds its character as a one-letter string, and %hu takes 65537 − 65536 = 1.
    auto rs = db_->executeQueryWithFormat("SELECT %d, %@, %s, %f, %c, %lld, %hu, '100%%d', '%x'", 7, "it's",
                                          "x", 0.5, 'z', 1LL << 40, 65537);
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 7);
    EXPECT_EQ(rs->stringForColumnIndex(1),
              "it's");  // quotes need no escaping: nothing is pasted into the SQL
    EXPECT_EQ(rs->stringForColumnIndex(2), "x");
    EXPECT_EQ(rs->doubleForColumnIndex(3), 0.5);
    EXPECT_EQ(rs->stringForColumnIndex(4), "z");
    EXPECT_EQ(rs->longLongIntForColumnIndex(5), 1LL << 40);
    EXPECT_EQ(rs->intForColumnIndex(6), 1);  // narrowed to an unsigned short
    EXPECT_EQ(rs->stringForColumnIndex(7), "100%d");
    EXPECT_EQ(rs->stringForColumnIndex(8), "x");  // an unknown specifier's letter stays as text
    rs->close();
    EXPECT_TRUE(db_->executeUpdateWithFormat("INSERT INTO t (a, b) VALUES (%@, %d)", "row", 2));
    EXPECT_EQ(db_->intForQuery("SELECT b FROM t WHERE a = ?", "row"), 2);
    // A specifier count that differs from the arguments, one short or one over, throws an
    // assertion failure.
    EXPECT_THROW(db_->executeQueryWithFormat("SELECT %d, %d", 1), platform::AssertionFailure);
    EXPECT_THROW(db_->executeQueryWithFormat("SELECT 1", 1), platform::AssertionFailure);
}

TEST_F(SQDatabaseTest, ReportsStatementsThatCannotRun) {
    testsupport::LogCapture log;
    // With error logging on, a failure logs the SQLite code and message and then the SQL text.
    // update puts the code into the Error and the message into its domain string, and hadError
    // stays set afterwards.
    db_->setLogsErrors(true);
    platform::Error error;
    EXPECT_FALSE(db_->update("INSRT INTO t VALUES (1)", &error));
    EXPECT_EQ(error.code(), SQLITE_ERROR);
    EXPECT_NE(error.domain().find("syntax error"), std::string::npos);
    EXPECT_TRUE(log.contains("DB Error: 1 \"near \"INSRT\": syntax error\""));
    EXPECT_TRUE(log.contains("DB Query: INSRT INTO t VALUES (1)"));
    EXPECT_TRUE(db_->hadError());
    EXPECT_FALSE(db_->executeQuery("SELECT nothing FROM nowhere"));
    // Too few arguments: refused rather than run with NULLs.
    EXPECT_FALSE(db_->executeUpdate("INSERT INTO t (a, b) VALUES (?, ?)", 1));
    EXPECT_EQ(db_->intForQuery("SELECT count(*) FROM t"), 0);
    // An update must not return rows: a programming error, after which the connection still works.
    EXPECT_THROW(db_->executeUpdate("SELECT 1"), platform::AssertionFailure);
    EXPECT_FALSE(db_->inUse());
    EXPECT_TRUE(db_->executeUpdate("INSERT INTO t (a) VALUES (1)"));
    // validateSQL reports a bad statement through the error, in kSQDatabaseErrorDomain with
    // SQLITE_ERROR, and accepts a good one.
    EXPECT_FALSE(db_->validateSQL("SELEC 1", &error));
    EXPECT_TRUE(error.is(kSQDatabaseErrorDomain, SQLITE_ERROR));
    EXPECT_TRUE(db_->validateSQL("SELECT a FROM t", &error));

    // With crash on errors, a failing query throws rather than returning null, and the connection
    // is still released afterwards.
    db_->setCrashOnErrors(true);
    EXPECT_THROW(db_->executeQuery("SELEC 1"), platform::AssertionFailure);
    EXPECT_FALSE(db_->inUse());
}

TEST_F(SQDatabaseTest, CachedStatementsServeOneResultSetAtATime) {
    // With caching on, the three inserts reuse one cached statement, counted 3 times. The nested
    // query of the same SQL still yields all three rows, so each outer row pairs with each inner
    // row: outer 1 gives 11, 12 and 13, and so on. Turning caching off empties the cache.
    db_->setShouldCacheStatements(true);
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (a) VALUES (?)", i));
    EXPECT_EQ(db_->cachedStatementForQuery("INSERT INTO t (a) VALUES (?)")->useCount(), 3);
    const char* query = "SELECT a FROM t ORDER BY a";
    auto outer = db_->executeQuery(query);
    ASSERT_TRUE(outer);
    std::vector<int> pairs;
    while (outer->next()) {
        auto inner = db_->executeQuery(query);  // the cached statement is busy with the outer rows
        while (inner && inner->next())
            pairs.push_back(outer->intForColumnIndex(0) * 10 + inner->intForColumnIndex(0));
    }
    EXPECT_EQ(pairs, (std::vector<int>{11, 12, 13, 21, 22, 23, 31, 32, 33}));
    EXPECT_GE(db_->cachedStatementForQuery(query)->useCount(), 1);
    db_->setShouldCacheStatements(false);
    EXPECT_FALSE(db_->cachedStatementForQuery(query));
}

TEST_F(SQDatabaseTest, ClosingTheDatabaseClosesItsResultSets) {
    // Closing the database detaches its open result set and ends its rows, even with a row still
    // left; opening again restores the connection.
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (a) VALUES (1), (2)"));
    auto rs = db_->executeQuery("SELECT a FROM t");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_TRUE(rs->hasAnotherRow());
    EXPECT_TRUE(db_->close());
    EXPECT_EQ(rs->parentDB(), nullptr);
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(db_->goodConnection());
    ASSERT_TRUE(db_->open());
    EXPECT_TRUE(db_->goodConnection());
}

TEST_F(SQDatabaseTest, TransactionsAndSchemaQuestions) {
    // Inside a transaction the connection counts as in use; the rollback undoes the insert and
    // releases it.
    ASSERT_TRUE(db_->beginTransaction());
    EXPECT_TRUE(db_->inTransaction());
    EXPECT_TRUE(db_->inUse());
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (a) VALUES (1)"));
    EXPECT_EQ(db_->changes(), 1);
    ASSERT_TRUE(db_->rollback());
    EXPECT_FALSE(db_->inUse());
    EXPECT_EQ(db_->intForQuery("SELECT count(*) FROM t"), 0);

    // The table is named odd"name, the doubled quote standing for one quote. tableExists matches
    // names regardless of case, and columnExists does the same for columns.
    ASSERT_TRUE(db_->executeUpdate("CREATE TABLE \"odd\"\"name\" (\"Mixed\" TEXT)"));
    EXPECT_TRUE(db_->tableExists("T"));
    EXPECT_TRUE(db_->tableExists("ODD\"NAME"));
    EXPECT_FALSE(db_->tableExists("missing"));
    EXPECT_TRUE(db_->columnExists("odd\"name", "mixed"));
    EXPECT_FALSE(db_->columnExists("odd\"name", "other"));
    // The table name is an identifier, never SQL.
    EXPECT_FALSE(db_->columnExists("t); DROP TABLE t; --", "a"));
    EXPECT_TRUE(db_->tableExists("t"));
    std::vector<std::string> names;
    // getSchema lists the two tables by name, here as odd"name and then t.
    for (auto rs = db_->getSchema(); rs && rs->next();) names.push_back(*rs->stringForColumn("name"));
    EXPECT_EQ(names, (std::vector<std::string>{"odd\"name", "t"}));
    // setKey returns false here, and the library version string is not empty.
    EXPECT_FALSE(db_->setKey("secret"));
    EXPECT_FALSE(SQDatabase::sqliteLibVersion().empty());
}

TEST(SQDatabase, InMemoryWithoutPath) {
    // A nullopt path gives an in-memory database; a query that returns no row gives nullopt from
    // stringForQuery.
    SQDatabase db(std::nullopt);
    ASSERT_TRUE(db.open());
    EXPECT_EQ(db.description(), "SQDatabase :memory:");
    EXPECT_EQ(db.intForQuery("SELECT ? + ?", 2, 3), 5);
    EXPECT_EQ(db.stringForQuery("SELECT 1 WHERE 0"), std::nullopt);
}

}  // namespace
