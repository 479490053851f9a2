// A small object store over one SQLite file: entities with typed attributes declared in code, one
// table per entity, objects read and written by attribute name, fetched by "attribute == value",
// and every change written by save() in one transaction. Statements only ever bind values; table
// and column names come from the model, never from data.
//
// A context belongs to the thread that opened it. Objects it hands out are unique per row: fetching
// a row twice answers the same object, with its unsaved changes.
#pragma once

#include "platform/Decimal.h"
#include "platform/Error.h"
#include "platform/Value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// Domain of the errors a store reports; the code is SQLite's result code (SQLITE_NOTADB,
// SQLITE_CORRUPT, SQLITE_CANTOPEN, ...).
inline constexpr const char* kManagedObjectContextErrorDomain = "ManagedObjectContextErrorDomain";

enum class AttributeType { String, Date, Decimal, Integer, Boolean, Data };

struct AttributeDescription {
    std::string name;
    AttributeType type;
    // At most one row may hold a value; saving a new object whose value is taken updates that row.
    bool unique = false;
};

struct EntityDescription {
    std::string name;
    std::vector<AttributeDescription> attributes;

    const AttributeDescription* attribute(std::string_view name) const;
};

// Null, or a value of one attribute type (index order matches AttributeType, after the null).
using AttributeValue =
    std::variant<std::monostate, std::string, Value::Date, Decimal, std::int64_t, bool, Value::Data>;

class ManagedObjectContext;

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    const EntityDescription& entity() const { return *entity_; }

    // The attribute's value; null when never set. An unknown name is a programming error.
    const AttributeValue& valueForKey(std::string_view key) const;
    // The value must be null or of the attribute's type (a programming error otherwise).
    void setValueForKey(std::string_view key, AttributeValue value);

    // Typed readings: nullopt when null.
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Value::Date> dateForKey(std::string_view key) const;
    std::optional<Decimal> decimalForKey(std::string_view key) const;
    std::optional<std::int64_t> integerForKey(std::string_view key) const;
    std::optional<bool> booleanForKey(std::string_view key) const;
    std::optional<Value::Data> dataForKey(std::string_view key) const;

    bool isInserted() const { return rowId_ == 0; }  // not saved yet
    bool hasChanges() const { return isInserted() || !changed_.empty(); }

    // Made by the context only; public for std::make_shared.
    ManagedObject(const EntityDescription* entity, ManagedObjectContext* context);

private:
    friend class ManagedObjectContext;
    std::size_t indexOf(std::string_view key) const;

    const EntityDescription* entity_;
    ManagedObjectContext* context_;  // cleared when the context goes
    std::int64_t rowId_ = 0;
    std::vector<AttributeValue> values_;
    std::set<std::size_t> changed_;
};

class ManagedObjectContext {
public:
    // Opens (or makes) the store at path with the entities of the model, making missing tables and
    // columns. WAL journal, 5-second busy time-out. On failure answers nullptr and sets error; a
    // file that is not a database or is damaged gives SQLITE_NOTADB or SQLITE_CORRUPT. The file's
    // user version is the store's: it records the model that last prepared the file, whose next
    // opening then reads the header alone, and whether the file has held a row since it was made,
    // so that fetches from a store never saved to read nothing more: such a store is read as a file,
    // its header alone, and connected to at its first save or once its header says rows came. A
    // program writing rows into a store must do so through a context.
    static std::unique_ptr<ManagedObjectContext> open(const std::filesystem::path& path,
                                                      std::vector<EntityDescription> model, Error* error);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const EntityDescription* entity(std::string_view name) const;

    // A new object of the entity, written at the next save.
    std::shared_ptr<ManagedObject> insertNewObject(std::string_view entity);

    // The objects of the entity whose attribute equals value (null matches null), saved rows and
    // objects inserted since the last save alike. Answers std::nullopt and sets error on failure.
    std::optional<std::vector<std::shared_ptr<ManagedObject>>> fetch(std::string_view entity,
                                                                     std::string_view attribute,
                                                                     const AttributeValue& value,
                                                                     Error* error = nullptr);

    bool hasChanges() const { return !pending_.empty(); }
    // Writes every inserted and changed object in one transaction. On failure nothing is written,
    // the objects keep their changes, and error says why.
    bool save(Error* error = nullptr);

    // Damage SQLite finds in a fetch or a save (SQLITE_CORRUPT, SQLITE_NOTADB) is handed to the
    // handler, which moves the file away and answers true; the context then starts a new, empty
    // store at its path and runs the fetch or save again there. Objects keep their values: unsaved
    // ones are saved in the new store, others are written whole there when they next change. When
    // another context has already replaced the damaged file, the handler is not asked and this one
    // takes the new file, as it does when it finds the file replaced at the start of a fetch or save.
    // Without a handler, damage is an error like any other.
    using DamageHandler = std::function<bool(const Error& damage)>;
    void setDamageHandler(DamageHandler handler) { damageHandler_ = std::move(handler); }

private:
    friend class ManagedObject;
    ManagedObjectContext(std::filesystem::path path, std::vector<EntityDescription> model);
    // Opens (or makes) the file at path_ and its tables; false with *error set on failure. A file
    // the header shows never saved to is not connected to yet (deferred_).
    bool openDatabase(Error* error);
    // The connection itself, and the tables; false with *error set on failure.
    bool connect(Error* error);
    // Connects now when the opening was deferred.
    bool connectDeferred(Error* error);
    // The file's device and inode when its header, read as a file, says this model prepared it and it
    // never held a row, and no write-ahead log holds newer pages; nullopt otherwise.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> headerSaysNoRows() const;
    bool prepareTables(Error* error);
    // What a file prepared by this model holds in its header's user version, above the mark below:
    // a nonzero 30-bit hash of the entities, attributes, types and unique flags.
    std::int32_t modelStamp() const;
    // The header's user version of a file prepared by this model, with the mark or without.
    std::int32_t versionFor(bool noRows) const;
    // Steps the kept header statement; nullopt with *code set when the file cannot be read.
    std::optional<std::int32_t> readVersion(int* code);
    // The file has never held a row (made by this model, and no save since by any connection): a
    // fetch need not read its schema, the heaviest part of a first fetch.
    bool holdsNoRows();
    // The saved rows of the entity whose attribute equals value, added to found.
    bool fetchRows(const EntityDescription* description, const AttributeDescription& matched,
                   const AttributeValue& value, std::vector<std::shared_ptr<ManagedObject>>& found,
                   Error* error);
    // Sets the connection's sync level once, before its first write.
    bool setSynchronous(Error* error);
    std::optional<std::vector<std::shared_ptr<ManagedObject>>> fetchOnce(std::string_view entity,
                                                                         std::string_view attribute,
                                                                         const AttributeValue& value,
                                                                         Error* error);
    bool saveOnce(Error* error);
    // The file this context has open still stands at its path.
    bool ownsFileAtPath() const;
    // After damage: the handler moves the file, and a new store is opened at the path. False when
    // there is no handler, it could not move the file, or no new store could be made.
    bool startOver(const Error& damage, Error* error);
    // With a damage handler: when the file at the path is no longer the one open, takes the new one.
    bool followReplacement(Error* error);
    void closeDatabase();
    void assertOwnThread() const;
    void noteChanged(ManagedObject& object);
    bool writeObject(ManagedObject& object, Error* error);
    Error sqliteError(int code, const std::string& what) const;

    std::filesystem::path path_;
    std::vector<std::unique_ptr<EntityDescription>> model_;
    sqlite3* db_ = nullptr;
    bool deferred_ = false;   // opened without a connection yet: the file held no rows
    std::int32_t stamp_ = 0;  // modelStamp(), made once: every fetch of a store never saved to compares it
    bool synchronousSet_ = false;  // for the connection now open
    // The version's lowest bit: set when the file is made, cleared by the first save.
    static constexpr std::int32_t kNoRows = 1;
    bool knownEmpty_ = false;         // the mark as this connection last read or wrote it
    sqlite3_stmt* header_ = nullptr;  // reads the user version; kept while the file is open
    std::thread::id owner_;
    std::vector<std::shared_ptr<ManagedObject>> pending_;  // inserted or changed, kept until saved
    std::map<std::pair<const EntityDescription*, std::int64_t>, std::weak_ptr<ManagedObject>> rows_;
    std::map<std::string, sqlite3_stmt*> fetchStatements_;  // prepared once, finalized with the context
    DamageHandler damageHandler_;
    std::pair<std::uint64_t, std::uint64_t> fileId_{};  // device and inode of the file opened
};

}  // namespace platform
