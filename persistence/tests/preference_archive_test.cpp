/*
 * Checks that a preference archive's in-memory map and its record file agree through loading,
 * in-place patches, appends, compaction, deletion and failed writes. A set changes memory at once
 * and the file later, so tests wait with Sync before reading bytes, and hold the file's lane when
 * they need to see a run still in progress. Expected files are built from the record encoders and
 * compared byte for byte. Reload closes everything and opens again to show what survives on disk.
 * The parameterised tests at the end repeat one change with a simulated kill at each write step.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "persistence/archive/archives.h"
#include "persistence/tests/archive_test_support.h"

namespace Terravel::Archive {
namespace {

using ArchiveTest::Await;
using ArchiveTest::Exists;
using ArchiveTest::ReadBytes;

// One record for key "a" with the 64-bit value 1. The first four bytes are a little-endian length
// that leaves itself out: 0x0E is 14, and 4 + 14 gives the 18 bytes here. After it come one type
// byte, a four-byte key length of 1, the key byte 0x61 and eight value bytes.
const ByteArray kWorkedExample = {0x0E, 0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00,
                                  0x61, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

ByteArray Concat(std::initializer_list<ByteArray> parts) {
    ByteArray out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Turns a live record into its deleted form by overwriting just the four header bytes; key and
// value stay, so later offsets do not move. The size passed on leaves the header out, 14 for an
// 18-byte record. The record must hold at least four bytes.
ByteArray Deleted(ByteArray record) {
    const auto header = DataClient::ToDeleteBytes(static_cast<std::int64_t>(record.size()) - 4);
    std::memcpy(record.data(), header.data(), 4);
    return record;
}

class Prefs : public ArchiveTest::Fixture {
protected:
    std::string Main() const { return Path("Preferences/p.prefs"); }
    // The backup replaces the extension, giving p.tmp beside p.prefs, and does not append to the
    // full file name.
    std::string Backup() const { return Path("Preferences/p.tmp"); }
    // The registry hands out the interface. The cast reaches the concrete class, whose Position,
    // GarbageCounter and IsCompacting the tests inspect.
    std::shared_ptr<PreferenceArchive> Open(const std::string& name = "p") {
        return std::dynamic_pointer_cast<PreferenceArchive>(Archives::GetArchive<IPreferenceArchive>(name));
    }
    // Waits for the archive's outstanding writes and rethrows their failure, so a test that goes
    // on past it knows the file was written.
    void Sync(const std::shared_ptr<PreferenceArchive>& a) { Await(a->WaitForCompletion()); }
    void WriteFile(const std::string& path, const ByteArray& bytes) {
        Kinet::FileSystem::CreateDirectories(Path("Preferences"));
        Kinet::FileSystem::WriteAllBytes(path, bytes);
    }
    // Live keys and values as a fresh process would load them.
    std::vector<std::pair<std::string, PrefData>> Reload() {
        Restart();
        auto a = Open();
        Settle();
        std::vector<std::pair<std::string, PrefData>> out;
        for (auto& kv : PreferenceArchive::LoadPreferenceOnly("p")) out.push_back(kv);
        Restart();
        return out;
    }
    void Settle() { ArchiveTest::Settle(); }
};

TEST_F(Prefs, FirstSetWritesTheWorkedExample) {
    auto a = Open();
    // A missing key returns the caller's default and is not stored: the file compared below holds
    // the one record from the set.
    EXPECT_EQ(a->GetLong("a", -3), -3);
    a->SetLong("a", 1);
    EXPECT_EQ(a->GetLong("a", 0), 1);  // reads come from memory at once
    Sync(a);
    EXPECT_EQ(ReadBytes(Main()), kWorkedExample);
    EXPECT_FALSE(Exists(Backup()));
    // Position is the offset at which the next record is appended, here the end of the single
    // 18-byte record.
    EXPECT_EQ(a->Position(), 18);
}

TEST_F(Prefs, FixedWidthUpdateRewritesItsRecordInPlace) {
    auto a = Open();
    a->SetLong("a", 1);
    a->SetLong("bb", 2);
    Sync(a);
    // Taken after both appends have been counted, so the later comparison shows that an in-place
    // patch adds nothing to the counter.
    const auto counter = a->GarbageCounter();
    // With no cut point this object just records file steps. It is created after the first Sync so
    // that the initial appends are not among them.
    ArchiveTest::Crash record(std::nullopt, Main());
    a->SetLong("a", 7);
    Sync(a);
    // Key "a" takes 18 bytes and "bb" one more, 19. The end stays at 37 because the new value has
    // the same width as the old one.
    EXPECT_EQ(a->Position(), 18 + 19);
    EXPECT_EQ(a->GarbageCounter(), counter);
    ByteArray expected = Concat({DataClient::ToBytes<std::int64_t>("a", 7), DataClient::ToBytes<std::int64_t>("bb", 2)});
    EXPECT_EQ(ReadBytes(Main()), expected);
    bool patched = false;
    // Matching bytes alone could also come from a full rewrite through another file, so this looks
    // for a write made directly to the main path.
    for (const auto& op : record.Steps()) patched |= op.step == Kinet::FileStep::Write && op.path == Main();
    EXPECT_TRUE(patched);
}

TEST_F(Prefs, EqualValuesWriteNothing) {
    auto a = Open();
    a->SetValue<float>("f", 1.0f);
    a->SetValue<double>("d", 2.0);
    a->SetValue<std::string>("s", "x");
    Sync(a);
    ArchiveTest::Crash record(std::nullopt, "Preferences");
    // Floating-point values are compared with a tolerance: a difference of about 0.00005 counts as
    // equal here, for float and double alike. The string must match exactly.
    a->SetValue<float>("f", 1.00005f);
    a->SetValue<double>("d", 2.00005);
    a->SetValue<std::string>("s", "x");
    // Idle straight after the sets means no run was even queued. The step count below then
    // confirms that nothing reached the folder.
    EXPECT_TRUE(a->IsIdle());
    Settle();
    EXPECT_EQ(record.StepCount(), 0u);
}

TEST_F(Prefs, TypeRulesAndErrors) {
    auto a = Open();
    a->SetValue<std::string>("s", "text");
    try {
        // A key keeps the type it was first given. Setting with another type is an ArgumentError,
        // while reading with another type is a FormatError, so callers can tell the two apart.
        a->SetLong("s", 1);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "The different type of Key s already exist.");
    }
    try {
        a->GetLong("s", 0);
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "The value type of the key [s] is not matched.");
    }
    a->Dispose();
    try {
        a->SetLong("x", 1);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Archive is Disposed!");
    }
    // The import is refused after disposal as well. Its error may arrive through the task, hence
    // the Await inside the expectation.
    EXPECT_THROW(Await(a->WriteAllAsync({})), ArgumentError);
}

// Each appended key adds one to the garbage counter, even though no record was deleted. Twenty
// appends leave it at 20 without a compaction; the 21st passes that limit, starts one and sets the
// counter back to 0.
TEST_F(Prefs, TheTwentyFirstAppendedKeyCompacts) {
    auto a = Open();
    for (int i = 1; i <= 20; ++i) {
        {
            ArchiveTest::LaneBlocker hold(Main());  // so that the run is still active when looked at
            a->SetLong("k" + std::to_string(i), i);
            EXPECT_FALSE(a->IsCompacting()) << i;
            EXPECT_TRUE(a->IsWriting()) << i;
        }
        // Sync stands outside the hold's scope because the run cannot finish while the lane is
        // held.
        Sync(a);
    }
    EXPECT_EQ(a->GarbageCounter(), 20);
    {
        ArchiveTest::LaneBlocker hold(Main());
        a->SetLong("k21", 21);
        EXPECT_TRUE(a->IsCompacting());
        EXPECT_EQ(a->GarbageCounter(), 0);
    }
    Sync(a);
    // Compaction keeps the order in which keys were first set, k1 to k21. Sorting by key would put
    // k10 before k2 and fail the comparison.
    ByteArray expected;
    for (int i = 1; i <= 21; ++i) {
        auto r = DataClient::ToBytes<std::int64_t>("k" + std::to_string(i), i);
        expected.insert(expected.end(), r.begin(), r.end());
    }
    EXPECT_EQ(ReadBytes(Main()), expected);
    EXPECT_EQ(a->Position(), static_cast<std::int64_t>(expected.size()));
}

TEST_F(Prefs, ChangedLengthAppendsAndMarksTheOldRecordDeleted) {
    auto a = Open();
    a->SetValue<std::string>("s", "ab");
    Sync(a);
    a->SetValue<std::string>("s", "abcd");
    Sync(a);
    EXPECT_EQ(ReadBytes(Main()), Concat({Deleted(DataClient::ToBytes<std::string>("s", "ab")),
                                         DataClient::ToBytes<std::string>("s", "abcd")}));
    // The counter went up once for each of the two appends. Marking the old record deleted did not
    // add a third.
    EXPECT_EQ(a->GarbageCounter(), 2);
    EXPECT_EQ(Reload(), (std::vector<std::pair<std::string, PrefData>>{{"s", std::string("abcd")}}));
}

// Twenty-one deleted records exceed the limit of 20 during loading, so the file is compacted
// without any set. The counter still reads 21 afterwards, which makes the next appended key
// compact a second time and only then return to 0.
TEST_F(Prefs, LoadWithManyDeletedRecordsCompactsAtOnceAndAgainOnTheNextSet) {
    ByteArray file;
    for (int i = 0; i < 21; ++i) file = Concat({file, Deleted(DataClient::ToBytes<std::int64_t>("old", i))});
    file = Concat({file, DataClient::ToBytes<std::int64_t>("live", 5)});
    WriteFile(Main(), file);
    std::shared_ptr<PreferenceArchive> a;
    {
        Kinet::Task<std::shared_ptr<IPreferenceArchive>> open = Archives::GetArchiveAsync<IPreferenceArchive>("p");
        a = std::dynamic_pointer_cast<PreferenceArchive>(Await(open));
    }
    // The open can complete before the compaction it started, so the file is compared only after
    // this wait.
    Sync(a);
    EXPECT_EQ(ReadBytes(Main()), DataClient::ToBytes<std::int64_t>("live", 5));
    EXPECT_EQ(a->GarbageCounter(), 21);  // the counter stays as loaded
    {
        ArchiveTest::LaneBlocker hold(Main());
        a->SetLong("new", 1);
        EXPECT_TRUE(a->IsCompacting());
    }
    Sync(a);
    EXPECT_EQ(a->GetLong("live", 0), 5);
    EXPECT_EQ(a->GarbageCounter(), 0);
}

// A whole backup wins over a whole main file: the main file says 2, the backup 1, and 1 is loaded.
// By the time the open returns, the backup has taken the main file's place and its own path is
// gone.
TEST_F(Prefs, ABackupIsWhatLoadsAndBecomesTheMainFile) {
    WriteFile(Main(), DataClient::ToBytes<std::int64_t>("a", 2));
    WriteFile(Backup(), DataClient::ToBytes<std::int64_t>("a", 1));
    auto a = Open();
    EXPECT_EQ(a->GetLong("a", 0), 1);
    EXPECT_FALSE(Exists(Backup()));
    EXPECT_EQ(ReadBytes(Main()), DataClient::ToBytes<std::int64_t>("a", 1));
}

TEST_F(Prefs, ADamagedBackupDoesNotWinOverAWholeMainFile) {
    WriteFile(Main(), Concat({DataClient::ToBytes<std::int64_t>("a", 2), DataClient::ToBytes<std::int64_t>("b", 3)}));
    ByteArray half = DataClient::ToBytes<std::int64_t>("a", 1);
    // Cuts the 18-byte record to 10 bytes, so its header promises more than the file holds and the
    // backup counts as damaged.
    half.resize(10);
    WriteFile(Backup(), half);
    auto a = Open();
    EXPECT_EQ(a->GetLong("a", 0), 2);
    EXPECT_EQ(a->GetLong("b", 0), 3);
    EXPECT_FALSE(Exists(Backup()));
}

TEST_F(Prefs, ADamagedTailKeepsTheRecordsBeforeItAndIsCompactedAway) {
    ByteArray tail = DataClient::ToBytes<std::int64_t>("b", 2);
    // Seven bytes keep the length header but lose most of the body. Scanning stops there, so "a"
    // loads and "b" falls back to the default.
    tail.resize(7);
    WriteFile(Main(), Concat({kWorkedExample, tail}));
    Kinet::ConsoleCapture console;
    auto a = Open();
    EXPECT_TRUE(console.Contains("Load From File failed."));
    EXPECT_EQ(a->GetLong("a", 0), 1);
    EXPECT_EQ(a->GetLong("b", -1), -1);
    // The damage found on loading starts a compaction by itself. It rewrites the file from the one
    // record that was read, back to 18 bytes.
    Sync(a);
    EXPECT_EQ(ReadBytes(Main()), kWorkedExample);
}

TEST_F(Prefs, AFailedLoadKeepsTheFileAndChangesStayInMemory) {
    // One byte past the limit: kMaxFileBytes is 1048576, and the message reports 1048577. The size
    // is refused before any record is used.
    ByteArray big(kMaxFileBytes + 1, 0);
    WriteFile(Main(), big);
    Kinet::ConsoleCapture console;
    auto a = Open();
    EXPECT_TRUE(console.Contains("Load From File failed.file is too large!=>1048577"));
    EXPECT_GE(console.CountOf(Kinet::LogType::Error), 1u);
    EXPECT_TRUE(a->IsMemoryOnly());
    a->SetLong("a", 5);
    EXPECT_EQ(a->GetLong("a", 0), 5);
    // No run is queued in memory-only mode, because writing the map would replace a file whose
    // contents were never read. Idle therefore does not mean saved, and the wait below has to
    // throw.
    EXPECT_TRUE(a->IsIdle());
    EXPECT_THROW(Await(a->WaitForCompletion()), ArchiveError);  // never reported as written
    Settle();
    EXPECT_EQ(ReadBytes(Main()), big);
    try {
        PreferenceArchive::LoadPreferenceOnly("p");
        FAIL();
    } catch (const NotSupportedError& e) {
        EXPECT_STREQ(e.what(), "file is too large!=>1048577");
    }
}

TEST_F(Prefs, SetsThatWouldPassTheReadLimitAreRefused) {
    auto a = Open();
    a->SetValue<ByteArray>("big", ByteArray(kMaxFileBytes - 200, 1));
    Sync(a);
    // The first record leaves fewer than 200 bytes below the limit, so 300 more cannot fit even
    // after a compaction. The refused set leaves the map as it was, still with one key.
    EXPECT_THROW(a->SetValue<ByteArray>("more", ByteArray(300, 2)), ArgumentError);
    EXPECT_EQ(a->KeyCount(), 1u);
    // Replacing the big value with a same-size one is fine: the compacted file still fits,
    // so the archive compacts rather than appending past the limit.
    a->SetValue<ByteArray>("big", ByteArray(kMaxFileBytes - 300, 3));
    Sync(a);
    EXPECT_LE(ReadBytes(Main()).size(), kMaxFileBytes);
    auto back = Reload();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(std::get<ByteArray>(back[0].second).size(), kMaxFileBytes - 300);
}

// The first 20 appends bring the counter to its limit and k20 starts the compaction. Both changes
// to x arrive while that run is held, so they are merged and only the last value, 3, is written
// after the compacted records.
TEST_F(Prefs, AKeySetTwiceDuringACompactionIsAppendedOnceAfterIt) {
    auto a = Open();
    a->SetLong("x", 1);
    for (int i = 1; i <= 19; ++i) a->SetLong("k" + std::to_string(i), i);
    Sync(a);
    ASSERT_EQ(a->GarbageCounter(), 20);
    {
        ArchiveTest::LaneBlocker hold(Main());
        a->SetLong("k20", 20);  // the 21st append: the compaction's rewrite waits at the lane
        ASSERT_TRUE(a->IsCompacting());
        a->SetLong("x", 2);
        a->SetLong("x", 3);
    }
    Sync(a);
    const auto file = ReadBytes(Main());
    const FileHandle h = DataClient::ScanRecords(file);
    ASSERT_FALSE(h.OccurError);
    // The keys are x, k1 to k19 and k20, 21 in all.
    EXPECT_EQ(h.DataFromFile.size(), 21u);
    EXPECT_EQ(std::get<std::int64_t>(h.DataFromFile.at("x").Data), 3);
    EXPECT_EQ(h.GarbageCount, 1);  // the compacted copy of x, marked deleted
    EXPECT_EQ(h.KeyOrder.back(), "x");
    // The live x is the last record: from its offset to the end of the file there is exactly one
    // 18-byte record.
    EXPECT_EQ(file.size() - static_cast<std::size_t>(h.DataFromFile.at("x").Offset), 18u);
    EXPECT_EQ(a->Position(), static_cast<std::int64_t>(file.size()));
}

TEST_F(Prefs, LoadPreferenceOnlyReadsWithoutTouchingFiles) {
    EXPECT_TRUE(PreferenceArchive::LoadPreferenceOnly("p").empty());
    EXPECT_FALSE(Kinet::FileSystem::DirectoryExists(Path("Preferences")));  // reading creates no folder
    Kinet::FileSystem::CreateDirectories(Path("Preferences"));
    WriteFile(Main(), Concat({DataClient::ToBytes<std::int64_t>("b", 1), DataClient::ToBytes<std::string>("a", "t")}));
    WriteFile(Backup(), Concat({DataClient::ToBytes<std::string>("z", "backup"), DataClient::ToBytes<bool>("y", true)}));
    const auto main = ReadBytes(Main());
    const auto backup = ReadBytes(Backup());
    const auto entries = PreferenceArchive::LoadPreferenceOnly("p");
    // Entries come in file order, "z" before "y", and from the backup alone. Nothing is merged in
    // from the main file's "a" and "b".
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, PrefData>>{{"z", std::string("backup")}, {"y", true}}));
    const auto readout = PreferenceArchive::ReadPreferenceOnly("p");
    EXPECT_EQ(readout.file, Backup());
    EXPECT_FALSE(readout.damaged);
    EXPECT_EQ(ReadBytes(Main()), main);
    EXPECT_EQ(ReadBytes(Backup()), backup);
    EXPECT_THROW(PreferenceArchive::LoadPreferenceOnly("../p"), ArgumentError);
}

TEST_F(Prefs, WriteAllImportsAFileImage) {
    auto a = Open();
    a->SetLong("gone", 1);
    Sync(a);
    // The image holds a deleted q, a live q and d. Importing it replaces the whole map, so "gone"
    // disappears, and the file is written with live records only, not copied as given.
    const ByteArray image =
        Concat({Deleted(DataClient::ToBytes<std::int64_t>("q", 0)), DataClient::ToBytes<std::int64_t>("q", 9),
                DataClient::ToBytes<double>("d", 0.5)});
    Await(a->WriteAllAsync(image));
    Sync(a);
    EXPECT_EQ(a->GetLong("gone", -1), -1);
    EXPECT_EQ(a->GetLong("q", 0), 9);
    EXPECT_EQ(ReadBytes(Main()), Concat({DataClient::ToBytes<std::int64_t>("q", 9), DataClient::ToBytes<double>("d", 0.5)}));
}

TEST_F(Prefs, CreatePreferenceAsyncLoadsOutsideTheRegistry) {
    WriteFile(Main(), kWorkedExample);
    auto a = Await(PreferenceArchive::CreatePreferenceAsync("p"));
    EXPECT_EQ(a->GetLong("a", 0), 1);
    // The archive is built directly and never enters the registry's cache, so a later registry
    // open would not return this object.
    EXPECT_EQ(Archives::CachedCount(), 0u);
    EXPECT_THROW(Await(PreferenceArchive::CreatePreferenceAsync("a/../b")), ArgumentError);
}

TEST_F(Prefs, AFailedRunFailsTheWaitAndTheNextSetRewritesTheFile) {
    auto a = Open();
    a->SetLong("a", 1);
    a->SetLong("b", 1);
    Sync(a);
    Kinet::ConsoleCapture console;
    {
        // Fails just the writes to the main path, so the backup can still be made. The wait sits
        // inside this scope because the hook has to be active when the queued run reaches its
        // write.
        Kinet::ScopedFileFaultHook fail([this](const Kinet::FileOp& op) {
            return op.step == Kinet::FileStep::Write && op.path == Main() ? Kinet::FaultAction::Fail
                                                                          : Kinet::FaultAction::Proceed;
        });
        a->SetLong("a", 2);
        EXPECT_THROW(Await(a->WaitForCompletion()), Kinet::FileFaultInjected);
    }
    EXPECT_GE(console.CountOf(Kinet::LogType::Error), 1u);
    EXPECT_TRUE(Exists(Backup()));  // the state before the failed run
    {
        ArchiveTest::LaneBlocker hold(Main());
        a->SetLong("c", 3);
        // After a failed run the main file's contents are unknown, so even a single new key causes
        // a full rewrite from memory. That also saves a = 2, which the failed run had not written.
        EXPECT_TRUE(a->IsCompacting());
    }
    Sync(a);
    EXPECT_FALSE(Exists(Backup()));
    EXPECT_EQ(Reload(), (std::vector<std::pair<std::string, PrefData>>{
                            {"a", std::int64_t{2}}, {"b", std::int64_t{1}}, {"c", std::int64_t{3}}}));
}

TEST_F(Prefs, DeleteIsNotUndoneByARunningWriter) {
    auto a = Open();
    a->SetLong("a", 1);
    Sync(a);
    {
        ArchiveTest::LaneBlocker hold(Main());
        a->SetValue<std::string>("s", "queued");
        // Ended before the delete, since no work on this file can move while the lane is held. The
        // queued write of "s" is then free to race with the deletion.
        hold.Release();
        Archives::DeleteArchive<IPreferenceArchive>("p");
    }
    Settle();
    EXPECT_FALSE(Exists(Main()));
    EXPECT_FALSE(Exists(Backup()));
    a->SetLong("b", 2);  // the held archive keeps working and writes its whole map again
    Sync(a);
    // Deleting removed the files but not the held archive's map, so a, s and b are all written.
    EXPECT_EQ(Reload().size(), 3u);
}

// Crash tests: a process killed at any write step leaves the state before or after
// the interrupted change. One case per kind of write.
struct PrefsCrashCase {
    const char* name;
    // Also run before each cut, so it has to produce the same state every time.
    std::function<void(PreferenceArchive&)> prepare;  // the state "before"
    std::function<void(PreferenceArchive&)> change;
};

class PrefsCrash : public Prefs, public ::testing::WithParamInterface<PrefsCrashCase> {
protected:
    // Deletes both files so that one cut's leftovers cannot reach the next, applies the starting
    // state, and returns it as read back from disk.
    std::vector<std::pair<std::string, PrefData>> Prepare(const PrefsCrashCase& c) {
        Restart();
        Kinet::FileSystem::Delete(Main());
        Kinet::FileSystem::Delete(Backup());
        auto a = Open();
        c.prepare(*a);
        Sync(a);
        return Reload();
    }
};

TEST_P(PrefsCrash, EveryCutPointReloadsBeforeOrAfter) {
    const PrefsCrashCase& c = GetParam();
    const auto before = Prepare(c);
    std::size_t steps = 0;
    std::vector<std::pair<std::string, PrefData>> after;
    {
        // A dry run that counts the steps of open, change and sync. The later runs do the same
        // things in the same order, which is what makes a step number mean the same point in each.
        ArchiveTest::Crash count(std::nullopt, "Preferences");
        auto a = Open();
        c.change(*a);
        Sync(a);
        steps = count.StepCount();
    }
    after = Reload();
    // If the change left no trace on disk, before and after would be equal and the comparison for
    // each cut would prove little.
    ASSERT_NE(before, after);
    ASSERT_GT(steps, 0u);
    for (std::size_t cut = 0; cut < steps; ++cut) {
        Prepare(c);
        {
            ArchiveTest::Crash crash(cut, "Preferences");
            auto a = Open();
            c.change(*a);
            auto wait = a->WaitForCompletion();
            // Drives the work until the task ends without rethrowing its error, so the test can
            // check that the cut happened and that the wait reported it.
            ArchiveTest::Drive([&] { return wait.IsCompleted(); });
            EXPECT_TRUE(crash.Fired()) << cut;
            EXPECT_TRUE(wait.IsFaulted()) << cut;
        }
        // Read after the crash object is gone, so recovery runs with working file operations, as
        // in a newly started process.
        const auto reloaded = Reload();
        EXPECT_TRUE(reloaded == before || reloaded == after) << c.name << ": cut at step " << cut;
    }
}

// The cases differ in the state they start from and the record they touch: no file at all, a
// same-width value, a new key, or a string growing from 2 to 6 bytes, which cannot be patched in
// place. The case name becomes the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cuts, PrefsCrash,
    ::testing::Values(
        PrefsCrashCase{"first_record", [](PreferenceArchive&) {}, [](PreferenceArchive& a) { a.SetLong("a", 1); }},
        PrefsCrashCase{"in_place", [](PreferenceArchive& a) { a.SetLong("a", 1); a.SetLong("b", 1); },
                       [](PreferenceArchive& a) { a.SetLong("a", 2); }},
        PrefsCrashCase{"append_new_key", [](PreferenceArchive& a) { a.SetLong("a", 1); },
                       [](PreferenceArchive& a) { a.SetLong("b", 2); }},
        PrefsCrashCase{"tombstone_and_append", [](PreferenceArchive& a) { a.SetValue<std::string>("s", "ab"); },
                       [](PreferenceArchive& a) { a.SetValue<std::string>("s", "abcdef"); }},
        PrefsCrashCase{"compaction",
                       [](PreferenceArchive& a) {
                           for (int i = 0; i < 20; ++i) a.SetLong("k" + std::to_string(i), i);
                       },
                       [](PreferenceArchive& a) { a.SetLong("k20", 20); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Terravel::Archive
