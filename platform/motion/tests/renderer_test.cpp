/*
 * Checks renderers, material tweens and particle systems on a booted host whose clock moves in
 * fixed steps. Each test builds its own objects, advances time with Host::RunFrames and compares
 * state after an exact number of frames, so expected values follow from frame count times 0.1 s.
 * Calls that take effect at once, such as property blocks and world bounds, are checked without
 * running a frame.
 */
#include "kinet/renderer.h"

#include <gtest/gtest.h>

#include "kinet/host_testing.h"
#include "kinet/particle_system.h"
#include "kinet/time.h"
#include "kinet/transform_tweens.h"

namespace Kinet {
namespace {

class RendererTest : public HostFixture {
protected:
    // Set before the host boots, so RunFrames(n) advances n * 0.1 s at time scale 1.
    void BeforeBoot() override { options_.fixedDeltaTime = 0.1; }
};

TEST_F(RendererTest, PropertyBlocksAreOwnMaterialsAreShared) {
    auto shared = std::make_shared<Material>("Highlight");
    shared->SetFloat("_MainColorScale", 1.5f);
    GameObject* a = GameObject::Create("A");
    GameObject* b = GameObject::Create("B");
    auto* ra = a->AddComponent<MeshRenderer>();
    auto* rb = b->AddComponent<MeshRenderer>();
    ra->SetSharedMaterial(shared);
    rb->SetSharedMaterial(shared);

    // A shared float reaches every renderer that holds the material.
    ra->SharedMaterial()->SetFloat("_MainColorScale", 0.25f);
    // This has to come before GetMaterial on ra: from then on ra->SharedMaterial() returns ra's
    // copy, and a change made through it no longer reaches rb.
    EXPECT_EQ(rb->SharedMaterial()->GetFloat("_MainColorScale"), 0.25f);
    // An own material is a copy.
    const MaterialPtr& own = ra->GetMaterial();
    own->SetFloat("_MainColorScale", 9.0f);
    EXPECT_EQ(shared->GetFloat("_MainColorScale"), 0.25f);
    EXPECT_EQ(ra->SharedMaterial(), own);
    EXPECT_EQ(ra->GetMaterial(), own);  // made once

    // Colour and texture per renderer through its block: read, change, write back.
    auto arrow = std::make_shared<Texture>("Cube_White", 64, 64);
    MaterialPropertyBlock block;
    // The block is a value the caller holds: GetPropertyBlock fills it, edits stay local, and only
    // SetPropertyBlock hands them to the renderer.
    ra->GetPropertyBlock(block);
    EXPECT_TRUE(block.isEmpty());
    block.SetColor("_BaseColor", Color::red());
    block.SetTexture("_BaseMap", arrow);
    ra->SetPropertyBlock(block);
    MaterialPropertyBlock read;
    ra->GetPropertyBlock(read);
    EXPECT_EQ(read.GetColor("_BaseColor"), Color::red());
    EXPECT_EQ(read.GetTexture("_BaseMap"), arrow);
    // A name that was not set reads as the clear colour rather than failing.
    EXPECT_EQ(read.GetColor("_Missing"), Color::clear());
    // rb still holds the same material as ra did, yet has no block, so blocks belong to one
    // renderer.
    EXPECT_FALSE(rb->HasPropertyBlock());
}

TEST_F(RendererTest, WorldBoundsFollowTheTransform) {
    GameObject* root = GameObject::Create("Root");
    root->transform()->SetPosition({1, 0, 0});
    root->transform()->SetEulerAngles({0, 0, 90});  // the child's x runs along world y
    GameObject* tile = GameObject::Create("Tile", root->transform());
    tile->transform()->SetLocalPosition({0, 2, 0});
    tile->transform()->SetLocalScale({3, 1, 1});
    auto* renderer = tile->AddComponent<MeshRenderer>();
    // Turning (0, 2) by 90 degrees about z gives (-2, 0), and the root's x of 1 moves it to (-1,
    // 0). The unit box scaled by 3 along its own x then lies along world y, so the half extents
    // are 0.5, 1.5, 0.5.
    Bounds b = renderer->WorldBounds();
    EXPECT_NEAR(b.center.x, -1.0f, 1e-5f);
    EXPECT_NEAR(b.center.y, 0.0f, 1e-5f);
    EXPECT_NEAR(b.extents.x, 0.5f, 1e-5f);
    EXPECT_NEAR(b.extents.y, 1.5f, 1e-5f);
    EXPECT_NEAR(b.extents.z, 0.5f, 1e-5f);

    auto* sprite = GameObject::Create("Sprite")->AddComponent<SpriteRenderer>();
    // Without a sprite the bounds have no size; with one they take its 2 by 1 size and stay flat
    // in z.
    EXPECT_EQ(sprite->WorldBounds().size(), glm::vec3(0.0f));
    sprite->SetSprite(std::make_shared<Sprite>(Sprite{"Coin", nullptr, {2.0f, 1.0f}}));
    EXPECT_EQ(sprite->WorldBounds().size(), glm::vec3(2, 1, 0));
    sprite->SetColor({1, 1, 1, 0.5f});
    EXPECT_EQ(sprite->GetColor().a, 0.5f);
}

TEST_F(RendererTest, MaterialFloatTweenEndsWithTheMaterial) {
    auto material = std::make_shared<Material>("Highlight");
    auto pulse = DOFloat(material, "_MainColorScale", 1.5f, 0.5f);
    pulse->SetEase(Ease::Linear);
    Host::RunFrames(2);
    // Two frames are 0.2 s of 0.5 s, a progress of 0.4. A float that was not set starts at 0, so
    // the value is 0.4 * 1.5 = 0.6.
    EXPECT_NEAR(material->GetFloat("_MainColorScale"), 0.6f, 1e-4f);
    // This drops the test's only handle. The tween must not keep the material alive, and the next
    // frame ends it.
    material.reset();
    Host::RunFrames(1);
    EXPECT_FALSE(pulse->IsActive());
}

TEST_F(RendererTest, ParticleSystemStopsOnTheHostClock) {
    GameObject* effect = GameObject::Create("Click");
    // The object is inactive while the system is configured, since an active one would start
    // playing as soon as the component is added.
    effect->SetActive(false);
    auto* system = effect->AddComponent<ParticleSystem>();
    system->main().loop = false;
    system->main().duration = 0.5f;
    system->main().startLifetime = 0.3f;
    system->main().stopAction = ParticleSystemStopAction::Callback;
    int stops = 0;
    system->stopped.Subscribe([&] { ++stops; });

    // Plays on activation; emits 0.5 s, the last particles live 0.3 s more.
    effect->SetActive(true);
    EXPECT_TRUE(system->IsPlaying());
    Host::RunFrames(5);
    // At 0.5 s emission is over, but particles born last still have 0.3 s to live, so the system
    // counts as playing until 0.8 s, three frames later.
    EXPECT_FALSE(system->IsEmitting());
    EXPECT_TRUE(system->IsPlaying());
    Host::RunFrames(3);
    EXPECT_TRUE(system->IsStopped());
    EXPECT_EQ(stops, 1);
    Host::RunFrames(5);
    // The callback fires once per run, not on each frame spent stopped.
    EXPECT_EQ(stops, 1);

    // Stop while emitting: stopped once the living particles are gone.
    system->Play();
    Host::RunFrames(2);
    // Stopped at 0.2 s, the newest particles last 0.3 s more: two frames later some are alive, and
    // the third frame ends the run.
    system->Stop();
    Host::RunFrames(2);
    EXPECT_FALSE(system->IsStopped());
    Host::RunFrames(1);
    EXPECT_EQ(stops, 2);
    // Stop and clear ends at once; deactivation ends silently.
    system->Play();
    system->Stop(true, ParticleSystemStopBehavior::StopEmittingAndClear);
    EXPECT_EQ(stops, 3);
    system->Play();
    effect->SetActive(false);
    EXPECT_TRUE(system->IsStopped());
    EXPECT_EQ(stops, 3);
}

TEST_F(RendererTest, ParticleSystemStopActionsAndChildren) {
    GameObject* effect = GameObject::Create("Trail");
    auto* parent = effect->AddComponent<ParticleSystem>();
    GameObject* sub = GameObject::Create("Sub", effect->transform());
    auto* child = sub->AddComponent<ParticleSystem>();
    EXPECT_TRUE(parent->IsPlaying() && child->IsPlaying());  // looping, played on awake
    Host::RunFrames(100);
    EXPECT_TRUE(child->IsPlaying());

    // The first argument extends the stop to child systems. The later Play(false) calls leave
    // relatives out, which is why the parent stays stopped while the child runs.
    parent->Stop(true, ParticleSystemStopBehavior::StopEmittingAndClear);
    EXPECT_TRUE(parent->IsStopped() && child->IsStopped());
    child->main().stopAction = ParticleSystemStopAction::Disable;
    child->main().loop = false;
    child->main().duration = 0.2f;
    child->main().startLifetime = 0.1f;
    child->trails().colorOverLifetime = Color::red();
    child->Play(false);
    EXPECT_TRUE(parent->IsStopped());
    // Three frames cover 0.2 s of emission plus 0.1 s of lifetime, after which the Disable action
    // deactivates the child's object.
    Host::RunFrames(3);
    EXPECT_FALSE(sub->ActiveSelf());

    // Scaled time: a stopped clock holds the system.
    parent->main().loop = false;
    parent->main().duration = 0.1f;
    parent->main().startLifetime = 0.0f;
    parent->main().stopAction = ParticleSystemStopAction::Destroy;
    parent->Play(false);
    Time::SetTimeScale(0.0f);
    Host::RunFrames(3);
    EXPECT_TRUE(parent->IsPlaying());
    Time::SetTimeScale(1.0f);
    // The stop action destroys the object, so the raw pointer cannot be used to check the result;
    // the Ref can still be asked whether its target lives.
    Ref<GameObject> ref(effect);
    Host::RunFrames(2);
    EXPECT_FALSE(ref.IsAlive());
}

}  // namespace
}  // namespace Kinet
