#pragma once
// A client, ad or request is asked for its other interfaces many times a load. A
// dynamic_cast between two interfaces walks the object's whole class graph (up to a few
// thousand instructions); its answer depends only on the object's dynamic type and on
// which base subobject the pointer designates, so it is worked out once per such pair
// and remembered.
#include <cstddef>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Vendrix::Core::Utils {

namespace detail {
struct RoleEntry {
    const std::type_info* type;
    std::ptrdiff_t from;  // where the source pointer sits in the whole object
    std::ptrdiff_t to;    // where the target sits, or kNoRole
};
inline constexpr std::ptrdiff_t kNoRole = static_cast<std::ptrdiff_t>(-1) << (sizeof(std::ptrdiff_t) * 8 - 2);
}  // namespace detail

// The same result as dynamic_cast<To*>(from).
template <typename To, typename From>
To* RoleCast(From* from) {
    static_assert(std::is_polymorphic_v<From>, "RoleCast needs a polymorphic source");
    if (from == nullptr) return nullptr;
    // Per thread, so no lock: a handful of dynamic types per pair of interfaces.
    thread_local std::vector<detail::RoleEntry> known;
    const auto* whole = static_cast<const char*>(dynamic_cast<const void*>(from));
    const std::type_info* type = &typeid(*from);
    const std::ptrdiff_t at = reinterpret_cast<const char*>(from) - whole;
    for (const auto& entry : known) {
        if (entry.type == type && entry.from == at) {
            if (entry.to == detail::kNoRole) return nullptr;
            return reinterpret_cast<To*>(const_cast<char*>(whole + entry.to));
        }
    }
    To* to = dynamic_cast<To*>(from);
    known.push_back({type, at, to ? reinterpret_cast<const char*>(to) - whole : detail::kNoRole});
    return to;
}

// The shared-pointer form: shares ownership with `from`, like std::dynamic_pointer_cast.
template <typename To, typename From>
std::shared_ptr<To> RolePointer(const std::shared_ptr<From>& from) {
    To* to = RoleCast<To>(from.get());
    if (to == nullptr) return nullptr;
    return std::shared_ptr<To>(from, to);
}

}  // namespace Vendrix::Core::Utils
