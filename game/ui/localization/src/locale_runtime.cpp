/*
 * Answers texts and pictures by key through the generated types found in the type registry, and
 * falls back to GlobalState's extra sources when those have nothing. Instance() looks up both
 * types by name and assembly marker, creates them and keeps the pair for later calls. Plain
 * lookups go to the runtime object; GetFormatLocale goes to the Locale table, turns text arguments
 * into the kinds the function declares and calls it. The parsing helpers are stricter than the
 * standard conversions, so malformed input leads to the fallback and not to a half-read value.
 */
#include "game/ui/localization/locale_runtime.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "game/ui/localization/formatter.h"
#include "game/ui/localization/global_state.h"
#include "kinet/console.h"
#include "kinet/type_registry.h"

namespace Languages::Library {

namespace {

std::unique_ptr<LocaleRuntime>& Slot() {
    static std::unique_ptr<LocaleRuntime> runtime;
    return runtime;
}

// Separate from the slot, since it must be remembered while no runtime exists.
bool& MissingLogged() {
    static bool logged = false;
    return logged;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [+-]digits
bool IsInteger(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (!IsDigit(c)) return false;
    return true;
}

// [+-]digits.digits
bool IsDecimal(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    const auto point = text.find('.');
    // Digits are required on both sides of the point: "1.5" and "-0.25" pass, while "5", ".5" and
    // "5." do not. A second point, as in "1.2.3", fails the digit test below.
    if (point == std::string_view::npos || point == 0 || point + 1 == text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != point && !IsDigit(text[i])) return false;
    return true;
}

// Overloads chosen by the parsed type, so that the parse templates below can stay generic; a new
// numeric type needs one here too.
Argument Make(std::int32_t v) { return Argument::Int32(v); }
Argument Make(std::int64_t v) { return Argument::Int64(v); }
Argument Make(float v) { return Argument::Float(v); }
Argument Make(double v) { return Argument::Double(v); }

template <typename I>
std::optional<Argument> ParseInteger(std::string_view text) {
    if (!IsInteger(text)) return std::nullopt;
    // std::from_chars accepts a minus but no plus. IsInteger has already refused a second sign, so
    // "+-5" does not get this far.
    if (text.front() == '+') text.remove_prefix(1);
    I value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "2147483648" has a valid form but is one too many for Int32 and gives none; as Int64 it
    // converts.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;  // out of range
    return Make(value);
}

template <typename F>
std::optional<Argument> ParseDecimal(std::string_view text) {
    // Checked first because std::from_chars by itself would also take "1e3", "inf" and "nan".
    if (!IsDecimal(text)) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    F value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return Make(value);
}

// The one code point of a text, or none.
std::optional<char32_t> SingleCodePoint(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte's high bits give the sequence length, and 0 marks a byte that cannot start
    // one. The text must be exactly that long, so "ab" is refused.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || text.size() != length) return std::nullopt;
    char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte >> 6) != 0x2) return std::nullopt;
        // Each following byte adds six bits. For bytes C3 A9 the lead leaves 3, and 3 << 6 | 0x29
        // = 0xE9.
        cp = (cp << 6) | (byte & 0x3F);
    }
    return cp;
}

// "Type,Assembly" -> the registered type of that name carrying the assembly's marker.
const Kinet::TypeInfo* FindQualified(std::string_view qualified) {
    // Nothing is trimmed, so a space after the comma would become part of the assembly name.
    // Without a comma, the whole text is the type name and the marker is not checked.
    const auto comma = qualified.find(',');
    const std::string_view name = qualified.substr(0, comma);
    const std::string_view assembly = comma == std::string_view::npos ? std::string_view() : qualified.substr(comma + 1);
    const Kinet::TypeInfo* info = Kinet::TypeRegistry::Find(name);
    if (info == nullptr || (!assembly.empty() && !info->HasMarker(assembly))) return nullptr;
    return info;
}

}  // namespace

std::optional<Argument> ConvertArgument(ParameterKind kind, std::string_view text) {
    switch (kind) {
    case ParameterKind::Int32: return ParseInteger<std::int32_t>(text);
    case ParameterKind::Int64: return ParseInteger<std::int64_t>(text);
    case ParameterKind::Float: return ParseDecimal<float>(text);
    case ParameterKind::Double: return ParseDecimal<double>(text);
    case ParameterKind::Bool: {
        if (text.empty()) return std::nullopt;
        std::string lower(text);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Words other than "true" are not refused: "1", "yes" and "false" all become false. Only
        // the empty text fails.
        return Argument::Bool(lower == "true");
    }
    case ParameterKind::Char: {
        const auto cp = SingleCodePoint(text);
        if (!cp) return std::nullopt;
        return Argument::Char(*cp);
    }
    case ParameterKind::Text: return Argument::Text(std::string(text));
    }
    // Reached for a kind value outside the enumeration.
    return std::nullopt;
}

LocaleRuntime::LocaleRuntime(std::shared_ptr<ILocaleTable> localeType, std::shared_ptr<IRuntime> runtime)
    : localeType_(std::move(localeType)), delegate_(std::move(runtime)) {}

LocaleRuntime& LocaleRuntime::Instance() {
    auto& slot = Slot();
    if (slot) return *slot;
    const Kinet::TypeInfo* locale = FindQualified(kLocaleType);
    const Kinet::TypeInfo* runtime = nullptr;
    if (locale != nullptr) {
        // The runtime comes from the same assembly as the Locale type.
        const std::string_view qualified(kLocaleType);
        const std::string assembly(qualified.substr(qualified.find(',') + 1));
        // Gives "Languages.Generated.LanguageRuntime,Localization.Runtime", in the form
        // FindQualified splits again.
        runtime = FindQualified(std::string(kRuntimeType) + "," + assembly);
    }
    std::shared_ptr<ILocaleTable> table = locale ? locale->Create<ILocaleTable>() : nullptr;
    std::shared_ptr<IRuntime> made = runtime ? runtime->Create<IRuntime>() : nullptr;
    // Both objects are needed. The slot is filled only after this check, so a failed call leaves
    // it empty and a later registration is still picked up.
    if (!table || !made) throw FileNotFoundError(kMissingMessage);
    slot.reset(new LocaleRuntime(std::move(table), std::move(made)));
    return *slot;
}

LocaleRuntime* LocaleRuntime::TryInstance() {
    try {
        return &Instance();
    } catch (const FileNotFoundError& e) {
        if (!MissingLogged()) {
            MissingLogged() = true;
            Kinet::Debug::LogException(e);
        }
        return nullptr;
    }
}

void LocaleRuntime::ResetForTesting() {
    // The types stay in the registry, so the next Instance() can build a new object from them.
    Slot().reset();
    MissingLogged() = false;
}

std::string LocaleRuntime::FindProperty(std::string_view key, bool forceConvertKey) {
    if (!delegate_) return {};
    // The converted name is used for the extra sources as well: with conversion on, "level_title"
    // reaches both as "LevelTitle".
    const std::string name = forceConvertKey ? Utils::Formatter::ConvertToCamelCase(key) : std::string(key);
    std::string text = delegate_->FindProperty(name);
    if (!text.empty()) return text;
    return GlobalState::Instance().GetExtraText(name).value_or(std::string());
}

Kinet::SpritePtr LocaleRuntime::FindPicture(std::string_view key, bool forceConvertKey) {
    if (!delegate_) return nullptr;
    const std::string name = forceConvertKey ? Utils::Formatter::ConvertToCamelCase(key) : std::string(key);
    if (Kinet::SpritePtr sprite = delegate_->FindPicture(name)) return sprite;
    return GlobalState::Instance().GetExtraSprite(name);
}

std::string LocaleRuntime::GetFormatLocale(std::string_view key, bool forceConvertKey, const std::vector<std::string>& args) {
    const std::string name = forceConvertKey ? Utils::Formatter::ConvertToCamelCase(key) : std::string(key);
    const LocaleMethod* method = localeType_ ? localeType_->FindMethod(name) : nullptr;
    // The count must match because the generated functions index their arguments directly.
    // "LevelProgress" with "3" and "10" gives "3/10"; with "3" alone it goes to the fallback.
    if (method == nullptr || !method->invoke || method->parameters.size() != args.size()) return OnInvokeError(name, args);
    std::vector<Argument> values;
    values.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        auto value = ConvertArgument(method->parameters[i], args[i]);
        // One argument that doesn't convert abandons the call. The sources then receive the
        // original texts, not the values converted so far.
        if (!value) return OnInvokeError(name, args);
        values.push_back(std::move(*value));
    }
    std::string text;
    // Covers just the generated function. An exception from an extra source leaves this method,
    // and LocaleTextComponent::Bind catches it.
    try {
        text = method->invoke(values);
    } catch (const std::exception& e) {
        Kinet::Debug::LogException(e);
        return OnInvokeError(name, args);
    }
    if (text.empty()) return OnInvokeError(name, args);
    return text;
}

// The shared way out for failures and for empty results. With no arguments, GetExtraText asks the
// sources for plain text.
std::string LocaleRuntime::OnInvokeError(const std::string& key, const std::vector<std::string>& args) const {
    return GlobalState::Instance().GetExtraText(key, args).value_or(std::string());
}

}  // namespace Languages::Library
