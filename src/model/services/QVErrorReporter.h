// The application's one place for reporting recoverable and "fatal" errors. Reporting only logs:
// the program always goes on, so callers decide themselves how to recover.
#pragma once

#include <exception>
#include <string>

class QVErrorReporter {
public:
    static QVErrorReporter& sharedErrorReporter();

    void reportError(const std::exception& error);
    void reportErrorWithString(const std::string& text);
    void reportErrorWithLocalizedString(const std::string& key);

    void reportFatalError(const std::exception& error);
    void reportFatalErrorWithString(const std::string& text);
    void reportFatalErrorWithLocalizedString(const std::string& key);

    // One log line "<FATAL ERROR|ERROR> - <text>".
    void internalReportErrorWithString(const std::string& text, bool isFatal);

private:
    QVErrorReporter() = default;
};
