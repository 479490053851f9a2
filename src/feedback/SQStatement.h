// One prepared SQLite statement, finalized when the object goes. SQDatabase.h prepares and caches
// them; SQResultSet.h steps through a query's rows on one.
#pragma once

#include <string>

struct sqlite3_stmt;

class SQStatement {
public:
    SQStatement(sqlite3_stmt* statement, std::string query);
    ~SQStatement();
    SQStatement(const SQStatement&) = delete;
    SQStatement& operator=(const SQStatement&) = delete;

    sqlite3_stmt* statement() const { return statement_; }
    const std::string& query() const { return query_; }
    void setQuery(std::string query) { query_ = std::move(query); }
    long useCount() const { return useCount_; }
    void setUseCount(long count) { useCount_ = count; }

    // A result set is reading rows from it: a cached statement is not handed out again meanwhile.
    bool inUse() const { return inUse_; }
    void setInUse(bool inUse) { inUse_ = inUse; }

    // Finalizes the statement (nothing more can run on it).
    void close();
    // Back to before its first step; bindings stay.
    int reset();

    // "SQStatement <n> hit(s) for query <query>"
    std::string description() const;

private:
    sqlite3_stmt* statement_;  // owned; nullptr once closed
    std::string query_;
    long useCount_ = 0;  // times it was run
    bool inUse_ = false;
};
