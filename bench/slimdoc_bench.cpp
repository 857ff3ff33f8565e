// slimdoc32's duplicate-XObject pass over documents of n pages, each with
// its own picture, every picture of one length and no two alike: the time
// of the pass beside n (the pass must grow no faster than its input).
//
//   slimdoc_bench [benchmark flags]
// The documents are written into the current folder first
// (slimdoc-bench-N.pdf).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pd_doc.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_plugin_host.h"
#include "slimdoc.h"

namespace {

// A 16 by 16 RGB picture whose bytes follow from its number.
std::string Picture(int number) {
  std::string data;
  // The multiplier is odd, so under 32-bit wraparound two different numbers start from different
  // states. The same number gives the same bytes on every run, which keeps timings comparable.
  unsigned state = 2463534242u + (unsigned)number * 2654435761u;
  for (int i = 0; i < 16 * 16 * 3; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Only the low byte of each state is kept, 16 * 16 * 3 = 768 bytes in all, so no picture can
    // be told from another by its length.
    data += (char)(state & 0xFF);
  }
  return data;
}

// /Length counts the data alone; the newline put before endstream is not part of it.
std::string StreamObject(const std::string &dict, const std::string &data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// n pages, page i drawing picture i under its own resource name.
std::string Document(int n) {
  // Object numbers are positions in this vector plus one: 1 is the catalog, 2 the page tree, 3 to
  // n + 2 the pages, then a content stream and a picture for each page. With n = 250, page 0 is
  // object 3, its content 253 and its picture 254.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int i = 0; i < n; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  for (int i = 0; i < n; ++i)
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                      std::to_string(3 + n + 2 * i) + " 0 R /Resources << /XObject << /Im" + std::to_string(i) + " " +
                      std::to_string(4 + n + 2 * i) + " 0 R >> >> >>");
  for (int i = 0; i < n; ++i) {
    // The content must be pushed before the picture, because the page objects above already name
    // them as 3 + n + 2i and 4 + n + 2i.
    objects.push_back(StreamObject("", "q 160 0 0 160 20 20 cm /Im" + std::to_string(i) + " Do Q"));
    objects.push_back(
        StreamObject("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                     "/BitsPerComponent 8",
                     Picture(i)));
  }
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it is the byte position where "N 0 obj" begins, as
    // the xref table needs.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // The count is one more than the objects because entry 0 heads the free list.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    // Each xref entry must be exactly 20 bytes: ten digits, a space, five digits, a space, the
    // letter, a space and the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string FileOf(int n) {
  const std::string path = "slimdoc-bench-" + std::to_string(n) + ".pdf";
  // Binary mode keeps newlines as single bytes; translated ones would shift the offsets. The
  // temporary stream closes at the end of this statement, so the file is complete before its path
  // is returned.
  std::ofstream(path, std::ios::binary) << Document(n);
  return path;
}

void BM_MergeDistinctPicturesOfOneLength(benchmark::State &state) {
  const int n = (int)state.range(0);
  const std::string path = FileOf(n);
  for (auto _ : state) {
    // Every round opens the file afresh with the clock stopped, so the pass never meets a document
    // it has already merged.
    state.PauseTiming();
    QSPathName p = QSPathFromCString(path.c_str());
    PDDoc doc = nullptr;
    QSErrorCode err = QSTry([&] { doc = PDDocOpen(p, nullptr, nullptr, 0); });
    QSFileSysReleasePath(nullptr, p);
    if (err || !doc) {
      state.SkipWithError("the document did not open");
      break;
    }
    state.ResumeTiming();
    // The one timed step. Its error is held in err until the document is closed, so a failed pass
    // still releases it.
    err = QSTry([&] { MergeDuplicateXObjects(doc, nullptr, nullptr, nullptr, nullptr); });
    state.PauseTiming();
    PDDocClose(doc);
    // The clock must run again before the round ends, since the next round starts by pausing it.
    state.ResumeTiming();
    if (err) {
      state.SkipWithError("the pass failed");
      break;
    }
  }
  state.SetComplexityN(n);
  state.counters["pictures"] = n;
}
// Each size doubles the last, so a linear pass should take about twice as long from row to row;
// the fit against n uses the value given to SetComplexityN.
BENCHMARK(BM_MergeDistinctPicturesOfOneLength)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char **argv) {
  qstest::PlugInHost host;
  // A plug-in listed in failures stops the run even when Start itself succeeds.
  if (!host.Start({{"slimdoc32.qpi", SlimDocPlugInMain}}) || !host.failures.empty()) {
    std::fprintf(stderr, "slimdoc32 did not join the host\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  host.Stop();
  return 0;
}
