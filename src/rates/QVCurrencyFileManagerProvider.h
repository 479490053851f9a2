// The rate source over the currency collection file: the rate registry (QVCurrencyConversionManager)
// asks it for the factor of a pair, for derived currencies and whether other sources may be used;
// it answers from its file manager (QVCurrencyConversionFileManager.h) and announces a new file with
// "qv.CurrencyConversionSourceDidChange". Called on the main thread.
#pragma once

#include "model/currency/QVCurrencyConversionProviderProtocol.h"
#include "rates/QVCurrencyConversionFileManager.h"

#include <memory>
#include <optional>
#include <string>

// Posted on the main thread, with no object for a new rate file.
inline constexpr const char* kQVCurrencyConversionSourceDidChangeNotification =
    "qv.CurrencyConversionSourceDidChange";

class QVCurrencyFileManagerProvider : public QVCurrencyConversionProviderProtocol {
public:
    // Makes the file manager, which reads its configuration.
    QVCurrencyFileManagerProvider();

    // The file's factor of the pair as a decimal, dated by the file's date text (none when it does not
    // parse); nullopt when the file lacks the pair or its factor is zero, negative or not finite (the
    // registry then turns to the other source). A lookup on an expired file also asks for an update,
    // without waiting for it.
    std::optional<QVCurrencyConversionInfo> conversionFactorFrom(const std::string& from,
                                                                 const std::string& to) override;
    // The start-up refresh. Rate files are not downloaded yet: it does nothing.
    void updateSource() override;
    bool ignoreOtherSources() override;
    bool isDerivedCurrency(const std::string& code, std::string& baseCode, int& operand,
                           float& factor) override;

    // Posts the notification of a new rate file on the calling thread.
    static void fileUpdatePerformed();
    // Hands fileUpdatePerformed to the main thread, without waiting: the end of a background update.
    static void doesFileUpdatePerformed();

    QVCurrencyConversionFileManager& fileManager() { return *fileManager_; }

private:
    // The update a lookup on an expired file asks for. Rate files are not downloaded yet: it does nothing.
    void startOnDemandUpdate();

    // The date of a file's date text; parsing costs far more than a lookup and the text changes only
    // with the file, so the last one is kept.
    std::optional<platform::Date> dateOf(const std::string& text);

    // Shared so that a background update can keep it alive.
    std::shared_ptr<QVCurrencyConversionFileManager> fileManager_;
    std::optional<std::string> parsedText_;     // the last date text parsed
    std::optional<platform::Date> parsedDate_;  // its date
};
