// The asynchronous connection's inserts and queries: an SQLite-numbered key, rows in
// one transaction, values bound, never written into the statement, and a write-ahead log.
#include <SQLiteCpp/SQLiteCpp.h>

#include "archive_test_support.h"
#include "persistence/archive/sqlite_archive.h"

namespace Terravel::Archive {
namespace {

// A row type as the connection's templates use it: the table name and columns build the SQL,
// ToValues fills an insert's placeholders and FromRow rebuilds a note from a result row.
struct Note {
    std::int64_t id = 0;
    std::string text;
    double weight = 0;
    static std::string TableName() { return "Note"; }
    static std::vector<SqliteColumn> Columns() {
        // The two flags on id come out as PRIMARY KEY AUTOINCREMENT in the table's SQL and keep id
        // out of the insert's column list.
        return {{"id", SqliteColumnType::Integer, true, true},
                {"text", SqliteColumnType::Text},
                {"weight", SqliteColumnType::Real}};
    }
    // The order must be that of Columns() without id, since the values are bound by position to
    // the two placeholders.
    std::vector<SqliteValue> ToValues() const { return {text, weight}; }
    // "ID" differs in case from the column's own name, so each row read also relies on lookup that
    // ignores case.
    static Note FromRow(const SqliteRow& row) { return {row.Int("ID"), row.Text("text"), row.Real("weight")}; }
};

class SqliteConnection : public ArchiveTest::Fixture {};

// Checks the generated SQL as text first, then runs it against a real file, so a failure shows
// whether the wording or the execution changed.
TEST_F(SqliteConnection, AutoIncrementKeyInsertsAndBoundQueries) {
    EXPECT_EQ(AsyncDBConnectionImpl::CreateTableSql(Note::TableName(), Note::Columns()),
              "CREATE TABLE IF NOT EXISTS \"Note\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"text\" TEXT, \"weight\" REAL)");
    EXPECT_EQ(AsyncDBConnectionImpl::InsertSql(Note::TableName(), Note::Columns()),
              "INSERT INTO \"Note\" (\"text\", \"weight\") VALUES (?, ?)");
    AsyncDBConnectionImpl connection(Path("notes.db"));
    ArchiveTest::Await(connection.CreateTableAsync<Note>());
    EXPECT_EQ(ArchiveTest::Await(connection.InsertAsync(Note{0, "first", 1.5})), 1);
    // The ids given as 0 are not stored; SQLite numbers these rows 2 and 3 after the first note.
    // The result is the number of rows added, not the last id.
    EXPECT_EQ(ArchiveTest::Await(connection.InsertAllAsync(std::vector<Note>{{0, "it's", 2}, {0, "'); DROP TABLE Note;--", 3}})), 2);
    // The bound 2.0 leaves out "first" at 1.5 and keeps the weights 2 and 3, so ids 2 and 3 come
    // back in that order.
    const auto notes = ArchiveTest::Await(
        connection.QueryAsync<Note>("SELECT * FROM Note WHERE weight >= ? ORDER BY id", {SqliteValue{2.0}}));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].id, 2);
    EXPECT_EQ(notes[0].text, "it's");
    // The quote and the SQL inside the text come back unchanged, and the table is still there for
    // the statements below.
    EXPECT_EQ(notes[1].text, "'); DROP TABLE Note;--");
    EXPECT_EQ(ArchiveTest::Await(connection.ExecuteAsync("DELETE FROM Note WHERE text = ?", {SqliteValue{std::string("first")}})), 1);
    EXPECT_EQ(ArchiveTest::Await(connection.QueryRowsAsync("SELECT COUNT(*) AS n FROM Note"))[0].Int("n"), 2);
}

TEST_F(SqliteConnection, AFailedBatchAddsNothing) {
    AsyncDBConnectionImpl connection(Path("strict.db"));
    // The table is written by hand because Columns() has no way here to ask for NOT NULL on text,
    // which the failing insert needs.
    ArchiveTest::Await(
        connection.ExecuteAsync("CREATE TABLE Note (id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT NULL, weight REAL)"));
    EXPECT_EQ(ArchiveTest::Await(connection.InsertAllAsync(std::vector<Note>{{0, "kept", 1}})), 1);
    auto bad = connection.QueryAsync<Note>("SELECT * FROM Missing");
    // The task is driven to its end and then inspected, since the fault itself is the expected
    // result.
    ArchiveTest::Drive([&] { return bad.IsCompleted(); });
    EXPECT_TRUE(bad.IsFaulted());
    // A NULL where the table refuses one fails the whole batch.
    auto batch = connection.ExecuteAsync("INSERT INTO Note (text, weight) VALUES (?, 1), (?, 2)",
                                         {SqliteValue{std::string("a")}, SqliteValue{}});
    ArchiveTest::Drive([&] { return batch.IsCompleted(); });
    EXPECT_TRUE(batch.IsFaulted());
    // The first tuple was valid, yet only "kept" is counted: SQLite undoes the whole statement
    // when one of its rows breaks a constraint. The count also shows that the connection still
    // works after two faults.
    EXPECT_EQ(ArchiveTest::Await(connection.QueryRowsAsync("SELECT COUNT(*) AS n FROM Note"))[0].Int("n"), 1);
}

TEST_F(SqliteConnection, TheFileKeepsAWriteAheadLogThatOtherReadersSee) {
    AsyncDBConnectionImpl connection(Path("logged.db"));
    ArchiveTest::Await(connection.CreateTableAsync<Note>());
    EXPECT_EQ(ArchiveTest::Await(connection.InsertAllAsync(std::vector<Note>{{0, "a", 1}, {0, "b", 2}})), 2);
    EXPECT_EQ(ArchiveTest::Await(connection.QueryRowsAsync("PRAGMA journal_mode"))[0].Text("journal_mode"), "wal");
    // This setting belongs to a connection and is not stored in the file, so it has to be asked
    // through the connection under test.
    EXPECT_EQ(ArchiveTest::Await(connection.QueryRowsAsync("PRAGMA synchronous"))[0].Int("synchronous"), 1);  // NORMAL
    // Committed rows are there for another connection while this one is open.
    SQLite::Database reader(Path("logged.db"), SQLite::OPEN_READONLY);
    EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM Note").getInt(), 2);
}

// Covers a query without rows, one with several and one that fails, which must stay distinct: no
// value, the first row and a faulted task.
TEST_F(SqliteConnection, FirstRowIsTheQuerysFirstAndOnlyThat) {
    AsyncDBConnectionImpl connection(Path("first.db"));
    ArchiveTest::Await(connection.CreateTableAsync<Note>());
    const std::string byWeight = "SELECT * FROM Note WHERE weight > ? ORDER BY weight DESC";
    // The table is still empty, so the task completes with no value and does not fault.
    EXPECT_FALSE(ArchiveTest::Await(connection.QueryFirstRowAsync(byWeight, {SqliteValue{0.0}})).has_value());
    EXPECT_EQ(ArchiveTest::Await(connection.InsertAllAsync(std::vector<Note>{{0, "low", 1}, {0, "high", 4}, {0, "mid", 2}})), 3);
    const auto first = ArchiveTest::Await(connection.QueryFirstRowAsync(byWeight, {SqliteValue{0.0}}));
    ASSERT_TRUE(first.has_value());
    // The weights sort as 4, 2, 1, although the row with 4 was inserted second; insertion order
    // would give 1.
    EXPECT_EQ(std::get<double>(*first->Find("weight")), 4.0);
    // Named as SQLite names columns, in any case; a missing column gives none.
    const auto text = ArchiveTest::Await(connection.QueryFirstRowAsync(byWeight, {SqliteValue{1.5}}));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->Text("TEXT"), "high");
    EXPECT_EQ(first->Find("absent"), nullptr);
    auto bad = connection.QueryFirstRowAsync("SELECT * FROM Missing");
    ArchiveTest::Drive([&] { return bad.IsCompleted(); });
    EXPECT_TRUE(bad.IsFaulted());
}

}  // namespace

}  // namespace Terravel::Archive
