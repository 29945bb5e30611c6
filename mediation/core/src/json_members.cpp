#include "mediation/core/json_members.h"

#include <simdjson.h>

#include "kinet/json.h"

namespace Vendrix::Core::Utils {

double JsonMember::AsDouble() const {
    switch (kind) {
        case Kind::Integer:
            return static_cast<double>(integer);
        case Kind::Unsigned:
            return static_cast<double>(natural);
        case Kind::Float:
            return number;
        default:
            return 0;
    }
}

std::optional<std::string> JsonMember::TakeText() {
    if (kind != Kind::String) return std::nullopt;
    return std::move(text);
}

namespace {

// One per thread (the plugin's and the main thread read records), its buffers kept between
// records. It refuses nesting deeper than the document reader does; null when it cannot
// have its buffers.
simdjson::dom::parser* Parser() {
    thread_local simdjson::dom::parser parser(Kinet::Json::kDefaultMaxBytes);
    if (parser.max_depth() != static_cast<std::size_t>(Kinet::Json::kDefaultMaxDepth) &&
        parser.allocate(4096, Kinet::Json::kDefaultMaxDepth) != simdjson::SUCCESS) {
        return nullptr;
    }
    return &parser;
}

}  // namespace

JsonRead ReadTopLevelMembers(std::string_view json, const std::function<void(std::string_view key, JsonMember& value)>& onMember) {
    if (json.size() > Kinet::Json::kDefaultMaxBytes) return JsonRead::NotJson;
    auto* parser = Parser();
    simdjson::dom::element document;
    if (!parser || parser->parse(json.data(), json.size()).get(document) != simdjson::SUCCESS) return JsonRead::NotJson;
    simdjson::dom::object object;
    if (document.get_object().get(object) != simdjson::SUCCESS) return JsonRead::OtherValue;
    JsonMember member;
    for (auto field : object) {
        const auto value = field.value;
        switch (value.type()) {
            case simdjson::dom::element_type::NULL_VALUE:
                member.kind = JsonMember::Kind::Null;
                break;
            case simdjson::dom::element_type::BOOL:
                member.kind = JsonMember::Kind::Boolean;
                member.boolean = value.get_bool().value_unsafe();
                break;
            case simdjson::dom::element_type::INT64:
                member.kind = JsonMember::Kind::Integer;
                member.integer = value.get_int64().value_unsafe();
                break;
            case simdjson::dom::element_type::UINT64:
                member.kind = JsonMember::Kind::Unsigned;
                member.natural = value.get_uint64().value_unsafe();
                break;
            case simdjson::dom::element_type::DOUBLE:
                member.kind = JsonMember::Kind::Float;
                member.number = value.get_double().value_unsafe();
                break;
            case simdjson::dom::element_type::STRING:
                member.kind = JsonMember::Kind::String;
                member.text.assign(value.get_string().value_unsafe());
                break;
            case simdjson::dom::element_type::OBJECT:
            case simdjson::dom::element_type::ARRAY:
                member.kind = JsonMember::Kind::Compound;
                break;
        }
        onMember(field.key, member);
    }
    return JsonRead::Object;
}

}  // namespace Vendrix::Core::Utils
