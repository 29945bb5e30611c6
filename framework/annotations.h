#pragma once
// Member marks of the settings classes: metadata for the settings editor and the
// provider generator. Nothing at run time depends on them.
#include <optional>
#include <string>
#include <vector>

namespace Terravel::GameServices::Annotation {

struct AutoDrawAttribute {
    std::string Display;
    int CategoryId = 0;
    bool Destruct = false;  // the member holds a nested settings object
    bool Editable = true;
};

struct CategoryAttribute {
    std::string Category;
    int Id = 0;
    bool Boxable = true;
};

struct DefineAttribute {
    std::string Define;  // the build condition under which the member exists
};

struct ForceGenerationAttribute {
    bool NotNull = true;
};

struct HelpBoxAttribute {
    std::string HelpInfo;
};

// Marks a settings class whose values become a generated provider.
struct SettingsInjectorAttribute {
    std::vector<std::string> ReferenceAssemblies;
};

// The marks of one member of a settings class.
struct MemberMarks {
    std::string Member;
    std::optional<AutoDrawAttribute> AutoDraw;
    std::optional<CategoryAttribute> Category;
    std::optional<DefineAttribute> Define;
    std::optional<ForceGenerationAttribute> ForceGeneration;
    std::optional<HelpBoxAttribute> HelpBox;
};

}  // namespace Terravel::GameServices::Annotation
