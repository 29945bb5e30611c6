#pragma once
// The SQLite kind: gives an archive name a database path in "SQLite3" and opens
// nothing. Beside it, the beginning of a connection wrapper with table creation.
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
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
    // An INTEGER PRIMARY KEY that SQLite numbers; inserts leave it out.
    bool autoIncrement = false;
};

// A value bound to a statement or read from a row (monostate is NULL).
using SqliteValue = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

// One result row: column names and values in the statement's order.
struct SqliteRow {
    std::vector<std::string> names;
    std::vector<SqliteValue> values;
    // Case-insensitive, as SQLite compares column names; none when absent.
    const SqliteValue* Find(const std::string& name) const;
    std::int64_t Int(const std::string& name) const;  // 0 for NULL or absent
    double Real(const std::string& name) const;       // 0 for NULL or absent
    std::string Text(const std::string& name) const;  // "" for NULL or absent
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
// A row type that can be written and read:
//   std::vector<SqliteValue> ToValues() const;   values of the columns inserts write, in order
//   static T FromRow(const SqliteRow& row);
template <typename T>
concept SqliteRecord = SqliteTable<T> && requires(const T& record, const SqliteRow& row) {
    { record.ToValues() } -> std::convertible_to<std::vector<SqliteValue>>;
    { T::FromRow(row) } -> std::convertible_to<T>;
};

class AsyncDBConnectionImpl final : public IAsyncDBConnection {
public:
    explicit AsyncDBConnectionImpl(std::string databasePath);
    ~AsyncDBConnectionImpl() override;

    // Creates T's table when missing ("CREATE TABLE IF NOT EXISTS", no extra flags).
    template <SqliteTable T>
    Kinet::Task<void> CreateTableAsync() {
        return CreateTableAsync(T::TableName(), T::Columns());
    }

    // Inserts one row (or all rows in one transaction); the task gives the rows added.
    // Values are bound, never written into the statement.
    template <SqliteRecord T>
    Kinet::Task<int> InsertAsync(const T& record) {
        std::vector<std::vector<SqliteValue>> rows;
        rows.push_back(record.ToValues());
        return InsertRowsOf<T>(std::move(rows));
    }
    template <SqliteRecord T>
    Kinet::Task<int> InsertAllAsync(const std::vector<T>& records) {
        return InsertRowsOf<T>(RowsOf(records));
    }

    // The same insert run on the calling thread once the file's queued work is done, for
    // when nothing will be left to resume a task (the app going away).
    template <SqliteRecord T>
    int InsertAllNow(const std::vector<T>& records) {
        return InsertRowsNow(InsertSqlOf<T>(), RowsOf(records));
    }

    // Runs a query with `values` bound to its "?" parameters in order; rows mapped to T.
    template <SqliteRecord T>
    Kinet::Task<std::vector<T>> QueryAsync(std::string sql, std::vector<SqliteValue> values = {}) {
        auto rows = QueryRowsAsync(std::move(sql), std::move(values));
        return MapRows<T>(std::move(rows));
    }
    Kinet::Task<std::vector<SqliteRow>> QueryRowsAsync(std::string sql, std::vector<SqliteValue> values = {});
    // The query's first row, none without rows: the rest are not read off the worker.
    Kinet::Task<std::optional<SqliteRow>> QueryFirstRowAsync(std::string sql, std::vector<SqliteValue> values = {});
    // Runs a statement with bound values; the task gives the rows it changed.
    Kinet::Task<int> ExecuteAsync(std::string sql, std::vector<SqliteValue> values = {});

    // The statement CreateTableAsync runs, with every identifier quoted.
    static std::string CreateTableSql(const std::string& table, const std::vector<SqliteColumn>& columns);
    static std::string InsertSql(const std::string& table, const std::vector<SqliteColumn>& columns);

    // Sees the text of every statement run on any connection (tests); none to stop.
    static void SetStatementLog(std::function<void(const std::string& sql)> log);

private:
    template <typename T>
    static Kinet::Task<std::vector<T>> MapRows(Kinet::Task<std::vector<SqliteRow>> rows) {
        auto read = co_await rows;
        std::vector<T> out;
        out.reserve(read.size());
        for (const auto& row : read) out.push_back(T::FromRow(row));
        co_return out;
    }
    template <SqliteRecord T>
    static std::vector<std::vector<SqliteValue>> RowsOf(const std::vector<T>& records) {
        std::vector<std::vector<SqliteValue>> rows;
        rows.reserve(records.size());
        for (const auto& record : records) rows.push_back(record.ToValues());
        return rows;
    }
    // A row type's insert statement, made once (a table description does not change).
    template <SqliteTable T>
    static const std::string& InsertSqlOf() {
        static const std::string sql = InsertSql(T::TableName(), T::Columns());
        return sql;
    }
    template <SqliteTable T>
    Kinet::Task<int> InsertRowsOf(std::vector<std::vector<SqliteValue>> rows) {
        const std::string* sql = nullptr;
        try {
            sql = &InsertSqlOf<T>();
        } catch (...) {
            return Kinet::Task<int>::FromException(std::current_exception());
        }
        return InsertRowsAsync(*sql, std::move(rows));
    }
    // `sql` lives as long as the process (InsertSqlOf).
    Kinet::Task<int> InsertRowsAsync(const std::string& sql, std::vector<std::vector<SqliteValue>> rows);
    int InsertRowsNow(const std::string& sql, const std::vector<std::vector<SqliteValue>>& rows);
    Kinet::Task<void> CreateTableAsync(std::string table, std::vector<SqliteColumn> columns);
    struct Connection;
    std::shared_ptr<Connection> _connection;
};

}  // namespace Terravel::Archive
