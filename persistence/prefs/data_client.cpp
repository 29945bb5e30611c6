/*
 * Converts typed preference values to and from the binary records of a preference file. A record
 * is a four-byte header, a type id byte, a four-byte key length, the key and the value; the header
 * holds the length of everything after itself plus flag bits. Writing goes from ToBytes through
 * the coder for the value's type, and ToDeleteBytes makes the header that marks a record dead.
 * Reading goes through ScanRecords, which walks the records in order and hands the live ones to
 * ReadBytes. Numbers are stored low byte first, whatever the machine's own order.
 */
#include "persistence/prefs/data_client.h"

#include "persistence/archive/type_name.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Terravel::Archive {

namespace {

// Shifting instead of copying memory fixes the byte order: 258 is stored as 02 01 00 00.
void PutU32(std::uint32_t v, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t GetU32(const std::uint8_t* p) {
    // Each byte is widened to unsigned before its shift; promoted to a signed int, a byte of 0x80
    // or more shifted by 24 would not fit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void AppendU32(std::uint32_t v, ByteArray& out) {
    std::uint8_t b[4];
    PutU32(v, b);
    out.insert(out.end(), b, b + 4);
}

void AppendU64(std::uint64_t v, ByteArray& out) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t GetU64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    // Starts at the highest byte, so each step pushes the earlier ones up; this reverses
    // AppendU64.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Single-precision 1e-4, as the format's equality has always used it.
constexpr float kFloatTolerance = 1e-4f;

// The coder table stores the addresses of these objects, which is why they have static storage.
const BoolDataCoder kBoolCoder;
const IntDataCoder kIntCoder;
const FloatDataCoder kFloatCoder;
const LongDataCoder kLongCoder;
const DoubleDataCoder kDoubleCoder;
const TextDataCoder kTextCoder;
const BytesDataCoder kBytesCoder;

}  // namespace

void BoolDataCoder::Encode(const bool& value, ByteArray& out) const { out.push_back(value ? 1 : 0); }
// Any nonzero byte reads as true, while Encode writes only 0 or 1. Like the other decoders it does
// no bounds check, so the caller must have verified the length.
bool BoolDataCoder::Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t) const {
    return bytes[offset] != 0;
}

void IntDataCoder::Encode(const std::int32_t& value, ByteArray& out) const {
    // The cast to unsigned keeps the bit pattern, so -1 is stored as four FF bytes.
    AppendU32(static_cast<std::uint32_t>(value), out);
}
std::int32_t IntDataCoder::Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t) const {
    return static_cast<std::int32_t>(GetU32(bytes + offset));
}

void FloatDataCoder::Encode(const float& value, ByteArray& out) const {
    std::uint32_t bits;
    // Copies the bits rather than converting the number, so negative zero survives the round trip.
    std::memcpy(&bits, &value, 4);
    AppendU32(bits, out);
}
float FloatDataCoder::Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t) const {
    std::uint32_t bits = GetU32(bytes + offset);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
// The limit is exclusive: 1.0 and 1.00005 count as equal, 1.0 and 1.001 do not. A NaN equals
// nothing, not even itself.
bool FloatDataCoder::ValueEquals(const float& a, const float& b) const { return std::fabs(a - b) < kFloatTolerance; }

void LongDataCoder::Encode(const std::int64_t& value, ByteArray& out) const {
    AppendU64(static_cast<std::uint64_t>(value), out);
}
std::int64_t LongDataCoder::Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t) const {
    return static_cast<std::int64_t>(GetU64(bytes + offset));
}

void DoubleDataCoder::Encode(const double& value, ByteArray& out) const {
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    AppendU64(bits, out);
}
double DoubleDataCoder::Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t) const {
    std::uint64_t bits = GetU64(bytes + offset);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}
bool DoubleDataCoder::ValueEquals(const double& a, const double& b) const {
    // The float constant is widened, not written anew as a double, so the limit lies slightly
    // below the double 1e-4.
    return std::fabs(a - b) < static_cast<double>(kFloatTolerance);
}

void TextDataCoder::Encode(const std::string& value, ByteArray& out) const {
    // Neither a length nor a terminator is written; the reader derives the size from the record
    // and key lengths.
    out.insert(out.end(), value.begin(), value.end());
}
std::string TextDataCoder::Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t length) const {
    // Built from pointer and length, so zero bytes inside the text are kept.
    return std::string(reinterpret_cast<const char*>(bytes + offset), length);
}

void BytesDataCoder::Encode(const ByteArray& value, ByteArray& out) const {
    out.insert(out.end(), value.begin(), value.end());
}
ByteArray BytesDataCoder::Decode(const std::uint8_t* bytes, std::size_t offset, std::size_t length) const {
    return ByteArray(bytes + offset, bytes + offset + length);
}

void DataClient::Encode(std::int32_t value, std::uint8_t* bytes, std::size_t offset) {
    PutU32(static_cast<std::uint32_t>(value), bytes + offset);
}

// A stored value above 0x7FFFFFFF comes back negative, which CheckRecord relies on to reject
// oversized key lengths.
std::int32_t DataClient::Decode(const std::uint8_t* bytes, std::size_t offset) {
    return static_cast<std::int32_t>(GetU32(bytes + offset));
}

const std::unordered_map<std::type_index, const IDataCoder*>& DataClient::DataCoders() {
    // Built on the first call, and C++ makes that initialization thread-safe; afterwards the map
    // is only read.
    static const std::unordered_map<std::type_index, const IDataCoder*> coders = {
        {typeid(bool), &kBoolCoder},          {typeid(std::int32_t), &kIntCoder},
        {typeid(float), &kFloatCoder},        {typeid(std::int64_t), &kLongCoder},
        {typeid(double), &kDoubleCoder},      {typeid(std::string), &kTextCoder},
        {typeid(ByteArray), &kBytesCoder},
    };
    return coders;
}

const IDataCoder* DataClient::FindCoder(const std::type_info& type) {
    const auto& coders = DataCoders();
    auto it = coders.find(type);
    // An unregistered type throws, so callers never get a null coder.
    if (it == coders.end()) throw NotSupportedError("Not supported type " + TypeFullName(type) + ".");
    return it->second;
}

void DataClient::ThrowCoderNotMatched(const std::type_info& type) {
    throw ArgumentError("The IDataCoder for type " + TypeFullName(type) + " is not matched. ");
}

// Writes everything up to the value. The caller must then append exactly valueSize bytes, or the
// header will not match the record.
ByteArray DataClient::BeginRecord(std::string_view key, std::size_t valueSize, std::uint8_t typeId) {
    // The 5 is the type id byte plus the four bytes of key length. For the key "old" and a 64-bit
    // value, n is 3 + 8 + 5 = 16 and the whole record takes 20 bytes.
    const std::uint64_t n = static_cast<std::uint64_t>(key.size()) + valueSize + 5;
    // Checked before anything is allocated; a length equal to the limit is already refused.
    if (n >= static_cast<std::uint64_t>(kMaxRecordLength)) throw ArgumentError("Value is too long.");
    ByteArray record;
    record.reserve(static_cast<std::size_t>(n) + kRecordHeaderSize);
    AppendU32(static_cast<std::uint32_t>(n), record);
    record.push_back(typeId);
    AppendU32(static_cast<std::uint32_t>(key.size()), record);
    record.insert(record.end(), key.begin(), key.end());
    return record;
}

ByteArray DataClient::GetEncodeData(std::uint8_t typeId, const PrefData& value) {
    // The range test relies on the type ids being consecutive from Bool to Bytes.
    if (typeId < TypeIds::Bool || typeId > TypeIds::Bytes)
        throw NotSupportedError("Not supported for typeId " + std::to_string(typeId));
    // The id goes into the record while the variant picks the coder; if they disagreed, the value
    // would be read back as another type.
    if (TypeIdOf(value) != typeId) throw ArgumentError("type not matched.");
    ByteArray out;
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            GetDataCoder<V>().Encode(v, out);
        },
        value);
    return out;
}

ByteArray DataClient::ToBytes(std::string_view key, const PrefData& value, std::uint8_t typeId) {
    // The value is encoded first because the header needs its size.
    ByteArray data = GetEncodeData(typeId, value);
    ByteArray record = BeginRecord(key, data.size(), typeId);
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

std::size_t DataClient::FixedWidth(std::uint8_t typeId) {
    switch (typeId) {
        case TypeIds::Bool: return 1;
        case TypeIds::Int:
        case TypeIds::Float: return 4;
        case TypeIds::Long:
        case TypeIds::Double: return 8;
        // Zero stands for variable length, as with Text and Bytes, but unknown ids land here too,
        // so it does not show that an id is valid.
        default: return 0;
    }
}

bool DataClient::ValueEquals(std::uint8_t typeId, const PrefData& a, const PrefData& b) {
    // A type mismatch is an ordinary "not equal". It also ensures that the std::get below finds
    // the same alternative in b as in a.
    if (TypeIdOf(a) != typeId || TypeIdOf(b) != typeId) return false;
    return std::visit(
        [&b](const auto& va) {
            using V = std::decay_t<decltype(va)>;
            return GetDataCoder<V>().ValueEquals(va, std::get<V>(b));
        },
        a);
}

// `offset` points at the type id, just past the header, and `n` is the header's length. With n =
// 16 and a key length of 3, the key starts at offset + 5 and the 8 value bytes at offset + 8.
DataClient::RecordSpan DataClient::CheckRecord(std::span<const std::uint8_t> bytes, std::size_t offset,
                                               std::int64_t n, std::size_t minValueLength) {
    // Every length is checked in 64 bits against the record and the buffer, so a
    // damaged header can never send a read past the end.
    if (n < 5) throw RecordError("record too short for its type id and key length");
    // Compares with a subtraction because offset + n could overflow; testing the offset first
    // keeps the subtraction from wrapping. Together with the minimum of 5, this makes the key
    // length readable.
    if (offset > bytes.size() || static_cast<std::uint64_t>(n) > bytes.size() - offset)
        throw RecordError("record does not fit in the remaining bytes");
    const std::int64_t k = DataClient::Decode(bytes.data(), offset + 1);
    // Bounding k by n - 5 also keeps the value length below from going negative.
    if (k < 0 || k > n - 5) throw RecordError("key length out of range: " + std::to_string(k));
    const std::int64_t v = n - 5 - k;
    // Only a lower bound: a value longer than its type needs passes.
    if (static_cast<std::uint64_t>(v) < minValueLength) throw RecordError("value too short for its type");
    return RecordSpan{offset + 5, static_cast<std::size_t>(k), offset + 5 + static_cast<std::size_t>(k),
                      static_cast<std::size_t>(v)};
}

std::pair<std::string, Value> DataClient::ReadBytes(std::span<const std::uint8_t> bytes, std::size_t recordStart,
                                                    std::int64_t n) {
    // `<=` demands at least one byte after the header, since the type id is read next.
    if (recordStart > bytes.size() || bytes.size() - recordStart <= kRecordHeaderSize)
        throw RecordError("record does not fit in the remaining bytes");
    const std::size_t typeOffset = recordStart + kRecordHeaderSize;
    const std::uint8_t typeId = bytes[typeOffset];
    Value value;
    value.TypeId = typeId;
    // Offset is the position of the header, while FormatLength leaves the header out, so the
    // record ends at Offset + FormatLength + 4.
    value.Offset = static_cast<std::int64_t>(recordStart);
    value.FormatLength = n;
    std::string key;
    // The argument serves only to name the type; its value is ignored.
    auto read = [&](auto tag) {
        using V = decltype(tag);
        auto [k, v] = FromBytes<V>(bytes, typeOffset, n);
        key = std::move(k);
        value.Data = std::move(v);
    };
    switch (typeId) {
        case TypeIds::Bool: read(bool{}); break;
        case TypeIds::Int: read(std::int32_t{}); break;
        case TypeIds::Float: read(float{}); break;
        case TypeIds::Long: read(std::int64_t{}); break;
        case TypeIds::Double: read(double{}); break;
        case TypeIds::Text: read(std::string{}); break;
        case TypeIds::Bytes: read(ByteArray{}); break;
        // An unknown id throws even if the lengths are sound, so a scan stops at such a record.
        default: throw NotSupportedError("unknown type id " + std::to_string(typeId));
    }
    return {std::move(key), std::move(value)};
}

std::pair<bool, std::int64_t> DataClient::ToFlag(std::span<const std::uint8_t> bytes, std::size_t recordStart) {
    // `<` lets a header stand at the very end of the data, so a deleted record of length 0 is
    // accepted.
    if (recordStart > bytes.size() || bytes.size() - recordStart < kRecordHeaderSize)
        throw RecordError("record header does not fit in the remaining bytes");
    const std::uint32_t header = GetU32(bytes.data() + recordStart);
    // Only the deleted flag is removed. The reserved bit stays in the length, where ScanRecords
    // looks for it.
    return {(header & kDeletedFlag) != 0, static_cast<std::int64_t>(header & ~kDeletedFlag)};
}

// Makes a header with the same length and the deleted flag set. Written over the old header, it
// leaves the positions of all later records unchanged.
std::array<std::uint8_t, 4> DataClient::ToDeleteBytes(std::int64_t n) {
    if (n < 0 || n >= kMaxRecordLength) throw ArgumentError("Value is too long.");
    std::array<std::uint8_t, 4> out{};
    PutU32(static_cast<std::uint32_t>(n) | kDeletedFlag, out.data());
    return out;
}

// Oversized input throws, but damage inside the data does not: the scan stops there and returns
// the records read so far along with the error.
FileHandle DataClient::ScanRecords(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxFileBytes) throw NotSupportedError("bytes is too large!=>" + std::to_string(bytes.size()));
    FileHandle result;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        try {
            auto [deleted, n] = ToFlag(bytes, offset);
            if (n & kReservedFlag) throw RecordError("record header has its reserved bit set");
            // ToFlag has already shown that the header fits, so this subtraction cannot wrap.
            if (static_cast<std::uint64_t>(n) > bytes.size() - offset - kRecordHeaderSize)
                throw RecordError("record does not fit in the remaining bytes");
            if (deleted) {
                // A deleted record is skipped by its length alone; its type id and contents are
                // not examined.
                ++result.GarbageCount;
            } else {
                auto [key, value] = ReadBytes(bytes, offset, n);
                // The last record for a key wins, but the key keeps its first place in KeyOrder.
                // For a=1, b=2, a=3 the order is a, b and a holds 3. The replaced record is not
                // added to GarbageCount.
                auto [it, inserted] = result.DataFromFile.insert_or_assign(key, std::move(value));
                if (inserted) result.KeyOrder.push_back(it->first);
            }
            offset += static_cast<std::size_t>(n) + kRecordHeaderSize;
            // Advanced only after a record was accepted, so FileLength marks the end of the last
            // good one.
            result.FileLength = static_cast<std::int64_t>(offset);
        } catch (const std::exception& e) {
            result.OccurError = true;
            result.ErrorMessage = e.what();
            // `offset` has not moved yet, so this is the start of the record that failed.
            result.ErrorOffset = static_cast<std::int64_t>(offset);
            break;
        }
    }
    return result;
}

std::string FormatPrefData(const PrefData& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            // Booleans need their own branch because std::to_chars has no usable overload for
            // bool.
            if constexpr (std::is_same_v<V, bool>) {
                return v ? "true" : "false";
            } else if constexpr (std::is_same_v<V, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<V, ByteArray>) {
                static const char* digits = "0123456789abcdef";
                std::string out;
                out.reserve(v.size() * 2);
                for (std::uint8_t b : v) {
                    // High half first, so 0x1f becomes "1f".
                    out.push_back(digits[b >> 4]);
                    out.push_back(digits[b & 15]);
                }
                return out;
            } else {
                char buf[64];
                // Gives the shortest digits that read back to the same float or double,
                // independent of locale; 64 characters are ample for that and for any 64-bit
                // integer. No terminator is written, hence the construction from the end pointer.
                auto res = std::to_chars(buf, buf + sizeof buf, v);
                return std::string(buf, res.ptr);
            }
        },
        value);
}

}  // namespace Terravel::Archive
