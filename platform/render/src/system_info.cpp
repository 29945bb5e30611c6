#include "kinet/system_info.h"

#include "gpu.h"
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
int SystemInfo::graphicsShaderLevel() {
    return HasDevice() ? Graphics::Info().major * 10 + Graphics::Info().minor : 0;
}
int SystemInfo::maxTextureSize() { return HasDevice() ? Graphics::Info().maxTextureSize : 0; }

}  // namespace Kinet
