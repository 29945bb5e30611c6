#pragma once
// The SQLite kind: gives an archive name a database path in "SQLite3" and opens
// nothing. Beside it, the beginning of a connection wrapper with table creation.
#include <concepts>
#include <memory>
#include <string>
#include <vector>

#include "kinet/task.h"
#include "persistence/archive/archive.h"

namespace Terravel::Archive {

inline constexpr const char* kSqliteFolder = "SQLite3";

class SqliteArchiveImpl final : public ISqliteArchive {
public:
    // fileName: the archive name + ".db". Creates the folder; opens no database.
    explicit SqliteArchiveImpl(std::string fileName);

    std::string FilePath() const override { return filePath_; }
    void Dispose() override;
    const std::string& ArchiveName() const { return archiveName_; }
    const std::string& RootDir() const { return rootDir_; }
    bool IsDisposed() const { return disposed_; }

private:
    std::string archiveName_;
    std::string rootDir_;
    std::string filePath_;
    bool disposed_ = false;
};

// A column of a table description: SQL type affinities only, so that no text of a
// stored type reaches the statement except quoted identifiers.
enum class SqliteColumnType { Integer, Real, Text, Blob };

struct SqliteColumn {
    std::string name;
    SqliteColumnType type = SqliteColumnType::Text;
    bool primaryKey = false;
};

// A row type describes its table with
//   static std::string TableName();  static std::vector<SqliteColumn> Columns();
template <typename T>
concept SqliteTable = requires {
    { T::TableName() } -> std::convertible_to<std::string>;
    { T::Columns() } -> std::convertible_to<std::vector<SqliteColumn>>;
};

class IDBConnection {
public:
    virtual ~IDBConnection() = default;
    virtual void Dispose() = 0;
    template <typename T>
    class ITableQuery {
    public:
        virtual ~ITableQuery() = default;
    };
};

class IAsyncDBConnection {
public:
    virtual ~IAsyncDBConnection() = default;
    template <typename T>
    class IAsyncTableQuery {
    public:
        virtual ~IAsyncTableQuery() = default;
    };
};

template <typename T>
class AsyncTableQueryImpl final : public IAsyncDBConnection::IAsyncTableQuery<T> {};
template <typename T>
class TableQueryImpl final : public IDBConnection::ITableQuery<T> {};
class DBConnectionImpl final : public IDBConnection {
public:
    void Dispose() override {}
};

// An asynchronous connection to one database file; statements run on a worker, one
// at a time.
class AsyncDBConnectionImpl final : public IAsyncDBConnection {
public:
    explicit AsyncDBConnectionImpl(std::string databasePath);
    ~AsyncDBConnectionImpl() override;

    // Creates T's table when missing ("CREATE TABLE IF NOT EXISTS", no extra flags).
    template <SqliteTable T>
    Kinet::Task<void> CreateTableAsync() {
        return CreateTableAsync(T::TableName(), T::Columns());
    }

    // The statement CreateTableAsync runs, with every identifier quoted.
    static std::string CreateTableSql(const std::string& table, const std::vector<SqliteColumn>& columns);

private:
    Kinet::Task<void> CreateTableAsync(std::string table, std::vector<SqliteColumn> columns);
    struct Connection;
    std::shared_ptr<Connection> _connection;
};

}  // namespace Terravel::Archive
