// archivetool: reads and writes the game's archives in a persistent data folder,
// through the same code the game uses (JSON object archives and preference files).
//
//   archivetool --root DIR object-put NAME JSON | object-get NAME | object-stress NAME --count N
//     (object-put and object-get take --binary for the binary kind, "ObjectFiles/NAME.bin")
//   archivetool --root DIR prefs-set NAME KEY TYPE VALUE | prefs-get NAME KEY | prefs-dump NAME
//   archivetool --root DIR prefs-stress NAME --count N --keys K
//
// Exit status: 0 success; 1 nothing stored, a failed write, or prefs-dump of a damaged file; 2 bad
// command line or input (also an object archive that cannot be read). The read commands
// (object-get, prefs-get, prefs-dump) change nothing on disk.
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "kinet/application.h"
#include "kinet/host.h"
#include "kinet/thread.h"
#include "kinet/threads.h"
#include "kinet/filesystem.h"
#include "kinet/json.h"
#include "persistence/archive/archives.h"
#include "persistence/archive/basic_object_archive.h"
#include "persistence/archive/paths.h"
#include "tools/cli/options.h"

namespace {

using namespace Terravel::Archive;

// Bad input: reported and exit 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs frames until the task is done, letting the worker pool finish in between.
template <typename T>
T Await(const Kinet::Task<T>& task) {
    Kinet::Host::RunUntilSettled([&] { return task.IsCompleted(); }, std::numeric_limits<int>::max());
    return task.Result();
}

template <typename N>
N ParseNumber(const std::string& text, const char* what) {
    N value{};
    const char* end = text.data() + text.size();
    auto res = std::from_chars(text.data(), end, value);
    if (text.empty() || res.ec != std::errc() || res.ptr != end) {
        throw UsageError("'" + text + "' is not a valid " + what);
    }
    return value;
}

ByteArray ParseHex(const std::string& text) {
    if (text.size() % 2 != 0) throw UsageError("'" + text + "' is not hex: odd number of digits");
    auto digit = [&text](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw UsageError("'" + text + "' is not hex");
    };
    ByteArray out;
    for (std::size_t i = 0; i < text.size(); i += 2) out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    return out;
}

// The longest name whose files (name + ".json" + ".tmp", and the temporary sibling an atomic write
// adds) still fit the file system's 255-byte file names.
constexpr std::size_t kMaxNameLength = 200;

// A name the game would use as it is: the archive name rule's refusals with its message, and a
// name the rule would rewrite ("a/b" reads as "b", "x.json" as "x") refused too.
std::string CheckedName(const std::string& name) {
    std::string parsed;
    if (!TryArchiveNameOf(name, parsed)) throw UsageError("Invalidated archive name :" + name);
    if (parsed != name)
        throw UsageError("Invalidated archive name :" + name + " (an archive name has no folder and no extension; the game would read it as \"" +
                         parsed + "\")");
    if (name.size() > kMaxNameLength)
        throw UsageError("name too long: " + std::to_string(name.size()) + " characters, at most " +
                         std::to_string(kMaxNameLength));
    return name;
}

// Dump lines stay one line each and "key = value" splits one way: backslash, control characters
// and "=" are escaped.
std::string Escaped(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == '=') out += "\\=";
        else if (c < 0x20 || c == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else out += ch;
    }
    return out;
}

// Reading must not create the folder a mistyped --root names.
void RequireRootFolder(const std::string& root) {
    if (!std::filesystem::is_directory(root)) throw UsageError("--root " + root + ": no such folder");
}

std::shared_ptr<IObjectArchive<nlohmann::json>> OpenObject(const std::string& name, bool binary = false) {
    if (binary) return Archives::GetArchive<IBinaryArchive<nlohmann::json>, nlohmann::json>(CheckedName(name));
    return Archives::GetJsonArchive<nlohmann::json>(CheckedName(name));
}

std::shared_ptr<PreferenceArchive> OpenPrefs(const std::string& name) {
    return std::dynamic_pointer_cast<PreferenceArchive>(Archives::GetArchive<IPreferenceArchive>(CheckedName(name)));
}

int ObjectPut(const std::string& name, const std::string& text, bool binary) {
    nlohmann::json value;
    try {
        value = Kinet::Json::Parse(text);
    } catch (const std::exception& e) {
        throw UsageError(std::string("the value is not a JSON document: ") + e.what());
    }
    auto archive = OpenObject(name, binary);
    archive->SetValue(std::move(value));
    Await(archive->Save());
    return 0;
}

// Reads as loading does (the main file when it reads, else its backup), but only reads: loading
// itself also restores or deletes the backup.
int ObjectGet(const std::string& root, const std::string& name, bool binary) {
    CheckedName(name);
    RequireRootFolder(root);
    const std::string main = JoinPath(ArchiveFolder(kObjectFilesFolder), name + (binary ? ".bin" : ".json"));
    std::string problems;
    for (const std::string& file : {main, main + kBackupSuffix}) {
        if (!Kinet::FileSystem::FileExists(file)) continue;
        try {
            const nlohmann::json value =
                binary ? Kinet::Json::ParseCbor(Kinet::FileSystem::ReadAllBytes(file, Kinet::Json::kDefaultMaxBytes))
                       : Kinet::Json::Parse(Kinet::FileSystem::ReadAllText(file, Kinet::Json::kDefaultMaxBytes));
            std::cout << value.dump() << "\n";
            return 0;
        } catch (const std::exception& e) {
            problems += "\narchivetool: " + file + " is damaged: " + e.what();
        }
    }
    if (!problems.empty()) {
        std::cerr << "archivetool: the archive " << name << " cannot be read" << problems << "\n";
        return Zorrin::Cli::kExitBadInput;
    }
    std::cerr << "archivetool: the archive " << name << " holds nothing\n";
    return 1;
}

int ObjectStress(const std::string& name, long long count) {
    auto archive = OpenObject(name);
    const std::string padding(256, '.');
    for (long long i = 1; i <= count; ++i) {
        archive->SetValue(nlohmann::json{{"n", i}, {"pad", padding}});
        Await(archive->Save());
        std::printf("saved %lld\n", i);
        std::fflush(stdout);
    }
    return 0;
}

std::string DamageText(const PreferenceArchive::Readout& read) {
    return read.file + " is damaged from byte " + std::to_string(read.damageOffset) + " (" + read.damage + ")";
}

int PrefsSet(const std::string& name, const std::string& key, const std::string& type, const std::string& text) {
    CheckedName(name);
    // Loading keeps the records before the damage and the next write drops the rest: say so.
    if (const auto read = PreferenceArchive::ReadPreferenceOnly(name); read.damaged)
        std::cerr << "archivetool: warning: " << DamageText(read) << "; the records from there on are dropped\n";
    auto archive = OpenPrefs(name);
    try {
        if (type == "int") {
            archive->SetValue<std::int32_t>(key, ParseNumber<std::int32_t>(text, "int"));
        } else if (type == "long") {
            archive->SetValue<std::int64_t>(key, ParseNumber<std::int64_t>(text, "long"));
        } else if (type == "float") {
            archive->SetValue<float>(key, ParseNumber<float>(text, "float"));
        } else if (type == "double") {
            archive->SetValue<double>(key, ParseNumber<double>(text, "double"));
        } else if (type == "bool") {
            if (text != "true" && text != "false" && text != "1" && text != "0")
                throw UsageError("'" + text + "' is not a valid bool (true, false, 1, 0)");
            archive->SetValue<bool>(key, text == "true" || text == "1");
        } else if (type == "string") {
            archive->SetValue<std::string>(key, text);
        } else if (type == "bytes") {
            archive->SetValue<ByteArray>(key, ParseHex(text));
        } else {
            throw UsageError("unknown type '" + type + "' (int, long, float, double, bool, string, bytes)");
        }
    } catch (const ArgumentError& e) {
        throw UsageError(e.what());  // another type than the key's, a value too long
    }
    Await(archive->WaitForCompletion());
    return 0;
}

int PrefsGet(const std::string& root, const std::string& name, const std::string& key) {
    CheckedName(name);
    RequireRootFolder(root);
    const auto read = PreferenceArchive::ReadPreferenceOnly(name);
    if (read.damaged) std::cerr << "archivetool: warning: " << DamageText(read) << "\n";
    for (const auto& [k, v] : read.entries) {
        if (k == key) {
            std::cout << FormatPrefData(v) << "\n";
            return 0;
        }
    }
    std::cerr << "archivetool: the archive " << name << " has no key " << Escaped(key) << "\n";
    return 1;
}

int PrefsDump(const std::string& root, const std::string& name) {
    CheckedName(name);
    RequireRootFolder(root);
    const auto read = PreferenceArchive::ReadPreferenceOnly(name);
    for (const auto& [k, v] : read.entries) std::cout << Escaped(k) << " = " << Escaped(FormatPrefData(v)) << "\n";
    if (read.damaged) {
        std::cerr << "archivetool: " << DamageText(read) << "; the keys above come from before it\n";
        return 1;
    }
    return 0;
}

int PrefsStress(const std::string& name, long long count, long long keys) {
    auto archive = OpenPrefs(name);
    for (long long i = 1; i <= count; ++i) {
        std::string key = "k";
        key += std::to_string(i % keys);  // (not "k" + ...: g++ 12 -O3 warns falsely on it)
        archive->SetLong(key, i);
        Await(archive->WaitForCompletion());
        std::printf("synced %lld\n", i);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Reads and writes the game's archives in a persistent data folder."};
    app.require_subcommand(1);
    app.fallthrough();
    std::string root;
    const char* const kRootHelp = "The persistent data folder (required; before or after the command)";
    app.add_option("--root", root, kRootHelp);

    std::string name, key, type, value, json;
    long long count = 0, keys = 1;
    bool binary = false;
    std::function<int()> run;
    const char* const kNameHelp = "Archive name: a plain name, no folder and no extension";

    // Each command also takes --root, so that its own help shows it.
    auto command = [&](const char* commandName, const char* description) {
        auto* sub = app.add_subcommand(commandName, description);
        sub->add_option("--root", root, kRootHelp);
        sub->add_option("NAME", name, kNameHelp)->required();
        return sub;
    };

    auto* objectPut = command("object-put", "Store a JSON document in a JSON object archive");
    objectPut->add_option("JSON", json, "The document, as JSON text (at most 256 levels deep)")->required();
    objectPut->add_flag("--binary", binary, "The binary kind (CBOR) instead of JSON");
    objectPut->callback([&] { run = [&] { return ObjectPut(name, json, binary); }; });

    auto* objectGet = command("object-get", "Print the JSON an object archive holds (changes nothing on disk)");
    objectGet->add_flag("--binary", binary, "The binary kind (CBOR) instead of JSON");
    objectGet->callback([&] { run = [&] { return ObjectGet(root, name, binary); }; });

    auto* objectStress = command("object-stress", "Save {\"n\":i} for i = 1..N, printing each saved i");
    Zorrin::Cli::AddInteger(objectStress, "--count", count, 1LL, 1000000000LL, "N")->required();
    objectStress->callback([&] { run = [&] { return ObjectStress(name, count); }; });

    auto* prefsSet = command("prefs-set", "Set a key of a preference archive");
    prefsSet->add_option("KEY", key, "The key")->required();
    prefsSet->add_option("TYPE", type, "int, long, float, double, bool, string or bytes (hex)")->required();
    prefsSet->add_option("VALUE", value, "The value, written as its type reads")->required();
    prefsSet->callback([&] { run = [&] { return PrefsSet(name, key, type, value); }; });

    auto* prefsGet = command("prefs-get", "Print the value of a key (changes nothing on disk)");
    prefsGet->add_option("KEY", key, "The key")->required();
    prefsGet->callback([&] { run = [&] { return PrefsGet(root, name, key); }; });

    auto* prefsDump = command("prefs-dump",
                              "Print every key as 'key = value', with \\, line breaks and = escaped (changes nothing "
                              "on disk); exit 1 when the file is damaged");
    prefsDump->callback([&] { run = [&] { return PrefsDump(root, name); }; });

    auto* prefsStress = command("prefs-stress", "Set k{i mod K} = i for i = 1..N, printing each synced i");
    Zorrin::Cli::AddInteger(prefsStress, "--count", count, 1LL, 1000000000LL, "N")->required();
    Zorrin::Cli::AddInteger(prefsStress, "--keys", keys, 1LL, 1000000LL, "K")->required();
    prefsStress->callback([&] { run = [&] { return PrefsStress(name, count, keys); }; });

    if (const auto status = Zorrin::Cli::Parse(app, argc, argv, "archivetool")) return *status;

    try {
        if (root.empty()) throw UsageError("--root must name a folder");
        Kinet::Application::SetPersistentDataPath(root);
        Kinet::Host::Boot();
        return run();
    } catch (const UsageError& e) {
        std::cerr << "archivetool: " << e.what() << "\n";
        return Zorrin::Cli::kExitBadInput;
    } catch (const std::exception& e) {
        std::cerr << "archivetool: " << e.what() << "\n";
        return Zorrin::Cli::kExitFailed;
    }
}
