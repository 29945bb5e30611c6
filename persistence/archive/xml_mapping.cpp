/*
 * Turns type names, booleans and floating-point values into XML text and back, frames whole
 * documents with pugixml, and reports what a read left over. A write calls Begin, lets to_xml fill
 * the root, then renders with Finish; a read calls ParseRoot, from_xml, then the reader's Finish.
 * Reader and nested readers record the elements they consume in one XmlReadState keyed by node
 * address, so the report must come after from_xml and while the document is still alive. Text that
 * doesn't parse throws ArchiveError.
 */
#include "persistence/archive/xml_mapping.h"

#include "persistence/archive/type_name.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>

namespace Terravel::Archive {

std::string UnqualifiedTypeName(const std::type_info& type) {
    std::string name = TypeFullName(type);
    // Template arguments go first, since they may hold "::" themselves: "ns::Box<ns::Item>"
    // becomes "ns::Box", then "Box". In the other order the result would be "Item>".
    if (auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
    if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

namespace XmlText {

std::string Format(bool v) { return v ? "true" : "false"; }

template <typename F>
static std::string FormatFloating(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[64];
    // Gives the shortest text that reads back to the same value of type F, so 0.1f is written
    // "0.1" and not with a double's digits. No terminator is written; res.ptr marks the end.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string Format(double v) { return FormatFloating(v); }
std::string Format(float v) { return FormatFloating(v); }

bool ParseBool(std::string_view text) {
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    throw ArchiveError("'" + std::string(text) + "' is not a valid boolean");
}

template <typename F>
static F ParseFloating(std::string_view text) {
    if (text == "NaN") return std::numeric_limits<F>::quiet_NaN();
    if (text == "INF") return std::numeric_limits<F>::infinity();
    if (text == "-INF") return -std::numeric_limits<F>::infinity();
    F value{};
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "1.5x" stops at the "x" and throws, as do empty text, a
    // leading space and a value out of F's range.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size())
        throw ArchiveError("'" + std::string(text) + "' is not a valid number");
    return value;
}

double ParseDouble(std::string_view text) { return ParseFloating<double>(text); }
float ParseFloat(std::string_view text) { return ParseFloating<float>(text); }

}  // namespace XmlText

namespace {

void InnerText(pugi::xml_node node, std::string& out) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
        else if (child.type() == pugi::node_element) InnerText(child, out);
    }
}

bool IsNamespaceAttribute(std::string_view name) {
    return name == "xmlns" || name.starts_with("xmlns:") || name.starts_with("xsi:") || name.starts_with("i:");
}

}  // namespace

void XmlReader::Finish() const {
    // Both a null pointer and an empty function mean no sink; Report calls the sink unchecked and
    // relies on this test.
    if (warn_ == nullptr || !*warn_) return;
    Report(node_);
}

void XmlReader::Report(pugi::xml_node node) const {
    for (pugi::xml_attribute attr : node.attributes()) {
        if (IsNamespaceAttribute(attr.name())) continue;
        (*warn_)(std::string("Unknown attribute ") + attr.name() + "='" + attr.value() + "'");
    }
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element) {
            // Field reads only the first child of a name, so a second one of the same name is not
            // in the set and is reported here, once, with all its nested text.
            if (state_->used.count(child.internal_object()) == 0) {
                std::string text;
                InnerText(child, text);
                (*warn_)(std::string("Unknown Node:") + child.name() + "\t" + text);
            } else if (state_->composite.count(child.internal_object()) != 0) {
                // Elements read as plain values are not in composite, so nothing inside them is
                // reported, attributes included.
                Report(child);
            }
        } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            (*warn_)(std::string("Unknown Node:#text\t") + child.value());
        }
    }
}

namespace XmlDocument {

pugi::xml_node Begin(pugi::xml_document& doc, const std::string& rootName, Form form) {
    pugi::xml_node root = doc.append_child(rootName.c_str());
    if (form == Form::Serializer) {
        root.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
        root.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
    } else {
        root.append_attribute("xmlns:i") = "http://www.w3.org/2001/XMLSchema-instance";
        root.append_attribute("xmlns") = "http://schemas.datacontract.org/2004/07/";
    }
    return root;
}

std::string Finish(const pugi::xml_document& doc, Form form) {
    std::ostringstream out;
    // The serializer's form is indented with a declaration; the data-contract form is neither.
    const unsigned flags = form == Form::Serializer ? pugi::format_indent : pugi::format_raw | pugi::format_no_declaration;
    doc.save(out, "  ", flags, pugi::encoding_utf8);
    return out.str();
}

pugi::xml_node ParseRoot(pugi::xml_document& doc, std::string_view text, const std::string& rootName) {
    // The default flags drop whitespace-only text, so the indentation of a written document
    // doesn't reach Report as unknown text. The buffer is copied, but the returned root belongs to
    // doc.
    pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        throw ArchiveError(std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset));
    }
    pugi::xml_node root = doc.document_element();
    if (!root || rootName != root.name()) {
        throw ArchiveError("the root element is <" + std::string(root ? root.name() : "") + ">, expected <" + rootName +
                           ">");
    }
    return root;
}

}  // namespace XmlDocument

}  // namespace Terravel::Archive
