// archivetool: reads and writes the game's archives in a persistent data folder,
// through the same code the game uses (JSON object archives and preference files).
//
//   archivetool --root DIR object-put NAME JSON | object-get NAME | object-stress NAME --count N
//     (object-put and object-get take --binary for the binary kind, "ObjectFiles/NAME.bin")
//   archivetool --root DIR prefs-set NAME KEY TYPE VALUE | prefs-get NAME KEY | prefs-dump NAME
//   archivetool --root DIR prefs-stress NAME --count N --keys K
//
// Exit status: 0 success, 1 nothing stored or a failed write, 2 bad input.
#include <charconv>
#include <cstdio>
#include <exception>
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
#include "persistence/archive/archives.h"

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

std::string CheckedName(const std::string& name) {
    std::string parsed;
    if (!TryArchiveNameOf(name, parsed)) throw UsageError("Invalidated archive name :" + name);
    return name;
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
        value = nlohmann::json::parse(text);
    } catch (const std::exception& e) {
        throw UsageError(std::string("the value is not a JSON document: ") + e.what());
    }
    auto archive = OpenObject(name, binary);
    archive->SetValue(std::move(value));
    Await(archive->Save());
    return 0;
}

int ObjectGet(const std::string& name, bool binary) {
    auto value = OpenObject(name, binary)->Value();
    if (!value) {
        std::cerr << "archivetool: the archive " << name << " holds nothing\n";
        return 1;
    }
    std::cout << value->dump() << "\n";
    return 0;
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

int PrefsSet(const std::string& name, const std::string& key, const std::string& type, const std::string& text) {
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

int PrefsGet(const std::string& name, const std::string& key) {
    for (const auto& [k, v] : PreferenceArchive::LoadPreferenceOnly(CheckedName(name))) {
        if (k == key) {
            std::cout << FormatPrefData(v) << "\n";
            return 0;
        }
    }
    std::cerr << "archivetool: the archive " << name << " has no key " << key << "\n";
    return 1;
}

int PrefsDump(const std::string& name) {
    for (const auto& [k, v] : PreferenceArchive::LoadPreferenceOnly(CheckedName(name))) {
        std::cout << k << " = " << FormatPrefData(v) << "\n";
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
    app.add_option("--root", root, "The persistent data folder")->required();

    std::string name, key, type, value, json;
    long long count = 0, keys = 1;
    bool binary = false;
    std::function<int()> run;

    auto* objectPut = app.add_subcommand("object-put", "Store a JSON document in a JSON object archive");
    objectPut->add_option("NAME", name)->required();
    objectPut->add_option("JSON", json)->required();
    objectPut->add_flag("--binary", binary, "The binary kind (CBOR) instead of JSON");
    objectPut->callback([&] { run = [&] { return ObjectPut(name, json, binary); }; });

    auto* objectGet = app.add_subcommand("object-get", "Print the JSON an object archive holds");
    objectGet->add_option("NAME", name)->required();
    objectGet->add_flag("--binary", binary, "The binary kind (CBOR) instead of JSON");
    objectGet->callback([&] { run = [&] { return ObjectGet(name, binary); }; });

    auto* objectStress = app.add_subcommand("object-stress", "Save {\"n\":i} for i = 1..N, printing each saved i");
    objectStress->add_option("NAME", name)->required();
    objectStress->add_option("--count", count)->required()->check(CLI::PositiveNumber);
    objectStress->callback([&] { run = [&] { return ObjectStress(name, count); }; });

    auto* prefsSet = app.add_subcommand("prefs-set", "Set a key of a preference archive");
    prefsSet->add_option("NAME", name)->required();
    prefsSet->add_option("KEY", key)->required();
    prefsSet->add_option("TYPE", type, "int, long, float, double, bool, string or bytes (hex)")->required();
    prefsSet->add_option("VALUE", value)->required();
    prefsSet->callback([&] { run = [&] { return PrefsSet(name, key, type, value); }; });

    auto* prefsGet = app.add_subcommand("prefs-get", "Print the value of a key");
    prefsGet->add_option("NAME", name)->required();
    prefsGet->add_option("KEY", key)->required();
    prefsGet->callback([&] { run = [&] { return PrefsGet(name, key); }; });

    auto* prefsDump = app.add_subcommand("prefs-dump", "Print every key as 'key = value'");
    prefsDump->add_option("NAME", name)->required();
    prefsDump->callback([&] { run = [&] { return PrefsDump(name); }; });

    auto* prefsStress = app.add_subcommand("prefs-stress", "Set k{i mod K} = i for i = 1..N, printing each synced i");
    prefsStress->add_option("NAME", name)->required();
    prefsStress->add_option("--count", count)->required()->check(CLI::PositiveNumber);
    prefsStress->add_option("--keys", keys)->required()->check(CLI::PositiveNumber);
    prefsStress->callback([&] { run = [&] { return PrefsStress(name, count, keys); }; });

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }

    try {
        if (root.empty()) throw UsageError("--root must name a folder");
        Kinet::Application::SetPersistentDataPath(root);
        Kinet::Host::Boot();
        return run();
    } catch (const UsageError& e) {
        std::cerr << "archivetool: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "archivetool: " << e.what() << "\n";
        return 1;
    }
}
