/*
 * Checks the feedback model types: issues and comments read from dictionaries whose keys match
 * without regard to case, placeholder texts for missing fields, millisecond timestamps turned into
 * whole-second dates, an issue parsed from JSON text under a given request id, and queue items
 * archived to bytes and read back. The helper at builds expected dates from any chrono span.
 * Archives whose fields have the wrong types still read as an item with empty fields. Top-level
 * values that are not dictionaries, unparseable bytes, empty input and input past kMaxFileBytes
 * yield no item.
 */
#include "feedback/FCAttachmentItem.h"
#include "feedback/FCComment.h"
#include "feedback/FCIssue.h"
#include "feedback/FCQueueItem.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using platform::Value;
using namespace std::chrono;

namespace {

// Converts with duration_cast, which truncates toward zero when the date's unit is coarser than a
// millisecond, so an expected date is built the same way whatever unit it is written in.
Value::Date at(milliseconds ms) {
    return Value::Date(duration_cast<Value::Date::duration>(ms));
}

TEST(FCModel, IssueKeysAreReadWithoutRegardToCase) {
    // The keys are spelled "Summary", "KEY" and "Uuid", and each still fills its field. "title" is
    // given too, but it loses to the summary.
    FCIssue issue(Value::Dictionary{{"Summary", "Wrong factor"},
                                    {"DateUpdated", 1234567},
                                    {"KEY", "QAX-7"},
                                    {"hasUpdates", true},
                                    {"Uuid", "fc-1"},
                                    {"title", "ignored while a summary exists"}});
    EXPECT_EQ(issue.summary(), "Wrong factor");
    // 1234567 ms is 1234.567 s, and the 567 ms are dropped.
    EXPECT_EQ(issue.dateUpdated(), at(seconds(1234)));
    EXPECT_EQ(issue.key(), "QAX-7");
    EXPECT_TRUE(issue.hasUpdates());
    EXPECT_EQ(issue.requestId(), "fc-1");

    // A title is read as the summary only when no summary key is present.
    EXPECT_EQ(FCIssue(Value::Dictionary{{"Title", "From the title"}}).summary(), "From the title");
    EXPECT_EQ(FCIssue(Value::Dictionary{{"key", 42}}).key(), "42");  // a number keeps its text
}

TEST(FCModel, EmptyDictionaryGivesTheDefaults) {
    // An empty dictionary gives a placeholder text for each string field, false for flags, the
    // default date, no request id and no latest comment.
    FCIssue issue(Value::Dictionary{});
    EXPECT_EQ(issue.key(), "(no issue key)");
    EXPECT_EQ(issue.status(), "(no status)");
    EXPECT_EQ(issue.summary(), "(no summary)");
    EXPECT_EQ(issue.description(), "(no description)");
    EXPECT_FALSE(issue.hasUpdates());
    EXPECT_EQ(issue.dateCreated(), Value::Date());
    EXPECT_EQ(issue.dateUpdated(), Value::Date());
    EXPECT_EQ(issue.requestId(), std::nullopt);
    EXPECT_EQ(issue.latestComment(), nullptr);

    FCComment comment = FCComment::newCommentFromDict({});
    EXPECT_EQ(comment.author(), "(no author)");
    EXPECT_EQ(comment.body(), "(no body)");
    EXPECT_EQ(comment.date(), Value::Date());
    EXPECT_FALSE(comment.systemUser());
    EXPECT_EQ(comment.requestId(), std::nullopt);

    // These keys are a mix of capitalised and lower-case spellings. A date of 2500 ms reads as 2
    // s.
    FCComment mine = FCComment::newCommentFromDict({{"UserName", "trackerconnectuser"},
                                                    {"Text", "Thanks"},
                                                    {"SystemUser", true},
                                                    {"date", 2500},
                                                    {"uuid", "u"}});
    EXPECT_EQ(mine.author(), "trackerconnectuser");
    EXPECT_EQ(mine.body(), "Thanks");
    EXPECT_TRUE(mine.systemUser());
    EXPECT_EQ(mine.date(), at(seconds(2)));
    EXPECT_EQ(mine.requestId(), "u");
}

TEST(FCModel, MillisecondsBecomeWholeSeconds) {
    // Numbers, numeric strings and doubles are all accepted. Missing, non-numeric, NaN and
    // out-of-range values all give the default date rather than a wrapped one.
    const std::vector<std::pair<Value, Value::Date>> toDates = {
        {Value(1234567), at(seconds(1234))},
        {Value(1999.9), at(seconds(1))},
        {Value(-1500), at(seconds(-1))},  // the remainder is dropped towards zero
        {Value("1234567"), at(seconds(1234))},
        {Value(), Value::Date()},
        {Value("soon"), Value::Date()},
        {Value(std::nan("")), Value::Date()},
        {Value(1e19), Value::Date()},                   // beyond 64 bits
        {Value(9000000000000000000LL), Value::Date()},  // beyond the dates the clock can hold
    };
    for (const auto& [millis, date] : toDates) {
        // The input's description names the failing case in the test output.
        SCOPED_TRACE(millis.description());
        EXPECT_EQ(FCIssue::dateFromMillisSince1970(millis), date);
    }
    // The reverse conversion keeps milliseconds, so 1500 ms gives 1500.0 rather than a whole
    // second.
    EXPECT_EQ(FCComment::dateToMillisSince1970(at(milliseconds(1500))), 1500.0);
    FCIssue issue;
    // A date before 1970 comes back as a negative count: -250 ms gives -250.0.
    issue.setDateCreated(at(milliseconds(-250)));
    EXPECT_EQ(issue.dateCreatedLong(), -250.0);
}

TEST(FCModel, IssueFromJsonTakesTheRequestId) {
    FCIssue issue =
        FCIssue::issueWith("{\"key\":\"QAX-9\",\"status\":\"Open\",\"dateCreated\":5000}", "fc-abc");
    EXPECT_EQ(issue.key(), "QAX-9");
    EXPECT_EQ(issue.status(), "Open");
    EXPECT_EQ(issue.dateCreated(), at(seconds(5)));
    EXPECT_EQ(issue.requestId(), "fc-abc");
    // Even when the text does not parse, the issue keeps the request id it was given, and its
    // other fields fall back to their placeholders.
    FCIssue broken = FCIssue::issueWith("not json", "fc-def");
    EXPECT_EQ(broken.key(), "(no issue key)");
    EXPECT_EQ(broken.requestId(), "fc-def");
}

TEST(FCModel, QueueItemArchiveRoundTrips) {
    // The attachments cover data with a zero byte in it, empty data, and a missing file name, so
    // each of these must survive the round trip.
    std::vector<FCAttachmentItem> parts = {
        FCAttachmentItem("issue", {'{', '}'}, FCAttachmentItem::kIssue, "application/json", "issue.json"),
        FCAttachmentItem("screenshot", {0x89, 'P', 'N', 'G', 0}, FCAttachmentItem::kImage, "image/png",
                         "screenshot-%d.png"),
        FCAttachmentItem("extra", {}, FCAttachmentItem::kPayload, "text/plain", std::nullopt),
    };
    std::string id = FCQueueItem::generateUniqueId();
    EXPECT_EQ(id.rfind("fc-", 0), 0u);
    // The 39 characters are the 3 of the prefix plus 36.
    EXPECT_EQ(id.size(), 39u);
    // One pass with an issue key (a reply) and one without (a new issue), so an absent key must
    // also come back absent.
    for (std::optional<std::string> key :
         {std::optional<std::string>("QAX-3"), std::optional<std::string>()}) {
        FCQueueItem item(id, key ? "REPLY" : "CREATE", parts, key);
        const auto bytes = item.archive();
        ASSERT_TRUE(bytes);
        auto back = FCQueueItem::fromArchive(*bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->uuid(), id);
        EXPECT_EQ(back->type(), item.type());
        EXPECT_EQ(back->originalIssueKey(), key);
        EXPECT_EQ(back->attachments(), parts);
    }
}

TEST(FCModel, ArchivesOfTheWrongShapeReadAsEmptyFields) {
    // Each field has the wrong type. A numeric uuid reads as "", an array key as no key, and a
    // non-dictionary attachment is dropped. The other attachment gets type 0 from the string "5"
    // and empty data from the text.
    Value archive(Value::Dictionary{
        {"itemUuid", 17},
        {"type", "CREATE"},
        {"attachments",
         Value::Array{"not an item", Value::Dictionary{{"name", "n"}, {"type", "5"}, {"data", "text"}}}},
        {"originalIssueKey", Value::Array{}},
    });
    const auto bytes = platform::serializePropertyList(archive, platform::PlistFormat::Binary);
    ASSERT_TRUE(bytes);
    auto item = FCQueueItem::fromArchive(*bytes);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->uuid(), "");
    EXPECT_EQ(item->type(), "CREATE");
    EXPECT_EQ(item->originalIssueKey(), std::nullopt);
    ASSERT_EQ(item->attachments().size(), 1u);
    EXPECT_EQ(item->attachments()[0], FCAttachmentItem("n", {}, 0, "", std::nullopt));

    // A well-formed property list whose top level is an array is refused.
    EXPECT_FALSE(FCQueueItem::fromArchive(
        *platform::serializePropertyList(Value(Value::Array{1}), platform::PlistFormat::Xml)));
    EXPECT_FALSE(FCQueueItem::fromArchive("garbage"));
    EXPECT_FALSE(FCQueueItem::fromArchive(""));
    // Past what one item may hold: refused before anything is built of it.
    EXPECT_FALSE(FCQueueItem::fromArchive(std::string(FCQueueItem::kMaxFileBytes + 1, ' ')));
}

}  // namespace
