/*
 * Runs an ImGui context inside the engine's frame: a LateUpdate callback builds one pass of
 * widgets, and a render hook later draws the result with OpenGL. RunPass rebuilds the font atlas
 * when new characters have turned up, feeds input, updates the retained documents, calls OnGUI on
 * the registered behaviours and closes the frame; Draw then uploads the atlas, fixes the texture
 * ids and submits. The two halves share the one State behind S(), whose dirty flags, texture map
 * and draw-data flag carry the work across. Install has to come before a pass can do anything.
 */
#include "kinet/debug_gui.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <iterator>
#include <set>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include "kinet/batch2d.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/native_texture.h"
#include "kinet/input.h"
#include "kinet/screen.h"
#include "kinet/thread.h"
#include "kinet/time.h"
#include "kinet/window.h"
#include "kinet/ui_document.h"
#include "gui_internal.h"

namespace Kinet {

void RequireMainThread(const char* what) {
    if (!IsMainThread()) throw MainThreadException(what);
}

namespace {

constexpr const char* kFontFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kBoldFontFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
// Arabic letters are not in the CJK face: merged from this one (drawn unshaped).
constexpr const char* kArabicFontFile = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
// Index of the face inside the .ttc collection, handed to ImGui as FontNo for the regular and the
// bold file alike.
constexpr int kSimplifiedChineseFace = 2;
constexpr float kFontPixels = 28.0f;

// Uninstall resets this by assigning a fresh State, so a new field starts over on reinstall unless
// it is carried across there, as the font bytes are.
struct State {
    bool installed = false;
    ImGuiContext* context = nullptr;
    Host::CallbackId pass = 0;
    Render2D::HookId hook = 0;
    std::vector<GuiBehaviour*> behaviours;
    // Raw font files. The atlas is told it does not own them, so they must stay in place for as
    // long as it may be built from them.
    std::vector<char> fontData, boldData, arabicData;
    bool fontLoaded = false;
    ImFont* bold = nullptr;
    // Textures the pass drew, by the id ImGui carries; swapped for GL names when drawn.
    std::map<void*, TexturePtr> textures;
    // Font texture id the current draw lists were built with; Draw compares against it to find the
    // commands that need the newer one.
    ImTextureID builtFontId = nullptr;
    std::set<ImWchar> glyphs;
    // Two stages: atlasDirty asks RunPass to rebuild the pixels in memory, textureDirty asks Draw
    // to upload them, since GL work is left to the render hook.
    bool atlasDirty = true;
    bool textureDirty = true;
    int atlasBuilds = 0;
    std::uint64_t passes = 0;
    std::uint64_t backendGeneration = 0;
    bool backendReady = false;
    bool drawDataReady = false;
    std::string clipboard;
    Ref<GameObject> object;
};

State& S() {
    static State s;
    return s;
}

bool IsArabic(ImWchar c) {
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0xFB50 && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF);
}

// Adds the Arabic code points in use to the font just added, from the Arabic face.
void MergeArabic(int face) {
    auto& s = S();
    // The atlas reads the ranges when it is built: one list per face that merges them.
    static ImVector<ImWchar> lists[2];
    // Slot 0 serves the regular font and slot 1 the bold one. Both read the same Arabic file, so
    // bold text gets Arabic letters of regular weight.
    ImVector<ImWchar>& arabic = lists[face];
    arabic.clear();
    ImFontGlyphRangesBuilder builder;
    bool any = false;
    for (ImWchar c : s.glyphs) {
        if (!IsArabic(c)) continue;
        builder.AddChar(c);
        any = true;
    }
    if (!any || s.arabicData.empty()) return;
    builder.BuildRanges(&arabic);
    ImFontConfig config;
    // Merging puts the glyphs into the font added last instead of making a new one, so this call
    // must directly follow that font's own.
    config.MergeMode = true;
    config.FontDataOwnedByAtlas = false;
    config.OversampleH = 1;
    config.PixelSnapH = true;
    ImGui::GetIO().Fonts->AddFontFromMemoryTTF(s.arabicData.data(), static_cast<int>(s.arabicData.size()), kFontPixels,
                                               &config, arabic.Data);
}

// Builds the atlas from the cached font bytes and the characters seen so far. Clear drops the old
// ImFont objects, which is why both branches below assign s.bold again. It must run outside
// NewFrame and Render, because ImGui locks the atlas between them.
void RebuildAtlas() {
    auto& s = S();
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    // The flag is set even when a file is missing, so the disk is read once and the warning
    // appears once.
    if (!s.fontLoaded) {
        std::ifstream in(kFontFile, std::ios::binary);
        if (in) s.fontData.assign(std::istreambuf_iterator<char>(in), {});
        std::ifstream boldIn(kBoldFontFile, std::ios::binary);
        if (boldIn) s.boldData.assign(std::istreambuf_iterator<char>(boldIn), {});
        std::ifstream arabicIn(kArabicFontFile, std::ios::binary);
        if (arabicIn) s.arabicData.assign(std::istreambuf_iterator<char>(arabicIn), {});
        s.fontLoaded = true;
        if (s.fontData.empty()) Debug::LogWarning(std::string("DebugGui: no font at ") + kFontFile);
    }
    // Static because the atlas keeps the pointer to these ranges rather than a copy.
    static ImVector<ImWchar> ranges;
    ranges.clear();
    ImFontGlyphRangesBuilder builder;
    for (ImWchar c = 0x20; c < 0x7f; ++c) builder.AddChar(c);
    for (ImWchar c : s.glyphs) builder.AddChar(c);
    builder.BuildRanges(&ranges);
    if (!s.fontData.empty()) {
        ImFontConfig config;
        config.FontNo = kSimplifiedChineseFace;
        config.FontDataOwnedByAtlas = false;
        config.OversampleH = 1;
        config.PixelSnapH = true;
        io.Fonts->AddFontFromMemoryTTF(s.fontData.data(), static_cast<int>(s.fontData.size()), kFontPixels,
                                       &config, ranges.Data);
        MergeArabic(0);
        // Without a bold file the bold font is simply the regular one, and the comparison below
        // keeps the Arabic glyphs from being merged into it twice.
        s.bold = s.boldData.empty() ? io.Fonts->Fonts[0]
                                    : io.Fonts->AddFontFromMemoryTTF(s.boldData.data(), static_cast<int>(s.boldData.size()),
                                                                     kFontPixels, &config, ranges.Data);
        if (s.bold != io.Fonts->Fonts[0]) MergeArabic(1);
    } else {
        s.bold = io.Fonts->AddFontDefault();
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    s.atlasDirty = false;
    s.textureDirty = true;
    ++s.atlasBuilds;
}

// Copies engine input into ImGui's IO. It runs before NewFrame, which works out clicks and mouse
// movement by comparing these values with the previous frame's.
void FeedInput() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
    // ImGui asserts on a frame time of zero, hence the floor of 0.0001 seconds.
    io.DeltaTime = std::max(Time::unscaledDeltaTime(), 1e-4f);
    const float h = io.DisplaySize.y;
    bool down = false;
    bool found = false;
    for (const Touch& t : Input::touches()) {
        if (t.fingerId != 0) continue;
        found = true;
        // Touches count y from the bottom and ImGui from the top: on a 1080 pixel high screen, y
        // 1000 becomes 80. The position is set on the release frame too, so the release lands on
        // the control under the finger.
        io.MousePos = ImVec2(t.position.x, h - t.position.y);
        down = t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled;
    }
    // ImGui's value for an absent mouse; it ends hovering once the finger is gone.
    if (!found) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    io.MouseDown[0] = down;
    for (int k = 1; k <= static_cast<int>(KeyCode::F12); ++k) io.KeysDown[k] = Input::GetKey(static_cast<KeyCode>(k));
    io.KeyCtrl = Input::GetKey(KeyCode::LeftControl) || Input::GetKey(KeyCode::RightControl);
    io.KeyShift = Input::GetKey(KeyCode::LeftShift) || Input::GetKey(KeyCode::RightShift);
    io.KeyAlt = Input::GetKey(KeyCode::LeftAlt) || Input::GetKey(KeyCode::RightAlt);
    std::string typed = Input::inputString();
    if (!typed.empty()) {
        // The atlas for this pass is already built, so a character typed for the first time gets
        // its own glyph from the next pass on.
        DebugGui::UseText(typed);
        io.AddInputCharactersUTF8(typed.c_str());
    }
}

void EnsureObject() {
    auto& s = S();
    if (s.object.Get() != nullptr) return;
    GameObject* o = GameObject::Create("DebugGUI");
    Object::DontDestroyOnLoad(o);
    o->AddComponent<DebugGuiRaycaster>();
    s.object = Ref<GameObject>(o);
}

void Draw(Batch2D&) {
    auto& s = S();
    if (!s.drawDataReady) return;
    ImGui::SetCurrentContext(s.context);
    // The backend's GL objects belong to one context, so a changed generation means starting it
    // again. The backend's NewFrame creates the font texture along with its other objects, which
    // is why textureDirty is cleared here.
    if (!s.backendReady || s.backendGeneration != Window::ContextGeneration()) {
        if (s.backendReady) ImGui_ImplOpenGL3_Shutdown();
        s.backendReady = ImGui_ImplOpenGL3_Init("#version 330 core");
        s.backendGeneration = Window::ContextGeneration();
        s.textureDirty = false;
        if (!s.backendReady) {
            Debug::LogError("DebugGui: the OpenGL 3 backend did not start");
            return;
        }
    }
    if (s.textureDirty) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
        s.textureDirty = false;
    }
    ImGui_ImplOpenGL3_NewFrame();
    // The pass was built against the font texture of its time; one made since (the first draw,
    // or a rebuilt atlas) replaces it in the draw lists.
    ImDrawData* data = ImGui::GetDrawData();
    const ImTextureID font = ImGui::GetIO().Fonts->TexID;
    for (int l = 0; data != nullptr && font != s.builtFontId && l < data->CmdListsCount; ++l)
        for (ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer)
            if (cmd.TextureId == s.builtFontId) cmd.TextureId = font;
    s.builtFontId = font;
    // Background textures went into the draw lists by key: give the backend their GL names.
    if (!s.textures.empty()) {
        // This follows the font swap because GL names are small integers: a background's name
        // could equal the old font id and be mistaken for it.
        for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
            for (ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
                auto it = s.textures.find(cmd.TextureId);
                if (it == s.textures.end()) continue;
                cmd.TextureId = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(NativeTextureName(it->second)));
            }
        }
        s.textures.clear();
    }
    ImGui_ImplOpenGL3_RenderDrawData(data);
}

}  // namespace

namespace gui_internal {
ImFont* BoldFont() { return S().bold != nullptr ? S().bold : ImGui::GetFont(); }
// The texture's address serves as a temporary id until Draw replaces it. Drawing the same texture
// twice in a pass uses one map entry.
void* TextureId(const std::shared_ptr<Texture>& texture) {
    if (!texture) return nullptr;
    void* key = texture.get();
    S().textures[key] = texture;
    return key;
}
}  // namespace gui_internal

// OnGUI runs in the order of this list, and enabling twice does not add a second entry.
void GuiBehaviour::OnEnable() {
    auto& v = S().behaviours;
    if (std::find(v.begin(), v.end(), this) == v.end()) v.push_back(this);
}

void GuiBehaviour::OnDisable() { std::erase(S().behaviours, this); }

void DebugGui::Install() {
    RequireMainThread("DebugGui::Install");
    auto& s = S();
    if (s.installed) return;
    s.installed = true;
    IMGUI_CHECKVERSION();
    s.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(s.context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // KeyMap holds indices into KeysDown, which FeedInput fills by KeyCode, so both sides must use
    // the same numbering.
    static const struct { ImGuiKey key; KeyCode code; } kKeys[] = {
        {ImGuiKey_Tab, KeyCode::Tab}, {ImGuiKey_LeftArrow, KeyCode::LeftArrow}, {ImGuiKey_RightArrow, KeyCode::RightArrow},
        {ImGuiKey_UpArrow, KeyCode::UpArrow}, {ImGuiKey_DownArrow, KeyCode::DownArrow}, {ImGuiKey_PageUp, KeyCode::PageUp},
        {ImGuiKey_PageDown, KeyCode::PageDown}, {ImGuiKey_Home, KeyCode::Home}, {ImGuiKey_End, KeyCode::End},
        {ImGuiKey_Insert, KeyCode::Insert}, {ImGuiKey_Delete, KeyCode::Delete}, {ImGuiKey_Backspace, KeyCode::Backspace},
        {ImGuiKey_Space, KeyCode::Space}, {ImGuiKey_Enter, KeyCode::Return}, {ImGuiKey_Escape, KeyCode::Escape},
        {ImGuiKey_A, KeyCode::A}, {ImGuiKey_C, KeyCode::C}, {ImGuiKey_V, KeyCode::V}, {ImGuiKey_X, KeyCode::X},
        {ImGuiKey_Y, KeyCode::Y}, {ImGuiKey_Z, KeyCode::Z},
    };
    for (const auto& k : kKeys) io.KeyMap[k.key] = static_cast<int>(k.code);
    io.SetClipboardTextFn = [](void*, const char* text) { Clipboard::SetText(text); };
    io.GetClipboardTextFn = [](void*) -> const char* {
        // ImGui reads the returned pointer after the callback has ended, so the string has to live
        // in State.
        S().clipboard = Clipboard::GetText();
        return S().clipboard.c_str();
    };
    ImGuiStyle& style = ImGui::GetStyle();
    // Flat triangles: every primitive keeps one colour, and touch targets stay large.
    style.AntiAliasedLines = false;
    style.AntiAliasedFill = false;
    style.ScrollbarSize = 24.0f;
    s.atlasDirty = true;
    s.pass = Host::AddFrameCallback(FramePhase::LateUpdate, [] { RunPass(); });
    s.hook = Render2D::AddGuiHook(Draw);
}

void DebugGui::Uninstall() {
    auto& s = S();
    if (!s.installed) return;
    Host::RemoveFrameCallback(s.pass);
    Render2D::RemoveHook(s.hook);
    ImGui::SetCurrentContext(s.context);
    // GL objects can be deleted only through the context that made them, so the backend is shut
    // down only if that context is still there. This has to precede DestroyContext.
    if (s.backendReady && Window::IsOpen() && s.backendGeneration == Window::ContextGeneration() &&
        Window::EnsureGLContext(nullptr))
        ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(s.context);
    if (GameObject* o = s.object.Get()) Object::Destroy(o);
    // The font bytes survive the reset, so a later Install does not read the files again; the
    // counters and the behaviour list start over.
    std::vector<char> font = std::move(s.fontData), bold = std::move(s.boldData), arabic = std::move(s.arabicData);
    bool loaded = s.fontLoaded;
    s = State{};
    s.fontData = std::move(font);
    s.boldData = std::move(bold);
    s.arabicData = std::move(arabic);
    s.fontLoaded = loaded;
}

bool DebugGui::IsInstalled() { return S().installed; }

namespace {
// Whether an immediate-mode window of the last pass covers `screen`.
bool OverImmediateWindow(glm::vec2 screen) {
    auto& s = S();
    if (!s.installed || s.passes == 0) return false;
    ImGuiContext& g = *s.context;
    const ImVec2 p(screen.x, static_cast<float>(Screen::height()) - screen.y);
    for (ImGuiWindow* w : g.Windows) {
        // Between passes Active marks what the last one drew; NewFrame moves that into WasActive.
        // Accepting either lets this work both from a raycast and from inside RunPass.
        if (!w->WasActive && !w->Active) continue;
        // A child window lies within its parent, which is tested itself, and a window without
        // inputs lets the press through.
        if (w->Hidden || (w->Flags & ImGuiWindowFlags_ChildWindow) || (w->Flags & ImGuiWindowFlags_NoInputs)) continue;
        // ImGui opens this fallback window by itself each frame; it is not one the game drew.
        if (std::string_view(w->Name).starts_with("Debug##Default")) continue;
        if (w->Rect().Contains(p)) return true;
    }
    return false;
}
}  // namespace

bool DebugGui::IsPointerOverWindow(glm::vec2 screen) {
    auto& s = S();
    if (!s.installed || s.passes == 0) return false;
    if (OverImmediateWindow(screen)) return true;
    for (UIElements::UIDocument* d : UIElements::UIDocument::All())
        if (d->Covers(screen)) return true;
    return false;
}

// Adds the characters of a UTF-8 text to the atlas set. For "é" two bytes decode to 0xE9, which is
// inserted and marks the atlas dirty; a second "é" inserts nothing and causes no rebuild.
void DebugGui::UseText(std::string_view text) {
    auto& s = S();
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, text.data() + i, text.data() + text.size());
        if (n <= 0) break;
        i += static_cast<std::size_t>(n);
        // ASCII is in the atlas from the start, and code points above 0xFFFF are skipped rather
        // than cut down to a different 16-bit character.
        if (c < 0x80 || c > 0xFFFF) continue;
        if (s.glyphs.insert(static_cast<ImWchar>(c)).second) s.atlasDirty = true;
    }
}

std::size_t DebugGui::GlyphCount() { return S().glyphs.size() + (0x7f - 0x20); }
int DebugGui::AtlasBuilds() { return S().atlasBuilds; }
std::uint64_t DebugGui::Passes() { return S().passes; }

void DebugGui::RunPass() {
    RequireMainThread("DebugGui::RunPass");
    auto& s = S();
    if (!s.installed) return;
    ImGui::SetCurrentContext(s.context);
    EnsureObject();
    if (s.atlasDirty) RebuildAtlas();
    FeedInput();
    gui_internal::BeginPass();
    s.textures.clear();
    // Taken before anything is drawn, so it matches the id that this pass's text commands will
    // carry.
    s.builtFontId = ImGui::GetIO().Fonts->TexID;
    ImGui::NewFrame();
    // The retained panels first, by sorting order: immediate windows draw over them.
    auto documents = UIElements::UIDocument::All();
    // Stable, so documents of equal order keep their list order, on which the choice of the
    // topmost one below depends.
    std::stable_sort(documents.begin(), documents.end(),
                     [](UIElements::UIDocument* a, UIElements::UIDocument* b) { return a->settings.sortingOrder < b->settings.sortingOrder; });
    // A press goes to the topmost thing under it: an immediate window, else the document of the
    // highest sorting order (the later one of equals) that has an element there.
    UIElements::UIDocument* top = nullptr;
    for (const Touch& t : Input::touches()) {
        if (t.fingerId != 0 || t.phase != TouchPhase::Began) continue;
        if (!OverImmediateWindow(t.position))
            for (UIElements::UIDocument* d : documents)
                if (d->Covers(t.position)) top = d;
        // With orders 0, 5 and 5 all covering the press, the last 5 takes it. Over an immediate
        // window top stays null and no document does.
        for (UIElements::UIDocument* d : documents) d->SetTakesPress(d == top);
    }
    for (UIElements::UIDocument* d : documents) {
        // An earlier Update may have removed this document, so the copied pointer is looked up in
        // the live list before it is used.
        const auto& live = UIElements::UIDocument::All();
        if (std::find(live.begin(), live.end(), d) == live.end()) continue;
        try {
            d->Update(Time::deltaTime());
        } catch (const std::exception& e) {
            Debug::LogError(std::string("UIDocument: ") + e.what());
        }
        d->SetTakesPress(true);
    }
    // A copy, because OnGUI may enable or disable behaviours and so change the list. One enabled
    // here waits for the next pass; one disabled here is skipped by the check below.
    auto behaviours = s.behaviours;
    for (GuiBehaviour* b : behaviours) {
        if (!IsAlive(b) || std::find(s.behaviours.begin(), s.behaviours.end(), b) == s.behaviours.end()) continue;
        if (!b->IsActiveAndEnabled()) continue;
        try {
            b->OnGUI();
        } catch (const std::exception& e) {
            // Closes the windows the failed OnGUI left open, so the next behaviour does not draw
            // into them.
            gui_internal::AbortPass();
            Debug::LogError(std::string("OnGUI: ") + e.what());
        }
    }
    gui_internal::EndPass();
    ImGui::Render();
    s.drawDataReady = true;
    ++s.passes;
}

void DebugGuiRaycaster::Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) {
    if (!DebugGui::IsPointerOverWindow(data.position)) return;
    RaycastResult r;
    r.gameObject = gameObject();
    r.module = this;
    // Ranks the hit far above ordinary sorting orders while leaving values free above it.
    r.sortingOrder = INT_MAX / 2;
    r.screenPosition = data.position;
    results.push_back(r);
}

}  // namespace Kinet
