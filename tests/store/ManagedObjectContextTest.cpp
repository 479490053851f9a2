#include "platform/Assert.h"
#include "store/ManagedObjectContext.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;

namespace {

EntityDescription sample() {
    return {"Sample",
            {{"name", AttributeType::String, true},
             {"when", AttributeType::Date},
             {"amount", AttributeType::Decimal},
             {"count", AttributeType::Integer},
             {"flag", AttributeType::Boolean},
             {"bytes", AttributeType::Data}}};
}

class ManagedObjectContextTest : public ::testing::Test {
protected:
    std::unique_ptr<ManagedObjectContext> open(std::vector<EntityDescription> model = {sample()}) {
        Error error;
        auto context = ManagedObjectContext::open(path, std::move(model), &error);
        EXPECT_TRUE(context) << error.debugDescription();
        return context;
    }
    std::shared_ptr<ManagedObject> only(ManagedObjectContext& context, std::string_view attribute,
                                        const AttributeValue& value) {
        auto found = context.fetch("Sample", attribute, value);
        if (!found || found->size() != 1) return nullptr;
        return found->front();
    }

    testsupport::TempHome home;
    std::filesystem::path path = home.path() / "store.sqlite";
};

// What a file holds, read through a connection of the test's own.
struct FileSchema {
    int stamp = 0;  // the header's user version
    std::string journal;
    std::set<std::string> names;  // tables, indexes, and "table.column" for every column
};

FileSchema schemaOf(const std::filesystem::path& path) {
    FileSchema schema;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    auto each = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (sqlite3_step(statement) == SQLITE_ROW) row(statement);
        sqlite3_finalize(statement);
    };
    auto text = [](sqlite3_stmt* statement, int column) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
    };
    each("PRAGMA user_version", [&](sqlite3_stmt* s) { schema.stamp = sqlite3_column_int(s, 0); });
    each("PRAGMA journal_mode", [&](sqlite3_stmt* s) { schema.journal = text(s, 0); });
    each("SELECT s.name, c.name FROM sqlite_schema AS s LEFT JOIN pragma_table_info(s.name) AS c",
         [&](sqlite3_stmt* s) {
             schema.names.insert(text(s, 0));
             if (sqlite3_column_type(s, 1) != SQLITE_NULL) schema.names.insert(text(s, 0) + "." + text(s, 1));
         });
    sqlite3_close(db);
    return schema;
}

}  // namespace

// A file is stamped once its tables are made, and a later opening by the same model trusts the stamp
// and makes nothing; any change to the model that the tables are made from prepares the file again.
TEST_F(ManagedObjectContextTest, AFileIsPreparedOncePerModel) {
    const EntityDescription plain{"Sample", {{"name", AttributeType::String}}};
    struct Case {
        const char* change;
        std::vector<EntityDescription> model;
        const char* made;  // a name in FileSchema::names
        const char* drop;  // takes it away again
    };
    const std::vector<Case> cases = {
        {"uniqueness asked",
         {{"Sample", {{"name", AttributeType::String, true}}}},
         "Sample_name_unique",
         "DROP INDEX Sample_name_unique"},
        {"column added",
         {{"Sample", {{"name", AttributeType::String}, {"count", AttributeType::Integer}}}},
         "Sample.count",
         "ALTER TABLE Sample DROP COLUMN count"},
        {"entity added",
         {plain, {"Later", {{"label", AttributeType::String}}}},
         "Later.label",
         "DROP TABLE Later"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        std::filesystem::remove(path);
        open({plain}).reset();
        const FileSchema first = schemaOf(path);
        EXPECT_NE(first.stamp, 0);
        EXPECT_EQ(first.journal, "wal");
        EXPECT_TRUE(first.names.count("Sample.name"));
        EXPECT_FALSE(first.names.count(c.made));

        open(c.model).reset();
        const FileSchema changed = schemaOf(path);
        EXPECT_TRUE(changed.names.count(c.made));
        EXPECT_NE(changed.stamp, first.stamp);

        // Taken away behind the model's back: the stamp vouches for the file, so nothing is made again
        // until another model has prepared it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, c.drop, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
        open(c.model).reset();
        EXPECT_FALSE(schemaOf(path).names.count(c.made));
        open({plain}).reset();
        open(c.model).reset();
        EXPECT_TRUE(schemaOf(path).names.count(c.made));
    }
}

// A store made empty is known to hold no row until a save: its fetches answer what this context
// holds unsaved, and a row another context saves since is found all the same, then and after a reopen.
TEST_F(ManagedObjectContextTest, AStoreMadeEmptyIsReadAsEmptyUntilAnyContextSaves) {
    auto reading = open();
    auto saving = open();
    EXPECT_TRUE(reading->fetch("Sample", "name", std::string("x"))->empty());
    auto unsaved = reading->insertNewObject("Sample");
    unsaved->setValueForKey("name", std::string("mine"));
    EXPECT_EQ(only(*reading, "name", std::string("mine")), unsaved);
    EXPECT_EQ(schemaOf(path).stamp % 2, 1);

    saving->insertNewObject("Sample")->setValueForKey("name", std::string("x"));
    ASSERT_TRUE(saving->save());
    EXPECT_EQ(schemaOf(path).stamp % 2, 0);
    EXPECT_TRUE(only(*reading, "name", std::string("x")));
    ASSERT_TRUE(reading->save());
    reading.reset();
    saving.reset();
    auto reopened = open();
    for (const char* name : {"x", "mine"}) EXPECT_TRUE(only(*reopened, "name", std::string(name))) << name;
}

// A store never saved to is read as a file: opening it and fetching from it leave no write-ahead log
// beside it. A save by another context shows all the same, while it waits in that context's log and
// once it has reached the file.
TEST_F(ManagedObjectContextTest, AStoreNeverSavedToIsReadWithoutAConnection) {
    open().reset();
    const std::filesystem::path log = path.string() + "-wal";
    ASSERT_FALSE(std::filesystem::exists(log));
    auto late = open();
    auto early = open();
    EXPECT_TRUE(late->fetch("Sample", "name", std::string("y"))->empty());
    EXPECT_TRUE(early->fetch("Sample", "name", std::string("y"))->empty());
    EXPECT_FALSE(std::filesystem::exists(log));

    auto saving = open();
    saving->insertNewObject("Sample")->setValueForKey("name", std::string("y"));
    ASSERT_TRUE(saving->save());
    EXPECT_TRUE(only(*early, "name", std::string("y")));  // from the log
    early.reset();
    saving.reset();
    ASSERT_FALSE(std::filesystem::exists(log));  // the last connection put the log into the file
    EXPECT_TRUE(only(*late, "name", std::string("y")));
}

// The database library keeps the log of a store beside the file that a link at its path leads to: a
// store opened through a link still finds a save waiting in that log (another process's, whose
// connection is open).
TEST_F(ManagedObjectContextTest, AStoreReachedThroughALinkFindsASaveWaitingInTheLog) {
    open().reset();
    const std::filesystem::path links[] = {home.path() / "linked.sqlite", home.path() / "relative.sqlite"};
    std::filesystem::create_symlink(path, links[0]);
    std::filesystem::create_symlink(path.filename(), links[1]);
    auto saving = open();
    saving->insertNewObject("Sample")->setValueForKey("name", std::string("y"));
    ASSERT_TRUE(saving->save());
    ASSERT_TRUE(std::filesystem::exists(path.string() + "-wal"));
    for (const auto& link : links) {
        Error error;
        auto reading = ManagedObjectContext::open(link, {sample()}, &error);
        ASSERT_TRUE(reading) << error.debugDescription();
        EXPECT_TRUE(only(*reading, "name", std::string("y"))) << link;
    }
}

TEST_F(ManagedObjectContextTest, EveryTypeSurvivesAReopenAndEachIsAFetchKey) {
    const Value::Date when = Value::Date(1'700'000'000s) + 123456789ns;
    {
        auto context = open();
        auto object = context->insertNewObject("Sample");
        object->setValueForKey("name", std::string("USDEUR"));
        object->setValueForKey("when", when);
        object->setValueForKey("amount", Decimal::fromString("0.1234567890123456789"));
        object->setValueForKey("count", std::int64_t{-7});
        object->setValueForKey("flag", true);
        object->setValueForKey("bytes", Value::Data{});  // empty, not null
        Error error;
        ASSERT_TRUE(context->save(&error)) << error.debugDescription();
        EXPECT_FALSE(context->hasChanges());
    }
    auto context = open();
    const std::vector<std::pair<std::string, AttributeValue>> keys = {
        {"name", std::string("USDEUR")},
        {"when", when},
        {"amount", Decimal::fromString("0.1234567890123456789")},
        {"count", std::int64_t{-7}},
        {"flag", true},
        {"bytes", Value::Data{}}};
    for (const auto& [attribute, value] : keys) {
        auto object = only(*context, attribute, value);
        ASSERT_TRUE(object) << attribute;
        EXPECT_EQ(object->stringForKey("name"), "USDEUR");
        EXPECT_EQ(object->dateForKey("when"), when);
        EXPECT_EQ(object->decimalForKey("amount")->toString(), "0.1234567890123456789");
        EXPECT_EQ(object->integerForKey("count"), -7);
        EXPECT_EQ(object->booleanForKey("flag"), true);
        EXPECT_EQ(object->dataForKey("bytes"), Value::Data{});
    }
    EXPECT_TRUE(context->fetch("Sample", "count", std::int64_t{8})->empty());
    EXPECT_TRUE(context->fetch("Sample", "bytes", std::monostate{})->empty());
}

TEST_F(ManagedObjectContextTest, FetchAnswersOneObjectPerRowWithUnsavedChanges) {
    auto context = open();
    auto a = context->insertNewObject("Sample");
    a->setValueForKey("name", std::string("a"));
    a->setValueForKey("count", std::int64_t{1});
    // Inserted and not saved yet: found all the same.
    EXPECT_EQ(only(*context, "name", std::string("a")), a);
    ASSERT_TRUE(context->save());

    auto again = only(*context, "count", std::int64_t{1});
    EXPECT_EQ(again, a);
    a->setValueForKey("count", std::int64_t{2});
    EXPECT_EQ(only(*context, "count", std::int64_t{2}), a);
    EXPECT_TRUE(context->fetch("Sample", "count", std::int64_t{1})->empty());
    ASSERT_TRUE(context->save());
    EXPECT_EQ(open()->fetch("Sample", "count", std::int64_t{2})->size(), 1u);
}

TEST_F(ManagedObjectContextTest, ANewObjectWithATakenUniqueValueUpdatesThatRow) {
    auto context = open();
    for (int count : {1, 2}) {
        auto object = context->insertNewObject("Sample");
        object->setValueForKey("name", std::string("USDGBP"));
        object->setValueForKey("count", std::int64_t{count});
        ASSERT_TRUE(context->save());
    }
    auto reopened = open();
    auto found = reopened->fetch("Sample", "name", std::string("USDGBP"));
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front()->integerForKey("count"), 2);
}

TEST_F(ManagedObjectContextTest, AFailedSaveWritesNothingAndKeepsTheChanges) {
    auto context = open();
    for (const char* name : {"a", "b"})
        context->insertNewObject("Sample")->setValueForKey("name", std::string(name));
    ASSERT_TRUE(context->save());
    auto b = only(*context, "name", std::string("b"));
    auto c = context->insertNewObject("Sample");
    c->setValueForKey("name", std::string("c"));
    b->setValueForKey("name", std::string("a"));  // breaks uniqueness

    Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_EQ(error.domain(), kManagedObjectContextErrorDomain);
    EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    EXPECT_TRUE(c->isInserted());
    EXPECT_TRUE(context->hasChanges());
    EXPECT_TRUE(open()->fetch("Sample", "name", std::string("c"))->empty());

    b->setValueForKey("name", std::string("b2"));
    ASSERT_TRUE(context->save(&error)) << error.debugDescription();
    auto reopened = open();
    for (const char* name : {"a", "b2", "c"})
        EXPECT_EQ(reopened->fetch("Sample", "name", std::string(name))->size(), 1u);
}

TEST_F(ManagedObjectContextTest, AFileThatIsNoStoreIsRefusedWithItsReason) {
    {
        std::ofstream junk(path, std::ios::binary);
        junk << std::string(4096, 'x');
    }
    Error error;
    EXPECT_FALSE(ManagedObjectContext::open(path, {sample()}, &error));
    EXPECT_EQ(error.code(), SQLITE_NOTADB);
    EXPECT_FALSE(ManagedObjectContext::open(home.path(), {sample()}, &error));  // a folder
    EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
    // A pipe is refused at once rather than waited on.
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(ManagedObjectContext::open(path, {sample()}, &error));
    EXPECT_EQ(error.code(), SQLITE_IOERR) << error.debugDescription();
}

TEST_F(ManagedObjectContextTest, AttributesAddedToTheModelAppearAsNull) {
    {
        auto context = open({{"Sample", {{"name", AttributeType::String}}}});
        context->insertNewObject("Sample")->setValueForKey("name", std::string("old"));
        ASSERT_TRUE(context->save());
    }
    // An entity new to the file, and uniqueness asked of a column made without it.
    auto context = open({sample(), {"Later", {{"label", AttributeType::String}}}});
    auto object = only(*context, "name", std::string("old"));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->dateForKey("when"), std::nullopt);
    object->setValueForKey("count", std::int64_t{3});
    context->insertNewObject("Later")->setValueForKey("label", std::string("new"));
    EXPECT_TRUE(context->save());
    auto again = context->insertNewObject("Sample");
    again->setValueForKey("name", std::string("old"));
    again->setValueForKey("count", std::int64_t{4});
    ASSERT_TRUE(context->save());
    context.reset();
    auto reopened = open({sample(), {"Later", {{"label", AttributeType::String}}}});
    EXPECT_EQ(reopened->fetch("Later", "label", std::string("new"))->size(), 1u);
    auto found = reopened->fetch("Sample", "name", std::string("old"));
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front()->integerForKey("count"), 4);
}

TEST_F(ManagedObjectContextTest, MisuseIsAProgrammingError) {
    auto context = open();
    auto object = context->insertNewObject("Sample");
    EXPECT_THROW(object->setValueForKey("name", std::int64_t{1}), AssertionFailure);
    EXPECT_THROW(object->setValueForKey("missing", std::monostate{}), AssertionFailure);
    EXPECT_THROW(context->insertNewObject("Missing"), AssertionFailure);
    bool refused = false;
    std::thread([&] {
        try {
            context->fetch("Sample", "name", std::string("x"));
        } catch (const AssertionFailure&) {
            refused = true;
        }
    }).join();
    EXPECT_TRUE(refused);
}

// A store whose data page is damaged after it was made opens (its schema is whole), and then every
// fetch and save met "database disk image is malformed" for good. With a handler, the first one to
// meet the damage moves the file away and both contexts go on in a new store: nothing saved after the
// damage is lost, and the handler runs once.
TEST_F(ManagedObjectContextTest, DamageMetInAFetchOrSaveStartsANewStoreThroughTheHandler) {
    {
        auto context = open();
        for (int i = 0; i < 20; ++i)
            context->insertNewObject("Sample")->setValueForKey("name", "old" + std::to_string(i));
        ASSERT_TRUE(context->save());
    }
    {
        // Page 2 holds the table's rows.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096);
        file << std::string(4096, '\xEE');
    }
    int handled = 0;
    auto aside = path;
    aside += ".damaged";
    auto handler = [&](const Error& damage) {
        ++handled;
        EXPECT_EQ(damage.code(), SQLITE_CORRUPT);
        std::filesystem::rename(path, aside);
        for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
        return true;
    };
    auto saving = open();
    auto fetching = open();
    Error error;
    EXPECT_FALSE(fetching->fetch("Sample", "count", std::int64_t{7}, &error));  // no handler yet
    EXPECT_EQ(error.code(), SQLITE_CORRUPT);
    saving->setDamageHandler(handler);
    fetching->setDamageHandler(handler);

    // The first save meets the damage: the new object goes to the new store.
    auto fresh = saving->insertNewObject("Sample");
    fresh->setValueForKey("name", std::string("fresh"));
    ASSERT_TRUE(saving->save(&error)) << error.debugDescription();
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(std::filesystem::exists(aside));

    // The other context finds the file replaced and takes the new one without asking the handler.
    auto found = fetching->fetch("Sample", "name", std::string("fresh"), &error);
    ASSERT_TRUE(found) << error.debugDescription();
    EXPECT_EQ(found->size(), 1u);
    EXPECT_TRUE(fetching->fetch("Sample", "name", std::string("old3"))->empty());
    EXPECT_EQ(handled, 1);

    // A fetch that meets the damage starts over too.
    saving.reset();
    fetching.reset();
    std::filesystem::remove(path);
    std::filesystem::copy_file(aside, path);
    std::filesystem::remove(aside);
    auto again = open();
    again->setDamageHandler(handler);
    auto unsaved = again->insertNewObject("Sample");
    unsaved->setValueForKey("name", std::string("pending"));
    found = again->fetch("Sample", "name", std::string("old3"), &error);
    ASSERT_TRUE(found) << error.debugDescription();
    EXPECT_TRUE(found->empty());
    EXPECT_EQ(handled, 2);
    ASSERT_TRUE(again->save(&error)) << error.debugDescription();
    EXPECT_EQ(open()->fetch("Sample", "name", std::string("pending"))->size(), 1u);
}
