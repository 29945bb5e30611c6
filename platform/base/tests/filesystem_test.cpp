/*
 * Runs file operations in temporary folders, first for their plain results and then with faults
 * injected at chosen steps. An injector or hook sees the operations made while it is alive,
 * numbers them from 0, and can stop one of them. The tests then read the files back to see which
 * content survived. Files that a test starts from are therefore written before the injector is
 * made, or their steps would be counted as well.
 */
#include "kinet/filesystem.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"

using namespace Kinet;
using KinetTest::TempDir;

namespace {

// Byte i is seed + 7 * i modulo 256, so seed 3 gives 3, 10, 17 and so on. Patterns with different
// seeds below 256 differ at every index, which keeps old and new content apart.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
    return out;
}

// Looks at the direct children only and skips folders, so a leftover temporary file next to the
// target raises the count.
std::size_t countFiles(const TempDir& dir) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) n += e.is_regular_file() ? 1 : 0;
    return n;
}

}  // namespace

TEST(FileSystem, BasicOperationsRoundTrip) {
    TempDir dir;
    const std::string sub = dir / "a/b";
    FileSystem::CreateDirectories(sub);
    FileSystem::CreateDirectories(sub);  // existing folder is fine
    EXPECT_TRUE(FileSystem::DirectoryExists(sub));

    const std::string file = sub + "/x.txt";
    EXPECT_FALSE(FileSystem::Exists(file));
    FileSystem::WriteAllText(file, "hello");
    EXPECT_TRUE(FileSystem::FileExists(file));
    EXPECT_EQ(FileSystem::ReadAllText(file), "hello");

    const std::string copy = dir / "copy.txt";
    FileSystem::Copy(file, copy, false);
    EXPECT_EQ(FileSystem::ReadAllText(copy), "hello");
    FileSystem::WriteAllText(file, "second");
    // Without the replace flag an existing target is an error and keeps its content, which the
    // next line confirms with "hello".
    EXPECT_THROW(FileSystem::Copy(file, copy, false), FileSystemError);
    EXPECT_EQ(FileSystem::ReadAllText(copy), "hello");
    FileSystem::Copy(file, copy, true);
    EXPECT_EQ(FileSystem::ReadAllText(copy), "second");

    const std::string moved = dir / "moved.txt";
    FileSystem::Move(copy, moved);
    EXPECT_FALSE(FileSystem::Exists(copy));
    EXPECT_EQ(FileSystem::ReadAllText(moved), "second");
    EXPECT_THROW(FileSystem::Move(file, moved), FileSystemError);
    FileSystem::Move(file, moved, true);
    EXPECT_FALSE(FileSystem::Exists(file));

    EXPECT_TRUE(FileSystem::Delete(moved));
    // Deleting something that is already gone returns false and does not throw.
    EXPECT_FALSE(FileSystem::Delete(moved));
    // The folder is empty by now, since x.txt was moved out, yet Delete still refuses it.
    EXPECT_THROW(FileSystem::Delete(sub), FileSystemError);

    // Three full chunks and 11 bytes more, so the last write is a short one.
    const auto big = pattern(3 * FileSystem::kChunkSize + 11, 3);
    FileSystem::WriteAllBytesAtomic(dir / "big.bin", big);
    EXPECT_EQ(FileSystem::ReadAllBytes(dir / "big.bin"), big);
}

TEST(FileSystem, ErrorsNameThePathAndReason) {
    TempDir dir;
    // The parent folder "none" is never created, so reading, writing and moving all fail on this
    // path.
    const std::string missing = dir / "none/file.txt";
    try {
        FileSystem::ReadAllBytes(missing);
        FAIL() << "read of a missing file succeeded";
    } catch (const FileSystemError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
    EXPECT_THROW(FileSystem::WriteAllBytesAtomic(missing, pattern(4, 1)), FileSystemError);
    EXPECT_THROW(FileSystem::WriteAllText(missing, "x"), FileSystemError);
    EXPECT_THROW(FileSystem::Move(missing, dir / "y"), FileSystemError);
    FileSystem::WriteAllText(dir / "plain", "x");
    // A plain file already has this name, unlike the existing folder that CreateDirectories
    // accepts.
    EXPECT_THROW(FileSystem::CreateDirectories(dir / "plain"), FileSystemError);
}

// A crash (cut) or an I/O error at any step of an atomic write leaves the old file whole;
// only once the rename has happened does the reader see the new file, and then all of it.
TEST(FileSystem, AtomicWriteKeepsOldContentAtEveryFaultPoint) {
    const auto oldBytes = pattern(FileSystem::kChunkSize + 5, 1);
    // Two chunks and 100 bytes need three writes, the third one short.
    const auto newBytes = pattern(2 * FileSystem::kChunkSize + 100, 9);

    std::size_t steps = 0;
    std::vector<FileOp> ops;
    {
        TempDir dir;
        FileSystem::WriteAllBytes(dir / "save.dat", oldBytes);
        // Made without arguments, the injector only records. It comes after the old file is
        // written, so step 0 is the open of the atomic write.
        FileFaultInjector record;
        FileSystem::WriteAllBytesAtomic(dir / "save.dat", newBytes);
        steps = record.StepCount();
        ops = record.Steps();
    }
    ASSERT_EQ(steps, 7u);  // open, three chunks, fsync, rename, fsync folder
    std::vector<FileStep> kinds;
    for (const auto& op : ops) kinds.push_back(op.step);
    EXPECT_EQ(kinds, (std::vector<FileStep>{FileStep::Open, FileStep::Write, FileStep::Write, FileStep::Write,
                                            FileStep::Fsync, FileStep::Rename, FileStep::FsyncDir}));

    // Two actions at seven steps make 14 runs, each in a new folder so that no run sees what
    // another left behind.
    for (FaultAction action : {FaultAction::Cut, FaultAction::Fail}) {
        for (std::size_t at = 0; at < steps; ++at) {
            SCOPED_TRACE(std::string(FileStepName(ops[at].step)) + " #" + std::to_string(at) +
                         (action == FaultAction::Cut ? " cut" : " fail"));
            TempDir dir;
            const std::string target = dir / "save.dat";
            FileSystem::WriteAllBytes(target, oldBytes);
            {
                // The inner block ends the injector before the target is read back and the files
                // are counted.
                FileFaultInjector inject(at, action);
                try {
                    FileSystem::WriteAllBytesAtomic(target, newBytes);
                    ADD_FAILURE() << "the faulted write reported success";
                } catch (const FileFaultInjected& e) {
                    // Both kinds of fault arrive as the same exception type, and IsCut is what
                    // tells them apart.
                    EXPECT_EQ(e.IsCut(), action == FaultAction::Cut);
                }
                EXPECT_TRUE(inject.Fired());
            }
            // The folder fsync, step 6, comes after the rename, so a fault there already finds the
            // new bytes in place. Steps 0 to 5 leave the old ones.
            const bool renamed = ops[at].step == FileStep::FsyncDir;
            EXPECT_EQ(FileSystem::ReadAllBytes(target), renamed ? newBytes : oldBytes);
            // A failed write cleans up after itself; a crash may leave a temporary sibling.
            if (action == FaultAction::Fail) {
                EXPECT_EQ(countFiles(dir), 1u);
            }
        }
    }
}

TEST(FileSystem, CopyWithReplaceIsAtomicToo) {
    const auto oldBytes = pattern(10, 1);
    // One byte over a chunk forces a second write, which gives the seven steps of the loop.
    const auto newBytes = pattern(FileSystem::kChunkSize + 1, 2);
    for (std::size_t at = 0; at < 7; ++at) {  // copy, open, two chunks, fsync, rename, fsync folder
        SCOPED_TRACE(at);
        TempDir dir;
        FileSystem::WriteAllBytes(dir / "src", newBytes);
        FileSystem::WriteAllBytes(dir / "dst", oldBytes);
        FileFaultInjector inject(at, FaultAction::Cut, "dst");
        EXPECT_THROW(FileSystem::Copy(dir / "src", dir / "dst", true), FileFaultInjected);
        // A cut at 5 stops the rename and dst keeps its 10 old bytes; at 6 the rename is done and
        // dst holds the new ones.
        EXPECT_EQ(FileSystem::ReadAllBytes(dir / "dst"), at == 6 ? newBytes : oldBytes);
        EXPECT_EQ(FileSystem::ReadAllBytes(dir / "src"), newBytes);
    }
}

TEST(FileSystem, FaultHookCoversMoveDeleteAndFolders) {
    struct Case {
        FileStep step;
        std::function<void(const TempDir&)> run;
    };
    // Each case acts on "f", "g" or "sub", so the same three checks after the fault fit all of
    // them.
    const std::vector<Case> cases = {
        {FileStep::Move, [](const TempDir& d) { FileSystem::Move(d / "f", d / "g"); }},
        {FileStep::Delete, [](const TempDir& d) { FileSystem::Delete(d / "f"); }},
        {FileStep::CreateDirectory, [](const TempDir& d) { FileSystem::CreateDirectories(d / "sub"); }},
        {FileStep::Open, [](const TempDir& d) { FileSystem::WriteAllText(d / "f", "new"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FileStepName(c.step));
        TempDir dir;
        FileSystem::WriteAllText(dir / "f", "old");
        // Installed after "f" is written, because that write has an Open step of its own and would
        // fail in the last case. Steps of other kinds proceed.
        ScopedFileFaultHook hook([&](const FileOp& op) {
            return op.step == c.step ? FaultAction::Fail : FaultAction::Proceed;
        });
        EXPECT_THROW(c.run(dir), FileFaultInjected);
        EXPECT_EQ(FileSystem::ReadAllText(dir / "f"), "old");
        EXPECT_FALSE(FileSystem::Exists(dir / "g"));
        EXPECT_FALSE(FileSystem::Exists(dir / "sub"));
    }
}

TEST(FileSystem, CutPlainWriteLeavesPartOfTheChunk) {
    TempDir dir;
    FileFaultInjector inject(1, FaultAction::Cut);  // open, then the first chunk
    EXPECT_THROW(FileSystem::WriteAllBytes(dir / "f", pattern(100, 0)), FileFaultInjected);
    // The cut write still stores half of its chunk, 50 of the 100 bytes. A plain write goes
    // straight to the target, so the partial content is visible.
    EXPECT_EQ(FileSystem::ReadAllBytes(dir / "f").size(), 50u);
}

TEST(FileSystem, WritePatchesWritesInPlaceAndCanBeCut) {
    TempDir dir;
    const std::string file = dir / "p.bin";
    FileSystem::WritePatches(file, {{2, {7, 7}}});  // created; the gap reads as zeros
    EXPECT_EQ(FileSystem::ReadAllBytes(file), (std::vector<std::uint8_t>{0, 0, 7, 7}));
    // Bytes outside the patches stay as they were. The second patch starts at 3 and runs past the
    // end, so the file grows from 4 to 6 bytes.
    FileSystem::WritePatches(file, {{0, {1}}, {3, {9, 9, 9}}});
    EXPECT_EQ(FileSystem::ReadAllBytes(file), (std::vector<std::uint8_t>{1, 0, 7, 9, 9, 9}));

    FileFaultInjector cut(2, FaultAction::Cut);  // Open, Write 0, Write 1 (cut)
    EXPECT_THROW(FileSystem::WritePatches(file, {{0, {5}}, {2, {4, 4, 4, 4}}}), FileFaultInjected);
    // The first patch is in place, and the second got half of its four bytes in: offsets 2 and 3
    // are 4, while 4 and 5 keep their 9s. Patches are not undone as a group.
    EXPECT_EQ(FileSystem::ReadAllBytes(file), (std::vector<std::uint8_t>{5, 0, 4, 4, 9, 9}));
    EXPECT_EQ(cut.Steps()[1].step, FileStep::Write);
    // Chunks count from 0 over the writes alone, so step 2, the second write, is chunk 1.
    EXPECT_EQ(cut.Steps()[2].chunk, 1u);
}
