/*
 * Checks how archive names and kinds map to shared archive objects and their files. A name is
 * first reduced to its bare form; kind and bare name together then select one cached or still
 * loading archive. The tests follow that entry through synchronous and asynchronous opens,
 * release, deletion and disposal, comparing pointers to tell a shared object from a new one. Lane
 * holds keep a load pending long enough to act on it. The last tests cover the SQLite kind and the
 * table creation used with its path.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "persistence/archive/archive_name.h"
#include "persistence/archive/archives.h"
#include "persistence/tests/archive_test_support.h"
#include "persistence/tests/sample_types.h"

namespace Terravel::Archive {
namespace {

using ArchiveTest::Await;
using ArchiveTest::Exists;
using Sample::Profile;

// One row of the name rule: folders up to the last slash are dropped, then the last extension. So
// "some/dir/profile.json" gives "profile" and "a.b.json" gives "a.b".
struct NameCase {
    const char* argument;
    const char* name;  // nullptr: refused
};

class ArchiveNameRule : public ::testing::TestWithParam<NameCase> {};

TEST_P(ArchiveNameRule, AppliesTheRule) {
    // A refused name must be reported with the argument exactly as passed, not in its reduced
    // form, which may be blank.
    const NameCase& c = GetParam();
    const std::string argument(c.argument);
    if (c.name != nullptr) {
        EXPECT_EQ(ArchiveNameOf(argument), c.name);
    } else {
        try {
            ArchiveNameOf(argument);
            FAIL() << "accepted " << argument;
        } catch (const ArgumentError& e) {
            EXPECT_EQ(std::string(e.what()), "Invalidated archive name :" + argument);
        }
    }
}

// Refusal covers more than an empty result. " \t.txt" reduces to white space, and "a/../b" is
// refused for its ".." part although its last component alone would be a valid name.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveNameRule,
    ::testing::Values(NameCase{"profile", "profile"}, NameCase{"profile.json", "profile"},
                      NameCase{"some/dir/profile.json", "profile"}, NameCase{"a.b.json", "a.b"},
                      NameCase{"pkg_exp_level", "pkg_exp_level"}, NameCase{".json", nullptr}, NameCase{"", nullptr},
                      NameCase{"   ", nullptr}, NameCase{" \t.txt", nullptr}, NameCase{"dir/", nullptr},
                      NameCase{"../escape", nullptr}, NameCase{"a/../b", nullptr}, NameCase{"..", nullptr},
                      NameCase{"back\\slash", nullptr}),
    [](const auto& info) {
        // The argument itself, its other characters spelled as "_"; empty as "empty".
        std::string name = std::to_string(info.index) + "_";
        // Test names may not contain dots, slashes or spaces, so "profile.json" at index 1 becomes
        // "1_profile_json". The index keeps names unique when replaced characters make them alike.
        // The cast is needed because isalnum is undefined for negative char values.
        for (const char c : std::string(info.param.argument)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Kept out of the table because its rows are C strings, which would end at the NUL and test just
// "a". The explicit length 3 keeps all the characters.
TEST(ArchiveNameRuleNul, RefusesNul) {
    EXPECT_THROW(ArchiveNameOf(std::string("a\0b", 3)), ArgumentError);
}

class Registry : public ArchiveTest::Fixture {};

TEST_F(Registry, NameFormsOpenOneArchiveInItsKindsFolder) {
    auto a = Archives::GetJsonArchive<Profile>("profile");
    auto b = Archives::GetArchive<IJsonArchive<Profile>>("profile.json");
    auto c = Archives::GetArchive<IJsonArchive<Profile>>("x/y/profile.json");
    // Compares pointers: the three spellings must return the same object, not equal copies.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a->FilePath(), Path("ObjectFiles/profile.json"));
    // The same name "p" is opened under seven kinds without a clash, since the kind is part of the
    // key. Together with "profile" that makes the eight cached archives counted below.
    EXPECT_EQ(Archives::GetArchive<IBinaryArchive<Profile>>("p")->FilePath(), Path("ObjectFiles/p.bin"));
    EXPECT_EQ(Archives::GetArchive<IXmlArchive<Profile>>("p")->FilePath(), Path("ObjectFiles/p.xml"));
    EXPECT_EQ(Archives::GetArchive<IDataContractArchive<Profile>>("p")->FilePath(), Path("ObjectFiles/p.xxml"));
    EXPECT_EQ(Archives::GetArchive<IDataContractJsonArchive<Profile>>("p")->FilePath(), Path("ObjectFiles/p.xjson"));
    EXPECT_EQ(Archives::GetArchive<IFileArchive>("p")->FilePath(), Path("ObjectFiles/p.txt"));
    EXPECT_EQ(Archives::GetArchive<IPreferenceArchive>("p")->FilePath(), Path("Preferences/p.prefs"));
    EXPECT_EQ(Archives::GetArchive<ISqliteArchive>("p")->FilePath(), Path("SQLite3/p.db"));
    EXPECT_EQ(Archives::CachedCount(), 8u);
}

TEST_F(Registry, ErrorsOfTheRegistry) {
    auto first = Archives::GetJsonArchive<Profile>("typed");
    // The value type is not part of the key, so this finds the Profile archive under the same kind
    // and name and fails the cast. The cached entry survives, as the next line shows.
    EXPECT_THROW(Archives::GetJsonArchive<int>("typed"), InvalidCastError);
    EXPECT_EQ(Archives::GetJsonArchive<Profile>("typed"), first);

    try {
        // The general object interface has no creator registered; one of the concrete kinds has to
        // be asked for.
        Archives::GetArchive<IObjectArchive<Profile>>("plain");
        FAIL();
    } catch (const KeyNotFoundError& e) {
        EXPECT_EQ(std::string(e.what()), "Terravel::Archive::IObjectArchive<Sample::Profile>'s creator not found.");
    }
    try {
        // Removing the extension leaves a single space, which counts as blank. The message ends
        // with the original " .json", hence the space after its colon.
        Archives::GetArchive<IJsonArchive<Profile>>(" .json");
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Invalidated archive name : .json");
    }
    auto failed = Archives::GetArchiveAsync<IJsonArchive<Profile>>("");
    // A bad name does not throw from the asynchronous open itself. It comes back as a failed task,
    // and the error appears when the result is read.
    EXPECT_TRUE(failed.IsFaulted());
    EXPECT_THROW(failed.Result(), ArgumentError);
}

TEST_F(Registry, EveryEntryPointRefusesOtherThreads) {
    std::vector<std::string> messages;
    std::thread worker([&] {
        auto capture = [&](const std::function<void()>& call) {
            try {
                call();
                // Recorded so that a call that wrongly succeeds shows up in the final comparison
                // and does not just shorten the list.
                messages.push_back("no error");
            } catch (const AssertionError& e) {
                messages.push_back(e.what());
            }
        };
        capture([] { Archives::GetJsonArchive<Profile>(""); });  // the thread is checked before the name
        capture([] { Archives::DeleteArchive<IJsonArchive<Profile>>("x"); });
        capture([] { Archives::ReleaseArchive<IJsonArchive<Profile>>("x"); });
        // Reading the result brings out the error whether the call throws directly or returns a
        // failed task.
        capture([] { Archives::GetArchiveAsync<IJsonArchive<Profile>>("x").Result(); });
    });
    // The worker fills the list without a lock, so the list may be read only after the join.
    worker.join();
    EXPECT_EQ(messages, std::vector<std::string>(4, "Method Called required on main thread."));
}

TEST_F(Registry, AsyncOpensShareOneLoadAndASyncOpenWaitsForIt) {
    Kinet::FileSystem::CreateDirectories(Path("ObjectFiles"));
    Kinet::FileSystem::WriteAllText(Path("ObjectFiles/shared.json"), nlohmann::json(Sample::MakeProfile()).dump());
    std::shared_ptr<IJsonArchive<Profile>> viaSync;
    Kinet::Task<std::shared_ptr<IJsonArchive<Profile>>> first, second;
    {
        // Holds the file's lane so the load cannot finish between the two opens. Without it, the
        // second might find a cached archive and not a pending one.
        ArchiveTest::LaneBlocker hold(Path("ObjectFiles/shared.json"));
        first = Archives::GetArchiveAsync<IJsonArchive<Profile>>("shared");
        second = Archives::GetArchiveAsync<IJsonArchive<Profile>>("shared");
        EXPECT_TRUE(Archives::IsPending("IJsonArchive", "shared"));
        EXPECT_FALSE(first.IsCompleted());
        // The synchronous open below blocks this thread, which is also the one holding the lane,
        // so the hold has to end first or the load could never finish.
        hold.Release();
        viaSync = Archives::GetJsonArchive<Profile>("shared");  // blocks until the load is done
    }
    ASSERT_TRUE(viaSync->Value().has_value());
    EXPECT_EQ(*viaSync->Value(), Sample::MakeProfile());
    EXPECT_EQ(Await(first), viaSync);
    // Both tasks yield the object the synchronous call returned: one load served all three, and
    // one cache entry remains.
    EXPECT_EQ(Await(second), viaSync);
    EXPECT_FALSE(Archives::IsPending("IJsonArchive", "shared"));
    EXPECT_EQ(Archives::CachedCount(), 1u);
}

TEST_F(Registry, ReleaseOrDeleteDuringAPendingOpenStands) {
    Kinet::FileSystem::CreateDirectories(Path("ObjectFiles"));
    Kinet::FileSystem::WriteAllText(Path("ObjectFiles/gone.json"), nlohmann::json(Sample::MakeProfile()).dump());
    // A leftover backup, there to show that deletion removes it too. This kind appends .tmp to the
    // full file name.
    Kinet::FileSystem::WriteAllText(Path("ObjectFiles/gone.json.tmp"), "{}");
    Kinet::FileSystem::WriteAllText(Path("ObjectFiles/kept.json"), nlohmann::json(Sample::MakeProfile()).dump());
    Kinet::Task<std::shared_ptr<IJsonArchive<Profile>>> deleted, released;
    {
        ArchiveTest::LaneBlocker holdGone(Path("ObjectFiles/gone.json"));
        ArchiveTest::LaneBlocker holdKept(Path("ObjectFiles/kept.json"));
        deleted = Archives::GetArchiveAsync<IJsonArchive<Profile>>("gone");
        released = Archives::GetArchiveAsync<IJsonArchive<Profile>>("kept");
        // Called while the load is still held, so it acts on a pending entry and not a cached one.
        Archives::ReleaseArchive<IJsonArchive<Profile>>("kept");
        holdGone.Release();
        Archives::DeleteArchive<IJsonArchive<Profile>>("gone");
    }
    auto gone = Await(deleted);
    auto kept = Await(released);
    // The deleted open still completes with an archive, but an empty one; the load must not bring
    // back the removed value. The released open keeps its loaded value and is merely left out of
    // the cache.
    EXPECT_FALSE(gone->Value().has_value());
    EXPECT_FALSE(Exists(Path("ObjectFiles/gone.json")));
    EXPECT_FALSE(Exists(Path("ObjectFiles/gone.json.tmp")));
    EXPECT_TRUE(kept->Value().has_value());
    EXPECT_EQ(Archives::CachedCount(), 0u);
    // The earlier object is still alive in "kept", yet a new open builds another, because release
    // cut the registry's link to it.
    EXPECT_NE(Archives::GetJsonArchive<Profile>("kept"), kept);
}

TEST_F(Registry, DeleteAndReleaseOfUncachedKeys) {
    Archives::ReleaseArchive<IJsonArchive<Profile>>("never");
    Archives::DeleteArchive<IJsonArchive<Profile>>("never");  // builds a throw-away archive for the path
    // Deleting an unknown name has a side effect: building the archive for its path creates the
    // kind's folder, which the writes below rely on.
    EXPECT_TRUE(Kinet::FileSystem::DirectoryExists(Path("ObjectFiles")));
    Kinet::FileSystem::WriteAllText(Path("ObjectFiles/old.json"), "{}");
    Kinet::FileSystem::WriteAllText(Path("ObjectFiles/old.json.tmp"), "{}");
    Archives::DeleteArchive<IJsonArchive<Profile>>("old");
    EXPECT_FALSE(Exists(Path("ObjectFiles/old.json")));
    EXPECT_FALSE(Exists(Path("ObjectFiles/old.json.tmp")));
    EXPECT_EQ(Archives::CachedCount(), 0u);
}

TEST_F(Registry, DisposeReleasesOnlyItsOwnEntry) {
    auto first = Archives::GetJsonArchive<Profile>("d");
    // Disposing removes the archive from the cache, so the next open of the same name builds a new
    // object.
    first->Dispose();
    EXPECT_EQ(Archives::CachedCount(), 0u);
    auto second = Archives::GetJsonArchive<Profile>("d");
    EXPECT_NE(first, second);
    // The entry under "d" now belongs to the second object. Removal by name alone would drop it,
    // so disposal has to check that the entry is its own.
    first->Dispose();  // the old instance again: the new one stays cached
    EXPECT_EQ(Archives::GetJsonArchive<Profile>("d"), second);
    try {
        Await(first->Save());
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Archive is Disposed!");
    }
    auto prefs = Archives::GetArchive<IPreferenceArchive>("p.q.r");  // names the archive "p.q"
    EXPECT_EQ(prefs->FilePath(), Path("Preferences/p.q.prefs"));
    prefs->Dispose();
    // The one left is the second "d". Disposal found the other entry under its reduced name "p.q",
    // not under the "p.q.r" it was opened with.
    EXPECT_EQ(Archives::CachedCount(), 1u);
}

TEST_F(Registry, SqliteKindReservesItsFolderOnly) {
    auto db = Archives::GetArchive<ISqliteArchive>("fills");
    EXPECT_TRUE(Kinet::FileSystem::DirectoryExists(Path("SQLite3")));
    // Opening this kind creates the folder but no database file; the path is there for a
    // connection to use.
    EXPECT_FALSE(Exists(db->FilePath()));
    // Stands in for a database. Deletion works on the path, so the contents do not matter.
    Kinet::FileSystem::WriteAllText(db->FilePath(), "x");
    Archives::DeleteArchive<ISqliteArchive>("fills");
    EXPECT_FALSE(Exists(db->FilePath()));
    db->Dispose();
    EXPECT_EQ(Archives::CachedCount(), 0u);
}

struct FillRow {
    // The name contains a double quote on purpose, so that the generated SQL has to escape it.
    static std::string TableName() { return "AdFill\"Record"; }
    static std::vector<SqliteColumn> Columns() {
        // The third field marks the primary key, which is why Id alone gets PRIMARY KEY in the
        // expected statement.
        return {{"Id", SqliteColumnType::Integer, true}, {"Unit", SqliteColumnType::Text, false}};
    }
};

TEST_F(Registry, ConnectionWrapperCreatesTablesWithQuotedNames) {
    // Names are wrapped in double quotes and a quote inside one is doubled, so AdFill"Record
    // becomes "AdFill""Record". Without the doubling, the name would end early and the statement
    // would not parse.
    EXPECT_EQ(AsyncDBConnectionImpl::CreateTableSql(FillRow::TableName(), FillRow::Columns()),
              "CREATE TABLE IF NOT EXISTS \"AdFill\"\"Record\" (\"Id\" INTEGER PRIMARY KEY, \"Unit\" TEXT)");
    // Has to come before the connection: opening the archive creates the SQLite3 folder, and
    // SQLite creates a missing database file but not a missing folder.
    auto db = Archives::GetArchive<ISqliteArchive>("wrapped");
    AsyncDBConnectionImpl connection(db->FilePath());
    Await(connection.CreateTableAsync<FillRow>());
    Await(connection.CreateTableAsync<FillRow>());  // exists already: no error
    EXPECT_TRUE(Exists(db->FilePath()));
}

}  // namespace
}  // namespace Terravel::Archive
