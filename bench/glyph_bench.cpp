// Every glyph of the 35 URW base-35 fonts shown through the font server at
// 12 and 50 pixels per em into a one-bit bitmap: cold (glyph and
// charstring caches emptied before each pass, fonts loaded) and from the
// caches; beside FreeType's unhinted monochrome rendering of the same
// glyphs in the same run. Prints the ratios at the end.
//
//   glyph_bench [benchmark flags]
// The fonts folder is made by fontserver/tests/make_fonts_folder.py
// (python3 and fonts-urw-base35 must be installed).
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "builder/fs_builder_priv.h"
#include "raster/fs_scanconv_priv.h"
#include "fs_t1server_util.h"
#include "t1_tool_util.h"

namespace {

using namespace fontdirtest;

// Times the same glyphs through the font server and through FreeType and prints how the times
// compare. Get builds one shared World on first use, pairing each FreeType face with re-encoded
// server copies in a Font, where codes[i] lists the bytes to show with ids[i]. The server
// benchmarks all draw through ShowAll and differ in what they set up first: emptied or filled
// caches, hinting, junction repair. Reporter collects the times by benchmark name while they run,
// and main has it print the ratios once all runs are over.
struct Font {
  std::vector<FSFontID> ids;  // copies whose encodings hold every glyph, 256 at a time
  std::vector<std::vector<unsigned char>> codes;
  FT_Face face = nullptr;
  long glyphs = 0;
};

// A non-empty error marks the setup as unusable; the benchmarks check it first and skip with that
// text.
struct World {
  std::unique_ptr<T1Session> session;
  FT_Library ft = nullptr;
  std::vector<Font> fonts;
  std::vector<unsigned char> bits;
  long glyphs = 0;
  std::string error;
};

World *gWorld = nullptr;

// The pointer is set before the setup starts, so a failed setup is not tried again: later calls
// get the same World with its error. Callers run this before their timing loop, which keeps the
// setup out of the results.
World *Get() {
  if (gWorld) return gWorld;
  gWorld = new World;
  World &w = *gWorld;
  const std::string folder = FontsFolder();
  if (folder.empty()) {
    w.error = "the fonts folder cannot be made";
    return gWorld;
  }
  w.session = std::make_unique<T1Session>(folder, 0, 60000000);
  if (w.session->registered != 1 || FT_Init_FreeType(&w.ft) != 0) {
    w.error = "the Type 1 server or FreeType does not start";
    return gWorld;
  }
  for (const std::string &path : URWFontPaths()) {
    Font f;
    // A file FreeType cannot open is passed over here and shows up in the count of 35 below.
    if (FT_New_Face(w.ft, path.c_str(), 0, &f.face) != 0) continue;
    const char *psName = FT_Get_Postscript_Name(f.face);
    const FSFontID id = psName ? FSfindfont(psName, nullptr) : FSNoFont;
    if (id == FSNoFont) {
      w.error = std::string("font not found: ") + (psName ? psName : path.c_str());
      return gWorld;
    }
    std::vector<std::string> names;
    for (long g = 0; g < f.face->num_glyphs; ++g) {
      char name[128] = {};
      FT_Get_Glyph_Name(f.face, (FT_UInt)g, name, sizeof name);
      // The FreeType benchmark makes the matching omission by starting at glyph 1.
      if (std::string(name) != ".notdef") names.push_back(name);
    }
    f.glyphs = (long)names.size();
    // A one-byte code reaches only 256 glyphs, so 600 names give three copies holding 256, 256 and
    // 88.
    for (size_t at = 0; at < names.size(); at += 256) {
      const char *enc[256] = {};
      std::vector<unsigned char> codes;
      for (size_t i = 0; i < 256 && at + i < names.size(); ++i) {
        // The pointers lead into names, which must stay unchanged until the copy is made. Slots
        // past the last name stay null.
        enc[i] = names[at + i].c_str();
        codes.push_back((unsigned char)i);
      }
      const FSFontID copy = FSCopyWithNewEncoding(id, 256, enc, nullptr);
      if (copy == FSNoFont) {
        w.error = "copy with a new encoding failed";
        return gWorld;
      }
      f.ids.push_back(copy);
      f.codes.push_back(codes);
    }
    w.glyphs += f.glyphs;
    w.fonts.push_back(std::move(f));
  }
  if (w.fonts.size() < 35) w.error = "fonts-urw-base35 holds fewer than 35 fonts";
  // One bit per pixel for kWidth by kHeight, 16384 bytes; the sink writes here, so a change to
  // either size must be made here too.
  w.bits.assign(512 * 256 / 8, 0);
  return gWorld;
}

constexpr int kWidth = 512, kHeight = 256;

void ShowAll(World &w, int ppem, benchmark::State &state) {
  QSInt16 rect[4] = {0, 0, kWidth, kHeight};
  // The bitmap is not cleared between shows, so glyphs pile up on one another; nothing reads the
  // picture.
  FSBitmapSink *sink = FSBitmapSinkCreate(rect, kWidth / 8, w.bits.data());
  // Values are 16.16 fixed point, so 12 ppem is 12 << 16 = 786432. The negative y scale turns
  // glyphs upright in a bitmap whose rows run downwards, with the pen at (8, 192).
  const QSFixed matrix[6] = {ppem << 16, 0, 0, -(ppem << 16), 8 << 16, (kHeight * 3 / 4) << 16};
  QSFixed dx = 0, dy = 0;
  for (Font &f : w.fonts)
    for (size_t i = 0; i < f.ids.size(); ++i) {
      FSShowRec rec{};
      rec.fontID = f.ids[i];
      rec.matrix = matrix;
      rec.xAdvance = &dx;
      rec.yAdvance = &dy;
      rec.target = sink;
      // One glyph per show, every one at the same pen: the cost is the glyph's.
      for (unsigned char c : f.codes[i])
        if (FSshow(&c, 1, &rec) != 1) state.SkipWithError("a show failed");
    }
  FSBitmapSinkDestroy(sink);
}

// Items are glyphs, so the report's rate is glyphs per second: 10 passes over 1000 glyphs count as
// 10000.
void Record(benchmark::State &state, long glyphs) { state.SetItemsProcessed(state.iterations() * glyphs); }

void BM_ServerCold(benchmark::State &state) {
  World *w = Get();
  if (!w->error.empty()) {
    state.SkipWithError(w->error.c_str());
    return;
  }
  const int ppem = (int)state.range(0);
  for (auto _ : state) {
    // Emptying the caches must not be timed. Both go, since charstrings left behind would spare
    // the next pass part of its work.
    state.PauseTiming();
    FSGlyphCachePurgeAll();
    FSCharstringCachePurgeAll();
    state.ResumeTiming();
    ShowAll(*w, ppem, state);
  }
  Record(state, w->glyphs);
}

void BM_ServerCached(benchmark::State &state) {
  World *w = Get();
  if (!w->error.empty()) {
    state.SkipWithError(w->error.c_str());
    return;
  }
  const int ppem = (int)state.range(0);
  ShowAll(*w, ppem, state);  // fill the caches
  for (auto _ : state) ShowAll(*w, ppem, state);
  Record(state, w->glyphs);
}

// The same two without hinting (nor the junction repair that goes with
// it), to weigh what hinting costs.
struct Unhinted {
  // Hinting is off for as long as the object lives. Each switch also empties the caches, or glyphs
  // built in one mode would be shown and timed in the other.
  Unhinted() { Switch(false); }
  ~Unhinted() { Switch(true); }
  static void Switch(bool on) {
    FSBuilderSetHinting(on);
    FSGlyphCachePurgeAll();
    FSCharstringCachePurgeAll();
  }
};
void BM_ServerColdUnhinted(benchmark::State &state) {
  Unhinted off;
  BM_ServerCold(state);
}
void BM_ServerCachedUnhinted(benchmark::State &state) {
  Unhinted off;
  BM_ServerCached(state);
}

// Hinted without the junction repair, to weigh the repair on its own.
void BM_ServerColdNoRepair(benchmark::State &state) {
  // No purge is needed before the run, as BM_ServerCold empties the caches ahead of each pass.
  ScanConvSetJunctionAllowed(false);
  BM_ServerCold(state);
  ScanConvSetJunctionAllowed(true);
}

void BM_FreeTypeMono(benchmark::State &state) {
  World *w = Get();
  if (!w->error.empty()) {
    state.SkipWithError(w->error.c_str());
    return;
  }
  const int ppem = (int)state.range(0);
  // The size stays with the face, so setting it once before the loop is enough. Width 0 means the
  // same as the height.
  for (Font &f : w->fonts) FT_Set_Pixel_Sizes(f.face, 0, (FT_UInt)ppem);
  for (auto _ : state)
    for (Font &f : w->fonts)
      for (long g = 1; g < f.face->num_glyphs; ++g) {
        // Each load replaces the glyph in the face's slot, so every pass loads and renders anew,
        // which makes this the counterpart of the cold runs.
        if (FT_Load_Glyph(f.face, (FT_UInt)g, FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO) != 0 ||
            FT_Render_Glyph(f.face->glyph, FT_RENDER_MODE_MONO) != 0)
          state.SkipWithError("FreeType failed");
        benchmark::DoNotOptimize(f.face->glyph->bitmap.buffer);
      }
  Record(state, w->glyphs);
}

BENCHMARK(BM_ServerCold)->Arg(12)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerCached)->Arg(12)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerColdUnhinted)->Arg(12)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerCachedUnhinted)->Arg(12)->Arg(50)->Unit(benchmark::kMillisecond);
// Run at 12 only, so Ratios finds no time at 50 and leaves out that repair line.
BENCHMARK(BM_ServerColdNoRepair)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeMono)->Arg(12)->Arg(50)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so that the ratios can be printed.
class Reporter : public benchmark::ConsoleReporter {
 public:
  // Failed runs are not kept, and a later run of the same name replaces the earlier one. Passing
  // the runs on keeps the usual console table.
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (!r.error_occurred && r.iterations > 0) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // With cold 30 ms, FreeType 20 and cached 3, the first line says 1.50 x FreeType and 10.0 x
  // faster. The units cancel because all the benchmarks report milliseconds.
  void Ratios() const {
    for (int ppem : {12, 50}) {
      const std::string a = "/" + std::to_string(ppem);
      // Looks up a name such as BM_ServerCold/12. The -1 for a benchmark that was filtered out or
      // failed makes the tests below drop its line.
      auto t = [&](const char *n) {
        auto it = times_.find(std::string(n) + a);
        return it == times_.end() ? -1.0 : it->second;
      };
      const double cold = t("BM_ServerCold"), cached = t("BM_ServerCached"), ft = t("BM_FreeTypeMono");
      if (cold > 0 && cached > 0 && ft > 0)
        std::printf("%2d ppem, %ld glyphs: cold %.2f x FreeType, cached %.1f x faster than cold\n", ppem,
                    gWorld ? gWorld->glyphs : 0L, cold / ft, cold / cached);
      const double coldPlain = t("BM_ServerColdUnhinted"), cachedPlain = t("BM_ServerCachedUnhinted");
      if (cold > 0 && coldPlain > 0 && cached > 0 && cachedPlain > 0)
        std::printf("%2d ppem: hinted over unhinted, cold %.2f x, cached %.2f x\n", ppem, cold / coldPlain,
                    cached / cachedPlain);
      const double coldNoRepair = t("BM_ServerColdNoRepair");
      if (cold > 0 && coldNoRepair > 0)
        std::printf("%2d ppem: junction repair, cold %.2f x\n", ppem, cold / coldNoRepair);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Ratios();
  benchmark::Shutdown();
  return 0;
}
