// One SQLite connection with statements run from SQL text and bound arguments (platform::Value):
// updates answer success, queries an SQResultSet. Busy answers are retried every 20 microseconds,
// without end or up to busyRetryTimeout retries; a database given a busy wait (setBusyWait) waits for
// another process's lock as every lock wait does, bounded in time and said. The object is for one thread
// at a time; a call made while another runs on it is refused with a complaint.
#pragma once

#include "feedback/SQResultSet.h"
#include "feedback/SQStatement.h"
#include "platform/Error.h"
#include "platform/Value.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Domain of the errors validateSQL reports; the code is SQLite's.
inline constexpr const char* kSQDatabaseErrorDomain = "SQDatabaseErrorDomain";

// A bound argument from a C++ value: strings, numbers, booleans, data, dates, Values; nullptr, a
// null char pointer and an empty optional bind NULL.
template <class T>
platform::Value sqArgument(const T& value) {
    return platform::Value(value);
}
inline platform::Value sqArgument(const char* text) {
    return text ? platform::Value(text) : platform::Value();
}
template <class T>
platform::Value sqArgument(const std::optional<T>& value) {
    return value ? sqArgument(*value) : platform::Value();
}

class SQDatabase {
public:
    // No path: an in-memory database.
    static std::unique_ptr<SQDatabase> databaseWithPath(std::optional<std::filesystem::path> path);
    explicit SQDatabase(std::optional<std::filesystem::path> path);
    ~SQDatabase();  // closes
    SQDatabase(const SQDatabase&) = delete;
    SQDatabase& operator=(const SQDatabase&) = delete;

    sqlite3* sqliteHandle() const { return db_; }
    const std::optional<std::filesystem::path>& databasePath() const { return databasePath_; }
    std::string description() const;

    bool open();
    bool openWithFlags(int flags);
    bool close();
    bool goodConnection();

    bool logsErrors() const { return logsErrors_; }
    void setLogsErrors(bool on) { logsErrors_ = on; }
    bool crashOnErrors() const { return crashOnErrors_; }
    void setCrashOnErrors(bool on) { crashOnErrors_ = on; }
    bool traceExecution() const { return traceExecution_; }
    void setTraceExecution(bool on) { traceExecution_ = on; }
    bool checkedOut() const { return checkedOut_; }
    void setCheckedOut(bool on) { checkedOut_ = on; }
    // Retries of a busy answer before giving up; 0 retries without end.
    int busyRetryTimeout() const { return busyRetryTimeout_; }
    void setBusyRetryTimeout(int retries) { busyRetryTimeout_ = retries; }
    // Bounds in time the wait on another process's lock, as a lock wait (platform::FolderLock): busy
    // answers are retried, less often as the wait goes on, until bound has passed or a signal asks the
    // process to end; a wait a person would notice is said in one line naming what ("the inbox
    // /x/issues.db"). Once a wait on a file ran out, the next busy answers of every connection to it in
    // this process give up at once, until a call gets an answer that is not busy: a holder that stopped
    // costs one wait, not one at every call. busyRetryTimeout, when set, bounds the retries too.
    void setBusyWait(std::chrono::milliseconds bound, std::string what);
    // A call got an answer that was not busy: the file is waited for again at its next busy answer.
    void busyWaitEnded();
    // Whether a bounded wait on path ran out in this process and nothing got through since: the wait was
    // said as it went, so what fails for it is the ordinary case of a file another process holds.
    static bool waitRanOut(const std::filesystem::path& path);
    bool shouldCacheStatements() const { return shouldCacheStatements_; }
    void setShouldCacheStatements(bool on);

    // A call is running, or a transaction begun here is open.
    bool inUse() const { return inUse_ || inTransaction_; }
    void setInUse(bool inUse) { inUse_ = inUse; }
    bool inTransaction() const { return inTransaction_; }
    void compainAboutInUse();

    int lastErrorCode() const;
    std::string lastErrorMessage() const;
    bool hadError() const;
    std::int64_t lastInsertRowId();
    int changes();

    // Queries: a result set, or nullptr when the statement cannot run.
    template <class... Args>
    std::unique_ptr<SQResultSet> executeQuery(std::string_view sql, const Args&... args) {
        return executeQueryWithArgumentsInArray(sql, {sqArgument(args)...});
    }
    std::unique_ptr<SQResultSet> executeQueryWithArgumentsInArray(std::string_view sql,
                                                                  const std::vector<platform::Value>& args);
    // The format's specifiers (%@ %d %i %u %hi %hu %ld %lu %lld %llu %qi %qu %f %g %c %s) become "?",
    // each bound to the next argument converted as the specifier says; "%%" is one "%".
    template <class... Args>
    std::unique_ptr<SQResultSet> executeQueryWithFormat(std::string_view format, const Args&... args) {
        std::vector<platform::Value> bound;
        std::string sql = sqlFromFormat(format, {sqArgument(args)...}, bound);
        return executeQueryWithArgumentsInArray(sql, bound);
    }

    // Statements without rows: true on success.
    template <class... Args>
    bool executeUpdate(std::string_view sql, const Args&... args) {
        return executeUpdateWithArgumentsInArray(sql, {sqArgument(args)...});
    }
    bool executeUpdateWithArgumentsInArray(std::string_view sql, const std::vector<platform::Value>& args) {
        return runUpdate(sql, nullptr, args);
    }
    // The same, with what went wrong in preparing it stored in *error.
    template <class... Args>
    bool update(std::string_view sql, platform::Error* error, const Args&... args) {
        return runUpdate(sql, error, {sqArgument(args)...});
    }
    template <class... Args>
    bool executeUpdateWithFormat(std::string_view format, const Args&... args) {
        std::vector<platform::Value> bound;
        std::string sql = sqlFromFormat(format, {sqArgument(args)...}, bound);
        return runUpdate(sql, nullptr, bound);
    }

    bool beginTransaction();  // exclusive
    bool beginDeferredTransaction();
    bool commit();
    bool rollback();

    std::shared_ptr<SQStatement> cachedStatementForQuery(std::string_view query) const;
    void setCachedStatement(const std::shared_ptr<SQStatement>& statement, std::string_view query);
    void clearCachedStatements();
    void closeOpenResultSets();
    void resultSetDidClose(SQResultSet* resultSet);

    // No encryption: both answer false.
    bool setKey(std::string_view key);
    bool rekey(std::string_view key);

    static std::string sqliteLibVersion();

    // One-value queries: the first column of the first row (nullopt or 0 without a row).
    template <class... Args>
    std::optional<std::string> stringForQuery(std::string_view sql, const Args&... args) {
        auto rs = firstRowOf(sql, {sqArgument(args)...});
        return rs ? rs->stringForColumnIndex(0) : std::nullopt;
    }
    template <class... Args>
    int intForQuery(std::string_view sql, const Args&... args) {
        auto rs = firstRowOf(sql, {sqArgument(args)...});
        return rs ? rs->intForColumnIndex(0) : 0;
    }
    template <class... Args>
    long longForQuery(std::string_view sql, const Args&... args) {
        auto rs = firstRowOf(sql, {sqArgument(args)...});
        return rs ? rs->longForColumnIndex(0) : 0;
    }
    template <class... Args>
    bool boolForQuery(std::string_view sql, const Args&... args) {
        auto rs = firstRowOf(sql, {sqArgument(args)...});
        return rs ? rs->boolForColumnIndex(0) : false;
    }
    template <class... Args>
    double doubleForQuery(std::string_view sql, const Args&... args) {
        auto rs = firstRowOf(sql, {sqArgument(args)...});
        return rs ? rs->doubleForColumnIndex(0) : 0.0;
    }
    template <class... Args>
    std::optional<platform::Value::Data> dataForQuery(std::string_view sql, const Args&... args) {
        auto rs = firstRowOf(sql, {sqArgument(args)...});
        return rs ? rs->dataForColumnIndex(0) : std::nullopt;
    }
    template <class... Args>
    std::optional<platform::Value::Date> dateForQuery(std::string_view sql, const Args&... args) {
        auto rs = firstRowOf(sql, {sqArgument(args)...});
        return rs ? rs->dateForColumnIndex(0) : std::nullopt;
    }

    bool tableExists(std::string_view tableName);
    // Every table, index, view and trigger but SQLite's own.
    std::unique_ptr<SQResultSet> getSchema();
    // One row a column of the table (cid, name, type, notnull, dflt_value, pk).
    std::unique_ptr<SQResultSet> getTableSchema(std::string_view tableName);
    bool columnExists(std::string_view tableName, std::string_view columnName);
    // Whether sql prepares; if not, *error says why.
    bool validateSQL(std::string_view sql, platform::Error* error);

    // Retrying after a busy answer. The busy rule counts retries from 0 and gives up (logged) once
    // the count before this retry exceeds busyRetryTimeout, or the busy wait's bound has passed;
    // otherwise it sleeps 20 microseconds (longer as a busy wait goes on).
    bool retryAfterBusy(int& retries, const char* function, int line);
    // For tests: called with the retry's number (1 for the first) before each busy retry sleeps.
    void setBusyRetryObserverForTesting(std::function<void(int retry)> observer) {
        busyRetryObserver_ = std::move(observer);
    }

private:
    std::unique_ptr<SQResultSet> firstRowOf(std::string_view sql, const std::vector<platform::Value>& args);
    std::string sqlFromFormat(std::string_view format, const std::vector<platform::Value>& args,
                              std::vector<platform::Value>& bound) const;
    bool runUpdate(std::string_view sql, platform::Error* error, const std::vector<platform::Value>& args);
    // sqlite3_prepare_v2 under the busy rule.
    int prepare(std::string_view sql, sqlite3_stmt** statement);
    // Prepares sql, or takes it from the cache; nullptr when it cannot (logged, *error set).
    std::shared_ptr<SQStatement> statementFor(std::string_view sql, bool& fromCache, platform::Error* error);
    bool bindArguments(SQStatement& statement, const std::vector<platform::Value>& args);
    void bindObject(const platform::Value& value, int column, SQStatement& statement);

    sqlite3* db_ = nullptr;                              // open connection, or nullptr
    std::optional<std::filesystem::path> databasePath_;  // nullopt: ":memory:"
    bool logsErrors_ = false;
    bool crashOnErrors_ = false;
    bool inUse_ = false;
    bool inTransaction_ = false;
    bool traceExecution_ = false;
    bool checkedOut_ = false;  // kept for callers; not read here
    int busyRetryTimeout_ = 0;
    // The busy wait: its bound (none: retries alone), what it waits for, when the present wait began,
    // and whether it was said.
    std::optional<std::chrono::milliseconds> busyWait_;
    std::string busyWaitWhat_;
    std::chrono::steady_clock::time_point busyWaitStart_;
    bool busyWaitSaid_ = false;
    bool shouldCacheStatements_ = false;
    std::map<std::string, std::shared_ptr<SQStatement>, std::less<>> cachedStatements_;  // query -> statement
    std::set<SQResultSet*> openResultSets_;  // not owned; each removes itself when it closes
    std::function<void(int)> busyRetryObserver_;
};
