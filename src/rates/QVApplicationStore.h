// The application's object store: "Tarimo.sqlite" in the documents folder, holding the web quotes
// (entity "CurrencyConversion": key, lastUpdate, conversionValue). The converter and the application
// open the same file.
#pragma once

#include "store/ManagedObjectContext.h"

#include <filesystem>
#include <memory>

class QVApplicationStore {
public:
    QVApplicationStore() = delete;

    static platform::EntityDescription currencyConversionEntity();
    static std::filesystem::path defaultPath();

    // Opens the store at path (the default one when empty). Quotes are only a cache: a file that is
    // not a store or is damaged, at open or in any later fetch or save, is renamed "<name>.damaged"
    // (or "-2", "-3", ... after it), reported, and a new store made in its place; only the quotes of
    // the damaged file are lost. nullptr (reported) only when even a new store cannot be made.
    static std::unique_ptr<platform::ManagedObjectContext> open(std::filesystem::path path = {});
};
