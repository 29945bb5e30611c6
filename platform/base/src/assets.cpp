/*
 * Maps text addresses to files below one asset root and loads them as bytes, text or handles. A
 * lookup goes through resolve(), which validates the address, takes the mutex, lets ensureBuilt()
 * fill the shared Catalog if it is stale, and checks that the file lies under the root. The
 * catalogue is built from a folder scan followed by an optional catalogue file, which can add
 * aliases and labels. SetRoot() and Refresh() just mark it stale, so the rebuild and its log
 * messages fall on the next lookup.
 */
#include "kinet/assets.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/json.h"
#include "kinet/filesystem.h"

namespace Kinet {
namespace fs = std::filesystem;
namespace {

struct Entry {
    std::string file;  // relative to the root, "/" separated
    std::set<std::string, std::less<>> labels;
};

// One instance per process, guarded by its mutex. The entries belong to builtRoot, not root, so
// file paths must be joined with builtRoot.
struct Catalog {
    std::mutex mutex;
    std::string root;  // empty: Application::AssetsPath()
    // Also true after a scan that found no folder or stopped early, so the same problem is not
    // logged again at each lookup.
    bool built = false;
    std::string builtRoot;
    std::map<std::string, Entry, std::less<>> entries;
};

// Allocated once and never freed, so it can still be used while static objects are being
// destroyed.
Catalog& catalog() {
    static Catalog* c = new Catalog();
    return *c;
}

std::string shown(std::string_view address) { return EscapeForLog(address); }

// Why the address is refused, or none.
std::optional<std::string> refusal(std::string_view address) {
    if (address.empty()) return "it is empty";
    if (address.find('\0') != std::string_view::npos) return "it contains a NUL character";
    if (address.find('\\') != std::string_view::npos) return "it contains a backslash";
    if (address.front() == '/') return "it is an absolute path";
    std::size_t start = 0;
    // The bound is inclusive to catch a trailing slash: for "a/" the first part is "a", start
    // becomes 2, which equals the size, and the second part is empty and refused. For "a" start
    // becomes 2, past the size of 1, and the loop ends.
    while (start <= address.size()) {
        const std::size_t end = std::min(address.find('/', start), address.size());
        const std::string_view part = address.substr(start, end - start);
        if (part.empty()) return "it has an empty path part";
        if (part == "..") return "it climbs out with \"..\"";
        if (part == ".") return "it has a \".\" path part";
        start = end + 1;
    }
    return std::nullopt;
}

// Throws AssetError if refusal() gives a reason. The address is quoted in escaped form, so a
// control character in it cannot split the message.
void validate(std::string_view address, const char* what) {
    if (const auto why = refusal(address)) {
        throw AssetError(std::string(what) + " \"" + shown(address) + "\" refused: " + *why);
    }
}

std::string rootOf(const Catalog& c) { return c.root.empty() ? Application::AssetsPath() : c.root; }

// Merges the catalogue file into the entries found by the scan. A missing file is normal and
// silent; one that cannot be parsed or has the wrong shape is ignored as a whole, while a bad
// entry costs just that entry.
void readCatalogFile(const fs::path& root, std::map<std::string, Entry, std::less<>>& entries) {
    const fs::path file = root / Assets::kCatalogFile;
    if (!FileSystem::FileExists(file.string())) return;
    nlohmann::json j;
    try {
        j = Json::Parse(FileSystem::ReadAllText(file.string(), FileSystem::kTextReadLimit));
    } catch (const std::exception& e) {
        Debug::LogError("Assets: ignoring " + file.string() + ": " + e.what());
        return;
    }
    if (!j.is_object() || !j.contains("entries") || !j["entries"].is_array()) {
        Debug::LogError("Assets: ignoring " + file.string() + ": expected an object with an \"entries\" array");
        return;
    }
    std::size_t index = 0;
    for (const auto& item : j["entries"]) {
        const std::string where = file.string() + " entry " + std::to_string(index++);
        try {
            if (!item.is_object() || !item.contains("address") || !item["address"].is_string()) {
                throw AssetError("needs a text \"address\"");
            }
            const std::string address = item["address"].get<std::string>();
            std::string target = address;
            if (item.contains("file")) {
                if (!item["file"].is_string()) throw AssetError("\"file\" must be a text");
                target = item["file"].get<std::string>();
            }
            validate(address, "address");
            validate(target, "file");
            Entry entry{target, {}};
            if (item.contains("labels")) {
                if (!item["labels"].is_array()) throw AssetError("\"labels\" must be an array of texts");
                for (const auto& label : item["labels"]) {
                    if (!label.is_string()) throw AssetError("\"labels\" must be an array of texts");
                    entry.labels.insert(label.get<std::string>());
                }
            }
            // emplace leaves an existing entry as it is. If the scan found "a.txt", an entry for
            // "a.txt" without "file" adds its labels, but one with file "b.txt" is skipped with an
            // error, so the address of a scanned file cannot be redirected.
            auto [it, inserted] = entries.emplace(address, entry);
            if (!inserted) {
                if (it->second.file != target) throw AssetError("address \"" + address + "\" names another file");
                it->second.labels.insert(entry.labels.begin(), entry.labels.end());
            }
        } catch (const std::exception& e) {
            Debug::LogError("Assets: skipping " + where + ": " + e.what());
        }
    }
}

// Caller holds the mutex.
void ensureBuilt(Catalog& c) {
    const std::string root = rootOf(c);
    // The root is compared as well, because without an explicit root it comes from
    // Application::AssetsPath(), and a changed answer there must also cause a rebuild.
    if (c.built && c.builtRoot == root) return;
    c.entries.clear();
    c.built = true;
    c.builtRoot = root;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        Debug::LogWarning("Assets: no assets folder at " + root);
        return;
    }
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A link to a file passes this test even if it points outside the root; resolve() rejects
        // that case through isInside().
        if (!it->is_regular_file(ec)) continue;
        const std::string rel = it->path().lexically_relative(root).generic_string();
        if (rel == Assets::kCatalogFile || refusal(rel)) continue;
        c.entries.emplace(rel, Entry{rel, {}});
    }
    if (ec) Debug::LogError("Assets: cannot list " + root + ": " + ec.message());
    readCatalogFile(root, c.entries);
}

// Follows symbolic links, then compares part by part rather than as text: "/data/assets2/x" is not
// inside "/data/assets", since "assets2" differs from "assets". A path that cannot be made
// canonical counts as outside.
bool isInside(const fs::path& path, const fs::path& root) {
    std::error_code ec;
    const fs::path realRoot = fs::weakly_canonical(root, ec);
    if (ec) return false;
    const fs::path realPath = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto r = realRoot.begin();
    auto p = realPath.begin();
    for (; r != realRoot.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == realPath.end() || *p != *r) return false;
    }
    return true;
}

std::string resolve(std::string_view address) {
    validate(address, "asset address");
    auto& c = catalog();
    std::lock_guard lock(c.mutex);
    ensureBuilt(c);
    const auto it = c.entries.find(address);
    if (it == c.entries.end()) throw AssetError("no asset at address \"" + shown(address) + "\"");
    const fs::path path = fs::path(c.builtRoot) / it->second.file;
    if (!isInside(path, c.builtRoot)) {
        throw AssetError("asset address \"" + shown(address) + "\" refused: its file lies outside the asset folder");
    }
    return path.string();
}

}  // namespace

void detail::LogAssetReleaseTwice(const std::string& name) {
    Debug::LogError("Assets: released a handle that is not valid: " + name);
}

void Assets::SetRoot(std::string root) {
    auto& c = catalog();
    std::lock_guard lock(c.mutex);
    c.root = std::move(root);
    c.built = false;
}

std::string Assets::Root() {
    auto& c = catalog();
    std::lock_guard lock(c.mutex);
    return rootOf(c);
}

// Needed after files change under the same root, since ensureBuilt() otherwise rescans only when
// the root differs.
void Assets::Refresh() {
    auto& c = catalog();
    std::lock_guard lock(c.mutex);
    c.built = false;
}

std::string Assets::ResolvePath(std::string_view address) { return resolve(address); }

void Assets::ValidateAddress(std::string_view address) { validate(address, "asset address"); }

// A catalogue entry is not enough: the file may have gone since the scan, or an entry may name one
// that was never there. Refused and unknown addresses give false.
bool Assets::Exists(std::string_view address) {
    try {
        return FileSystem::FileExists(resolve(address));
    } catch (const AssetError&) {
        return false;
    }
}

// The result follows the sorted order of the map. Labels come from the catalogue file alone, so
// without one it is empty.
std::vector<std::string> Assets::AddressesWithLabel(std::string_view label) {
    auto& c = catalog();
    std::lock_guard lock(c.mutex);
    ensureBuilt(c);
    std::vector<std::string> out;
    for (const auto& [address, entry] : c.entries) {
        if (entry.labels.find(label) != entry.labels.end()) out.push_back(address);
    }
    return out;
}

std::vector<std::string> Assets::AllAddresses() {
    auto& c = catalog();
    std::lock_guard lock(c.mutex);
    ensureBuilt(c);
    std::vector<std::string> out;
    out.reserve(c.entries.size());
    for (const auto& [address, entry] : c.entries) out.push_back(address);
    return out;
}

// A read failure is rethrown as AssetError to name the address the caller used. The catalogue
// mutex is already released when the file is read.
std::vector<std::uint8_t> Assets::LoadBytes(std::string_view address) {
    const std::string path = resolve(address);
    try {
        return FileSystem::ReadAllBytes(path, FileSystem::kTextReadLimit);
    } catch (const FileSystemError& e) {
        throw AssetError("cannot load asset \"" + shown(address) + "\": " + e.what());
    }
}

std::string Assets::LoadText(std::string_view address) {
    const auto bytes = LoadBytes(address);
    return std::string(bytes.begin(), bytes.end());
}

// Turns exceptions into a log line and a Failed handle, where LoadBytes() and LoadText() throw.
AssetHandle<TextAsset> Assets::Load(std::string_view address) {
    const std::string name(address);
    try {
        return AssetHandle<TextAsset>::Succeeded(name, TextAsset{name, LoadBytes(address)});
    } catch (const std::exception& e) {
        Debug::LogError(std::string("Assets: ") + e.what());
        return AssetHandle<TextAsset>::Failed(name, e.what());
    }
}

AssetHandle<std::vector<TextAsset>> Assets::LoadAllWithLabel(std::string_view label) {
    const std::string name = "label " + std::string(label);
    std::vector<TextAsset> assets;
    try {
        // All or nothing: the first asset that fails discards those already read, while an unknown
        // label succeeds with an empty list. AddressesWithLabel() has released the mutex before
        // LoadBytes() takes it again, as std::mutex cannot be locked twice by one thread.
        for (const auto& address : AddressesWithLabel(label)) assets.push_back(TextAsset{address, LoadBytes(address)});
    } catch (const std::exception& e) {
        Debug::LogError(std::string("Assets: ") + e.what());
        return AssetHandle<std::vector<TextAsset>>::Failed(name, e.what());
    }
    return AssetHandle<std::vector<TextAsset>>::Succeeded(name, std::move(assets));
}

}  // namespace Kinet
