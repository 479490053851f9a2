/*
 * Opens packed tables from memory-mapped bundle resources with the "paf" extension, and keeps a
 * language-dependent table current. QVLanguageTable names its resource as the language code
 * followed by its suffix. It loads the table at construction and again on each language-change
 * notification, replacing it through table_.store while the observer is removed in the destructor.
 */
#include "model/QVPackedTableFile.h"

#include "model/QVAppServices.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"

std::shared_ptr<const QVPackedTableFile> QVPackedTableFile::openResource(const std::string& name, bool backgroundInit) {
    std::shared_ptr<platform::MappedData> data = platform::Bundle::mainBundle().mappedResource(name, "paf");
    // A missing resource yields nullptr, which reload stores as the table.
    if (!data) return nullptr;
    return std::make_shared<const QVPackedTableFile>(std::move(data), backgroundInit);
}

QVPackedTableFile::QVPackedTableFile(std::shared_ptr<platform::MappedData> data, bool backgroundInit)
    : data_(std::move(data)), reader_(data_->span(), true, backgroundInit) {}

QVLanguageTable::QVLanguageTable(std::string suffix, bool backgroundInit)
    : suffix_(std::move(suffix)), backgroundInit_(backgroundInit) {
    languageObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        "QV.NoteLanguageDidChange", nullptr, [this](const platform::Notification&) { reload(); }, this);
    reload();
}

QVLanguageTable::~QVLanguageTable() { platform::NotificationCenter::defaultCenter().removeObserver(languageObserver_); }

void QVLanguageTable::reload() {
    table_.store(QVPackedTableFile::openResource(QVAppServices::languageIsoCode() + suffix_, backgroundInit_));
}
