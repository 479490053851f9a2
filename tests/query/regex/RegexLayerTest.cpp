// The regular-expression layer: its operations, its errors and exceptions, and its shared cache.
#include "query/regex/RegexLayer.h"

#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace RegexLayer;

namespace {

// Narrows each UTF-16 unit to one char, which gives readable failure messages only because every
// test string here is ASCII.
std::string utf8(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}  // ASCII in these tests

// Runs fn and returns a copy of the RXLException it throws; any other exception type passes
// through to gtest uncaught.
template <class Fn>
RXLException thrown(Fn fn) {
    try {
        fn();
    } catch (const RXLException& exception) {
        return exception;
    }
    // When fn returns normally, a non-fatal failure is recorded and an empty exception is
    // returned, so the caller's checks on name or reason fail instead of crashing.
    ADD_FAILURE() << "nothing was thrown";
    return RXLException("", "");
}

// A single pattern removes any run of whitespace on either side of a slash. Text without a slash,
// or an empty text, comes back unchanged, and an empty text gives an empty string rather than
// nullopt.
TEST(RegexLayerTest, EditorCollapsesSpacesAroundSlash) {
    struct Case {
        std::u16string text, expected;
    } cases[] = {
        {u"3 km / h", u"3 km/h"}, {u"10 m  /s in km   /   h", u"10 m/s in km/h"},
        {u"5 kg", u"5 kg"},       {u"", u""},
        {u"a/b", u"a/b"},
    };
    for (const Case& c : cases) {
        // For "10 m  /s in km   /   h", the first match is the two spaces plus the slash and the
        // second is the slash with its three spaces on each side. Each match becomes a bare "/".
        EXPECT_EQ(stringByReplacingOccurrencesOfRegex(c.text, u"\\s*/\\s*", u"/"), c.expected)
            << utf8(c.text);
    }
    // The std::string overload does the same work on UTF-8 input and leaves the non-ASCII bytes
    // around the match as they were.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex(std::string("1 \xC3\xA9t\xC3\xA9 / an"), "\\s*/\\s*", "/"),
              std::string("1 \xC3\xA9t\xC3\xA9/an"));
}

TEST(RegexLayerTest, CaptureCountAndCompileErrors) {
    // Two groups give 2, and a pattern that does not compile gives -1 rather than throwing.
    EXPECT_EQ(captureCountForRegex(u"(\\d+)\\s*(\\w+)"), 2);
    EXPECT_EQ(captureCountForRegex(u"("), -1);
    EXPECT_FALSE(isRegexValid(u"[a-"));
    EXPECT_TRUE(isRegexValid(u"a|b"));

    RXLError error;
    // The second argument is the options value; 0 asks for none.
    EXPECT_EQ(captureCountForRegex(u"ab(", 0, &error), -1);
    EXPECT_EQ(error.domain, "RXLICURegexErrorDomain");
    EXPECT_NE(error.code, 0);
    EXPECT_EQ(error.localizedDescription(), "There was an error compiling the regular expression.");
    // userInfo carries the failing pattern and the same numeric code as error.code, so a caller
    // can report both.
    EXPECT_EQ(error.userInfo["RXLICURegexRegex"], platform::Value("ab("));
    EXPECT_EQ(error.userInfo["RXLICURegexErrorCode"], platform::Value(error.code));
    EXPECT_TRUE(error.userInfo["RXLICURegexErrorName"].isString());
    EXPECT_NE(error.localizedFailureReason().find("occurred"), std::string::npos);

    // A pattern that does not compile answers "nothing" everywhere and the error says why.
    RXLError matchError;
    // The arguments are subject, pattern, options, range, capture and error. A compile failure
    // makes the result not found and fills the error just as captureCountForRegex does.
    EXPECT_FALSE(rangeOfRegex(u"abc", u"(", 0, RXLWholeRange, 0, &matchError).found());
    EXPECT_EQ(matchError.domain, "RXLICURegexErrorDomain");
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex(u"abc", u"(", u"x"), std::nullopt);
    EXPECT_TRUE(componentsSeparatedByRegex(u"abc", u"(").empty());
}

// A leading separator yields an empty first piece, a trailing one yields no empty last piece, and
// an empty subject yields no pieces at all. A pattern that matches the empty string splits between
// code points, never between the two halves of a surrogate pair.
TEST(RegexLayerTest, SplittingKeepsEmptyPiecesBetweenMatchesOnly) {
    struct Case {
        std::u16string text, regex;
        Strings expected;
    } cases[] = {
        {u"a,b,,c", u",", {u"a", u"b", u"", u"c"}},
        {u",a", u",", {u"", u"a"}},
        {u"a,", u",", {u"a"}},
        {u"abc", u",", {u"abc"}},
        {u"", u",", {}},
        {u"ab", u"x*", {u"a", u"b"}},
        {u"a\U0001F600b", u"x*", {u"a", u"\U0001F600", u"b"}},  // never inside a surrogate pair
        {u"a1b2c", u"(\\d)", {u"a", u"1", u"b", u"2", u"c"}},   // captures follow each piece
    };
    for (const Case& c : cases)
        EXPECT_EQ(componentsSeparatedByRegex(c.text, c.regex), c.expected)
            << utf8(c.text) << " / " << utf8(c.regex);
    // Range {2,3} covers "b,c" in "a,b,c,d", so only that span is split and "a" and "d" are left
    // out.
    EXPECT_EQ(componentsSeparatedByRegex(u"a,b,c,d", u",", RXLRange{2, 3}), (Strings{u"b", u"c"}));
}

TEST(RegexLayerTest, MatchesAndCaptures) {
    const std::u16string text = u"3 ft 4 in, 12 cm";
    // "3 ft" starts at 0 with length 4. Capture 1, the unit "ft", is at {2,2}.
    EXPECT_EQ(rangeOfRegex(text, u"\\d+ (\\w+)"), (RXLRange{0, 4}));
    EXPECT_EQ(rangeOfRegex(text, u"\\d+ (\\w+)", 1L), (RXLRange{2, 2}));
    // Range {5,11} starts at the '4', so the first digit run found is {5,1} even though "3" comes
    // earlier in the text.
    EXPECT_EQ(rangeOfRegex(text, u"\\d+", RXLRange{5, 11}), (RXLRange{5, 1}));
    EXPECT_EQ(rangeOfRegex(text, u"km"), RXLNotFoundRange);
    EXPECT_TRUE(isMatchedByRegex(text, u"cm$"));
    // Range {0,9} ends after "in", so $ is tested there and "cm" cannot match.
    EXPECT_FALSE(isMatchedByRegex(text, u"cm$", RXLRange{0, 9}));  // the range's end anchors $
    EXPECT_EQ(stringByMatching(text, u"(\\d+) cm", 1L), u"12");
    EXPECT_EQ(stringByMatching(text, u"yd"), std::nullopt);

    EXPECT_EQ(componentsMatchedByRegex(text, u"\\d+"), (Strings{u"3", u"4", u"12"}));
    EXPECT_EQ(componentsMatchedByRegex(text, u"(\\d+) (\\w+)", 2L), (Strings{u"ft", u"in", u"cm"}));
    EXPECT_EQ(captureComponentsMatchedByRegex(text, u"(\\d+) (\\w+)"), (Strings{u"3 ft", u"3", u"ft"}));
    // A group that takes no part gives the empty string.
    EXPECT_EQ(arrayOfCaptureComponentsMatchedByRegex(u"a1 b", u"([a-z])(\\d)?"),
              (std::vector<Strings>{{u"a1", u"a", u"1"}, {u"b", u"b", u""}}));
    // x* matches empty at each of the three positions of "ab", so three empty strings come back.
    EXPECT_EQ(componentsMatchedByRegex(u"ab", u"x*").size(), 3u);  // empty matches at 0, 1 and 2

    // Only the first match is used. Each key maps to the text of its capture number.
    EXPECT_EQ(dictionaryByMatchingRegex(text, u"(\\d+) (\\w+)", {{u"value", 1}, {u"unit", 2}}),
              (Dictionary{{u"value", u"3"}, {u"unit", u"ft"}}));
    const std::vector<Dictionary> all =
        arrayOfDictionariesByMatchingRegex(text, u"(\\d+) (\\w+)", {{u"unit", 2}});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].at(u"unit"), u"cm");
    const std::u16string keys[] = {u"whole", u"value"};
    const long captures[] = {0, 1};
    // This form takes parallel arrays: keys[k] is paired with captures[k] for k below the count 2,
    // and capture 0 is the whole match.
    EXPECT_EQ(dictionaryByMatchingRegex(text, u"(\\d+) cm", 0, RXLWholeRange, nullptr, keys, captures, 2),
              (Dictionary{{u"whole", u"12 cm"}, {u"value", u"12"}}));
    // With no match, the result is an empty dictionary rather than one with empty values.
    EXPECT_TRUE(dictionaryByMatchingRegex(text, u"(\\d+) yd", {{u"value", 1}}).empty());
}

// Successive searches of one cached expression take the continuation path; a fresh scan must agree.
TEST(RegexLayerTest, StepwiseSearchAgreesWithCollectedMatches) {
    // The patterns include ones that can match empty (\w*, b*), so they exercise the zero-length
    // cases.
    const std::u16string text = u"1 a 22 bb 333 ccc  4444";
    for (const std::u16string regex : {u"\\d+", u"\\w*", u"b*", u"\\s+"}) {
        std::vector<RXLRange> stepwise;
        std::size_t at = 0;
        // The <= lets a final empty match at the very end be found. Because at never exceeds size,
        // text.size() - at cannot wrap.
        while (at <= text.size()) {
            const RXLRange match = rangeOfRegex(text, regex, RXLRange{at, text.size() - at});
            if (!match.found()) break;
            stepwise.push_back(match);
            // After an empty match the next search starts one unit later. For example, an empty
            // match at {1,0} moves at to 2; without that step the loop would find the same match
            // forever.
            at = match.end() + (match.length == 0 ? 1 : 0);
        }
        std::vector<RXLRange> enumerated;
        // Only ranges[0], the whole match, is compared, so stepwise and enumerated searches must
        // agree match by match, including every empty match.
        enumerateStringsMatchedByRegex(
            text, regex, [&](long, auto, auto ranges, bool&) { enumerated.push_back(ranges[0]); });
        EXPECT_EQ(stepwise, enumerated) << utf8(regex);
        EXPECT_EQ(componentsMatchedByRegex(text, regex).size(), stepwise.size()) << utf8(regex);
    }
}

TEST(RegexLayerTest, ReplacingWithTemplates) {
    // In "3 ft 4 in", each "$2=$1" swaps the groups, so "3 ft" becomes "ft=3".
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex(u"3 ft 4 in", u"(\\d+) (\\w+)", u"$2=$1"), u"ft=3 in=4");
    // Only the range is searched; the text around it is kept.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex(u"a-a-a-a", u"a", u"b", RXLRange{2, 3}), u"a-b-b-a");
    // An output far larger than the first estimate is measured and made again.
    const std::u16string many(300, u'x');
    // Each of the 300 one-unit matches grows to 40 units, giving 12000 units in all.
    const std::u16string longTemplate(40, u'y');
    const std::optional<std::u16string> grown = stringByReplacingOccurrencesOfRegex(many, u"x", longTemplate);
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->size(), 300u * 40u);

    std::u16string receiver = u"1 , 2 ,3";
    // The return value counts replacements: " , " and " ," make 2, and the receiver is rewritten
    // in place.
    EXPECT_EQ(replaceOccurrencesOfRegex(receiver, u"\\s*,\\s*", u","), 2u);
    EXPECT_EQ(receiver, u"1,2,3");
    // With no match the count is 0 and the receiver is left as it was.
    EXPECT_EQ(replaceOccurrencesOfRegex(receiver, u";", u","), 0u);
    EXPECT_EQ(receiver, u"1,2,3");

    // "(b)" has one group, so "$7" names a group that does not exist. That is an exception, not a
    // nullopt result like a bad pattern gives.
    const RXLException bad = thrown([] { stringByReplacingOccurrencesOfRegex(u"abc", u"(b)", u"$7"); });
    EXPECT_EQ(bad.name(), "RXLICURegexException");
    EXPECT_NE(bad.reason().find("ICU regular expression error #"), std::string::npos);
    EXPECT_EQ(bad.userInfo()["RXLICURegexReplacementString"], platform::Value("$7"));
}

TEST(RegexLayerTest, RefusedArguments) {
    // Range {1,3} ends at 4, past the three-unit subject.
    const RXLException range = thrown([] { rangeOfRegex(u"abc", u"b", RXLRange{1, 3}); });
    EXPECT_EQ(range.name(), "NSRangeException");
    EXPECT_EQ(range.reason(),
              "*** -[NSString rangeOfRegex:options:inRange:capture:error:]: Range or index out of bounds.");
    // A location of 4 is out of bounds even with length 0, because it lies past the subject's end
    // at 3.
    EXPECT_EQ(thrown([] {
                  componentsSeparatedByRegex(u"abc", u"b", RXLRange{4, 0});
              }).name(),
              "NSRangeException");

    // Capture 2 is refused because "(b)" has only capture 1.
    const RXLException capture = thrown([] { rangeOfRegex(u"abc", u"(b)", 2L); });
    EXPECT_EQ(capture.name(), "NSInvalidArgumentException");
    EXPECT_NE(capture.reason().find("The capture argument is not valid."), std::string::npos);
    // The message names the failing key and its place among the keys: 'bad' is the second of two.
    const RXLException keyed = thrown([] {
        dictionaryByMatchingRegex(u"abc", u"(b)", {{u"k", 1}, {u"bad", 3}});
    });
    EXPECT_NE(keyed.reason().find("The capture argument 3 (capture 2 of 2) for key 'bad' is not valid."),
              std::string::npos);

    auto noop = [](long, auto, auto, bool&) {};
    // Each of these option values is refused with the same exception before any matching is done.
    for (RXLRegexEnumerationOptions options : {512u | 2048u, 1024u, 1u, 4096u}) {
        const RXLException invalid = thrown(
            [&] { enumerateStringsMatchedByRegex(u"abc", u"b", 0, RXLWholeRange, nullptr, options, noop); });
        EXPECT_EQ(invalid.name(), "NSInvalidArgumentException") << options;
        EXPECT_NE(invalid.reason().find("The RXLRegexEnumerationOptions argument is not valid."),
                  std::string::npos);
    }
    // The cache lock is free again after each refusal.
    EXPECT_TRUE(isMatchedByRegex(u"abc", u"b"));
}

// For each match, r[1] is the digit's range. In "3 ft, 4 in; 5 cm" the digits sit at 0, 6 and 12,
// each one unit long.
TEST(RegexLayerTest, BlockEnumeration) {
    const std::u16string text = u"3 ft, 4 in; 5 cm";
    std::vector<std::u16string> units;
    std::vector<RXLRange> ranges;
    EXPECT_TRUE(
        enumerateStringsMatchedByRegex(text, u"(\\d) (\\w+)", [&](long count, auto strings, auto r, bool&) {
            EXPECT_EQ(count, 2);
            units.emplace_back(strings[2]);
            ranges.push_back(r[1]);
            // The block may use the layer, on the very same text, without deadlock.
            EXPECT_EQ(componentsMatchedByRegex(text, u"\\d").size(), 3u);
            EXPECT_TRUE(isMatchedByRegex(strings[0], u"^\\d"));
        }));
    EXPECT_EQ(units, (std::vector<std::u16string>{u"ft", u"in", u"cm"}));
    EXPECT_EQ(ranges, (std::vector<RXLRange>{{0, 1}, {6, 1}, {12, 1}}));

    std::vector<std::u16string> pieces;
    // The separators are ", " and "; ", so the block sees the three measurements without their
    // punctuation.
    enumerateStringsSeparatedByRegex(
        text, u"[,;] ", [&](long, auto strings, auto, bool&) { pieces.emplace_back(strings[0]); });
    EXPECT_EQ(pieces, (std::vector<std::u16string>{u"3 ft", u"4 in", u"5 cm"}));

    std::size_t calls = 0;
    // With this option the block gets no strings but still gets ranges. Setting stop on the second
    // call ends the enumeration, so the third digit is never visited.
    enumerateStringsMatchedByRegex(text, u"\\d", 0, RXLWholeRange, nullptr,
                                   RXLRegexEnumerationCapturedStringsNotRequired,
                                   [&](long, auto strings, auto r, bool& stop) {
                                       EXPECT_TRUE(strings.empty());
                                       EXPECT_EQ(r[0].length, 1u);
                                       stop = ++calls == 2;
                                   });
    EXPECT_EQ(calls, 2u);

    // The block's return value replaces each match, so the unit and the number trade places in
    // every measurement.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex(text, u"(\\d) (\\w+)",
                                                  [](long, auto strings, auto, bool&) {
                                                      return std::u16string(strings[2]) + u"=" +
                                                             std::u16string(strings[1]);
                                                  }),
              u"ft=3, in=4; cm=5");
    std::u16string receiver = text;
    // Stopping inside the first call leaves only the first digit replaced, and the count reports
    // 1.
    EXPECT_EQ(replaceOccurrencesOfRegex(receiver, u"\\d", 0, RXLWholeRange, nullptr,
                                        RXLRegexEnumerationBlockOwnsReplacement,
                                        [](long, auto, auto, bool& stop) {
                                            stop = true;
                                            return std::u16string(u"#");
                                        }),
              1u);
    EXPECT_EQ(receiver, u"# ft, 4 in; 5 cm");
    EXPECT_FALSE(enumerateStringsMatchedByRegex(text, u"(", [](long, auto, auto, bool&) {}));
}

// Patterns of one set: four fill it; the fifth takes the way used least recently, nothing else.
TEST(RegexLayerTest, NewPatternEvictsOnlyTheLeastRecentlyUsedOfItsSet) {
    // The cache is emptied first so that records from earlier tests do not fill set 7 before the
    // test starts.
    clearStringCache();
    std::vector<std::u16string> sameSet;
    std::vector<std::u16string> others;
    // Patterns "p<i>\d*" are generated until five land in set 7 and twenty land elsewhere. Which
    // set a pattern lands in is read from cacheSetForTesting, not assumed.
    for (int i = 0; sameSet.size() < 5 || others.size() < 20; ++i) {
        const std::string digits = std::to_string(i);
        const std::u16string regex = u"p" + std::u16string(digits.begin(), digits.end()) + u"\\d*";
        if (cacheSetForTesting(regex, 0) == 7) {
            if (sameSet.size() < 5) sameSet.push_back(regex);
        } else if (others.size() < 20) {
            others.push_back(regex);
        }
    }
    auto othersCached = [&] {
        int count = 0;
        // The bool from isCachedForTesting adds as 0 or 1.
        for (const auto& regex : others) count += isCachedForTesting(regex, 0);
        return count;
    };
    // Compiling each pattern records it in the cache.
    for (const auto& regex : others) ASSERT_GE(captureCountForRegex(regex), 0);
    // The count is taken after loading, because two of the others can share a set and evict one
    // another, so it may be below 20.
    const int othersBefore = othersCached();
    for (int i = 0; i < 4; ++i) ASSERT_GE(captureCountForRegex(sameSet[i]), 0);
    // Touch 0, 2, 3 again: 1 is now the least recently used.
    for (int i : {0, 2, 3}) isMatchedByRegex(u"x", sameSet[i]);
    // The fifth pattern of a set already holding four has to evict one record.
    ASSERT_GE(captureCountForRegex(sameSet[4]), 0);

    EXPECT_FALSE(isCachedForTesting(sameSet[1], 0));
    for (int i : {0, 2, 3, 4}) EXPECT_TRUE(isCachedForTesting(sameSet[i], 0)) << i;
    // Eviction stays within set 7, so patterns in every other set keep their records.
    EXPECT_EQ(othersCached(), othersBefore);
    // Same pattern, other options: a record of its own.
    EXPECT_EQ(captureCountForRegex(u"(a)", 2), 1);
    EXPECT_TRUE(isCachedForTesting(u"(a)", 2));
    EXPECT_FALSE(isCachedForTesting(u"(a)", 4));
}

TEST(RegexLayerTest, MemoryWarningEmptiesTheCache) {
    ASSERT_EQ(captureCountForRegex(u"(kept)"), 1);
    ASSERT_TRUE(isCachedForTesting(u"(kept)", 0));
    // Posting this notification empties the cache synchronously: the next line already finds the
    // record gone.
    platform::NotificationCenter::defaultCenter().post(kApplicationDidReceiveMemoryWarningNotification);
    EXPECT_FALSE(isCachedForTesting(u"(kept)", 0));
    // A pattern evicted this way is compiled again on demand and answers as before.
    EXPECT_EQ(stringByMatching(u"we kept it", u"(kept)", 1L), u"kept");
}

// Eight threads share the cache with more patterns than it holds, each checking every answer.
TEST(RegexLayerTest, CacheUnderEightThreads) {
    struct Job {
        std::u16string regex, subject, replaced;
        std::size_t matches;
    };
    std::vector<Job> jobs;
    for (int i = 0; i < 80; ++i) {
        const std::u16string digit(1, char16_t(u'0' + i % 10));
        const std::u16string regex =
            u"(" + digit + u")\\s*/\\s*(\\w{" + std::u16string(1, char16_t(u'1' + i / 10)) + u"})";
        std::u16string subject;
        for (int k = 0; k <= i % 5; ++k)
            subject += digit + u" / " + std::u16string(std::size_t(1 + i / 10), u'k') + u" ";
        std::u16string replaced;
        for (int k = 0; k <= i % 5; ++k)
            replaced += std::u16string(std::size_t(1 + i / 10), u'k') + u"|" + digit + u" ";
        jobs.push_back({regex, subject, replaced, std::size_t(i % 5 + 1)});
    }
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    // Each thread writes only its own failures slot, so the counters need no locking.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                // The stride of 1 to 3 and the offset t*7 make the threads reach jobs in different
                // orders and mixes.
                for (std::size_t j = 0; j < jobs.size(); j += 1 + (t + round) % 3) {
                    const Job& job = jobs[(j + std::size_t(t) * 7) % jobs.size()];
                    failures[t] += componentsMatchedByRegex(job.subject, job.regex).size() != job.matches;
                    failures[t] +=
                        stringByReplacingOccurrencesOfRegex(job.subject, job.regex, u"$2|$1") != job.replaced;
                    // Every tenth round also enumerates. Capture 1 is always a single digit, so
                    // any other length counts as a failure.
                    if (round % 10 == 0)
                        enumerateStringsMatchedByRegex(
                            job.subject, job.regex,
                            [&](long, auto strings, auto, bool&) { failures[t] += strings[1].size() != 1; });
                }
                // Thread 0 empties the cache on rounds 0, 13, 26 and 39 while the other threads
                // are using it.
                if (t == 0 && round % 13 == 0) clearStringCache();
            }
        });
    }
    // All threads are joined before their counters are read.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
