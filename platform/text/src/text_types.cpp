// The text library's asset type and component for prefabs.
#include "kinet/serialized.h"
#include "kinet/text_mesh.h"
#include "kinet/text_system.h"

namespace Kinet {

// Runs the scene registration first, then adds the font loader and the TextMesh properties. It can
// be called repeatedly, since the work sits in a static's initialiser.
void RegisterTextTypes() {
    // A static local is initialised once, even if threads arrive together. If the lambda throws,
    // the static stays uninitialised and the next call runs the lambda again from its start.
    static const bool once = [] {
        RegisterSceneTypes();
        Assets::RegisterType<Font>("Font", {".font"}, [](const std::string& address) {
            try {
                return Font::Load(address);
            } catch (const TextError& e) {
                // TextError alone is turned into AssetError, with its message kept; other
                // exceptions leave the loader unchanged.
                throw AssetError(e.what());
            }
        });
        // Values are read and written through TextMesh's public getters and setters, so whatever a
        // setter does besides storing also happens here. Text and font arrive by value and are
        // moved on, which saves a second copy.
        Serialized<TextMesh>()
            .Property<std::string>("text", [](const TextMesh& t) { return t.text(); },
                                   [](TextMesh& t, std::string v) { t.SetText(std::move(v)); })
            .Property<std::shared_ptr<Font>>("font", [](const TextMesh& t) { return t.font(); },
                                             [](TextMesh& t, std::shared_ptr<Font> v) { t.SetFont(std::move(v)); })
            .Property<int>("fontSize", [](const TextMesh& t) { return t.fontSize(); },
                           [](TextMesh& t, int v) { t.SetFontSize(v); })
            .Property<FontStyle>("fontStyle", [](const TextMesh& t) { return t.fontStyle(); },
                                 [](TextMesh& t, FontStyle v) { t.SetFontStyle(v); })
            .Property<float>("characterSize", [](const TextMesh& t) { return t.characterSize(); },
                             [](TextMesh& t, float v) { t.SetCharacterSize(v); })
            .Property<float>("lineSpacing", [](const TextMesh& t) { return t.lineSpacing(); },
                             [](TextMesh& t, float v) { t.SetLineSpacing(v); })
            .Property<TextAnchor>("anchor", [](const TextMesh& t) { return t.anchor(); },
                                  [](TextMesh& t, TextAnchor v) { t.SetAnchor(v); })
            .Property<TextAlignment>("alignment", [](const TextMesh& t) { return t.alignment(); },
                                     [](TextMesh& t, TextAlignment v) { t.SetAlignment(v); })
            .Property<Color>("color", [](const TextMesh& t) { return t.color(); },
                             [](TextMesh& t, Color v) { t.SetColor(v); })
            .Property<bool>("richText", [](const TextMesh& t) { return t.richText(); },
                            [](TextMesh& t, bool v) { t.SetRichText(v); });
        // The value carries no meaning; the static needs something to hold.
        return true;
    }();
    (void)once;
}

}  // namespace Kinet
