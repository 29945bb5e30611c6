#pragma once
// The XML mapping of stored types, in the manner of an XML object serializer: one
// element per member, named by the member, holding its text or its own members.
// A stored type takes part by offering, found by argument-dependent lookup,
//   void to_xml(Terravel::Archive::XmlWriter& w, const T& v)  { w.Field("Name", v.name); ... }
//   void from_xml(Terravel::Archive::XmlReader& r, T& v)      { r.Field("Name", v.name); ... }
// and may name its root element with `static constexpr const char* XmlRoot`.
// The mapping is driven by the type: nothing in the document picks what gets built.
#include <charconv>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "persistence/archive/errors.h"

namespace Terravel::Archive {

class XmlWriter;
class XmlReader;

template <typename T>
concept XmlMapped = requires(XmlWriter& w, XmlReader& r, const T& cv, T& v) {
    to_xml(w, cv);
    from_xml(r, v);
};

// The unqualified name of a type without template arguments ("ns::Profile" -> "Profile").
std::string UnqualifiedTypeName(const std::type_info& type);

template <typename T>
std::string XmlRootName() {
    if constexpr (requires { T::XmlRoot; }) {
        return std::string(T::XmlRoot);
    } else {
        return UnqualifiedTypeName(typeid(T));
    }
}

// Names of list items, by item type.
template <typename T>
std::string XmlItemName() {
    if constexpr (std::is_same_v<T, bool>) return "boolean";
    else if constexpr (std::is_same_v<T, std::string>) return "string";
    else if constexpr (std::is_same_v<T, float>) return "float";
    else if constexpr (std::is_same_v<T, double>) return "double";
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 8) return std::is_signed_v<T> ? "long" : "unsignedLong";
    else if constexpr (std::is_integral_v<T>) return std::is_signed_v<T> ? "int" : "unsignedInt";
    else return XmlRootName<T>();
}

namespace XmlText {
std::string Format(bool v);
std::string Format(double v);
std::string Format(float v);
bool ParseBool(std::string_view text);
double ParseDouble(std::string_view text);
float ParseFloat(std::string_view text);

template <std::integral I>
I ParseInt(std::string_view text) {
    I value{};
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size())
        throw ArchiveError("'" + std::string(text) + "' is not a valid number");
    return value;
}
}  // namespace XmlText

class XmlWriter {
public:
    explicit XmlWriter(pugi::xml_node node) : node_(node) {}

    template <typename V>
    void Field(const char* name, const V& value) {
        if constexpr (requires { value.has_value(); *value; } && !std::is_same_v<V, std::string>) {
            if (value.has_value()) Field(name, *value);  // an empty optional is left out
        } else {
            pugi::xml_node child = node_.append_child(name);
            WriteInto(child, value);
        }
    }

    pugi::xml_node Node() const { return node_; }

    template <typename V>
    static void WriteInto(pugi::xml_node node, const V& value) {
        if constexpr (std::is_same_v<V, bool>) {
            node.text().set(XmlText::Format(value).c_str());
        } else if constexpr (std::is_integral_v<V>) {
            node.text().set(std::to_string(value).c_str());
        } else if constexpr (std::is_floating_point_v<V>) {
            node.text().set(XmlText::Format(value).c_str());
        } else if constexpr (std::is_same_v<V, std::string>) {
            node.text().set(value.c_str());
        } else if constexpr (requires { typename V::value_type; value.begin(); value.end(); }) {
            using Item = typename V::value_type;
            const std::string itemName = XmlItemName<Item>();
            for (const auto& item : value) WriteInto(node.append_child(itemName.c_str()), item);
        } else {
            static_assert(XmlMapped<V>, "a member type needs to_xml/from_xml");
            XmlWriter nested(node);
            to_xml(nested, value);
        }
    }

private:
    pugi::xml_node node_;
};

// What a read has consumed, shared by the readers of one document, so that what
// is left over can be reported in document order when the read ends.
struct XmlReadState {
    std::unordered_set<const void*> used;       // elements some Field read
    std::unordered_set<const void*> composite;  // of those, the ones read member by member
};

// Reads members of one element; whatever no Field read is reported as unknown by
// Finish on the root reader (when a warning sink is given).
class XmlReader {
public:
    using WarningSink = std::function<void(const std::string&)>;

    XmlReader(pugi::xml_node node, const WarningSink* warn)
        : node_(node), warn_(warn), own_(std::make_shared<XmlReadState>()), state_(own_.get()) {
        state_->composite.insert(node.internal_object());
    }

    template <typename V>
    void Field(const char* name, V& value) {
        pugi::xml_node child = node_.child(name);
        if (!child) return;  // a missing member keeps its default
        state_->used.insert(child.internal_object());
        if constexpr (requires { value.has_value(); value.emplace(); } && !std::is_same_v<V, std::string>) {
            value.emplace();
            ReadFrom(child, *value, warn_, state_);
        } else {
            ReadFrom(child, value, warn_, state_);
        }
    }

    // Reports, in document order, the elements and attributes under this one that
    // no Field read.
    void Finish() const;

    pugi::xml_node Node() const { return node_; }

    template <typename V>
    static void ReadFrom(pugi::xml_node node, V& value, const WarningSink* warn, XmlReadState* state) {
        const std::string_view text = node.text().get();
        if constexpr (std::is_same_v<V, bool>) {
            value = XmlText::ParseBool(text);
        } else if constexpr (std::is_integral_v<V>) {
            value = XmlText::ParseInt<V>(text);
        } else if constexpr (std::is_same_v<V, double>) {
            value = XmlText::ParseDouble(text);
        } else if constexpr (std::is_same_v<V, float>) {
            value = XmlText::ParseFloat(text);
        } else if constexpr (std::is_same_v<V, std::string>) {
            value.assign(text);
        } else if constexpr (requires { typename V::value_type; value.push_back(std::declval<typename V::value_type>()); }) {
            using Item = typename V::value_type;
            const std::string itemName = XmlItemName<Item>();
            state->composite.insert(node.internal_object());
            value.clear();
            for (pugi::xml_node item = node.child(itemName.c_str()); item; item = item.next_sibling(itemName.c_str())) {
                state->used.insert(item.internal_object());
                Item decoded{};
                ReadFrom(item, decoded, warn, state);
                value.push_back(std::move(decoded));
            }
        } else {
            static_assert(XmlMapped<V>, "a member type needs to_xml/from_xml");
            XmlReader nested(node, warn, state);
            from_xml(nested, value);
        }
    }

private:
    XmlReader(pugi::xml_node node, const WarningSink* warn, XmlReadState* state)
        : node_(node), warn_(warn), state_(state) {
        state_->composite.insert(node.internal_object());
    }
    void Report(pugi::xml_node node) const;

    pugi::xml_node node_;
    const WarningSink* warn_;
    std::shared_ptr<XmlReadState> own_;  // set on the root reader only
    XmlReadState* state_;
};

// Whole documents of the two XML kinds.
namespace XmlDocument {
// The XML object serializer's form: declaration, indented, schema namespaces on the root.
template <XmlMapped T>
std::string Write(const T& value);
// The data-contract form: no declaration, not indented, the contract namespaces on the root.
template <XmlMapped T>
std::string WriteDataContract(const T& value);
// Reads a T; unknown nodes and attributes go to warn when it is given. Throws on damage.
template <XmlMapped T>
T Read(std::string_view text, const XmlReader::WarningSink* warn);

pugi::xml_node ParseRoot(pugi::xml_document& doc, std::string_view text, const std::string& rootName);
}  // namespace XmlDocument

namespace XmlDocument {
enum class Form { Serializer, DataContract };
// Starts a document of the form with its root element; Finish renders it.
pugi::xml_node Begin(pugi::xml_document& doc, const std::string& rootName, Form form);
std::string Finish(const pugi::xml_document& doc, Form form);
}  // namespace XmlDocument

template <XmlMapped T>
std::string XmlDocument::Write(const T& value) {
    pugi::xml_document doc;
    XmlWriter w(Begin(doc, XmlRootName<T>(), Form::Serializer));
    to_xml(w, value);
    return Finish(doc, Form::Serializer);
}

template <XmlMapped T>
std::string XmlDocument::WriteDataContract(const T& value) {
    pugi::xml_document doc;
    XmlWriter w(Begin(doc, XmlRootName<T>(), Form::DataContract));
    to_xml(w, value);
    return Finish(doc, Form::DataContract);
}

template <XmlMapped T>
T XmlDocument::Read(std::string_view text, const XmlReader::WarningSink* warn) {
    pugi::xml_document doc;
    pugi::xml_node root = ParseRoot(doc, text, XmlRootName<T>());
    T value{};
    XmlReader r(root, warn);
    from_xml(r, value);
    r.Finish();
    return value;
}

}  // namespace Terravel::Archive
