// The feedback client's configuration: where the issue tracker is, which project receives the
// feedback and with which API key, and which features are on. Set in code or read from a
// property-list file ("kFCOption..." keys).
#pragma once

#include "platform/Value.h"

#include <filesystem>
#include <optional>
#include <string>

class FCOptions {
public:
    FCOptions() = default;

    // From a property list's dictionary. Unlike the defaults above, a flag missing from the file
    // reads as off, and a missing bar style as 0.
    static FCOptions optionsWithDictionary(const platform::Value::Dictionary& plist);
    // The same from a property-list file; nullopt when it is missing, damaged or not a dictionary.
    static std::optional<FCOptions> optionsWithContentsOfFile(const std::filesystem::path& path);

    // The tracker's base URL, always ending in "/" (one is appended when missing); nullopt clears it.
    // An empty text is a programming error.
    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> url);
    const std::optional<std::string>& projectKey() const { return projectKey_; }
    void setProjectKey(std::optional<std::string> key) { projectKey_ = std::move(key); }
    const std::optional<std::string>& apiKey() const { return apiKey_; }
    void setApiKey(std::optional<std::string> key) { apiKey_ = std::move(key); }
    bool photosEnabled() const { return photosEnabled_; }
    void setPhotosEnabled(bool on) { photosEnabled_ = on; }
    bool voiceEnabled() const { return voiceEnabled_; }
    void setVoiceEnabled(bool on) { voiceEnabled_ = on; }
    bool locationEnabled() const { return locationEnabled_; }
    void setLocationEnabled(bool on) { locationEnabled_ = on; }
    bool crashReportingEnabled() const { return crashReportingEnabled_; }
    void setCrashReportingEnabled(bool on) { crashReportingEnabled_ = on; }
    // Extra fields sent with every issue.
    const std::optional<platform::Value::Dictionary>& customFields() const { return customFields_; }
    void setCustomFields(std::optional<platform::Value::Dictionary> fields) {
        customFields_ = std::move(fields);
    }
    // Style of the feedback screens' navigation bars.
    int barStyle() const { return barStyle_; }
    void setBarStyle(int style) { barStyle_ = style; }

private:
    std::optional<std::string> url_;
    std::optional<std::string> projectKey_;
    std::optional<std::string> apiKey_;  // a UUID-form key in this application
    bool photosEnabled_ = true;
    bool voiceEnabled_ = true;
    bool locationEnabled_ = false;
    bool crashReportingEnabled_ = true;
    std::optional<platform::Value::Dictionary> customFields_;
    int barStyle_ = 0;
};
