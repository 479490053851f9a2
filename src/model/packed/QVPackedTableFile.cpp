/*
 * Opens bundle resources as packed tables and keeps one per language current. openResource maps
 * "<name>.paf" and hands the mapping to a reader that reads it in place. rowsForKey remembers key
 * lookups under rowsMutex_. QVLanguageTable observes language changes and swaps a freshly opened
 * table in under its mutex.
 */
#include "model/packed/QVPackedTableFile.h"

#include "model/ModelNotifications.h"
#include "model/services/QVAppServices.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"

std::shared_ptr<const QVPackedTableFile> QVPackedTableFile::openResource(const std::string& name,
                                                                         bool backgroundInit) {
    std::shared_ptr<platform::MappedData> data = platform::Bundle::mainBundle().mappedResource(name, "paf");
    if (!data) return nullptr;
    return std::make_shared<const QVPackedTableFile>(std::move(data), backgroundInit);
}

QVPackedTableFile::QVPackedTableFile(std::shared_ptr<platform::MappedData> data, bool backgroundInit)
    : data_(std::move(data)), reader_(data_->span(), true, backgroundInit) {}

QVPackedRange QVPackedTableFile::rowsForKey(const std::string& key) const {
    {
        std::lock_guard<std::mutex> lock(rowsMutex_);
        if (auto found = rows_.find(key); found != rows_.end()) return found->second;
    }
    // The search runs outside the lock so a background load or a slow lookup does not stall other
    // keys; if two threads miss the same key, emplace keeps the first entry.
    const QVPackedRange range = reader_.itemsForKey(key);
    std::lock_guard<std::mutex> lock(rowsMutex_);
    // Once the map is full, new keys are searched each time but never stored.
    if (rows_.size() < kRememberedKeys) rows_.emplace(key, range);
    return range;
}

QVLanguageTable::QVLanguageTable(std::string suffix, bool backgroundInit)
    : suffix_(std::move(suffix)), backgroundInit_(backgroundInit) {
    // The observer captures this, so it is removed in the destructor.
    languageObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        kQVNoteLanguageDidChangeNotification, nullptr, [this](const platform::Notification&) { reload(); },
        this);
    reload();
}

QVLanguageTable::~QVLanguageTable() {
    platform::NotificationCenter::defaultCenter().removeObserver(languageObserver_);
}

std::shared_ptr<const QVPackedTableFile> QVLanguageTable::current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return table_;
}

void QVLanguageTable::reload() {
    std::shared_ptr<const QVPackedTableFile> table =
        QVPackedTableFile::openResource(QVAppServices::languageIsoCode() + suffix_, backgroundInit_);
    std::lock_guard<std::mutex> lock(mutex_);
    table_.swap(table);
    // `table` now holds the old one: released after the lock, or later by the last lookup still using it.
}
