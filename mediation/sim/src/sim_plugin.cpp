#include "mediation/sim/sim_plugin.h"

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "kinet/filesystem.h"
#include "kinet/host.h"
#include "kinet/java_interop.h"
#include "kinet/json.h"

namespace Zorrin::MediationSim {
namespace {

using Kinet::Java::Args;
using Kinet::Java::JavaProxy;
using Kinet::Java::Value;

std::uint64_t Fnv1a(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::optional<std::pair<double, double>> ReadRange(const nlohmann::json& entry, const std::string& where) {
    auto it = entry.find("latency");
    if (it == entry.end()) return std::nullopt;
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number()) {
        throw std::runtime_error(where + ": \"latency\" must be [min, max]");
    }
    double lo = (*it)[0].get<double>(), hi = (*it)[1].get<double>();
    if (lo < 0 || hi < lo) throw std::runtime_error(where + ": \"latency\" must be 0 <= min <= max");
    return std::make_pair(lo, hi);
}

template <typename T>
std::optional<T> ReadOpt(const nlohmann::json& entry, const char* name, const std::string& where) {
    auto it = entry.find(name);
    if (it == entry.end()) return std::nullopt;
    try {
        return it->get<T>();
    } catch (const std::exception&) {
        throw std::runtime_error(where + ": bad \"" + name + "\"");
    }
}

const std::string& Text(const Args& args, std::size_t i) {
    static const std::string empty;
    if (i < args.size()) {
        if (const auto* s = std::get_if<std::string>(&args[i])) return *s;
    }
    return empty;
}

}  // namespace

SplitMix64::SplitMix64(std::uint64_t seed, const std::string& unitId) : state_(seed ^ Fnv1a(unitId)) {}

std::uint64_t SplitMix64::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double SplitMix64::NextDouble() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

Scenario Scenario::Parse(const std::string& text) {
    nlohmann::json root;
    try {
        root = Kinet::Json::Parse(text);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("scenario: not JSON: ") + e.what());
    }
    if (!root.is_object()) throw std::runtime_error("scenario: not a JSON object");
    Scenario s;
    s.seed = ReadOpt<std::uint64_t>(root, "seed", "scenario").value_or(0);
    if (auto it = root.find("plugin"); it != root.end() && it->is_object()) {
        s.pluginInitDelay = ReadOpt<double>(*it, "initDelay", "plugin").value_or(SimPlugin::DefaultInitDelay);
    }
    if (auto it = root.find("device"); it != root.end()) {
        if (!it->is_object()) throw std::runtime_error("scenario: \"device\" must be an object");
        s.device = nlohmann::ordered_json::parse(it->dump());
    }
    if (auto it = root.find("platforms"); it != root.end() && it->is_object()) {
        for (const auto& [id, entry] : it->items()) {
            const std::string where = "platforms." + id;
            int platformId = 0;
            try {
                platformId = std::stoi(id);
            } catch (const std::exception&) {
                throw std::runtime_error(where + ": not a platform number");
            }
            NetworkSpec n;
            n.initDelay = ReadOpt<double>(entry, "initDelay", where);
            n.initSuccess = ReadOpt<bool>(entry, "initSuccess", where);
            n.fillRate = ReadOpt<double>(entry, "fillRate", where);
            n.latency = ReadRange(entry, where);
            s.platforms[platformId] = n;
        }
    }
    if (auto it = root.find("units"); it != root.end() && it->is_object()) {
        for (const auto& [id, entry] : it->items()) {
            const std::string where = "units." + id;
            UnitSpec u;
            u.fillRate = ReadOpt<double>(entry, "fillRate", where);
            u.latency = ReadRange(entry, where);
            u.revenue = ReadOpt<double>(entry, "revenue", where);
            if (auto e = entry.find("error"); e != entry.end()) {
                ErrorSpec err;
                err.code = ReadOpt<int>(*e, "code", where + ".error").value_or(err.code);
                err.message = ReadOpt<std::string>(*e, "message", where + ".error").value_or(err.message);
                u.error = err;
            }
            u.answer = ReadOpt<std::string>(entry, "answer", where).value_or("normal");
            if (u.answer != "normal" && u.answer != "never" && u.answer != "malformed") {
                throw std::runtime_error(where + ": \"answer\" must be normal, never or malformed");
            }
            if (auto sh = entry.find("show"); sh != entry.end()) {
                const std::string w = where + ".show";
                u.show.impression = ReadOpt<double>(*sh, "impression", w).value_or(u.show.impression);
                u.show.paidMicros = ReadOpt<std::int64_t>(*sh, "paidMicros", w);
                u.show.reward = ReadOpt<double>(*sh, "reward", w);
                u.show.close = ReadOpt<double>(*sh, "close", w).value_or(u.show.close);
                u.show.answer = ReadOpt<std::string>(*sh, "answer", w).value_or("normal");
                if (u.show.answer != "normal" && u.show.answer != "fail" && u.show.answer != "never" &&
                    u.show.answer != "no_close") {
                    throw std::runtime_error(w + ": \"answer\" must be normal, fail, never or no_close");
                }
            }
            s.units[id] = u;
        }
    }
    return s;
}

Scenario Scenario::Load(const std::string& path) { return Parse(Kinet::FileSystem::ReadAllText(path)); }

struct SimPlugin::State : std::enable_shared_from_this<SimPlugin::State> {
    void Show(std::int64_t handle, const std::string& unitId) {
        std::shared_ptr<JavaProxy> proxy;
        {
            std::lock_guard lock(mutex);
            auto it = clients.find(handle);
            if (it == clients.end()) throw Kinet::Java::JavaException("java.lang.IllegalStateException: no client " + std::to_string(handle));
            auto r = it->second.ready.find(unitId);
            if (r == it->second.ready.end() || !r->second) {
                throw Kinet::Java::JavaException("java.lang.IllegalStateException: " + unitId + " is not loaded");
            }
            r->second = false;  // one show per load
            proxy = it->second.proxy;
        }
        static const UnitSpec kDefaults;
        auto u = scenario.units.find(unitId);
        const ShowSpec& show = (u == scenario.units.end() ? kDefaults : u->second).show;
        if (show.answer == "never") return;
        if (show.answer == "fail") {
            Answer(0, proxy, "OnAdFailedToShow", {unitId, std::string(R"({"code":-1,"message":"show failed"})")});
            return;
        }
        // The ad takes the focus away and gives it back at the close.
        Kinet::Host::SetFocus(false);
        Answer(show.impression, proxy, "OnAdImpression", {unitId});
        if (show.paidMicros && *show.paidMicros >= 0) {
            Answer(show.impression, proxy, "OnAdPaid", {unitId, *show.paidMicros, std::string("USD"), std::string("{}")});
        }
        if (show.reward) Answer(*show.reward, proxy, "OnUserEarnedReward", {unitId});
        if (show.answer == "no_close") return;
        Answer(show.close, proxy, "OnAdClosed", {unitId}, [](State&) { Kinet::Host::SetFocus(true); });
    }

    struct Client {
        int platform = 0;
        int format = 0;
        std::shared_ptr<JavaProxy> proxy;
        std::map<std::string, bool> ready;
    };

    Scenario scenario;
    std::string dataDir;
    mutable std::mutex mutex;
    nlohmann::ordered_json store = nlohmann::ordered_json::object();
    std::map<std::int64_t, Client> clients;
    std::map<std::string, SplitMix64> streams;
    bool installed = true;

    std::string PrefsPath() const { return (std::filesystem::path(dataDir) / "AndroidPrefs" / "prefs.json").string(); }

    void LoadStore() {
        const auto path = PrefsPath();
        if (!std::filesystem::exists(path)) return;
        try {
            auto parsed = Kinet::Json::ParseOrdered(Kinet::FileSystem::ReadAllText(path));
            if (parsed.is_object()) store = parsed;
        } catch (const std::exception&) {
            // A damaged store starts empty; the file is rewritten on the next change.
        }
    }

    void SaveStore() {
        std::filesystem::create_directories(std::filesystem::path(PrefsPath()).parent_path());
        const std::string text = store.dump(2);
        Kinet::FileSystem::WriteAllBytesAtomic(PrefsPath(), text.data(), text.size());
    }

    // The answer arrives when the unscaled clock has advanced by `delay`: the callback runs on
    // the Java thread and the timer waits for it.
    void Answer(double delay, std::shared_ptr<JavaProxy> proxy, std::string method, Args args,
                std::function<void(State&)> onFire = nullptr) {
        if (!proxy) return;
        std::weak_ptr<State> weak = shared_from_this();
        Kinet::Host::AddTimer(delay, true, [weak, proxy, method = std::move(method), args = std::move(args), onFire] {
            auto self = weak.lock();
            if (!self || !self->installed) return;
            if (onFire) onFire(*self);
            JavaProxy::InvokeFromJava(proxy, method, args);
            Kinet::Java::Bridge::WaitForJavaThread();
        });
    }

    const NetworkSpec* Network(int platform) const {
        auto it = scenario.platforms.find(platform);
        return it == scenario.platforms.end() ? nullptr : &it->second;
    }

    void Load(std::int64_t handle, const std::string& unitId) {
        std::shared_ptr<JavaProxy> proxy;
        int platform = 0;
        {
            std::lock_guard lock(mutex);
            auto it = clients.find(handle);
            if (it == clients.end()) throw Kinet::Java::JavaException("java.lang.IllegalStateException: no client " + std::to_string(handle));
            proxy = it->second.proxy;
            platform = it->second.platform;
            it->second.ready[unitId] = false;
        }
        static const UnitSpec kDefaults;
        auto u = scenario.units.find(unitId);
        const UnitSpec& unit = u == scenario.units.end() ? kDefaults : u->second;
        const NetworkSpec* net = Network(platform);
        const double fill = unit.fillRate.value_or(net && net->fillRate ? *net->fillRate : DefaultFillRate);
        const auto range = unit.latency ? *unit.latency
                                        : (net && net->latency ? *net->latency : std::make_pair(DefaultLatency, DefaultLatency));
        auto stream = streams.try_emplace(unitId, scenario.seed, unitId).first;
        const bool filled = stream->second.NextDouble() < fill;
        const double latency = range.first + stream->second.NextDouble() * (range.second - range.first);
        if (unit.answer == "never") return;
        if (unit.answer == "malformed") {
            Answer(latency, proxy, "OnAdFailedToLoad", {unitId, std::string("<<not json>>")});
            return;
        }
        if (filled) {
            nlohmann::ordered_json ad{{"id", unitId},
                                      {"revenue", unit.revenue.value_or(0.0)},
                                      {"network_id", std::to_string(platform)},
                                      {"network_name", std::to_string(platform)},
                                      {"network_placement", unitId}};
            Answer(latency, proxy, "OnAdLoaded", {unitId, ad.dump()}, [handle, unitId](State& self) {
                std::lock_guard lock(self.mutex);
                auto it = self.clients.find(handle);
                if (it != self.clients.end()) it->second.ready[unitId] = true;
            });
        } else {
            const ErrorSpec err = unit.error.value_or(ErrorSpec{});
            nlohmann::ordered_json e{{"code", err.code},
                                     {"message", err.message},
                                     {"mediated_network_code", ""},
                                     {"mediated_network_message", ""}};
            Answer(latency, proxy, "OnAdFailedToLoad", {unitId, e.dump()});
        }
    }
};

std::shared_ptr<SimPlugin> SimPlugin::Install(Scenario scenario, std::string dataDir) {
    auto plugin = std::shared_ptr<SimPlugin>(new SimPlugin());
    auto st = std::make_shared<State>();
    st->scenario = std::move(scenario);
    st->dataDir = std::move(dataDir);
    st->LoadStore();
    if (!st->scenario.device.empty()) {
        st->store["group_id_device_info"]["key_device_info"] = st->scenario.device.dump();
    }
    plugin->state_ = st;
    std::weak_ptr<State> weak = st;
    auto with = [weak](auto fn) {
        return [weak, fn](const Args& args) -> Value {
            auto s = weak.lock();
            if (!s) throw Kinet::Java::JavaException("java.lang.IllegalStateException: plugin gone");
            return fn(*s, args);
        };
    };
    auto proxyArg = [](const Args& args, std::size_t i) -> std::shared_ptr<JavaProxy> {
        if (i < args.size()) {
            if (const auto* p = std::get_if<std::shared_ptr<JavaProxy>>(&args[i])) return *p;
        }
        return nullptr;
    };
    auto& def = Kinet::Java::Bridge::Define(BridgeClass);
    def.Static("Plugin_Initialize", with([proxyArg](State& s, const Args& a) {
        s.Answer(s.scenario.pluginInitDelay, proxyArg(a, 3), "OnInitialized", {true});
        return Value();
    }));
    def.Static("Plugin_SetExtraParameter", with([](State& s, const Args& a) {
        std::lock_guard lock(s.mutex);
        s.store[Text(a, 0)][Text(a, 1)] = Text(a, 2);
        s.SaveStore();
        return Value();
    }));
    def.Static("Plugin_GetExtraParameter", with([](State& s, const Args& a) {
        std::lock_guard lock(s.mutex);
        auto g = s.store.find(Text(a, 0));
        if (g == s.store.end() || !g->is_object()) return Value();
        auto k = g->find(Text(a, 1));
        return k == g->end() || !k->is_string() ? Value() : Value(k->get<std::string>());
    }));
    def.Static("Platform_Initialize", with([proxyArg](State& s, const Args& a) {
        int platform = a.empty() ? 0 : std::get_if<std::int32_t>(&a[0]) ? std::get<std::int32_t>(a[0]) : 0;
        const NetworkSpec* net = s.Network(platform);
        const double delay = net && net->initDelay ? *net->initDelay : DefaultInitDelay;
        const bool ok = net && net->initSuccess ? *net->initSuccess : true;
        s.Answer(delay, proxyArg(a, 2), "OnInitialized", {ok});
        return Value();
    }));
    def.Static("Platform_CreateClient", with([proxyArg](State& s, const Args& a) {
        if (a.size() != 4 || !std::get_if<std::int64_t>(&a[0])) return Value(false);
        State::Client c;
        c.platform = std::get_if<std::int32_t>(&a[1]) ? std::get<std::int32_t>(a[1]) : 0;
        c.format = std::get_if<std::int32_t>(&a[2]) ? std::get<std::int32_t>(a[2]) : -1;
        c.proxy = proxyArg(a, 3);
        std::lock_guard lock(s.mutex);
        s.clients[std::get<std::int64_t>(a[0])] = c;
        return Value(c.proxy != nullptr);
    }));
    def.Static("Client_Load", with([](State& s, const Args& a) {
        if ((a.size() != 2 && a.size() != 5) || !std::get_if<std::int64_t>(&a[0])) {
            throw Kinet::Java::JavaException("java.lang.IllegalArgumentException: Client_Load");
        }
        s.Load(std::get<std::int64_t>(a[0]), Text(a, 1));
        return Value();
    }));
    def.Static("Client_IsReady", with([](State& s, const Args& a) {
        std::lock_guard lock(s.mutex);
        auto it = a.empty() || !std::get_if<std::int64_t>(&a[0]) ? s.clients.end() : s.clients.find(std::get<std::int64_t>(a[0]));
        if (it == s.clients.end()) return Value(false);
        auto r = it->second.ready.find(Text(a, 1));
        return Value(r != it->second.ready.end() && r->second);
    }));
    def.Static("Client_Show", with([](State& s, const Args& a) {
        if (a.size() != 2 || !std::get_if<std::int64_t>(&a[0])) throw Kinet::Java::JavaException("java.lang.IllegalArgumentException: Client_Show");
        s.Show(std::get<std::int64_t>(a[0]), Text(a, 1));
        return Value();
    }));
    // Calls the simulated networks accept without changing an outcome.
    for (const char* name : {"Client_Hide", "Client_SetExtraParameter", "Client_NotifyWinOrLoss",
                             "Client_SetInterceptAdCreativeRequest", "Client_NotifyLoadAdCreativeOrNot",
                             "Plugin_SendMessageToAndroid", "Plugin_SendMessageToKinet"}) {
        def.Static(name, [](const Args&) { return Value(); });
    }
    def.Static("Client_IsInterceptAdCreativeRequest", [](const Args&) { return Value(false); });
    def.Static("Client_Destroy", with([](State& s, const Args& a) {
        std::lock_guard lock(s.mutex);
        if (!a.empty() && std::get_if<std::int64_t>(&a[0])) s.clients.erase(std::get<std::int64_t>(a[0]));
        return Value();
    }));
    return plugin;
}

void SimPlugin::Uninstall() {
    if (!state_) return;
    state_->installed = false;
    Kinet::Java::Bridge::Remove(BridgeClass);
}

std::optional<std::string> SimPlugin::GetExtraParameter(const std::string& group, const std::string& key) const {
    auto v = Kinet::Java::Bridge::CallStatic(BridgeClass, "Plugin_GetExtraParameter", {group, key});
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return std::nullopt;
}

void SimPlugin::SetExtraParameter(const std::string& group, const std::string& key, const std::string& value) {
    Kinet::Java::Bridge::CallStatic(BridgeClass, "Plugin_SetExtraParameter", {group, key, value});
}

std::string SimPlugin::PrefsPath() const { return state_->PrefsPath(); }

}  // namespace Zorrin::MediationSim
