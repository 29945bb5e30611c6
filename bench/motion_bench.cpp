// bench-libs: zorrin_platform_motion
// One frame stepping 1,000 tween sequences; 1,000 ray casts and 100 box casts
// against a board of 10 x 10 x 10 tile colliders.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kinet/host.h"
#include "kinet/physics.h"
#include "kinet/transform_tweens.h"
#include "kinet/tween.h"

namespace {

using namespace Kinet;

// Serves both as the layer index given to tiles and as the bit position of the query masks: 1 << 8
// = 256. Tiles and masks must share it, or the casts would filter on a layer that holds no tiles.
constexpr int kTileLayer = 8;

// Resets before booting, so a benchmark doesn't depend on the one before it having cleaned up. The
// fixed step is 1/60 s.
void BootHost() {
    Host::ResetForTests();
    HostOptions options;
    options.fixedDeltaTime = 1.0 / 60.0;
    Host::Boot(options);
}

// Each tile's pulse and shake, as the board plays them: a scale sequence and
// a move out and back, repeated without end so that all 1,000 stay in play.
void BM_FrameWith1000Sequences(benchmark::State& state) {
    BootHost();
    for (int i = 0; i < 1000; ++i) {
        Transform& t = *GameObject::Create("Tile")->transform();
        // Splits the index into grid digits, one cell per tile: i = 257 gives (7, 5, 2).
        t.SetLocalPosition({static_cast<float>(i % 10), static_cast<float>(i / 10 % 10),
                            static_cast<float>(i / 100)});
        auto seq = Tweens::NewSequence();
        seq->Append(DOScale(t, 1.15f, 0.5f)).Append(DOScale(t, 1.0f, 0.5f));
        seq->Join(DOLocalMove(t, t.LocalPosition() + glm::vec3(0, 0.07f, 0), 0.05f));
        // Starts at 0.25 s and lasts 0.5 s, so it ends at 0.75 s, inside the 1 s that the two
        // scale tweens take, and overlaps both.
        seq->Insert(0.25f, DOLocalRotate(t, {0, 90, 0}, 0.5f));
        seq->AppendCallback([] {});
        seq->SetLoops(-1, LoopType::Restart);
    }
    // Two untimed frames keep first-frame work out of the measurement.
    Host::RunFrames(2);
    for (auto _ : state) Host::RunFrames(1);
    // Read before the host is reset, while the sequences are still in play.
    state.counters["sequences"] = static_cast<double>(Tweens::ActiveCount());
    Host::ResetForTests();
}
BENCHMARK(BM_FrameWith1000Sequences)->Unit(benchmark::kMicrosecond);

// The same frame without tweens, for comparison.
void BM_EmptyFrameWith1000Objects(benchmark::State& state) {
    BootHost();
    // The same object count as the tween benchmark, so the difference in frame time is roughly
    // what the sequences cost.
    for (int i = 0; i < 1000; ++i) GameObject::Create("Tile");
    Host::RunFrames(2);
    for (auto _ : state) Host::RunFrames(1);
    Host::ResetForTests();
}
BENCHMARK(BM_EmptyFrameWith1000Objects)->Unit(benchmark::kMicrosecond);

// Needs a booted host. Returns the root so that callers can turn the whole board or pick tiles
// among its 1,000 children.
GameObject* BuildBoard() {
    LayerMask::SetLayerName(kTileLayer, "Tile");
    GameObject* root = GameObject::Create("TileRoot");
    root->transform()->SetEulerAngles({-25, 30, 0});
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            for (int z = 0; z < 10; ++z) {
                GameObject* tile = GameObject::Create("Tile", root->transform());
                tile->SetLayer(kTileLayer);
                // Centres the grid on the root: indices 0 to 9 become -4.5 to 4.5, so a turn of
                // the root spins the board about its middle. The position is local, so the root's
                // tilt applies to it.
                tile->transform()->SetLocalPosition({x - 4.5f, y - 4.5f, z - 4.5f});
                tile->AddComponent<BoxCollider>();
            }
        }
    }
    return root;
}

// Taps: rays from a camera at z = -20 through random points of the board's front.
void BM_1000RaycastsOn1000Colliders(benchmark::State& state) {
    BootHost();
    BuildBoard();
    // A fixed seed gives the same rays on every run, which keeps timings and counters comparable.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-7.0f, 7.0f);
    std::vector<Ray> rays;
    for (int i = 0; i < 1000; ++i) {
        // The targets reach 7 units out while tile centres reach 4.5 along each board axis, so
        // some rays may miss; the hits counter shows how many land.
        glm::vec3 target(u(rng), u(rng), 0.0f);
        rays.emplace_back(glm::vec3(0, 0, -20), target - glm::vec3(0, 0, -20));
    }
    int mask = 1 << kTileLayer;
    RaycastHit hit;
    Physics::Raycast(rays[0], hit, 100.0f, mask);  // builds the index
    long tests = 0;
    long hits = 0;
    for (auto _ : state) {
        // Cleared on each pass, so the counters describe one pass of 1,000 rays, however many
        // iterations run.
        tests = 0;
        hits = 0;
        for (const Ray& ray : rays) {
            hits += Physics::Raycast(ray, hit, 100.0f, mask) ? 1 : 0;
            // Holds the count of the latest query only, so it has to be read before the next cast.
            tests += Physics::LastQueryTests();
        }
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["tests_per_ray"] = static_cast<double>(tests) / 1000.0;
    Host::ResetForTests();
}
BENCHMARK(BM_1000RaycastsOn1000Colliders)->Unit(benchmark::kMicrosecond);

// The endless board's forward test: a box cast from a tile along one of its axes.
void BM_100BoxCastsOn1000Colliders(benchmark::State& state) {
    BootHost();
    GameObject* root = BuildBoard();
    std::mt19937 rng(5);
    // Both bounds are inclusive, hence the minus one: the picks run from 0 to 999.
    std::uniform_int_distribution<int> pick(0, root->transform()->ChildCount() - 1);
    std::uniform_int_distribution<int> axis(0, 5);
    // Poses are worked out before the timed loop, so that only the casts are measured.
    struct Cast {
        glm::vec3 center;
        glm::vec3 direction;
        glm::quat orientation;
    };
    std::vector<Cast> casts;
    const glm::vec3 dirs[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 100; ++i) {
        Transform* tile = root->transform()->GetChild(pick(rng));
        // The local axis is turned into world space and the box takes the tile's own rotation, so
        // the sweep follows a row of the tilted board.
        casts.push_back(
            {tile->Position(), tile->TransformDirection(dirs[axis(rng)]), tile->Rotation()});
    }
    int mask = 1 << kTileLayer;
    RaycastHit results[40];
    long tests = 0;
    long hits = 0;
    for (auto _ : state) {
        tests = 0;
        hits = 0;
        for (const Cast& c : casts) {
            // Half extents of 0.475 make a box 0.95 wide. With tile centres 1 apart, that leaves
            // 0.025 on each side within its row. The 40 result slots are more than the ten tiles
            // of a row.
            hits += Physics::BoxCastNonAlloc(c.center, glm::vec3(0.475f), c.direction, results,
                                             c.orientation, 20.0f, mask);
            tests += Physics::LastQueryTests();
        }
        benchmark::DoNotOptimize(results);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["tests_per_cast"] = static_cast<double>(tests) / 100.0;
    Host::ResetForTests();
}
BENCHMARK(BM_100BoxCastsOn1000Colliders)->Unit(benchmark::kMicrosecond);

// The first query after the board has turned refreshes the index.
void BM_RaycastAfterTheBoardTurned(benchmark::State& state) {
    BootHost();
    GameObject* root = BuildBoard();
    // Runs along +z through the origin, the point the board turns about, so it stays aimed at the
    // middle at any angle.
    Ray ray(glm::vec3(0, 0, -20), glm::vec3(0, 0, 1));
    RaycastHit hit;
    float angle = 0.0f;
    for (auto _ : state) {
        // The angle must change on each pass; with an unchanged pose, the query could reuse the
        // index and there would be no refresh to time. The timing includes setting the rotation.
        angle += 1.0f;
        root->transform()->SetEulerAngles({-25, angle, 0});
        benchmark::DoNotOptimize(Physics::Raycast(ray, hit, 100.0f, 1 << kTileLayer));
    }
    Host::ResetForTests();
}
BENCHMARK(BM_RaycastAfterTheBoardTurned)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
