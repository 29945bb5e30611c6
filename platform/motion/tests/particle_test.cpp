/*
 * Runs particle systems through host time and checks particle counts, lifetimes, repeatable seeds,
 * gravity and fading. One helper builds a single burst with no steady emission, so its counts are
 * exact; the last test uses steady emission instead.
 */
#include <gtest/gtest.h>

#include "kinet/host_testing.h"
#include "kinet/particle_system.h"

namespace Kinet {
namespace {

class ParticleTest : public HostFixture {
protected:
    ParticleSystem* MakeBurst(std::uint32_t seed) {
        auto* go = GameObject::Create("Burst");
        auto* ps = go->AddComponent<ParticleSystem>();
        ps->main().loop = false;
        ps->main().duration = 1.0f;
        ps->main().startLifetime = 0.5f;
        ps->emission().rateOverTime = 0.0f;
        ps->emission().bursts = {{0.0f, 20}};
        ps->shape().shapeType = ParticleSystemShapeType::Sphere;
        ps->SetRandomSeed(seed);
        // Stopping, clearing and playing come after the settings and the seed, so the run starts
        // over with them in place.
        ps->Stop(false, ParticleSystemStopBehavior::StopEmittingAndClear);
        ps->Play();
        return ps;
    }
};

TEST_F(ParticleTest, BurstLivesItsLifetimeAndStops) {
    ParticleSystem* ps = MakeBurst(7);
    Host::RunFor(0.1);
    EXPECT_EQ(ps->particleCount(), 20);
    // Now 0.6 s in, past the 0.5 s lifetime but short of the 1 s duration.
    Host::RunFor(0.5);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_TRUE(ps->IsPlaying());  // the system runs its duration plus a lifetime
    Host::RunFor(1.0);
    EXPECT_TRUE(ps->IsStopped());
}

TEST_F(ParticleTest, SameSeedSameParticles) {
    ParticleSystem* a = MakeBurst(3);
    ParticleSystem* b = MakeBurst(3);
    ParticleSystem* c = MakeBurst(4);
    Host::RunFrames(3);
    ASSERT_EQ(a->particleCount(), 20);
    // Exact equality is meant here: the same seed and the same frames must give identical
    // positions.
    EXPECT_EQ(a->Particles()[5].position, b->Particles()[5].position);
    EXPECT_NE(a->Particles()[5].position, c->Particles()[5].position);
}

TEST_F(ParticleTest, RateGravityAndAlphaOverLifetime) {
    auto* go = GameObject::Create("Rain");
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->main().startSpeed = 0.0f;
    ps->main().gravityModifier = 1.0f;
    ps->main().startLifetime = 10.0f;
    ps->main().maxParticles = 15;
    ps->emission().rateOverTime = 10.0f;
    ps->shape().enabled = false;
    ps->colorOverLifetime().enabled = true;
    Host::RunFor(1.0);
    // Ten a second for one second, give or take one for where the frames fall.
    EXPECT_NEAR(ps->particleCount(), 10, 1);
    const Particle& oldest = ps->Particles().front();
    EXPECT_LT(oldest.velocity.y, -8.0f);  // about one second of fall
    // About a tenth of its life has passed. No gradient is set here, so the fade comes from the
    // module's default.
    EXPECT_LT(ps->CurrentColor(oldest).a, 0.95f);
    Host::RunFor(1.0);
    // Two seconds would emit 20, and none has reached its 10 s lifetime, so the cap alone holds
    // the count.
    EXPECT_EQ(ps->particleCount(), 15);  // the limit
}

}  // namespace
}  // namespace Kinet
