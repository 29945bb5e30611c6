#pragma once
// The preference record codec: one self-describing record per key, back to back,
// little-endian. A record is a 4-byte header (N in bits 0..29, the deleted flag in
// bit 30), a type id byte, a 32-bit key length, the key and the value:
//   "a" = 1L  ->  0E 00 00 00 | 04 | 01 00 00 00 | 61 | 01 00 00 00 00 00 00 00
// Nothing here touches a file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "persistence/archive/errors.h"

namespace Terravel::Archive {

using ByteArray = std::vector<std::uint8_t>;

// A decoded value; the alternative's index + 1 is its type id.
using PrefData = std::variant<bool, std::int32_t, float, std::int64_t, double, std::string, ByteArray>;

namespace TypeIds {
inline constexpr std::uint8_t Bool = 1;
inline constexpr std::uint8_t Int = 2;
inline constexpr std::uint8_t Float = 3;
inline constexpr std::uint8_t Long = 4;
inline constexpr std::uint8_t Double = 5;
inline constexpr std::uint8_t Text = 6;
inline constexpr std::uint8_t Bytes = 7;
}  // namespace TypeIds

// N must stay below 2^30: the two top bits of the header are flags.
inline constexpr std::int64_t kMaxRecordLength = 1LL << 30;
inline constexpr std::uint32_t kDeletedFlag = 0x40000000u;
inline constexpr std::uint32_t kReservedFlag = 0x80000000u;
inline constexpr std::size_t kRecordHeaderSize = 4;
// Bytes of a record that are not key or value: header, type id, key length.
inline constexpr std::size_t kRecordOverhead = 9;
// A whole file is read only up to this size.
inline constexpr std::size_t kMaxFileBytes = 1048576;

// Damage found while decoding a record (it does not fit, a length is out of range).
class RecordError : public ArchiveError {
public:
    using ArchiveError::ArchiveError;
};

// The in-memory entry of one live record.
struct Value {
    std::uint8_t TypeId = 0;
    std::int64_t Offset = 0;        // where the record starts in the file
    std::int64_t FormatLength = 0;  // its N
    PrefData Data;
};

class IDataCoder {
public:
    virtual ~IDataCoder() = default;
    virtual std::uint8_t GetTypeId() const = 0;
};

template <typename T>
class IDataCoderOf : public IDataCoder {
public:
    // Appends the value's bytes to out.
    virtual void Encode(const T& value, ByteArray& out) const = 0;
    // The bytes [offset, offset + length) hold the value; callers have checked the bounds.
    virtual T Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t length) const = 0;
    virtual bool ValueEquals(const T& a, const T& b) const = 0;
    // Encoded size, so that a record is built in one allocation.
    virtual std::size_t EncodedSize(const T& value) const = 0;
};

class BoolDataCoder final : public IDataCoderOf<bool> {
public:
    std::uint8_t GetTypeId() const override { return TypeIds::Bool; }
    void Encode(const bool& value, ByteArray& out) const override;
    bool Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t length) const override;
    bool ValueEquals(const bool& a, const bool& b) const override { return a == b; }
    std::size_t EncodedSize(const bool&) const override { return 1; }
};

class IntDataCoder final : public IDataCoderOf<std::int32_t> {
public:
    std::uint8_t GetTypeId() const override { return TypeIds::Int; }
    void Encode(const std::int32_t& value, ByteArray& out) const override;
    std::int32_t Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t length) const override;
    bool ValueEquals(const std::int32_t& a, const std::int32_t& b) const override { return a == b; }
    std::size_t EncodedSize(const std::int32_t&) const override { return 4; }
};

class FloatDataCoder final : public IDataCoderOf<float> {
public:
    std::uint8_t GetTypeId() const override { return TypeIds::Float; }
    void Encode(const float& value, ByteArray& out) const override;
    float Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t length) const override;
    bool ValueEquals(const float& a, const float& b) const override;
    std::size_t EncodedSize(const float&) const override { return 4; }
};

class LongDataCoder final : public IDataCoderOf<std::int64_t> {
public:
    std::uint8_t GetTypeId() const override { return TypeIds::Long; }
    void Encode(const std::int64_t& value, ByteArray& out) const override;
    std::int64_t Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t length) const override;
    bool ValueEquals(const std::int64_t& a, const std::int64_t& b) const override { return a == b; }
    std::size_t EncodedSize(const std::int64_t&) const override { return 8; }
};

class DoubleDataCoder final : public IDataCoderOf<double> {
public:
    std::uint8_t GetTypeId() const override { return TypeIds::Double; }
    void Encode(const double& value, ByteArray& out) const override;
    double Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t length) const override;
    bool ValueEquals(const double& a, const double& b) const override;
    std::size_t EncodedSize(const double&) const override { return 8; }
};

class TextDataCoder final : public IDataCoderOf<std::string> {
public:
    std::uint8_t GetTypeId() const override { return TypeIds::Text; }
    void Encode(const std::string& value, ByteArray& out) const override;
    std::string Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t length) const override;
    bool ValueEquals(const std::string& a, const std::string& b) const override { return a == b; }
    std::size_t EncodedSize(const std::string& value) const override { return value.size(); }
};

class BytesDataCoder final : public IDataCoderOf<ByteArray> {
public:
    std::uint8_t GetTypeId() const override { return TypeIds::Bytes; }
    void Encode(const ByteArray& value, ByteArray& out) const override;
    ByteArray Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t length) const override;
    bool ValueEquals(const ByteArray& a, const ByteArray& b) const override { return a == b; }
    std::size_t EncodedSize(const ByteArray& value) const override { return value.size(); }
};

// Result of reading a whole file (or of a rewrite).
struct FileHandle {
    std::unordered_map<std::string, Value> DataFromFile;
    std::vector<std::string> KeyOrder;  // live keys in the order they first occur
    std::int64_t FileLength = 0;        // end of the last whole record: where the next one goes
    std::int64_t GarbageCount = 0;      // deleted records seen
    bool OccurError = false;
    std::string ErrorMessage;           // what stopped the scan, when OccurError
    std::int64_t ErrorOffset = 0;       // where it stopped
};

class DataClient {
public:
    static void Encode(std::int32_t value, std::uint8_t* bytes, std::size_t offset);
    static std::int32_t Decode(const std::uint8_t* bytes, std::size_t offset);

    // The registered coders by value type.
    static const std::unordered_map<std::type_index, const IDataCoder*>& DataCoders();

    template <typename T>
    static const IDataCoderOf<T>& GetDataCoder() {
        // Looked up once per type; a failed lookup throws and is tried again next time.
        static const IDataCoderOf<T>* const coder = [] {
            auto* typed = dynamic_cast<const IDataCoderOf<T>*>(FindCoder(typeid(T)));
            if (typed == nullptr) ThrowCoderNotMatched(typeid(T));
            return typed;
        }();
        return *coder;
    }

    template <typename T>
    static ByteArray ToBytes(std::string_view key, const T& value) {
        const IDataCoderOf<T>& coder = GetDataCoder<T>();
        ByteArray record = BeginRecord(key, coder.EncodedSize(value), coder.GetTypeId());
        coder.Encode(value, record);
        return record;
    }

    // The same record from a decoded value of the given type id.
    static ByteArray ToBytes(std::string_view key, const PrefData& value, std::uint8_t typeId);
    static ByteArray GetEncodeData(std::uint8_t typeId, const PrefData& value);

    // Decodes the record whose type id byte is at offset and whose header said N.
    template <typename T>
    static std::pair<std::string, T> FromBytes(std::span<const std::uint8_t> bytes, std::size_t offset, std::int64_t n) {
        const IDataCoderOf<T>& coder = GetDataCoder<T>();
        if (offset >= bytes.size() || bytes[offset] != coder.GetTypeId()) throw ArgumentError("type not matched.");
        RecordSpan span = CheckRecord(bytes, offset, n, FixedWidth(coder.GetTypeId()));
        std::string key(reinterpret_cast<const char*>(bytes.data() + span.keyOffset), span.keyLength);
        return {std::move(key), coder.Decode(bytes.data(), span.valueOffset, span.valueLength)};
    }

    // Decodes the live record that starts at recordStart with the given N.
    static std::pair<std::string, Value> ReadBytes(std::span<const std::uint8_t> bytes, std::size_t recordStart,
                                                   std::int64_t n);
    // (deleted, N) of the header at recordStart.
    static std::pair<bool, std::int64_t> ToFlag(std::span<const std::uint8_t> bytes, std::size_t recordStart);
    static std::array<std::uint8_t, 4> ToDeleteBytes(std::int64_t n);

    // The value bytes width of a fixed-width type id, 0 for text and byte arrays.
    static std::size_t FixedWidth(std::uint8_t typeId);
    static bool ValueEquals(std::uint8_t typeId, const PrefData& a, const PrefData& b);
    static std::uint8_t TypeIdOf(const PrefData& value) { return static_cast<std::uint8_t>(value.index() + 1); }

    // Reads a whole file's bytes. Damage stops the scan: the records before it are
    // kept and OccurError is set. More than kMaxFileBytes: NotSupportedError.
    static FileHandle ScanRecords(std::span<const std::uint8_t> bytes);

private:
    struct RecordSpan {
        std::size_t keyOffset;
        std::size_t keyLength;
        std::size_t valueOffset;
        std::size_t valueLength;
    };
    static const IDataCoder* FindCoder(const std::type_info& type);
    [[noreturn]] static void ThrowCoderNotMatched(const std::type_info& type);
    static ByteArray BeginRecord(std::string_view key, std::size_t valueSize, std::uint8_t typeId);
    static RecordSpan CheckRecord(std::span<const std::uint8_t> bytes, std::size_t offset, std::int64_t n,
                                  std::size_t minValueLength);
};

// Text form of a value for tools and logs: numbers in shortest round-trip form,
// booleans as true/false, byte arrays as lower-case hex.
std::string FormatPrefData(const PrefData& value);

}  // namespace Terravel::Archive
