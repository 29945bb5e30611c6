#pragma once
// How the player records are stored: each record's file holds a map with one key, the
// record's type name, whose value maps field names to values. Fields are read by name
// so that later versions keep reading older files: a missing field keeps its default,
// an unknown one is skipped, a wrongly typed one keeps its default and is reported.
//
// A record type R provides Key, DefaultValue() and
//   template <typename V> static void VisitFields(V&& visit)
// calling visit("Name", &R::Name) for every field in declaration order, and
//   void Sanitize(std::vector<std::string>& warnings)
// which clamps loaded values that the game must not trust.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/level/config/level_mode.h"

namespace RecordCodec {

// A file whose content is not a record file.
class RecordDamaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Files larger than this are damage, never read.
inline constexpr std::uintmax_t kMaxRecordFileBytes = 1024 * 1024;

template <typename T>
struct Codec;

template <>
struct Codec<int> {
    template <typename J>
    static J Write(int value) {
        return J(value);
    }
    static bool Read(const nlohmann::json& j, int& out) {
        if (j.is_number_unsigned()) {
            const auto v = j.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
            out = static_cast<int>(v);
            return true;
        }
        if (!j.is_number_integer()) return false;
        const auto v = j.get<std::int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
        out = static_cast<int>(v);
        return true;
    }
};

template <>
struct Codec<std::int64_t> {
    template <typename J>
    static J Write(std::int64_t value) {
        return J(value);
    }
    static bool Read(const nlohmann::json& j, std::int64_t& out) {
        if (j.is_number_unsigned()) {
            const auto v = j.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
            out = static_cast<std::int64_t>(v);
            return true;
        }
        if (!j.is_number_integer()) return false;
        out = j.get<std::int64_t>();
        return true;
    }
};

template <>
struct Codec<float> {
    // The shortest decimal that reads back as the same float (9.07f is stored as 9.07).
    static double Widen(float value) {
        if (!std::isfinite(value)) return static_cast<double>(value);
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        double wide = 0.0;
        std::from_chars(buffer, result.ptr, wide);
        return wide;
    }
    template <typename J>
    static J Write(float value) {
        return J(Widen(value));
    }
    static bool Read(const nlohmann::json& j, float& out) {
        if (!j.is_number()) return false;
        const double wide = j.get<double>();
        // Beyond float's range the conversion is undefined; NaN and infinity pass to Sanitize.
        if (std::isfinite(wide) && std::fabs(wide) > std::numeric_limits<float>::max()) return false;
        out = static_cast<float>(wide);
        return true;
    }
};

template <>
struct Codec<bool> {
    template <typename J>
    static J Write(bool value) {
        return J(value);
    }
    static bool Read(const nlohmann::json& j, bool& out) {
        if (!j.is_boolean()) return false;
        out = j.get<bool>();
        return true;
    }
};

template <>
struct Codec<std::string> {
    template <typename J>
    static J Write(const std::string& value) {
        return J(value);
    }
    static bool Read(const nlohmann::json& j, std::string& out) {
        if (!j.is_string()) return false;
        out = j.get<std::string>();
        return true;
    }
};

template <>
struct Codec<LevelMode> {
    template <typename J>
    static J Write(LevelMode value) {
        return J(static_cast<int>(value));
    }
    static bool Read(const nlohmann::json& j, LevelMode& out) {
        int v = 0;
        if (!Codec<int>::Read(j, v) || v < 0 || v > 2) return false;
        out = static_cast<LevelMode>(v);
        return true;
    }
};

template <typename E>
struct Codec<std::vector<E>> {
    template <typename J>
    static J Write(const std::vector<E>& value) {
        J array = J::array();
        for (const auto& item : value) array.push_back(Codec<E>::template Write<J>(item));
        return array;
    }
    static bool Read(const nlohmann::json& j, std::vector<E>& out) {
        if (!j.is_array()) return false;
        std::vector<E> items;
        items.reserve(j.size());
        for (const auto& item : j) {
            E value{};
            if (!Codec<E>::Read(item, value)) return false;
            items.push_back(std::move(value));
        }
        out = std::move(items);
        return true;
    }
};

// Maps keyed by level id: the keys are stored as decimal texts.
template <typename V>
struct Codec<std::map<int, V>> {
    template <typename J>
    static J Write(const std::map<int, V>& value) {
        J object = J::object();
        for (const auto& [key, item] : value) object[std::to_string(key)] = Codec<V>::template Write<J>(item);
        return object;
    }
    static bool Read(const nlohmann::json& j, std::map<int, V>& out) {
        if (!j.is_object()) return false;
        std::map<int, V> items;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& text = it.key();
            int key = 0;
            const char* end = text.data() + text.size();
            auto parsed = std::from_chars(text.data(), end, key);
            if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end) return false;
            V value{};
            if (!Codec<V>::Read(it.value(), value)) return false;
            items[key] = std::move(value);
        }
        out = std::move(items);
        return true;
    }
};

// The record's fields as a map of J (nlohmann::json for files, ordered_json for showing).
template <typename J, typename R>
J WriteFields(const R& record) {
    J object = J::object();
    R::VisitFields([&](const char* name, auto member) {
        using T = std::remove_cvref_t<decltype(record.*member)>;
        object[name] = Codec<T>::template Write<J>(record.*member);
    });
    return object;
}

// Reads the fields of `object` into `record` by name, reporting wrongly typed ones.
template <typename R>
void ReadFields(const nlohmann::json& object, R& record, std::vector<std::string>& warnings) {
    R::VisitFields([&](const char* name, auto member) {
        auto it = object.find(name);
        if (it == object.end()) return;
        using T = std::remove_cvref_t<decltype(record.*member)>;
        T value{};
        if (Codec<T>::Read(*it, value)) {
            record.*member = std::move(value);
        } else {
            warnings.push_back(std::string("DataManager: ") + R::Key + " field " + name +
                               " has a wrong type; it takes its default");
        }
    });
}

// The record in compact JSON, fields in declaration order.
template <typename R>
std::string RecordJson(const R& record) {
    return WriteFields<nlohmann::ordered_json>(record).dump();
}

// Sanitising helpers: each reports the field it changed.
inline void ClampNotNegative(int& value, const char* key, const char* field, std::vector<std::string>& warnings) {
    if (value >= 0) return;
    value = 0;
    warnings.push_back(std::string("DataManager: ") + key + " field " + field + " was negative; it is 0");
}
inline void ClampTime(float& value, const char* key, const char* field, std::vector<std::string>& warnings) {
    if (std::isfinite(value) && value >= 0.0f) return;
    value = 0.0f;
    warnings.push_back(std::string("DataManager: ") + key + " field " + field + " was not a time; it is 0");
}
template <typename V, typename Clamp>
void ClampValues(std::map<int, V>& values, const char* key, const char* field, std::vector<std::string>& warnings,
                 Clamp clamp) {
    for (auto& [level, value] : values) clamp(value, key, field, warnings);
}

}  // namespace RecordCodec

// What one record file holds: the record, or none when the file lacks the record's
// key (which reads as the default record). Warnings collect what reading changed.
// The record is an immutable copy shared by the archive's working copy, its committed
// value and the writer, so that a save copies the record once.
template <typename R>
struct RecordFile {
    std::shared_ptr<const R> record;
    std::vector<std::string> warnings;
};

template <typename R>
void to_json(nlohmann::json& j, const RecordFile<R>& file) {
    j = nlohmann::json::object();
    if (file.record) j[R::Key] = RecordCodec::WriteFields<nlohmann::json>(*file.record);
}

template <typename R>
void from_json(const nlohmann::json& j, RecordFile<R>& file) {
    if (!j.is_object()) throw RecordCodec::RecordDamaged("the file holds no map");
    file.warnings.clear();
    auto it = j.find(R::Key);
    if (it == j.end()) {
        file.record.reset();
        return;
    }
    if (!it->is_object()) throw RecordCodec::RecordDamaged(std::string("the file holds no field map under ") + R::Key);
    R record = R::DefaultValue();
    RecordCodec::ReadFields(*it, record, file.warnings);
    record.Sanitize(file.warnings);
    file.record = std::make_shared<const R>(std::move(record));
}

namespace RecordCodec {

// Decodes a record file's bytes as the binary archive does; raises on damage.
template <typename R>
RecordFile<R> Decode(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() > kMaxRecordFileBytes) throw RecordDamaged("the file is larger than 1 MiB");
    nlohmann::json j = nlohmann::json::from_cbor(bytes.begin(), bytes.end(), true, false);
    if (j.is_discarded()) throw RecordDamaged("the file is not a binary record file");
    return j.get<RecordFile<R>>();
}

template <typename R>
std::vector<std::uint8_t> Encode(const R& record) {
    return nlohmann::json::to_cbor(nlohmann::json(RecordFile<R>{std::make_shared<const R>(record), {}}));
}

}  // namespace RecordCodec
