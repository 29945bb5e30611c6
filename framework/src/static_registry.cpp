/*
 * Keeps two process-wide lists behind one mutex: static methods keyed by class and method name,
 * and package factories keyed by class name. Registering a key again replaces its entry in place,
 * so it keeps its original position in the order. Searches are linear and hand out copies, which
 * lets callers invoke the stored functions after the lock is released.
 */
#include "framework/static_registry.h"

#include <algorithm>
#include <mutex>

namespace Terravel::GameServices {
namespace {

struct MethodEntry {
    std::string className;
    std::string method;
    StaticMethod entry;
};

struct Registry {
    // Not recursive: code that holds it must not call another registry method.
    std::mutex mutex;
    std::vector<MethodEntry> methods;
    std::vector<PackageInjectorEntry> packages;
};

Registry& registry() {
    // Built on first use, so registrations made from static initialisers in other source files
    // work in any initialisation order.
    static auto* r = new Registry();
    return *r;
}

}  // namespace

void StaticTypes::RegisterMethod(const std::string& className, const std::string& method,
                                 StaticMethod entry) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& m : r.methods) {
        if (m.className == className && m.method == method) {
            m.entry = std::move(entry);
            return;
        }
    }
    r.methods.push_back({className, method, std::move(entry)});
}

bool StaticTypes::HasClass(std::string_view className) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return std::any_of(r.methods.begin(), r.methods.end(),
                       [&](const MethodEntry& m) { return m.className == className; });
}

std::optional<StaticMethod> StaticTypes::FindMethod(std::string_view className,
                                                    std::string_view method) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& m : r.methods) {
        if (m.className == className && m.method == method) return m.entry;
    }
    return std::nullopt;
}

std::vector<StaticMethod> StaticTypes::MarkedMethods(Kinet::LoadHook hook) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<StaticMethod> out;
    for (const auto& m : r.methods) {
        // An entry without a mark holds an empty optional, which never equals a hook.
        if (m.entry.loadHookMark == hook) out.push_back(m.entry);
    }
    return out;
}

// Empties the methods only; the packages have their own reset.
void StaticTypes::ResetForTests() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.methods.clear();
}

void PackageInjectors::Register(PackageInjectorEntry entry) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& p : r.packages) {
        if (p.className == entry.className) {
            p = std::move(entry);
            return;
        }
    }
    r.packages.push_back(std::move(entry));
}

std::vector<PackageInjectorEntry> PackageInjectors::Sorted() {
    std::vector<PackageInjectorEntry> out;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        out = r.packages;
    }
    // Sorts the copy outside the lock, leaving the registry in registration order. A, B and C
    // registered with orders 5, 0 and 5 come out as B, A, C.
    std::stable_sort(out.begin(), out.end(),
                     [](const PackageInjectorEntry& a, const PackageInjectorEntry& b) {
                         return a.callbackOrder < b.callbackOrder;
                     });
    return out;
}

void PackageInjectors::ResetForTests() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.packages.clear();
}

}  // namespace Terravel::GameServices
