#include "store/ManagedObjectContext.h"

#include "platform/Assert.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

namespace {

bool isIdentifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::string sqlName(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

const char* columnType(AttributeType type) {
    switch (type) {
        case AttributeType::String:
        case AttributeType::Decimal:
            return "TEXT";         // decimals keep their exact digits
        case AttributeType::Date:  // nanoseconds since 1970
        case AttributeType::Integer:
        case AttributeType::Boolean:
            return "INTEGER";
        case AttributeType::Data:
            return "BLOB";
    }
    return "BLOB";
}

// What SQLite says of a file whose pages or header are damaged.
bool isDamage(const Error& error) {
    return error.domain() == kManagedObjectContextErrorDomain &&
           (error.code() == SQLITE_CORRUPT || error.code() == SQLITE_NOTADB);
}

std::pair<std::uint64_t, std::uint64_t> fileIdOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool fitsType(const AttributeValue& value, AttributeType type) {
    return value.index() == 0 || value.index() == static_cast<std::size_t>(type) + 1;
}

// One prepared statement, finalized on every path out.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        code_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
    }
    // A statement the context keeps prepared: reset for its next use instead of finalized.
    explicit Statement(sqlite3_stmt* kept) : stmt_(kept), code_(SQLITE_OK), kept_(true) {}
    ~Statement() {
        if (!kept_) {
            sqlite3_finalize(stmt_);
        } else {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepareCode() const { return code_; }
    sqlite3_stmt* get() const { return stmt_; }

    int bind(int index, const AttributeValue& value) {
        struct Binder {
            sqlite3_stmt* s;
            int i;
            int operator()(std::monostate) const { return sqlite3_bind_null(s, i); }
            int operator()(const std::string& text) const {
                return sqlite3_bind_text64(s, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            int operator()(const Value::Date& date) const {
                return sqlite3_bind_int64(
                    s, i,
                    std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count());
            }
            int operator()(const Decimal& number) const { return (*this)(number.toString()); }
            int operator()(std::int64_t number) const { return sqlite3_bind_int64(s, i, number); }
            int operator()(bool flag) const { return sqlite3_bind_int(s, i, flag ? 1 : 0); }
            int operator()(const Value::Data& bytes) const {
                // A null pointer would bind NULL; an empty blob stays an empty blob.
                if (bytes.empty()) return sqlite3_bind_zeroblob(s, i, 0);
                return sqlite3_bind_blob64(s, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
            }
        };
        return std::visit(Binder{stmt_, index}, value);
    }

    AttributeValue column(int index, AttributeType type) const {
        if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return {};
        switch (type) {
            case AttributeType::String:
                return text(index);
            case AttributeType::Date:
                return Value::Date(std::chrono::duration_cast<Value::Date::duration>(
                    std::chrono::nanoseconds(sqlite3_column_int64(stmt_, index))));
            case AttributeType::Decimal:
                return Decimal::fromString(text(index));
            case AttributeType::Integer:
                return std::int64_t{sqlite3_column_int64(stmt_, index)};
            case AttributeType::Boolean:
                return sqlite3_column_int64(stmt_, index) != 0;
            case AttributeType::Data: {
                auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
                return Value::Data(bytes, bytes + sqlite3_column_bytes(stmt_, index));
            }
        }
        return {};
    }

private:
    std::string text(int index) const {
        auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
        return chars ? std::string(chars, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)))
                     : std::string();
    }

    sqlite3_stmt* stmt_ = nullptr;
    int code_;
    bool kept_ = false;
};

}  // namespace

namespace {

// Settings of the library as a whole, made before its first connection: the store does not read the
// library's memory statistics, and keeping them takes a global lock at every allocation.
void configureLibraryOnce() {
    static std::once_flag once;
    // Refused, and harmless, when another part of the program has already started the library.
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

const AttributeDescription* EntityDescription::attribute(std::string_view name) const {
    for (const auto& a : attributes)
        if (a.name == name) return &a;
    return nullptr;
}

// ---- ManagedObject ----

ManagedObject::ManagedObject(const EntityDescription* entity, ManagedObjectContext* context)
    : entity_(entity), context_(context), values_(entity->attributes.size()) {}

std::size_t ManagedObject::indexOf(std::string_view key) const {
    for (std::size_t i = 0; i < entity_->attributes.size(); ++i)
        if (entity_->attributes[i].name == key) return i;
    assertionFailed("entity " + entity_->name + " has no attribute " + std::string(key), __FILE__, __LINE__);
}

const AttributeValue& ManagedObject::valueForKey(std::string_view key) const {
    return values_[indexOf(key)];
}

void ManagedObject::setValueForKey(std::string_view key, AttributeValue value) {
    std::size_t index = indexOf(key);
    QV_ASSERT(fitsType(value, entity_->attributes[index].type),
              "value of the wrong type for " + entity_->name + "." + std::string(key));
    if (context_) context_->assertOwnThread();
    values_[index] = std::move(value);
    changed_.insert(index);
    if (context_) context_->noteChanged(*this);
}

namespace {
template <class T>
std::optional<T> typed(const AttributeValue& value) {
    if (const T* v = std::get_if<T>(&value)) return *v;
    return std::nullopt;
}
}  // namespace

std::optional<std::string> ManagedObject::stringForKey(std::string_view key) const {
    return typed<std::string>(valueForKey(key));
}
std::optional<Value::Date> ManagedObject::dateForKey(std::string_view key) const {
    return typed<Value::Date>(valueForKey(key));
}
std::optional<Decimal> ManagedObject::decimalForKey(std::string_view key) const {
    return typed<Decimal>(valueForKey(key));
}
std::optional<std::int64_t> ManagedObject::integerForKey(std::string_view key) const {
    return typed<std::int64_t>(valueForKey(key));
}
std::optional<bool> ManagedObject::booleanForKey(std::string_view key) const {
    return typed<bool>(valueForKey(key));
}
std::optional<Value::Data> ManagedObject::dataForKey(std::string_view key) const {
    return typed<Value::Data>(valueForKey(key));
}

// ---- ManagedObjectContext ----

std::unique_ptr<ManagedObjectContext> ManagedObjectContext::open(const std::filesystem::path& path,
                                                                 std::vector<EntityDescription> model,
                                                                 Error* error) {
    for (const auto& entity : model) {
        QV_ASSERT(isIdentifier(entity.name), "bad entity name: " + entity.name);
        for (const auto& a : entity.attributes)
            QV_ASSERT(isIdentifier(a.name), "bad attribute name: " + a.name);
    }
    std::unique_ptr<ManagedObjectContext> context(new ManagedObjectContext(path, std::move(model)));
    if (!context->openDatabase(error)) return nullptr;
    return context;
}

ManagedObjectContext::ManagedObjectContext(std::filesystem::path path, std::vector<EntityDescription> model)
    : path_(std::move(path)), owner_(std::this_thread::get_id()) {
    for (auto& entity : model) model_.push_back(std::make_unique<EntityDescription>(std::move(entity)));
    stamp_ = modelStamp();
}

ManagedObjectContext::~ManagedObjectContext() {
    for (auto& object : pending_) object->context_ = nullptr;
    for (auto& [row, weak] : rows_)
        if (auto object = weak.lock()) object->context_ = nullptr;
    closeDatabase();
}

bool ManagedObjectContext::openDatabase(Error* error) {
    // A store never saved to answers every fetch with nothing: its connection waits for a save, or
    // for the header to say that rows came. Setting up a connection is most of a first lookup's cost.
    if (const auto id = headerSaysNoRows()) {
        deferred_ = true;
        knownEmpty_ = true;
        fileId_ = *id;
        return true;
    }
    return connect(error);
}

bool ManagedObjectContext::connectDeferred(Error* error) {
    if (!deferred_) return true;
    deferred_ = false;
    return connect(error);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> ManagedObjectContext::headerSaysNoRows() const {
    // Committed pages newer than the file's own wait in its write-ahead log until a checkpoint; an
    // empty or missing log leaves the file's header current. A log written after this look only holds
    // what came after it. The library keeps the log beside the file that a link at the path leads to
    // (a link among the folders above leads to the same folder either way).
    std::string file = path_.string();
    struct stat log {};
    if (::lstat(file.c_str(), &log) == 0 && S_ISLNK(log.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(file.c_str(), nullptr), &std::free);
        if (!resolved) return std::nullopt;
        file = resolved.get();
    }
    if (::stat((file + "-wal").c_str(), &log) == 0 && log.st_size > 0) return std::nullopt;
    // Not blocking: whatever stands at the path (a pipe, say) is looked at, not waited on.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    unsigned char header[100] = {};
    struct stat info {};
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    if (!read) return std::nullopt;
    // The database file header: its magic string, a page size (a power of two from 512 to 65,536,
    // which is written 1), the write and read versions of a file in WAL mode (2 and 2), the fixed
    // payload fractions, and the user version, big-endian at byte 60.
    const unsigned pageSize = (unsigned{header[16]} << 8) | header[17];
    const bool pageSizeValid = pageSize == 1 || (pageSize >= 512 && (pageSize & (pageSize - 1)) == 0);
    if (std::memcmp(header, "SQLite format 3", 16) != 0 || !pageSizeValid || header[18] != 2 ||
        header[19] != 2 || header[21] != 64 || header[22] != 32 || header[23] != 32)
        return std::nullopt;
    const auto version =
        static_cast<std::int32_t>((std::uint32_t{header[60]} << 24) | (std::uint32_t{header[61]} << 16) |
                                  (std::uint32_t{header[62]} << 8) | std::uint32_t{header[63]});
    if (version != versionFor(true)) return std::nullopt;
    return std::pair{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool ManagedObjectContext::connect(Error* error) {
    configureLibraryOnce();
    // A context is used from its own thread only: the connection needs no lock of its own.
    const int code = sqlite3_open_v2(
        path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        if (error) *error = sqliteError(code, "cannot open the store");
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    const bool prepared = prepareTables(error);
    fileId_ = fileIdOf(path_);  // the file exists once its tables were read or made
    return prepared;
}

void ManagedObjectContext::closeDatabase() {
    // The last connection to a file checkpoints its journal and deletes it by name; when the file is no
    // longer at its path, that name belongs to the store put there since.
    if (db_ && !ownsFileAtPath()) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    for (auto& [sql, statement] : fetchStatements_) sqlite3_finalize(statement);
    fetchStatements_.clear();
    sqlite3_finalize(header_);
    header_ = nullptr;
    knownEmpty_ = false;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    deferred_ = false;
    synchronousSet_ = false;
}

bool ManagedObjectContext::ownsFileAtPath() const {
    return fileIdOf(path_) == fileId_;
}

bool ManagedObjectContext::followReplacement(Error* error) {
    if (!damageHandler_ || ownsFileAtPath()) return true;
    return startOver(Error(kManagedObjectContextErrorDomain, SQLITE_CORRUPT, "the store was replaced"),
                     error);
}

bool ManagedObjectContext::startOver(const Error& damage, Error* error) {
    if (!damageHandler_) return false;
    // Another process (or context) that met the damage first has already put a new store there.
    const bool replaced = !ownsFileAtPath();
    // The damaged file leaves with its journal as it stands.
    if (db_) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    closeDatabase();
    if (!replaced && !damageHandler_(damage)) {
        openDatabase(nullptr);  // the damaged file again, so that the context stays usable
        return false;
    }
    if (!openDatabase(error)) return false;
    // Nothing of the old file is in the new one: every object is new there.
    for (auto& [row, weak] : rows_)
        if (auto object = weak.lock()) object->rowId_ = 0;
    rows_.clear();
    for (auto& object : pending_) object->rowId_ = 0;
    return true;
}

Error ManagedObjectContext::sqliteError(int code, const std::string& what) const {
    Error error(kManagedObjectContextErrorDomain, code & 0xff, what + ": " + path_.string());
    error.setFailureReason(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
    return error;
}

std::int32_t ManagedObjectContext::modelStamp() const {
    // FNV-1a over everything the tables are made from; bump the leading version when the way they are
    // made changes, so that files made the old way are prepared again.
    std::uint32_t hash = 2166136261u;
    auto add = [&](std::string_view text) {
        for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
        hash = (hash ^ 0xffu) * 16777619u;  // ends each name, so that "ab","c" differs from "a","bc"
    };
    add("store 1");
    for (const auto& entity : model_) {
        add(entity->name);
        for (const auto& a : entity->attributes) {
            add(a.name);
            add(columnType(a.type));
            add(a.unique ? "unique" : "");
        }
    }
    // Nonzero, in 30 bits: a file no model has prepared holds 0, and the version holds the stamp
    // above its mark.
    const auto stamp = static_cast<std::int32_t>(hash & 0x3fffffffu);
    return stamp == 0 ? 1 : stamp;
}

bool ManagedObjectContext::prepareTables(Error* error) {
    auto failed = [&](int code) {
        if (error) *error = sqliteError(code, "cannot prepare the store");
        return false;
    };
    // Reading the header is the first real read of the file: a file that is not a database fails here.
    if (const int code =
            sqlite3_prepare_v3(db_, "PRAGMA user_version", -1, SQLITE_PREPARE_PERSISTENT, &header_, nullptr);
        code != SQLITE_OK)
        return failed(code);
    int code = SQLITE_OK;
    const std::optional<std::int32_t> version = readVersion(&code);
    if (!version) return failed(code);
    // A file this model has prepared has every table, column and index, and keeps the WAL journal,
    // which the file itself records: nothing to parse or write.
    if ((*version >> 1) == stamp_) {
        knownEmpty_ = (*version & kNoRows) != 0;
        return true;
    }

    auto run = [&](const std::string& sql) {
        char* message = nullptr;
        int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        sqlite3_free(message);
        return code == SQLITE_OK || failed(code);
    };
    if (!run("PRAGMA journal_mode=WAL") || !setSynchronous(error)) return false;
    // The schema is in memory once the pragma above has read the file: looking tables and columns up
    // there costs nothing, where each statement run costs a parse.
    auto hasColumn = [&](const std::string& table, const char* column) {
        return sqlite3_table_column_metadata(db_, "main", table.c_str(), column, nullptr, nullptr, nullptr,
                                             nullptr, nullptr) == SQLITE_OK;
    };
    bool madeEveryTable = true;
    for (const auto& entity : model_) {
        if (hasColumn(entity->name, nullptr)) {
            madeEveryTable = false;
        } else {
            std::string columns;
            for (const auto& a : entity->attributes)
                columns += ", " + sqlName(a.name) + " " + columnType(a.type);
            if (!run("CREATE TABLE IF NOT EXISTS " + sqlName(entity->name) + " (" + columns.substr(2) + ")"))
                return false;
        }
        for (const auto& a : entity->attributes) {
            // Columns added to the model since the file was made.
            if (!hasColumn(entity->name, a.name.c_str()) &&
                !run("ALTER TABLE " + sqlName(entity->name) + " ADD COLUMN " + sqlName(a.name) + " " +
                     columnType(a.type)))
                return false;
            if (a.unique &&
                !run("CREATE UNIQUE INDEX IF NOT EXISTS " + sqlName(entity->name + "_" + a.name + "_unique") +
                     " ON " + sqlName(entity->name) + " (" + sqlName(a.name) + ")"))
                return false;
        }
    }
    // Stamped last: a file left half prepared is prepared again at its next opening.
    knownEmpty_ = madeEveryTable;
    return run("PRAGMA user_version = " + std::to_string(versionFor(knownEmpty_)));
}

std::int32_t ManagedObjectContext::versionFor(bool noRows) const {
    return static_cast<std::int32_t>(stamp_ << 1) | (noRows ? kNoRows : 0);
}

std::optional<std::int32_t> ManagedObjectContext::readVersion(int* code) {
    *code = sqlite3_step(header_);
    std::optional<std::int32_t> version;
    if (*code == SQLITE_ROW) version = sqlite3_column_int(header_, 0);
    sqlite3_reset(header_);
    return version;
}

bool ManagedObjectContext::holdsNoRows() {
    if (!knownEmpty_) return false;
    if (deferred_) {
        // Without a connection, the header is read again as a file.
        knownEmpty_ = headerSaysNoRows() == fileId_;
        return knownEmpty_;
    }
    // Another connection may have saved since this one looked: its save cleared the mark.
    int code = SQLITE_OK;
    knownEmpty_ = readVersion(&code) == versionFor(true);
    return knownEmpty_;
}

bool ManagedObjectContext::setSynchronous(Error* error) {
    if (synchronousSet_) return true;
    // With a write-ahead log a crashed process loses no committed save at this level. The setting is
    // the connection's own, and only writes heed it: a context that only reads never parses it.
    const int code = sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        if (error) *error = sqliteError(code, "cannot prepare the store");
        return false;
    }
    synchronousSet_ = true;
    return true;
}

void ManagedObjectContext::assertOwnThread() const {
    QV_ASSERT(std::this_thread::get_id() == owner_,
              "a store context is used from a thread other than its own");
}

const EntityDescription* ManagedObjectContext::entity(std::string_view name) const {
    for (const auto& e : model_)
        if (e->name == name) return e.get();
    return nullptr;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(std::string_view name) {
    assertOwnThread();
    const EntityDescription* description = entity(name);
    QV_ASSERT(description, "no entity named " + std::string(name));
    auto object = std::make_shared<ManagedObject>(description, this);
    pending_.push_back(object);
    return object;
}

void ManagedObjectContext::noteChanged(ManagedObject& object) {
    auto self = object.shared_from_this();
    if (std::find(pending_.begin(), pending_.end(), self) == pending_.end())
        pending_.push_back(std::move(self));
}

std::optional<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::fetch(
    std::string_view name, std::string_view attribute, const AttributeValue& value, Error* error) {
    assertOwnThread();
    Error failure;
    if (!followReplacement(error)) return std::nullopt;
    auto found = fetchOnce(name, attribute, value, &failure);
    if (!found && isDamage(failure) && startOver(failure, &failure))
        found = fetchOnce(name, attribute, value, &failure);
    if (!found && error) *error = failure;
    return found;
}

std::optional<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::fetchOnce(
    std::string_view name, std::string_view attribute, const AttributeValue& value, Error* error) {
    const EntityDescription* description = entity(name);
    QV_ASSERT(description, "no entity named " + std::string(name));
    const AttributeDescription* matched = description->attribute(attribute);
    QV_ASSERT(matched, "entity " + description->name + " has no attribute " + std::string(attribute));
    QV_ASSERT(fitsType(value, matched->type), "fetch value of the wrong type for " + std::string(attribute));

    std::vector<std::shared_ptr<ManagedObject>> found;
    if (!holdsNoRows() && !fetchRows(description, *matched, value, found, error)) return std::nullopt;
    // What this context holds unsaved counts over what the file says.
    std::size_t index = matched - description->attributes.data();
    std::erase_if(found, [&](const auto& object) { return object->values_[index] != value; });
    for (const auto& object : pending_)
        if (object->entity_ == description && object->values_[index] == value &&
            std::find(found.begin(), found.end(), object) == found.end())
            found.push_back(object);
    return found;
}

bool ManagedObjectContext::fetchRows(const EntityDescription* description,
                                     const AttributeDescription& matched, const AttributeValue& value,
                                     std::vector<std::shared_ptr<ManagedObject>>& found, Error* error) {
    if (!connectDeferred(error)) return false;
    std::string columns;
    for (const auto& a : description->attributes) columns += ", " + sqlName(a.name);
    std::string sql = "SELECT rowid" + columns + " FROM " + sqlName(description->name) + " WHERE " +
                      sqlName(matched.name) + (value.index() == 0 ? " IS NULL" : " = ?1");
    // Lookups repeat the same few fetches: their statements stay prepared.
    sqlite3_stmt*& kept = fetchStatements_[sql];
    if (!kept) {
        if (int code = sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &kept, nullptr);
            code != SQLITE_OK) {
            fetchStatements_.erase(sql);
            if (error) *error = sqliteError(code, "cannot fetch " + description->name);
            return false;
        }
    }
    Statement query(kept);
    if (value.index() != 0) query.bind(1, value);

    int code;
    while ((code = sqlite3_step(query.get())) == SQLITE_ROW) {
        std::int64_t rowId = sqlite3_column_int64(query.get(), 0);
        auto& slot = rows_[{description, rowId}];
        auto object = slot.lock();
        if (!object) {
            object = std::make_shared<ManagedObject>(description, this);
            object->rowId_ = rowId;
            for (std::size_t i = 0; i < description->attributes.size(); ++i)
                object->values_[i] = query.column(static_cast<int>(i) + 1, description->attributes[i].type);
            slot = object;
        }
        found.push_back(std::move(object));
    }
    if (code != SQLITE_DONE) {
        if (error) *error = sqliteError(code, "cannot fetch " + description->name);
        return false;
    }
    return true;
}

bool ManagedObjectContext::writeObject(ManagedObject& object, Error* error) {
    const EntityDescription& description = *object.entity_;
    std::string sql;
    std::vector<std::size_t> bound;
    if (object.isInserted()) {
        std::string names, slots, updates;
        const AttributeDescription* unique = nullptr;
        for (std::size_t i = 0; i < description.attributes.size(); ++i) {
            const auto& a = description.attributes[i];
            names += ", " + sqlName(a.name);
            slots += ", ?" + std::to_string(i + 1);
            updates += ", " + sqlName(a.name) + " = excluded." + sqlName(a.name);
            bound.push_back(i);
            if (a.unique && !unique && object.values_[i].index() != 0) unique = &a;
        }
        sql = "INSERT INTO " + sqlName(description.name) + " (" + names.substr(2) + ") VALUES (" +
              slots.substr(2) + ")";
        // A new object whose unique value is already stored takes that row over.
        if (unique) sql += " ON CONFLICT (" + sqlName(unique->name) + ") DO UPDATE SET " + updates.substr(2);
        sql += " RETURNING rowid";
    } else {
        std::string sets;
        for (std::size_t i : object.changed_) {
            sets +=
                ", " + sqlName(description.attributes[i].name) + " = ?" + std::to_string(bound.size() + 1);
            bound.push_back(i);
        }
        sql = "UPDATE " + sqlName(description.name) + " SET " + sets.substr(2) + " WHERE rowid = ?" +
              std::to_string(bound.size() + 1);
    }
    Statement statement(db_, sql);
    if (statement.prepareCode() != SQLITE_OK) {
        if (error) *error = sqliteError(statement.prepareCode(), "cannot save " + description.name);
        return false;
    }
    for (std::size_t n = 0; n < bound.size(); ++n)
        statement.bind(static_cast<int>(n) + 1, object.values_[bound[n]]);
    if (!object.isInserted())
        sqlite3_bind_int64(statement.get(), static_cast<int>(bound.size()) + 1, object.rowId_);
    int code = sqlite3_step(statement.get());
    if (code == SQLITE_ROW) {
        object.rowId_ = sqlite3_column_int64(statement.get(), 0);
        code = sqlite3_step(statement.get());
    }
    if (code != SQLITE_DONE) {
        if (error) *error = sqliteError(code, "cannot save " + description.name);
        return false;
    }
    return true;
}

bool ManagedObjectContext::save(Error* error) {
    assertOwnThread();
    if (pending_.empty()) return true;
    Error failure;
    if (!followReplacement(error)) return false;
    if (saveOnce(&failure)) return true;
    if (isDamage(failure) && startOver(failure, &failure) && saveOnce(&failure)) return true;
    if (error) *error = failure;
    return false;
}

bool ManagedObjectContext::saveOnce(Error* error) {
    if (!connectDeferred(error) || !setSynchronous(error)) return false;
    auto exec = [&](const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); };
    int code = exec("BEGIN IMMEDIATE");
    if (code != SQLITE_OK) {
        if (error) *error = sqliteError(code, "cannot save");
        return false;
    }
    std::vector<std::pair<ManagedObject*, std::int64_t>> rowIdsBefore;
    bool written = true;
    for (auto& object : pending_) {
        rowIdsBefore.emplace_back(object.get(), object->rowId_);
        if (object->hasChanges() && !writeObject(*object, error)) {
            written = false;
            break;
        }
    }
    // The file gains rows: its mark goes in the same transaction.
    if (written && knownEmpty_ &&
        (code = exec(("PRAGMA user_version = " + std::to_string(versionFor(false))).c_str())) != SQLITE_OK) {
        if (error) *error = sqliteError(code, "cannot save");
        written = false;
    }
    if (written && (code = exec("COMMIT")) != SQLITE_OK) {
        if (error) *error = sqliteError(code, "cannot save");
        written = false;
    }
    if (!written) {
        exec("ROLLBACK");
        // Nothing reached the file: objects inserted in this attempt are new again.
        for (auto& [object, rowId] : rowIdsBefore) object->rowId_ = rowId;
        return false;
    }
    knownEmpty_ = false;
    for (auto& object : pending_) {
        object->changed_.clear();
        rows_[{object->entity_, object->rowId_}] = object;
    }
    pending_.clear();
    std::erase_if(rows_, [](const auto& entry) { return entry.second.expired(); });
    return true;
}

}  // namespace platform
