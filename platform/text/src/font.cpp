/*
 * Turns a font asset's JSON into file specs, finds the named files in the font folders and opens
 * their faces with FreeType and HarfBuzz. Loading runs from Parse to FromData, which resolves all
 * paths, then to Chain, which picks one face per file for a language and weight. Open keeps one
 * FontFace for each path and index, so chains share faces through bare pointers that the Font's
 * own map keeps alive.
 */
#include "kinet/font.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "font_native.h"
#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/json.h"

namespace Kinet {

namespace fs = std::filesystem;

// The library is never shut down, so a face destroyed during exit can still be closed. A throw in
// the initialiser leaves the static unset, and the next call tries again.
FT_Library FreeTypeLibrary() {
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) throw TextError("Text: FreeType could not start");
        return lib;
    }();
    return library;
}

std::vector<std::string> FontFolders::System() {
    std::vector<std::string> folders = {"/usr/share/fonts", "/usr/local/share/fonts"};
    if (const char* home = std::getenv("HOME"); home && *home) {
        folders.push_back(std::string(home) + "/.local/share/fonts");
        folders.push_back(std::string(home) + "/.fonts");
    }
    return folders;
}

// Folders are tried in the order given, so an earlier one wins when two hold the same name; inside
// one folder the walk order is the file system's. Case counts in the name.
std::string FontFolders::Find(std::string_view fileName, const std::vector<std::string>& folders) {
    // A name is a plain file name: anything with a folder part could point outside the folders.
    if (fileName.empty() || fileName.find('/') != std::string_view::npos || fileName == "." || fileName == "..")
        return {};
    for (const auto& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            if (it->path().filename() == fileName && it->is_regular_file(ec)) return it->path().string();
        }
    }
    return {};
}

// Tags compare by exact spelling, so "zh-hant" does not match a "zh-Hant" key. With {"ko": 1} and
// face 0, "ko-KR" is cut to "ko" and gives 1, while "en" has no dash to cut and gives 0.
int FontFileSpec::FaceFor(std::string_view language) const {
    if (auto it = faceByLanguage.find(std::string(language)); it != faceByLanguage.end()) return it->second;
    // "zh-Hant-TW" → "zh-Hant" → "zh".
    std::string tag(language);
    while (true) {
        const auto dash = tag.rfind('-');
        if (dash == std::string::npos) break;
        tag.resize(dash);
        if (auto it = faceByLanguage.find(tag); it != faceByLanguage.end()) return it->second;
    }
    return face;
}

namespace {

FontFileSpec parseSpec(const nlohmann::json& j, std::string_view origin, const std::string& where) {
    if (!j.is_object()) throw TextError(std::string(origin) + ": " + where + " must be an object");
    FontFileSpec spec;
    // A missing optional key reads as an empty string, but a value of another type throws even
    // when the key is optional.
    auto text = [&](const char* key, bool required) {
        auto it = j.find(key);
        if (it == j.end()) {
            if (required) throw TextError(std::string(origin) + ": " + where + " has no \"" + key + "\"");
            return std::string();
        }
        if (!it->is_string()) throw TextError(std::string(origin) + ": " + where + "." + key + " must be a string");
        return it->get<std::string>();
    };
    spec.file = text("file", true);
    spec.boldFile = text("bold", false);
    spec.package = text("package", false);
    if (auto it = j.find("face"); it != j.end()) {
        // FreeType takes a negative index as a query about the file rather than a face to open, so
        // it is refused here.
        if (!it->is_number_integer() || it->get<int>() < 0)
            throw TextError(std::string(origin) + ": " + where + ".face must be a face index");
        spec.face = it->get<int>();
    }
    if (auto it = j.find("faceByLanguage"); it != j.end()) {
        if (!it->is_object()) throw TextError(std::string(origin) + ": " + where + ".faceByLanguage must be an object");
        for (const auto& [tag, index] : it->items()) {
            if (!index.is_number_integer() || index.get<int>() < 0)
                throw TextError(std::string(origin) + ": " + where + ".faceByLanguage." + tag + " must be a face index");
            spec.faceByLanguage[tag] = index.get<int>();
        }
    }
    return spec;
}

std::string hex(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

// Ids start at 1, so a default GlyphKey, whose face is 0, names no opened face. They are not
// reused, which keeps a destroyed face's atlas glyphs from passing for a newer face's.
std::atomic<int> g_nextFaceId{1};

}  // namespace

FontAssetData FontAssetData::Parse(std::string_view json, std::string_view origin) {
    // A font asset names a handful of files: anything near the limit is not one.
    constexpr std::size_t kMaxBytes = 64 * 1024;
    nlohmann::json j;
    try {
        j = Json::Parse(json, 16, kMaxBytes);
    } catch (const Json::Error& e) {
        throw TextError(std::string(origin) + ": not a font asset: " + e.what());
    }
    if (!j.is_object()) throw TextError(std::string(origin) + ": a font asset is a JSON object");
    FontAssetData data;
    if (auto it = j.find("name"); it != j.end() && it->is_string()) data.name = it->get<std::string>();
    auto primary = j.find("primary");
    if (primary == j.end()) throw TextError(std::string(origin) + ": font asset has no \"primary\"");
    data.primary = parseSpec(*primary, origin, "primary");
    if (auto it = j.find("fallback"); it != j.end()) {
        if (!it->is_array()) throw TextError(std::string(origin) + ": \"fallback\" must be a list");
        for (std::size_t i = 0; i < it->size(); ++i)
            data.fallback.push_back(parseSpec((*it)[i], origin, "fallback[" + std::to_string(i) + "]"));
    }
    // A "name" that is not a string was passed over without an error and ends up here too. The
    // origin "Fonts/Default.font" gives "Default".
    if (data.name.empty()) data.name = fs::path(std::string(origin)).stem().string();
    return data;
}

FontFace::FontFace(const std::string& path, int index)
    : id_(g_nextFaceId++), path_(path), fileName_(fs::path(path).filename().string()), index_(index),
      native_(std::make_unique<Native>()) {
    if (FT_New_Face(FreeTypeLibrary(), path.c_str(), index, &native_->ft) != 0)
        throw TextError("Text: cannot open font " + path + " face " + std::to_string(index));
    faceCount_ = static_cast<int>(native_->ft->num_faces);
    if (native_->ft->family_name) family_ = native_->ft->family_name;
    hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
    native_->hbFace = hb_face_create(blob, static_cast<unsigned>(index));
    // The face holds its own reference to the blob, so this drops only the local one.
    hb_blob_destroy(blob);
    native_->hbFont = hb_font_create(native_->hbFace);
    unitsPerEm_ = static_cast<int>(hb_face_get_upem(native_->hbFace));
    if (unitsPerEm_ <= 0) unitsPerEm_ = 1000;
    // With the scale set to the em, HarfBuzz reports font units, so the divisions below give
    // fractions of the em: 800 units of 1000 become 0.8. A font without horizontal extents keeps
    // the fields' defaults.
    hb_font_set_scale(native_->hbFont, unitsPerEm_, unitsPerEm_);
    hb_font_extents_t extents{};
    if (hb_font_get_h_extents(native_->hbFont, &extents)) {
        ascender_ = static_cast<float>(extents.ascender) / static_cast<float>(unitsPerEm_);
        descender_ = static_cast<float>(extents.descender) / static_cast<float>(unitsPerEm_);
        lineGap_ = static_cast<float>(extents.line_gap) / static_cast<float>(unitsPerEm_);
    }
}

FontFace::~FontFace() {
    hb_font_destroy(native_->hbFont);
    hb_face_destroy(native_->hbFace);
    if (native_->ft) FT_Done_Face(native_->ft);
}

bool FontFace::HasGlyph(char32_t codePoint) const { return GlyphIndex(codePoint) != 0; }

unsigned FontFace::GlyphIndex(char32_t codePoint) const {
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(native_->hbFont, codePoint, &glyph) ? glyph : 0;
}

std::shared_ptr<Font> Font::Load(std::string_view address, const std::vector<std::string>& folders) {
    return FromData(FontAssetData::Parse(Assets::LoadText(address), address), folders);
}

std::shared_ptr<Font> Font::FromData(FontAssetData data, const std::vector<std::string>& folders) {
    // These pointers look into data, so it may be moved only after the loop that reads them. Chain
    // counts on this order, primary then fallbacks.
    std::vector<const FontFileSpec*> specs = {&data.primary};
    for (const auto& f : data.fallback) specs.push_back(&f);
    std::vector<std::string> paths, boldPaths;
    auto find = [&](const std::string& file, const FontFileSpec& spec) {
        std::string path = FontFolders::Find(file, folders);
        if (path.empty()) {
            std::string where;
            for (const auto& f : folders) where += (where.empty() ? "" : ", ") + f;
            throw TextError("Text: font file " + file + " of font " + data.name + " is not in " + where +
                            (spec.package.empty() ? std::string() : " (install the package " + spec.package + ")"));
        }
        return path;
    };
    for (const FontFileSpec* spec : specs) {
        paths.push_back(find(spec->file, *spec));
        // The empty entry keeps this list in step with paths. A bold file that is named but not
        // found fails the load.
        boldPaths.push_back(spec->boldFile.empty() ? std::string() : find(spec->boldFile, *spec));
    }
    std::shared_ptr<Font> font(new Font(std::move(data), std::move(paths), std::move(boldPaths)));
    font->Chain("", false);  // the default faces open now, so a broken file fails at start-up
    return font;
}

Font::Font(FontAssetData data, std::vector<std::string> paths, std::vector<std::string> boldPaths)
    : data_(std::move(data)), paths_(std::move(paths)), boldPaths_(std::move(boldPaths)) {}

// The map owns each face through a pointer, so its address holds as more are added. If the
// constructor throws, nothing is stored and a later call tries again.
FontFace* Font::Open(const std::string& path, int index) {
    auto key = std::make_pair(path, index);
    auto it = faces_.find(key);
    if (it == faces_.end()) it = faces_.emplace(key, std::make_unique<FontFace>(path, index)).first;
    return it->second.get();
}

// Each language and weight is built once and kept. Map nodes do not move, so a returned reference
// stays valid when later calls add chains.
const std::vector<FontFace*>& Font::Chain(std::string_view language, bool bold) {
    auto key = std::make_pair(std::string(language), bold);
    if (auto it = chains_.find(key); it != chains_.end()) return it->second;
    std::vector<FontFace*> chain;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        const FontFileSpec& spec = i == 0 ? data_.primary : data_.fallback[i - 1];
        // One index serves both files, so a bold collection must order its faces as the regular
        // one does.
        const int index = spec.FaceFor(language);
        if (bold && !boldPaths_[i].empty()) {
            FontFace* face = Open(boldPaths_[i], index);
            boldFaces_.insert(face);
            chain.push_back(face);
        } else {
            chain.push_back(Open(paths_[i], index));
        }
    }
    return chains_.emplace(key, std::move(chain)).first->second;
}

// A face counts as bold only once Chain has opened it from a bold file, so ask after building the
// bold chain.
bool Font::SyntheticBold(const FontFace& face, bool bold) const { return bold && !boldFaces_.count(&face); }

void Font::ReportMissing(char32_t codePoint) {
    {
        // The insert tells a first report from a repeat. The lock ends before the logging, so the
        // logger runs without it held.
        std::lock_guard lock(missingMutex_);
        if (!missingReported_.insert(codePoint).second) return;
    }
    Debug::LogWarning("Text: no font has " + hex(codePoint));
}

}  // namespace Kinet
