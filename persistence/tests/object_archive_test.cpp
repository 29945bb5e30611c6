/*
 * Tests the archives that keep one whole object per file, through real files in a fresh folder. A
 * save takes the value on the main thread, a background writer puts it on disk with a backup
 * beside the main file, and the save's task completes once frames run again. The tests steer that
 * timing by blocking the file's lane, by withholding frames, or by failing a chosen file step, and
 * then look at the files and at a reloaded archive. The last part runs the other storage kinds
 * through the same save and reload.
 */
#include <gtest/gtest.h>

#include "persistence/archive/archives.h"
#include "persistence/tests/archive_test_support.h"
#include "persistence/tests/sample_types.h"

namespace Terravel::Archive {
namespace {

using ArchiveTest::Await;
using ArchiveTest::Exists;
using Sample::Profile;

Profile Named(const std::string& name, int days = 1) {
    Profile p;
    p.Name = name;
    p.Days = days;
    return p;
}

std::string JsonOf(const Profile& p) { return nlohmann::json(p).dump(); }

// The interface does not offer IsWriting, so this casts down to the class; the archive passed in
// must really be a JsonArchive of Profile.
bool Writing(const std::shared_ptr<IJsonArchive<Profile>>& a) {
    return std::dynamic_pointer_cast<JsonArchive<Profile>>(a)->IsWriting();
}

class ObjectArchive : public ArchiveTest::Fixture {
protected:
    std::string Main() const { return Path("ObjectFiles/obj.json"); }
    // The backup is the main file's full name plus ".tmp", in the same folder.
    std::string Backup() const { return Path("ObjectFiles/obj.json.tmp"); }
    std::shared_ptr<IJsonArchive<Profile>> Open() { return Archives::GetJsonArchive<Profile>("obj"); }
    // Runs frames until the save has finished, so both the file and the writer are settled on
    // return.
    void SaveValue(const Profile& p) {
        auto a = Open();
        a->SetValue(p);
        Await(a->Save());
    }
};

// Load matrix: main good / bad / missing against backup good / bad / missing.
enum class FileState { Good, Bad, Missing };

// One row of the matrix: the state of both files before loading, and what must be loaded and left
// on disk afterwards.
struct LoadCase {
    const char* name;
    FileState main;
    FileState backup;
    std::optional<std::string> loaded;  // the name loaded, or empty
    bool mainAfter;                     // whether a main file exists afterwards
    const char* mainContentAfter;       // "main", "backup" or "" (unchanged bad)
};

// The base is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second test base.
class ObjectLoadMatrix : public ObjectArchive, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ObjectLoadMatrix, FallsBackToTheBackup) {
    const LoadCase& c = GetParam();
    Kinet::FileSystem::CreateDirectories(Path("ObjectFiles"));
    // Missing writes nothing. The bad text is cut-off JSON, so it fails in the parser.
    auto write = [](const std::string& path, FileState state, const std::string& name) {
        if (state == FileState::Good) Kinet::FileSystem::WriteAllText(path, JsonOf(Named(name)));
        if (state == FileState::Bad) Kinet::FileSystem::WriteAllText(path, "{\"Name\": broken");
    };
    write(Main(), c.main, "main");
    write(Backup(), c.backup, "backup");
    const std::string mainBefore = Exists(Main()) ? Kinet::FileSystem::ReadAllText(Main()) : "";

    // The capture has to exist before the archive is opened, since opening is what logs the
    // failures.
    Kinet::ConsoleCapture console;
    auto a = Open();
    if (c.loaded) {
        ASSERT_TRUE(a->Value().has_value());
        EXPECT_EQ(a->Value()->Name, *c.loaded);
        EXPECT_EQ(a->MemoryValue()->Name, *c.loaded);
    } else {
        EXPECT_FALSE(a->Value().has_value());
        EXPECT_FALSE(a->MemoryValue().has_value());
    }
    // The backup is gone after a load in all nine cases: dropped when the main file is good, moved
    // into its place when only the backup is good, and removed when it is bad too.
    EXPECT_FALSE(Exists(Backup()));
    EXPECT_EQ(Exists(Main()), c.mainAfter);
    if (std::string(c.mainContentAfter) == "backup") {
        EXPECT_EQ(Kinet::FileSystem::ReadAllText(Main()), JsonOf(Named("backup")));
    } else if (c.mainAfter) {
        EXPECT_EQ(Kinet::FileSystem::ReadAllText(Main()), mainBefore);
    }
    // A bad backup counts only if the main file was not good, because otherwise it is not parsed.
    // So good_bad logs 0 failures, bad_missing 1 and bad_bad 2.
    const std::size_t badFiles = (c.main == FileState::Bad ? 1 : 0) + (c.backup == FileState::Bad && c.main != FileState::Good ? 1 : 0);
    EXPECT_EQ(console.Count("Deserialize failed:"), badFiles);
}

// Note bad_bad and bad_missing: nothing is loaded, but the unreadable main file stays on disk with
// its bytes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Matrix, ObjectLoadMatrix,
    ::testing::Values(LoadCase{"good_good", FileState::Good, FileState::Good, "main", true, "main"},
                      LoadCase{"good_bad", FileState::Good, FileState::Bad, "main", true, "main"},
                      LoadCase{"good_missing", FileState::Good, FileState::Missing, "main", true, "main"},
                      LoadCase{"bad_good", FileState::Bad, FileState::Good, "backup", true, "backup"},
                      LoadCase{"bad_bad", FileState::Bad, FileState::Bad, std::nullopt, true, ""},
                      LoadCase{"bad_missing", FileState::Bad, FileState::Missing, std::nullopt, true, ""},
                      LoadCase{"missing_good", FileState::Missing, FileState::Good, "backup", true, "backup"},
                      LoadCase{"missing_bad", FileState::Missing, FileState::Bad, std::nullopt, false, ""},
                      LoadCase{"missing_missing", FileState::Missing, FileState::Missing, std::nullopt, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectArchive, NothingLoadedThenSavingCreatesTheFile) {
    auto a = Open();
    EXPECT_FALSE(a->Value().has_value());
    // MemoryValue gives access to the archive's own optional, so a value placed in it is what the
    // next Save takes, without a SetValue.
    a->MemoryValue().emplace(Named("first"));
    Await(a->Save());
    EXPECT_EQ(Kinet::FileSystem::ReadAllText(Main()), JsonOf(Named("first")));
    EXPECT_FALSE(Exists(Backup()));
    EXPECT_FALSE(Writing(a));
}

TEST_F(ObjectArchive, QuickSavesRunOneWriterAndKeepTheLast) {
    auto a = Open();
    Kinet::Task<void> first, second;
    {
        // With the lane held, the first write cannot start, so the second save surely arrives
        // while the first is still open.
        ArchiveTest::LaneBlocker hold(Main());
        a->SetValue(Named("one"));
        first = a->Save();
        a->SetValue(Named("two"));
        second = a->Save();
        // Compares the shared state behind the two tasks: a save made while a writer is active
        // joins it and starts no second one.
        EXPECT_EQ(first.State(), second.State());  // the same writer
        hold.Release();
    }
    Await(second);
    EXPECT_TRUE(first.IsCompletedSuccessfully());
    EXPECT_EQ(Kinet::FileSystem::ReadAllText(Main()), JsonOf(Named("two")));
    EXPECT_FALSE(Writing(a));
}

TEST_F(ObjectArchive, FlushWritesWithoutTheFrameLoop) {
    auto a = Open();
    a->SetValue(Named("one"));
    Kinet::Task<void> first = a->Save();
    Kinet::WorkerPool::WaitIdle();  // the first run is done; its continuation waits for a frame
    a->SetValue(Named("two"));
    Kinet::Task<void> second = a->Save();  // taken by the writer's next round, which needs a frame
    // No frame has run since the second save, so the writer's continuation cannot have picked up
    // "two"; the flush itself has to write it.
    EXPECT_TRUE(a->Flush(std::chrono::milliseconds(2000)));
    EXPECT_EQ(Kinet::FileSystem::ReadAllText(Main()), JsonOf(Named("two")));
    EXPECT_FALSE(Exists(Backup()));
    Await(second);  // the writer then finds nothing left to write
    EXPECT_TRUE(first.IsCompletedSuccessfully());
    EXPECT_FALSE(Writing(a));
}

// A flush that takes the pending request and then fails must hand it back. Otherwise "two" would
// be lost and the second task would report a success that never reached the disk.
TEST_F(ObjectArchive, AFailedFlushLeavesTheWriteToTheWriter) {
    auto a = Open();
    a->SetValue(Named("one"));
    Kinet::Task<void> first = a->Save();
    // Lets "one" reach the disk before the hook is set, so the flush has only "two" to write.
    Kinet::WorkerPool::WaitIdle();
    a->SetValue(Named("two"));
    Kinet::Task<void> second = a->Save();
    {
        // The backup copy succeeds; replacing the main file fails, after the request was taken.
        Kinet::ScopedFileFaultHook fail([main = Main()](const Kinet::FileOp& op) {
            // Fails only the rename that puts the new content in place of the main file; steps on
            // other paths, such as the backup copy, go through.
            return op.step == Kinet::FileStep::Rename && op.path == main ? Kinet::FaultAction::Fail
                                                                          : Kinet::FaultAction::Proceed;
        });
        EXPECT_FALSE(a->Flush(std::chrono::milliseconds(2000)));
    }
    EXPECT_EQ(Kinet::FileSystem::ReadAllText(Main()), JsonOf(Named("one")));
    // The frame loop runs again: the writer retries, and its task tells how that went.
    EXPECT_TRUE(ArchiveTest::Drive([&] { return second.IsCompleted(); }));
    EXPECT_TRUE(second.IsCompletedSuccessfully());
    EXPECT_TRUE(first.IsCompletedSuccessfully());
    EXPECT_EQ(Kinet::FileSystem::ReadAllText(Main()), JsonOf(Named("two")));
}

TEST_F(ObjectArchive, FlushGivesUpAfterItsTimeOut) {
    auto a = Open();
    {
        ArchiveTest::LaneBlocker hold(Main());
        a->SetValue(Named("late"));
        Kinet::Task<void> saved = a->Save();
        // The lane is blocked by this test, so 20 ms must run out. Giving up does not drop the
        // write: the flush after the release finds it and succeeds.
        EXPECT_FALSE(a->Flush(std::chrono::milliseconds(20)));
        hold.Release();
        EXPECT_TRUE(a->Flush(std::chrono::milliseconds(2000)));
    }
    EXPECT_EQ(Kinet::FileSystem::ReadAllText(Main()), JsonOf(Named("late")));
}

// Save fixes the value at the moment of the call. The writer works later on another thread, so
// reading the live object then would race with the main thread and could store a half-changed
// value.
TEST_F(ObjectArchive, WriterSerialisesTheValueOfSaveNotLaterChanges) {
    auto a = Open();
    a->SetValue(Named("saved", 1));
    Kinet::Task<void> save;
    {
        ArchiveTest::LaneBlocker hold(Main());
        save = a->Save();
        a->MemoryValue()->Days = 99;  // the game keeps changing its object
        a->MemoryValue()->Name = "changed";
    }
    Await(save);
    EXPECT_EQ(Kinet::FileSystem::ReadAllText(Main()), JsonOf(Named("saved", 1)));
    // Value returns what was last saved, while MemoryValue is the live object, which keeps its
    // later changes.
    EXPECT_EQ(a->Value()->Name, "saved");
    EXPECT_EQ(a->MemoryValue()->Name, "changed");
}

TEST_F(ObjectArchive, ValueIsACopy) {
    SaveValue(Named("v"));
    auto a = Open();
    auto copy = a->Value();
    copy->Name = "other";
    EXPECT_EQ(a->Value()->Name, "v");
}

// Clear has two paths. With no writer active the files are gone when it returns, including a
// leftover backup. With a write waiting, the writer must end with no files, and the save's task
// still completes.
TEST_F(ObjectArchive, ClearRemovesFileAndBackupNowOrThroughTheWriter) {
    SaveValue(Named("x"));
    auto a = Open();
    Kinet::FileSystem::WriteAllText(Backup(), JsonOf(Named("left over")));
    a->Clear();
    EXPECT_FALSE(Exists(Main()));
    EXPECT_FALSE(Exists(Backup()));
    EXPECT_FALSE(a->Value().has_value());

    a->SetValue(Named("y"));
    Kinet::Task<void> save;
    {
        ArchiveTest::LaneBlocker hold(Main());
        save = a->Save();
        // The lane is freed by this same thread at the end of the block, so Clear must return
        // without waiting for it.
        a->Clear();  // while the write of "y" waits
    }
    Await(save);
    EXPECT_FALSE(Exists(Main()));
    EXPECT_FALSE(Exists(Backup()));
}

// The delete happens while the write of "pending" is queued. That write must not bring the file
// back when it runs afterwards, although the caller still holds the archive and its task
// completes.
TEST_F(ObjectArchive, DeleteIsNotUndoneByARunningWriter) {
    SaveValue(Named("before"));
    auto a = Open();
    a->SetValue(Named("pending"));
    Kinet::Task<void> save;
    {
        ArchiveTest::LaneBlocker hold(Main());
        save = a->Save();
        Archives::DeleteArchive<IJsonArchive<Profile>>("obj");
    }
    Await(save);
    EXPECT_FALSE(Exists(Main()));
    EXPECT_FALSE(Exists(Backup()));
    // The caller's archive keeps working: a later save writes the file again.
    Await(a->Save());
    EXPECT_TRUE(Exists(Main()));
}

// Releasing drops the archive from the registry but does not stop its writer. The new instance
// reads the same file, so its load must come after the queued write, or it would show the older
// content.
TEST_F(ObjectArchive, AReopenedArchiveWaitsForTheOldWriter) {
    auto old = Open();
    old->SetValue(Named("written by the old instance"));
    Kinet::Task<void> save;
    Kinet::Task<std::shared_ptr<IJsonArchive<Profile>>> reopened;
    {
        ArchiveTest::LaneBlocker hold(Main());
        save = old->Save();
        Archives::ReleaseArchive<IJsonArchive<Profile>>("obj");
        // The asynchronous form is needed here: the load waits for work that this thread lets go
        // only at the end of the block.
        reopened = Archives::GetArchiveAsync<IJsonArchive<Profile>>("obj");
    }
    auto fresh = Await(reopened);
    EXPECT_NE(fresh, old);
    EXPECT_TRUE(save.IsCompletedSuccessfully());
    EXPECT_EQ(fresh->Value()->Name, "written by the old instance");
}

TEST_F(ObjectArchive, AFailedWriteFailsTheSaveAndKeepsTheBackup) {
    SaveValue(Named("good"));
    auto a = Open();
    a->SetValue(Named("lost"));
    Kinet::ConsoleCapture console;
    {
        Kinet::ScopedFileFaultHook fail([this](const Kinet::FileOp& op) {
            return op.step == Kinet::FileStep::Rename && op.path == Main() ? Kinet::FaultAction::Fail
                                                                           : Kinet::FaultAction::Proceed;
        });
        auto save = a->Save();
        // The fault is raised on the writer and surfaces when the task's result is read. The wait
        // has to stay inside the hook's scope, or the write could run unharmed.
        EXPECT_THROW(Await(save), Kinet::FileFaultInjected);
    }
    EXPECT_GE(console.CountOf(Kinet::LogType::Error), 1u);
    // After a failed run the backup stays, as the copy of the last good value that a later load
    // can fall back on.
    EXPECT_EQ(Kinet::FileSystem::ReadAllText(Backup()), JsonOf(Named("good")));
    EXPECT_FALSE(Writing(a));
    a->SetValue(Named("next"));
    Await(a->Save());  // a new writer; the kept backup is gone once the main file is good
    EXPECT_EQ(Kinet::FileSystem::ReadAllText(Main()), JsonOf(Named("next")));
    EXPECT_FALSE(Exists(Backup()));
}

// When a backup from a failed run is still there, the next save must not start by copying the main
// file over it: the main file may be the damaged one, and the last good copy would be lost.
TEST_F(ObjectArchive, AKeptBackupIsNotOverwrittenByADamagedMainFile) {
    SaveValue(Named("good"));
    auto a = Open();
    Kinet::FileSystem::Copy(Main(), Backup(), true);       // left by a failed run
    Kinet::FileSystem::WriteAllText(Main(), "{damaged");   // ... which damaged the main file
    a->SetValue(Named("new"));
    {
        // Without a cut point the hook just records steps, here those whose path contains the
        // backup's.
        ArchiveTest::Crash crash(std::nullopt, Backup());  // records what touches the backup
        Await(a->Save());
        EXPECT_EQ(crash.StepCount(), 1u);  // only the deletion of the backup
        EXPECT_EQ(crash.Steps()[0].step, Kinet::FileStep::Delete);
    }
}

// One crash test per cut point: a process killed at any step of a save leaves the
// value before or after it, never a mix and never nothing.
class ObjectCrash : public ObjectArchive, public ::testing::WithParamInterface<bool> {};

// First counts the file steps of one undisturbed save, then repeats it from the same starting
// state, cutting at step 0, 1, 2 and so on, and reloads after each cut. The parameter chooses
// between a first save and one that replaces an existing file.
TEST_P(ObjectCrash, EveryCutPointReloadsBeforeOrAfter) {
    const bool firstWrite = GetParam();
    const Profile before = Named("before", 1);
    const Profile after = Named("after", 2);
    // Starts and ends with a restart: the first lets old writers finish before the files are
    // deleted, the second makes the save under test open its archive from disk.
    auto prepare = [&] {
        Restart();
        Kinet::FileSystem::CreateDirectories(Path("ObjectFiles"));
        Kinet::FileSystem::Delete(Main());
        Kinet::FileSystem::Delete(Backup());
        if (!firstWrite) SaveValue(before);
        Restart();
    };
    std::size_t steps = 0;
    {
        // The folder is prepared before the hook exists, so only the steps of the open and save
        // are counted, and the indexes match those in the loop.
        prepare();
        ArchiveTest::Crash count(std::nullopt, "ObjectFiles");
        SaveValue(after);
        steps = count.StepCount();
    }
    // Guards the loop below: if the hook saw few steps or none, the loop would pass while testing
    // almost nothing.
    ASSERT_GE(steps, firstWrite ? 4u : 6u);
    for (std::size_t cut = 0; cut < steps; ++cut) {
        prepare();
        {
            ArchiveTest::Crash crash(cut, "ObjectFiles");
            auto a = Open();
            a->SetValue(after);
            auto save = a->Save();
            // Only drives the frames, since Await would rethrow the failure that is expected here.
            ArchiveTest::Drive([&] { return save.IsCompleted(); });
            EXPECT_TRUE(crash.Fired()) << cut;
            EXPECT_TRUE(save.IsFaulted()) << cut;
        }
        // By now the hook is gone, so the reload works on the files as the cut left them, with
        // normal file access.
        Restart();
        auto reloaded = Open()->Value();
        if (firstWrite && !reloaded) continue;  // nothing was saved before: empty is "before"
        ASSERT_TRUE(reloaded.has_value()) << "cut " << cut;
        EXPECT_TRUE(*reloaded == before || *reloaded == after) << "cut " << cut << ": " << reloaded->Name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, ObjectCrash, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "first_write" : "replacing"; });

// ---- the kinds ----

class ObjectKinds : public ArchiveTest::Fixture {};

// Releasing before the second lookup forces a new instance, so the value can come only from the
// file. The first one is still held, so the two pointers cannot be equal through a reused address.
template <typename Interface>
void RoundTrip(ArchiveTest::Fixture&, const std::string& name) {
    auto a = Archives::GetArchive<Interface>(name);
    a->SetValue(Sample::MakeProfile());
    Await(a->Save());
    Archives::ReleaseArchive<Interface>(name);
    auto b = Archives::GetArchive<Interface>(name);
    EXPECT_NE(a, b);
    ASSERT_TRUE(b->Value().has_value()) << name;
    EXPECT_EQ(*b->Value(), Sample::MakeProfile()) << name;
}

TEST_F(ObjectKinds, EveryKindRoundTrips) {
    RoundTrip<IJsonArchive<Profile>>(*this, "k_json");
    RoundTrip<IBinaryArchive<Profile>>(*this, "k_bin");
    RoundTrip<IXmlArchive<Profile>>(*this, "k_xml");
    RoundTrip<IDataContractArchive<Profile>>(*this, "k_xxml");
    RoundTrip<IDataContractJsonArchive<Profile>>(*this, "k_xjson");
    const std::string xml = Kinet::FileSystem::ReadAllText(Path("ObjectFiles/k_xml.xml"));
    EXPECT_TRUE(xml.starts_with("<?xml"));
    const auto cbor = Kinet::FileSystem::ReadAllBytes(Path("ObjectFiles/k_bin.bin"));
    // The binary kind is plain CBOR of the same JSON form, so a general CBOR reader can decode the
    // file.
    EXPECT_EQ(nlohmann::json::from_cbor(cbor), nlohmann::json(Sample::MakeProfile()));
}

TEST_F(ObjectKinds, JsonIsCompactAndBrokenTextLoadsNone) {
    auto a = Archives::GetJsonArchive<Profile>("compact");
    a->SetValue(Named("c"));
    Await(a->Save());
    EXPECT_EQ(Kinet::FileSystem::ReadAllText(a->FilePath()), JsonOf(Named("c")));
    Archives::ReleaseArchive<IJsonArchive<Profile>>("compact");
    Kinet::FileSystem::WriteAllText(a->FilePath(), "[1, 2");
    Kinet::ConsoleCapture console;
    EXPECT_FALSE(Archives::GetJsonArchive<Profile>("compact")->Value().has_value());
    EXPECT_EQ(console.Count("Deserialize failed:"), 1u);
}

// The target type comes from the template argument, not from the file. The array [1, 2] is valid
// CBOR but not the object a Profile needs, so it ends like unreadable data: logged once, with no
// value.
TEST_F(ObjectKinds, BinaryStreamCannotChooseTheType) {
    Kinet::FileSystem::CreateDirectories(Path("ObjectFiles"));
    // A well-formed CBOR document of another shape: refused, not built as something else.
    Kinet::FileSystem::WriteAllBytes(Path("ObjectFiles/b.bin"), nlohmann::json::to_cbor(nlohmann::json::array({1, 2})));
    Kinet::ConsoleCapture console;
    EXPECT_FALSE(Archives::GetArchive<IBinaryArchive<Profile>>("b")->Value().has_value());
    EXPECT_EQ(console.Count("Deserialize failed:"), 1u);
}

// Extra attributes and elements are only warned about, so a file with fields this type does not
// know still loads. A known field with a wrong value, such as "x" for the number Days, fails the
// load.
TEST_F(ObjectKinds, XmlUnknownNodesWarnAndStillLoad) {
    Kinet::FileSystem::CreateDirectories(Path("ObjectFiles"));
    Kinet::FileSystem::WriteAllText(Path("ObjectFiles/x.xml"),
                                    "<?xml version=\"1.0\"?><Profile color='red'><Name>n</Name><Extra>e</Extra></Profile>");
    Kinet::FileSystem::WriteAllText(Path("ObjectFiles/bad.xml"), "<Profile><Days>x</Days></Profile>");
    Kinet::ConsoleCapture console;
    auto a = Archives::GetArchive<IXmlArchive<Profile>>("x");
    ASSERT_TRUE(a->Value().has_value());
    EXPECT_EQ(a->Value()->Name, "n");
    EXPECT_TRUE(console.Contains("Unknown Node:Extra\te"));
    EXPECT_TRUE(console.Contains("Unknown attribute color='red'"));
    EXPECT_FALSE(Archives::GetArchive<IXmlArchive<Profile>>("bad")->Value().has_value());
    EXPECT_TRUE(console.Contains("Failed to serialize. Reason: "));
}

// The text has line breaks, a final newline and a three-byte UTF-8 character, so any newline
// translation, trimming or re-encoding would show up.
TEST_F(ObjectKinds, TextArchiveKeepsTheTextExactly) {
    const std::string text = "line one\nzwei \xE2\x82\xAC\n";
    auto a = Archives::GetArchive<IFileArchive>("notes");
    a->SetValue(text);
    Await(a->Save());
    EXPECT_EQ(Kinet::FileSystem::ReadAllText(Path("ObjectFiles/notes.txt")), text);
    Archives::ReleaseArchive<IFileArchive>("notes");
    EXPECT_EQ(Archives::GetArchive<IFileArchive>("notes")->Value(), text);
}

// Changes the data while writing and not while reading, so upper-case text on disk shows that the
// delegate did the writing.
class UpperCaseDelegate final : public IObjectArchiveDelegate<std::string> {
public:
    void ObjectSerialize(const std::string& filePath, const std::string& data) override {
        std::string upper = data;
        // The cast to unsigned char is required: toupper is undefined for negative values, which a
        // signed char gives for non-ASCII bytes.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        Kinet::FileSystem::WriteAllText(filePath, upper);
    }
    std::string DeserializeObject(const std::string& filePath) override {
        return Kinet::FileSystem::ReadAllText(filePath);
    }
};

TEST_F(ObjectKinds, CustomArchiveWritesThroughItsDelegate) {
    auto a = std::make_shared<CustomObjectArchive<std::string>>("custom.up", std::make_shared<UpperCaseDelegate>());
    a->SetValue(std::string("shout"));
    Await(a->Save());
    EXPECT_EQ(Kinet::FileSystem::ReadAllText(Path("ObjectFiles/custom.up")), "SHOUT");
    // No ".part" file may remain beside the finished one after a completed save.
    EXPECT_FALSE(Exists(Path("ObjectFiles/custom.up.part")));
    auto b = std::make_shared<CustomObjectArchive<std::string>>("custom.up", std::make_shared<UpperCaseDelegate>());
    // This archive was built outside the registry, so the test does the two load steps itself, in
    // order: the background read, then handing its result to PostLoading.
    b->PostLoading(b->LoadingOnBackground());
    EXPECT_EQ(b->Value(), "SHOUT");
    // Names that contain a path, climb out of the folder or are blank are refused in the
    // constructor, before a file path is used.
    for (const char* bad : {"../up", "sub/custom.up", "..", " "}) {
        EXPECT_THROW(CustomObjectArchive<std::string>(bad, std::make_shared<UpperCaseDelegate>()), ArgumentError) << bad;
    }
    EXPECT_THROW(SqliteArchiveImpl("../x.db"), ArgumentError);
}

TEST_F(ObjectKinds, FileUtilsReadAndWriteWholeFiles) {
    Kinet::FileSystem::CreateDirectories(Path("misc"));
    Await(FileUtils::WriteBytesAsync(Path("misc/f.bin"), {1, 2, 3}));
    EXPECT_EQ(Await(FileUtils::ToBytesAsync(Path("misc/f.bin"))), (std::vector<std::uint8_t>{1, 2, 3}));
    // The call itself returns normally for a missing file; the error travels in the task and is
    // thrown when the result is read.
    auto missing = FileUtils::ToBytesAsync(Path("misc/none"));
    EXPECT_THROW(Await(missing), Kinet::FileSystemError);
}

}  // namespace
}  // namespace Terravel::Archive
