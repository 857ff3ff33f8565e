// Fuzz target: a whole file opened as a document (with repair) and written
// as PostScript: the resource collector's graph and its walks, the header
// comments, the resources and the first pages' contents, with options
// chosen by the file's last byte. What is written is counted and dropped.
// Errors are expected; crashes, hangs and unbounded memory are not.
#include <cstdint>
#include <cstdio>
#include <string>

#include "page_render_util.h"
#include "ps_fuzz_job.h"
#include "pd_doc.h"
#include "qs_error.h"

namespace {

std::string gPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gPath = psfuzz::Start("ps_writer_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = std::fopen(gPath.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  PDDoc doc = nullptr;
  if (pagerender::OpenFile(gPath, true, &doc) == 0 && doc) {
    psfuzz::Write(doc, size ? data[size - 1] : 0, 7, true);
    QSTryIgnore([&] { PDDocClose(doc); });
  }
  std::remove(gPath.c_str());
  return 0;
}
