// Reads every object and decodes every stream of a large generated file,
// and prints the time of `qpdf --check` on the same file beside ours.
//
//   reader_bench [--file=PATH] [benchmark flags]
// Without --file, the generator writes reader-bench.pdf here first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_util.h"
#include "filter_chain.h"
#include "lym_reader.h"
#include "obj_priv.h"
#include "qs_atom.h"
#include "qs_mem.h"

namespace {

std::string gPath = "reader-bench.pdf";
std::string gBytes;

// A read stream over bytes held by the caller, refilled in large pieces.
struct BytesSource {
  QSStreamPrivHead h;
  const std::string *data;
  QSInt32 pos;
};

QSInt32 QSCALL Fill(QSStream s) {
  auto *p = static_cast<BytesSource *>(s->priv);
  s->avail = 0;
  if (p->pos >= (QSInt32)p->data->size()) {
    s->eof = 1;
    return -1;
  }
  QSInt32 n = std::min<QSInt32>(16384, (QSInt32)p->data->size() - p->pos);
  s->base = (unsigned char *)p->data->data() + p->pos;
  s->cur = s->base + 1;
  s->avail = (QSInt16)(n - 1);
  p->pos += n;
  return s->base[0];
}
QSInt32 QSCALL Tell(QSStream s) { return static_cast<BytesSource *>(s->priv)->pos - s->avail; }
QSInt32 QSCALL Seek(QSStream s, QSInt32 offset, QSInt32 whence) {
  auto *p = static_cast<BytesSource *>(s->priv);
  QSInt32 size = (QSInt32)p->data->size();
  QSInt32 t = whence == 2 ? size + offset : whence == 1 ? Tell(s) + offset : offset;
  p->pos = std::max(0, std::min(t, size));
  s->avail = 0;
  s->eof = 0;
  return 0;
}
// Ungetc stores into the buffer; the bytes are never written otherwise.
const QSStreamProcs kProcs = {nullptr, Fill, nullptr, nullptr, Seek, Tell};

QSStream Open(const std::string *data) {
  auto *p = static_cast<BytesSource *>(QSMemCallocChecked(1, sizeof(BytesSource)));
  p->data = data;
  return QSStreamInitPriv(&p->h, &kProcs, nullptr);
}

// Reads the whole file as a viewer would: every object, every stream
// decoded. Returns the decoded bytes.
size_t ReadEverything(const std::string &bytes) {
  std::string copy = bytes;  // Ungetc may write into the buffer
  QSStream s = Open(&copy);
  LymDoc doc = LymDocAlloc(0);
  size_t total = 0;
  QSErrorCode err = QSTry([&] {
    LymDocRead(doc, s, nullptr, 1, 0, 0, 0);
    static char buf[16384];
    for (QSInt32 n = 1; n < LymDocGetObjCount(doc); ++n) {
      LymEntry *e = LymDocGetEntry(doc, n, 1);
      if (e->location == LymLocFree) continue;
      LymObj ref = LymObjMake(LymObjMakeHead(LymTypeUnknown, 1, e->gen), LymIdOf(doc, true, n));
      if (LymObjGetType(ref) != LymTypeStream) continue;
      QSStream d = LymStreamOpenData(ref, 2);
      for (QSInt32 got; (got = QSStreamRead(buf, 1, sizeof buf, d)) > 0;) total += (size_t)got;
      QSStreamClose(d);
    }
  });
  LymDocDestroy(doc);
  QSStreamClose(s);
  if (err) {
    fprintf(stderr, "reading failed: %08x\n", (unsigned)err);
    std::exit(1);
  }
  return total;
}

void BM_ReadEveryObjectAndStream(benchmark::State &state) {
  size_t decoded = 0;
  for (auto _ : state) decoded = ReadEverything(gBytes);
  state.counters["decoded_MB"] = (double)decoded / 1e6;
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)gBytes.size());
}
BENCHMARK(BM_ReadEveryObjectAndStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char **argv) {
  const bool made = BenchFile(argc, argv, &gPath, [](const std::string &path) {
    return "python3 '" QS_SOURCE_DIR "/objects/tests/fixtures/make_pdfs.py' --big '" + path + "' 3000";
  });
  if (!made) return 1;
  std::ifstream f(gPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  gBytes = ss.str();
  QSAtomTableInit();
  // A budget that holds the whole file, as qpdf holds it: paging is not
  // what this measures. BENCH_BUDGET=bytes sets another one.
  LymInit(nullptr, nullptr, getenv("BENCH_BUDGET") ? atoi(getenv("BENCH_BUDGET")) : (1 << 28));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The same work by qpdf: --check reads every object and decodes every
  // stream. Best of five runs of each, timed the same way.
  double ours = 1e9, theirs = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    ReadEverything(gBytes);
    ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    double q = SecondsOf("qpdf --check '" + gPath + "' >/dev/null 2>&1");
    if (q >= 0) theirs = std::min(theirs, q);
  }
  printf("file: %s, %.1f MB\n", gPath.c_str(), gBytes.size() / 1e6);
  printf("ours (in process, best of 5): %.3f s\n", ours);
  if (theirs < 1e9)
    printf("qpdf --check (process, best of 5): %.3f s\nratio ours / qpdf: %.2f\n", theirs, ours / theirs);
  else
    printf("qpdf not available\n");
  LymTerminate();
  return 0;
}
