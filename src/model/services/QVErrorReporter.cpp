/*
 * Sends every reporting method into one call that writes a single error-level log line, whether
 * the report starts from an exception's what(), plain text or a bundle key. The fatal variants
 * differ only in putting "cannot go on: " before the text. Nothing here stops or throws, so the
 * caller carries on after any report.
 */
#include "model/services/QVErrorReporter.h"

#include "platform/Bundle.h"
#include "platform/Log.h"

// The function-local static is built on the first call and shared by every later caller.
QVErrorReporter& QVErrorReporter::sharedErrorReporter() {
    static QVErrorReporter reporter;
    return reporter;
}

void QVErrorReporter::reportError(const std::exception& error) {
    internalReportErrorWithString(error.what(), false);
}

void QVErrorReporter::reportErrorWithString(const std::string& text) {
    internalReportErrorWithString(text, false);
}

// The key is turned into text through the main bundle first, so the log shows the translated text.
void QVErrorReporter::reportErrorWithLocalizedString(const std::string& key) {
    internalReportErrorWithString(platform::Bundle::mainBundle().localizedString(key), false);
}

void QVErrorReporter::reportFatalErrorWithLocalizedString(const std::string& key) {
    internalReportErrorWithString(platform::Bundle::mainBundle().localizedString(key), true);
}

void QVErrorReporter::reportFatalError(const std::exception& error) {
    internalReportErrorWithString(error.what(), true);
}

void QVErrorReporter::reportFatalErrorWithString(const std::string& text) {
    internalReportErrorWithString(text, true);
}

void QVErrorReporter::internalReportErrorWithString(const std::string& text, bool isFatal) {
    // The log's line already says the program and "error": the text follows once.
    platform::log(platform::LogLevel::Error, isFatal ? "cannot go on: " + text : text);
}
