/*
 * Runs SQLite statements for one database file through that file's lane, so they execute in the
 * order queued and off the calling thread, except for InsertRowsNow, which blocks its caller. A
 * call builds or takes its SQL, queues a job, and the job locks the connection, opens the database
 * on first use, binds values by position and returns a count or rows. Rows come back as parallel
 * lists of names and values, which SqliteRow looks up by name and converts leniently.
 */
#include "persistence/archive/sqlite_archive.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <type_traits>

#include <SQLiteCpp/SQLiteCpp.h>

#include "kinet/threads.h"
#include "persistence/archive/archive_name.h"
#include "persistence/archive/errors.h"
#include "persistence/archive/file_lane.h"
#include "persistence/archive/paths.h"

namespace Terravel::Archive {

SqliteArchiveImpl::SqliteArchiveImpl(std::string fileName)
    : archiveName_(std::move(fileName)), rootDir_(ArchiveFolder(kSqliteFolder)) {
    // The name is checked before the folder is created, so a name that fails the check leaves
    // nothing on disk. The database itself is not opened here.
    CheckArchiveFileName(archiveName_);
    EnsureFolder(rootDir_);
    filePath_ = JoinPath(rootDir_, archiveName_);
}

void SqliteArchiveImpl::Dispose() {
    disposed_ = true;
    detail::ReleaseFromRegistry(ISqliteArchive::CacheKind(), archiveName_, this);
}

// Shared by the connection object and its queued jobs. Each job holds a reference, so destroying
// the connection object does not close the database under work still waiting; it closes when the
// last holder lets go.
struct AsyncDBConnectionImpl::Connection {
    std::string path;
    std::shared_ptr<FileLane> lane;  // the path's, found once
    std::mutex mutex;  // one statement at a time
    std::unique_ptr<SQLite::Database> database;

    // Call with mutex held: the lazy open is not guarded by itself.
    SQLite::Database& Open() {
        if (!database) {
            auto opened = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            // A write-ahead log appends each transaction and syncs only when it checkpoints,
            // where the rollback journal syncs several times a transaction. An app crash loses
            // nothing; a power cut may take back the newest transactions, never the file.
            opened->exec("PRAGMA journal_mode=WAL");
            opened->exec("PRAGMA synchronous=NORMAL");
            database = std::move(opened);
        }
        return *database;
    }
};

AsyncDBConnectionImpl::AsyncDBConnectionImpl(std::string databasePath) : _connection(std::make_shared<Connection>()) {
    _connection->path = std::move(databasePath);
    _connection->lane = FileLane::For(_connection->path);
}

AsyncDBConnectionImpl::~AsyncDBConnectionImpl() = default;

namespace {

std::string QuoteIdentifier(const std::string& name) {
    // SQLite stops reading SQL text at a NUL, so a name holding one would cut the statement short.
    if (name.empty() || name.find('\0') != std::string::npos) throw ArgumentError("Invalid SQL identifier.");
    std::string out = "\"";
    for (char c : name) {
        // A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier
        // early.
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

const char* TypeName(SqliteColumnType type) {
    switch (type) {
        case SqliteColumnType::Integer: return "INTEGER";
        case SqliteColumnType::Real: return "REAL";
        case SqliteColumnType::Text: return "TEXT";
        case SqliteColumnType::Blob: return "BLOB";
    }
    return "BLOB";
}

}  // namespace

std::string AsyncDBConnectionImpl::CreateTableSql(const std::string& table, const std::vector<SqliteColumn>& columns) {
    if (columns.empty()) throw ArgumentError("A table needs at least one column.");
    std::string sql = "CREATE TABLE IF NOT EXISTS " + QuoteIdentifier(table) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += QuoteIdentifier(columns[i].name) + " " + TypeName(columns[i].type);
        // autoIncrement implies the primary key, whatever primaryKey says. SQLite accepts
        // AUTOINCREMENT only on an INTEGER PRIMARY KEY, so the column type must be Integer. An
        // Integer column id with the flag gives "id" INTEGER PRIMARY KEY AUTOINCREMENT.
        if (columns[i].autoIncrement) {
            sql += " PRIMARY KEY AUTOINCREMENT";
        } else if (columns[i].primaryKey) {
            sql += " PRIMARY KEY";
        }
    }
    return sql + ")";
}

std::string AsyncDBConnectionImpl::InsertSql(const std::string& table, const std::vector<SqliteColumn>& columns) {
    std::string names;
    std::string marks;
    for (const auto& column : columns) {
        // SQLite assigns these itself, so a row's values must leave them out and follow the order
        // of the remaining columns. With id (auto), a and b the result names "a", "b" and has two
        // marks, so each row carries two values.
        if (column.autoIncrement) continue;
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += QuoteIdentifier(column.name);
        marks += "?";
    }
    // With no column left to name, an empty list would not be valid SQL; this form still adds a
    // row.
    if (names.empty()) return "INSERT INTO " + QuoteIdentifier(table) + " DEFAULT VALUES";
    return "INSERT INTO " + QuoteIdentifier(table) + " (" + names + ") VALUES (" + marks + ")";
}

namespace {

std::mutex g_statementLogMutex;
std::function<void(const std::string&)> g_statementLog;

void LogStatement(const std::string& sql) {
    std::function<void(const std::string&)> log;
    {
        std::lock_guard lock(g_statementLogMutex);
        // Copied under the lock and called after it is released, so a log function may itself call
        // SetStatementLog without deadlocking.
        log = g_statementLog;
    }
    if (log) log(sql);
}

void Bind(SQLite::Statement& statement, const std::vector<SqliteValue>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite numbers parameters from 1, so values[0] goes to the first mark. Marks beyond the
        // last value stay unbound and count as NULL.
        const int index = static_cast<int>(i + 1);
        std::visit(
            [&](const auto& value) {
                using V = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<V, std::monostate>) {
                    // bind with an index alone binds NULL.
                    statement.bind(index);
                } else if constexpr (std::is_same_v<V, std::vector<std::uint8_t>>) {
                    statement.bind(index, value.data(), static_cast<int>(value.size()));
                } else {
                    statement.bind(index, value);
                }
            },
            values[i]);
    }
}

SqliteValue ReadColumn(const SQLite::Column& column) {
    // The type comes from the value in this row, not from the declared column type, so one column
    // may yield different alternatives in different rows.
    if (column.isInteger()) return static_cast<std::int64_t>(column.getInt64());
    if (column.isFloat()) return column.getDouble();
    if (column.isText()) return column.getString();
    if (column.isBlob()) {
        const auto* data = static_cast<const std::uint8_t*>(column.getBlob());
        // An empty blob has a length of 0 and gives an empty vector, which stays distinct from the
        // monostate of NULL.
        return std::vector<std::uint8_t>(data, data + column.getBytes());
    }
    return std::monostate{};
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast matters: tolower is undefined for negative values, which bytes above 127 can be
        // where char is signed.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

}  // namespace

void AsyncDBConnectionImpl::SetStatementLog(std::function<void(const std::string& sql)> log) {
    std::lock_guard lock(g_statementLogMutex);
    g_statementLog = std::move(log);
}

const SqliteValue* SqliteRow::Find(const std::string& name) const {
    const std::size_t count = std::min(names.size(), values.size());
    // A column is nearly always asked for as it was declared.
    for (std::size_t i = 0; i < count; ++i) {
        if (names[i] == name) return &values[i];
    }
    // The second pass ignores case, as SQLite does for column names. Since the exact pass comes
    // first, asking for "id" in a row with "ID" and "id" finds the latter.
    for (std::size_t i = 0; i < count; ++i) {
        if (SameName(names[i], name)) return &values[i];
    }
    return nullptr;
}

std::int64_t SqliteRow::Int(const std::string& name) const {
    const SqliteValue* value = Find(name);
    if (value == nullptr) return 0;
    if (const auto* i = std::get_if<std::int64_t>(value)) return *i;
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2. Text, blobs, NULL and a missing column
    // all read as 0, so use Find to tell them apart.
    if (const auto* d = std::get_if<double>(value)) return static_cast<std::int64_t>(*d);
    return 0;
}

double SqliteRow::Real(const std::string& name) const {
    const SqliteValue* value = Find(name);
    if (value == nullptr) return 0;
    if (const auto* d = std::get_if<double>(value)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(value)) return static_cast<double>(*i);
    return 0;
}

std::string SqliteRow::Text(const std::string& name) const {
    const SqliteValue* value = Find(name);
    if (value == nullptr) return {};
    // Numbers are not turned into text: an integer 5 reads as an empty string here.
    if (const auto* t = std::get_if<std::string>(value)) return *t;
    return {};
}

Kinet::Task<void> AsyncDBConnectionImpl::CreateTableAsync(std::string table, std::vector<SqliteColumn> columns) {
    std::string sql;
    try {
        sql = CreateTableSql(table, columns);
    } catch (...) {
        // A bad table or column list is reported through the task, like a failure of the statement
        // itself, so callers handle errors in one place.
        return Kinet::Task<void>::FromException(std::current_exception());
    }
    return _connection->lane->Run<void>([connection = _connection, sql] {
        std::lock_guard lock(connection->mutex);
        LogStatement(sql);
        connection->Open().exec(sql);
    });
}

namespace {

// Every row in one transaction: all or none.
int InsertRows(SQLite::Database& database, const std::string& sql, const std::vector<std::vector<SqliteValue>>& rows) {
    // Rolls back in its destructor unless commit was reached, so a row that throws takes the
    // earlier ones with it.
    SQLite::Transaction transaction(database);
    int added = 0;
    for (const auto& values : rows) {
        LogStatement(sql);
        SQLite::Statement statement(database, sql);
        Bind(statement, values);
        added += statement.exec();
    }
    transaction.commit();
    return added;
}

}  // namespace

Kinet::Task<int> AsyncDBConnectionImpl::InsertRowsAsync(const std::string& sql, std::vector<std::vector<SqliteValue>> rows) {
    // Only the address of sql is captured, so the string must stay alive and unchanged until the
    // task completes. The rows are moved into the job.
    return _connection->lane->Run<int>([connection = _connection, sql = &sql, rows = std::move(rows)] {
        std::lock_guard lock(connection->mutex);
        return InsertRows(connection->Open(), *sql, rows);
    });
}

int AsyncDBConnectionImpl::InsertRowsNow(const std::string& sql, const std::vector<std::vector<SqliteValue>>& rows) {
    int added = 0;
    // Waits for work already queued on the lane, then runs on the calling thread. Capturing by
    // reference works because RunInline returns only after the work is done, and a failure is
    // thrown to the caller. Calling this from a job on the same lane would wait forever.
    _connection->lane->RunInline([&] {
        std::lock_guard lock(_connection->mutex);
        added = InsertRows(_connection->Open(), sql, rows);
    });
    return added;
}

namespace {

// Runs a query on the calling worker; `maxRows` < 0 reads every row.
std::vector<SqliteRow> ReadRows(SQLite::Database& database, const std::string& sql, const std::vector<SqliteValue>& values,
                                int maxRows = -1) {
    LogStatement(sql);
    SQLite::Statement statement(database, sql);
    Bind(statement, values);
    std::vector<SqliteRow> rows;
    std::vector<std::string> names;
    // Names come from the result, so a column selected with AS is found under its alias.
    for (int i = 0; i < statement.getColumnCount(); ++i) names.emplace_back(statement.getColumnName(i));
    // The limit is tested before stepping, so with maxRows 1 SQLite is never asked for a second
    // row.
    while ((maxRows < 0 || static_cast<int>(rows.size()) < maxRows) && statement.executeStep()) {
        SqliteRow row;
        row.names = names;
        for (int i = 0; i < statement.getColumnCount(); ++i) row.values.push_back(ReadColumn(statement.getColumn(i)));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

Kinet::Task<std::vector<SqliteRow>> AsyncDBConnectionImpl::QueryRowsAsync(std::string sql, std::vector<SqliteValue> values) {
    return _connection->lane->Run<std::vector<SqliteRow>>(
        [connection = _connection, sql = std::move(sql), values = std::move(values)] {
            std::lock_guard lock(connection->mutex);
            return ReadRows(connection->Open(), sql, values);
        });
}

Kinet::Task<std::optional<SqliteRow>> AsyncDBConnectionImpl::QueryFirstRowAsync(std::string sql, std::vector<SqliteValue> values) {
    return _connection->lane->Run<std::optional<SqliteRow>>(
        [connection = _connection, sql = std::move(sql), values = std::move(values)] {
            std::lock_guard lock(connection->mutex);
            auto rows = ReadRows(connection->Open(), sql, values, 1);
            std::optional<SqliteRow> first;
            // No match gives an empty optional, not an error.
            if (!rows.empty()) first = std::move(rows.front());
            return first;
        });
}

Kinet::Task<int> AsyncDBConnectionImpl::ExecuteAsync(std::string sql, std::vector<SqliteValue> values) {
    return _connection->lane->Run<int>([connection = _connection, sql = std::move(sql), values = std::move(values)] {
        std::lock_guard lock(connection->mutex);
        LogStatement(sql);
        SQLite::Statement statement(connection->Open(), sql);
        Bind(statement, values);
        // exec rejects a statement that yields rows, so a SELECT fails the task; use the query
        // methods for those.
        return statement.exec();
    });
}

}  // namespace Terravel::Archive
