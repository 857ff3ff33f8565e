// A document edited through the navigation calls (bookmarks, a thread,
// annotations) and saved in full and incrementally: qpdf must accept each
// file and show the structures the edits made.
#include "nav_test_util.h"
#include "pd_annot.h"
#include "pd_bookmark.h"
#include "pd_dest.h"
#include "pd_save.h"
#include "pd_thread.h"

using namespace modeltest;

namespace {

class NavSave : public NavTest {
 protected:
  // A summary of the file as qpdf reads it: outline titles with counts in
  // display order, threads with their bead count, annotations per page.
  std::string Summary(const std::string &file) {
    std::string script = dir.Write("summary.py", R"PY(
import json, sys
doc = json.load(sys.stdin)
objs = doc["qpdf"][1]
def get(ref):
    v = objs.get("obj:" + ref, {}).get("value")
    return v if v is not None else {}
def deref(v):
    return get(v) if isinstance(v, str) and v.endswith(" R") else v
root = deref(objs["trailer"]["value"]["/Root"])
out = []
def walk(item, depth, seen):
    ref = item.get("/First")
    while isinstance(ref, str) and ref not in seen:
        seen.add(ref)
        node = get(ref)
        out.append("  " * depth + node.get("/Title", "?")[2:] + " " + str(node.get("/Count", 0)))
        walk(node, depth + 1, seen)
        ref = node.get("/Next")
walk(deref(root.get("/Outlines", {})), 0, set())
for t in deref(root.get("/Threads", [])):
    th = deref(t)
    first, n, ref = th.get("/F"), 0, th.get("/F")
    while ref and n < 100:
        n += 1
        ref = get(ref).get("/N")
        if ref == first:
            break
    out.append("thread " + deref(th.get("/I", {})).get("/Title", "?")[2:] + " " + str(n))
for p in doc["pages"]:
    page = get(p["object"])
    for a in deref(page.get("/Annots", [])):
        ann = deref(a)
        out.append("annot " + ann.get("/Subtype", "?") + " " + ann.get("/Contents", "u:")[2:] +
                   (" C" if "/C" in ann else "") + (" Dest" if "/Dest" in ann else ""))
    out.append("beads " + str(len(deref(page.get("/B", [])))))
print("\n".join(out))
)PY");
    std::string output;
    int status = qstest::RunCommand(
        "qpdf --json " + qstest::ShellQuote(file) + " | python3 " + qstest::ShellQuote(script), &output);
    EXPECT_EQ(status, 0) << output;
    return output;
  }
};

TEST_F(NavSave, EditedDocumentSavesInFullAndIncrementallyAndQpdfSeesTheEdits) {
  for (const char *tool : {"qpdf", "python3"}) QS_REQUIRE_TOOL(tool);
  std::string file = dir.Path("edited.pdf");
  PdfFile f = Doc("", 2, "/Annots [10 0 R]");
  f.Add(10, "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>");
  PDDoc doc = Open(f, "start.pdf");
  PDPage p0 = PDDocAcquirePage(doc, 0), p1 = PDDocAcquirePage(doc, 1);
  QSFixedRect r = {QSIntToFixed(10), QSIntToFixed(100), QSIntToFixed(200), QSIntToFixed(20)};

  // Bookmarks: one, two, three; two gets a child; three moves before one.
  LymObj root = PDDocGetBookmarkRoot(doc);
  LymObj one = PDBookmarkAddNewChild(root, "One");
  LymObj two = PDBookmarkAddNewChild(root, "Two");
  LymObj three = PDBookmarkAddNewChild(root, "Three");
  PDBookmarkAddNewChild(two, "Two.a");
  PDBookmarkSetAction(one, PDViewDestCreate(doc, p1, PDFitFit, &r, 0, 0));
  PDBookmarkUnlink(three);
  PDBookmarkAddPrev(one, three);
  // A thread of three beads over both pages.
  PDThread t = PDThreadNew(doc);
  PDThreadSetInfo(t, "Title", "Story", 5);
  PDBead b0 = PDBeadNew(p0, &r), b1 = PDBeadNew(p0, &r), b2 = PDBeadNew(p1, &r);
  PDThreadSetFirstBead(t, b0);
  PDBeadInsert(b0, b1);
  PDBeadInsert(b1, b2);
  PDDocAddThread(doc, -2, t);
  // Annotations: a note changed, a link, the square removed.
  LymObj note = PDPageAddNewAnnot(p0, -2, QSAtom_Text, &r);
  PDTextAnnotSetContents(note, "Hello", 5);
  QVColor red = {1, {QSFixedOne, 0, 0, 0}};
  PDAnnotSetColor(note, &red);
  LymObj link = PDPageAddNewAnnot(p1, -1, QSAtom_Link, &r);
  PDLinkAnnotSetAction(link, PDViewDestCreate(doc, p0, PDFitXYZ, &r, QSFixedOne, 0));
  PDPageRemoveAnnot(p0, 0);

  Path out(file);
  PDDocSave(doc, PDSaveFull, out.p, nullptr, nullptr, nullptr);
  EXPECT_TRUE(qstest::QpdfAccepts(file));
  EXPECT_EQ(Summary(file),
            "Three 0\nOne 0\nTwo 1\n  Two.a 0\nthread Story 3\nannot /Text Hello C\nbeads 2\n"
            "annot /Link  Dest\nbeads 1\n");
  PDPageRelease(p0);
  PDPageRelease(p1);
  PDDocClose(doc);

  // Reopened and changed again: an incremental update on top.
  doc = OpenPath(file);
  p0 = PDDocAcquirePage(doc, 0);
  // New titles were stored as Unicode text.
  const std::string twoTitle("\xFE\xFF\0T\0w\0o", 8);
  PDBookmarkDestroy(PDBookmarkGetByTitle(PDDocGetBookmarkRoot(doc), twoTitle.data(), (QSInt32)twoTitle.size(), -1));
  PDBeadDestroy(PDThreadGetFirstBead(PDDocGetThread(doc, 0)));
  QVColor paleYellow = {1, {QSFixedOne, QSFixedOne, 0x9999, 0}};
  PDAnnotSetColor(PDPageGetAnnot(p0, 0), &paleYellow);
  PDPageRelease(p0);
  std::string before = qstest::ReadWholeFile(file);
  PDDocSave(doc, 0, nullptr, nullptr, nullptr, nullptr);
  std::string after = qstest::ReadWholeFile(file);
  EXPECT_GT(after.size(), before.size());
  EXPECT_EQ(after.compare(0, before.size(), before), 0);
  EXPECT_TRUE(qstest::QpdfAccepts(file));
  EXPECT_EQ(Summary(file), "Three 0\nOne 0\nthread Story 2\nannot /Text Hello\nbeads 1\nannot /Link  Dest\nbeads 1\n");

  // The thread goes: every bead list goes with it.
  PDDocRemoveThread(doc, 0);
  PDDocSave(doc, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(qstest::QpdfAccepts(file));
  EXPECT_EQ(Summary(file), "Three 0\nOne 0\nannot /Text Hello\nbeads 0\nannot /Link  Dest\nbeads 0\n");
}

}  // namespace
