// Feeds arbitrary bytes to the whole-file scan of preference record files. Beyond
// memory safety it checks what compaction relies on: the scan never claims more
// than it read, and rewriting the live records yields a clean file with the same
// entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "persistence/prefs/data_client.h"

using namespace Terravel::Archive;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

ByteArray Rewrite(const FileHandle& h) {
    ByteArray out;
    for (const std::string& key : h.KeyOrder) {
        const Value& v = h.DataFromFile.at(key);
        ByteArray record = DataClient::ToBytes(key, v.Data, v.TypeId);
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxFileBytes) return 0;
    const std::span<const std::uint8_t> bytes(data, size);
    const FileHandle h = DataClient::ScanRecords(bytes);
    Check(h.FileLength >= 0 && static_cast<std::size_t>(h.FileLength) <= size);
    Check(h.OccurError || static_cast<std::size_t>(h.FileLength) == size);
    Check(h.KeyOrder.size() == h.DataFromFile.size());
    for (const auto& [key, value] : h.DataFromFile) {
        Check(value.Offset >= 0 && value.Offset + value.FormatLength + 4 <= h.FileLength);
        Check(value.TypeId == DataClient::TypeIdOf(value.Data));
    }

    // The scanned prefix alone reads the same, without error.
    const FileHandle prefix = DataClient::ScanRecords(bytes.first(static_cast<std::size_t>(h.FileLength)));
    Check(!prefix.OccurError && prefix.DataFromFile.size() == h.DataFromFile.size());

    // Compaction: the live records written afresh scan back clean and identical.
    const ByteArray compacted = Rewrite(h);
    if (compacted.size() > kMaxFileBytes) return 0;
    const FileHandle again = DataClient::ScanRecords(compacted);
    Check(!again.OccurError && again.GarbageCount == 0);
    Check(again.FileLength == static_cast<std::int64_t>(compacted.size()));
    Check(again.KeyOrder == h.KeyOrder);
    Check(Rewrite(again) == compacted);
    return 0;
}
