#include "rates/QVCurrencyFileManagerProvider.h"

#include "model/services/QVDateExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <cmath>

QVCurrencyFileManagerProvider::QVCurrencyFileManagerProvider()
    : fileManager_(std::make_shared<QVCurrencyConversionFileManager>()) {}

std::optional<QVCurrencyConversionInfo> QVCurrencyFileManagerProvider::conversionFactorFrom(
    const std::string& from, const std::string& to) {
    std::optional<QVCurrencyConversionInfo> answer;
    float factor = 1.0f;
    // A factor of zero (a zero base rate) is no rate: 10 dollars are not 0 euros.
    if (fileManager_->conversionFrom(from, to, factor) && std::isfinite(factor) && factor > 0) {
        answer.emplace();
        answer->setValue(platform::Decimal::fromFloat(factor));
        if (auto text = fileManager_->dateForCurrencyFile()) answer->setDate(dateOf(*text));
    }
    if (fileManager_->currentFileExpired()) startOnDemandUpdate();
    return answer;
}

std::optional<platform::Date> QVCurrencyFileManagerProvider::dateOf(const std::string& text) {
    if (parsedText_ != text) {
        parsedText_ = text;
        parsedDate_ = QVDateExtensions::dateWithRFC3339String(text);
    }
    return parsedDate_;
}

void QVCurrencyFileManagerProvider::updateSource() {}

void QVCurrencyFileManagerProvider::startOnDemandUpdate() {}

bool QVCurrencyFileManagerProvider::ignoreOtherSources() {
    return fileManager_->ignoreOtherSources();
}

bool QVCurrencyFileManagerProvider::isDerivedCurrency(const std::string& code, std::string& baseCode,
                                                      int& operand, float& factor) {
    return fileManager_->isDerivedCurrency(code, baseCode, operand, factor);
}

void QVCurrencyFileManagerProvider::fileUpdatePerformed() {
    platform::NotificationCenter::defaultCenter().post(kQVCurrencyConversionSourceDidChangeNotification);
}

void QVCurrencyFileManagerProvider::doesFileUpdatePerformed() {
    platform::RunLoop::performOnMainThread(&QVCurrencyFileManagerProvider::fileUpdatePerformed, false);
}
