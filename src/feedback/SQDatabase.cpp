/*
 * Runs SQL on one SQLite connection, refusing any call made while another is running on the same
 * object. Each statement is prepared or taken from the cache by statementFor and bound by
 * bindArguments. Updates then step it to completion in runUpdate; queries hand it to an
 * SQResultSet that stays in openResultSets_ until it closes. Every busy answer from prepare, step
 * or close goes through retryAfterBusy. With a busy wait set, it shares a process-wide record of
 * stalled files with every other connection. The format variants are first rewritten by
 * sqlFromFormat into "?" placeholders plus a list of bound values.
 */
#include "feedback/SQDatabase.h"

#include "platform/Assert.h"
#include "platform/EndSignals.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

using platform::LogLevel;
using platform::Value;

namespace {

void logError(const std::string& text) {
    platform::log(LogLevel::Error, text);
}

// Clears the database's in-use flag however the call ends (an assertion may pass through).
class InUseScope {
public:
    // The flag is a plain bool, not a count: callers check inUse_ before making a scope, since a
    // nested scope would clear the flag when the inner one ends.
    explicit InUseScope(SQDatabase& db) : db_(db) { db_.setInUse(true); }
    ~InUseScope() { db_.setInUse(false); }
    InUseScope(const InUseScope&) = delete;
    InUseScope& operator=(const InUseScope&) = delete;

private:
    SQDatabase& db_;
};

// Both answers go through the same retry rule; runUpdate also resets the statement on
// SQLITE_LOCKED before retrying.
bool isBusy(int rc) {
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// Doubles each double quote inside the name and wraps it in quotes, so a"b becomes "a""b" and
// cannot end the identifier early.
std::string quotedIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// The files whose last busy wait ran out in this process, by path.
struct StalledFiles {
    // Guards paths; any is read without it as a cheap first check, and is written only while it is
    // held.
    std::mutex mutex;
    std::set<std::string, std::less<>> paths;
    std::atomic<bool> any{false};  // paths is not empty: a call that got through need not look
};

// One instance shared by every SQDatabase in the process, built on first use; function-local
// statics are initialised once even under concurrent first calls.
StalledFiles& stalledFiles() {
    static StalledFiles stalled;
    return stalled;
}

// Each byte is passed to tolower as unsigned char, since a negative char is undefined there; only
// single-byte letters change.
std::string lowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}  // namespace

std::unique_ptr<SQDatabase> SQDatabase::databaseWithPath(std::optional<std::filesystem::path> path) {
    return std::make_unique<SQDatabase>(std::move(path));
}

SQDatabase::SQDatabase(std::optional<std::filesystem::path> path) : databasePath_(std::move(path)) {}

SQDatabase::~SQDatabase() {
    close();
}

std::string SQDatabase::description() const {
    return "SQDatabase " + (databasePath_ ? databasePath_->string() : std::string(":memory:"));
}

// Returns true at once when a handle is already open, so repeated calls are harmless.
bool SQDatabase::open() {
    if (db_) return true;
    std::string path = databasePath_ ? databasePath_->string() : ":memory:";
    int rc = sqlite3_open(path.c_str(), &db_);
    if (rc != SQLITE_OK) {
        logError("error opening!: " + std::to_string(rc));
        sqlite3_close(db_);  // a handle comes back even on failure
        db_ = nullptr;
        return false;
    }
    return true;
}

// The flags go to sqlite3_open_v2 as they are; the path rule is the same as open's.
bool SQDatabase::openWithFlags(int flags) {
    std::string path = databasePath_ ? databasePath_->string() : ":memory:";
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        logError("error opening!: " + std::to_string(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    return true;
}

// Cached statements and open result sets are finalized first, because sqlite3_close answers
// SQLITE_BUSY while any prepared statement is still alive.
bool SQDatabase::close() {
    clearCachedStatements();
    closeOpenResultSets();
    if (!db_) return true;
    int retries = 0;
    for (;;) {
        int rc = sqlite3_close(db_);
        if (isBusy(rc)) {
            if (retryAfterBusy(retries, __func__, __LINE__)) continue;
            logError(std::string(__func__) + ":" + std::to_string(__LINE__));
            logError("Database busy, unable to close");
            return false;
        }
        if (rc != SQLITE_OK) {
            logError("error closing!: " + std::to_string(rc));
            return false;
        }
        break;
    }
    // db_ is cleared only after a successful close; on failure the handle stays, so close can be
    // tried again.
    db_ = nullptr;
    return true;
}

// A trivial query over sqlite_master; it also fails while the object is in use, which reports the
// connection as bad.
bool SQDatabase::goodConnection() {
    if (!db_) return false;
    auto rs = executeQuery("select name from sqlite_master where type='table'");
    return rs != nullptr;
}

// Turning caching off finalizes what is cached at once, not when the connection closes.
void SQDatabase::setShouldCacheStatements(bool on) {
    shouldCacheStatements_ = on;
    if (!on) clearCachedStatements();
}

// Logs always; asserts only when crashOnErrors is set, so callers still see the refused call's
// failure value otherwise.
void SQDatabase::compainAboutInUse() {
    std::string text = "The SQDatabase " +
                       (databasePath_ ? databasePath_->string() : std::string(":memory:")) +
                       " is currently in use.";
    logError(text);
    if (crashOnErrors_) QV_ASSERT(false, text);
}

int SQDatabase::lastErrorCode() const {
    return sqlite3_errcode(db_);
}

std::string SQDatabase::lastErrorMessage() const {
    return sqlite3_errmsg(db_);
}

// Codes strictly between SQLITE_OK (0) and SQLITE_ROW (100) are errors: SQLITE_BUSY (5) counts,
// while SQLITE_ROW and SQLITE_DONE (101) do not.
bool SQDatabase::hadError() const {
    int code = lastErrorCode();
    return code > SQLITE_OK && code < SQLITE_ROW;
}

// While another call runs this answers 0, which cannot be told from a table that never got a row.
std::int64_t SQDatabase::lastInsertRowId() {
    if (inUse_) {
        compainAboutInUse();
        return 0;
    }
    InUseScope scope(*this);
    return sqlite3_last_insert_rowid(db_);
}

int SQDatabase::changes() {
    if (inUse_) {
        compainAboutInUse();
        return 0;
    }
    InUseScope scope(*this);
    return sqlite3_changes(db_);
}

void SQDatabase::setBusyWait(std::chrono::milliseconds bound, std::string what) {
    busyWait_ = bound;
    busyWaitWhat_ = std::move(what);
}

// The unlocked read of any skips the mutex in the usual case where nothing has stalled; any is
// then recomputed so that waitRanOut can take the same shortcut.
void SQDatabase::busyWaitEnded() {
    auto& stalled = stalledFiles();
    if (!busyWait_ || !databasePath_ || !stalled.any.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> guard(stalled.mutex);
    stalled.paths.erase(databasePath_->native());
    stalled.any = !stalled.paths.empty();
}

// Static: it asks about a file, not a connection, so a caller without the SQDatabase that waited
// can still tell a held file from another failure.
bool SQDatabase::waitRanOut(const std::filesystem::path& path) {
    auto& stalled = stalledFiles();
    if (!stalled.any.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> guard(stalled.mutex);
    return stalled.paths.count(path.native()) > 0;
}

bool SQDatabase::retryAfterBusy(int& retries, const char* function, int line) {
    // With busyRetryTimeout 3, calls with retries 0 to 3 sleep and the one with 4 gives up: four
    // retries in all. A timeout of 0 never gives up here.
    bool giveUp = busyRetryTimeout_ != 0 && retries > busyRetryTimeout_;
    const auto now = std::chrono::steady_clock::now();
    if (busyWait_ && !giveUp) {
        auto& stalled = stalledFiles();
        const std::string file = databasePath_ ? databasePath_->native() : std::string();
        std::lock_guard<std::mutex> guard(stalled.mutex);
        // The first busy answer of a call starts the clock. If another connection's wait on this
        // file already ran out, it gives up without waiting again.
        if (retries == 0) {
            giveUp = stalled.paths.count(file) > 0;
            busyWaitStart_ = now;
            busyWaitSaid_ = false;
        }
        // Recording the file lets every connection to it in the process fail fast until
        // busyWaitEnded clears it.
        if (!giveUp && now - busyWaitStart_ >= *busyWait_) {
            giveUp = true;
            stalled.paths.insert(file);
            stalled.any = true;
        }
        // An end signal cuts the wait short, so a held lock cannot delay a process asked to stop.
        giveUp = giveUp || platform::EndSignals::received() != 0;
        // Said at most once per wait, and only after kLockWaitSaid has passed, so short waits stay
        // silent.
        if (!giveUp && !busyWaitSaid_ && now - busyWaitStart_ >= platform::kLockWaitSaid) {
            busyWaitSaid_ = true;
            platform::sayLockWait(busyWaitWhat_, *busyWait_);
        }
    }
    ++retries;
    // A bounded wait gives up quietly at debug level; the unbounded case below logs as an error.
    if (giveUp && busyWait_) {
        // The wait was said as it began; the caller says what could not be done.
        platform::log(platform::LogLevel::Debug, "gave up waiting for " + busyWaitWhat_);
        return false;
    }
    if (giveUp) {
        logError(std::string(function) + ":" + std::to_string(line) + " Database busy (" +
                 (databasePath_ ? databasePath_->string() : std::string(":memory:")) + ")");
        logError("Database busy");
        return false;
    }
    if (busyRetryObserver_) busyRetryObserver_(retries);
    // A wait bounded in time need not ask a thousand times a millisecond: the pause grows to 10 ms.
    const auto pause =
        std::chrono::microseconds(busyWait_ ? std::min(20 << std::min(retries, 9), 10'000) : 20);
    std::this_thread::sleep_for(pause);
    return true;
}

// Returns the last code; after giving up that is the busy code, which statementFor answers with
// nullptr.
int SQDatabase::prepare(std::string_view sql, sqlite3_stmt** statement) {
    int retries = 0;
    for (;;) {
        int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), statement, nullptr);
        if (isBusy(rc) && retryAfterBusy(retries, __func__, __LINE__)) continue;
        return rc;
    }
}

// fromCache tells the caller whether the statement still has to be cached after a successful bind.
std::shared_ptr<SQStatement> SQDatabase::statementFor(std::string_view sql, bool& fromCache,
                                                      platform::Error* error) {
    fromCache = false;
    if (shouldCacheStatements_) {
        // A cached statement still stepping for an open result set cannot serve a second caller.
        auto cached = cachedStatementForQuery(sql);
        if (cached && !cached->inUse()) {
            fromCache = true;
            return cached;
        }
    }
    sqlite3_stmt* raw = nullptr;
    int rc = prepare(sql, &raw);
    // The statement is built even when preparing failed; it is dropped on the failure paths below.
    auto statement = std::make_shared<SQStatement>(raw, std::string(sql));
    if (rc == SQLITE_OK) return statement;
    // A busy failure was already logged by retryAfterBusy, so it returns without the DB Error log
    // or *error.
    if (isBusy(rc)) return nullptr;
    std::string message = lastErrorMessage();
    if (logsErrors_) {
        std::string text = "DB Error: " + std::to_string(lastErrorCode()) + " \"" + message + "\"";
        logError(text);
        logError("DB Query: " + std::string(sql));
        if (crashOnErrors_) QV_ASSERT(false, text);
    }
    if (error) *error = platform::Error(message, rc, message);
    return nullptr;
}

// A statement missing arguments would run with NULL in their place: it is refused instead.
bool SQDatabase::bindArguments(SQStatement& statement, const std::vector<Value>& args) {
    // Extra arguments past the parameter count are ignored: ("?", {1, 2}) binds only 1.
    int count = sqlite3_bind_parameter_count(statement.statement());
    if (args.size() < static_cast<std::size_t>(count)) {
        logError("DB Error: " + std::to_string(count) + " arguments needed, " + std::to_string(args.size()) +
                 " given");
        logError("DB Query: " + statement.query());
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (traceExecution_) platform::log(LogLevel::Info, "obj: " + args[i].description());
        // SQLite numbers parameters from 1, so argument i goes to parameter i + 1.
        bindObject(args[i], i + 1, statement);
    }
    return true;
}

// Each value type maps to one SQLite storage class; arrays and dictionaries have no column form
// and are stored as their description text.
void SQDatabase::bindObject(const Value& value, int column, SQStatement& statement) {
    sqlite3_stmt* stmt = statement.statement();
    switch (value.type()) {
        case Value::Type::Null:
            sqlite3_bind_null(stmt, column);
            return;
        case Value::Type::Data: {
            const auto& bytes = value.bytes();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the Value need not outlive the
            // statement.
            sqlite3_bind_blob(stmt, column, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            return;
        }
        case Value::Type::Date: {
            // Seconds since the clock's epoch as a double, with the fraction kept.
            std::chrono::duration<double> seconds = value.date().time_since_epoch();
            sqlite3_bind_double(stmt, column, seconds.count());
            return;
        }
        case Value::Type::Bool:
            sqlite3_bind_int(stmt, column, value.boolean() ? 1 : 0);
            return;
        case Value::Type::Integer:
            sqlite3_bind_int64(stmt, column, value.integer());
            return;
        case Value::Type::Real:
            sqlite3_bind_double(stmt, column, value.real());
            return;
        case Value::Type::String: {
            const auto& text = value.string();
            sqlite3_bind_text(stmt, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            return;
        }
        case Value::Type::Array:
        // The text is a local string, which is why the transient copy above is required here too.
        case Value::Type::Dictionary: {
            std::string text = value.description();
            sqlite3_bind_text(stmt, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            return;
        }
    }
}

// Only preparing and binding happen here; stepping is left to the result set, which outlives the
// in-use scope.
std::unique_ptr<SQResultSet> SQDatabase::executeQueryWithArgumentsInArray(std::string_view sql,
                                                                          const std::vector<Value>& args) {
    if (inUse_) {
        compainAboutInUse();
        return nullptr;
    }
    InUseScope scope(*this);
    if (traceExecution_) platform::log(LogLevel::Info, description() + " executeQuery: " + std::string(sql));
    bool fromCache = false;
    auto statement = statementFor(sql, fromCache, nullptr);
    if (!statement) return nullptr;
    if (!bindArguments(*statement, args)) return nullptr;
    // A statement is cached only after binding succeeded, and never replaces one already cached
    // for the same text.
    if (shouldCacheStatements_ && !fromCache && !cachedStatementForQuery(sql))
        setCachedStatement(statement, sql);
    auto resultSet = std::make_unique<SQResultSet>(statement, this, std::string(sql));
    // Registered so that close can close it before closing the connection; resultSetDidClose
    // removes it.
    openResultSets_.insert(resultSet.get());
    statement->setUseCount(statement->useCount() + 1);
    return resultSet;
}

// Returns success or failure only; errors from stepping are logged, and *error is set only when
// preparing fails.
bool SQDatabase::runUpdate(std::string_view sql, platform::Error* error, const std::vector<Value>& args) {
    if (inUse_) {
        compainAboutInUse();
        return false;
    }
    int rc = SQLITE_OK;
    bool answer = false;
    {
        InUseScope scope(*this);
        if (traceExecution_)
            platform::log(LogLevel::Info, description() + " executeUpdate: " + std::string(sql));
        bool fromCache = false;
        auto statement = statementFor(sql, fromCache, error);
        if (!statement) return false;
        if (!bindArguments(*statement, args)) {
            statement->reset();
            return false;
        }
        sqlite3_stmt* stmt = statement->statement();
        int retries = 0;
        for (;;) {
            rc = sqlite3_step(stmt);
            if (isBusy(rc)) {
                // After SQLITE_LOCKED the statement is reset before it is stepped again; a reset
                // answering anything other than LOCKED is logged.
                if (rc == SQLITE_LOCKED) {
                    int reset = sqlite3_reset(stmt);
                    if (reset != SQLITE_LOCKED)
                        logError("Unexpected result from sqlite3_reset (" + std::to_string(reset) + ") eu");
                }
                if (retryAfterBusy(retries, __func__, __LINE__)) continue;
                break;
            }
            if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
                busyWaitEnded();
                break;
            }
            std::string detail = std::to_string(rc) + ": " + sqlite3_errmsg(db_);
            if (rc == SQLITE_ERROR)
                logError("Error calling sqlite3_step (" + detail + ") SQLITE_ERROR");
            else if (rc == SQLITE_MISUSE)
                logError("Error calling sqlite3_step (" + detail + ") SQLITE_MISUSE");
            else
                logError("Unknown error calling sqlite3_step (" + detail + ") eu");
            logError("DB Query: " + std::string(sql));
            break;
        }
        // The statement is cached even when stepping failed, provided it prepared and bound.
        if (shouldCacheStatements_ && !fromCache && !cachedStatementForQuery(sql))
            setCachedStatement(statement, sql);
        statement->setUseCount(statement->useCount() + 1);
        // sqlite3_reset reports the code of a failed last step, so a busy give-up or step error
        // makes answer false.
        answer = statement->reset() == SQLITE_OK;
    }
    // A statement that produced a row trips this: updates are expected to return none.
    QV_ASSERT(rc != SQLITE_ROW, "rc!=SQLITE_ROW");
    return answer;
}

// On success inUse() reports true until commit or rollback finds the connection back in
// autocommit.
bool SQDatabase::beginTransaction() {
    bool ok = executeUpdate("BEGIN EXCLUSIVE TRANSACTION;");
    if (ok) inTransaction_ = true;
    return ok;
}

bool SQDatabase::beginDeferredTransaction() {
    bool ok = executeUpdate("BEGIN DEFERRED TRANSACTION;");
    if (ok) inTransaction_ = true;
    return ok;
}

// SQLite rolls a transaction back by itself after some errors (a full disk, for one): whether one is
// still open is asked of the connection, not assumed from the statement's success.
bool SQDatabase::commit() {
    bool ok = executeUpdate("COMMIT TRANSACTION;");
    // db_ is checked first, since a closed connection cannot be asked about autocommit.
    inTransaction_ = db_ && !sqlite3_get_autocommit(db_);
    return ok;
}

bool SQDatabase::rollback() {
    bool ok = executeUpdate("ROLLBACK TRANSACTION;");
    inTransaction_ = db_ && !sqlite3_get_autocommit(db_);
    return ok;
}

std::shared_ptr<SQStatement> SQDatabase::cachedStatementForQuery(std::string_view query) const {
    auto it = cachedStatements_.find(query);
    return it == cachedStatements_.end() ? nullptr : it->second;
}

// The statement's own query text is overwritten to match its key in the cache.
void SQDatabase::setCachedStatement(const std::shared_ptr<SQStatement>& statement, std::string_view query) {
    statement->setQuery(std::string(query));
    cachedStatements_.insert_or_assign(std::string(query), statement);
}

void SQDatabase::clearCachedStatements() {
    for (auto& [query, statement] : cachedStatements_) statement->close();
    cachedStatements_.clear();
}

void SQDatabase::closeOpenResultSets() {
    auto open = openResultSets_;  // each close removes its set
    for (SQResultSet* resultSet : open) resultSet->close();
    openResultSets_.clear();
}

void SQDatabase::resultSetDidClose(SQResultSet* resultSet) {
    openResultSets_.erase(resultSet);
}

bool SQDatabase::setKey(std::string_view) {
    return false;
}

bool SQDatabase::rekey(std::string_view) {
    return false;
}

std::string SQDatabase::sqliteLibVersion() {
    return sqlite3_libversion();
}

// The result set comes back already on its first row; nullptr covers both a failed query and an
// empty result.
std::unique_ptr<SQResultSet> SQDatabase::firstRowOf(std::string_view sql, const std::vector<Value>& args) {
    auto rs = executeQueryWithArgumentsInArray(sql, args);
    if (!rs || !rs->next()) return nullptr;
    return rs;
}

// Both sides are lowercased, so "Issues" matches a table named issues.
bool SQDatabase::tableExists(std::string_view tableName) {
    auto rs = executeQuery("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?",
                           lowercased(tableName));
    return rs && rs->next();
}

std::unique_ptr<SQResultSet> SQDatabase::getSchema() {
    return executeQuery(
        "SELECT type, name, tbl_name, rootpage, sql FROM (SELECT * FROM sqlite_master UNION ALL SELECT * "
        "FROM "
        "sqlite_temp_master) WHERE type != 'meta' AND name NOT LIKE 'sqlite_%' ORDER BY tbl_name, type DESC, "
        "name");
}

std::unique_ptr<SQResultSet> SQDatabase::getTableSchema(std::string_view tableName) {
    return executeQuery("PRAGMA table_info(" + quotedIdentifier(tableName) + ")");
}

// A table that does not exist gives no rows and so answers false; names are compared without case.
bool SQDatabase::columnExists(std::string_view tableName, std::string_view columnName) {
    auto rs = getTableSchema(tableName);
    std::string wanted = lowercased(columnName);
    while (rs && rs->next()) {
        if (lowercased(rs->stringForColumn("name").value_or("")) == wanted) return true;
    }
    return false;
}

// The statement is only prepared and finalized, never stepped, so nothing is run.
bool SQDatabase::validateSQL(std::string_view sql, platform::Error* error) {
    sqlite3_stmt* raw = nullptr;
    int rc = prepare(sql, &raw);
    bool valid = rc == SQLITE_OK;
    if (!valid && error)
        *error = platform::Error(kSQDatabaseErrorDomain, lastErrorCode(), lastErrorMessage());
    // Finalizing is needed on success too; sqlite3_finalize accepts nullptr when preparing
    // produced nothing.
    sqlite3_finalize(raw);
    return valid;
}

// Example: "a = %d and b = %@" with (5, "x") gives "a = ? and b = ?" and bound [5, "x"]. Values
// are never spliced into the text, and every converted specifier takes exactly one argument.
std::string SQDatabase::sqlFromFormat(std::string_view format, const std::vector<Value>& args,
                                      std::vector<Value>& bound) const {
    std::string sql;
    sql.reserve(format.size());
    std::size_t next = 0;  // next argument
    auto take = [&]() -> const Value& {
        QV_ASSERT(next < args.size(), "the format has more specifiers than arguments");
        return args[next++];
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            sql += c;
            continue;
        }
        // Without this check, format[i] would be read past the end.
        if (i + 1 == format.size()) break;  // a lone "%" at the end stands for nothing
        std::size_t start = ++i;
        std::string_view length;
        // "ll" is tried before "l"; otherwise "%lld" would match "l" and leave "ld", whose 'l' is
        // not a specifier.
        for (std::string_view prefix : {"ll", "h", "l", "q"}) {
            if (format.substr(i, prefix.size()) == prefix) {
                length = prefix;
                i += prefix.size();
                break;
            }
        }
        char specifier = i < format.size() ? format[i] : '\0';
        auto integral = [&](auto cast) {
            sql += '?';
            bound.emplace_back(cast(take().toInteger()));
        };
        // 'D' and 'U' count as plain signed and unsigned here, the same as 'd' and 'u'.
        bool isSigned = specifier == 'd' || specifier == 'D' || specifier == 'i';
        bool isUnsigned = specifier == 'u' || specifier == 'U';
        if (length.empty() && specifier == '@') {
            sql += '?';
            bound.push_back(take());
        } else if (length.empty() && isSigned) {
            integral([](std::int64_t v) { return static_cast<int>(v); });
        } else if (length.empty() && isUnsigned) {
            integral([](std::int64_t v) { return static_cast<unsigned>(v); });
        } else if (length == "h" && (specifier == 'i' || specifier == 'u')) {
            if (specifier == 'i')
                integral([](std::int64_t v) { return static_cast<int>(static_cast<short>(v)); });
            else
                integral([](std::int64_t v) { return static_cast<int>(static_cast<unsigned short>(v)); });
        } else if (length == "l" && (specifier == 'd' || specifier == 'u')) {
            integral([](std::int64_t v) { return static_cast<long long>(v); });
        } else if ((length == "ll" && (specifier == 'd' || specifier == 'u')) ||
                   (length == "q" && (specifier == 'i' || specifier == 'u'))) {
            integral([](std::int64_t v) { return static_cast<long long>(v); });
        } else if (length.empty() && specifier == 'f') {
            sql += '?';
            bound.emplace_back(take().toDouble());
        } else if (length.empty() && specifier == 'g') {
            sql += '?';
            bound.emplace_back(static_cast<double>(static_cast<float>(take().toDouble())));
        } else if (length.empty() && specifier == 'c') {
            const Value& value = take();
            sql += '?';
            bound.emplace_back(value.isString() ? value.string().substr(0, 1)
                                                : std::string(1, static_cast<char>(value.toInteger())));
        } else if (length.empty() && specifier == 's') {
            const Value& value = take();
            sql += '?';
            bound.push_back(value.isNull() ? Value() : Value(value.toString().value_or(value.description())));
        } else {
            // "%%" and unknown specifiers: the characters after the "%" as they stand.
            sql.append(format.substr(start, i + 1 - start));
        }
    }
    // "%%" and unknown specifiers consume no argument, so this catches arguments that were left
    // unused.
    QV_ASSERT(next == args.size(), "the format has fewer specifiers than arguments");
    return sql;
}
