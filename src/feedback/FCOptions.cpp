/*
 * Builds FCOptions from a property-list dictionary or file, reading each kFCOption key by its
 * type. Strings are taken only when they are strings, flags and the bar style go through the
 * value's own conversions, and custom fields are taken only when they form a dictionary. setUrl
 * keeps the tracker URL ending in a slash.
 */
#include "feedback/FCOptions.h"

#include "platform/Assert.h"
#include "platform/PropertyList.h"

using platform::Value;

void FCOptions::setUrl(std::optional<std::string> url) {
    if (url) {
        QV_ASSERT(!url->empty(), "the tracker's URL must not be empty");
        // Example: "api" becomes "api/", while "api/" is kept as it is.
        if (url->back() != '/') *url += '/';
    }
    url_ = std::move(url);
}

FCOptions FCOptions::optionsWithDictionary(const Value::Dictionary& plist) {
    const Value& dictionary = Value(plist);
    auto string = [&](std::string_view key) -> std::optional<std::string> {
        const Value* value = dictionary.find(key);
        return value && value->isString() ? std::optional(value->string()) : std::nullopt;
    };
    FCOptions options;
    auto url = string("kFCOptionUrl");
    // An empty URL string is skipped here, so it never reaches setUrl's assertion and the URL
    // stays unset.
    if (url && !url->empty()) options.setUrl(std::move(url));
    options.setProjectKey(string("kFCOptionProjectKey"));
    options.setApiKey(string("kFCOptionApiKey"));
    options.setPhotosEnabled(dictionary["kFCOptionPhotosEnabled"].toBool());
    options.setVoiceEnabled(dictionary["kFCOptionVoiceEnabled"].toBool());
    options.setLocationEnabled(dictionary["kFCOptionLocationEnabled"].toBool());
    options.setCrashReportingEnabled(dictionary["kFCOptionCrashReportingEnabled"].toBool());
    if (const Value* fields = dictionary.find("kFCOptionCustomFields"); fields && fields->isDictionary())
        options.setCustomFields(fields->asDictionary());
    options.setBarStyle(static_cast<int>(dictionary["kFCOptionUIBarStyle"].toInteger()));
    return options;
}

std::optional<FCOptions> FCOptions::optionsWithContentsOfFile(const std::filesystem::path& path) {
    auto plist = platform::readPropertyListFile(path);
    // A file that yields no property list, or one whose top level is not a dictionary, gives
    // nullopt.
    if (!plist || !plist->isDictionary()) return std::nullopt;
    return optionsWithDictionary(plist->asDictionary());
}
