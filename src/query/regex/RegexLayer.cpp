// The core of the regular-expression layer: the cache of compiled expressions, searching, collecting
// ranges, replacing, and the enumerations. Every public function is a thin entry into it.
//
// The cache lock is a std::mutex (the holder may run ICU for a long subject; a spinning waiter would
// only burn a core). Nothing is thrown while it is held: a problem found under the lock is recorded
// and raised once the lock is released.
#include "query/regex/RegexLayer.h"

#include "platform/Assert.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/RunLoop.h"
#include "platform/Text.h"

#include <unicode/uregex.h>
#include <unicode/utypes.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>

// The first names the domain of RXLError values for patterns that fail to compile, the second the
// name of exceptions raised for ICU failures.
const char* const RXLICURegexErrorDomain = "RXLICURegexErrorDomain";
const char* const RXLICURegexException = "RXLICURegexException";

namespace {

// 13 sets of 4 ways give 52 cached expressions; a pattern and options pair can live only in the
// set its hash selects.
constexpr int kCacheSets = 13;
constexpr int kCacheWays = 4;
constexpr int kCachedRegexes = kCacheSets * kCacheWays;
// Must stay a power of two: the look-aside index is masked with kLookAsideSize - 1.
constexpr int kLookAsideSize = 64;
// fromList takes at most this many key and capture pairs; later pairs are ignored.
constexpr std::size_t kMaxPairsFromList = 62;
// Handed to ICU when a record drops its subject, so ICU is never left pointing into released text.
constexpr char16_t kEmptyText[] = u"";

// ---- text helpers ----

using platform::utf16FromUtf8;
using platform::utf8FromUtf16;

// 32-bit FNV-1a over the UTF-16 units: the cache only needs a well-spread hash.
std::uint32_t stringHash(std::u16string_view text) {
    std::uint32_t hash = 2166136261u;
    for (char16_t unit : text) {
        // Each unit feeds its low byte, then its high byte, so the order of bytes within a unit
        // affects the hash.
        hash = (hash ^ (unit & 0xFF)) * 16777619u;
        hash = (hash ^ (unit >> 8)) * 16777619u;
    }
    return hash;
}

// Written as {location, length}, the form used in the user info.
std::string rangeDescription(RXLRange range) {
    return "{" + std::to_string(range.location) + ", " + std::to_string(range.length) + "}";
}

std::string format(const char* pattern, auto... args) {
    // snprintf with a null buffer only measures; the second call writes into length + 1 characters
    // and the trailing NUL is then dropped. A formatting error or an empty result gives an empty
    // string.
    const int length = std::snprintf(nullptr, 0, pattern, args...);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, args...);
    text.pop_back();
    return text;
}

// ---- problems found under the lock ----

struct Problem {
    enum class Kind { None, Exception, Assertion };
    Kind kind = Kind::None;
    std::string name;    // exception name
    std::string reason;  // exception reason, or the assertion's description
    platform::Value userInfo;
    const char* file = nullptr;
    int line = 0;

    bool any() const { return kind != Kind::None; }
    // The first problem wins.
    void exception(std::string exceptionName, std::string why, platform::Value info = platform::Value()) {
        if (any()) return;
        kind = Kind::Exception;
        name = std::move(exceptionName);
        reason = std::move(why);
        userInfo = std::move(info);
    }
    // An assertion keeps the file and line it was found at, for platform::assertionFailed.
    void assertion(std::string description, const char* atFile, int atLine) {
        if (any()) return;
        kind = Kind::Assertion;
        reason = std::move(description);
        file = atFile;
        line = atLine;
    }
};

// The method a call came through, for the reason of a raised exception.
struct Caller {
    const char* className;  // "NSString" or "NSMutableString"
    const char* selector;
    bool isClassMethod = false;
};

[[noreturn]] void raise(const Problem& problem, const Caller& caller) {
    // Example reason: "*** -[NSString componentsSeparatedByRegex:options:range:error:]: Range or
    // index out of bounds."; class methods get "+". A missing class name or selector is written as
    // "<NULL>" or ":NULL:".
    if (problem.kind == Problem::Kind::Assertion)
        platform::assertionFailed(problem.reason, problem.file, problem.line);
    throw RXLException(problem.name,
                       format("*** %c[%s %s]: %s", caller.isClassMethod ? '+' : '-',
                              caller.className ? caller.className : "<NULL>",
                              caller.selector ? caller.selector : ":NULL:", problem.reason.c_str()),
                       problem.userInfo);
}

// Called only once the cache lock is released; functions holding it record problems instead.
void raiseIfAny(const Problem& problem, const Caller& caller) {
    if (problem.any()) raise(problem, caller);
}

// What an error or an ICU exception tells about the call.
struct ErrorContext {
    std::u16string_view regex;
    RXLRegexOptions options = 0;
    // Null when the call has no subject; the user info then gets no subject entry.
    const std::u16string_view* subject = nullptr;
    RXLRange subjectRange = RXLNotFoundRange;
    const std::u16string_view* replacement = nullptr;
    // Negative when the call is not an enumeration, which leaves the enumeration options out of
    // the user info.
    long enumerationOptions = -1;
};

// Keys are added only for what the context holds. The description falls back from the given text
// to one built from the ICU error name, then to a fixed sentence; the failure reason shows the
// parse position when ICU gave one, with <<HERE>> between the text before and after it.
platform::Value errorUserInfo(UErrorCode status, const UParseError* parseError, const char* description,
                              const ErrorContext& context) {
    platform::Value::Dictionary info;
    info["RXLICURegexRegex"] = utf8FromUtf16(context.regex);
    info["RXLICURegexRegexOptions"] = static_cast<long long>(context.options);
    info["RXLICURegexErrorCode"] = static_cast<long long>(status);
    const char* name = u_errorName(status);
    info["RXLICURegexErrorName"] = name;
    if (context.subject) info["RXLICURegexSubjectString"] = utf8FromUtf16(*context.subject);
    if (context.subjectRange.found())
        info["RXLICURegexSubjectRange"] = rangeDescription(context.subjectRange);
    if (context.replacement) info["RXLICURegexReplacementString"] = utf8FromUtf16(*context.replacement);
    if (context.enumerationOptions >= 0)
        info["RXLICURegexEnumerationOptions"] = static_cast<long long>(context.enumerationOptions);
    // ICU marks an unknown position with negative line and offset; either one being set is enough
    // to add the position.
    const bool hasPosition = parseError && (parseError->line >= 0 || parseError->offset >= 0);
    if (hasPosition) {
        info["RXLICURegexLine"] = static_cast<long long>(parseError->line);
        info["RXLICURegexOffset"] = static_cast<long long>(parseError->offset);
        info["RXLICURegexPreContext"] = utf8FromUtf16(std::u16string_view(parseError->preContext));
        info["RXLICURegexPostContext"] = utf8FromUtf16(std::u16string_view(parseError->postContext));
    }
    if (description)
        info["NSLocalizedDescription"] = description;
    else if (name)
        info["NSLocalizedDescription"] = format("ICU regular expression error #%d, %s.", int(status), name);
    else
        info["NSLocalizedDescription"] = "No description of this error is available.";
    if (hasPosition)
        info["NSLocalizedFailureReason"] = format(
            "The error %s occurred at line %d, column %d: %s<<HERE>>%s", name, int(parseError->line),
            int(parseError->offset), utf8FromUtf16(std::u16string_view(parseError->preContext)).c_str(),
            utf8FromUtf16(std::u16string_view(parseError->postContext)).c_str());
    else
        info["NSLocalizedFailureReason"] = format("The error %s occurred.", name);
    return platform::Value(std::move(info));
}

void icuFailure(Problem& problem, UErrorCode status, const ErrorContext& context) {
    // Runtime ICU failures carry no parse position and no description of their own, so the user
    // info describes only the status and the context.
    problem.exception(RXLICURegexException,
                      format("ICU regular expression error #%d, %s.", int(status), u_errorName(status)),
                      errorUserInfo(status, nullptr, nullptr, context));
}

// ---- LRU words: a 4 x 4 bit matrix, one 4-bit row per way ----

// Way w's row becomes all ones, then bit (3 - w) of every row is cleared: the row of zeros is the
// least recently used way.
void markUsed(std::uint16_t& lru, int way) {
    // Example: with all rows zero, using way 2 sets row 2 to 1111 and then clears bit 1 of every
    // row, leaving row 2 as 1101 and the others at 0000.
    std::uint16_t column = 0;
    for (int row = 0; row < kCacheWays; ++row)
        column |= static_cast<std::uint16_t>(1u << (4 * row + 3 - way));
    lru = static_cast<std::uint16_t>((lru | (0xFu << (4 * way))) & ~column);
}

// Scans from way 3 down, so an empty set fills ways 3, 2, 1 and 0 in that order before it evicts
// the way used longest ago.
int leastRecentlyUsed(std::uint16_t lru) {
    for (int way = kCacheWays - 1; way >= 0; --way)
        if (((lru >> (4 * way)) & 0xF) == 0) return way;
    return kCacheWays - 1;  // unreachable: some row is always zero
}

// ---- one cached expression and the subject it is set to ----

struct CachedRegex {
    // Compared in holds() to tell apart patterns whose hashes collide.
    std::u16string regexString;  // private copy of the pattern
    std::uint32_t regexHash = 0;
    RXLRegexOptions options = 0;
    URegularExpression* icu_regex = nullptr;  // none when the record is empty
    // Number of capture groups; captures 0 to this number are valid.
    int32_t captureCount = 0;

    // The subject: a private copy, since ICU keeps pointing at the text it was given.
    bool hasSubject = false;
    std::u16string setToString;
    std::uint32_t setToHash = 0;
    // Length and hash are compared before the full text so that most mismatches cost no string
    // comparison.
    std::size_t setToLength = 0;
    RXLRange setToRange = RXLNotFoundRange;      // the part handed to ICU
    RXLRange lastFindRange = RXLNotFoundRange;   // the latest search; not found when none since setText
    RXLRange lastMatchRange = RXLNotFoundRange;  // its match, in subject coordinates

    CachedRegex() = default;
    CachedRegex(const CachedRegex&) = delete;
    CachedRegex& operator=(const CachedRegex&) = delete;
    ~CachedRegex() { clear(); }

    // Called whenever ICU's position may no longer match what lastFindRange and lastMatchRange
    // record.
    void forgetSearch() {
        lastFindRange = RXLNotFoundRange;
        lastMatchRange = RXLNotFoundRange;
    }
    void clearSubject() {
        if (icu_regex) {
            UErrorCode status = U_ZERO_ERROR;
            // ICU is pointed at the empty text before the copy is released, so it does not keep a
            // pointer into freed memory.
            uregex_setText(icu_regex, kEmptyText, 0, &status);
        }
        hasSubject = false;
        setToString.clear();
        // shrink_to_fit returns the copy's memory, which matters for a long subject kept in one of
        // 52 records.
        setToString.shrink_to_fit();
        setToHash = 0;
        setToLength = 0;
        setToRange = RXLNotFoundRange;
        forgetSearch();
    }
    void clear() {
        // The subject goes first, while the ICU object is still open to be pointed away from it.
        clearSubject();
        if (icu_regex) uregex_close(icu_regex);
        icu_regex = nullptr;
        regexString.clear();
        regexHash = 0;
        options = 0;
        captureCount = 0;
    }
    bool holds(std::u16string_view regex, std::uint32_t hash, RXLRegexOptions opts) const {
        // Hash and options are compared before the pattern text, and a record without a compiled
        // expression never matches.
        return icu_regex && regexHash == hash && options == opts && regexString == regex;
    }
};

// Closes the clones owned by enumerations; cached records close their own in clear().
struct ICURegexCloser {
    void operator()(URegularExpression* regex) const { uregex_close(regex); }
};
using ICURegex = std::unique_ptr<URegularExpression, ICURegexCloser>;

// ---- the process-wide cache ----

class RegexCache {
public:
    std::mutex lock;  // guards everything below

    // Building the cache registers the low-memory observer; registerOnce itself guards against a
    // second registration.
    RegexCache() { RXLLowMemoryWarningObserver::registerOnce(); }

    // The compiled record for the pattern, compiling it into its set's least recently used way on a
    // miss. None when it does not compile (error filled when given).
    CachedRegex* getCachedRegex(std::u16string_view regex, RXLRegexOptions options, RXLError* error,
                                Problem& problem) {
        // The record used last is checked first, with no hashing at all; last_ is cleared before
        // the slower paths, so a failed compile leaves no stale fast path.
        if (last_ && last_->options == options && last_->icu_regex && last_->regexString == regex)
            return last_;
        last_ = nullptr;
        const std::uint32_t hash = stringHash(regex);
        // Example: options 0 and hash 0x1234 give index (0 + 0 + 0x123) & 63 = 35; that slot names
        // a record, which is used only if holds() confirms it.
        const int lookAsideIndex =
            static_cast<int>((options + (options >> 4) + (hash >> 4)) & (kLookAsideSize - 1));
        // A look-aside hit still goes through use(), which refreshes the LRU row of the record's
        // set.
        if (records_[lookAside_[lookAsideIndex]].holds(regex, hash, options))
            return use(lookAside_[lookAsideIndex], lookAsideIndex);
        // The set depends on both hash and options, so the same pattern with other options may sit
        // in another set.
        const int set = static_cast<int>((hash ^ options) % kCacheSets);
        for (int way = 0; way < kCacheWays; ++way)
            if (records_[set * kCacheWays + way].holds(regex, hash, options))
                return use(set * kCacheWays + way, lookAsideIndex);

        // On a miss the least recently used way of the set is emptied and reused, even when the
        // new pattern then fails to compile.
        const int number = set * kCacheWays + leastRecentlyUsed(lru_[set]);
        CachedRegex& record = records_[number];
        record.clear();
        // ICU takes the pattern length as int32_t, hence the limit; the evicted record stays
        // empty.
        if (regex.size() >= INT_MAX) {
            problem.exception("NSRangeException", "Regex string length exceeds INT_MAX");
            return nullptr;
        }
        record.regexString.assign(regex);
        record.regexHash = hash;
        record.options = options;
        UParseError parseError{};
        UErrorCode status = U_ZERO_ERROR;
        // The pattern is compiled from the record's own copy, and the options are passed to ICU as
        // its flags.
        record.icu_regex = uregex_open(record.regexString.data(), static_cast<int32_t>(regex.size()), options,
                                       &parseError, &status);
        // The group count is asked only after a successful compile; a failure of either call
        // leaves status failing and empties the record.
        if (U_SUCCESS(status)) record.captureCount = uregex_groupCount(record.icu_regex, &status);
        if (U_FAILURE(status)) {
            record.clear();
            last_ = nullptr;
            // A compile error is not a problem to raise: the caller sees nullptr and, when it
            // passed error, an RXLError carrying the parse position.
            if (error) {
                ErrorContext context{regex, options};
                *error =
                    RXLError{RXLICURegexErrorDomain, static_cast<long>(status),
                             errorUserInfo(status, &parseError,
                                           "There was an error compiling the regular expression.", context)};
            }
            return nullptr;
        }
        return use(number, lookAsideIndex);
    }

    // Afterwards every look-aside slot points at record 0, which holds() rejects while it is
    // empty, so lookups fall through to the set scan.
    void clearAll() {
        last_ = nullptr;
        for (CachedRegex& record : records_) record.clear();
        lru_.fill(0);
        lookAside_.fill(0);
    }

    // Drops the subject wherever it is cached.
    void flush(std::u16string_view subject) {
        // Records are matched by length and hash alone; another subject that collides is dropped
        // too and is set again on its next use.
        const std::uint32_t hash = stringHash(subject);
        for (CachedRegex& record : records_)
            if (record.hasSubject && record.setToLength == subject.size() && record.setToHash == hash)
                record.clearSubject();
    }

    // Looks only in the pattern's set, without touching the LRU rows, the look-aside table or
    // last_.
    bool isCached(std::u16string_view regex, RXLRegexOptions options) const {
        const std::uint32_t hash = stringHash(regex);
        const int set = static_cast<int>((hash ^ options) % kCacheSets);
        for (int way = 0; way < kCacheWays; ++way)
            if (records_[set * kCacheWays + way].holds(regex, hash, options)) return true;
        return false;
    }

    static int setOf(std::u16string_view regex, RXLRegexOptions options) {
        return static_cast<int>((stringHash(regex) ^ options) % kCacheSets);
    }

private:
    // Every hit and every fresh compile goes through here, so the fast path, the look-aside slot
    // and the set's LRU row all move to this record.
    CachedRegex* use(int number, int lookAsideIndex) {
        last_ = &records_[number];
        lookAside_[lookAsideIndex] = static_cast<std::uint8_t>(number);
        markUsed(lru_[number / kCacheWays], number % kCacheWays);
        return last_;
    }

    std::array<CachedRegex, kCachedRegexes> records_;  // set s, way w is record 4s + w
    std::array<std::uint16_t, kCacheSets> lru_{};
    std::array<std::uint8_t, kLookAsideSize> lookAside_{};  // record numbers that recently matched
    CachedRegex* last_ = nullptr;                           // the record used last
};

RegexCache& cache() {
    // A function-local static: the cache, and with it the observer registration, is created on the
    // first call.
    static RegexCache instance;
    return instance;
}

// ---- working on a record (lock held) ----

// Points the record at range of subject, keeping what it already has when nothing changed.
bool setCachedRegexToString(CachedRegex& record, std::u16string_view subject, RXLRange range,
                            Problem& problem, const ErrorContext& context) {
    const std::uint32_t hash = stringHash(subject);
    // The copy is replaced only when the text differs; an unchanged subject keeps its copy, and
    // ICU its position, when the range is also the same.
    if (!(record.hasSubject && record.setToLength == subject.size() && record.setToHash == hash &&
          record.setToString == subject)) {
        record.clearSubject();
        record.setToString.assign(subject);
        record.hasSubject = true;
        record.setToHash = hash;
        record.setToLength = subject.size();
    }
    // Example: two calls with the same subject and range return here the second time, so a search
    // that continues from the previous match can use ICU's own position.
    if (record.setToRange == range) return true;
    UErrorCode status = U_ZERO_ERROR;
    // ICU sees only the range, so every ICU offset is relative to range.location.
    uregex_setText(record.icu_regex, record.setToString.data() + range.location,
                   static_cast<int32_t>(range.length), &status);
    if (U_FAILURE(status)) {
        record.clearSubject();
        icuFailure(problem, status, context);
        return false;
    }
    record.setToRange = range;
    // setText restarts ICU's search, so the recorded search no longer applies.
    record.forgetSearch();
    return true;
}

RXLRange groupRange(const CachedRegex& record, int32_t group, Problem& problem, const ErrorContext& context) {
    UErrorCode status = U_ZERO_ERROR;
    // Both calls share status, so a failure in either leaves it failing.
    const int32_t start = uregex_start(record.icu_regex, group, &status);
    const int32_t end = uregex_end(record.icu_regex, group, &status);
    if (U_FAILURE(status)) {
        icuFailure(problem, status, context);
        return RXLNotFoundRange;
    }
    if (start < 0) return RXLNotFoundRange;  // the group did not take part
    // Example: with setToRange {10, 20}, ICU start 3 and end 7 give the subject range {13, 4}.
    return RXLRange{record.setToRange.location + static_cast<std::size_t>(start),
                    static_cast<std::size_t>(end - start)};
}

// Searches findRange (inside setToRange); the match is left in lastMatchRange.
bool search(CachedRegex& record, RXLRange findRange, Problem& problem, const ErrorContext& context) {
    const RXLRange previous = record.lastMatchRange;
    // The same findRange as last time reuses the stored answer, a miss included, except after an
    // empty match, which is searched again.
    if (record.lastFindRange.found() && record.lastFindRange == findRange &&
        (!previous.found() || previous.length > 0))
        return previous.found();
    // A search starting right where the previous match ended, or one past an empty match,
    // continues with findNext. Example: after a match {5, 3} a search from 8 continues; after an
    // empty match at 5, a search from 6 does.
    const bool continues =
        previous.found() && findRange.location == previous.end() + (previous.length == 0 ? 1 : 0);
    UErrorCode status = U_ZERO_ERROR;
    const bool found =
        continues
            ? uregex_findNext(record.icu_regex, &status)
            : uregex_find(record.icu_regex,
                          static_cast<int32_t>(findRange.location - record.setToRange.location), &status);
    // The old answer is dropped before status is checked, so a failed search leaves nothing to
    // reuse.
    record.forgetSearch();
    if (U_FAILURE(status)) {
        icuFailure(problem, status, context);
        return false;
    }
    record.lastFindRange = findRange;
    if (!found) return false;
    const RXLRange match = groupRange(record, 0, problem, context);
    // A match running past the asked range counts as none.
    if (!match.found() || match.end() > findRange.end()) return false;
    record.lastMatchRange = match;
    return true;
}

enum class Collect {
    Split,     // the pieces between matches, each followed by the match's captures
    Strings,   // the asked capture of each match (0: the whole match)
    Captures,  // the whole match, then every capture
};

// The ranges of every match in findInRange (or of the first only), as the kind asks.
// matches counts the matches recorded.
std::vector<RXLRange> findRanges(CachedRegex& record, Collect kind, int32_t capture, RXLRange findInRange,
                                 bool firstOnly, std::size_t& matches, Problem& problem,
                                 const ErrorContext& context) {
    std::vector<RXLRange> ranges;
    matches = 0;
    const std::size_t findEnd = findInRange.end();
    std::size_t position = findInRange.location;
    std::size_t pieceStart = findInRange.location;
    // position may equal findEnd, so an empty match at the very end is still found.
    while (position <= findEnd) {
        if (!search(record, RXLRange{position, findEnd - position}, problem, context)) break;
        const RXLRange match = record.lastMatchRange;
        // After an empty match the next search starts one unit later, so the loop always advances:
        // in "ab" the pattern "x*" matches empty at 0, 1 and 2.
        position = match.end() + (match.length == 0 ? 1 : 0);
        if (kind == Collect::Split) {
            // An empty match where the piece starts would only give an empty piece.
            if (match.length == 0 && match.location == pieceStart) continue;
            ranges.push_back(RXLRange{pieceStart, match.location - pieceStart});
            // Each piece is followed by one range per capture group, not found when the group did
            // not take part.
            for (int32_t group = 1; group <= record.captureCount; ++group)
                ranges.push_back(groupRange(record, group, problem, context));
            pieceStart = match.end();
        } else if (kind == Collect::Strings) {
            // A capture that did not take part is recorded as not found, which substring turns
            // into an empty string.
            ranges.push_back(capture == 0 ? match : groupRange(record, capture, problem, context));
        } else {
            ranges.push_back(match);
            for (int32_t group = 1; group <= record.captureCount; ++group)
                ranges.push_back(groupRange(record, group, problem, context));
        }
        ++matches;
        // A recorded problem ends the scan after the current match; the caller raises it once the
        // lock is released.
        if (firstOnly || problem.any()) break;
    }
    // A trailing piece is added only when text remains, so "a,b," splits into "a" and "b" without
    // an empty last piece.
    if (kind == Collect::Split && !problem.any() && pieceStart < findEnd)
        ranges.push_back(RXLRange{pieceStart, findEnd - pieceStart});
    return ranges;
}

std::u16string substring(std::u16string_view subject, RXLRange range) {
    // A group that did not take part and an empty match both give an empty string.
    if (!range.found() || range.length == 0) return {};
    return std::u16string(subject.substr(range.location, range.length));
}

// Every match of the record's text replaced by the template: the text and the number of replacements.
struct Replaced {
    std::u16string text;
    std::size_t count = 0;
};

// Called with the record already set to the searched range; out must already be sized to the
// capacity to try.
bool replaceAllInto(CachedRegex& record, std::u16string_view replacement, std::u16string& out,
                    int32_t& needed, std::size_t& count, bool& overflow, Problem& problem,
                    const ErrorContext& context) {
    UErrorCode status = U_ZERO_ERROR;
    // Resets ICU to the start of the searched range, so every match in it is replaced, whatever
    // was searched before.
    uregex_reset(record.icu_regex, 0, &status);
    record.forgetSearch();
    if (U_FAILURE(status)) {
        icuFailure(problem, status, context);
        return false;
    }
    UChar* dest = out.data();
    int32_t capacity = static_cast<int32_t>(out.size());
    // Once the buffer is full ICU writes no more but still reports the length each call would
    // need.
    UErrorCode appendStatus = U_ZERO_ERROR;  // carries the overflow along the chain, as ICU expects
    needed = 0;
    count = 0;
    for (;;) {
        UErrorCode findStatus = U_ZERO_ERROR;
        const bool found = uregex_findNext(record.icu_regex, &findStatus);
        if (U_FAILURE(findStatus)) {
            icuFailure(problem, findStatus, context);
            return false;
        }
        if (!found) break;
        // needed sums the lengths each call reports, written or not, so after an overflow it is
        // the full size of the result.
        needed += uregex_appendReplacement(record.icu_regex, replacement.data(),
                                           static_cast<int32_t>(replacement.size()), &dest, &capacity,
                                           &appendStatus);
        if (U_FAILURE(appendStatus) && appendStatus != U_BUFFER_OVERFLOW_ERROR) {
            icuFailure(problem, appendStatus, context);
            return false;
        }
        ++count;
    }
    // The text after the last match is appended, or counted, the same way.
    needed += uregex_appendTail(record.icu_regex, &dest, &capacity, &appendStatus);
    if (U_FAILURE(appendStatus) && appendStatus != U_BUFFER_OVERFLOW_ERROR) {
        icuFailure(problem, appendStatus, context);
        return false;
    }
    // A result that fills the buffer exactly leaves no room for a terminator and counts as
    // overflow too; the retry then has room for it.
    overflow = appendStatus == U_BUFFER_OVERFLOW_ERROR || appendStatus == U_STRING_NOT_TERMINATED_WARNING;
    record.forgetSearch();
    return true;
}

std::optional<Replaced> replaceString(CachedRegex& record, std::u16string_view replacement, Problem& problem,
                                      const ErrorContext& context) {
    // Only the searched range is replaced here; the caller splices the result back into the
    // receiver.
    const long long searched = static_cast<long long>(record.setToRange.length);
    const long long templateLength = static_cast<long long>(replacement.size());
    // A first guess: for a 100-unit range and a 5-unit template, 100 + 50 + 10 + 16 = 176 units.
    long long capacity = searched + searched / 2 + 2 * templateLength + 16;
    if (templateLength > INT_MAX - 1 || capacity > INT_MAX - 1) {
        problem.exception("NSRangeException", "Replacement string length exceeds INT_MAX.");
        return std::nullopt;
    }
    Replaced result;
    // At most two passes: the first with the guess, the second with the size the first reported
    // plus 8.
    for (int attempt = 0; attempt < 2; ++attempt) {
        result.text.assign(static_cast<std::size_t>(capacity), u'\0');
        int32_t needed = 0;
        bool overflow = false;
        // A failure other than overflow ends the replacement with the problem recorded.
        if (!replaceAllInto(record, replacement, result.text, needed, result.count, overflow, problem,
                            context))
            return std::nullopt;
        if (!overflow) {
            // The buffer is cut to the length ICU reported, dropping the unused tail.
            result.text.resize(static_cast<std::size_t>(needed));
            return result;
        }
        // needed + 8 must still fit the int32_t capacity ICU takes.
        if (static_cast<long long>(needed) + 8 > INT_MAX) {
            problem.exception("NSInternalInconsistencyException", "Replaced string length exceeds INT_MAX.");
            return std::nullopt;
        }
        capacity = static_cast<long long>(needed) + 8;
    }
    // Reached only when the second pass overflows as well.
    problem.assertion("The ICU library returned an unexpected error.", __FILE__, __LINE__);
    return std::nullopt;
}

// ---- entries ----

// Checks the receiver and the range, replacing the "whole receiver" length by the receiver's.
RXLRange checkedRange(std::u16string_view receiver, RXLRange range, const Caller& caller) {
    // Problems here are raised at once, since no lock is held yet.
    Problem problem;
    if (receiver.size() >= INT_MAX) {
        problem.exception("NSRangeException", "String length exceeds INT_MAX.");
        raise(problem, caller);
    }
    // Example: for a receiver of 10 units, {4, SIZE_MAX} becomes {4, 6}; {11, SIZE_MAX} keeps its
    // length and fails below.
    if (range.length == SIZE_MAX && range.location <= receiver.size())
        range.length = receiver.size() - range.location;
    // Written as a subtraction so location + length cannot overflow: {3, 8} on 10 units fails
    // since 8 > 7.
    if (range.location > receiver.size() || range.length > receiver.size() - range.location) {
        problem.exception("NSRangeException", "Range or index out of bounds.");
        raise(problem, caller);
    }
    return range;
}

// Runs work(record) under the lock with the record compiled and set to range of receiver; answers
// fallback when the pattern does not compile. Problems are raised after the lock is released.
template <class Result, class Work>
Result performRegexOp(const Caller& caller, std::u16string_view receiver, std::u16string_view regex,
                      RXLRegexOptions options, RXLRange range, RXLError* error, Result fallback, Work work) {
    // Ranges are checked before the lock is taken, and a failure there raises directly.
    range = checkedRange(receiver, range, caller);
    Problem problem;
    ErrorContext context{regex, options, &receiver, range};
    // fallback is what the caller gets when the pattern does not compile; other failures are
    // raised below.
    Result result = std::move(fallback);
    {
        // The whole operation runs under the lock: the record, its subject and its ICU position
        // are shared by every thread.
        std::lock_guard<std::mutex> guard(cache().lock);
        CachedRegex* record = cache().getCachedRegex(regex, options, error, problem);
        if (record && setCachedRegexToString(*record, receiver, range, problem, context))
            result = work(*record, range, problem, context);
    }
    // Only now, with the lock released, is a recorded problem raised.
    raiseIfAny(problem, caller);
    return result;
}

bool validCapture(const CachedRegex& record, long capture, Problem& problem) {
    // Example: a pattern with two groups accepts captures 0, 1 and 2; 3 or -1 raises
    // NSInvalidArgumentException.
    if (capture >= 0 && capture <= record.captureCount) return true;
    problem.exception("NSInvalidArgumentException", "The capture argument is not valid.");
    return false;
}

RegexLayer::Strings collectStrings(const Caller& caller, std::u16string_view receiver,
                                   std::u16string_view regex, RXLRegexOptions options, RXLRange range,
                                   RXLError* error, Collect kind, long capture, bool firstOnly) {
    // performRegexOp compiles the pattern and sets the range; the lambda then turns the found
    // ranges into strings of the receiver.
    return performRegexOp<RegexLayer::Strings>(
        caller, receiver, regex, options, range, error, {},
        [&](CachedRegex& record, RXLRange searched, Problem& problem, const ErrorContext& context) {
            RegexLayer::Strings strings;
            // An invalid capture gives no strings and records the problem, which is raised after
            // the lock.
            if (!validCapture(record, capture, problem)) return strings;
            std::size_t matches = 0;
            for (RXLRange piece : findRanges(record, kind, static_cast<int32_t>(capture), searched, firstOnly,
                                             matches, problem, context))
                strings.push_back(substring(receiver, piece));
            return strings;
        });
}

// The (key, capture) pairs after their check against the pattern's groups.
struct KeyedCaptures {
    std::vector<std::u16string> keys;
    std::vector<long> captures;
};

bool checkKeyedCaptures(const CachedRegex& record, const KeyedCaptures& pairs, Problem& problem) {
    // Every capture is checked before any match is made; the first bad one is reported with its
    // key and its position in the list.
    for (std::size_t i = 0; i < pairs.keys.size(); ++i) {
        const long capture = pairs.captures[i];
        if (capture >= 0 && capture <= record.captureCount) continue;
        problem.exception(
            "NSInvalidArgumentException",
            format("The capture argument %d (capture %lu of %lu) for key '%s' is not valid.", int(capture),
                   static_cast<unsigned long>(i + 1), static_cast<unsigned long>(pairs.keys.size()),
                   utf8FromUtf16(pairs.keys[i]).c_str()));
        return false;
    }
    return true;
}

std::vector<RegexLayer::Dictionary> collectDictionaries(const Caller& caller, std::u16string_view receiver,
                                                        std::u16string_view regex, RXLRegexOptions options,
                                                        RXLRange range, RXLError* error,
                                                        const KeyedCaptures& pairs, bool firstOnly) {
    // Ranges are collected as for captureComponentsMatchedByRegex, then picked per key.
    return performRegexOp<std::vector<RegexLayer::Dictionary>>(
        caller, receiver, regex, options, range, error, {},
        [&](CachedRegex& record, RXLRange searched, Problem& problem, const ErrorContext& context) {
            std::vector<RegexLayer::Dictionary> dictionaries;
            // An invalid capture anywhere in the list gives no dictionaries at all.
            if (!checkKeyedCaptures(record, pairs, problem)) return dictionaries;
            std::size_t matches = 0;
            const std::vector<RXLRange> ranges =
                findRanges(record, Collect::Captures, 0, searched, firstOnly, matches, problem, context);
            // findRanges gives captureCount + 1 ranges per match, so match m's capture c sits at m
            // * perMatch + c.
            const std::size_t perMatch = static_cast<std::size_t>(record.captureCount) + 1;
            for (std::size_t match = 0; match < matches && (match + 1) * perMatch <= ranges.size(); ++match) {
                RegexLayer::Dictionary dictionary;
                // A key whose capture did not take part gets an empty string.
                for (std::size_t i = 0; i < pairs.keys.size(); ++i)
                    dictionary[pairs.keys[i]] = substring(
                        receiver, ranges[match * perMatch + static_cast<std::size_t>(pairs.captures[i])]);
                dictionaries.push_back(std::move(dictionary));
            }
            return dictionaries;
        });
}

KeyedCaptures fromList(const RegexLayer::KeysAndCaptures& list) {
    KeyedCaptures pairs;
    for (const auto& [key, capture] : list) {
        // At most 62 pairs are taken; the rest of the list is ignored without error.
        if (pairs.keys.size() == kMaxPairsFromList) break;
        pairs.keys.push_back(key);
        pairs.captures.push_back(capture);
    }
    return pairs;
}

KeyedCaptures fromArrays(std::span<const std::u16string> keys, std::span<const long> captures,
                         std::size_t count, const Caller& caller) {
    // count must not exceed either array; a larger count raises at once.
    if (count > keys.size() || count > captures.size()) {
        Problem problem;
        problem.exception("NSInvalidArgumentException", "Range or index out of bounds.");
        raise(problem, caller);
    }
    return KeyedCaptures{
        std::vector<std::u16string>(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count)),
        std::vector<long>(captures.begin(), captures.begin() + static_cast<std::ptrdiff_t>(count))};
}

std::optional<Replaced> replaceWithTemplate(const Caller& caller, std::u16string_view receiver,
                                            std::u16string_view regex, std::u16string_view replacement,
                                            RXLRegexOptions options, RXLRange& range, RXLError* error) {
    // The range is resolved here too, so through the reference the caller gets the concrete range
    // to splice the result into.
    range = checkedRange(receiver, range, caller);
    return performRegexOp<std::optional<Replaced>>(
        caller, receiver, regex, options, range, error, std::nullopt,
        [&](CachedRegex& record, RXLRange, Problem& problem, ErrorContext context) {
            context.replacement = &replacement;
            return replaceString(record, replacement, problem, context);
        });
}

// ---- enumeration ----

constexpr RXLRegexEnumerationOptions kValidEnumerationOptions =
    RXLRegexEnumerationCapturedStringsNotRequired | RXLRegexEnumerationBlockOwnsReplacement |
    RXLRegexEnumerationReusedCapturedStrings;

// What an enumeration runs on once the lock is released: its own clone of the expression and its own
// copy of the receiver.
struct BlockEnumerationHelper {
    // A clone, not the cached expression, so the enumeration keeps its own search state after the
    // lock is released.
    ICURegex regex;
    long captureCount = 0;
    // The strings handed to the block view this copy, so they stay valid however the caller's
    // receiver changes during the enumeration.
    std::u16string text;
    RXLRange range;
};

struct EnumerationResult {
    bool ran = false;
    std::u16string replaced;  // the searched range's new text (replacements)
    std::size_t count = 0;    // replacements
};

// Both the match and the replace enumerations come here; a non-null replaceBlock selects
// replacing, and the callers shown pass split true only with a match block.
EnumerationResult performEnumerationUsingBlock(const Caller& caller, std::u16string_view receiver,
                                               std::u16string_view regex, RXLRegexOptions options,
                                               RXLRange range, RXLError* error,
                                               RXLRegexEnumerationOptions enumerationOptions, bool split,
                                               const RXLMatchBlock* matchBlock,
                                               const RXLReplaceBlock* replaceBlock) {
    Problem problem;
    const bool replacing = replaceBlock != nullptr;
    // Three rules: no unknown bits; CapturedStringsNotRequired and ReusedCapturedStrings not
    // together; BlockOwnsReplacement only with a replacement block.
    if ((enumerationOptions & ~kValidEnumerationOptions) != 0 ||
        ((enumerationOptions & RXLRegexEnumerationCapturedStringsNotRequired) &&
         (enumerationOptions & RXLRegexEnumerationReusedCapturedStrings)) ||
        ((enumerationOptions & RXLRegexEnumerationBlockOwnsReplacement) && !replacing)) {
        problem.exception("NSInvalidArgumentException",
                          "The RXLRegexEnumerationOptions argument is not valid.");
        raise(problem, caller);
    }
    range = checkedRange(receiver, range, caller);
    ErrorContext context{regex, options, &receiver, range};
    context.enumerationOptions = static_cast<long>(enumerationOptions);

    // Under the lock only the clone is made; the subject never touches the cached record.
    BlockEnumerationHelper helper;
    {
        std::lock_guard<std::mutex> guard(cache().lock);
        // A compile failure leaves helper.regex empty and, when error was given, fills it.
        if (CachedRegex* record = cache().getCachedRegex(regex, options, error, problem)) {
            UErrorCode status = U_ZERO_ERROR;
            helper.regex.reset(uregex_clone(record->icu_regex, &status));
            helper.captureCount = record->captureCount;
            if (U_FAILURE(status)) {
                helper.regex.reset();
                icuFailure(problem, status, context);
            }
        }
    }
    // A clone failure recorded under the lock is raised here.
    raiseIfAny(problem, caller);
    EnumerationResult result;
    // A pattern that did not compile leaves ran false, and nothing else is returned.
    if (!helper.regex) return result;  // did not compile; error filled

    // From here on no lock is held: the block may call back into the layer.
    helper.text.assign(receiver);
    helper.range = range;
    // With no lock held, an ICU failure during the enumeration raises at once.
    auto check = [&](UErrorCode status) {
        if (U_FAILURE(status)) {
            icuFailure(problem, status, context);
            raise(problem, caller);
        }
    };
    UErrorCode status = U_ZERO_ERROR;
    // As with the cache, ICU sees only the range, so its offsets are added to range.location.
    uregex_setText(helper.regex.get(), helper.text.data() + range.location,
                   static_cast<int32_t>(range.length), &status);
    check(status);

    const std::size_t groups = static_cast<std::size_t>(helper.captureCount) + 1;
    // When the block does not need strings, the strings vector stays empty and only ranges are
    // filled.
    const bool makeStrings = (enumerationOptions & RXLRegexEnumerationCapturedStringsNotRequired) == 0;
    std::vector<RXLRange> ranges(groups, RXLNotFoundRange);
    std::vector<std::u16string_view> strings(makeStrings ? groups : 0);
    const std::u16string_view text(helper.text);
    // Converts ICU offsets to receiver coordinates, as groupRange does for cached records.
    auto captureRange = [&](int32_t group) {
        UErrorCode groupStatus = U_ZERO_ERROR;
        const int32_t start = uregex_start(helper.regex.get(), group, &groupStatus);
        const int32_t end = uregex_end(helper.regex.get(), group, &groupStatus);
        check(groupStatus);
        if (start < 0) return RXLNotFoundRange;
        return RXLRange{range.location + static_cast<std::size_t>(start),
                        static_cast<std::size_t>(end - start)};
    };
    bool stop = false;
    // The block may set stop to end the enumeration after this call.
    auto call = [&]() {
        for (std::size_t i = 0; makeStrings && i < groups; ++i)
            strings[i] =
                ranges[i].found() ? text.substr(ranges[i].location, ranges[i].length) : std::u16string_view();
        // Each replacement is counted, even one that returns the matched text unchanged.
        if (replacing) {
            result.replaced += (*replaceBlock)(helper.captureCount, strings, ranges, stop);
            ++result.count;
        } else {
            (*matchBlock)(helper.captureCount, strings, ranges, stop);
        }
    };

    // Starts at the range, then moves to the end of each match; when replacing, the text between
    // matches is copied from here.
    std::size_t pieceStart = range.location;  // end of the previous match
    while (!stop) {
        UErrorCode findStatus = U_ZERO_ERROR;
        const bool found = uregex_findNext(helper.regex.get(), &findStatus);
        check(findStatus);
        if (!found) break;
        const RXLRange match = captureRange(0);
        if (split) {
            // As in findRanges, an empty match where the piece starts is skipped; findNext itself
            // moves past it.
            if (match.length == 0 && match.location == pieceStart) continue;
            // When splitting, capture 0 is the piece before the match, while captures 1 and up
            // still come from the match.
            ranges[0] = RXLRange{pieceStart, match.location - pieceStart};
        } else {
            ranges[0] = match;
        }
        for (std::size_t group = 1; group < groups; ++group)
            ranges[group] = captureRange(static_cast<int32_t>(group));
        // Before the block runs, the text between the previous match and this one is copied
        // unchanged.
        if (replacing) result.replaced.append(text.substr(pieceStart, match.location - pieceStart));
        call();
        // The next piece, and the next copied text, start where this match ends.
        pieceStart = match.end();
    }
    // The last piece is passed with no captures, and only when text remains and the block did not
    // stop.
    if (split && !stop && pieceStart < range.end()) {
        ranges.assign(groups, RXLNotFoundRange);
        ranges[0] = RXLRange{pieceStart, range.end() - pieceStart};
        call();
    }
    // The text after the last match, or after the match where the block stopped, is kept
    // unchanged.
    if (replacing) result.replaced.append(text.substr(pieceStart, range.end() - pieceStart));
    result.ran = true;
    return result;
}

// Callers naming an instance method, so a raised reason starts with "-[NSString" or
// "-[NSMutableString".
Caller stringCall(const char* selector) {
    return Caller{"NSString", selector};
}
Caller mutableCall(const char* selector) {
    return Caller{"NSMutableString", selector};
}

}  // namespace

// ---- errors and exceptions ----

RXLException::RXLException(std::string name, std::string reason, platform::Value userInfo)
    : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)) {}

// Falls back to the same fixed sentence errorUserInfo uses when nothing better is known.
std::string RXLError::localizedDescription() const {
    if (const platform::Value* text = userInfo.find("NSLocalizedDescription"); text && text->isString())
        return text->string();
    return "No description of this error is available.";
}

// Empty when the error carries no failure reason.
std::string RXLError::localizedFailureReason() const {
    if (const platform::Value* text = userInfo.find("NSLocalizedFailureReason"); text && text->isString())
        return text->string();
    return {};
}

namespace RegexLayer {

// -1 means the pattern did not compile; 0 is a valid pattern with no groups. As a side effect the
// pattern is compiled into the cache.
long captureCountForRegex(std::u16string_view regex, RXLRegexOptions options, RXLError* error) {
    Problem problem;
    long count = -1;
    {
        std::lock_guard<std::mutex> guard(cache().lock);
        if (CachedRegex* record = cache().getCachedRegex(regex, options, error, problem))
            count = record->captureCount;
    }
    // Reported as a class method, so its reason starts with "+[".
    raiseIfAny(problem, Caller{"NSString", "captureCountForRegex:options:error:", true});
    return count;
}

// Valid means compiled; the error, when given, tells why not.
bool isRegexValid(std::u16string_view regex, RXLRegexOptions options, RXLError* error) {
    return captureCountForRegex(regex, options, error) >= 0;
}

// The short forms pass options 0, the whole range and no error pointer.
Strings componentsSeparatedByRegex(std::u16string_view receiver, std::u16string_view regex) {
    return componentsSeparatedByRegex(receiver, regex, 0, RXLWholeRange, nullptr);
}
Strings componentsSeparatedByRegex(std::u16string_view receiver, std::u16string_view regex, RXLRange range) {
    return componentsSeparatedByRegex(receiver, regex, 0, range, nullptr);
}
Strings componentsSeparatedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                   RXLRegexOptions options, RXLRange range, RXLError* error) {
    return collectStrings(stringCall("componentsSeparatedByRegex:options:range:error:"), receiver, regex,
                          options, range, error, Collect::Split, 0, false);
}

std::optional<std::u16string> stringByReplacingOccurrencesOfRegex(std::u16string_view receiver,
                                                                  std::u16string_view regex,
                                                                  std::u16string_view replacement) {
    return stringByReplacingOccurrencesOfRegex(receiver, regex, replacement, 0, RXLWholeRange, nullptr);
}
std::optional<std::u16string> stringByReplacingOccurrencesOfRegex(std::u16string_view receiver,
                                                                  std::u16string_view regex,
                                                                  std::u16string_view replacement,
                                                                  RXLRange range) {
    return stringByReplacingOccurrencesOfRegex(receiver, regex, replacement, 0, range, nullptr);
}
std::optional<std::u16string> stringByReplacingOccurrencesOfRegex(std::u16string_view receiver,
                                                                  std::u16string_view regex,
                                                                  std::u16string_view replacement,
                                                                  RXLRegexOptions options, RXLRange range,
                                                                  RXLError* error) {
    const std::optional<Replaced> replaced =
        replaceWithTemplate(stringCall("stringByReplacingOccurrencesOfRegex:withString:options:range:error:"),
                            receiver, regex, replacement, options, range, error);
    // nullopt only when the pattern did not compile; the other failures raise exceptions.
    if (!replaced) return std::nullopt;
    std::u16string result(receiver);
    // range has been resolved by replaceWithTemplate, so a SIZE_MAX length is already concrete
    // here; with no match the receiver comes back unchanged.
    if (replaced->count > 0) result.replace(range.location, range.length, replaced->text);
    return result;
}

// Changes receiver in place and returns the number of replacements.
std::size_t replaceOccurrencesOfRegex(std::u16string& receiver, std::u16string_view regex,
                                      std::u16string_view replacement) {
    return replaceOccurrencesOfRegex(receiver, regex, replacement, 0, RXLWholeRange, nullptr);
}
std::size_t replaceOccurrencesOfRegex(std::u16string& receiver, std::u16string_view regex,
                                      std::u16string_view replacement, RXLRange range) {
    return replaceOccurrencesOfRegex(receiver, regex, replacement, 0, range, nullptr);
}
std::size_t replaceOccurrencesOfRegex(std::u16string& receiver, std::u16string_view regex,
                                      std::u16string_view replacement, RXLRegexOptions options,
                                      RXLRange range, RXLError* error) {
    const std::optional<Replaced> replaced =
        replaceWithTemplate(mutableCall("replaceOccurrencesOfRegex:withString:options:range:error:"),
                            receiver, regex, replacement, options, range, error);
    // With no match the receiver is left untouched and 0 is returned.
    if (!replaced || replaced->count == 0) return 0;
    receiver.replace(range.location, range.length, replaced->text);
    return replaced->count;
}

RXLRange rangeOfRegex(std::u16string_view receiver, std::u16string_view regex) {
    return rangeOfRegex(receiver, regex, 0, RXLWholeRange, 0, nullptr);
}
RXLRange rangeOfRegex(std::u16string_view receiver, std::u16string_view regex, long capture) {
    return rangeOfRegex(receiver, regex, 0, RXLWholeRange, capture, nullptr);
}
RXLRange rangeOfRegex(std::u16string_view receiver, std::u16string_view regex, RXLRange range) {
    return rangeOfRegex(receiver, regex, 0, range, 0, nullptr);
}
// Searches only within range; the result is in receiver coordinates, not relative to range.
RXLRange rangeOfRegex(std::u16string_view receiver, std::u16string_view regex, RXLRegexOptions options,
                      RXLRange range, long capture, RXLError* error) {
    return performRegexOp<RXLRange>(
        stringCall("rangeOfRegex:options:inRange:capture:error:"), receiver, regex, options, range, error,
        RXLNotFoundRange,
        [&](CachedRegex& record, RXLRange searched, Problem& problem, const ErrorContext& context) {
            // The capture is checked first, so an invalid capture raises even when nothing would
            // match.
            if (!validCapture(record, capture, problem)) return RXLNotFoundRange;
            if (!search(record, searched, problem, context)) return RXLNotFoundRange;
            // A capture that did not take part gives a not-found range even though the whole
            // expression matched.
            return capture == 0 ? record.lastMatchRange
                                : groupRange(record, static_cast<int32_t>(capture), problem, context);
        });
}

bool isMatchedByRegex(std::u16string_view receiver, std::u16string_view regex) {
    return isMatchedByRegex(receiver, regex, 0, RXLWholeRange, nullptr);
}
bool isMatchedByRegex(std::u16string_view receiver, std::u16string_view regex, RXLRange range) {
    return isMatchedByRegex(receiver, regex, 0, range, nullptr);
}
bool isMatchedByRegex(std::u16string_view receiver, std::u16string_view regex, RXLRegexOptions options,
                      RXLRange range, RXLError* error) {
    // Any match of the expression inside the range counts; it need not cover the whole range.
    return rangeOfRegex(receiver, regex, options, range, 0, error).found();
}

std::optional<std::u16string> stringByMatching(std::u16string_view receiver, std::u16string_view regex) {
    return stringByMatching(receiver, regex, 0, RXLWholeRange, 0, nullptr);
}
std::optional<std::u16string> stringByMatching(std::u16string_view receiver, std::u16string_view regex,
                                               long capture) {
    return stringByMatching(receiver, regex, 0, RXLWholeRange, capture, nullptr);
}
std::optional<std::u16string> stringByMatching(std::u16string_view receiver, std::u16string_view regex,
                                               RXLRange range) {
    return stringByMatching(receiver, regex, 0, range, 0, nullptr);
}
std::optional<std::u16string> stringByMatching(std::u16string_view receiver, std::u16string_view regex,
                                               RXLRegexOptions options, RXLRange range, long capture,
                                               RXLError* error) {
    const RXLRange found = rangeOfRegex(receiver, regex, options, range, capture, error);
    // nullopt when nothing matched or the capture did not take part; an empty match gives an empty
    // string instead.
    if (!found.found()) return std::nullopt;
    return substring(receiver, found);
}

Strings componentsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex) {
    return componentsMatchedByRegex(receiver, regex, 0, RXLWholeRange, 0, nullptr);
}
Strings componentsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex, long capture) {
    return componentsMatchedByRegex(receiver, regex, 0, RXLWholeRange, capture, nullptr);
}
Strings componentsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex, RXLRange range) {
    return componentsMatchedByRegex(receiver, regex, 0, range, 0, nullptr);
}
// Each match gives one string, that of the asked capture; a capture that did not take part gives
// an empty string.
Strings componentsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                 RXLRegexOptions options, RXLRange range, long capture, RXLError* error) {
    return collectStrings(stringCall("componentsMatchedByRegex:options:range:capture:error:"), receiver,
                          regex, options, range, error, Collect::Strings, capture, false);
}

Strings captureComponentsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex) {
    return captureComponentsMatchedByRegex(receiver, regex, 0, RXLWholeRange, nullptr);
}
Strings captureComponentsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                        RXLRange range) {
    return captureComponentsMatchedByRegex(receiver, regex, 0, range, nullptr);
}
Strings captureComponentsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                        RXLRegexOptions options, RXLRange range, RXLError* error) {
    // Only the first match is used: its whole text, then each capture.
    return collectStrings(stringCall("captureComponentsMatchedByRegex:options:range:error:"), receiver, regex,
                          options, range, error, Collect::Captures, 0, true);
}

std::vector<Strings> arrayOfCaptureComponentsMatchedByRegex(std::u16string_view receiver,
                                                            std::u16string_view regex) {
    return arrayOfCaptureComponentsMatchedByRegex(receiver, regex, 0, RXLWholeRange, nullptr);
}
std::vector<Strings> arrayOfCaptureComponentsMatchedByRegex(std::u16string_view receiver,
                                                            std::u16string_view regex, RXLRange range) {
    return arrayOfCaptureComponentsMatchedByRegex(receiver, regex, 0, range, nullptr);
}
std::vector<Strings> arrayOfCaptureComponentsMatchedByRegex(std::u16string_view receiver,
                                                            std::u16string_view regex,
                                                            RXLRegexOptions options, RXLRange range,
                                                            RXLError* error) {
    // Stays 1 when the pattern does not compile; flat is then empty and so is the result.
    std::size_t groups = 1;
    const Strings flat = performRegexOp<Strings>(
        stringCall("arrayOfCaptureComponentsMatchedByRegex:options:range:error:"), receiver, regex, options,
        range, error, {},
        [&](CachedRegex& record, RXLRange searched, Problem& problem, const ErrorContext& context) {
            // groups is captured by reference so the caller can cut the flat list after the lock
            // is released.
            groups = static_cast<std::size_t>(record.captureCount) + 1;
            std::size_t matches = 0;
            Strings strings;
            for (RXLRange piece :
                 findRanges(record, Collect::Captures, 0, searched, false, matches, problem, context))
                strings.push_back(substring(receiver, piece));
            return strings;
        });
    std::vector<Strings> perMatch;
    // Cuts the flat list into rows of groups strings, one row per match.
    for (std::size_t at = 0; at + groups <= flat.size(); at += groups)
        perMatch.emplace_back(flat.begin() + static_cast<std::ptrdiff_t>(at),
                              flat.begin() + static_cast<std::ptrdiff_t>(at + groups));
    return perMatch;
}

Dictionary dictionaryByMatchingRegex(std::u16string_view receiver, std::u16string_view regex,
                                     const KeysAndCaptures& keysAndCaptures) {
    return dictionaryByMatchingRegex(receiver, regex, 0, RXLWholeRange, nullptr, keysAndCaptures);
}
Dictionary dictionaryByMatchingRegex(std::u16string_view receiver, std::u16string_view regex, RXLRange range,
                                     const KeysAndCaptures& keysAndCaptures) {
    return dictionaryByMatchingRegex(receiver, regex, 0, range, nullptr, keysAndCaptures);
}
Dictionary dictionaryByMatchingRegex(std::u16string_view receiver, std::u16string_view regex,
                                     RXLRegexOptions options, RXLRange range, RXLError* error,
                                     const KeysAndCaptures& keysAndCaptures) {
    // Only the first match is used; its keys come from the list, at most 62 of them.
    std::vector<Dictionary> found =
        collectDictionaries(stringCall("dictionaryByMatchingRegex:options:range:error:withKeysAndCaptures:"),
                            receiver, regex, options, range, error, fromList(keysAndCaptures), true);
    // No match, or a pattern that did not compile, gives an empty dictionary.
    return found.empty() ? Dictionary{} : std::move(found.front());
}
// The array form checks count against both spans before any lock is taken.
Dictionary dictionaryByMatchingRegex(std::u16string_view receiver, std::u16string_view regex,
                                     RXLRegexOptions options, RXLRange range, RXLError* error,
                                     std::span<const std::u16string> keys, std::span<const long> captures,
                                     std::size_t count) {
    const Caller caller =
        stringCall("dictionaryByMatchingRegex:options:range:error:withKeys:forCaptures:count:");
    std::vector<Dictionary> found = collectDictionaries(caller, receiver, regex, options, range, error,
                                                        fromArrays(keys, captures, count, caller), true);
    return found.empty() ? Dictionary{} : std::move(found.front());
}

std::vector<Dictionary> arrayOfDictionariesByMatchingRegex(std::u16string_view receiver,
                                                           std::u16string_view regex,
                                                           const KeysAndCaptures& keysAndCaptures) {
    return arrayOfDictionariesByMatchingRegex(receiver, regex, 0, RXLWholeRange, nullptr, keysAndCaptures);
}
std::vector<Dictionary> arrayOfDictionariesByMatchingRegex(std::u16string_view receiver,
                                                           std::u16string_view regex, RXLRange range,
                                                           const KeysAndCaptures& keysAndCaptures) {
    return arrayOfDictionariesByMatchingRegex(receiver, regex, 0, range, nullptr, keysAndCaptures);
}
std::vector<Dictionary> arrayOfDictionariesByMatchingRegex(std::u16string_view receiver,
                                                           std::u16string_view regex, RXLRegexOptions options,
                                                           RXLRange range, RXLError* error,
                                                           const KeysAndCaptures& keysAndCaptures) {
    // One dictionary per match, in the order of the matches.
    return collectDictionaries(
        stringCall("arrayOfDictionariesByMatchingRegex:options:range:error:withKeysAndCaptures:"), receiver,
        regex, options, range, error, fromList(keysAndCaptures), false);
}
std::vector<Dictionary> arrayOfDictionariesByMatchingRegex(std::u16string_view receiver,
                                                           std::u16string_view regex, RXLRegexOptions options,
                                                           RXLRange range, RXLError* error,
                                                           std::span<const std::u16string> keys,
                                                           std::span<const long> captures,
                                                           std::size_t count) {
    const Caller caller =
        stringCall("arrayOfDictionariesByMatchingRegex:options:range:error:withKeys:forCaptures:count:");
    return collectDictionaries(caller, receiver, regex, options, range, error,
                               fromArrays(keys, captures, count, caller), false);
}

bool enumerateStringsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                    const RXLMatchBlock& block) {
    return enumerateStringsMatchedByRegex(receiver, regex, 0, RXLWholeRange, nullptr, 0, block);
}
bool enumerateStringsMatchedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                    RXLRegexOptions options, RXLRange range, RXLError* error,
                                    RXLRegexEnumerationOptions enumerationOptions,
                                    const RXLMatchBlock& block) {
    // ran is false only when the pattern did not compile.
    return performEnumerationUsingBlock(
               stringCall(
                   "enumerateStringsMatchedByRegex:options:inRange:error:enumerationOptions:usingBlock:"),
               receiver, regex, options, range, error, enumerationOptions, false, &block, nullptr)
        .ran;
}
bool enumerateStringsSeparatedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                      const RXLMatchBlock& block) {
    return enumerateStringsSeparatedByRegex(receiver, regex, 0, RXLWholeRange, nullptr, 0, block);
}
bool enumerateStringsSeparatedByRegex(std::u16string_view receiver, std::u16string_view regex,
                                      RXLRegexOptions options, RXLRange range, RXLError* error,
                                      RXLRegexEnumerationOptions enumerationOptions,
                                      const RXLMatchBlock& block) {
    // The block gets the pieces between matches, each with the captures of the match that ends it,
    // then the trailing piece with none.
    return performEnumerationUsingBlock(
               stringCall(
                   "enumerateStringsSeparatedByRegex:options:inRange:error:enumerationOptions:usingBlock:"),
               receiver, regex, options, range, error, enumerationOptions, true, &block, nullptr)
        .ran;
}

std::optional<std::u16string> stringByReplacingOccurrencesOfRegex(std::u16string_view receiver,
                                                                  std::u16string_view regex,
                                                                  const RXLReplaceBlock& block) {
    return stringByReplacingOccurrencesOfRegex(receiver, regex, 0, RXLWholeRange, nullptr, 0, block);
}
std::optional<std::u16string> stringByReplacingOccurrencesOfRegex(
    std::u16string_view receiver, std::u16string_view regex, RXLRegexOptions options, RXLRange range,
    RXLError* error, RXLRegexEnumerationOptions enumerationOptions, const RXLReplaceBlock& block) {
    const Caller caller = stringCall(
        "stringByReplacingOccurrencesOfRegex:options:inRange:error:enumerationOptions:usingBlock:");
    // The range is resolved here as well, because the splice below needs the concrete range.
    const RXLRange searched = checkedRange(receiver, range, caller);
    EnumerationResult result = performEnumerationUsingBlock(caller, receiver, regex, options, searched, error,
                                                            enumerationOptions, false, nullptr, &block);
    if (!result.ran) return std::nullopt;
    std::u16string text(receiver);
    // With no match the copy of the receiver is returned as it was.
    if (result.count > 0) text.replace(searched.location, searched.length, result.replaced);
    return text;
}
std::size_t replaceOccurrencesOfRegex(std::u16string& receiver, std::u16string_view regex,
                                      const RXLReplaceBlock& block) {
    return replaceOccurrencesOfRegex(receiver, regex, 0, RXLWholeRange, nullptr, 0, block);
}
std::size_t replaceOccurrencesOfRegex(std::u16string& receiver, std::u16string_view regex,
                                      RXLRegexOptions options, RXLRange range, RXLError* error,
                                      RXLRegexEnumerationOptions enumerationOptions,
                                      const RXLReplaceBlock& block) {
    const Caller caller =
        mutableCall("replaceOccurrencesOfRegex:options:inRange:error:enumerationOptions:usingBlock:");
    const RXLRange searched = checkedRange(receiver, range, caller);
    EnumerationResult result = performEnumerationUsingBlock(caller, receiver, regex, options, searched, error,
                                                            enumerationOptions, false, nullptr, &block);
    // The receiver changes only when the block was called at least once.
    if (!result.ran || result.count == 0) return 0;
    receiver.replace(searched.location, searched.length, result.replaced);
    return result.count;
}

// Every record is cleared, compiled expressions included, not only the subjects.
void clearStringCache() {
    std::lock_guard<std::mutex> guard(cache().lock);
    cache().clearAll();
}

// Drops only the cached copies of this subject; compiled expressions stay.
void flushCachedRegexData(std::u16string_view receiver) {
    std::lock_guard<std::mutex> guard(cache().lock);
    cache().flush(receiver);
}

// UTF-8 in and out, through UTF-16 conversions of all three strings.
std::optional<std::string> stringByReplacingOccurrencesOfRegex(std::string_view receiver,
                                                               std::string_view regex,
                                                               std::string_view replacement) {
    std::optional<std::u16string> replaced = stringByReplacingOccurrencesOfRegex(
        utf16FromUtf8(receiver), utf16FromUtf8(regex), utf16FromUtf8(replacement));
    if (!replaced) return std::nullopt;
    return utf8FromUtf16(*replaced);
}

// Both strings are converted to UTF-16 on every call and live only for the call.
bool isMatchedByRegex(std::string_view receiver, std::string_view regex) {
    return isMatchedByRegex(utf16FromUtf8(receiver), utf16FromUtf8(regex));
}

// Reports whether the pair sits in its set, without marking it used.
bool isCachedForTesting(std::u16string_view regex, RXLRegexOptions options) {
    std::lock_guard<std::mutex> guard(cache().lock);
    return cache().isCached(regex, options);
}

// Needs no lock: the set is computed from the hash without reading the cache.
int cacheSetForTesting(std::u16string_view regex, RXLRegexOptions options) {
    return RegexCache::setOf(regex, options);
}

}  // namespace RegexLayer

// ---- low memory ----

void RXLLowMemoryWarningObserver::registerOnce() {
    // A static atomic flag rather than the cache's lock, since this runs inside the RegexCache
    // constructor while cache() is still being built.
    static std::atomic<bool> registered{false};
    bool expected = false;
    // compare_exchange_strong lets exactly one caller, on any thread, go on to add the observer.
    if (!registered.compare_exchange_strong(expected, true)) return;
    // Each memory-warning notification runs lowMemoryWarning.
    platform::NotificationCenter::defaultCenter().addObserver(
        kApplicationDidReceiveMemoryWarningNotification, nullptr,
        [](const platform::Notification&) { lowMemoryWarning(); });
}

void RXLLowMemoryWarningObserver::lowMemoryWarning() {
    RegexCache& shared = cache();
    // The lock is only tried: if another thread holds it, clearing is retried after 100 ms on the
    // current run loop instead of waiting.
    std::unique_lock<std::mutex> guard(shared.lock, std::try_to_lock);
    if (!guard.owns_lock()) {
        // The retry goes through the same try, so it keeps rescheduling every 100 ms until the
        // lock is free.
        platform::RunLoop::current().performAfterDelay(std::chrono::milliseconds(100),
                                                       [] { lowMemoryWarning(); });
        return;
    }
    // Clearing empties every record, so the next use of each pattern compiles it again.
    shared.clearAll();
}
