/*
 * Answers static queries about the GPU, the machine and the operating system. Graphics queries
 * that depend on the device give fixed null values until it is ready, so their answers can change
 * once it comes up. Hardware facts come from Linux calls and files read anew each time, with a
 * fallback when a source fails; the rest is passed on to Application.
 */
#include "kinet/system_info.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <thread>

#include "gpu.h"
#include "kinet/application.h"
#include "kinet/graphics.h"

namespace Kinet {
namespace {

bool HasDevice() { return gpu::Device::Get().Ready(); }

}  // namespace

const char* ToString(GraphicsDeviceType type) {
    return type == GraphicsDeviceType::OpenGLCore ? "OpenGLCore" : "Null";
}

std::string SystemInfo::graphicsDeviceName() { return HasDevice() ? Graphics::Info().renderer : "Null Device"; }
std::string SystemInfo::graphicsDeviceVendor() { return HasDevice() ? Graphics::Info().vendor : ""; }
std::string SystemInfo::graphicsDeviceVersion() {
    return HasDevice() ? "OpenGL " + Graphics::Info().version : "NULL 1.0 [1.0]";
}
GraphicsDeviceType SystemInfo::graphicsDeviceType() {
    return HasDevice() ? GraphicsDeviceType::OpenGLCore : GraphicsDeviceType::Null;
}
int SystemInfo::graphicsDeviceID() { return 0; }
int SystemInfo::graphicsDeviceVendorID() { return 0; }
int SystemInfo::graphicsMemorySize() { return 0; }
// Packs the OpenGL version into one number, so 4.5 gives 45; 0 means no device.
int SystemInfo::graphicsShaderLevel() {
    return HasDevice() ? Graphics::Info().major * 10 + Graphics::Info().minor : 0;
}
int SystemInfo::maxTextureSize() { return HasDevice() ? Graphics::Info().maxTextureSize : 0; }

const char* ToString(DeviceType type) {
    switch (type) {
        case DeviceType::Handheld: return "Handheld";
        case DeviceType::Console: return "Console";
        case DeviceType::Desktop: return "Desktop";
        default: return "Unknown";
    }
}

std::string SystemInfo::operatingSystem() { return Application::operatingSystem(); }

int SystemInfo::systemMemorySize() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    // totalram counts blocks of mem_unit bytes. Widening first keeps the product from wrapping
    // where unsigned long has 32 bits: 2097152 blocks of 4096 bytes give 8192 MiB.
    return static_cast<int>(static_cast<std::uint64_t>(info.totalram) * info.mem_unit / (1024 * 1024));
}

std::string SystemInfo::processorType() {
    std::ifstream in("/proc/cpuinfo");
    // The first matching line decides. A file that cannot be opened ends the loop at once and
    // gives "Unknown", while a match with nothing after its colon gives an empty string.
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("model name")) continue;
        auto colon = line.find(':');
        if (colon == std::string::npos) break;
        std::size_t start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return "Unknown";
}

// hardware_concurrency() may return 0 when the count is not known.
int SystemInfo::processorCount() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

std::string SystemInfo::deviceModel() { return Application::deviceModel(); }

std::string SystemInfo::deviceName() {
    char name[256] = {};
    // The last byte is held back from the call, so a name cut to fit still ends in a zero.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

DeviceType SystemInfo::deviceType() {
    RuntimePlatform p = Application::platform();
    return p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer ? DeviceType::Handheld : DeviceType::Desktop;
}

std::string SystemInfo::deviceUniqueIdentifier() {
    std::string id;
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        if (in && std::getline(in, id) && !id.empty()) break;
        id.clear();
    }
    if (id.empty()) return "n/a";
    // Two FNV-1a passes with different seeds: 32 hex digits that do not give the id away.
    auto fnv = [&](std::uint64_t h) {
        // Bytes are taken as unsigned, since a negative char would be sign-extended and flip the
        // upper bits of the hash.
        for (unsigned char c : "zorrin-device:" + id) {
            h ^= c;
            h *= 1099511628211ULL;
        }
        return h;
    };
    // Two zero-padded groups of 16 digits plus the terminator.
    char out[33];
    std::snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(fnv(14695981039346656037ULL)),
                  static_cast<unsigned long long>(fnv(1469598103934665603ULL)));
    return out;
}

}  // namespace Kinet
