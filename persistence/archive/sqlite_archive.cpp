#include "persistence/archive/sqlite_archive.h"

#include <mutex>

#include <SQLiteCpp/SQLiteCpp.h>

#include "kinet/threads.h"
#include "persistence/archive/archive_name.h"
#include "persistence/archive/errors.h"
#include "persistence/archive/paths.h"

namespace Terravel::Archive {

SqliteArchiveImpl::SqliteArchiveImpl(std::string fileName)
    : archiveName_(std::move(fileName)), rootDir_(ArchiveFolder(kSqliteFolder)) {
    CheckArchiveFileName(archiveName_);
    EnsureFolder(rootDir_);
    filePath_ = JoinPath(rootDir_, archiveName_);
}

void SqliteArchiveImpl::Dispose() {
    disposed_ = true;
    detail::ReleaseFromRegistry(ISqliteArchive::CacheKind(), archiveName_, this);
}

struct AsyncDBConnectionImpl::Connection {
    std::string path;
    std::mutex mutex;  // one statement at a time
    std::unique_ptr<SQLite::Database> database;

    SQLite::Database& Open() {
        if (!database) {
            database = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        }
        return *database;
    }
};

AsyncDBConnectionImpl::AsyncDBConnectionImpl(std::string databasePath) : _connection(std::make_shared<Connection>()) {
    _connection->path = std::move(databasePath);
}

AsyncDBConnectionImpl::~AsyncDBConnectionImpl() = default;

namespace {

std::string QuoteIdentifier(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) throw ArgumentError("Invalid SQL identifier.");
    std::string out = "\"";
    for (char c : name) {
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
        if (columns[i].primaryKey) sql += " PRIMARY KEY";
    }
    return sql + ")";
}

Kinet::Task<void> AsyncDBConnectionImpl::CreateTableAsync(std::string table, std::vector<SqliteColumn> columns) {
    std::string sql;
    try {
        sql = CreateTableSql(table, columns);
    } catch (...) {
        return Kinet::Task<void>::FromException(std::current_exception());
    }
    return Kinet::WorkerPool::Run([connection = _connection, sql] {
        std::lock_guard lock(connection->mutex);
        connection->Open().exec(sql);
    });
}

}  // namespace Terravel::Archive
