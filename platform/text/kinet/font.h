#pragma once
// Fonts: the ".font" asset (a primary file and its fallback chain), the font files found by
// name in the system font folders, and the loaded faces that shaping and the atlas share.
//
// A ".font" asset is JSON:
//   {"name": "Default",
//    "primary": {"file": "NotoSans-Regular.ttf", "bold": "NotoSans-Bold.ttf", "package": "fonts-noto-core"},
//    "fallback": [{"file": "NotoSansCJK-Regular.ttc", "package": "fonts-noto-cjk", "face": 0,
//                  "faceByLanguage": {"ja": 0, "ko": 1, "zh-Hant": 3}}, ...]}
// "bold" names the family's bold file (optional: without one bold is emboldened); "face" is the
// face index inside a collection; "faceByLanguage" picks another index for a language tag.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Kinet {

class TextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folders font files are looked up in, by file name, searched recursively.
class FontFolders {
public:
    // /usr/share/fonts, /usr/local/share/fonts, ~/.local/share/fonts, ~/.fonts.
    static std::vector<std::string> System();
    // The full path of the first file of that name under the folders; "" when there is none.
    static std::string Find(std::string_view fileName, const std::vector<std::string>& folders);
};

struct FontFileSpec {
    std::string file;
    std::string boldFile;
    std::string package;  // the Debian package that ships the file
    int face = 0;
    std::map<std::string, int> faceByLanguage;

    // The face index for a BCP 47 language tag: the exact tag, then its language subtag.
    int FaceFor(std::string_view language) const;
};

struct FontAssetData {
    std::string name;
    FontFileSpec primary;
    std::vector<FontFileSpec> fallback;

    // Throws TextError naming the origin for malformed JSON or a missing "file".
    static FontAssetData Parse(std::string_view json, std::string_view origin);
};

// One face of one font file, opened for shaping and for rasterising.
// Faces are used on the main thread (FreeType faces are not thread-safe).
class FontFace {
public:
    // Throws TextError when the file cannot be opened or has no such face.
    FontFace(const std::string& path, int index);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    int Id() const { return id_; }  // unique in the process; keys the glyph atlas
    const std::string& Path() const { return path_; }
    const std::string& FileName() const { return fileName_; }
    int Index() const { return index_; }
    bool IsCollection() const { return faceCount_ > 1; }
    const std::string& FamilyName() const { return family_; }

    bool HasGlyph(char32_t codePoint) const;
    unsigned GlyphIndex(char32_t codePoint) const;  // 0 (the missing-glyph box) when absent
    int UnitsPerEm() const { return unitsPerEm_; }
    // Vertical metrics as fractions of the em (descender negative).
    float Ascender() const { return ascender_; }
    float Descender() const { return descender_; }
    float LineGap() const { return lineGap_; }

    struct Native;
    Native& native() const { return *native_; }

private:
    int id_;
    std::string path_;
    std::string fileName_;
    std::string family_;
    int index_;
    int faceCount_ = 1;
    int unitsPerEm_ = 1000;
    float ascender_ = 0.8f;
    float descender_ = -0.2f;
    float lineGap_ = 0.0f;
    std::unique_ptr<Native> native_;
};

// A loaded font asset: every file resolved at load, faces opened when first needed. Faces live
// as long as their font (layouts keep theirs). Main thread only, as layouts are.
class Font {
public:
    // The asset at this address in the asset catalogue; throws TextError (or AssetError).
    static std::shared_ptr<Font> Load(std::string_view address,
                                      const std::vector<std::string>& folders = FontFolders::System());
    // Every file must exist: a missing one is a TextError naming the file and its package.
    static std::shared_ptr<Font> FromData(FontAssetData data,
                                          const std::vector<std::string>& folders = FontFolders::System());

    const std::string& Name() const { return data_.name; }
    const FontAssetData& Data() const { return data_; }

    // The chain for a language, primary first; with bold, each family's bold face where it
    // has one (SyntheticBold tells the faces that must be emboldened instead).
    const std::vector<FontFace*>& Chain(std::string_view language, bool bold);
    FontFace& Primary(std::string_view language, bool bold) { return *Chain(language, bold).front(); }
    bool SyntheticBold(const FontFace& face, bool bold) const;

    // Logs "Text: no font has U+XXXX" the first time a code point is reported.
    void ReportMissing(char32_t codePoint);

private:
    Font(FontAssetData data, std::vector<std::string> paths, std::vector<std::string> boldPaths);
    FontFace* Open(const std::string& path, int index);

    FontAssetData data_;
    std::vector<std::string> paths_;      // per chain entry
    std::vector<std::string> boldPaths_;  // per chain entry, "" without a bold file
    std::map<std::pair<std::string, int>, std::unique_ptr<FontFace>> faces_;
    std::map<std::pair<std::string, bool>, std::vector<FontFace*>> chains_;
    std::set<const FontFace*> boldFaces_;  // faces opened from a family's bold file
    std::mutex missingMutex_;
    std::set<char32_t> missingReported_;
};

}  // namespace Kinet
