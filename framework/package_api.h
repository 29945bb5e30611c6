#pragma once
// Contracts of everything the package container registers, starts and resolves.
#include <cstdint>
#include <optional>
#include <string>

#include "kinet/task.h"

namespace Terravel::GameServices {

enum class Status : std::int32_t { Idle = 0, Initializing = 1, Initialized = 2, InitializeFailed = 3 };
enum class InitResult : std::int32_t { Success = 0, Failure = 1 };

const char* ToString(Status status);

// The root of everything that can be resolved.
class IAPI {
public:
    virtual ~IAPI() = default;
    virtual void Init() = 0;
};

// A registrable package; Id is its key in the container.
class IPackageAPI : public virtual IAPI {
public:
    virtual bool AutoInit() const = 0;
    virtual bool Enable() const = 0;
    virtual std::string Id() const = 0;
};

// A package that extends a module. No PackageId makes it stand alone: it is
// registered and started like a module.
class IPackageExtension : public virtual IPackageAPI {
public:
    virtual std::optional<std::string> PackageId() const = 0;
};

class IStatus {
public:
    virtual ~IStatus() = default;
    virtual Status CurrentStatus() const = 0;
};

// A package's init task: completes on the main thread once its status is terminal.
class IAwaitInit {
public:
    virtual ~IAwaitInit() = default;
    virtual Kinet::Task<InitResult> InitTask() = 0;
};

// A platform service inside a module.
class IService {
public:
    virtual ~IService() = default;
    virtual bool Enable() const = 0;
    virtual void Init() = 0;
};

}  // namespace Terravel::GameServices
