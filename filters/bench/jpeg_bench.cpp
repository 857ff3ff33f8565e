// Decoding speed of a large JPEG: our DCT decode filter over a memory
// stream against the djpeg program on the same file.
//
// At start-up a ~4-megapixel RGB image (gradients, shapes, mild noise) is
// written as PPM and encoded with cjpeg (default quality, 4:2:0). Then
//   OurDecoder   opens DCTDecodeOpen over the JPEG bytes and reads every row;
//   Djpeg        runs `djpeg -outfile /dev/null file.jpg` and waits for it
//                (wall time of the child process);
//   DjpegStartup runs djpeg on an 8x8 JPEG: the cost of starting the program,
// each for the same number of iterations, and prints the ratio of our time
// to djpeg's (also with djpeg's start-up cost taken off). Without cjpeg or
// djpeg the benchmark says so and does nothing.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "qs_dct.h"
#include "qs_error.h"
#include "qs_stream.h"
#include "qs_stream_kinds.h"

extern char **environ;

namespace {

constexpr int kWidth = 2400;
constexpr int kHeight = 1680;
constexpr int kIterations = 20;

std::vector<uint8_t> gJpeg;
std::string gJpegPath;
std::string gTinyPath;

// Gradients, a few discs and bars, a soft ring, a textured band and mild
// noise.
std::vector<uint8_t> MakePicture(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  uint32_t r = 0x9E3779B9u;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
      double rgb[3] = {30 + 180 * fx, 50 + 150 * fy, 200 - 120 * fx * fy};
      for (int d = 0; d < 5; d++) {
        const double cx = 0.15 + 0.18 * d, cy = 0.3 + 0.1 * (d % 3), rad = 0.04 + 0.02 * d;
        const double dx = fx - cx, dy = (fy - cy) * h / w;
        if (dx * dx + dy * dy < rad * rad) {
          rgb[0] = 40 + 45 * d;
          rgb[1] = 220 - 35 * d;
          rgb[2] = 90 + 30 * (d % 2) + 60 * fy;
        }
      }
      if (fy > 0.7 && fy < 0.75) rgb[0] = rgb[1] = rgb[2] = 20;
      if (fx > 0.8 && fx < 0.83) rgb[1] = 240;
      const double ring = std::sin(std::hypot(fx - 0.7, fy - 0.8) * 60);
      // A band of fine texture, like foliage or fabric.
      const double texture = fy > 0.55 && fx < 0.5 ? 25 * std::sin(x * 0.9 + 3 * std::sin(y * 0.31)) : 0;
      for (int c = 0; c < 3; c++) {
        r ^= r << 13;
        r ^= r >> 17;
        r ^= r << 5;
        const double v = rgb[c] + 12 * ring * (fy > 0.55) + texture + static_cast<int>(r % 17) - 8;
        px[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  return px;
}

void WritePpm(const std::string &path, int w, int h, const std::vector<uint8_t> &px) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << w << " " << h << "\n255\n";
  f.write(reinterpret_cast<const char *>(px.data()), static_cast<std::streamsize>(px.size()));
}

bool HaveTool(const char *name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs djpeg on the file and waits; answers its exit status.
int RunDjpeg(const std::string &path) {
  const char *argv[] = {"djpeg", "-outfile", "/dev/null", path.c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_OurDecoder(benchmark::State &state) {
  std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
  for (auto _ : state) {
    size_t total = 0;
    QSStream s = QSMemStreamOpen(gJpeg.data(), static_cast<QSInt32>(gJpeg.size()));
    s = DCTDecodeOpen(s, nullptr);
    const QSErrorCode err = QSTry([&] {
      QSInt32 n;
      while ((n = QSStreamRead(row.data(), 1, static_cast<QSInt32>(row.size()), s)) > 0)
        total += static_cast<size_t>(n);
    });
    QSStreamClose(s);
    benchmark::DoNotOptimize(row.data());
    if (err != 0 || total != static_cast<size_t>(kWidth) * kHeight * 3) {
      state.SkipWithError("our decoder failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void Djpeg(benchmark::State &state, const std::string *path, bool pixels) {
  for (auto _ : state) {
    if (RunDjpeg(*path) != 0) {
      state.SkipWithError("djpeg failed");
      break;
    }
  }
  if (pixels) state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Keeps the console output and notes each run's wall time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (!r.error_occurred && r.iterations > 0)
        seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (!HaveTool("cjpeg") || !HaveTool("djpeg")) {
    printf("jpeg_bench: cjpeg or djpeg is not installed; nothing measured\n");
    return 0;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qs_jpeg_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string ppm = (dir / "picture.ppm").string(), tinyPpm = (dir / "tiny.ppm").string();
  gJpegPath = (dir / "picture.jpg").string();
  gTinyPath = (dir / "tiny.jpg").string();
  WritePpm(ppm, kWidth, kHeight, MakePicture(kWidth, kHeight));
  WritePpm(tinyPpm, 8, 8, MakePicture(8, 8));
  const bool encoded = std::system(("cjpeg -outfile '" + gJpegPath + "' '" + ppm + "'").c_str()) == 0 &&
                       std::system(("cjpeg -outfile '" + gTinyPath + "' '" + tinyPpm + "'").c_str()) == 0;
  if (encoded) {
    std::ifstream f(gJpegPath, std::ios::binary);
    gJpeg.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  if (!encoded || gJpeg.empty()) {
    printf("jpeg_bench: cjpeg failed\n");
    std::filesystem::remove_all(dir);
    return 1;
  }
  printf("%d x %d RGB, %zu JPEG bytes (cjpeg defaults), %d iterations each\n", kWidth, kHeight, gJpeg.size(),
         kIterations);

  benchmark::RegisterBenchmark("OurDecoder", BM_OurDecoder)
      ->Iterations(kIterations)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Djpeg", Djpeg, &gJpegPath, true)
      ->Iterations(kIterations)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DjpegStartup", Djpeg, &gTinyPath, false)
      ->Iterations(kIterations)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);

  const auto get = [&](const char *name) {
    const auto it = reporter.seconds.find(name);
    return it == reporter.seconds.end() ? -1.0 : it->second;
  };
  const double ours = get("OurDecoder/iterations:20/real_time");
  const double djpeg = get("Djpeg/iterations:20/real_time");
  const double startup = get("DjpegStartup/iterations:20/real_time");
  if (ours <= 0 || djpeg <= 0) return 1;
  printf("our decoder %.2f ms, djpeg %.2f ms (start-up %.2f ms)\n", ours * 1e3, djpeg * 1e3, startup * 1e3);
  printf("ratio ours / djpeg: %.2f\n", ours / djpeg);
  if (startup > 0 && djpeg > startup) printf("ratio ours / (djpeg - start-up): %.2f\n", ours / (djpeg - startup));
  return 0;
}
