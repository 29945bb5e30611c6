// libFuzzer target over the design-table reader and the board-file reader.
// Bad input may only end in their own errors, never in a crash or another exception.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/app/base/simple_encrypt.h"
#include "game/level/config/config_tables.h"
#include "game/level/config/level_config_data.h"
#include "game/level/config/table_reader.h"

namespace {

using namespace Nuvix::Config;

// Has a member for each FieldKind, so one generated table can reach every cell parser. S and L are
// both strings; the column's type word, not the member, decides whether the long-text rule
// applies.
struct AllKinds {
    int I = 0;
    float F = 0;
    Vector3 V{0.0f};
    std::string S;
    std::string L;
    std::vector<int> Is;
    std::vector<float> Fs;
    std::vector<std::string> Ss;
    std::vector<Vector3> Vs;
    static const std::vector<FieldInfo<AllKinds>>& Fields() {
        static const std::vector<FieldInfo<AllKinds>> fields = {
            Field("I", &AllKinds::I),   Field("F", &AllKinds::F),   Field("V", &AllKinds::V),
            Field("S", &AllKinds::S),   Field("L", &AllKinds::L),   Field("Is", &AllKinds::Is),
            Field("Fs", &AllKinds::Fs), Field("Ss", &AllKinds::Ss), Field("Vs", &AllKinds::Vs)};
        return fields;
    }
};

}  // namespace

// The first byte picks the reader and the rest is its input: a first byte of 6 gives 6 % 4 = 2,
// the LevelRange table. Empty input has no such byte and is skipped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Runs outside the try block, so an exception thrown here is not swallowed by the handlers
    // below and ends the run.
    const std::string text = SimpleEncrypt::Decrypt(std::vector<std::uint8_t>(data + 1, data + size));
    try {
        switch (data[0] % 4) {
            case 0: ReadConfig<AllKinds>(text, "fuzz"); break;
            case 1: ReadConfig<StorySceneDetail>(text, "fuzz"); break;
            case 2: ReadConfig<LevelRange>(text, "fuzz"); break;
            default: ParseLevelConfigData(text, "fuzz.json"); break;
        }
    } catch (const ConfigError&) {
    } catch (const BoardFileError&) {
    }
    return 0;
}
