#include "mediation/core/database.h"

#include <algorithm>
#include <cmath>
#include <cxxabi.h>
#include <filesystem>
#include <mutex>
#include <typeinfo>

#include "framework/sync_context.h"
#include "kinet/application.h"
#include "kinet/async.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/numbers.h"
#include "mediation/core/analytics_gate.h"
#include "mediation/core/remote_config.h"
#include "mediation/core/utils.h"

namespace Vendrix::Core::Model {

using Terravel::Archive::SqliteColumn;
using Terravel::Archive::SqliteColumnType;
using Terravel::Archive::SqliteValue;

int AdFillRecord::GetHashCode() const {
    // Wrapping 32-bit arithmetic, as the hash is meant to overflow.
    auto fold = [](std::uint32_t hash, std::size_t part) { return (hash * 397u) ^ static_cast<std::uint32_t>(part); };
    std::uint32_t hash = static_cast<std::uint32_t>(std::hash<std::int64_t>{}(Id));
    hash = fold(hash, std::hash<std::string>{}(Key));
    hash = fold(hash, std::hash<std::int32_t>{}(AdFormat));
    hash = fold(hash, std::hash<std::string>{}(PlacementId));
    hash = fold(hash, std::hash<std::int32_t>{}(Platform));
    hash = fold(hash, std::hash<std::string>{}(UnitId));
    hash = fold(hash, std::hash<double>{}(Value));
    hash = fold(hash, std::hash<std::int64_t>{}(Timestamp));
    return static_cast<int>(hash);
}

std::string AdFillRecord::ToString() const {
    return "Id: " + Kinet::Numbers::ToString(Id) + ", Key: " + Key + ", AdFormat: " +
           Api::Model::AdFormatName(static_cast<Api::Model::AdFormat>(AdFormat)) + ", PlacementId: " + PlacementId +
           ", Platform: " + Kinet::Numbers::ToString(Platform) + ", UnitId: " + UnitId +
           ", Value: " + Kinet::Numbers::ToString(Value) + ", Timestamp: " + Kinet::Numbers::ToString(Timestamp);
}

std::vector<SqliteColumn> AdFillRecord::Columns() {
    return {
        {"id", SqliteColumnType::Integer, true, true},
        {"key", SqliteColumnType::Text},
        {"style", SqliteColumnType::Integer},
        {"placement_id", SqliteColumnType::Text},
        {"platform", SqliteColumnType::Integer},
        {"unit_id", SqliteColumnType::Text},
        {"value", SqliteColumnType::Real},
        {"timestamp", SqliteColumnType::Integer},
    };
}

std::vector<SqliteValue> AdFillRecord::ToValues() const {
    return {Key, static_cast<std::int64_t>(AdFormat), PlacementId, static_cast<std::int64_t>(Platform), UnitId, Value, Timestamp};
}

AdFillRecord AdFillRecord::FromRow(const Terravel::Archive::SqliteRow& row) {
    AdFillRecord record;
    record.Id = row.Int("id");
    record.Key = row.Text("key");
    record.AdFormat = static_cast<std::int32_t>(row.Int("style"));
    record.PlacementId = row.Text("placement_id");
    record.Platform = static_cast<std::int32_t>(row.Int("platform"));
    record.UnitId = row.Text("unit_id");
    record.Value = row.Real("value");
    record.Timestamp = row.Int("timestamp");
    return record;
}

}  // namespace Vendrix::Core::Model

namespace Vendrix::Core::Database {

using Model::AdFillRecord;

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<DatabaseHandler> g_instance;

std::string FullText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        std::string type = status == 0 && demangled ? demangled : typeid(e).name();
        std::free(demangled);
        return type + ": " + e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void LogFailure(const std::string& what, const std::exception& e) {
    Kinet::Debug::LogError("Fill history: " + what + " failed: " + e.what());
}

Kinet::FireAndForget RunInit(std::shared_ptr<DatabaseHandler> self, std::shared_ptr<Terravel::Archive::AsyncDBConnectionImpl> db,
                             std::function<void(DatabaseHandler::InitializeState)> setState, std::function<Kinet::Task<void>()> prune) {
    std::exception_ptr failure;
    try {
        co_await db->CreateTableAsync<AdFillRecord>();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await Kinet::SwitchToMainThread();
    if (failure) {
        setState(DatabaseHandler::InitializeState::InitializeFailure);
        const std::string text = FullText(failure);
        if (!text.empty()) {
            std::vector<Extension::Analytics::EventParameter> parameters;
            parameters.emplace_back("err", Utils::Extensions::ToAnalysisEventValue(text));
            Extension::Analytics::AnalysisModule::SendEvent("jxb_err", std::move(parameters));
        }
        co_return;
    }
    try {
        co_await prune();
    } catch (const std::exception& e) {
        LogFailure("trimming old rows", e);
    }
    setState(DatabaseHandler::InitializeState::InitializeSuccessful);
    (void)self;
}

}  // namespace

DatabaseHandler::DatabaseHandler(const std::string& dbName) {
    Terravel::GameServices::KinetSyncContext::CheckKinetContext();
    _path = (std::filesystem::path(Kinet::Application::PersistentDataPath()) / dbName).string();
    db = std::make_shared<Terravel::Archive::AsyncDBConnectionImpl>(_path);
}

DatabaseHandler& DatabaseHandler::GetInstance() {
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance) g_instance = std::make_shared<DatabaseHandler>(DbName);
    return *g_instance;
}

void DatabaseHandler::ResetForTests() {
    std::lock_guard lock(g_instanceMutex);
    g_instance.reset();
}

namespace {
std::shared_ptr<DatabaseHandler> OpenInstance() {
    std::lock_guard lock(g_instanceMutex);
    return g_instance;
}
}  // namespace

void DatabaseHandler::WritePendingIfOpen() {
    if (auto instance = OpenInstance()) instance->WritePending();
}

void DatabaseHandler::WritePendingNowIfOpen() {
    if (auto instance = OpenInstance()) instance->WritePendingNow();
}

bool DatabaseHandler::InitializeCompleted() const {
    const auto state = _state.load();
    return state == InitializeState::InitializeSuccessful || state == InitializeState::InitializeFailure;
}

void DatabaseHandler::InitAsync() {
    auto expected = InitializeState::Uninitialize;
    if (!_state.compare_exchange_strong(expected, InitializeState::Initializing)) return;
    auto self = shared_from_this();
    RunInit(self, db, [self](InitializeState state) { self->_state = state; }, [self] { return self->Prune(); });
}

Kinet::Task<void> DatabaseHandler::Prune() {
    // Keeps the newest rows of each format, so the file stays small.
    std::vector<Terravel::Archive::SqliteValue> values;
    values.emplace_back(static_cast<std::int64_t>(KeepRowsPerFormat));
    co_await db->ExecuteAsync(
        std::string("DELETE FROM \"AdFillRecord\" WHERE id IN (SELECT id FROM (SELECT id, ROW_NUMBER() OVER "
        "(PARTITION BY style ORDER BY id DESC) AS n FROM \"AdFillRecord\") WHERE n > ?)"),
        std::move(values));
}

Kinet::Task<bool> DatabaseHandler::WaitInitialized() {
    auto self = shared_from_this();
    return [](std::shared_ptr<DatabaseHandler> handler) -> Kinet::Task<bool> {
        // The frame keeps the handler; the predicate only borrows it.
        const DatabaseHandler* raw = handler.get();
        Kinet::WaitUntil until([raw] { return raw->InitializeCompleted(); });
        co_await until;
        co_return handler->_state.load() == InitializeState::InitializeSuccessful;
    }(self);
}

namespace {

// A value the file takes.
bool Writable(double value) { return std::isfinite(value) && value >= 0; }

// A fill that can be recorded; the refusal is logged.
bool Recordable(const AdFillRecord& record) {
    if (Writable(record.Value)) return true;
    Kinet::Debug::LogWarning("Fill history: a fill of value " + Kinet::Numbers::ToString(record.Value) + " is not recorded.");
    return false;
}

// The statements run as free coroutines holding the handler and connection as parameters.
using Connection = std::shared_ptr<Terravel::Archive::AsyncDBConnectionImpl>;

// Waits for the database only while it is still starting.
Kinet::Task<int> InsertRows(Kinet::Task<bool> ready, bool usableNow, Connection db, std::vector<AdFillRecord> records) {
    bool usable = usableNow;
    if (ready.IsValid()) usable = co_await ready;
    if (!usable) co_return -1;
    for (const auto& record : records) {
        if (!Recordable(record)) co_return -1;
    }
    int added = -1;
    try {
        added = co_await db->InsertAllAsync(records);
    } catch (const std::exception& e) {
        LogFailure("insert", e);
        added = -1;
    }
    co_return added;
}

Kinet::Task<std::vector<AdFillRecord>> QueryRows(Kinet::Task<bool> ready, Connection db, std::string sql,
                                                 std::vector<Terravel::Archive::SqliteValue> values, std::string what) {
    const bool usable = co_await ready;
    std::vector<AdFillRecord> rows;
    if (!usable) co_return rows;
    try {
        rows = co_await db->QueryAsync<AdFillRecord>(std::move(sql), std::move(values));
    } catch (const std::exception& e) {
        LogFailure(what, e);
        rows.clear();
    }
    co_return rows;
}

// `seed` gets the rows read, the n latest of the format.
Kinet::Task<double> HighestValue(Kinet::Task<bool> ready, Connection db, std::vector<Terravel::Archive::SqliteValue> values,
                                 std::function<void(std::vector<AdFillRecord>)> seed) {
    const bool usable = co_await ready;
    if (!usable) co_return -1.0;
    double best = -1.0;
    try {
        auto rows = co_await db->QueryAsync<AdFillRecord>(
            std::string("SELECT * FROM (SELECT * FROM \"AdFillRecord\" WHERE style = ? ORDER BY id DESC LIMIT ?) ORDER BY value DESC"),
            std::move(values));
        best = rows.empty() ? 0.0 : rows.front().Value;
        if (seed) seed(std::move(rows));
    } catch (const std::exception& e) {
        LogFailure("floor query", e);
        best = -1.0;
    }
    co_return best;
}

// A value known now, handed over in the next drain as a read of the file would be.
Kinet::Task<double> NextDrain(double value) {
    Kinet::TaskCompletionSource<double> source;
    auto task = source.GetTask();
    Kinet::PostToMainThread([source, value]() mutable { source.TrySetResult(value); });
    return task;
}

std::vector<Terravel::Archive::SqliteValue> Ints(std::initializer_list<std::int64_t> numbers) {
    std::vector<Terravel::Archive::SqliteValue> values;
    for (auto number : numbers) values.emplace_back(number);
    return values;
}

}  // namespace

namespace {
Kinet::FireAndForget Write(Kinet::Task<int> insert) { co_await insert; }
}  // namespace

void DatabaseHandler::Record(AdFillRecord record) {
    // Checked one by one here: a batch with one refused value would be refused whole.
    if (!Recordable(record)) return;
    _pending.push_back(std::move(record));
    if (_writeTimer != 0) return;
    std::weak_ptr<DatabaseHandler> weak = weak_from_this();
    _writeTimer = Kinet::Host::AddTimer(WriteDelaySeconds, true, [weak] {
        if (auto self = weak.lock()) {
            self->_writeTimer = 0;
            self->WritePending();
        }
    });
}

std::vector<AdFillRecord> DatabaseHandler::TakePending() {
    if (_writeTimer != 0) {
        Kinet::Host::CancelTimer(_writeTimer);
        _writeTimer = 0;
    }
    std::vector<AdFillRecord> records;
    records.swap(_pending);
    return records;
}

void DatabaseHandler::WritePending() {
    auto records = TakePending();
    if (!records.empty()) Write(InsertNow(std::move(records)));
}

void DatabaseHandler::WritePendingNow() {
    const auto records = TakePending();
    if (records.empty() || _state.load() != InitializeState::InitializeSuccessful) return;
    try {
        db->InsertAllNow(records);
        for (const auto& record : records) AppendRecent(record.AdFormat, record.Value);
    } catch (const std::exception& e) {
        LogFailure("insert", e);
        ForgetRecent();
    }
}

Kinet::Task<int> DatabaseHandler::InsertAsync(AdFillRecord record) {
    std::vector<AdFillRecord> records;
    records.push_back(std::move(record));
    return InsertAsync(std::move(records));
}

Kinet::Task<int> DatabaseHandler::InsertAsync(std::vector<AdFillRecord> records) {
    WritePending();  // the queued fills keep their place before these
    return InsertNow(std::move(records));
}

Kinet::Task<int> DatabaseHandler::InsertNow(std::vector<AdFillRecord> records) {
    // Once started, the state does not change again: no wait to set up.
    Kinet::Task<bool> ready;
    if (!InitializeCompleted()) ready = WaitInitialized();
    const bool usableNow = _state.load() == InitializeState::InitializeSuccessful;
    const auto batch = TrackBatch(records);
    const auto count = static_cast<int>(records.size());
    auto task = InsertRows(std::move(ready), usableNow, db, std::move(records));
    std::weak_ptr<DatabaseHandler> weak = weak_from_this();
    task.OnCompleted([weak, batch, count, state = task.State()] {
        if (auto self = weak.lock()) self->BatchDone(batch, !state->Failure() && state->Get() == count);
    });
    return task;
}

std::uint64_t DatabaseHandler::TrackBatch(const std::vector<AdFillRecord>& records) {
    const auto id = ++_nextBatch;
    // A batch with a refused value is refused whole: it never reaches the file.
    if (!std::all_of(records.begin(), records.end(), [](const AdFillRecord& r) { return Writable(r.Value); })) return id;
    Batch batch;
    batch.id = id;
    for (const auto& record : records) batch.values.emplace_back(record.AdFormat, record.Value);
    _inFlight.push_back(std::move(batch));
    return id;
}

void DatabaseHandler::BatchDone(std::uint64_t id, bool written) {
    const auto it = std::find_if(_inFlight.begin(), _inFlight.end(), [id](const Batch& b) { return b.id == id; });
    if (it == _inFlight.end()) return;
    const auto values = std::move(it->values);
    _inFlight.erase(it);
    if (!written) {
        // A failed statement may leave the file other than expected: read it again.
        ForgetRecent();
        return;
    }
    for (const auto& [format, value] : values) AppendRecent(format, value);
}

void DatabaseHandler::AppendRecent(std::int32_t format, double value) {
    const auto it = _recent.find(format);
    if (it == _recent.end() || !it->second.seeded) return;  // the seed will hold it
    auto& values = it->second.values;
    values.push_back(value);
    if (values.size() > static_cast<std::size_t>(RecentWindow)) values.pop_front();
}

void DatabaseHandler::Seed(std::int32_t format, std::uint64_t generation, std::vector<AdFillRecord> rows) {
    if (generation != _recentGeneration) return;
    std::sort(rows.begin(), rows.end(), [](const AdFillRecord& a, const AdFillRecord& b) { return a.Id < b.Id; });
    auto& recent = _recent[format];
    recent.values.clear();
    const std::size_t from = rows.size() > static_cast<std::size_t>(RecentWindow) ? rows.size() - RecentWindow : 0;
    for (std::size_t i = from; i < rows.size(); ++i) recent.values.push_back(rows[i].Value);
    recent.seeded = true;
}

void DatabaseHandler::ForgetRecent() {
    _recent.clear();
    ++_recentGeneration;
}

double DatabaseHandler::HighestRecent(std::int32_t format, int n) const {
    // Newest first: the queued fills, then the batches on their way, then the file's.
    double best = 0;
    int left = n;
    auto take = [&](std::int32_t f, double value) {
        if (f != format) return;
        best = std::max(best, value);
        --left;
    };
    for (auto it = _pending.rbegin(); it != _pending.rend() && left > 0; ++it) take(it->AdFormat, it->Value);
    for (auto batch = _inFlight.rbegin(); batch != _inFlight.rend() && left > 0; ++batch) {
        for (auto it = batch->values.rbegin(); it != batch->values.rend() && left > 0; ++it) take(it->first, it->second);
    }
    const auto& values = _recent.at(format).values;
    for (auto it = values.rbegin(); it != values.rend() && left > 0; ++it) take(format, *it);
    return best;
}

Kinet::Task<std::vector<AdFillRecord>> DatabaseHandler::QueryAsync(std::string query,
                                                                   std::vector<Terravel::Archive::SqliteValue> args) {
    WritePending();
    ForgetRecent();  // any statement may come this way
    return QueryRows(WaitInitialized(), db, std::move(query), std::move(args), "query");
}

Kinet::Task<double> DatabaseHandler::FindHighestValueAdFillRecordFromRecentNAsync(int adFormat, int n) {
    if (_state.load() == InitializeState::InitializeSuccessful && n > 0 && n <= RecentWindow) {
        const auto it = _recent.find(adFormat);
        if (it != _recent.end() && it->second.seeded) return NextDrain(HighestRecent(adFormat, n));
    }
    WritePending();
    std::function<void(std::vector<AdFillRecord>)> seed;
    if (n >= RecentWindow) {
        std::weak_ptr<DatabaseHandler> weak = weak_from_this();
        seed = [weak, adFormat, generation = _recentGeneration](std::vector<AdFillRecord> rows) {
            if (auto self = weak.lock()) self->Seed(adFormat, generation, std::move(rows));
        };
    }
    return HighestValue(WaitInitialized(), db, Ints({adFormat, n}), std::move(seed));
}

Kinet::Task<std::vector<AdFillRecord>> DatabaseHandler::QueryLatestNFillRecordWithPlatformDescAsync(int adFormat, int n,
                                                                                                   int platform) {
    WritePending();
    return QueryRows(WaitInitialized(), db,
                     "SELECT * FROM (SELECT * FROM \"AdFillRecord\" WHERE style = ? AND platform = ?  ORDER BY id DESC "
                     "LIMIT ?) ORDER BY value DESC",
                     Ints({adFormat, platform, n}), "network query");
}

}  // namespace Vendrix::Core::Database

namespace Vendrix::Core::Model {

DataLayer& DataLayer::GetInstance() {
    static DataLayer instance;
    return instance;
}

void DataLayer::SaveAdFillRecord(std::shared_ptr<AdFillRecord> record) {
    if (!record) return;
    Database::DatabaseHandler::GetInstance().Record(*record);
}

Kinet::Task<DynamicFloor> DataLayer::FindDynamicFloorAsync(int adFormat) {
    DynamicFloor floor;
    floor.best = co_await Database::DatabaseHandler::GetInstance().FindHighestValueAdFillRecordFromRecentNAsync(adFormat, 20);
    floor.value = floor.best;
    if (floor.best <= 0) co_return floor;
    const char* key = nullptr;
    switch (adFormat) {
        case 0: key = RemoteConfig::URemoteConfig::KEY_MAX_DYNAMIC_BIDS_RATE_4_Banner; break;
        case 1: key = RemoteConfig::URemoteConfig::m_KEY_MAX_DYNAMIC_BIDS_RATE_4_INTERSTITIAL; break;
        case 2: key = RemoteConfig::URemoteConfig::KEY_MAX_DYNAMIC_BIDS_RATE_4_REWARD; break;
        default: floor.rate = 1; co_return floor;
    }
    floor.rate = 0.9;
    if (const auto text = RemoteConfig::URemoteConfig::GetValueText(key)) {
        const auto rate = Kinet::Numbers::ParseDouble(*text);
        if (rate && std::isfinite(*rate) && *rate > 0) floor.rate = *rate;
    }
    floor.value = floor.best * floor.rate;
    co_return floor;
}

Kinet::Task<double> DataLayer::FindHighestValueAdFillRecordFromRecent20Async(int adFormat) {
    const auto floor = co_await FindDynamicFloorAsync(adFormat);
    co_return floor.value;
}

}  // namespace Vendrix::Core::Model

namespace Vendrix::Core::AdLifecycle {

void In::OnAdLoaded(const IMediationAd& ad) {
    auto record = std::make_shared<Model::AdFillRecord>();
    const auto req = ad.ReqParam();
    const auto param = ad.AdParam();
    if (req) {
        record->Key = req->RequestKey;
        record->AdFormat = static_cast<std::int32_t>(req->AdFormat);
        record->PlacementId = req->PlacementId;
    }
    if (param) {
        record->Platform = static_cast<std::int32_t>(param->Platform());
        record->UnitId = param->SdkUnitId();
    }
    record->Value = ad.GetValue();
    record->Timestamp = Utils::GameTime::GetTimestamps();
    Model::DataLayer::GetInstance().SaveAdFillRecord(record);
}

}  // namespace Vendrix::Core::AdLifecycle
