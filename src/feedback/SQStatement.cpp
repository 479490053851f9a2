/*
 * Owns one sqlite3_stmt. close() finalizes it once and nulls the pointer, so destruction after an
 * explicit close does nothing, and reset() on a closed statement reports SQLITE_OK.
 */
#include "feedback/SQStatement.h"

#include <sqlite3.h>

SQStatement::SQStatement(sqlite3_stmt* statement, std::string query)
    : statement_(statement), query_(std::move(query)) {}

SQStatement::~SQStatement() {
    close();
}

void SQStatement::close() {
    if (statement_) sqlite3_finalize(statement_);
    statement_ = nullptr;
}

int SQStatement::reset() {
    return statement_ ? sqlite3_reset(statement_) : SQLITE_OK;
}

std::string SQStatement::description() const {
    return "SQStatement " + std::to_string(useCount_) + " hit(s) for query " + query_;
}
