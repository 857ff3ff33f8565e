// Fuzz target: a whole file opened as a document (with repair), then its
// navigation read the way a viewer reads it: named destinations through
// Dests and the Names tree, the outline walked and searched, every
// thread's ring, every annotation's fields and appearance, and the catalog
// copied into another document and compared. Errors are expected; crashes,
// hangs and unbounded memory are not.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "pd_action.h"
#include "pd_annot.h"
#include "pd_bookmark.h"
#include "pd_dest.h"
#include "pd_objcopy.h"
#include "pd_save.h"
#include "pd_thread.h"
#include "qs_error.h"
#include "qs_startup.h"

namespace {

// Each input is written to one scratch file, whose path is set once at start-up, and opened as a
// document. If it opens, five passes read it in turn: destinations, outline, threads, annotations,
// copy. They share only the open document, and each runs in its own Try, so an error that ends one
// pass still lets the next begin. The document is closed and the file removed before the next
// input.
std::string gPath;

// An error raised in f skips the rest of f, so how calls are nested decides how much is lost.
// Results come out through captured variables, which keep their initial value on failure.
template <class F>
void Try(F &&f) {
  QSTryIgnore(std::forward<F>(f));
}

void Destinations(PDDoc doc) {
  LymObj catalog = PDDocGetCatalog(doc);
  LymObj dests = LymDictGetValue(catalog, QSAtom_Dests);
  if (LymObjGetType(dests) == LymTypeDict) {
    LymObjEnum(
        dests,
        [](LymObj key, LymObj, void *data) -> QSBool {
          PDDoc d = static_cast<PDDoc>(data);
          // Caught per key, so one unresolvable name does not end the enumeration.
          Try([&] { PDDocResolveDest(key, d); });
          return 1;
        },
        doc);
  }
  LymDoc lym = PDDocGetLymDoc(doc);
  // Passed as strings, these take the Names tree, where the dictionary's own keys above go through
  // Dests.
  for (const char *key : {"a", "m", "x", "Chapter1", "\xff"}) {
    Try([&] {
      LymObj s = LymStringNew(lym, 0, key, (QSInt32)std::char_traits<char>::length(key));
      LymObj d = PDDocResolveDest(s, doc);
      QSInt32 page = 0;
      QSAtom fit = 0;
      QSFixedRect r;
      QSFixed zoom;
      PDViewDestGetAttr(d, &page, &fit, &r, &zoom);
      PDViewDestGetPageNum(d, doc);
    });
  }
  Try([&] {
    LymObj open = LymDictGetValue(catalog, QSAtom_OpenAction);
    if (!PDActionIsValid(open)) return;
    PDActionGetSubtype(open);
    PDActionPrefetch(open);
    PDActionGetNamedDestText(open, nullptr, 0);
    PDFileSpecGetDIPath(PDActionGetFileSpec(open), nullptr, 0);
  });
}

void Outline(PDDoc doc) {
  Try([&] {
    LymObj root = PDDocGetBookmarkRoot(doc);
    PDBookmarkGetByTitle(root, "none", 4, -1);
    // 1000000 lies far beyond PDMaxVisibleBookmarks (32000), and -3 walks backwards from the root.
    for (QSInt32 n : {1, 5, 40, -3, 1000000}) Try([&] { PDBookmarkWalkVisible(root, n); });
    for (QSInt32 i = 0; i < 16; ++i) {
      LymObj b = LymObjGetNull();
      Try([&] { b = PDDocGetVisibleBookmark(doc, i); });
      // b is reset to null each round, so both a failed lookup and the end of the outline stop
      // here.
      if (LymObjGetType(b) == LymTypeNull) break;
      Try([&] { PDBookmarkGetDepth(b); });
      Try([&] { PDBookmarkGetAction(b); });
      Try([&] { PDBookmarkWalkVisible(b, -2); });
    }
  });
}

void Threads(PDDoc doc) {
  // Not guarded here: an error leaves the whole function, bead arrays included.
  QSInt32 n = PDDocGetNumThreads(doc);
  for (QSInt32 i = 0; i < n && i < 8; ++i) {
    Try([&] {
      LymObj t = PDDocGetThread(doc, i);
      PDThreadGetNumBeads(t);
      LymObj b = PDThreadGetFirstBead(t);
      // Four steps take a ring of two beads round twice. An error from PDBeadGetNext ends this
      // thread only.
      for (QSInt32 k = 0; k < 4; ++k) {
        Try([&] { PDBeadGetIndex(b); });
        b = PDBeadGetNext(b);
      }
    });
  }
  Try([&] { PDDocNeedsBeadArrays(doc); });
  Try([&] { PDDocBuildBeadArrays(doc); });
}

void Annotations(PDDoc doc) {
  QSInt32 pages = 0;
  Try([&] { pages = PDDocGetNumPages(doc); });
  for (QSInt32 p = 0; p < pages && p < 4; ++p) {
    PDPage page = nullptr;
    Try([&] { page = PDDocAcquirePage(doc, p); });
    if (!page) continue;
    QSInt32 count = 0;
    Try([&] { count = PDPageGetNumAnnots(page); });
    for (QSInt32 i = 0; i < count && i < 64; ++i) {
      Try([&] {
        LymObj a = PDPageGetAnnot(page, i);
        QSFixedRect r;
        QVColor c;
        PDLinkAnnotBorder border;
        QSTimeRec when;
        QSFixedMatrix m;
        char text[32];
        Try([&] { PDAnnotGetSubtype(a); });
        Try([&] { PDAnnotGetRect(a, &r); });
        Try([&] { PDAnnotGetColor(a, &c); });
        Try([&] { PDLinkAnnotGetBorder(a, &border); });
        Try([&] { PDAnnotGetDate(a, &when); });
        Try([&] { PDAnnotGetTitle(a, text, sizeof text); });
        Try([&] { PDTextAnnotGetContents(a, text, sizeof text); });
        Try([&] { PDLinkAnnotGetAction(a); });
        Try([&] { PDAnnotGetAppearanceMatrix(a, &m); });
      });
    }
    // Reached even after annotation errors, since each is caught inside the loop.
    PDPageRelease(page);
  }
}

void Copy(PDDoc doc) {
  // Declared outside the Try so that a failed copy still gets its target closed.
  PDDoc target = nullptr;
  Try([&] {
    target = PDDocCreate();
    LymObj copy = LymObjCopy(PDDocGetCatalog(doc), PDDocGetLymDoc(target), nullptr, nullptr);
    LymObjDeepEqual(PDDocGetCatalog(doc), copy);
  });
  if (target) Try([&] { PDDocClose(target); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  QSSupportStartup();
  PDStartup();
  const char *tmp = getenv("TMPDIR");
  // The process id keeps parallel fuzzing processes from overwriting each other's file.
  gPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/nav_fuzz_" + std::to_string(getpid()) + ".pdf";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = std::fopen(gPath.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  PDDoc doc = nullptr;
  Try([&] {
    QSPathName path = QSPathFromCString(gPath.c_str());
    // The error is held back so the path is released on success and failure alike, then raised
    // again for the outer Try to swallow.
    QSErrorCode err = QSTry([&] { doc = PDDocOpen(path, nullptr, nullptr, 1); });
    QSFileSysReleasePath(nullptr, path);
    QSRaiseIfError(err);
  });
  if (doc) {
    Try([&] { Destinations(doc); });
    Try([&] { Outline(doc); });
    Try([&] { Threads(doc); });
    Try([&] { Annotations(doc); });
    Try([&] { Copy(doc); });
    // PDDocOpen answers an already open document for the same path, so one left open would be
    // returned for the next input.
    Try([&] { PDDocClose(doc); });
  }
  std::remove(gPath.c_str());
  return 0;
}
