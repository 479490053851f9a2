// Costs of the feedback client's inbox path: parsing a reply ping of about 1 MB (goal: 50 MB/s or
// more), writing it back, and replacing the inbox on disk with 200 issues of 10 comments each
// (goal: under 50 ms).
#include "feedback/FCIssueStore.h"
#include "feedback/JsonCoding.h"
#include "feedback/JsonParser.h"
#include "feedback/JsonWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using platform::Value;

namespace {

// A reply ping as the tracker sends it: issues with their threads, texts with a few escapes and
// accents, dates in milliseconds.
Value pingReply(int issues, int commentsPerIssue) {
    // Each issue gets commentsPerIssue comments that alternate by parity. Even c gives
    // "trackerconnectuser" with systemUser true, and odd c gives "support" with systemUser false.
    // A comment's date is offset by i * 1000 + c, so dates stay distinct while commentsPerIssue is
    // at most 1000. The uuid suffix uses i * 100 + c, so it stays distinct while commentsPerIssue
    // is at most 100.
    Value::Array list;
    for (int i = 0; i < issues; ++i) {
        Value::Array comments;
        for (int c = 0; c < commentsPerIssue; ++c) {
            comments.emplace_back(Value::Dictionary{
                {"username", c % 2 ? "support" : "trackerconnectuser"},
                {"systemUser", c % 2 == 0},
                {"text",
                 "Thanks for the report about the \"fluid ounce\" factor. We changed the conversion table "
                 "and the next version will carry the fix.\nR\xC3\xA9ponse n\xC2\xB0 " +
                     std::to_string(c)},
                {"date", 1300000000000LL + i * 1000 + c},
                {"uuid", "fc-0C7B1F2E-9A3D-4B5C-8D6E-" + std::to_string(100000000000LL + i * 100 + c)},
            });
        }
        // hasUpdates is true for every third issue (i = 0, 3, 6, ...). The comment array is moved
        // in and is not used again afterwards.
        list.emplace_back(Value::Dictionary{
            {"key", "QAX-" + std::to_string(i)},
            {"uuid", "fc-0C7B1F2E-9A3D-4B5C-8D6E-" + std::to_string(200000000000LL + i)},
            {"status", "Open"},
            {"summary", "Wrong result for a volume conversion"},
            {"description",
             "Converting 3 cups to millilitres gives a result that differs from the one printed "
             "on the measuring cup."},
            {"dateCreated", 1290000000000LL + i},
            {"dateUpdated", 1300000000000LL + i},
            {"hasUpdates", i % 3 == 0},
            {"comments", std::move(comments)},
        });
    }
    // The top level is a dictionary holding sinceMillis beside the issue list.
    return Value(
        Value::Dictionary{{"sinceMillis", 1300000000999LL}, {"issuesWithComments", std::move(list)}});
}

// The text is built once, on the first call, because it is a function-local static, so neither
// benchmark times the serialization. The result is dereferenced, so serialization must succeed.
// 640 issues of 5 comments give 3,200 comments in the text.
const std::string& megabyteReply() {
    static const std::string text = *JSONRepresentation(pingReply(640, 5));
    return text;
}

void BM_ParsePingReply(benchmark::State& state) {
    const std::string& text = megabyteReply();
    for (auto _ : state) {
        // A new parser each iteration keeps any parser state from carrying into the next run.
        JsonParser parser;
        benchmark::DoNotOptimize(parser.objectWithString(text));
    }
    // The bytes reported per iteration are the text's length, so the library reports throughput in
    // bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParsePingReply)->Unit(benchmark::kMillisecond);

void BM_WritePingReply(benchmark::State& state) {
    // The value written is the parsed form of the shared text, not the built value. The byte count
    // below therefore reuses that text's size.
    Value reply = *JSONValue(megabyteReply());
    for (auto _ : state) {
        JsonWriter writer;
        benchmark::DoNotOptimize(writer.stringWithObject(reply));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * megabyteReply().size()));
}
BENCHMARK(BM_WritePingReply)->Unit(benchmark::kMillisecond);

void BM_ReplaceInbox(benchmark::State& state) {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
    // passed.
    std::string folder = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        // The inner scope destroys the store before remove_all deletes the folder holding its
        // database.
        auto store = FCIssueStore::storeAtPath(std::filesystem::path(folder) / "issues.db");
        Value reply = pingReply(200, 10);
        for (auto _ : state) {
            // Every iteration applies the same reply of 200 issues × 10 comments, which is 2,000
            // comments.
            if (!store->updateWithData(reply)) state.SkipWithError("update failed");
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReplaceInbox)->Unit(benchmark::kMillisecond);

}  // namespace
