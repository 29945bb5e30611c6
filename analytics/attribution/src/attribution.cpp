/*
 * Collects campaign names from the attribution services, stores the last non-empty one per
 * platform, and passes tracking calls on to subscribers. AttributeModule waits for the first
 * frame, creates its services, subscribes to those that report campaigns and then initialises the
 * enabled ones. Services report through CampaignExtensions, which also updates the stored record.
 * Tracking calls are held until the module has started. Coroutines and handlers hold the module
 * weakly, so pending work does not prolong its life. CutReferrer stands apart and splits outside
 * text into bounded pieces.
 */
#include "analytics/attribution/attribution.h"

#include <stdexcept>

#include "analytics/analysis/campaign_storage.h"
#include "analytics/attribution/services.h"
#include "framework/manifest.h"
#include "kinet/async.h"
#include "kinet/time.h"

namespace Kordane::Analysis {
namespace Service {

const char* ToString(AttributionPlatform platform) {
    switch (platform) {
        case AttributionPlatform::AppsFlyer: return "AppsFlyer";
        case AttributionPlatform::Adjust: return "Adjust";
        case AttributionPlatform::Firebase: return "Firebase";
        case AttributionPlatform::Facebook: return "Facebook";
    }
    return "Unknown";
}

namespace {
// Points into the store, so a write through the result changes the record itself. A value outside
// the enum gives null, which GetCampaign treats as no campaign and SetCampaign as an error.
std::string* member(CampaignStore& store, AttributionPlatform platform) {
    switch (platform) {
        case AttributionPlatform::AppsFlyer: return &store.appsFlyer;
        case AttributionPlatform::Adjust: return &store.adjust;
        case AttributionPlatform::Firebase: return &store.firebase;
        case AttributionPlatform::Facebook: return &store.facebook;
    }
    return nullptr;
}

// The coroutine keeps its own shared pointer, so the archive lives until Save finishes. Nobody
// awaits the result, which is why a std::exception is logged here.
Kinet::FireAndForget saveInBackground(std::shared_ptr<Terravel::Archive::IJsonArchive<CampaignStore>> store) {
    try {
        co_await store->Save();
    } catch (const std::exception& e) {
        Kinet::Debug::LogError(std::string("CampaignStorage: save failed: ") + e.what());
    }
}
}  // namespace

std::optional<std::string> CampaignRecords::GetCampaign(AttributionPlatform platform) {
    auto store = CampaignStorage::Store();
    auto& value = store->MemoryValue();
    if (!value) return std::nullopt;
    const auto* text = member(*value, platform);
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

void CampaignRecords::SetCampaign(AttributionPlatform platform, const std::optional<std::string>& campaign) {
    // An SDK that answers without a campaign leaves the earlier stored one in place.
    if (!campaign || campaign->empty()) return;
    auto store = CampaignStorage::Store();
    auto& value = store->MemoryValue();
    if (!value) value.emplace();
    auto* text = member(*value, platform);
    if (!text) throw std::out_of_range("platform");
    *text = *campaign;
    saveInBackground(store);
}

void CampaignExtensions::Cached(const Kinet::Event<const CampaignObj&>& callback, AttributionPlatform platform) {
    if (callback.Count() == 0) return;
    const auto stored = CampaignRecords::GetCampaign(platform);
    if (!stored) return;
    callback.Raise(CampaignObj(platform, CampaignState::Cached, stored));
}

void CampaignExtensions::Return(const Kinet::Event<const CampaignObj&>& callback, AttributionPlatform platform,
                                const std::optional<std::string>& campaign) {
    // With no listener the campaign is not stored either.
    if (callback.Count() == 0) return;
    // Stored before the raise, so a handler that reads the record finds the new campaign. An empty
    // or absent one is not stored but is still raised as SdkReturned, which is how waitForCampaign
    // learns that the platform has answered.
    CampaignRecords::SetCampaign(platform, campaign);
    callback.Raise(CampaignObj(platform, CampaignState::SdkReturned, campaign));
}

// Decodes UTF-8 by hand, replaces malformed bytes with U+FFFD and encodes the result again into
// pieces limited by UTF-16 units, not bytes. A code point is not split between pieces: with a
// limit of 100, 99 letters and a two-unit emoji give a piece of 99 and a second one that starts
// with the emoji.
ReferrerPieces CutReferrer(std::string_view text) {
    ReferrerPieces out;
    std::string piece;
    std::size_t pieceUnits = 0;
    bool complete = true;
    auto append = [&](std::uint32_t cp) {
        const std::size_t units = cp >= 0x10000 ? 2 : 1;
        // Counted before the limits apply, so units gives the full length even when pieces are
        // dropped.
        out.units += units;
        if (pieceUnits + units > kReferrerPieceUnits) {
            if (out.pieces.size() < kMaxReferrerPieces) out.pieces.push_back(std::move(piece));
            piece.clear();
            pieceUnits = 0;
        }
        pieceUnits += units;
        if (cp < 0x80) {
            piece.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            piece.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            piece.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            piece.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            piece.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            piece.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            piece.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            piece.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            piece.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            piece.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0xFFFD;
        std::size_t length = 1;
        std::size_t need = 0;
        std::uint32_t min = 0;
        // C0, C1 and F5 to FF cannot begin a valid sequence and 80 to BF are continuation bytes,
        // so they reach the last branch. min is the smallest code point that needs the given
        // length.
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            need = 1, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3, cp = b & 0x07, min = 0x10000;
        } else {
            cp = 0xFFFD;
        }
        if (need > 0) {
            bool ok = true;
            for (std::size_t k = 1; ok && k <= need; ++k) {
                if (i + k >= text.size()) {
                    ok = false;
                    break;
                }
                const auto c = static_cast<unsigned char>(text[i + k]);
                if ((c & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                // E2 82 AC starts with cp 0x2, becomes 0x82 and then 0x20AC.
                cp = (cp << 6) | (c & 0x3F);
            }
            // Rejects overlong forms such as E0 80 80, values above the Unicode range and
            // surrogate halves.
            if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
            if (ok) {
                length = need + 1;
            } else {
                cp = 0xFFFD;
                // Just the lead byte is given up and decoding resumes right after it: C3 28 yields
                // U+FFFD and then the parenthesis.
                length = 1;
            }
        }
        append(cp);
        i += length;
    }
    if (!piece.empty()) {
        if (out.pieces.size() < kMaxReferrerPieces) {
            out.pieces.push_back(std::move(piece));
        } else {
            // Text can be lost here although the unit total is within the limit, because a piece
            // that ends before a surrogate pair holds one unit fewer than allowed.
            complete = false;
        }
    }
    out.truncated = !complete || out.units > kMaxReferrerPieces * kReferrerPieceUnits;
    return out;
}

}  // namespace Service

AttributeModule::AttributeModule()
    : logger_(GS::LogUtils::Provide("AttributeModule", GS::LogLevel::Warn | GS::LogLevel::Error)) {}

AttributeModule::~AttributeModule() {
    for (auto& [service, token] : campaignTokens_) service->RemoveCampaignEvent(token);
}

namespace {
Kinet::FireAndForget startAfterFirstFrame(std::weak_ptr<AttributeModule> module, std::function<void(AttributeModule&)> start) {
    co_await Terravel::Initializer::InitializerUtils::WaitForMonoFirstStarted();
    if (auto alive = module.lock()) start(*alive);
}
}  // namespace

void AttributeModule::OnInit() {
    startAfterFirstFrame(weak_from_this(), [](AttributeModule& self) { self.Start(); });
}

void AttributeModule::Start() {
    for (auto& [service, token] : campaignTokens_) service->RemoveCampaignEvent(token);
    campaignTokens_.clear();
    services_.clear();
    campaignObjs_.clear();
    services_.push_back(std::make_shared<Service::FirebaseCampaignService>(*this));
    services_.push_back(std::make_shared<Service::FacebookCampaignService>(*this));
    services_.push_back(std::make_shared<Service::FacebookMetaReferrerService>(*this));
    services_.push_back(std::make_shared<Service::AdjustService>(*this));
    // Subscribing is finished before the first Init, because a service may report its cached
    // campaign while initialising, as AdjustService does, and CampaignExtensions discards reports
    // nobody listens to.
    for (const auto& service : services_) {
        if (auto campaign = std::dynamic_pointer_cast<Service::ICampaignService>(service)) {
            const auto token = campaign->AddCampaignEvent(
                [weak = weak_from_this()](const Service::CampaignObj& obj) {
                    if (auto self = weak.lock()) self->OnCampaign(obj);
                });
            campaignTokens_.emplace_back(campaign, token);
        }
    }
    for (const auto& service : services_) {
        if (service->Enable()) service->Init();
    }
    // Set after the Init calls, since from this status on tracking calls are delivered at once and
    // a handler subscribed later would miss them. Services may still be waiting for their SDK at
    // this point.
    SetStatus(GS::Status::Initialized);
}

namespace {
// Runs `deliver` once the package has started (at once when it has).
Kinet::FireAndForget whenStarted(std::weak_ptr<AttributeModule> weak, std::function<void(AttributeModule&)> deliver) {
    std::optional<Kinet::Task<GS::InitResult>> init;
    {
        // The strong reference ends with this block, so the module is not kept alive while the
        // coroutine waits.
        auto self = weak.lock();
        if (!self) co_return;
        if (self->CurrentStatus() == GS::Status::Initialized) {
            deliver(*self);
            co_return;
        }
        init = self->InitTask();
    }
    try {
        co_await *init;  // its result is not examined
    } catch (...) {
        co_return;  // the run ended
    }
    if (auto self = weak.lock()) deliver(*self);
}
}  // namespace

// The record is built during the call and moves with the handler, so the caller's strings need not
// live until delivery. TrackTransaction and TrackRevenue do the same.
void AttributeModule::TrackEvent(const std::string& eventToken, const std::string& eventName) {
    whenStarted(weak_from_this(), [record = EventToken(eventToken, eventName)](AttributeModule& self) {
        self.onTrackEvent_.Raise(self, record);
    });
}

void AttributeModule::TrackTransaction(const std::string& eventName, const std::string& eventToken,
                                       const std::string& transactionId, double revenue,
                                       const std::string& currency) {
    whenStarted(weak_from_this(),
                [record = Transaction(eventName, eventToken, transactionId, revenue, currency)](AttributeModule& self) {
                    self.onTrackTransaction_.Raise(self, record);
                });
}

void AttributeModule::TrackRevenue(const std::string& eventName, const std::string& eventToken, double revenue,
                                   const std::string& currency) {
    whenStarted(weak_from_this(), [record = RevenueEvent(eventName, eventToken, revenue, currency)](AttributeModule& self) {
        self.onTrackRevenueEvent_.Raise(self, record);
    });
}

// Shares the caller's object instead of copying its values, so they are read at delivery. A null
// pointer is passed on to the handlers.
void AttributeModule::TrackAdRevenue(std::shared_ptr<const IAdRevenue> adRevenue) {
    whenStarted(weak_from_this(), [record = std::move(adRevenue)](AttributeModule& self) {
        self.onTrackAdjustAdRevenue_.Raise(self, record);
    });
}

// The platform with the highest enum value wins. The strict comparison keeps the earlier report of
// the same platform, so a cached campaign beats the one its SDK returns later.
std::optional<std::string> AttributeModule::GetCampaignDirectly() const {
    const Service::CampaignObj* best = nullptr;
    for (const auto& obj : campaignObjs_) {
        if (!obj.HasCampaign()) continue;
        if (!best || static_cast<int>(obj.Platform) > static_cast<int>(best->Platform)) best = &obj;
    }
    if (!best) return std::nullopt;
    return best->Campaign;
}

namespace {
// Polls once a frame for about five seconds, looking at Facebook, then Firebase, then Adjust. A
// platform that answered empty is struck off, and a campaign from the awaited one ends the wait.
// The result is what GetCampaignDirectly finds best at that moment, also after a timeout.
Kinet::Task<std::optional<std::string>> waitForCampaign(std::weak_ptr<AttributeModule> weak) {
    using Service::AttributionPlatform;
    using Service::CampaignState;
    std::vector<AttributionPlatform> candidates{AttributionPlatform::Facebook, AttributionPlatform::Firebase,
                                                AttributionPlatform::Adjust};
    const double start = Kinet::Time::unscaledTimeAsDouble();
    std::size_t seen = 0;
    {
        auto self = weak.lock();
        if (!self) co_return std::nullopt;
        seen = self->CampaignObjs().size();
    }
    bool advanced = false;  // the awaited platform moved on without a new report
    while (true) {
        co_await Kinet::NextFrame();
        auto self = weak.lock();
        if (!self) co_return std::nullopt;
        if (Kinet::Time::unscaledTimeAsDouble() - start > 5.0) break;
        const auto& reports = self->CampaignObjs();
        if (!advanced && reports.size() == seen) continue;
        advanced = false;
        const AttributionPlatform awaited = candidates.front();
        const Service::CampaignObj* found = nullptr;
        for (const auto& r : reports) {
            // A cached report counts if it has a campaign; an SDK answer counts either way.
            if (r.Platform == awaited && (r.CampaignState == CampaignState::SdkReturned || r.HasCampaign())) {
                found = &r;
                break;
            }
        }
        if (!found) {
            seen = reports.size();
            continue;
        }
        if (found->HasCampaign()) break;
        candidates.erase(candidates.begin());
        if (candidates.empty()) break;
        // The next platform may have reported already. Without this flag the loop would skip the
        // unchanged list and wait for a further report.
        advanced = true;
    }
    auto self = weak.lock();
    if (!self) co_return std::nullopt;
    co_return self->GetCampaignDirectly();
}
}  // namespace

Kinet::Task<std::optional<std::string>> AttributeModule::GetCampaign() {
    // A known campaign gives a finished task, so no frame passes.
    if (auto now = GetCampaignDirectly()) return Kinet::Task<std::optional<std::string>>::FromResult(now);
    return waitForCampaign(weak_from_this());
}

}  // namespace Kordane::Analysis
