// The AdMob window of the CS modes: which three AdMob units a load asks, and how the
// stored level of a unit list moves after two equal outcomes in a row.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <openssl/evp.h>

#include "mediation/core/mediation.h"
#include "mediation/core/prefs.h"
#include "mediation/engine/cs.h"
#include "mediation/engine/src/engine_internal.h"

namespace Vendrix::Core::Engine {

using Api::Model::Platform;
using Storage::AdPrefs;

// These names become part of the text that TryChangeCsLevel stores and compares, so renaming one
// breaks the match with an outcome already stored.
const char* CsPreferFlagName(CsPreferFlag flag) {
    switch (flag) {
        case CsPreferFlag::PreferUpgrade: return "PreferUpgrade";
        case CsPreferFlag::PreferMiddleMapping: return "PreferMiddleMapping";
        case CsPreferFlag::PreferDowngrade: return "PreferDowngrade";
    }
    return "PreferUpgrade";
}

// Joins the ids with commas and returns the MD5 digest as uppercase hex. The order counts: the
// same ids in another order, or an edited list, get another key and so a level of their own.
std::string CsConfProvider::LevelKey(const std::vector<std::string>& unitIds) {
    // An empty list is handled apart because size() - 1 would wrap around to a huge unsigned
    // number.
    std::size_t size = unitIds.empty() ? 0 : unitIds.size() - 1;
    for (const auto& id : unitIds) size += id.size();
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < unitIds.size(); ++i) {
        if (i) text += ",";
        text += unitIds[i];
    }
    // A placement asks with the same unit list load after load: the last digest is kept.
    thread_local std::string lastText;
    thread_local std::string lastKey;
    // A finished key is never empty, so an empty lastKey means this thread has computed nothing
    // yet. Without that test, a first call with no ids would match the initial lastText and return
    // no key.
    if (!lastKey.empty() && text == lastText) return lastKey;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 digest failed");
    }
    static const char* hex = "0123456789ABCDEF";
    std::string key;
    key.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte goes first: 0xA7 becomes A, then 7.
        key.push_back(hex[digest[i] >> 4]);
        key.push_back(hex[digest[i] & 0x0F]);
    }
    lastText = std::move(text);
    lastKey = key;
    return key;
}

namespace {
// Spreads three indexes over the list and always ends on the last unit: n = 4 gives {0, 1, 3} and
// n = 10 gives {3, 5, 9}. It needs n of at least 3, since below that the first index is negative.
std::vector<int> DefaultWindow(int n) {
    const int first = static_cast<int>(std::floor(2.0 * n / 5.0)) - 1;
    const int second = static_cast<int>(std::floor(2.0 * n / 3.0 - 1.0));
    return {first, second, n - 1};
}
}  // namespace

// Returns the default window and every run of three neighbours: n = 5 gives {0,1,2}, {1,2,3} and
// {2,3,4}, and n below 3 gives no runs.
std::pair<std::vector<int>, std::vector<std::vector<int>>> CsConfProvider::GenerateLevels(int n) {
    std::vector<std::vector<int>> levels;
    if (n > 2) levels.reserve(static_cast<std::size_t>(n - 2));
    for (int i = 0; i + 2 < n; ++i) levels.push_back({i, i + 1, i + 2});
    return {DefaultWindow(n), levels};
}

std::vector<int> CsConfProvider::GetLevelIndexes(int level, int n) {
    // A level is the index of its window's first unit, so it runs from 0 to n - 3. Anything else,
    // including the -1 from StoredLevel, selects the default window.
    if (level < 0 || level > n - 3) return DefaultWindow(n);
    return {level, level + 1, level + 2};
}

// Puts the unit at index h in the middle of the next window, except at the ends of the list. With
// n = 10, h = 4 gives level 3 and units 3 to 5, h = 0 gives level 0, and h = 9 gives level 7. The
// caller must pass h within 0 to n - 1.
int CsConfProvider::GenerateNewLevel(int n, int h) {
    if (h == 0) return 0;
    if (h == n - 1) return n - 3;
    return h - 1;
}

int CsConfProvider::StoredLevel(const std::string& key, int n) {
    const int stored = AdPrefs::GetCsLevel(key);
    // An edited or older store may name a window past the list: the default window then.
    if (stored < 0 || stored > n - 3) return -1;
    return stored;
}

CsConf CsConfProvider::GenerateCsConf(const ReqParamPtr& reqParam, const std::vector<AdParamPtr>& units, Platform csPlatform) {
    CsCacheView cache;
    // The cache is consulted only for AdMob units in CsV11 mode. Otherwise the view keeps its
    // defaults when it goes to the overload below.
    if (reqParam && reqParam->Controller.concurrent == static_cast<int>(Model::ConcurrentMode::CsV11) &&
        csPlatform == Platform::Admob) {
        auto& holder = AdCacheHolder::GetInstance(reqParam->AdFormat);
        cache.hasL1 = holder.L1CachedCount() > 0;
        if (cache.hasL1) cache.adMobUnits = holder.GetCachedAdMobUnits();
    }
    return GenerateCsConf(reqParam, units, csPlatform, cache);
}

namespace {
// Dereferences every entry, so it must be given lists already cleared of null units, as the
// callers here do.
std::vector<std::string> Ids(const std::vector<AdParamPtr>& units) {
    std::vector<std::string> ids;
    ids.reserve(units.size());
    for (const auto& u : units) ids.push_back(u->SdkUnitId());
    return ids;
}
bool Contains(const std::vector<std::string>& list, const std::string& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}
}  // namespace

// Works in stages: collect the platform's units, take the window for the stored level, let CsV11
// swap cached units out of it, then build the list of units to ask. The normal window is kept
// beside the optimised one because the level update compares the two.
CsConf CsConfProvider::GenerateCsConf(const ReqParamPtr& reqParam, const std::vector<AdParamPtr>& units, Platform csPlatform,
                                      const CsCacheView& cache) {
    CsConf conf;
    conf.CsPlatform = csPlatform;
    conf.ReqParam = reqParam;
    conf.OriginCsPlatformRequests.reserve(units.size());
    conf.SelectedRequests.reserve(units.size());
    for (const auto& unit : units) {
        if (unit && unit->Platform() == csPlatform) conf.OriginCsPlatformRequests.push_back(unit);
    }
    conf.OriginCsPlatformUnits = Ids(conf.OriginCsPlatformRequests);
    conf.LevelKey = LevelKey(conf.OriginCsPlatformUnits);
    const int n = static_cast<int>(conf.OriginCsPlatformRequests.size());
    // With fewer than four units there is no window to choose: all units are asked and no stored
    // level is read.
    if (n < 4) {
        for (const auto& unit : units) {
            if (unit) conf.SelectedRequests.push_back(unit);
        }
        conf.NormalSelectCsPlatformRequests = conf.OriginCsPlatformRequests;
        conf.OptimizedSelectCsPlatformRequests = conf.OriginCsPlatformRequests;
        conf.NormalSelectCsPlatformUnits = conf.OriginCsPlatformUnits;
        conf.OptimizedSelectCsPlatformUnits = conf.OriginCsPlatformUnits;
        for (int i = 0; i < n; ++i) conf._normalLevelIndexes.push_back(i);
        conf._optimizedLevelIndexes = conf._normalLevelIndexes;
        return conf;
    }
    conf.Level = StoredLevel(conf.LevelKey, n);
    conf._normalLevelIndexes = GetLevelIndexes(conf.Level, n);
    for (int index : conf._normalLevelIndexes) conf.NormalSelectCsPlatformRequests.push_back(conf.OriginCsPlatformRequests[static_cast<std::size_t>(index)]);
    conf.NormalSelectCsPlatformUnits = Ids(conf.NormalSelectCsPlatformRequests);
    std::vector<AdParamPtr> final = conf.NormalSelectCsPlatformRequests;
    const bool v11 = reqParam && reqParam->Controller.concurrent == static_cast<int>(Model::ConcurrentMode::CsV11);
    // The swap needs a stored level; the default window is left as it is even when ads are cached.
    if (v11 && csPlatform == Platform::Admob && conf.Level >= 0 && cache.hasL1) {
        // Candidates are the uncached units from the top of the list through the end of the
        // window. With window {2,3,4} and unit 3 cached they are 0, 1, 2 and 4, and the last
        // three, {1,2,4}, are asked.
        const int reach = conf._normalLevelIndexes.back() + 1;
        std::vector<AdParamPtr> candidates;
        for (int i = 0; i < reach && i < n; ++i) {
            const auto& unit = conf.OriginCsPlatformRequests[static_cast<std::size_t>(i)];
            if (!Contains(cache.adMobUnits, unit->SdkUnitId())) candidates.push_back(unit);
        }
        if (candidates.size() > 2) {
            final.assign(candidates.end() - 3, candidates.end());
        } else {
            // With too few uncached units, the normal window fills the gaps although its units are
            // cached. For window {0,1,2} with unit 1 cached, 0 and 2 are kept and 1 is appended.
            final = candidates;
            for (const auto& unit : conf.NormalSelectCsPlatformRequests) {
                if (final.size() >= 3) break;
                if (std::find(final.begin(), final.end(), unit) == final.end()) final.push_back(unit);
            }
            // Refilled units were appended at the end, so the list is sorted by step again; the
            // level update reads it from front to back.
            std::stable_sort(final.begin(), final.end(), [](const AdParamPtr& a, const AdParamPtr& b) { return a->AdStep < b->AdStep; });
        }
        // Compares units and their order. If no unit within reach is cached, the last three
        // candidates are the normal window itself and the flag stays false.
        conf.ChosenCsV11OptimizeStrategy = final != conf.NormalSelectCsPlatformRequests;
    }
    conf.OptimizedSelectCsPlatformRequests = final;
    conf.OptimizedSelectCsPlatformUnits = Ids(final);
    if (conf.ChosenCsV11OptimizeStrategy) {
        for (const auto& unit : final) {
            // Each unit in final was taken from the origin list, so the search finds it and the
            // index is valid.
            const auto it = std::find(conf.OriginCsPlatformRequests.begin(), conf.OriginCsPlatformRequests.end(), unit);
            conf._optimizedLevelIndexes.push_back(static_cast<int>(it - conf.OriginCsPlatformRequests.begin()));
        }
    } else {
        conf._optimizedLevelIndexes = conf._normalLevelIndexes;
    }
    for (const auto& unit : units) {
        if (!unit) continue;
        // Keeps the caller's order and all units of other platforms; only the windowed platform is
        // narrowed to the chosen units.
        if (unit->Platform() != csPlatform || std::find(final.begin(), final.end(), unit) != final.end()) {
            conf.SelectedRequests.push_back(unit);
        }
    }
    return conf;
}

// ---- level updates

AbsCsLevelUpdateCore::AbsCsLevelUpdateCore(const CsConf& conf)
    : OldLevel(conf.Level),
      OriginCsPlatformCount(static_cast<int>(conf.OriginCsPlatformUnits.size())),
      FinalSelectedCsPlatformUnits(conf.OptimizedSelectCsPlatformUnits),
      _csPlatform(conf.CsPlatform),
      _levelKey(conf.LevelKey),
      _originCsPlatformUnits(conf.OriginCsPlatformUnits) {}

// A swapped window no longer lines up with the stored level, so its outcomes need the optimised
// rules; otherwise the position in the window is enough.
std::shared_ptr<AbsCsLevelUpdateCore> AbsCsLevelUpdateCore::Create(const CsConf& conf) {
    if (conf.ChosenCsV11OptimizeStrategy) return std::make_shared<OptimizedCsLevelUpdateCore>(conf);
    return std::make_shared<CsLevelUpdateCore>(conf);
}

bool AbsCsLevelUpdateCore::IsCsUnit(const AdParamPtr& unit) const { return unit && unit->Platform() == _csPlatform; }

int AbsCsLevelUpdateCore::PositionInOrigin(const std::string& unitId) const {
    const auto it = std::find(_originCsPlatformUnits.begin(), _originCsPlatformUnits.end(), unitId);
    return it == _originCsPlatformUnits.end() ? -1 : static_cast<int>(it - _originCsPlatformUnits.begin());
}

// Moves the level only when the same outcome comes twice in a row at the same level. At level 3 a
// first upgrade stores "3_PreferUpgrade", a second one finds that text and calls newLevel, and a
// different outcome in between overwrites it.
void AbsCsLevelUpdateCore::TryChangeCsLevel(CsPreferFlag flag, const std::function<int()>& newLevel) {
    const std::string text = std::to_string(OldLevel) + "_" + CsPreferFlagName(flag);
    if (text == AdPrefs::GetCsPreferFlagWithLevel(_levelKey)) {
        const int level = newLevel();
        // At the end of the range newLevel may return the old level. Then nothing is written and
        // the stored text stays, so the next equal outcome comes through here again.
        if (level != OldLevel) {
            AdPrefs::UpdateCsLevel(_levelKey, level);
            // The stored outcome is used up by the move, so the new level must collect two of its
            // own.
            AdPrefs::UpdateCsPreferFlagWithLevel(_levelKey, "");
        }
        return;
    }
    AdPrefs::UpdateCsPreferFlagWithLevel(_levelKey, text);
}

// Keeps one state per asked unit, in the same order as FinalSelectedCsPlatformUnits, so an index
// found there is valid here too.
CsLevelUpdateCore::CsLevelUpdateCore(const CsConf& conf)
    : AbsCsLevelUpdateCore(conf), _csAdLoadState(FinalSelectedCsPlatformUnits.size(), AdLoadState::Loading) {}

void CsLevelUpdateCore::NotifyAdLoadSuccess(const AdPtr& ad) {
    if (ad) Set(ad->AdParam(), AdLoadState::LoadSuccess);
}

void CsLevelUpdateCore::NotifyAdLoadFailure(const ReqParamPtr&, const AdParamPtr& unit, const ErrorPtr&) {
    Set(unit, AdLoadState::LoadFailure);
}

// Records one result and decides as soon as the first two units settle the matter. A success of
// the first prefers an upgrade; a failure followed by a success of the second centres the window
// on the second; two failures prefer a downgrade. A second unit that finishes early waits for the
// first.
void CsLevelUpdateCore::Set(const AdParamPtr& unit, AdLoadState state) {
    if (!Windowed() || !IsCsUnit(unit) || _isTryUpdateUserLevelCalled) return;
    const auto it = std::find(FinalSelectedCsPlatformUnits.begin(), FinalSelectedCsPlatformUnits.end(), unit->SdkUnitId());
    if (it == FinalSelectedCsPlatformUnits.end()) return;
    _csAdLoadState[static_cast<std::size_t>(it - FinalSelectedCsPlatformUnits.begin())] = state;
    if (_csAdLoadState.size() < 3) return;
    CsPreferFlag flag = CsPreferFlag::PreferUpgrade;
    std::size_t at = 0;
    if (_csAdLoadState[0] == AdLoadState::LoadSuccess) {
        flag = CsPreferFlag::PreferUpgrade;
        at = 0;
    } else if (_csAdLoadState[0] == AdLoadState::LoadFailure && _csAdLoadState[1] != AdLoadState::Loading) {
        const bool middle = _csAdLoadState[1] == AdLoadState::LoadSuccess;
        flag = middle ? CsPreferFlag::PreferMiddleMapping : CsPreferFlag::PreferDowngrade;
        // On a downgrade the third unit serves as the target, whatever its own result. For window
        // {4,5,6} in a list of ten, the three outcomes aim at levels 3, 4 and 5.
        at = middle ? 1 : 2;
    } else {
        return;
    }
    // One load counts as one outcome; without this flag a later result of the same load could pass
    // for the second in a row.
    _isTryUpdateUserLevelCalled = true;
    const int hit = PositionInOrigin(FinalSelectedCsPlatformUnits[at]);
    const int n = OriginCsPlatformCount;
    TryChangeCsLevel(flag, [n, hit] { return CsConfProvider::GenerateNewLevel(n, hit); });
}

OptimizedCsLevelDecisionMaker::OptimizedCsLevelDecisionMaker(const CsConf& conf) : _originCsPlatformUnits(conf.OriginCsPlatformUnits) {
    // Leaves both lists empty when there was no window to choose from.
    if (_originCsPlatformUnits.size() <= 3 || conf.NormalSelectCsPlatformUnits.empty()) return;
    auto position = [this](const std::string& id) {
        // An id missing from the origin list gets the list's size as its position, which ranks it
        // after every real unit.
        const auto it = std::find(_originCsPlatformUnits.begin(), _originCsPlatformUnits.end(), id);
        return static_cast<int>(it - _originCsPlatformUnits.begin());
    };
    const int firstNormal = position(conf.NormalSelectCsPlatformUnits.front());
    for (const auto& id : conf.OptimizedSelectCsPlatformUnits) {
        // Relies on the optimised units being in list order. For normal window {2,3,4} and
        // optimised {1,2,4}, units 1 and 2 count for an upgrade and the loop stops at 4.
        if (position(id) > firstNormal) break;
        DetermineUpgradeUnits.push_back(id);
    }
    // Only the first two normal units can speak for a downgrade, as in CsLevelUpdateCore. In the
    // same example just unit 2 was asked again, so its failure alone decides.
    const std::size_t leading = std::min<std::size_t>(2, conf.NormalSelectCsPlatformUnits.size());
    for (const auto& id : conf.OptimizedSelectCsPlatformUnits) {
        if (std::find(conf.NormalSelectCsPlatformUnits.begin(), conf.NormalSelectCsPlatformUnits.begin() + static_cast<std::ptrdiff_t>(leading), id) !=
            conf.NormalSelectCsPlatformUnits.begin() + static_cast<std::ptrdiff_t>(leading)) {
            DetermineDowngradeUnits.push_back(id);
        }
    }
    // If neither of those two units was asked, as with optimised {0,1,4}, failures in this load
    // say nothing about the level and cannot lower it.
    CanDowngrade = !DetermineDowngradeUnits.empty();
}

OptimizedCsLevelUpdateCore::OptimizedCsLevelUpdateCore(const CsConf& conf) : AbsCsLevelUpdateCore(conf) {
    const OptimizedCsLevelDecisionMaker maker(conf);
    _determineUpgradeUnits = maker.DetermineUpgradeUnits;
    _determineDowngradeUnits = maker.DetermineDowngradeUnits;
    _canDowngrade = maker.CanDowngrade;
}

void OptimizedCsLevelUpdateCore::NotifyAdLoadSuccess(const AdPtr& ad) {
    if (!ad || !Windowed() || !IsCsUnit(ad->AdParam()) || _isTryUpdateUserLevelCalled) return;
    // One success among the upgrade units is enough; a success of another unit leaves the decision
    // open.
    if (!Contains(_determineUpgradeUnits, ad->AdParam()->SdkUnitId())) return;
    _isTryUpdateUserLevelCalled = true;
    const int old = OldLevel;
    // Moves by one step instead of centring on the unit that loaded, and stops at level 0.
    TryChangeCsLevel(CsPreferFlag::PreferUpgrade, [old] { return std::max(0, old - 1); });
}

void OptimizedCsLevelUpdateCore::NotifyAdLoadFailure(const ReqParamPtr&, const AdParamPtr& unit, const ErrorPtr&) {
    if (!Windowed() || !IsCsUnit(unit) || _isTryUpdateUserLevelCalled || !_canDowngrade) return;
    const auto it = std::find(_determineDowngradeUnits.begin(), _determineDowngradeUnits.end(), unit->SdkUnitId());
    if (it == _determineDowngradeUnits.end()) return;
    // Each failure strikes its unit off, and the downgrade comes only when none is left. A unit
    // that loads stays in the list and so blocks it.
    _determineDowngradeUnits.erase(it);
    if (!_determineDowngradeUnits.empty()) return;
    _isTryUpdateUserLevelCalled = true;
    const int old = OldLevel;
    const int n = OriginCsPlatformCount;
    // The highest level is n - 3: with eight units, level 5 stays 5.
    TryChangeCsLevel(CsPreferFlag::PreferDowngrade, [old, n] { return std::min(old + 1, n - 3); });
}

// ---- the CS group

CsRequest::CsRequest(std::weak_ptr<BaseLogic> logic, std::vector<AdParamPtr> requests, Platform csPlatform,
                     const std::shared_ptr<CancelToken>& token)
    : ParallaxRequest(logic, requests, token) {
    ReqParamPtr reqParam;
    // If the logic is already gone, reqParam stays null and GenerateCsConf goes on without the
    // CsV11 swap.
    if (auto owner = logic.lock()) reqParam = owner->ReqParam();
    _csConf = CsConfProvider::GenerateCsConf(reqParam, requests, csPlatform);
    // The base class was built with the full unit list, so the selection has to replace it here.
    OverriderRequests(_csConf.SelectedRequests);
    _update = AbsCsLevelUpdateCore::Create(_csConf);
    // The handlers hold only a weak pointer, so they do not extend the life of the update core and
    // do nothing once it is gone.
    std::weak_ptr<AbsCsLevelUpdateCore> update = _update;
    OnSingleLoadedEvent.Subscribe([update](const AdPtr& ad) {
        if (auto u = update.lock()) u->NotifyAdLoadSuccess(ad);
    });
    OnSingleFailToLoadEvent.Subscribe([update](const std::shared_ptr<BaseRequest>& request, const ErrorPtr& error) {
        auto u = update.lock();
        if (u && request) u->NotifyAdLoadFailure(request->ReqParam(), request->AdParam(), error);
    });
}

}  // namespace Vendrix::Core::Engine
