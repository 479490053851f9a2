// A packed table shipped as a bundle resource ("en_conversions.paf"): the mapped file and the reader
// over the mapped bytes, owned together so that the bytes outlive the reader. Managers hold it through a
// shared_ptr, so that a lookup keeps the table it started with alive while a reload installs another.
#pragma once

#include "model/packed/QVPackedArray.h"
#include "platform/MappedData.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class QVPackedTableFile {
public:
    // The main bundle's resource "<name>.paf"; nullptr when there is none. With backgroundInit the
    // reader loads on its own thread and lookups wait for it.
    static std::shared_ptr<const QVPackedTableFile> openResource(const std::string& name,
                                                                 bool backgroundInit);

    QVPackedTableFile(std::shared_ptr<platform::MappedData> data, bool backgroundInit);
    QVPackedTableFile(const QVPackedTableFile&) = delete;
    QVPackedTableFile& operator=(const QVPackedTableFile&) = delete;

    const QVPackedArray& table() const { return reader_; }

    // table().itemsForKey(key), remembered for the keys asked before: the same unit words come back
    // query after query, and keystroke after keystroke while a query is typed. The first
    // kRememberedKeys keys are kept, so memory stays bounded however many words are asked.
    QVPackedRange rowsForKey(const std::string& key) const;
    static constexpr std::size_t kRememberedKeys = 4096;

private:
    std::shared_ptr<platform::MappedData> data_;  // the mapped file; declared first, so it outlives reader_
    QVPackedArray reader_;                        // reads data_ in place
    mutable std::mutex rowsMutex_;                // guards rows_
    mutable std::unordered_map<std::string, QVPackedRange> rows_;
};

// The table "<language><suffix>.paf" of the language now in force ("en_conversions.paf"), reloaded on
// each "QV.NoteLanguageDidChange" notification. A lookup takes current() and keeps that table alive while
// it reads, so a reload on another thread never pulls a table from under it.
class QVLanguageTable {
public:
    QVLanguageTable(std::string suffix, bool backgroundInit);
    ~QVLanguageTable();
    QVLanguageTable(const QVLanguageTable&) = delete;
    QVLanguageTable& operator=(const QVLanguageTable&) = delete;

    // The table in force; nullptr when the language has no such resource.
    std::shared_ptr<const QVPackedTableFile> current() const;
    // Loads the table of the language now in force and puts it in place of the old one.
    void reload();

private:
    std::string suffix_;
    bool backgroundInit_;
    mutable std::mutex mutex_;  // guards table_ only: held for a copy, never during a read
    std::shared_ptr<const QVPackedTableFile> table_;
    uint64_t languageObserver_ = 0;  // registration with the default notification center
};
