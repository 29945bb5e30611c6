// bench-libs: zorrin_platform_text
// Layout of 1,000-glyph paragraphs (Latin, Arabic, Thai) wrapped at 600 px, with their
// glyphs already in the atlas and with an empty atlas.
// Budgets: Latin 0.05 × 16.7 ms, Arabic and Thai 0.1 × 16.7 ms with a warm atlas.
#include <benchmark/benchmark.h>

#include <string>

#include "kinet/glyph_atlas.h"
#include "kinet/text_layout.h"

namespace {

using namespace Kinet;

// Both pointers refer to string literals, so a Sample owns nothing.
struct Sample {
    const char* language;
    const char* sentence;
};
// The index is the benchmark argument: 0 English, 1 Arabic, 2 Thai. A new entry also needs a wider
// DenseRange below. The trailing space keeps repeated sentences apart.
const Sample kSamples[] = {
    {"en", "The quick brown fox jumps over the lazy dog while the cubes fly out of the board. "},
    {"ar", "مرحبا بالعالم، هذه لعبة ألغاز المكعبات حيث تطير المكعبات من اللوحة. "},
    {"th", "ขณะนี้ไม่มีโฆษณา โปรดลองอีกครั้งในภายหลัง "},
};

// The font loads on the first call. Paragraph makes that call before either timed loop starts.
TextLayout& Layout() {
    static TextLayout layout(Font::Load("Fonts/Default.font"));
    return layout;
}

// The sentence repeated until the paragraph lays out to at least 1,000 glyphs.
std::string Paragraph(const Sample& sample, TextSettings& settings) {
    // Fills in the caller's settings too, so the timed layouts use the same size, width and
    // language that the glyph count was reached with.
    settings.fontSize = 32;
    settings.width = 600;
    settings.language = sample.language;
    std::string text;
    while (Layout().Layout(text, settings).glyphs.size() < 1000) text += sample.sentence;
    return text;
}

// The Quads call before the loop puts the paragraph's glyphs in the atlas, so the timed calls find
// them there.
void BM_LayoutWarmAtlas(benchmark::State& state) {
    const Sample& sample = kSamples[state.range(0)];
    TextSettings settings;
    const std::string text = Paragraph(sample, settings);
    GlyphAtlas atlas;
    atlas.Quads(Layout().Layout(text, settings));
    std::size_t glyphs = 0;
    for (auto _ : state) {
        const TextInfo info = Layout().Layout(text, settings);
        auto quads = atlas.Quads(info);
        glyphs = info.glyphs.size();
        benchmark::DoNotOptimize(quads.data());
    }
    state.SetLabel(std::string(sample.language) + ", " + std::to_string(glyphs) + " glyphs");
    // The library multiplies the value by the iterations and divides by the time: 1,000 glyphs at
    // 500 µs a pass gives 2,000,000 per second.
    state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsIterationInvariantRate);
}

// Each pass builds and destroys its own atlas inside the timing. The shared layout object is kept,
// so only the atlas starts empty.
void BM_LayoutEmptyAtlas(benchmark::State& state) {
    const Sample& sample = kSamples[state.range(0)];
    TextSettings settings;
    const std::string text = Paragraph(sample, settings);
    std::size_t glyphs = 0;
    for (auto _ : state) {
        GlyphAtlas atlas;
        const TextInfo info = Layout().Layout(text, settings);
        auto quads = atlas.Quads(info);
        glyphs = info.glyphs.size();
        benchmark::DoNotOptimize(quads.data());
    }
    state.SetLabel(std::string(sample.language) + ", " + std::to_string(glyphs) + " glyphs");
}

BENCHMARK(BM_LayoutWarmAtlas)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutEmptyAtlas)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
