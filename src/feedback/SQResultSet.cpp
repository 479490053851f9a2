/*
 * Reads one query's rows through an SQStatement shared with SQDatabase: the constructor marks the
 * statement in use, next() steps it and leaves busy or locked retries to the database, and the
 * column getters read the current row through sqlite3_column_*. close() resets the statement,
 * frees it for reuse, drops this set's reference and tells the database. After that, every column
 * getter finds no statement and returns its empty value. Column names are lower-cased into a map
 * the first time a name is looked up or resultDict() runs, and that map is kept for the life of
 * the set.
 */
#include "feedback/SQResultSet.h"

#include "feedback/SQDatabase.h"
#include "feedback/SQStatement.h"
#include "platform/Log.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>

using platform::LogLevel;
using platform::Value;

SQResultSet::SQResultSet(std::shared_ptr<SQStatement> statement, SQDatabase* parentDB, std::string query)
    : statement_(std::move(statement)), parentDB_(parentDB), query_(std::move(query)) {
    // Paired with setInUse(false) in close(). Until then the statement stays marked as taken.
    statement_->setInUse(true);
}

SQResultSet::~SQResultSet() {
    // A set that is never closed still releases its statement and tells its database when it goes.
    close();
}

void SQResultSet::close() {
    // A second close() finds statement_ and parentDB_ both null and does nothing. The reset comes
    // before setInUse(false), so the next user of the statement starts again at its first row.
    if (statement_) {
        statement_->reset();
        statement_->setInUse(false);
        statement_.reset();
    }
    if (parentDB_) parentDB_->resultSetDidClose(this);
    // Cleared after the notice, so the database hears of each set once.
    parentDB_ = nullptr;
}

bool SQResultSet::next() {
    if (!statement_) return false;
    sqlite3_stmt* stmt = statement_->statement();
    int retries = 0;
    int rc;
    // Steps again only while the result is SQLITE_BUSY or SQLITE_LOCKED. Whether to try again, and
    // any wait, is left to retryAfterBusy, which gets the retries counter each time.
    for (;;) {
        rc = sqlite3_step(stmt);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        if (rc == SQLITE_LOCKED) {
            // A locked step needs the statement reset before it is retried. A reset that answers
            // anything other than SQLITE_LOCKED is logged.
            int reset = sqlite3_reset(stmt);
            if (reset != SQLITE_LOCKED)
                platform::log(LogLevel::Error,
                              "Unexpected result from sqlite3_reset (" + std::to_string(reset) + ") rs");
        }
        if (!parentDB_->retryAfterBusy(retries, __func__, __LINE__)) break;
    }
    // hasAnotherRow() reads this, so it turns false after SQLITE_DONE, an error or retries that
    // ran out.
    lastStep_ = rc;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) parentDB_->busyWaitEnded();
    if (rc == SQLITE_ROW) return true;
    // A busy or locked result left after the retries gave up closes the set without a log line of
    // its own.
    if (rc != SQLITE_DONE && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
        std::string detail = std::to_string(rc) + ": " + sqlite3_errmsg(sqlite3_db_handle(stmt));
        // SQLITE_ERROR and SQLITE_MISUSE are logged as "Error", and every other code as "Unknown
        // error".
        bool known = rc == SQLITE_ERROR || rc == SQLITE_MISUSE;
        platform::log(LogLevel::Error,
                      (known ? "Error calling sqlite3_step (" : "Unknown error calling sqlite3_step (") +
                          detail + ") rs");
    }
    // Every result other than a row ends here. Later next() calls return false, and the getters
    // return empty values.
    close();
    return false;
}

bool SQResultSet::hasAnotherRow() const {
    return lastStep_ == SQLITE_ROW;
}

int SQResultSet::columnCount() const {
    return statement_ ? sqlite3_column_count(statement_->statement()) : 0;
}

void SQResultSet::setupColumnNames() {
    // Built only once. emplace keeps the first index when two names lower-case alike, so of "ID"
    // at 0 and "id" at 3, "id" maps to 0.
    if (columnNamesSetup_) return;
    for (int i = 0; i < columnCount(); ++i) {
        std::string name = columnNameForIndex(i);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        columnNameToIndexMap_.emplace(std::move(name), i);
    }
    columnNamesSetup_ = true;
}

int SQResultSet::columnIndexForName(std::string_view name) {
    setupColumnNames();
    // The name is lower-cased the same way, so "UserName" finds a column spelled "username".
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (auto it = columnNameToIndexMap_.find(lower); it != columnNameToIndexMap_.end()) return it->second;
    platform::log(LogLevel::Warning,
                  "Warning: I could not find the column named '" + std::string(name) + "'.");
    return -1;
}

std::string SQResultSet::columnNameForIndex(int index) const {
    const char* name = isColumn(index) ? sqlite3_column_name(statement_->statement(), index) : nullptr;
    return name ? name : "";
}

std::optional<Value::Dictionary> SQResultSet::resultDict() {
    // sqlite3_data_count is 0 when the statement has no current row, such as before the first
    // next() or after SQLITE_DONE. That case takes the warning path too.
    int count = statement_ ? sqlite3_data_count(statement_->statement()) : 0;
    if (count == 0) {
        platform::log(LogLevel::Warning, "Warning: There seem to be no columns in this set.");
        return std::nullopt;
    }
    setupColumnNames();
    Value::Dictionary row;
    // Keys come from the lower-cased map, so columns that differ only in case give a single entry.
    for (const auto& [name, index] : columnNameToIndexMap_) row.emplace(name, objectForColumnIndex(index));
    return row;
}

void SQResultSet::kvcMagic(
    const std::function<void(std::string_view key, std::string_view value)>& setValueForKey) {
    for (int i = 0; i < columnCount(); ++i) {
        // NULL columns give nullptr here and are skipped. Keys keep the query's own spelling,
        // unlike resultDict().
        if (const char* text = UTF8StringForColumnIndex(i)) setValueForKey(columnNameForIndex(i), text);
    }
}

bool SQResultSet::isColumn(int index) const {
    // Every getter relies on this bounds check. It is false after close() and for any index
    // outside 0..count-1.
    return statement_ && index >= 0 && index < sqlite3_column_count(statement_->statement());
}

int SQResultSet::intForColumnIndex(int index) const {
    return isColumn(index) ? sqlite3_column_int(statement_->statement(), index) : 0;
}

long SQResultSet::longForColumnIndex(int index) const {
    // The 64-bit value is cast down, so on platforms with a 32-bit long, large values lose their
    // high bits.
    return static_cast<long>(longLongIntForColumnIndex(index));
}

long long SQResultSet::longLongIntForColumnIndex(int index) const {
    return isColumn(index) ? sqlite3_column_int64(statement_->statement(), index) : 0;
}

bool SQResultSet::boolForColumnIndex(int index) const {
    // The column is read through sqlite3_column_int, and any nonzero result counts as true.
    return intForColumnIndex(index) != 0;
}

double SQResultSet::doubleForColumnIndex(int index) const {
    return isColumn(index) ? sqlite3_column_double(statement_->statement(), index) : 0.0;
}

std::optional<std::string> SQResultSet::stringForColumnIndex(int index) const {
    // columnIndexIsNull also covers a closed set and an out-of-range index, so statement_ is
    // non-null below.
    if (columnIndexIsNull(index)) return std::nullopt;
    sqlite3_stmt* stmt = statement_->statement();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    if (!text) return std::nullopt;
    // sqlite3_column_bytes is called after sqlite3_column_text, so the length is that of the text
    // form. Building the string from that length keeps any embedded NUL bytes.
    return std::string(text, sqlite3_column_bytes(stmt, index));
}

const char* SQResultSet::UTF8StringForColumnIndex(int index) const {
    if (columnIndexIsNull(index)) return nullptr;
    // The pointer belongs to SQLite and is good only until the next step, reset or type conversion
    // of the column.
    return reinterpret_cast<const char*>(sqlite3_column_text(statement_->statement(), index));
}

std::optional<Value::Date> SQResultSet::dateForColumnIndex(int index) const {
    if (columnIndexIsNull(index)) return std::nullopt;
    // The column is read as a real. For example, 1.5 becomes 1.5 seconds after the Date clock's
    // epoch, cast to its duration.
    std::chrono::duration<double> seconds(doubleForColumnIndex(index));
    return Value::Date(std::chrono::duration_cast<Value::Date::duration>(seconds));
}

std::optional<Value::Data> SQResultSet::dataForColumnIndex(int index) const {
    auto bytes = dataNoCopyForColumnIndex(index);
    if (!bytes) return std::nullopt;
    // Copies the bytes of the in-place span. A zero-length blob gives empty Data rather than
    // nullopt.
    return Value::Data(bytes->begin(), bytes->end());
}

std::optional<std::span<const std::uint8_t>> SQResultSet::dataNoCopyForColumnIndex(int index) const {
    if (columnIndexIsNull(index)) return std::nullopt;
    sqlite3_stmt* stmt = statement_->statement();
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, index));
    int size = sqlite3_column_bytes(stmt, index);
    // SQLite hands back a null pointer for a zero-length blob, and the size is then forced to 0.
    return std::span<const std::uint8_t>(bytes, bytes ? static_cast<std::size_t>(size) : 0);
}

bool SQResultSet::columnIndexIsNull(int index) const {
    return !isColumn(index) || sqlite3_column_type(statement_->statement(), index) == SQLITE_NULL;
}

Value SQResultSet::objectForColumnIndex(int index) const {
    if (!isColumn(index)) return Value();
    // The switch uses the stored type. The default branch takes TEXT, and also NULL, which
    // stringForColumnIndex turns into nullopt and so into Value().
    switch (sqlite3_column_type(statement_->statement(), index)) {
        case SQLITE_INTEGER:
            return Value(longLongIntForColumnIndex(index));
        case SQLITE_FLOAT:
            return Value(doubleForColumnIndex(index));
        case SQLITE_BLOB:
            // The type is BLOB and the index is valid here, so dataForColumnIndex does not return
            // nullopt.
            return Value(*dataForColumnIndex(index));
        default: {
            auto text = stringForColumnIndex(index);
            return text ? Value(std::move(*text)) : Value();
        }
    }
}
