/*
 * Keeps one process-wide list of registered types, which can be searched by name, by C++ type or
 * by marker. Add either appends an entry or folds new markers and factories into the one its type
 * already has. Lookups hand out pointers into the list, and these stay valid because entries are
 * never removed.
 */
#include "kinet/type_registry.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace Kinet {
namespace {

struct Registry {
    std::mutex mutex;
    std::deque<TypeInfo> types;  // stable addresses, registration order
};

Registry& registry() {
    // Never deleted, so the registry can still be used while other static objects are being
    // destroyed.
    static Registry* r = new Registry();
    return *r;
}

}  // namespace

bool TypeInfo::HasMarker(std::string_view marker) const {
    return std::find(markers.begin(), markers.end(), marker) != markers.end();
}

// A type has one name and a name has one type; breaking either rule throws before anything is
// changed. Adding the same type again under the same name is allowed and returns the existing
// entry.
const TypeInfo& TypeRegistry::Add(TypeInfo info) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& existing : r.types) {
        if (existing.type == info.type) {
            if (existing.name != info.name) {
                throw std::logic_error("type registered again under another name: " + existing.name + " / " + info.name);
            }
            for (auto& m : info.markers) {
                // Moving from the marker is fine, since info is this function's own copy.
                if (!existing.HasMarker(m)) existing.markers.push_back(std::move(m));
            }
            existing.factories.merge(info.factories);
            return existing;
        }
        if (existing.name == info.name) {
            throw std::logic_error("type name already registered for another class: " + info.name);
        }
    }
    return r.types.emplace_back(std::move(info));
}

const TypeInfo* TypeRegistry::Find(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& t : r.types) {
        if (t.name == name) return &t;
    }
    return nullptr;
}

const TypeInfo* TypeRegistry::Find(std::type_index type) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& t : r.types) {
        if (t.type == type) return &t;
    }
    return nullptr;
}

std::vector<const TypeInfo*> TypeRegistry::Marked(std::string_view marker) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<const TypeInfo*> out;
    for (const auto& t : r.types) {
        if (t.HasMarker(marker)) out.push_back(&t);
    }
    return out;
}

std::vector<const TypeInfo*> TypeRegistry::All() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<const TypeInfo*> out;
    for (const auto& t : r.types) out.push_back(&t);
    return out;
}

std::string TypeRegistry::SimpleName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // Falls back to the raw type name if demangling fails. The buffer comes from malloc, hence
    // std::free, which accepts null.
    std::string full = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // Drop template arguments at every depth, then everything up to the last "::".
    std::string plain;
    int depth = 0;
    // "Kinet::Box<std::pair<int, int>>" becomes "Kinet::Box" here and "Box" below. Cutting at the
    // last "::" first would land inside the template arguments.
    for (char c : full) {
        if (c == '<') ++depth;
        else if (c == '>') depth = std::max(0, depth - 1);
        else if (depth == 0) plain.push_back(c);
    }
    const std::size_t colon = plain.rfind("::");
    return colon == std::string::npos ? plain : plain.substr(colon + 2);
}

}  // namespace Kinet
