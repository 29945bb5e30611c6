/*
 * Parses a scenario, then acts as the ad plugin's Java classes on its behalf. Install defines
 * static methods that reach one shared state through a weak pointer, and they turn each load, show
 * or start into timed answers. A load draws its fill and latency from the unit's own random
 * stream, and a filled one marks the unit ready just before the library hears of it; a show uses
 * that mark up. Preferences and extra parameters share one JSON store that is saved on each
 * change. A mutex guards the state and must be free whenever library code is called.
 */
#include "mediation/sim/sim_plugin.h"

#include <filesystem>
#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <stdexcept>

#include "kinet/filesystem.h"
#include "kinet/host.h"
#include "kinet/java_interop.h"
#include "kinet/json.h"
#include "kinet/time.h"

namespace Zorrin::MediationSim {
namespace {

using Kinet::Java::Args;
using Kinet::Java::JavaProxy;
using Kinet::Java::Value;

// Turns a unit id into a number that is the same on every run and platform, which std::hash does
// not promise. The unsigned char matters: a signed one would spread the sign bit of bytes above
// 127 over the whole word.
std::uint64_t Fnv1a(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Gives none when the entry has no latency, so that Load can fall back to the network's range. A
// fixed latency is written with equal ends, as in [2, 2].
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

// Keeps absent apart from wrong: a missing key gives none and lets the caller pick a default,
// while a value of the wrong type, null included, throws an error naming the entry.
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
    // The static string gives the returned reference something to refer to when the argument is
    // missing or is not text. Callers therefore see an empty text in both cases.
    static const std::string empty;
    if (i < args.size()) {
        if (const auto* s = std::get_if<std::string>(&args[i])) return *s;
    }
    return empty;
}

}  // namespace

// Mixing the id into the seed gives each unit its own sequence, so the order in which units load
// does not change what any of them draws.
SplitMix64::SplitMix64(std::uint64_t seed, const std::string& unitId) : state_(seed ^ Fnv1a(unitId)) {}

std::uint64_t SplitMix64::Next() {
    // The state moves by a fixed step and the mixing below works on a copy, so the step stays
    // regular while the output looks random. Unsigned overflow wraps, as the method needs.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2 to the power -53.
// The largest result is just below 1, so in Load a fill rate of 1 fills each time and a rate of 0
// fills not once.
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
        // Converted through text because the two JSON types differ. The root type keeps its keys
        // sorted, so the device text has them in sorted order.
        s.device = nlohmann::ordered_json::parse(it->dump());
    }
    if (auto it = root.find("platforms"); it != root.end() && it->is_object()) {
        for (const auto& [id, entry] : it->items()) {
            const std::string where = "platforms." + id;
            int platformId = 0;
            try {
                // stoi throws both for a key without a leading number and for one outside the
                // range of int; both become the error that names the entry.
                platformId = std::stoi(id);
            } catch (const std::exception&) {
                throw std::runtime_error(where + ": not a platform number");
            }
            NetworkSpec n;
            n.initDelay = ReadOpt<double>(entry, "initDelay", where);
            n.initSuccess = ReadOpt<bool>(entry, "initSuccess", where);
            n.fillRate = ReadOpt<double>(entry, "fillRate", where);
            n.latency = ReadRange(entry, where);
            if (auto a = entry.find("answer"); a != entry.end()) {
                if (!a->is_string() || (*a != "normal" && *a != "never")) {
                    throw std::runtime_error(where + ".answer: normal or never");
                }
                n.initAnswer = a->get<std::string>();
            }
            s.platforms[platformId] = n;
        }
    }
    // Kept as raw JSON and not checked here; ConsentSpec::Parse has the rules for such a section.
    if (auto it = root.find("consent"); it != root.end()) s.consent = *it;
    if (auto it = root.find("units"); it != root.end() && it->is_object()) {
        for (const auto& [id, entry] : it->items()) {
            const std::string where = "units." + id;
            UnitSpec u;
            u.fillRate = ReadOpt<double>(entry, "fillRate", where);
            u.latency = ReadRange(entry, where);
            u.revenue = ReadOpt<double>(entry, "revenue", where);
            u.bid = ReadOpt<double>(entry, "bid", where);
            u.bidDelay = ReadOpt<double>(entry, "bidDelay", where);
            if (auto e = entry.find("error"); e != entry.end()) {
                ErrorSpec err;
                // Each field falls back on its own, so an error of {"code": 1} keeps the message
                // "No fill". An entry without "error" leaves the field empty, and Load then uses
                // the same defaults.
                err.code = ReadOpt<int>(*e, "code", where + ".error").value_or(err.code);
                err.message = ReadOpt<std::string>(*e, "message", where + ".error").value_or(err.message);
                u.error = err;
            }
            u.answer = ReadOpt<std::string>(entry, "answer", where).value_or("normal");
            if (u.answer != "normal" && u.answer != "never" && u.answer != "malformed" && u.answer != "throw") {
                throw std::runtime_error(where + ": \"answer\" must be normal, never, malformed or throw");
            }
            if (auto sh = entry.find("show"); sh != entry.end()) {
                const std::string w = where + ".show";
                // Times that are left out keep the ShowSpec defaults. The paid value and the
                // reward stay optional, because their absence means that no such callback is sent.
                u.show.impression = ReadOpt<double>(*sh, "impression", w).value_or(u.show.impression);
                u.show.paidMicros = ReadOpt<std::int64_t>(*sh, "paidMicros", w);
                u.show.reward = ReadOpt<double>(*sh, "reward", w);
                u.show.close = ReadOpt<double>(*sh, "close", w).value_or(u.show.close);
                u.show.answer = ReadOpt<std::string>(*sh, "answer", w).value_or("normal");
                if (u.show.answer != "normal" && u.show.answer != "fail" && u.show.answer != "never" &&
                    u.show.answer != "no_close" && u.show.answer != "throw") {
                    throw std::runtime_error(w + ": \"answer\" must be normal, fail, never, no_close or throw");
                }
            }
            s.units[id] = u;
        }
    }
    if (auto it = root.find("commands"); it != root.end()) {
        if (!it->is_array()) throw std::runtime_error("scenario: \"commands\" must be an array");
        std::size_t i = 0;
        for (const auto& entry : *it) {
            // Commands have no id, so errors name them by position from 0, as in commands[0].
            const std::string where = "commands[" + std::to_string(i++) + "]";
            if (!entry.is_object()) throw std::runtime_error(where + ": not an object");
            CommandSpec c;
            c.at = ReadOpt<double>(entry, "at", where).value_or(0);
            c.cmd = ReadOpt<std::string>(entry, "cmd", where).value_or("");
            // A missing "at" means 0, but a missing "cmd" became an empty text above and is
            // refused here.
            if (c.at < 0 || c.cmd.empty()) throw std::runtime_error(where + ": needs \"at\" >= 0 and a \"cmd\"");
            s.commands.push_back(std::move(c));
        }
    }
    return s;
}

Scenario Scenario::Load(const std::string& path) { return Parse(Kinet::FileSystem::ReadAllText(path)); }

// All that the Java methods and timers work on. They hold it weakly, so it lives as long as the
// SimPlugin that owns it. It must be created with make_shared, because Answer calls
// shared_from_this.
struct SimPlugin::State : std::enable_shared_from_this<SimPlugin::State> {
    // Used up by the next full-screen show. Setting none withdraws an outcome that has not been
    // used yet.
    std::optional<ShowSpec> nextShow;
    // Checks that the unit is ready, chooses the outcome, then times each callback separately,
    // counting from the show. Proxy and format are copied under the lock, so the client may be
    // destroyed while the ad is still up.
    void Show(std::int64_t handle, const std::string& unitId) {
        std::shared_ptr<JavaProxy> proxy;
        bool fullScreen = false;
        {
            std::lock_guard lock(mutex);
            auto it = clients.find(handle);
            if (it == clients.end()) throw Kinet::Java::JavaException("java.lang.IllegalStateException: no client " + std::to_string(handle));
            // A unit that was not loaded, is still loading or has been shown already is refused in
            // the same way.
            auto r = it->second.ready.find(unitId);
            if (r == it->second.ready.end() || !r->second) {
                throw Kinet::Java::JavaException("java.lang.IllegalStateException: " + unitId + " is not loaded");
            }
            r->second = false;  // one show per load
            proxy = it->second.proxy;
            // A client created without a format has -1 and so counts as not full screen.
            fullScreen = it->second.format == 1 || it->second.format == 2;
        }
        // A unit the scenario does not list shows with the defaults: impression after 0.5 seconds,
        // close after 3, nothing paid and no reward.
        static const UnitSpec kDefaults;
        auto u = scenario.units.find(unitId);
        ShowSpec show = (u == scenario.units.end() ? kDefaults : u->second).show;
        {
            std::lock_guard lock(mutex);
            // The set outcome is for the next interstitial or rewarded show; banners keep theirs.
            if (nextShow && fullScreen) {
                // The set outcome says how the show answers; what the ad pays stays the unit's.
                const auto paid = show.paidMicros;
                // The exchange empties nextShow as it takes it, so the show after this one uses
                // its unit again. If the unit pays 5000 and the set outcome names no amount, 5000
                // is still reported.
                show = *std::exchange(nextShow, std::nullopt);
                if (!show.paidMicros) show.paidMicros = paid;
            }
        }
        if (show.answer == "throw") throw Kinet::Java::JavaException("java.lang.IllegalStateException: " + unitId + " cannot show");
        if (show.answer == "never") return;
        // Decided before the focus changes, so a failed show reports the failure and leaves the
        // game in the foreground.
        if (show.answer == "fail") {
            Answer(0, proxy, "OnAdFailedToShow", {unitId, std::string(R"({"code":-1,"message":"show failed"})")});
            return;
        }
        // A full-screen ad takes the focus away and gives it back at the close; a banner sits
        // inside the game's window and leaves the focus alone.
        if (fullScreen) Kinet::Host::SetFocus(false);
        Answer(show.impression, proxy, "OnAdImpression", {unitId});
        // A paid value of 0 is still reported; a negative one suppresses the callback.
        if (show.paidMicros && *show.paidMicros >= 0) {
            Answer(show.impression, proxy, "OnAdPaid", {unitId, *show.paidMicros, std::string("USD"), std::string("{}")});
        }
        // The reward is a time in seconds after the show, not an amount. With impression 0.5,
        // reward 2 and close 3 the callbacks come in that order; a reward of 4 would arrive after
        // the close.
        if (show.reward) Answer(*show.reward, proxy, "OnUserEarnedReward", {unitId});
        // With no close to come, the focus of a full-screen ad is not given back either.
        if (show.answer == "no_close") return;
        if (!fullScreen) {
            Answer(show.close, proxy, "OnAdClosed", {unitId});
            return;
        }
        // This function runs before OnAdClosed is sent, so the library finds the resume time
        // stored and the focus back when it handles the close. SetFocus is called after the lock
        // is released.
        Answer(show.close, proxy, "OnAdClosed", {unitId}, [](State& self) {
            // Back in the foreground: the plugin notes when, as a phone's plugin does.
            {
                std::lock_guard lock(self.mutex);
                self.store["configuration"]["app_resumed_time"] = std::to_string(Kinet::Time::UtcNowMs());
                self.SaveStore();
            }
            Kinet::Host::SetFocus(true);
        });
    }

    // What the library created under one handle. In ready, a missing unit was not loaded, false
    // means loading, failed or already shown, and true means it may be shown once.
    struct Client {
        int platform = 0;
        int format = 0;
        std::shared_ptr<JavaProxy> proxy;
        std::map<std::string, bool> ready;
    };

    // Set in Install and only read afterwards, which is why Load and Show use it outside the lock
    // and Network can hand out pointers into it.
    Scenario scenario;
    std::string dataDir;
    // Not recursive. CachedAdRecord, CachedErrorText and CreativeDecision take it themselves and
    // must not be called with it held. SaveStore does not take it and expects the caller to hold
    // it.
    mutable std::mutex mutex;
    // Groups of keys, as in the file: extra parameters sit under their own group, and the
    // preference class's values under PrefsMember.
    nlohmann::ordered_json store = nlohmann::ordered_json::object();
    std::map<std::int64_t, Client> clients;
    // A stream goes on from load to load, so a second load of a unit draws new numbers, yet the
    // same ones on every run.
    std::map<std::string, SplitMix64> streams;
    std::shared_ptr<JavaProxy> messageBridge;
    // Filled by SendCommand in the order of sending. SendMessage takes its own reply out again.
    std::vector<std::string> replies;
    // Meta creatives held while the library intercepts them, per (client, unit).
    std::map<std::pair<std::int64_t, std::string>, bool> intercept;
    // The ad record of a creative whose bid is in, waiting for CreativeDecision to load or refuse
    // it.
    std::map<std::pair<std::int64_t, std::string>, std::string> held;
    // The revenue is part of the key because a unit can need two records, one with its bid and one
    // with its revenue.
    std::map<std::tuple<int, std::string, double>, std::string> records;
    std::map<std::pair<int, std::string>, std::string> errorTexts;
    // Cleared by Uninstall. Timers already set still fire, see this and do nothing.
    bool installed = true;

    std::string PrefsPath() const { return (std::filesystem::path(dataDir) / "AndroidPrefs" / "prefs.json").string(); }

    void LoadStore() {
        const auto path = PrefsPath();
        // On the first run there is no file, and the store stays an empty object.
        if (!std::filesystem::exists(path)) return;
        try {
            auto parsed = Kinet::Json::ParseOrdered(Kinet::FileSystem::ReadAllText(path));
            // Valid JSON of another kind, such as a list, is ignored too, because the rest of the
            // code indexes the store by group name.
            if (parsed.is_object()) store = parsed;
        } catch (const std::exception&) {
            // A damaged store starts empty; the file is rewritten on the next change.
        }
    }

    void SaveStore() {
        // The folder is missing on a first run, so it is made before each write. The whole store
        // is written each time, not just the changed key.
        std::filesystem::create_directories(std::filesystem::path(PrefsPath()).parent_path());
        const std::string text = store.dump(2);
        Kinet::FileSystem::WriteAllBytesAtomic(PrefsPath(), text.data(), text.size());
    }

    // The answer arrives when the unscaled clock has advanced by `delay`: the callback runs on
    // the Java thread and the timer waits for it.
    void Answer(double delay, std::shared_ptr<JavaProxy> proxy, std::string method, Args args,
                std::function<void(State&)> onFire = nullptr) {
        // A client without a proxy gets no timer, so onFire does not run either and its units do
        // not become ready.
        if (!proxy) return;
        std::weak_ptr<State> weak = shared_from_this();
        Kinet::Host::AddTimer(delay, true, [weak, proxy = std::move(proxy), method = std::move(method), args = std::move(args),
                                            onFire = std::move(onFire)]() mutable {
            auto self = weak.lock();
            if (!self || !self->installed) return;
            // Runs before the callback is posted, so the state already agrees with the news:
            // inside OnAdLoaded, Client_IsReady answers true.
            if (onFire) onFire(*self);
            // The callback and the wait for it are one Java-thread job: the thread runs jobs in
            // posting order, so everything posted before has run too when it returns.
            Kinet::Java::Bridge::RunOnJavaThreadAndWait([proxy = std::move(proxy), method = std::move(method), args = std::move(args)] {
                try {
                    proxy->Invoke(method, args);
                } catch (...) {
                    // A Java-side failure ends that callback, as on the Java thread's own loop.
                }
            });
        });
    }

    // The ad record of a unit is the same on every load: built once.
    std::string CachedAdRecord(int platform, const std::string& unitId, double revenue) {
        if (std::isnan(revenue)) return AdRecord(platform, unitId, revenue);  // no order to key on
        std::lock_guard lock(mutex);
        // With revenue 2.0 and bid 2.5, a unit has two entries that differ in the last part of the
        // key. AdRecord takes no lock, so it can be called under this one.
        auto key = std::make_tuple(platform, unitId, revenue);
        auto it = records.find(key);
        if (it == records.end()) it = records.emplace(std::move(key), AdRecord(platform, unitId, revenue)).first;
        return it->second;
    }

    // The no-fill error text of an error spec, built once.
    std::string CachedErrorText(const ErrorSpec& err) {
        std::lock_guard lock(mutex);
        auto key = std::make_pair(err.code, err.message);
        auto it = errorTexts.find(key);
        if (it == errorTexts.end()) {
            nlohmann::ordered_json e{{"code", err.code},
                                     {"message", err.message},
                                     {"mediated_network_code", ""},
                                     {"mediated_network_message", ""}};
            it = errorTexts.emplace(std::move(key), e.dump()).first;
        }
        return it->second;
    }

    // Null for a platform the scenario does not list; callers then use the defaults.
    const NetworkSpec* Network(int platform) const {
        auto it = scenario.platforms.find(platform);
        return it == scenario.platforms.end() ? nullptr : &it->second;
    }

    // Withdraws the unit's earlier ad, works out fill and latency, and times the one answer or the
    // pair of answers that follow. It throws at once for an unknown handle or a unit set to
    // "throw".
    void Load(std::int64_t handle, const std::string& unitId) {
        std::shared_ptr<JavaProxy> proxy;
        int platform = 0;
        {
            std::lock_guard lock(mutex);
            auto it = clients.find(handle);
            if (it == clients.end()) throw Kinet::Java::JavaException("java.lang.IllegalStateException: no client " + std::to_string(handle));
            proxy = it->second.proxy;
            platform = it->second.platform;
            // Cleared before the outcome is known, so an ad loaded earlier cannot be shown while
            // the new load runs, nor after it fails.
            it->second.ready[unitId] = false;
        }
        static const UnitSpec kDefaults;
        auto u = scenario.units.find(unitId);
        const UnitSpec& unit = u == scenario.units.end() ? kDefaults : u->second;
        if (unit.answer == "throw") throw Kinet::Java::JavaException("java.lang.IllegalStateException: " + unitId + " cannot load");
        const NetworkSpec* net = Network(platform);
        // The unit's rate wins over the network's, and that over the default. A unit without a
        // rate on a platform with 0.4 uses 0.4; with neither it is 1.0. The latency below follows
        // the same order.
        const double fill = unit.fillRate.value_or(net && net->fillRate ? *net->fillRate : DefaultFillRate);
        const auto range = unit.latency ? *unit.latency
                                        : (net && net->latency ? *net->latency : std::make_pair(DefaultLatency, DefaultLatency));
        // try_emplace seeds the stream on the unit's first load and finds the existing one
        // afterwards.
        auto stream = streams.try_emplace(unitId, scenario.seed, unitId).first;
        // Fill and latency are both drawn before the answer is looked at, so each load that gets
        // this far takes two numbers, filled or not. Drawing the latency only for filled loads
        // would shift the results of later loads.
        const bool filled = stream->second.NextDouble() < fill;
        // A range of [1, 3] and a draw of 0.25 give 1 + 0.25 * 2 = 1.5 seconds. Equal ends give
        // that same value whatever is drawn.
        const double latency = range.first + stream->second.NextDouble() * (range.second - range.first);
        if (unit.answer == "never") return;
        if (unit.answer == "malformed") {
            // Comes whatever the fill draw said, with an error text that does not parse as JSON.
            Answer(latency, proxy, "OnAdFailedToLoad", {unitId, std::string("<<not json>>")});
            return;
        }
        const bool meta = platform == 50001;
        if (!filled) {
            const std::string error = CachedErrorText(unit.error.value_or(ErrorSpec{}));
            // A bidding network reports twice, bid failure and load failure, each on its own time.
            // With bidDelay 0.2 and latency 1.0 the bid failure comes 0.8 seconds earlier.
            if (meta) Answer(unit.bidDelay.value_or(latency), proxy, "OnAdBiddingFailure", {unitId, error});
            Answer(latency, proxy, "OnAdFailedToLoad", {unitId, error});
            return;
        }
        const std::string ad = CachedAdRecord(platform, unitId, unit.revenue.value_or(0.0));
        // Looks the client up again by handle, because it may have been destroyed during the
        // latency.
        auto markReady = [handle, unitId](State& self) {
            std::lock_guard lock(self.mutex);
            auto it = self.clients.find(handle);
            if (it != self.clients.end()) it->second.ready[unitId] = true;
        };
        if (!meta) {
            Answer(latency, proxy, "OnAdLoaded", {unitId, ad}, markReady);
            return;
        }
        // Meta bids first; an intercepted creative waits for the library's word.
        const std::string bidRecord = CachedAdRecord(platform, unitId, unit.bid.value_or(unit.revenue.value_or(0.0)));
        // Here the latency only stands in for a missing bidDelay, since the load answer follows
        // the bid without a further wait. The bid record carries the bid, or the revenue if there
        // is none; the ad record carries the revenue.
        Answer(unit.bidDelay.value_or(latency), proxy, "OnAdBiddingSuccess", {unitId, bidRecord}, [handle, unitId, ad, proxy, markReady](State& self) {
            bool hold = false;
            {
                std::lock_guard lock(self.mutex);
                auto key = std::make_pair(handle, unitId);
                auto it = self.intercept.find(key);
                // The flag is read when the bid arrives, so the library can still set it after
                // calling Client_Load. The record is held before OnAdBiddingSuccess is sent, so a
                // decision made inside that callback already finds it.
                hold = it != self.intercept.end() && it->second;
                if (hold) self.held[key] = ad;
            }
            if (!hold) self.Answer(0, proxy, "OnAdLoaded", {unitId, ad}, markReady);
        });
    }

    // The plugin's ad record: AppLovin ads name their mediated network.
    static std::string AdRecord(int platform, const std::string& unitId, double revenue) {
        nlohmann::ordered_json ad{{"id", unitId}};
        // Records of other platforms carry no revenue member at all, rather than a zero.
        if (platform == 50027 || platform == 50001 || platform == 50025) ad["revenue"] = revenue;
        if (platform == 50027) {
            ad["network_id"] = "50027";
            ad["network_name"] = "AppLovin";
            ad["network_placement"] = unitId;
        }
        return ad.dump();
    }

    // Ends the wait of an intercepted creative: the held record is taken out under the lock, and
    // the answer is timed after its release. A destroyed client gets no answer.
    void CreativeDecision(std::int64_t handle, const std::string& unitId, bool load) {
        std::shared_ptr<JavaProxy> proxy;
        std::optional<std::string> ad;
        {
            std::lock_guard lock(mutex);
            auto c = clients.find(handle);
            if (c == clients.end()) return;
            proxy = c->second.proxy;
            auto key = std::make_pair(handle, unitId);
            if (auto h = held.find(key); h != held.end()) {
                ad = h->second;
                // Erasing it makes a second notice for the same creative do nothing.
                held.erase(h);
            }
        }
        if (!ad) return;  // nothing held: the notice changes nothing
        if (load) {
            Answer(0, proxy, "OnAdLoaded", {unitId, *ad}, [handle, unitId](State& self) {
                std::lock_guard lock(self.mutex);
                auto it = self.clients.find(handle);
                if (it != self.clients.end()) it->second.ready[unitId] = true;
            });
        } else {
            // Refusing the creative reaches the library as a load failure, and the unit stays not
            // ready.
            nlohmann::ordered_json e{{"code", -1}, {"message", "creative not loaded"}, {"mediated_network_code", ""},
                                     {"mediated_network_message", ""}};
            Answer(0, proxy, "OnAdFailedToLoad", {unitId, e.dump()});
        }
    }

    // A scenario command: sent through the message bridge on the Java thread.
    void SendCommand(const std::string& cmd) {
        std::shared_ptr<JavaProxy> bridge;
        {
            std::lock_guard lock(mutex);
            // Copied so that the lock is free during the call: the library may call back into the
            // Java methods, which take it.
            bridge = messageBridge;
        }
        // The bridge arrives with Plugin_Initialize. A command sent earlier still leaves a text in
        // the list, so replies keep matching commands by position.
        if (!bridge) {
            std::lock_guard lock(mutex);
            replies.push_back("dropped: the plugin has not started");
            return;
        }
        std::weak_ptr<State> weak = shared_from_this();
        Kinet::Java::Bridge::RunOnJavaThread([weak, bridge, cmd] {
            std::string reply;
            try {
                auto v = bridge->Invoke("SendMessage2Kinet", {cmd});
                const auto* text = std::get_if<std::string>(&v);
                // A reply that is not text is recorded as "null", and an exception below as its
                // message, so each command that runs leaves one entry.
                reply = text ? *text : "null";
            } catch (const std::exception& e) {
                reply = std::string("exception: ") + e.what();
            }
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->mutex);
                self->replies.push_back(reply);
            }
        });
        // Once this returns the reply is in the list, which SendMessage depends on.
        Kinet::Java::Bridge::WaitForJavaThread();
    }
};

namespace {

// The app's preference class: typed values kept in the store file.
void DefinePrefs(std::weak_ptr<SimPlugin::State> weak) {
    auto& def = Kinet::Java::Bridge::Define(SimPlugin::PrefsClass);
    // Builds a setter taking key and value. The converters below turn a value of another type into
    // that type's zero or empty value instead of failing, and each call saves the file.
    auto put = [weak](const char* name, auto convert) {
        return [weak, name, convert](const Args& a) -> Value {
            auto s = weak.lock();
            if (!s) throw Kinet::Java::JavaException("java.lang.IllegalStateException: plugin gone");
            if (a.size() != 2) throw Kinet::Java::JavaException(std::string("java.lang.IllegalArgumentException: ") + name);
            std::lock_guard lock(s->mutex);
            s->store[SimPlugin::PrefsMember][Text(a, 0)] = convert(a[1]);
            s->SaveStore();
            return Value();
        };
    };
    // Builds a getter taking key and default. The default comes back when the key is missing or
    // holds another kind of value, so getInt on a key written by putString gives the default.
    auto get = [weak](const char* name, auto check, auto back) {
        return [weak, name, check, back](const Args& a) -> Value {
            auto s = weak.lock();
            if (!s) throw Kinet::Java::JavaException("java.lang.IllegalStateException: plugin gone");
            if (a.size() != 2) throw Kinet::Java::JavaException(std::string("java.lang.IllegalArgumentException: ") + name);
            std::lock_guard lock(s->mutex);
            auto group = s->store.find(SimPlugin::PrefsMember);
            if (group == s->store.end() || !group->is_object()) return a[1];
            auto it = group->find(Text(a, 0));
            if (it == group->end() || !check(*it)) return a[1];
            return back(*it);
        };
    };
    using J = nlohmann::ordered_json;
    def.Static("putString", put("putString", [](const Value& v) { return J(std::get_if<std::string>(&v) ? std::get<std::string>(v) : ""); }));
    def.Static("getString", get("getString", [](const J& j) { return j.is_string(); }, [](const J& j) { return Value(j.get<std::string>()); }));
    def.Static("putInt", put("putInt", [](const Value& v) { return J(std::get_if<std::int32_t>(&v) ? std::get<std::int32_t>(v) : 0); }));
    def.Static("getInt", get("getInt", [](const J& j) { return j.is_number_integer(); }, [](const J& j) { return Value(j.get<std::int32_t>()); }));
    def.Static("putLong", put("putLong", [](const Value& v) { return J(std::get_if<std::int64_t>(&v) ? std::get<std::int64_t>(v) : 0); }));
    // Both integer widths are the same kind in JSON, so a value stored by putInt can be read here
    // too.
    def.Static("getLong", get("getLong", [](const J& j) { return j.is_number_integer(); }, [](const J& j) { return Value(j.get<std::int64_t>()); }));
    def.Static("putFloat", put("putFloat", [](const Value& v) { return J(std::get_if<double>(&v) ? std::get<double>(v) : 0.0); }));
    // The check takes any number, so a stored integer 3 reads as 3.0.
    def.Static("getFloat", get("getFloat", [](const J& j) { return j.is_number(); }, [](const J& j) { return Value(j.get<double>()); }));
    def.Static("putBoolean", put("putBoolean", [](const Value& v) { return J(std::get_if<bool>(&v) && std::get<bool>(v)); }));
    def.Static("getBoolean", get("getBoolean", [](const J& j) { return j.is_boolean(); }, [](const J& j) { return Value(j.get<bool>()); }));
}

}  // namespace

std::shared_ptr<SimPlugin> SimPlugin::Install(Scenario scenario, std::string dataDir) {
    auto plugin = std::shared_ptr<SimPlugin>(new SimPlugin());
    auto st = std::make_shared<State>();
    st->scenario = std::move(scenario);
    st->dataDir = std::move(dataDir);
    // Loaded before the device section is applied, so the scenario's device replaces one
    // remembered from an earlier run.
    st->LoadStore();
    if (!st->scenario.device.empty()) {
        // Stored as text, not as an object, because Plugin_GetExtraParameter returns nothing for
        // values that are not strings.
        st->store["group_id_device_info"]["key_device_info"] = st->scenario.device.dump();
    }
    plugin->state_ = st;
    std::weak_ptr<State> weak = st;
    // Wraps a method body so that the class definition does not keep the state alive. A call made
    // after the state is gone throws a Java exception instead of touching it.
    auto with = [weak](auto fn) {
        return [weak, fn](const Args& args) -> Value {
            auto s = weak.lock();
            if (!s) throw Kinet::Java::JavaException("java.lang.IllegalStateException: plugin gone");
            return fn(*s, args);
        };
    };
    // Gives null for a missing argument or one of another type. Answer skips a null proxy, so such
    // a call simply gets no callback.
    auto proxyArg = [](const Args& args, std::size_t i) -> std::shared_ptr<JavaProxy> {
        if (i < args.size()) {
            if (const auto* p = std::get_if<std::shared_ptr<JavaProxy>>(&args[i])) return *p;
        }
        return nullptr;
    };
    auto& def = Kinet::Java::Bridge::Define(BridgeClass);
    // Argument 2 is the bridge for commands and argument 3 the listener told of the start. The
    // bridge is set at once, so commands work even before OnInitialized arrives.
    def.Static("Plugin_Initialize", with([proxyArg](State& s, const Args& a) {
        {
            std::lock_guard lock(s.mutex);
            s.messageBridge = proxyArg(a, 2);
        }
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
        // A missing group, a missing key and a value that is not text all give an empty Value,
        // which GetExtraParameter turns into none.
        if (g == s.store.end() || !g->is_object()) return Value();
        auto k = g->find(Text(a, 1));
        return k == g->end() || !k->is_string() ? Value() : Value(k->get<std::string>());
    }));
    def.Static("Platform_Initialize", with([proxyArg](State& s, const Args& a) {
        int platform = a.empty() ? 0 : std::get_if<std::int32_t>(&a[0]) ? std::get<std::int32_t>(a[0]) : 0;
        // A platform the scenario does not list starts successfully with no delay.
        const NetworkSpec* net = s.Network(platform);
        const double delay = net && net->initDelay ? *net->initDelay : DefaultInitDelay;
        const bool ok = net && net->initSuccess ? *net->initSuccess : true;
        if (net && net->initAnswer == "never") return Value();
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
        // Using a handle again replaces the client together with its ready marks.
        s.clients[std::get<std::int64_t>(a[0])] = c;
        // A client without a proxy is stored but reported as false; its loads then get no answers.
        return Value(c.proxy != nullptr);
    }));
    def.Static("Client_Load", with([](State& s, const Args& a) {
        // Calls with two and with five arguments are accepted, and only the handle and the unit id
        // are read.
        if ((a.size() != 2 && a.size() != 5) || !std::get_if<std::int64_t>(&a[0])) {
            throw Kinet::Java::JavaException("java.lang.IllegalArgumentException: Client_Load");
        }
        s.Load(std::get<std::int64_t>(a[0]), Text(a, 1));
        return Value();
    }));
    def.Static("Client_IsReady", with([](State& s, const Args& a) {
        std::lock_guard lock(s.mutex);
        // A bad or unknown handle means not ready here, whereas Client_Load and Client_Show throw
        // for it.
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
                             "Plugin_SendMessageToAndroid", "Plugin_SendMessageToKinet"}) {
        def.Static(name, [](const Args&) { return Value(); });
    }
    // Throws for a missing handle, while boolArg below reads a missing flag as false.
    auto handleArg = [](const Args& a) -> std::int64_t {
        if (a.empty() || !std::get_if<std::int64_t>(&a[0])) throw Kinet::Java::JavaException("java.lang.IllegalArgumentException: handle");
        return std::get<std::int64_t>(a[0]);
    };
    auto boolArg = [](const Args& a, std::size_t i) {
        return i < a.size() && std::get_if<bool>(&a[i]) && std::get<bool>(a[i]);
    };
    def.Static("Client_SetInterceptAdCreativeRequest", with([handleArg, boolArg](State& s, const Args& a) {
        std::lock_guard lock(s.mutex);
        // Keyed by handle and unit, so it affects that unit alone and needs no loaded ad.
        s.intercept[{handleArg(a), Text(a, 1)}] = boolArg(a, 2);
        return Value();
    }));
    def.Static("Client_IsInterceptAdCreativeRequest", with([handleArg](State& s, const Args& a) {
        std::lock_guard lock(s.mutex);
        auto it = s.intercept.find({handleArg(a), Text(a, 1)});
        return Value(it != s.intercept.end() && it->second);
    }));
    def.Static("Client_NotifyLoadAdCreativeOrNot", with([handleArg, boolArg](State& s, const Args& a) {
        // CreativeDecision takes the lock itself, so it is not taken here.
        s.CreativeDecision(handleArg(a), Text(a, 1), boolArg(a, 2));
        return Value();
    }));
    def.Static("Client_Destroy", with([](State& s, const Args& a) {
        std::lock_guard lock(s.mutex);
        // Destroying an unknown handle does nothing. Answers already timed hold their own proxy
        // and still arrive; markReady then finds no client and changes nothing.
        if (!a.empty() && std::get_if<std::int64_t>(&a[0])) s.clients.erase(std::get<std::int64_t>(a[0]));
        return Value();
    }));
    DefinePrefs(weak);
    for (const auto& c : st->scenario.commands) {
        // Command times are absolute while timers take a delay. With the clock at 2, a command at
        // 5 waits 3 seconds, and one at 1 is sent with no delay.
        const double delay = std::max(0.0, c.at - Kinet::Time::unscaledTimeAsDouble());
        const std::string cmd = c.cmd;
        Kinet::Host::AddTimer(delay, true, [weak, cmd] {
            if (auto self = weak.lock(); self && self->installed) self->SendCommand(cmd);
        });
    }
    return plugin;
}

void SimPlugin::Uninstall() {
    if (!state_) return;
    // The state itself is kept, so command replies and stored preferences can still be read
    // afterwards.
    state_->installed = false;
    Kinet::Java::Bridge::Remove(BridgeClass);
    Kinet::Java::Bridge::Remove(PrefsClass);
}

std::optional<std::string> SimPlugin::GetExtraParameter(const std::string& group, const std::string& key) const {
    // Goes through the Java method rather than the store, so the caller gets what the library
    // would get.
    auto v = Kinet::Java::Bridge::CallStatic(BridgeClass, "Plugin_GetExtraParameter", {group, key});
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return std::nullopt;
}

void SimPlugin::SetExtraParameter(const std::string& group, const std::string& key, const std::string& value) {
    Kinet::Java::Bridge::CallStatic(BridgeClass, "Plugin_SetExtraParameter", {group, key, value});
}

std::string SimPlugin::PrefsPath() const { return state_->PrefsPath(); }

void SimPlugin::SetNextShow(std::optional<ShowSpec> show) {
    std::lock_guard lock(state_->mutex);
    state_->nextShow = std::move(show);
}

void SimPlugin::SetPreference(const std::string& key, const std::string& value) {
    std::lock_guard lock(state_->mutex);
    // Stored as text, so getString finds it, while the number and boolean getters return their
    // defaults.
    state_->store[PrefsMember][key] = value;
    state_->SaveStore();
}

std::optional<std::string> SimPlugin::GetPreference(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    auto group = state_->store.find(PrefsMember);
    if (group == state_->store.end() || !group->is_object()) return std::nullopt;
    auto value = group->find(key);
    // Values written by putInt and the other typed setters are not text and so give none.
    if (value == group->end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Sends the command like a scenario's own, then takes the reply back off the list, so
// CommandReplies keeps the scenario's alone. Before Plugin_Initialize it returns the "dropped"
// text.
std::string SimPlugin::SendMessage(const std::string& cmd) {
    std::size_t before;
    {
        std::lock_guard lock(state_->mutex);
        before = state_->replies.size();
    }
    state_->SendCommand(cmd);
    std::lock_guard lock(state_->mutex);
    // Comparing with the count from before the call avoids taking an earlier command's reply when
    // this one added none.
    if (state_->replies.size() <= before) return "null";
    std::string reply = state_->replies.back();
    state_->replies.pop_back();
    return reply;
}

std::vector<std::string> SimPlugin::CommandReplies() const {
    // The list is copied under the lock, so the caller's copy does not change when later commands
    // are answered.
    std::lock_guard lock(state_->mutex);
    return state_->replies;
}

}  // namespace Zorrin::MediationSim
