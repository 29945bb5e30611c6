/*
 * Boots a host for board tests and gives them short ways to describe a board, build it, reach its
 * tiles and read the analytics events a tap caused. Board() turns a list of cells into level data,
 * and Build() hands that to the driver, whose current board B() and At() then read. The trace sink
 * set in SetUp fills bi_ while the test runs, and Events() empties it. A test therefore drains
 * Events() just before the action it wants to check.
 */
#pragma once
// A booted host on the virtual clock (10 ms frames) with a board driver: camera on a
// 1080 × 1920 target, tile roots, pool and templates, the analytics package registered so
// that the reporter's events are traced ("bi: …" lines are collected).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analytics/analysis/analysis_module.h"
#include "analytics/core/k.h"
#include "framework/game_context.h"
#include "framework/testing.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/level_queries.h"
#include "game/level/config/config_manager.h"
#include "game/play/board_driver.h"
#include "kinet/host.h"
#include "kinet/host_testing.h"
#include "kinet/serialized.h"
#include "kinet/trace.h"
#include "kinet/tween.h"

namespace PlayTest {

struct Cell {
    int x, y, z;
    TileDirection d;
};

inline Nuvix::Config::LevelConfigData Board(int X, int Y, int Z, const std::vector<Cell>& cells, int id = 7) {
    Nuvix::Config::LevelConfigData data;
    data.LevelID = id;
    data.InitYRotation = 0.0f;
    data.InitCameraZPosition = -12.0f;
    data.xDimension = X;
    data.yDimension = Y;
    data.zDimension = Z;
    for (const auto& c : cells) data.Datas.emplace_back(c.x, c.y, c.z, static_cast<int>(c.d));
    return data;
}

class Fixture : public Kinet::HostFixture {
protected:
    // The frame time goes into options_ before the base SetUp, so the host boots with it. The
    // resets and the reporter's Deinit come before the package is registered, so process-wide
    // state from an earlier test is not carried in.
    void SetUp() override {
        options_.fixedDeltaTime = 0.01;
        Kinet::HostFixture::SetUp();
        Kinet::RegisterSceneTypes();
        Terravel::GameServices::Testing::ResetFramework();
        Kordane::K::ResetForTests();
        BiReport::Instance().Deinit();
        if (WithAnalytics()) {
            module_ = std::make_shared<Kordane::Analysis::Module::AnalysisModule>();
            Terravel::GameServices::GameContext::RegisterPackage(module_);
        }
        Kinet::Trace::Enable("bi");
        Kinet::Trace::SetSink([this](const std::string& line) {
            if (line.rfind("bi: ", 0) == 0) bi_.push_back(line.substr(4));
        });
        driver_ = std::make_unique<BoardDriver>();
        driver_->MainCamera()->SetTargetTexture(std::make_shared<Kinet::RenderTexture>(1080, 1920));
    }
    void TearDown() override {
        // The driver goes first, while the host its objects live in is still up.
        driver_.reset();
        Kinet::Tweens::KillAll();
        BiReport::Instance().Deinit();
        Kinet::HostFixture::TearDown();
        module_.reset();
        Terravel::GameServices::Testing::ResetFramework();
        Kordane::K::ResetForTests();
        Kinet::Trace::Reset();
    }
    virtual bool WithAnalytics() const { return true; }

    ClassicTileController& Build(const Nuvix::Config::LevelConfigData& data, LevelMode mode = LevelMode::Classic) {
        driver_->Build(data, mode);
        return *driver_->Board();
    }
    ClassicTileController& B() { return *driver_->Board(); }
    Tile* At(int x, int y, int z) { return B().TileAt(x, y, z); }
    BoardHostStub& Host() { return driver_->Host(); }
    // The reporter's events since the last call, each "event key=value …" up to its coordinate.
    std::vector<std::string> Events() {
        std::vector<std::string> out;
        for (const auto& e : bi_) {
            const auto at = e.find(" coordinate=");
            // The search starts one past the space that at points to. "tap_out out_num=1
            // coordinate=0_0_0 x=1" is cut after "0_0_0"; with no later space, or no coordinate at
            // all, end is npos and the whole line stays.
            const auto end = at == std::string::npos ? std::string::npos : e.find(' ', at + 1);
            out.push_back(e.substr(0, end));
        }
        bi_.clear();
        return out;
    }

    std::shared_ptr<Kordane::Analysis::Module::AnalysisModule> module_;
    std::unique_ptr<BoardDriver> driver_;
    std::vector<std::string> bi_;
};

}  // namespace PlayTest
