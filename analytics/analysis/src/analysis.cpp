/*
 * Renders platforms, events, user properties and parameter values as text, and tests whether the
 * agreed privacy version is recent enough. An event prints its name and then each parameter with
 * its kind and value. Names, keys and string values pass through the log escaping, while numbers
 * are printed directly.
 */
#include "analytics/analysis/analysis.h"

#include "analytics/analysis/privacy.h"
#include "kinet/console.h"
#include "kinet/numbers.h"

namespace Kordane::Analysis {

const char* Service::ToString(Platform platform) {
    switch (platform) {
        case Platform::Firebase: return "Firebase";
        case Platform::Facebook: return "Facebook";
    }
    return "Unknown";
}

FormatDecimal::FormatDecimal(double value, int decimals) : text_(Kinet::Numbers::ToFixed(value, decimals)) {}
FormatDecimal::FormatDecimal(float value, int decimals)
    : text_(Kinet::Numbers::ToFixed(static_cast<double>(value), decimals)) {}

const char* EventParameter::KindName() const {
    // The cases are positions in the variant's type list, so reordering that list would silently
    // change the names returned here.
    switch (Value.index()) {
        case 1: return "Int64";
        case 2: return "Double";
        case 3: return "String";
        default: return "None";
    }
}

std::string EventParameter::ValueText() const {
    if (const auto* i = std::get_if<std::int64_t>(&Value)) return Kinet::Numbers::ToString(*i);
    if (const auto* d = std::get_if<double>(&Value)) return Kinet::Numbers::ToString(*d);
    if (const auto* s = std::get_if<std::string>(&Value)) return *s;
    return {};
}

std::string EventInfo::ToString() const {
    std::string text = Kinet::EscapeForLog(EventName);
    text += " => {";
    bool first = true;
    for (const auto& p : Parameters) {
        if (!first) text += ",";
        first = false;
        text += Kinet::EscapeForLog(p.Key);
        text += "(";
        text += p.KindName();
        text += "): ";
        // Strings are escaped here because ValueText returns them raw. An event buy with one Int64
        // parameter n of 3 reads buy => {n(Int64): 3}.
        if (const auto* s = std::get_if<std::string>(&p.Value)) {
            text += Kinet::EscapeForLog(*s);
        } else {
            text += p.ValueText();
        }
    }
    text += "}";
    return text;
}

std::string PropertyInfo::ToString() const { return Kinet::EscapeForLog(Key) + " => " + Kinet::EscapeForLog(Value); }

bool AnalysisExtension::PrivacyIsProcessed(const IPrivacy& privacy) {
    // A newer agreement also counts: agreed 3 against current 2 passes, agreed 1 does not.
    return privacy.PrivacyAgreedVersion() >= privacy.PrivacyVersion();
}

}  // namespace Kordane::Analysis
