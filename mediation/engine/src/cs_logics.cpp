// The logics and generators of the CS modes 1026/1028 and the CsMax modes 1030/1032.
#include "mediation/core/mediation.h"
#include "mediation/engine/ads_log.h"
#include "mediation/engine/cs.h"

namespace Vendrix::Core::Engine {

using Api::Model::Platform;

// FindMatchedPlatformMediums keeps the units of a pool that pass here, in pool order, so a unit of
// a fourth platform never reaches this generator's group by that path.
bool CsV10GroupRequestGenerator::IsMatched(const Model::PlatformMedium& unit) {
    const auto platform = unit.Platform();
    return platform == Platform::Admob || platform == Platform::Facebook || platform == Platform::Applovin;
}

std::shared_ptr<BasicGroupRequest> CsV10GroupRequestGenerator::CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) {
    // Null means there is nothing to request. A group made of no units would, once started, report
    // ByEmptyGroup instead.
    if (units.empty()) return nullptr;
    return std::make_shared<CsRequest>(ControllerLogic, PlatformMediums2AdParameters(*ReqParam, units), Platform::Admob, Token);
}

std::shared_ptr<BasicGroupRequest> CsV10AdxGroupRequestGenerator::CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) {
    if (units.empty()) return nullptr;
    return std::make_shared<ParallaxRequest>(ControllerLogic, PlatformMediums2AdParameters(*ReqParam, units), Token);
}

std::shared_ptr<BasicGroupRequest> CsMaxV5GroupRequestGenerator::CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) {
    if (units.empty()) return nullptr;
    return std::make_shared<CsMaxV5Request>(ControllerLogic, PlatformMediums2AdParameters(*ReqParam, units), Token);
}

std::shared_ptr<BasicGroupRequest> CsMaxV7GroupRequestGenerator::CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) {
    if (units.empty()) return nullptr;
    return std::make_shared<CsMaxV7Request>(ControllerLogic, PlatformMediums2AdParameters(*ReqParam, units), Token);
}

std::vector<std::shared_ptr<IGroupRequestGenerator>> CsV10Logic::ProvideGroupRequestGenerators() {
    // The generators get the logic as a weak pointer, so holding the list does not keep the logic
    // alive.
    return {std::make_shared<CsV10GroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation()),
            std::make_shared<CsV10AdxGroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation()),
            std::make_shared<SerialGroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation())};
}

// Gives the Admob units Adx twins behind the existing list: Admob A, Facebook F, Admob B becomes
// A, F, B, A', B'. With the switch not on, or with no list or an empty one, the controller stays
// as it is.
void CsV10Logic::BeforeGroupRequestListCreated() {
    // A reference, so the assignment at the end replaces the controller inside the shared request
    // parameter and not a local copy.
    auto& controller = ReqParam()->Controller;
    if (ReqParam()->AdsGlobalConfig_.GetAdxSwitch() != Model::AdxSwitch::ON || !controller.ad || controller.ad->empty()) return;
    std::vector<Model::PlatformMedium> units = *controller.ad;
    // Clones are gathered apart because growing units inside its own range loop would invalidate
    // the loop's iterators.
    std::vector<Model::PlatformMedium> clones;
    for (const auto& unit : units) {
        if (unit.Platform() == Platform::Admob) clones.push_back(unit.Clone2Adx());
    }
    if (clones.empty()) return;
    units.insert(units.end(), clones.begin(), clones.end());
    controller = controller.OverrideMediums(std::move(units));
}

void CsV10Logic::AfterGroupRequestCreated(const std::shared_ptr<BasicGroupRequest>& group) {
    // The cast gives null for groups of another type, and those leave the log untouched.
    auto cs = std::dynamic_pointer_cast<CsRequest>(group);
    if (cs && AdsLog()) AdsLog()->CsConf_ = cs->GetCsConf();
}

std::vector<std::shared_ptr<IGroupRequestGenerator>> CsMaxV5Logic::ProvideGroupRequestGenerators() {
    return {std::make_shared<CsMaxV5GroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation()),
            std::make_shared<ParallelGroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation()),
            std::make_shared<SerialGroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation())};
}

// Differs from the V5 list in the first generator alone; the parallel and serial ones are the
// same.
std::vector<std::shared_ptr<IGroupRequestGenerator>> CsMaxV7Logic::ProvideGroupRequestGenerators() {
    return {std::make_shared<CsMaxV7GroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation()),
            std::make_shared<ParallelGroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation()),
            std::make_shared<SerialGroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation())};
}

}  // namespace Vendrix::Core::Engine
