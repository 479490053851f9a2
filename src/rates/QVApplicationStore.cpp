#include "rates/QVApplicationStore.h"

#include "model/services/QVErrorReporter.h"
#include "platform/Folders.h"
#include "platform/OwnFolder.h"

#include <sqlite3.h>

using platform::AttributeType;

namespace {

bool isDamage(const platform::Error& error) {
    return error.code() == SQLITE_NOTADB || error.code() == SQLITE_CORRUPT;
}

// Moves a damaged store out of the way (under a name no earlier damaged copy holds), its journal with
// it, and says so; the new store takes their names. False when the file cannot be moved.
bool setAside(const std::filesystem::path& path, const platform::Error& damage) {
    std::string why;
    const auto aside = platform::setAsideDamagedFile(path, &why);
    if (!aside) {
        QVErrorReporter::sharedErrorReporter().reportErrorWithString(damage.oneLine() + "; " + why);
        return false;
    }
    std::error_code ignored;
    auto journal = path, index = path, journalAside = *aside;
    journal += "-wal";
    index += "-shm";
    journalAside += "-wal";
    std::filesystem::rename(journal, journalAside, ignored);
    std::filesystem::remove(journal, ignored);
    std::filesystem::remove(index, ignored);
    QVErrorReporter::sharedErrorReporter().reportErrorWithString(damage.oneLine() + "; set aside as " +
                                                                 aside->string() + ", a new store is made");
    return true;
}

}  // namespace

platform::EntityDescription QVApplicationStore::currencyConversionEntity() {
    // One object per pair: the key is unique, so a second quote of a pair replaces the first.
    return {"CurrencyConversion",
            {{"key", AttributeType::String, true},
             {"lastUpdate", AttributeType::Date},
             {"conversionValue", AttributeType::Decimal}}};
}

std::filesystem::path QVApplicationStore::defaultPath() {
    return platform::Folders::documents() / "Tarimo.sqlite";
}

std::unique_ptr<platform::ManagedObjectContext> QVApplicationStore::open(std::filesystem::path path) {
    if (path.empty()) {
        path = defaultPath();  // its folder made on the way
    } else {
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    // The store is the program's own: what stands in its place (or a journal's) and is no file of ours
    // (a link, a hard link, a FIFO, a folder) is set aside (said), never opened or written through.
    const platform::OwnFolder folder(
        path.parent_path(), {"the quote store", platform::OwnFolder::databaseFiles(path.filename())});
    if (std::string why; !folder.prepareDatabase(path.filename().native(), &why)) {
        QVErrorReporter::sharedErrorReporter().reportErrorWithString(why);
        return nullptr;
    }
    platform::Error error;
    auto context = platform::ManagedObjectContext::open(path, {currencyConversionEntity()}, &error);
    if (!context && isDamage(error) && setAside(path, error))
        context = platform::ManagedObjectContext::open(path, {currencyConversionEntity()}, &error);
    if (!context) {
        QVErrorReporter::sharedErrorReporter().reportErrorWithString(error.oneLine());
        return nullptr;
    }
    // Damage found later, in a page a fetch or save reads, is met the same way.
    context->setDamageHandler([path](const platform::Error& damage) { return setAside(path, damage); });
    return context;
}
