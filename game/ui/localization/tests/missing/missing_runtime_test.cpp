// Without the generated runtime linked in: the library reports it missing, and components fail
// to be made without ending the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/ui/localization/locale_components.h"
#include "game/ui/localization/locale_runtime.h"
#include "kinet/console.h"
#include "kinet/host_testing.h"

namespace {

using namespace Languages::Library;

// Sets up like a normal localization run but registers no language runtime, so the first use of
// LocaleRuntime has to fail.
class MissingRuntimeFixture : public Kinet::HostFixture {
protected:
    // The components are still registered, so that adding one gets as far as its creation and
    // fails there for want of the runtime.
    void BeforeBoot() override {
        LocaleRuntime::ResetForTesting();
        GlobalState::ResetForTesting();
        RegisterLocaleComponents();
    }
};

TEST_F(MissingRuntimeFixture, FirstUseThrowsTheMissingClassError) {
    try {
        LocaleRuntime::Instance();
        // Without this the test would pass when nothing is thrown, as the check on the message
        // sits in the handler.
        FAIL() << "no runtime is registered";
    } catch (const FileNotFoundError& e) {
        EXPECT_STREQ(e.what(), "Can't find class for name Languages.Generated.LanguageRuntime");
    }
    // A failed first use must leave no half-made instance behind that a later call could return.
    EXPECT_THROW(LocaleRuntime::Instance(), FileNotFoundError);  // and again on the next use
}

TEST_F(MissingRuntimeFixture, ComponentsFailToBeMadeAndTheFailureIsLoggedOnce) {
    Kinet::ConsoleCapture capture;
    Kinet::GameObject* object = Kinet::GameObject::Create("Label");
    object->AddComponent<Kinet::RectTransform>();
    object->AddComponent<Components::LocaleText>();
    Kinet::GameObject* other = Kinet::GameObject::Create("Other");
    other->AddComponent<Kinet::TextMesh>();
    other->AddComponent<Components::LocaleTextMeshBinder>();
    // Running frames shows that the host carries on after the failures, and gives a repeated log
    // line the chance to appear.
    Kinet::Host::RunFrames(2);
    EXPECT_EQ(object->GetComponent<Components::LocaleText>(), nullptr);
    EXPECT_EQ(other->GetComponent<Components::LocaleTextMeshBinder>(), nullptr);
    EXPECT_NE(other->GetComponent<Kinet::TextMesh>(), nullptr);  // the object and its other parts stay
    const auto lines = capture.Lines();
    const auto count = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Can't find class for name Languages.Generated.LanguageRuntime") != std::string::npos;
    });
    // Two components failed for the same reason, yet one line is expected: the error must be
    // reported, but not once per component.
    EXPECT_EQ(count, 1);
}

}  // namespace
