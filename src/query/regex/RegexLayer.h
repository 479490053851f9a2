// Regular expressions over strings of UTF-16 units: matching, splitting, replacing, extracting captures
// and enumerating matches. Every call goes through one process-wide cache of compiled expressions (and
// of the subject each is set to), guarded by one lock, so repeating a pattern costs no recompilation.
// Matching is ICU's; this header stays free of ICU so that it can sit beside engine headers.
// Ranges and lengths count UTF-16 units; the UTF-8 forms at the end convert at the edges.
#pragma once

#include "platform/Value.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ICU pattern flags (case-insensitive 2, comments 4, dot-all 32, multi-line 8, ...), handed to ICU unchanged.
using RXLRegexOptions = std::uint32_t;
constexpr RXLRegexOptions RXLNoOptions = 0;

// Options of the block enumerations; any other bit is refused.
using RXLRegexEnumerationOptions = std::uint32_t;
constexpr RXLRegexEnumerationOptions RXLRegexEnumerationNoOptions = 0;
// The block gets only ranges: no strings are made.
constexpr RXLRegexEnumerationOptions RXLRegexEnumerationCapturedStringsNotRequired = 512;
// Replacements only: the block's string is owned by the block. Our blocks return values, so this
// changes nothing beyond being accepted.
constexpr RXLRegexEnumerationOptions RXLRegexEnumerationBlockOwnsReplacement = 1024;
// The strings handed to the block are views over the enumeration's private copy, re-pointed per call.
constexpr RXLRegexEnumerationOptions RXLRegexEnumerationReusedCapturedStrings = 2048;

// The platform's "not found" location (the largest signed value).
constexpr std::size_t RXLNotFound = static_cast<std::size_t>(PTRDIFF_MAX);

// A span of UTF-16 units. location RXLNotFound means "no range" (a failed search, a group that did not
// take part).
struct RXLRange {
    std::size_t location = 0;
    std::size_t length = 0;

    std::size_t end() const { return location + length; }
    bool found() const { return location != RXLNotFound; }
    bool operator==(const RXLRange&) const = default;
};
constexpr RXLRange RXLNotFoundRange{RXLNotFound, 0};
// The short forms search the whole receiver: this length is replaced by the receiver's.
constexpr RXLRange RXLWholeRange{0, SIZE_MAX};

// An error handed back through an error pointer: domain "RXLICURegexErrorDomain", code the ICU status.
struct RXLError {
    std::string domain;
    long code = 0;
    platform::Value userInfo;  // dictionary under the "RXLICURegex..." and "NSLocalized..." keys

    std::string localizedDescription() const;    // "NSLocalizedDescription"
    std::string localizedFailureReason() const;  // "NSLocalizedFailureReason"
};

extern const char* const RXLICURegexErrorDomain;
extern const char* const RXLICURegexException;

// A refused call or an ICU failure in the middle of an operation. name() is one of
// "NSInvalidArgumentException", "NSRangeException", "NSInternalInconsistencyException",
// "RXLICURegexException"; reason() is "*** -[Class selector]: why".
class RXLException : public std::exception {
public:
    RXLException(std::string name, std::string reason, platform::Value userInfo = platform::Value());

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const platform::Value& userInfo() const { return userInfo_; }
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    std::string name_;
    std::string reason_;
    platform::Value userInfo_;
};

// Blocks of the enumerations. strings[i] and ranges[i] are the whole match (or the piece, when
// splitting) at 0 and capture i after it; strings is empty with
// RXLRegexEnumerationCapturedStringsNotRequired. The views are valid during the call only. Setting stop ends
// the enumeration after this call.
using RXLMatchBlock = std::function<void(long captureCount, std::span<const std::u16string_view> strings,
                                         std::span<const RXLRange> ranges, bool& stop)>;
using RXLReplaceBlock =
    std::function<std::u16string(long captureCount, std::span<const std::u16string_view> strings,
                                 std::span<const RXLRange> ranges, bool& stop)>;

namespace RegexLayer {

using Strings = std::vector<std::u16string>;
using Dictionary = std::map<std::u16string, std::u16string>;
using KeysAndCaptures = std::vector<std::pair<std::u16string, long>>;

// ---- compiling only (the receiver is the pattern) ----
// Capture groups of the pattern, or -1 when it does not compile.
long captureCountForRegex(std::u16string_view regex, RXLRegexOptions options = 0, RXLError* error = nullptr);
bool isRegexValid(std::u16string_view regex, RXLRegexOptions options = 0, RXLError* error = nullptr);

// ---- splitting ----
Strings componentsSeparatedByRegex(std::u16string_view receiver, std::u16string_view regex);
Strings componentsSeparatedByRegex(std::u16string_view receiver, std::u16string_view regex, RXLRange range);
Strings componentsSeparatedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                   RXLRegexOptions options, RXLRange range, RXLError* error);

// ---- replacing with a template ("$1" inserts group 1) ----
// nullopt when the pattern does not compile; the receiver's text outside range is kept.
std::optional<std::u16string> stringByReplacingOccurrencesOfRegex(std::u16string_view receiver,
                                                                  std::u16string_view regex,
                                                                  std::u16string_view replacement);
std::optional<std::u16string> stringByReplacingOccurrencesOfRegex(std::u16string_view receiver,
                                                                  std::u16string_view regex,
                                                                  std::u16string_view replacement,
                                                                  RXLRange range);
std::optional<std::u16string> stringByReplacingOccurrencesOfRegex(std::u16string_view receiver,
                                                                  std::u16string_view regex,
                                                                  std::u16string_view replacement,
                                                                  RXLRegexOptions options, RXLRange range,
                                                                  RXLError* error);
// In place: answers the number of replacements (0 leaves the receiver untouched).
std::size_t replaceOccurrencesOfRegex(std::u16string& receiver, std::u16string_view regex,
                                      std::u16string_view replacement);
std::size_t replaceOccurrencesOfRegex(std::u16string& receiver, std::u16string_view regex,
                                      std::u16string_view replacement, RXLRange range);
std::size_t replaceOccurrencesOfRegex(std::u16string& receiver, std::u16string_view regex,
                                      std::u16string_view replacement, RXLRegexOptions options,
                                      RXLRange range, RXLError* error);

// ---- the first match ----
RXLRange rangeOfRegex(std::u16string_view receiver, std::u16string_view regex);
RXLRange rangeOfRegex(std::u16string_view receiver, std::u16string_view regex, long capture);
RXLRange rangeOfRegex(std::u16string_view receiver, std::u16string_view regex, RXLRange range);
RXLRange rangeOfRegex(std::u16string_view receiver, std::u16string_view regex, RXLRegexOptions options,
                      RXLRange range, long capture, RXLError* error);
bool isMatchedByRegex(std::u16string_view receiver, std::u16string_view regex);
bool isMatchedByRegex(std::u16string_view receiver, std::u16string_view regex, RXLRange range);
bool isMatchedByRegex(std::u16string_view receiver, std::u16string_view regex, RXLRegexOptions options,
                      RXLRange range, RXLError* error);
std::optional<std::u16string> stringByMatching(std::u16string_view receiver, std::u16string_view regex);
std::optional<std::u16string> stringByMatching(std::u16string_view receiver, std::u16string_view regex,
                                               long capture);
std::optional<std::u16string> stringByMatching(std::u16string_view receiver, std::u16string_view regex,
                                               RXLRange range);
std::optional<std::u16string> stringByMatching(std::u16string_view receiver, std::u16string_view regex,
                                               RXLRegexOptions options, RXLRange range, long capture,
                                               RXLError* error);

// ---- every match ----
Strings componentsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex);
Strings componentsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex, long capture);
Strings componentsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex, RXLRange range);
Strings componentsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                 RXLRegexOptions options, RXLRange range, long capture, RXLError* error);
// The first match: the whole match, then each capture ("" for a group that did not take part).
Strings captureComponentsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex);
Strings captureComponentsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                        RXLRange range);
Strings captureComponentsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                        RXLRegexOptions options, RXLRange range, RXLError* error);
// One such list per match.
std::vector<Strings> arrayOfCaptureComponentsMatchedByRegex(std::u16string_view receiver,
                                                            std::u16string_view regex);
std::vector<Strings> arrayOfCaptureComponentsMatchedByRegex(std::u16string_view receiver,
                                                            std::u16string_view regex, RXLRange range);
std::vector<Strings> arrayOfCaptureComponentsMatchedByRegex(std::u16string_view receiver,
                                                            std::u16string_view regex,
                                                            RXLRegexOptions options, RXLRange range,
                                                            RXLError* error);

// ---- captures by name: each key maps to the string of its capture ----
// At most 62 pairs are taken from a list of pairs; an empty result when nothing matches.
Dictionary dictionaryByMatchingRegex(std::u16string_view receiver, std::u16string_view regex,
                                     const KeysAndCaptures& keysAndCaptures);
Dictionary dictionaryByMatchingRegex(std::u16string_view receiver, std::u16string_view regex, RXLRange range,
                                     const KeysAndCaptures& keysAndCaptures);
Dictionary dictionaryByMatchingRegex(std::u16string_view receiver, std::u16string_view regex,
                                     RXLRegexOptions options, RXLRange range, RXLError* error,
                                     const KeysAndCaptures& keysAndCaptures);
Dictionary dictionaryByMatchingRegex(std::u16string_view receiver, std::u16string_view regex,
                                     RXLRegexOptions options, RXLRange range, RXLError* error,
                                     std::span<const std::u16string> keys, std::span<const long> captures,
                                     std::size_t count);
std::vector<Dictionary> arrayOfDictionariesByMatchingRegex(std::u16string_view receiver,
                                                           std::u16string_view regex,
                                                           const KeysAndCaptures& keysAndCaptures);
std::vector<Dictionary> arrayOfDictionariesByMatchingRegex(std::u16string_view receiver,
                                                           std::u16string_view regex, RXLRange range,
                                                           const KeysAndCaptures& keysAndCaptures);
std::vector<Dictionary> arrayOfDictionariesByMatchingRegex(std::u16string_view receiver,
                                                           std::u16string_view regex, RXLRegexOptions options,
                                                           RXLRange range, RXLError* error,
                                                           const KeysAndCaptures& keysAndCaptures);
std::vector<Dictionary> arrayOfDictionariesByMatchingRegex(std::u16string_view receiver,
                                                           std::u16string_view regex, RXLRegexOptions options,
                                                           RXLRange range, RXLError* error,
                                                           std::span<const std::u16string> keys,
                                                           std::span<const long> captures, std::size_t count);

// ---- enumeration with blocks ----
// The block runs without the cache's lock, on a private copy of the receiver and of the expression,
// so it may itself use any function here. Answers false when the pattern does not compile.
bool enumerateStringsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                    const RXLMatchBlock& block);
bool enumerateStringsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                    RXLRegexOptions options, RXLRange range, RXLError* error,
                                    RXLRegexEnumerationOptions enumerationOptions,
                                    const RXLMatchBlock& block);
bool enumerateStringsSeparatedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                      const RXLMatchBlock& block);
bool enumerateStringsSeparatedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                      RXLRegexOptions options, RXLRange range, RXLError* error,
                                      RXLRegexEnumerationOptions enumerationOptions,
                                      const RXLMatchBlock& block);
std::optional<std::u16string> stringByReplacingOccurrencesOfRegex(std::u16string_view receiver,
                                                                  std::u16string_view regex,
                                                                  const RXLReplaceBlock& block);
std::optional<std::u16string> stringByReplacingOccurrencesOfRegex(
    std::u16string_view receiver, std::u16string_view regex, RXLRegexOptions options, RXLRange range,
    RXLError* error, RXLRegexEnumerationOptions enumerationOptions, const RXLReplaceBlock& block);
std::size_t replaceOccurrencesOfRegex(std::u16string& receiver, std::u16string_view regex,
                                      const RXLReplaceBlock& block);
std::size_t replaceOccurrencesOfRegex(std::u16string& receiver, std::u16string_view regex,
                                      RXLRegexOptions options, RXLRange range, RXLError* error,
                                      RXLRegexEnumerationOptions enumerationOptions,
                                      const RXLReplaceBlock& block);

// ---- cache control ----
// Empties the whole cache (compiled expressions and remembered subjects).
void clearStringCache();
// Forgets receiver wherever the cache holds it as a subject.
void flushCachedRegexData(std::u16string_view receiver);

// ---- UTF-8 forms, for callers that hold text as std::string ----
std::optional<std::string> stringByReplacingOccurrencesOfRegex(std::string_view receiver,
                                                               std::string_view regex,
                                                               std::string_view replacement);
bool isMatchedByRegex(std::string_view receiver, std::string_view regex);

// ---- for tests: what the cache holds now ----
bool isCachedForTesting(std::u16string_view regex, RXLRegexOptions options);
int cacheSetForTesting(std::u16string_view regex, RXLRegexOptions options);  // 0..12

}  // namespace RegexLayer

// The low-memory handler: empties the cache when it gets the lock at once, else tries again on the
// current run loop 0.1 s later. Registered once per process for
// "UIApplicationDidReceiveMemoryWarningNotification" on the default notification center.
struct RXLLowMemoryWarningObserver {
    static void registerOnce();
    static void lowMemoryWarning();
};
