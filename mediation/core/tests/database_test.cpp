// The fill history on the virtual clock: inserts, the dynamic floor, the network list,
// the floor kept in memory, failure paths, pruning and bound values.
#include <atomic>
#include <cmath>
#include <limits>
#include <random>

#include <SQLiteCpp/SQLiteCpp.h>

#include "framework/game_context.h"
#include "framework/settings.h"
#include "kinet/sdk/remote_config.h"
#include "kinet/sdk/sim_config.h"
#include "mediation_test_support.h"

namespace {

using namespace Vendrix::Core;
using Database::DatabaseHandler;
using Model::AdFillRecord;
using Model::DataLayer;

// Key, placement and timestamp are the same in each record, so rows differ only by the arguments
// and by row id. Tests that depend on newest and oldest therefore depend on insertion order, not
// on the timestamp.
AdFillRecord Fill(int format, int platform, std::string unit, double value) {
    AdFillRecord record;
    record.Key = "K";
    record.AdFormat = format;
    record.PlacementId = "p";
    record.Platform = platform;
    record.UnitId = std::move(unit);
    record.Value = value;
    record.Timestamp = 1700000000000;
    return record;
}

class FillHistory : public MediationTest::Fixture {
protected:
    DatabaseHandler& Db() { return DatabaseHandler::GetInstance(); }
    void Open() {
        Db().InitAsync();
        // InitAsync is polled, not awaited, for at most 500 frames. Completed covers a failed
        // start too, so a test that expects InitializeFailure can also go through here.
        ASSERT_TRUE(Kinet::Host::RunUntilSettled([&] { return Db().InitializeCompleted(); }, 500));
    }
    // Yields the number of rows written, or -1 when the record is refused or the statement fails.
    int Insert(const AdFillRecord& record) { return Await(Db().InsertAsync(record)); }
    double Floor(int format) { return Await(DataLayer::GetInstance().FindHighestValueAdFillRecordFromRecent20Async(format)); }
    std::size_t Rows() {
        // A separate read-only connection counts only what has landed in the file. Fills still
        // waiting in the queue show up in PendingCount, not here.
        SQLite::Database db(Db().FilePath(), SQLite::OPEN_READONLY);
        return static_cast<std::size_t>(db.execAndGet("SELECT COUNT(*) FROM AdFillRecord").getInt64());
    }
    // Sets what the rate lookup answers, with nullopt standing for a missing value, and restarts
    // the read count. The key asked for last is kept so a test can check which format's rate was
    // wanted.
    void Rate(std::optional<std::string> value) {
        rateReads_ = 0;
        RemoteConfig::URemoteConfig::SetSourceOverride([this, value](const std::string& key) -> std::optional<std::string> {
            ++rateReads_;
            lastKey_ = key;
            return value;
        });
    }
    int rateReads_ = 0;
    std::string lastKey_;
};

TEST_F(FillHistory, EmptyTableGivesZeroWithoutReadingARate) {
    // Twice zero is still zero, so the floor alone could not show whether this rate was used. That
    // is why the reads are counted.
    Rate("2");
    Open();
    EXPECT_EQ(Db().State(), DatabaseHandler::InitializeState::InitializeSuccessful);
    EXPECT_EQ(Floor(0), 0.0);
    EXPECT_EQ(rateReads_, 0);
    EXPECT_TRUE(Kinet::FileSystem::FileExists(Path("lib_ad_mediation_v2.db")));
}

TEST_F(FillHistory, FloorReadsTheTwentyNewestRows) {
    Open();
    // The newest twenty of these hold 6 to 25, so the best value is 25.
    for (int i = 1; i <= 25; ++i) ASSERT_EQ(Insert(Fill(0, 50027, "u", i)), 1);
    // Older, higher rows of the format are outside the newest twenty.
    struct Case {
        std::optional<std::string> rate;
        // A rate that is missing, zero, negative or not a number falls back to 0.9. A positive one
        // is used as it is, even below 1: 25 * 0.5 = 12.5.
        double floor;
    } cases[] = {
        {std::nullopt, 25 * 0.9}, {"0", 25 * 0.9}, {"-1", 25 * 0.9}, {"abc", 25 * 0.9}, {"1.2", 25 * 1.2}, {"0.5", 12.5},
    };
    // The rows stay the same from case to case, so a changing floor shows that the rate is applied
    // at each call and not frozen together with the best value.
    for (const auto& c : cases) {
        Rate(c.rate);
        EXPECT_DOUBLE_EQ(Floor(0), c.floor) << c.rate.value_or("<missing>");
        EXPECT_EQ(lastKey_, "max_dynamic_bids_rate_banner");
    }
    // Despite its unit name this is now the newest row, so it sets the floor: 1000 * 0.9 = 900. It
    // takes twenty further rows to push it out.
    ASSERT_EQ(Insert(Fill(0, 50027, "old-high", 1000)), 1);
    Rate(std::nullopt);
    EXPECT_DOUBLE_EQ(Floor(0), 900);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Insert(Fill(0, 50027, "u", 1)), 1);
    EXPECT_DOUBLE_EQ(Floor(0), 0.9);  // the high row has left the newest twenty
    // Another format reads its own key; a format outside 0..2 keeps the best value.
    ASSERT_EQ(Insert(Fill(2, 50027, "r", 4)), 1);
    Rate("2");
    EXPECT_DOUBLE_EQ(Floor(2), 8);
    EXPECT_EQ(lastKey_, "max_dynamic_bids_rate_reward");
    // The rate "2" is still installed here. A result of 3, and not 6 or 2.7, shows that neither
    // the configured rate nor the default factor touches this format.
    ASSERT_EQ(Insert(Fill(7, 50027, "x", 3)), 1);
    EXPECT_DOUBLE_EQ(Floor(7), 3);
}

TEST_F(FillHistory, NetworkListIsTheLatestOfThatNetworkHighestFirst) {
    Open();
    for (double v : {5.0, 1.0, 9.0, 3.0, 7.0}) ASSERT_EQ(Insert(Fill(2, 50027, "max", v)), 1);
    // If the limit were applied before the network filter, these five newer rows would use up all
    // three places and the list would come back empty.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Insert(Fill(2, 50002, "admob", 100)), 1);  // newer, other network
    ASSERT_EQ(Insert(Fill(1, 50027, "inter", 50)), 1);                                 // other format
    const auto rows = Await(Db().QueryLatestNFillRecordWithPlatformDescAsync(2, 3, 50027));
    ASSERT_EQ(rows.size(), 3u);
    // The limit goes by age first and the sort by value second. Sorting first would have given 9,
    // 7, 5.
    EXPECT_EQ(rows[0].Value, 9);  // newest three of the network: 9, 3, 7
    EXPECT_EQ(rows[1].Value, 7);
    EXPECT_EQ(rows[2].Value, 3);
    EXPECT_GT(rows[0].Id, 0);
    EXPECT_EQ(rows[0].UnitId, "max");
}

TEST_F(FillHistory, WorkIssuedBeforeTheStartWaitsForIt) {
    auto insert = Db().InsertAsync(Fill(1, 50027, "early", 2));
    auto list = Db().QueryLatestNFillRecordWithPlatformDescAsync(1, 3, 50027);
    // Frames alone must not complete the insert, since nothing has started the database yet.
    Kinet::Host::RunFrames(5);
    EXPECT_FALSE(insert.IsCompleted());
    Db().InitAsync();
    Db().InitAsync();  // a second start does nothing
    EXPECT_EQ(Await(insert), 1);
    // The list was asked for after the insert but may be answered before or after that row lands,
    // so zero rows and one row are both accepted.
    EXPECT_LE(Await(list).size(), 1u);
    // The early insert did land: 2 * 0.9 = 1.8.
    EXPECT_DOUBLE_EQ(Floor(1), 1.8);
}

TEST_F(FillHistory, ADirectoryInPlaceOfTheFileFailsTheStart) {
    // SQLite cannot open a directory as a database file, which makes the start fail without any
    // special hook.
    std::filesystem::create_directories(Path("lib_ad_mediation_v2.db"));
    Open();
    EXPECT_EQ(Db().State(), DatabaseHandler::InitializeState::InitializeFailure);
    // A failed start is reported exactly once, with the error text cut to at most 100 characters.
    const auto errors = Events("jxb_err");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].Text("err").empty());
    EXPECT_LE(errors[0].Text("err").size(), 100u);
    // -1 means the store could not answer, while an empty but working table gives 0. Callers can
    // tell the two apart.
    EXPECT_EQ(Floor(0), -1.0);
    EXPECT_EQ(Insert(Fill(0, 50027, "u", 1)), -1);
    EXPECT_TRUE(Await(Db().QueryLatestNFillRecordWithPlatformDescAsync(0, 3, 50027)).empty());
    // Saving returns nothing to check, so the test only makes sure that the call gets through and
    // the directory is still there afterwards.
    DataLayer::GetInstance().SaveAdFillRecord(std::make_shared<AdFillRecord>(Fill(0, 50027, "u", 1)));
    Settle();
    EXPECT_TRUE(std::filesystem::is_directory(Path("lib_ad_mediation_v2.db")));
}

TEST_F(FillHistory, UnusableValuesAreRefused) {
    Open();
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -0.5}) {
        EXPECT_EQ(Insert(Fill(0, 50027, "u", bad)), -1) << bad;
    }
    // A batch is refused whole: the valid "a" must not be written because "b" is negative. Rows()
    // below would give 3 if it were.
    EXPECT_EQ(Await(Db().InsertAsync(std::vector<AdFillRecord>{Fill(0, 1, "a", 1), Fill(0, 1, "b", -1)})), -1);
    EXPECT_EQ(Await(Db().InsertAsync(std::vector<AdFillRecord>{Fill(0, 1, "a", 1), Fill(0, 1, "b", 2)})), 2);
    EXPECT_EQ(Rows(), 2u);
    // The refused values leave no trace in the floor either: the best row is 2, and 2 * 0.9 = 1.8.
    EXPECT_DOUBLE_EQ(Floor(0), 1.8);
}

TEST_F(FillHistory, SavedFillsAreWrittenTogetherASecondAfterTheFirst) {
    Open();
    Kinet::ConsoleCapture capture;
    auto& layer = DataLayer::GetInstance();
    layer.SaveAdFillRecord(std::make_shared<AdFillRecord>(Fill(1, 50027, "a", 2)));
    layer.SaveAdFillRecord(std::make_shared<AdFillRecord>(Fill(1, 50027, "bad", -1)));  // refused alone
    // A null record adds nothing to the queue and no warning of its own. The single warning
    // counted below belongs to the negative value.
    layer.SaveAdFillRecord(nullptr);
    Kinet::Host::RunUntilSettled([] { return false; }, 30);  // half a second
    layer.SaveAdFillRecord(std::make_shared<AdFillRecord>(Fill(1, 50002, "b", 3)));
    EXPECT_EQ(Db().PendingCount(), 2u);
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Warning), 1u);
    // 30 and 24 frames plus the five that Settle runs make 59, one short of a second at 60 frames
    // a second, so nothing may be in the file yet.
    Kinet::Host::RunUntilSettled([] { return false; }, 24);
    Settle();
    EXPECT_EQ(Rows(), 0u);
    // This passes frame 60 counted from the first fill. Had the second fill restarted the wait,
    // the write would be due only at frame 90 and the rows would still be missing here.
    Kinet::Host::RunUntilSettled([] { return false; }, 10);  // past a second after the first
    Settle();
    EXPECT_EQ(Db().PendingCount(), 0u);
    EXPECT_EQ(Rows(), 2u);
    // The next fill starts the next batch.
    layer.SaveAdFillRecord(std::make_shared<AdFillRecord>(Fill(1, 50027, "c", 4)));
    // 62 frames are again just over a second, now counted from this fill, so the timer must have
    // been armed anew after the first batch.
    Kinet::Host::RunUntilSettled([] { return false; }, 62);
    Settle();
    EXPECT_EQ(Rows(), 3u);
}

TEST_F(FillHistory, ReadsAndInsertsWriteTheQueuedFillsFirst) {
    Open();
    auto& layer = DataLayer::GetInstance();
    layer.SaveAdFillRecord(std::make_shared<AdFillRecord>(Fill(2, 50027, "queued", 6)));
    // No frames are run to let the one-second wait pass. The query itself has to send the queued
    // fill to the file before it reads.
    const auto rows = Await(Db().QueryLatestNFillRecordWithPlatformDescAsync(2, 5, 50027));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].UnitId, "queued");
    layer.SaveAdFillRecord(std::make_shared<AdFillRecord>(Fill(2, 50027, "first", 8)));
    ASSERT_EQ(Insert(Fill(2, 50027, "second", 1)), 1);
    // Ordering by id shows the order of writing. If the direct insert overtook the queue, "second"
    // would come before "first" and the newest-twenty window would be wrong.
    const auto all = Await(Db().QueryAsync("SELECT * FROM AdFillRecord ORDER BY id", {}));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].UnitId, "first");  // the queued fill keeps its place
    EXPECT_EQ(all[2].UnitId, "second");
    layer.SaveAdFillRecord(std::make_shared<AdFillRecord>(Fill(2, 50027, "top", 10)));
    // The floor has to count the fill that was queued just before: 10 * 0.9 = 9.
    EXPECT_DOUBLE_EQ(Floor(2), 9);
}

TEST_F(FillHistory, PauseAndQuitWriteTheQueuedFillsAtOnce) {
    Open();
    // The component is created before anything is queued, so that it exists when the pause and the
    // quit arrive.
    MediationBehavior::Instance();
    auto& layer = DataLayer::GetInstance();
    layer.SaveAdFillRecord(std::make_shared<AdFillRecord>(Fill(1, 50027, "paused", 2)));
    Kinet::Host::SetPaused(true);
    // Checked without running a frame: the queue must be emptied during the pause call, because a
    // paused application may get no further frame.
    EXPECT_EQ(Db().PendingCount(), 0u);
    Kinet::Host::SetPaused(false);
    layer.SaveAdFillRecord(std::make_shared<AdFillRecord>(Fill(1, 50027, "quit", 3)));
    Kinet::Host::Quit();
    // The quit is given one frame to be carried out, unlike the pause above.
    Kinet::Host::RunFrames(1);
    EXPECT_EQ(Db().PendingCount(), 0u);
    // An empty queue only says the fills were handed on. Settle lets the writes finish before the
    // rows are counted.
    Settle();
    EXPECT_EQ(Rows(), 2u);
}

TEST_F(FillHistory, TheComponentGoingAwayWritesTheQueuedFillsBeforeItIsGone) {
    Open();
    MediationBehavior::Instance();
    DataLayer::GetInstance().SaveAdFillRecord(std::make_shared<AdFillRecord>(Fill(1, 50027, "last", 2)));
    MediationBehavior::DestroySingleton();  // as at a shutdown without a quit: no later frame
    EXPECT_EQ(Db().PendingCount(), 0u);
    // There is no Settle before this count, so the row must already be in the file when
    // DestroySingleton returns. Handing it to a worker without waiting would not be enough.
    EXPECT_EQ(Rows(), 1u);
}

TEST_F(FillHistory, StatementFailuresAreCaught) {
    Open();
    ASSERT_EQ(Insert(Fill(0, 50027, "u", 1)), 1);
    EXPECT_DOUBLE_EQ(Floor(0), 0.9);  // from here on the format's floor comes from memory
    {
        // The table is dropped through a second connection, so the handler knows nothing of it and
        // still holds its remembered floor of 0.9.
        SQLite::Database db(Db().FilePath(), SQLite::OPEN_READWRITE);
        db.exec("DROP TABLE AdFillRecord");
    }
    Kinet::ConsoleCapture capture;
    // This insert has to come before the floor. Its failure makes the handler give up the
    // remembered value, so the next floor goes to the file and fails with -1 instead of answering
    // 0.9.
    EXPECT_EQ(Insert(Fill(0, 50027, "u", 1)), -1);
    EXPECT_EQ(Floor(0), -1.0);
    EXPECT_TRUE(Await(Db().QueryLatestNFillRecordWithPlatformDescAsync(0, 3, 50027)).empty());
    EXPECT_TRUE(Await(Db().QueryAsync("SELECT * FROM AdFillRecord", {})).empty());
    // Four calls failed above, and each is expected to log at least one error.
    EXPECT_GE(capture.CountOf(Kinet::LogType::Error), 4u);
}

// The floor as the file gives it once every queued and started write has landed.
double FloorOfFile(const std::string& path, int format) {
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    // The newest twenty rows are picked by id before the maximum is taken, and an empty format
    // gives 0. The style column holds the record's AdFormat.
    SQLite::Statement query(db, "SELECT IFNULL(MAX(value), 0) FROM (SELECT value FROM AdFillRecord WHERE style = ? ORDER BY id DESC LIMIT 20)");
    query.bind(1, format);
    // The factor is fixed at 0.9, so the result can be compared with Floor only while no rate is
    // configured.
    return query.executeStep() ? query.getColumn(0).getDouble() * 0.9 : -1;
}

TEST_F(FillHistory, FloorsFromMemoryMatchTheFile) {
    Open();
    Rate(std::nullopt);
    // The fixed seed makes each run take the same steps, so the step number in a failure message
    // can be reproduced.
    std::mt19937 random(7);
    // Values run from 0 to 399 / 8 = 49.875. Eighths are exact in binary, so storing and reading
    // them back cannot blur the comparison.
    auto value = [&] { return static_cast<double>(random() % 400) / 8; };
    auto& layer = DataLayer::GetInstance();
    for (int format : {0, 1, 2}) ASSERT_EQ(Floor(format), 0.0);  // each format read from the file once
    for (int step = 0; step < 300; ++step) {
        const int format = static_cast<int>(random() % 3);
        switch (random() % 6) {
            case 0:
            case 1: layer.SaveAdFillRecord(std::make_shared<AdFillRecord>(Fill(format, 50027, "q", value()))); break;
            // The insert is not awaited, so later steps run while it is still under way. The
            // remembered floor has to count it already.
            case 2: Kinet::Forget(Db().InsertAsync(Fill(format, 50002, "i", value()))); break;
            case 3: {
                std::vector<AdFillRecord> batch;
                for (int i = 0; i < 3; ++i) batch.push_back(Fill(static_cast<int>(random() % 3), 50001, "b", value()));
                // One batch in four carries a negative value and is refused whole. Its valid rows
                // must not leak into the remembered floors, though they may belong to any of the
                // three formats.
                if (random() % 4 == 0) batch.push_back(Fill(format, 50001, "refused", -1));  // refused whole
                Kinet::Forget(Db().InsertAsync(std::move(batch)));
                break;
            }
            // Up to 89 frames, about a second and a half, so the one-second write of the queue
            // falls inside some of these steps and not others.
            case 4: Kinet::Host::RunFrames(static_cast<int>(random() % 90)); break;  // writes land or not
            default: {
                // The floor is taken first, while writes may still be queued or running. Only then
                // is everything forced into the file, which must give the same answer.
                const double remembered = Floor(format);
                Db().WritePending();
                Settle();
                ASSERT_DOUBLE_EQ(remembered, FloorOfFile(Db().FilePath(), format)) << "step " << step;
            }
        }
    }
}

TEST_F(FillHistory, AKnownFloorReadsNoFileAndArrivesInTheNextDrain) {
    Open();
    ASSERT_EQ(Insert(Fill(1, 50027, "u", 4)), 1);
    // This first call is what makes the floor known: 4 * 0.9 = 3.6.
    EXPECT_DOUBLE_EQ(Floor(1), 3.6);
    // Atomic because the log may be called from a worker thread while the test reads the count.
    std::atomic<int> statements = 0;
    Terravel::Archive::AsyncDBConnectionImpl::SetStatementLog([&](const std::string&) { ++statements; });
    auto floor = DataLayer::GetInstance().FindHighestValueAdFillRecordFromRecent20Async(1);
    EXPECT_FALSE(floor.IsCompleted());  // as a read of the file: never inline
    Kinet::Host::RunFrames(1);
    ASSERT_TRUE(floor.IsCompleted());
    EXPECT_DOUBLE_EQ(floor.Result(), 3.6);
    // The callback holds a reference to the local counter, so it is taken out before the test can
    // leave this scope.
    Terravel::Archive::AsyncDBConnectionImpl::SetStatementLog(nullptr);
    EXPECT_EQ(statements.load(), 0);
    // Any other statement may change the file: the next floor reads it again.
    {
        SQLite::Database db(Db().FilePath(), SQLite::OPEN_READWRITE);
        db.exec("DELETE FROM AdFillRecord");
    }
    EXPECT_DOUBLE_EQ(Floor(1), 3.6);  // nothing of ours told it
    // Even a SELECT given to QueryAsync drops the remembered floors, since its text could be any
    // statement. The empty table then gives 0.
    Await(Db().QueryAsync("SELECT * FROM AdFillRecord", {}));
    EXPECT_EQ(Floor(1), 0.0);
}

TEST_F(FillHistory, StartKeepsTheNewestThousandRowsPerFormat) {
    {
        // The rows are written through a plain connection in its own scope, so the table is
        // already too full when the handler starts and this connection is gone by then.
        Terravel::Archive::AsyncDBConnectionImpl connection(Path("lib_ad_mediation_v2.db"));
        Await(connection.CreateTableAsync<AdFillRecord>());
        std::vector<AdFillRecord> rows;
        // Values equal the insertion order, 0 to 1004. Keeping the newest thousand drops 0 to 4,
        // which makes 5 the smallest one left.
        for (int i = 0; i < 1005; ++i) rows.push_back(Fill(0, 50027, "b" + std::to_string(i), i));
        for (int i = 0; i < 3; ++i) rows.push_back(Fill(1, 50027, "i", 1));
        EXPECT_EQ(Await(connection.InsertAllAsync(rows)), 1008);
    }
    Open();
    // 1000 rows of format 0 and all three of format 1. The limit counts each format separately, so
    // a busy one cannot push out another's rows.
    EXPECT_EQ(Rows(), 1003u);
    SQLite::Database db(Db().FilePath(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT MIN(value) FROM AdFillRecord WHERE style = 0").getDouble(), 5.0);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM AdFillRecord WHERE style = 1").getInt(), 3);
}

TEST_F(FillHistory, StoredTextNeverReachesTheStatement) {
    std::vector<std::string> statements;
    std::mutex mutex;
    // Installed before Open, so the statements of the start are recorded as well. The mutex covers
    // calls from worker threads.
    Terravel::Archive::AsyncDBConnectionImpl::SetStatementLog([&](const std::string& sql) {
        std::lock_guard lock(mutex);
        statements.push_back(sql);
    });
    Open();
    // Pasted into a statement, this would close the string literal and drop the table. As a bound
    // value it is plain text and must come back unchanged.
    const std::string hostile = "x'); DROP TABLE AdFillRecord;--";
    auto record = Fill(2, 50027, hostile, 12.75);
    record.Key = "KEY-7f3a";
    record.PlacementId = "placement\"quoted";
    ASSERT_EQ(Insert(record), 1);
    const auto rows = Await(Db().QueryLatestNFillRecordWithPlatformDescAsync(2, 5, 50027));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].UnitId, hostile);
    EXPECT_EQ(rows[0].PlacementId, "placement\"quoted");
    EXPECT_EQ(rows[0].Key, "KEY-7f3a");
    EXPECT_EQ(rows[0].Value, 12.75);
    EXPECT_EQ(rows[0].Timestamp, 1700000000000);
    // With the log removed, nothing adds to the list any more and the loop below can read it
    // without the lock.
    Terravel::Archive::AsyncDBConnectionImpl::SetStatementLog(nullptr);
    ASSERT_FALSE(statements.empty());
    for (const auto& sql : statements) {
        // Each piece comes from a stored value or a query argument. The number 50027 covers both,
        // as it is written by the insert and used as the filter of the list query.
        for (const std::string& stored : {std::string("DROP"), std::string("KEY-7f3a"), std::string("quoted"),
                                         std::string("12.75"), std::string("1700000000000"), std::string("50027")}) {
            EXPECT_EQ(sql.find(stored), std::string::npos) << sql;
        }
    }
}

TEST_F(FillHistory, FillHookRecordsTheLoadedAd) {
    struct Ad : IMediationAd {
        std::shared_ptr<Model::RequestParameter> req;
        std::shared_ptr<Model::AdParameter> param;
        const std::shared_ptr<Model::RequestParameter>& ReqParam() const override { return req; }
        const std::shared_ptr<Model::AdParameter>& AdParam() const override { return param; }
        double GetValue() const override { return 3.5; }
    };
    Open();
    MediationApiImpl api;
    Ad ad;
    ad.req = std::make_shared<Model::RequestParameter>(Vendrix::Api::Model::AdFormat::Reward, "s", "27482", api);
    Model::PlatformMedium medium;
    medium.platform_id = 50027;
    medium.placement_id = "r27482max30";
    ad.param = std::make_shared<Model::AdParameter>(nullptr, medium, "r27482max30");
    // The virtual clock moves only when frames run, so the time read here equals the one the hook
    // stamps on the record, and an exact comparison is possible.
    const auto loadedAt = Utils::GameTime::GetTimestamps();
    AdLifecycle::In::OnAdLoaded(ad);
    Settle();
    const auto rows = Await(Db().QueryLatestNFillRecordWithPlatformDescAsync(2, 5, 50027));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Key, ad.req->RequestKey);
    // The placement comes from the request, "27482", and not from the medium, whose placement_id
    // is the longer unit name.
    EXPECT_EQ(rows[0].PlacementId, "27482");
    EXPECT_EQ(rows[0].UnitId, "r27482max30");
    EXPECT_EQ(rows[0].Timestamp, loadedAt);
    // An unchanged copy must compare equal and hash alike.
    AdFillRecord same = rows[0];
    EXPECT_EQ(same, rows[0]);
    EXPECT_EQ(same.GetHashCode(), rows[0].GetHashCode());
    EXPECT_NE(same.ToString().find("AdFormat: Reward"), std::string::npos);
}

}  // namespace

namespace {

// Adds nothing to FillHistory and only gives the test below a suite name of its own.
class FloorWithRemoteConfig : public FillHistory {};

TEST_F(FloorWithRemoteConfig, RatesComeFromTheRemoteConfigurationPackage) {
    namespace KR = Kordane::RemoteConfig;
    // An offline backend without entries: the fetch succeeds and the local defaults answer.
    Kinet::Sdk::Firebase::FirebaseRemoteConfig::ResetForTests();
    Kinet::Sdk::SimConfig::Install(Kinet::Sdk::SimConfig::Parse(R"({"remote_config":{"values":{}}})"));
    // A destructor does the reset because a failed ASSERT returns from the test early and would
    // otherwise leave the simulated configuration in place for later tests.
    struct Restore {
        ~Restore() { Kinet::Sdk::SimConfig::ResetForTests(); }
    } restore;
    auto settings = std::make_shared<KR::Setting::RemoteConfigSetting>();
    // Only the interstitial key gets a local default. The reward key is left out on purpose, so
    // that one package shows both a found and a missing rate.
    KR::Setting::ConfigValue rate;
    rate.Key = "max_dynamic_bids_rate_interstitial";
    rate.ValueType = KR::Setting::ValueType::Double;
    rate.LocalValueDouble = 1.5;
    settings->ConfigList = {rate};
    Terravel::GameServices::SettingStore::RegisterSettings(settings);
    Terravel::GameServices::GameContext::RegisterPackage(std::make_shared<KR::Module::RemoteConfigModule>());

    EXPECT_EQ(RemoteConfig::URemoteConfig::GetRemoteSource(), KR::RemoteSource::Firebase);
    EXPECT_EQ(RemoteConfig::URemoteConfig::GetValueText("max_dynamic_bids_rate_interstitial"), "1.5");
    EXPECT_EQ(RemoteConfig::URemoteConfig::GetValueText("max_dynamic_bids_rate_reward"), std::nullopt);
    const auto later = Await(RemoteConfig::URemoteConfig::GetValueAsync("max_dynamic_bids_rate_interstitial"));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->StringValue(), "1.5");

    Open();
    // Both formats get the same value, so only the rate can make the two floors differ: 2 * 1.5 =
    // 3.0 against 2 * 0.9 = 1.8.
    ASSERT_EQ(Insert(Fill(1, 50027, "u", 2)), 1);
    ASSERT_EQ(Insert(Fill(2, 50027, "u", 2)), 1);
    EXPECT_DOUBLE_EQ(Floor(1), 3.0);  // the package's rate
    EXPECT_DOUBLE_EQ(Floor(2), 1.8);  // no value: the default factor
}

}  // namespace
