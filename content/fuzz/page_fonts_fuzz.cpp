// Fuzz target: a whole file opened as a document (with repair), the fonts
// of each page enumerated through the document's font table, each found
// again by its dictionary, and the font runs of the page's content counted;
// then the document's fonts over those pages (each at most once) and its
// loaded fonts (no descendant fonts).
// Errors are expected; crashes, hangs and unbounded memory are not.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_doc_fonts.h"
#include "pd_page_content.h"
#include "pd_page_records.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_startup.h"

namespace {

std::string gPath;

struct PageRun {
  PDDocFontTable table;
  PDContent content;
};

QSBool QSCALL Visit(PDFont font, const char *, void *clientData) {
  auto *run = static_cast<PageRun *>(clientData);
  const PDContentFontProcs *fonts = PDGetContentFontProcs();
  const QSInt16 index = fonts->fontGetIndex(font);
  if (fonts->fontFromIndex(run->table, index) != font) __builtin_trap();
  if (fonts->findFont(run->table, PDFontGetLymObj(font), "Helvetica") != index) __builtin_trap();
  if (run->content) {
    QSFixedRect boxes[4];
    if (PDContentGetFontRunBoxes(run->content, font, nullptr) == 0) PDContentGetFontRunBoxes(run->content, font, boxes);
  }
  return 1;
}

void Pages(PDDoc doc) {
  const QSInt32 count = PDDocGetNumPages(doc);
  for (QSInt32 i = 0; i < count && i < 16; ++i) {
    PDPage page = nullptr;
    if (QSTry([&] { page = PDDocAcquirePage(doc, i); })) continue;
    PageRun run{static_cast<PDDocFontTable>(PDDocGetFontTable(doc)), nullptr};
    QSTryIgnore([&] { run.content = PDPageAcquireContent(page); });
    QSTryIgnore([&] { PDPageEnumFonts(page, Visit, &run); });
    if (run.content) QSTryIgnore([&] { PDContentRelease(run.content); });
    QSTryIgnore([&] { PDPageRelease(page); });
  }
}

QSBool QSCALL Once(PDFont font, const char *, void *clientData) {
  if (!static_cast<std::set<PDFont> *>(clientData)->insert(font).second) __builtin_trap();
  return 1;
}

QSBool QSCALL NoDescendant(PDFont font, const char *, void *) {
  if (font->subtype == QSAtom_CIDFontType0 || font->subtype == QSAtom_CIDFontType2) __builtin_trap();
  return 1;
}

void DocFonts(PDDoc doc) {
  const QSInt32 count = PDDocGetNumPages(doc);
  if (count <= 0) return;
  std::set<PDFont> seen;
  QSTryIgnore([&] { PDDocEnumPageRangeFonts(doc, 0, count < 16 ? count - 1 : 15, Once, &seen, nullptr, nullptr); });
  QSTryIgnore([&] { PDDocEnumLoadedFonts(doc, NoDescendant, nullptr); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  QSSupportStartup();
  PDContentRegister();
  PDStartup();
  const char *tmp = getenv("TMPDIR");
  gPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/page_fonts_fuzz_" + std::to_string(getpid()) + ".pdf";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = std::fopen(gPath.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  PDDoc doc = nullptr;
  QSTryIgnore([&] {
    QSPathName path = QSPathFromCString(gPath.c_str());
    const QSErrorCode err = QSTry([&] { doc = PDDocOpen(path, nullptr, nullptr, 1); });
    QSFileSysReleasePath(nullptr, path);
    QSRaiseIfError(err);
  });
  if (doc) {
    QSTryIgnore([&] { Pages(doc); });
    QSTryIgnore([&] { DocFonts(doc); });
    QSTryIgnore([&] { PDDocClose(doc); });
  }
  std::remove(gPath.c_str());
  return 0;
}
