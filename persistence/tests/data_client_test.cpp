/*
 * Checks the record format byte for byte: how a key and typed value become a record, how a scan
 * turns a file image back into a map, and what it reports when the bytes are damaged. Everything
 * runs in memory on byte arrays, so no test needs a host, a folder or a frame loop. Small helpers
 * join records into an image, mark one deleted or break a field, and the scan's handle is then
 * compared with hand-computed offsets and lengths. Two parameterised suites cover the value types
 * and the kinds of damage.
 */
#include "persistence/prefs/data_client.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Terravel::Archive {
namespace {

// Builds a file image. Records carry their own length and sit back to back, with no separator or
// file header, so joining the arrays is enough.
ByteArray Concat(std::initializer_list<ByteArray> parts) {
    ByteArray out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Takes its own copy and overwrites just the four header bytes. The length in the new header is
// still the old payload length (size minus 4), since a scan needs it to step over the dead record.
// The record must hold at least those 4 bytes.
ByteArray Tombstone(ByteArray record) {
    auto del = DataClient::ToDeleteBytes(static_cast<std::int64_t>(record.size()) - 4);
    std::memcpy(record.data(), del.data(), 4);
    return record;
}

// The 18 bytes are a little-endian length, the type byte 4, the key length 1, the key "a" (0x61)
// and an eight-byte value. The length counts what follows the header: 1 + 4 + 1 + 8 = 14, or 0x0E.
// Files already on disk depend on this layout, so a change that fails here makes them unreadable.
TEST(DataClient, WorkedExampleIsBitExact) {
    const ByteArray expected = {0x0E, 0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00,
                                0x61, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(DataClient::ToBytes<std::int64_t>("a", 1), expected);
    // The overload for a value whose type is known only at run time has to give the same bytes as
    // the typed one.
    EXPECT_EQ(DataClient::ToBytes("a", PrefData{std::int64_t{1}}, TypeIds::Long), expected);
    // Deletion sets bit 30 of the length word: 14 becomes 0x4000000E, stored as 0E 00 00 40.
    // Reading the header back splits it into the mark and the plain 14.
    const auto del = DataClient::ToDeleteBytes(14);
    EXPECT_EQ(ByteArray(del.begin(), del.end()), (ByteArray{0x0E, 0x00, 0x00, 0x40}));
    const auto [deleted, n] = DataClient::ToFlag(Tombstone(expected), 0);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(n, 14);
}

struct RoundTripCase {
    const char* name;
    PrefData value;
    // Encoded size of the value alone, without key or overhead; the accented text has five
    // characters but six UTF-8 bytes.
    std::size_t valueBytes;
};

class DataClientRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Encodes a value under a three-byte key, then scans the record as if it were a whole file. For
// the long case the size is 9 + 3 + 8 = 20, and the scan reports a FormatLength of 16 because the
// header is left out, while FileLength stays 20.
TEST_P(DataClientRoundTrip, EncodesScansAndDecodesBack) {
    const RoundTripCase& c = GetParam();
    const std::uint8_t typeId = DataClient::TypeIdOf(c.value);
    const ByteArray record = DataClient::ToBytes("key", c.value, typeId);
    ASSERT_EQ(record.size(), kRecordOverhead + 3 + c.valueBytes);
    EXPECT_EQ(record[4], typeId);
    FileHandle handle = DataClient::ScanRecords(record);
    ASSERT_FALSE(handle.OccurError) << handle.ErrorMessage;
    ASSERT_EQ(handle.DataFromFile.count("key"), 1u);
    const Value& v = handle.DataFromFile.at("key");
    EXPECT_EQ(v.TypeId, typeId);
    EXPECT_EQ(v.Offset, 0);
    EXPECT_EQ(v.FormatLength, static_cast<std::int64_t>(record.size()) - 4);
    // Compares the variants exactly, both alternative and value, without the tolerance that
    // ValueEquals allows for floating point.
    EXPECT_EQ(v.Data, c.value);
    EXPECT_EQ(handle.FileLength, static_cast<std::int64_t>(record.size()));
}

// The two empty cases matter because their value part has zero bytes, so the record ends right
// after the key. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, DataClientRoundTrip,
    ::testing::Values(RoundTripCase{"bool", PrefData{true}, 1}, RoundTripCase{"int", PrefData{std::int32_t{-7}}, 4},
                      RoundTripCase{"float", PrefData{1.5f}, 4},
                      RoundTripCase{"long", PrefData{std::int64_t{-1234567890123LL}}, 8},
                      RoundTripCase{"double", PrefData{2.25}, 8},
                      RoundTripCase{"text", PrefData{std::string("h\xC3\xA9llo")}, 6},
                      RoundTripCase{"emptytext", PrefData{std::string()}, 0},
                      RoundTripCase{"bytes", PrefData{ByteArray{0, 255, 7}}, 3},
                      RoundTripCase{"emptybytes", PrefData{ByteArray{}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataClient, EqualityRules) {
    EXPECT_TRUE(DataClient::ValueEquals(TypeIds::Float, 1.00005f, 1.0f));
    EXPECT_FALSE(DataClient::ValueEquals(TypeIds::Float, 1.0002f, 1.0f));
    EXPECT_TRUE(DataClient::ValueEquals(TypeIds::Double, 1.00005, 1.0));
    EXPECT_FALSE(DataClient::ValueEquals(TypeIds::Double, 1.0002, 1.0));
    // The tolerance is single-precision 1e-4 widened, a hair above 0.0001.
    EXPECT_TRUE(DataClient::ValueEquals(TypeIds::Double, 0.0, 0.0000999999974737875));
    // The step of 1e-15 is far below single precision at this size, so this holds only if the
    // difference is compared as a double.
    EXPECT_FALSE(DataClient::ValueEquals(TypeIds::Double, 0.0, 0.00009999999747378752 + 1e-15));
    EXPECT_TRUE(DataClient::ValueEquals(TypeIds::Text, std::string("ab"), std::string("ab")));
    EXPECT_FALSE(DataClient::ValueEquals(TypeIds::Text, std::string("ab"), std::string("aB")));
    EXPECT_TRUE(DataClient::ValueEquals(TypeIds::Bytes, ByteArray{1, 2}, ByteArray{1, 2}));
    EXPECT_FALSE(DataClient::ValueEquals(TypeIds::Bytes, ByteArray{1, 2}, ByteArray{1, 2, 3}));
    // Values held as different variant alternatives are unequal even when the numbers match.
    EXPECT_FALSE(DataClient::ValueEquals(TypeIds::Long, std::int64_t{1}, std::int32_t{1}));
}

TEST(DataClient, ErrorsCarryTheirTexts) {
    // The inner handler checks the text and rethrows, so that the outer macro can check the
    // exception type as well.
    EXPECT_THROW(
        {
            try {
                DataClient::GetDataCoder<char>();
            } catch (const NotSupportedError& e) {
                EXPECT_STREQ(e.what(), "Not supported type char.");
                throw;
            }
        },
        NotSupportedError);
    try {
        DataClient::GetEncodeData(9, PrefData{true});
        FAIL();
    } catch (const NotSupportedError& e) {
        EXPECT_STREQ(e.what(), "Not supported for typeId 9");
    }
    try {
        // The limit is exclusive: the maximum itself is refused, and one less is accepted below.
        DataClient::ToDeleteBytes(kMaxRecordLength);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Value is too long.");
    }
    EXPECT_NO_THROW(DataClient::ToDeleteBytes(kMaxRecordLength - 1));
    const ByteArray record = DataClient::ToBytes<std::int64_t>("a", 1);
    try {
        // Offset 4 skips the header and 14 is the payload length; the stored type byte says long,
        // so asking for a 32-bit integer is refused rather than converted.
        DataClient::FromBytes<std::int32_t>(record, 4, 14);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "type not matched.");
    }
}

TEST(DataClientScan, EmptyFile) {
    FileHandle h = DataClient::ScanRecords({});
    EXPECT_TRUE(h.DataFromFile.empty());
    EXPECT_EQ(h.FileLength, 0);
    EXPECT_EQ(h.GarbageCount, 0);
    EXPECT_FALSE(h.OccurError);
}

// Each record here is 18 bytes, so they start at 0, 18 and 36. The second "b" replaces the value
// and offset of the first but keeps its place in the order, giving b, a.
TEST(DataClientScan, LaterRecordOfAKeyWinsAndOrderIsFirstOccurrence) {
    const ByteArray file = Concat({DataClient::ToBytes<std::int64_t>("b", 1), DataClient::ToBytes<std::int64_t>("a", 2),
                                   DataClient::ToBytes<std::int64_t>("b", 3)});
    FileHandle h = DataClient::ScanRecords(file);
    EXPECT_FALSE(h.OccurError);
    EXPECT_EQ(std::get<std::int64_t>(h.DataFromFile.at("b").Data), 3);
    EXPECT_EQ(h.DataFromFile.at("b").Offset, 36);
    EXPECT_EQ(h.KeyOrder, (std::vector<std::string>{"b", "a"}));
}

// Deleted records yield no keys, yet FileLength still includes their bytes (19 + 18 = 37), because
// it is the end of the scanned data and not the size of the live data.
TEST(DataClientScan, TombstonesAreSkippedAndCounted) {
    const ByteArray file = Concat({Tombstone(DataClient::ToBytes<std::string>("x", "long text")),
                                   Tombstone(DataClient::ToBytes<std::int64_t>("a", 1))});
    FileHandle h = DataClient::ScanRecords(file);
    EXPECT_FALSE(h.OccurError);
    EXPECT_TRUE(h.DataFromFile.empty());
    EXPECT_EQ(h.GarbageCount, 2);
    EXPECT_EQ(h.FileLength, static_cast<std::int64_t>(file.size()));
}

TEST(DataClientScan, SmallestRecordHasEmptyKeyAndValue) {
    const ByteArray record = DataClient::ToBytes<std::string>("", "");
    EXPECT_EQ(record.size(), 9u);
    FileHandle h = DataClient::ScanRecords(record);
    EXPECT_FALSE(h.OccurError);
    EXPECT_EQ(std::get<std::string>(h.DataFromFile.at("").Data), "");
}

// Damage after one good record: the good one is kept, the scan stops at its end.
struct DamageCase {
    const char* name;
    ByteArray tail;
};

class DataClientDamage : public ::testing::TestWithParam<DamageCase> {};

// FileLength must stop at 18, the end of the good record, and not at the end of the image: it
// marks where the damage starts.
TEST_P(DataClientDamage, KeepsRecordsBeforeTheDamage) {
    const ByteArray good = DataClient::ToBytes<std::int64_t>("a", 1);
    const ByteArray file = Concat({good, GetParam().tail});
    FileHandle h = DataClient::ScanRecords(file);
    EXPECT_TRUE(h.OccurError);
    EXPECT_FALSE(h.ErrorMessage.empty());
    EXPECT_EQ(h.FileLength, static_cast<std::int64_t>(good.size()));
    ASSERT_EQ(h.DataFromFile.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(h.DataFromFile.at("a").Data), 1);
}

ByteArray Cut(ByteArray b, std::size_t n) {
    b.resize(n);
    return b;
}

// The key length sits at offset 5, after the four-byte header and the type byte. The record length
// is left alone, so the two fields contradict each other.
ByteArray WithKeyLength(ByteArray record, std::int32_t k) {
    DataClient::Encode(k, record.data(), 5);
    return record;
}

// Each tail breaks one rule. In the cut record the header promises 14 bytes and only 6 follow. A
// key length of 5 leaves 14 - 1 - 4 - 5 = 4 bytes for a long that needs 8. The huge key length
// would overflow a 32-bit sum of offset and length, so the bounds check must not wrap. A record
// length of 2 cannot even hold the type and key length, which take 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataClientDamage,
    ::testing::Values(
        DamageCase{"truncated_tail", Cut(DataClient::ToBytes<std::int64_t>("b", 2), 10)},
        DamageCase{"truncated_header", ByteArray{0x0E, 0x00}},
        DamageCase{"length_past_end", ByteArray{0xFF, 0xFF, 0xFF, 0x3F, 0x04, 0, 0, 0, 0}},
        DamageCase{"reserved_bit", ByteArray{0x05, 0x00, 0x00, 0x80, 0x06, 0, 0, 0, 0}},
        DamageCase{"negative_key_length", WithKeyLength(DataClient::ToBytes<std::int64_t>("b", 2), -1)},
        DamageCase{"key_longer_than_record", WithKeyLength(DataClient::ToBytes<std::int64_t>("b", 2), 100)},
        DamageCase{"huge_key_length", WithKeyLength(DataClient::ToBytes<std::int64_t>("b", 2), 0x7FFFFFFF)},
        DamageCase{"fixed_value_too_short", WithKeyLength(DataClient::ToBytes<std::int64_t>("b", 2), 5)},
        DamageCase{"record_shorter_than_its_fields", ByteArray{0x02, 0x00, 0x00, 0x00, 0x04, 0x00}},
        DamageCase{"unknown_type", ByteArray{0x05, 0x00, 0x00, 0x00, 0x09, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataClientScan, ReadLimitIsOneMebibyte) {
    // One byte-array record filling exactly 1 MiB loads; one byte more is refused.
    ByteArray value(kMaxFileBytes - kRecordOverhead - 1, 0xAB);
    // The one-byte key and the fixed overhead were subtracted from the value, so the record lands
    // exactly on the limit.
    ByteArray file = DataClient::ToBytes<ByteArray>("k", value);
    ASSERT_EQ(file.size(), kMaxFileBytes);
    FileHandle h = DataClient::ScanRecords(file);
    EXPECT_FALSE(h.OccurError);
    EXPECT_EQ(std::get<ByteArray>(h.DataFromFile.at("k").Data).size(), value.size());
    // An oversized image is refused with an exception, unlike damage, which is reported in the
    // handle.
    file.push_back(0);
    try {
        DataClient::ScanRecords(file);
        FAIL();
    } catch (const NotSupportedError& e) {
        EXPECT_STREQ(e.what(), "bytes is too large!=>1048577");
    }
}

// Bytes print as lower-case hex, two digits each, so 0x0a keeps its leading zero; 0.1 prints
// short, without binary rounding digits.
TEST(DataClient, FormatsValuesForTools) {
    EXPECT_EQ(FormatPrefData(true), "true");
    EXPECT_EQ(FormatPrefData(std::int64_t{-5}), "-5");
    EXPECT_EQ(FormatPrefData(0.1), "0.1");
    EXPECT_EQ(FormatPrefData(ByteArray{0x0a, 0xff}), "0aff");
}

}  // namespace
}  // namespace Terravel::Archive
