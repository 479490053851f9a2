#include "rates/QVApplicationStore.h"

#include "model/services/QVErrorReporter.h"
#include "platform/Folders.h"

#include <sqlite3.h>

using platform::AttributeType;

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
    if (path.empty()) path = defaultPath();
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    platform::Error error;
    auto context = platform::ManagedObjectContext::open(path, {currencyConversionEntity()}, &error);
    if (!context && (error.code() == SQLITE_NOTADB || error.code() == SQLITE_CORRUPT)) {
        auto damaged = path;
        damaged += ".damaged";
        std::filesystem::rename(path, damaged, ignored);
        for (const char* suffix : {"-wal", "-shm"}) {
            auto side = path;
            side += suffix;
            std::filesystem::remove(side, ignored);
        }
        QVErrorReporter::sharedErrorReporter().reportErrorWithString(error.debugDescription() +
                                                                     "; set aside as " + damaged.string());
        context = platform::ManagedObjectContext::open(path, {currencyConversionEntity()}, &error);
    }
    if (!context) QVErrorReporter::sharedErrorReporter().reportErrorWithString(error.debugDescription());
    return context;
}
