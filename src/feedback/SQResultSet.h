// The rows of one query, read one at a time with next(). Columns are reached by index or by name
// (without regard to case). The set stays open until its rows run out, an error, close() or its
// end; its database closes it too when the database closes.
#pragma once

#include "platform/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class SQDatabase;
class SQStatement;

class SQResultSet {
public:
    SQResultSet(std::shared_ptr<SQStatement> statement, SQDatabase* parentDB, std::string query);
    ~SQResultSet();
    SQResultSet(const SQResultSet&) = delete;
    SQResultSet& operator=(const SQResultSet&) = delete;

    // Steps to the next row: true when there is one. Past the last row or on an error the set closes.
    bool next();
    void close();
    // The last step gave a row.
    bool hasAnotherRow() const;

    const std::string& query() const { return query_; }
    SQDatabase* parentDB() const { return parentDB_; }  // nullptr once closed

    int columnCount() const;
    // -1, with a warning logged, for a name the query has no column for.
    int columnIndexForName(std::string_view name);
    std::string columnNameForIndex(int index) const;

    // The row as lower-cased column names to objectForColumnIndex; nullopt (with a warning) when the
    // row has no columns.
    std::optional<platform::Value::Dictionary> resultDict();
    // Calls setValueForKey(column name as the query spells it, text) for every column that is not NULL.
    void kvcMagic(const std::function<void(std::string_view key, std::string_view value)>& setValueForKey);

    int intForColumnIndex(int index) const;
    long longForColumnIndex(int index) const;
    long long longLongIntForColumnIndex(int index) const;
    bool boolForColumnIndex(int index) const;
    double doubleForColumnIndex(int index) const;
    // nullopt / nullptr for NULL or a negative index.
    std::optional<std::string> stringForColumnIndex(int index) const;
    const char* UTF8StringForColumnIndex(int index) const;
    // Seconds since 1970, with fractions.
    std::optional<platform::Value::Date> dateForColumnIndex(int index) const;
    std::optional<platform::Value::Data> dataForColumnIndex(int index) const;
    // The bytes in place, valid until the next step.
    std::optional<std::span<const std::uint8_t>> dataNoCopyForColumnIndex(int index) const;
    bool columnIndexIsNull(int index) const;
    // INTEGER an integer, FLOAT a real, BLOB data, TEXT a string, NULL the null value.
    platform::Value objectForColumnIndex(int index) const;

    int intForColumn(std::string_view name) { return intForColumnIndex(columnIndexForName(name)); }
    long longForColumn(std::string_view name) { return longForColumnIndex(columnIndexForName(name)); }
    long long longLongIntForColumn(std::string_view name) {
        return longLongIntForColumnIndex(columnIndexForName(name));
    }
    bool boolForColumn(std::string_view name) { return boolForColumnIndex(columnIndexForName(name)); }
    double doubleForColumn(std::string_view name) { return doubleForColumnIndex(columnIndexForName(name)); }
    std::optional<std::string> stringForColumn(std::string_view name) {
        return stringForColumnIndex(columnIndexForName(name));
    }
    const char* UTF8StringForColumn(std::string_view name) {
        return UTF8StringForColumnIndex(columnIndexForName(name));
    }
    std::optional<platform::Value::Date> dateForColumn(std::string_view name) {
        return dateForColumnIndex(columnIndexForName(name));
    }
    std::optional<platform::Value::Data> dataForColumn(std::string_view name) {
        return dataForColumnIndex(columnIndexForName(name));
    }
    std::optional<std::span<const std::uint8_t>> dataNoCopyForColumn(std::string_view name) {
        return dataNoCopyForColumnIndex(columnIndexForName(name));
    }
    bool columnIsNull(std::string_view name) { return columnIndexIsNull(columnIndexForName(name)); }
    platform::Value objectForColumnName(std::string_view name) {
        return objectForColumnIndex(columnIndexForName(name));
    }

private:
    bool isColumn(int index) const;
    void setupColumnNames();

    std::shared_ptr<SQStatement> statement_;  // nullptr once closed
    SQDatabase* parentDB_;                    // not owned; told when the set closes
    std::string query_;
    int lastStep_ = 0;                                              // result of the last sqlite3_step
    std::map<std::string, int, std::less<>> columnNameToIndexMap_;  // lower-cased name -> index
    bool columnNamesSetup_ = false;
};
