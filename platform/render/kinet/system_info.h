#pragma once
// The graphics facts of the device, read from the GL strings. Until the renderer has a GL
// context (headless runs that draw nothing) the device reads as the null device: name
// "Null Device", type "Null", no memory.
#include <string>

namespace Kinet {

enum class GraphicsDeviceType { Null = 4, OpenGLCore = 17 };
enum class DeviceType { Unknown = 0, Handheld = 1, Console = 2, Desktop = 3 };

// "Null", "OpenGLCore".
const char* ToString(GraphicsDeviceType type);
// "Unknown", "Handheld", "Console", "Desktop".
const char* ToString(DeviceType type);

class SystemInfo {
public:
    static std::string graphicsDeviceName();     // GL_RENDERER
    static std::string graphicsDeviceVendor();   // GL_VENDOR
    static std::string graphicsDeviceVersion();  // "OpenGL " + GL_VERSION
    static GraphicsDeviceType graphicsDeviceType();
    // The PCI ids are not in the GL strings: 0.
    static int graphicsDeviceID();
    static int graphicsDeviceVendorID();
    // Megabytes; a software renderer shares the system's memory and reports 0 here.
    static int graphicsMemorySize();
    // The GL version as a shader model: major × 10 + minor (45 for GL 4.5).
    static int graphicsShaderLevel();
    static int maxTextureSize();

    // The device, from the profile where it says (operating system, model, platform) and from
    // the machine otherwise.
    static std::string operatingSystem();
    static int systemMemorySize();  // megabytes
    static std::string processorType();
    static int processorCount();
    static std::string deviceModel();
    static std::string deviceName();  // the host name
    static DeviceType deviceType();   // Handheld for the mobile platforms, else Desktop
    // A stable hex text derived from the machine id (never the id itself); "n/a" without one.
    static std::string deviceUniqueIdentifier();
};

}  // namespace Kinet
