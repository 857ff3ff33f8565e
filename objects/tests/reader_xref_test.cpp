// The reader over files built here byte by byte: header, tail, the
// cross-reference chain and the rebuild.
#include <cstring>
#include <map>

#include "qs_filesys.h"
#include "reader_test_util.h"

using namespace objtest;
using namespace readertest;

namespace {

// Appends objects and cross-reference sections, computing offsets itself.
struct Pdf {
  // The file so far. The methods below only append to it, so an offset taken from its size stays
  // good until a test edits the bytes itself.
  std::string bytes;
  // Offset of the latest copy of each object, counted from base. Writing a number again replaces
  // its offset, so a later Xref lists the newer copy while sections already written keep the old
  // one.
  std::map<int, long> offs;
  // Offset of the newest section's xref keyword, or -1 before the first one. Xref writes it as the
  // next section's Prev.
  long lastXref = -1;
  long base = 0;  // bytes before the header

  // The prefix length becomes base, so offsets count from the header: with 100 bytes of prefix,
  // object 1 of a 1.4 file is recorded at 9 though it sits at byte 109.
  explicit Pdf(const std::string &prefix = "", const std::string &version = "1.4") {
    bytes = prefix + "%PDF-" + version + "\n";
    base = (long)prefix.size();
  }
  // Records the offset before appending, so it points at the first digit of the object number. The
  // generation goes into the object's header only; Xref writes 00000 in each in-use line whatever
  // was passed here.
  Pdf &Obj(int n, const std::string &body, int gen = 0) {
    offs[n] = (long)bytes.size() - base;
    bytes += std::to_string(n) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
    return *this;
  }
  // One section of the given subsections (first, count); numbers without
  // an object get free lines. Prev chains to the section before.
  Pdf &Xref(const std::vector<std::pair<int, int>> &subs, int size, const std::string &extra = "") {
    // Taken before the keyword is appended, since both startxref and the next section's Prev must
    // point at the x of xref.
    long at = (long)bytes.size() - base;
    bytes += "xref\n";
    for (auto [first, count] : subs) {
      bytes += std::to_string(first) + " " + std::to_string(count) + "\n";
      for (int n = first; n < first + count; ++n) {
        // Each line comes to 20 bytes, 10 + 1 + 5 + 1 + 1 and the two line-end bytes, which is the
        // fixed entry width of the PDF format. Free lines all carry offset 0, so they form no real
        // free list; object 0 gets generation 65535 and the others 1.
        char line[32];
        if (n == 0 || !offs.count(n))
          snprintf(line, sizeof line, "%010d %05d f\r\n", 0, n == 0 ? 65535 : 1);
        else
          snprintf(line, sizeof line, "%010ld 00000 n\r\n", offs[n]);
        bytes += line;
      }
    }
    // Size is whatever the caller passes and is not checked against the subsections, which lets
    // tests write a Size that is too small or too large.
    bytes += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R";
    if (lastXref >= 0) bytes += " /Prev " + std::to_string(lastXref);
    bytes += extra + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    // Set only after the trailer is written, because the Prev line above still needs the offset of
    // the section before.
    lastXref = at;
    return *this;
  }
};

// The smallest file the tests start from: a catalog, a string and an integer, listed in one
// section with Size 4. Many tests find and replace parts of this text, so changing its wording or
// its Size breaks their searches.
Pdf Basic(const std::string &prefix = "", const std::string &version = "1.4") {
  Pdf p(prefix, version);
  p.Obj(1, "<< /Type /Catalog >>").Obj(2, "(two)").Obj(3, "3").Xref({{0, 4}}, 4);
  return p;
}

}  // namespace

// Each case is read with rebuilding allowed, so the refusals show that a bad header or a file that
// is too short is an error the rebuild does not mend. The readable cases must come through the
// table, which the check on LymDocWasRepaired confirms.
TEST(ReaderHeader, FindsTheHeaderAndVersionOrRefuses) {
  struct Case {
    const char *what;
    std::string bytes;
    QSErrorCode code;
    QSInt32 headerOffset;
    QSInt16 minor;
  } cases[] = {
      {"plain", Basic().bytes, 0, 0, 4},
      {"junk before a 1.1 header", Basic(std::string(100, 'j'), "1.1").bytes, 0, 100, 1},
      {"letter after the major version", Basic("", "1x4").bytes, LymErrNoHeader, 0, 0},
      {"no header", "%!PS\n" + std::string(2000, ' '), LymErrNoHeader, 0, 0},
      {"header beyond the first 1023 bytes", Basic(std::string(1100, ' ')).bytes, LymErrNoHeader, 0, 0},
      {"eleven bytes", "%PDF-1.4\n%%", LymErrFileTooShort, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ReadDoc r(c.bytes, true);
    ASSERT_EQ(r.code, c.code);
    if (c.code) continue;
    EXPECT_EQ(LymDocGetHeaderOffset(r.doc), c.headerOffset);
    QSInt16 major = 0, minor = 0;
    LymDocGetVersion(r.doc, &major, &minor);
    EXPECT_EQ(minor, c.minor);
    // A version below 1.2 is expected to set versionChanged: the 1.1 case does, the 1.4 case does
    // not. The minor version reported is still the one in the file.
    EXPECT_EQ(r.doc->versionChanged != 0, c.minor < 2);
    EXPECT_FALSE(LymDocWasRepaired(r.doc));
    // Object 3 is found through its table line, so in the case with 100 bytes of junk this also
    // proves that the header offset is added to the offsets in the file.
    EXPECT_EQ(LymIntegerGetValue(r.Ref(3)), 3);
  }
}

TEST(ReaderHeader, WrappedFileCountsOffsetsFromTheFileStart) {
  // Offsets in a DSC-wrapped file count from byte 0, not from "PDF-".
  std::string wrapper = std::string(LymDscHeaderComment) + "\n%%Title: wrapped\n%";
  Pdf p(wrapper, "1.2");
  // The constructor set base to the wrapper's length. Zero makes Obj and Xref count from byte 0
  // and must be set before either is called.
  p.base = 0;
  p.offs.clear();
  p.Obj(1, "<< /Type /Catalog >>").Obj(2, "(two)").Obj(3, "3").Xref({{0, 4}}, 4);
  // The wrapper ends in a percent sign and the header starts with one. Those two bytes become
  // "%x", leaving "%xPDF-1.2". The length is unchanged, so the offsets already written in the
  // table and after startxref still hold.
  p.bytes.replace(wrapper.size() - 1, 2, "%x");  // no "%PDF-" left, only "PDF-"
  ReadDoc r(p.bytes, false);
  ASSERT_EQ(r.code, 0u);
  EXPECT_EQ(LymDocGetHeaderOffset(r.doc), 0);
  EXPECT_EQ(Bytes(r.Ref(2)), "two");
}

// Each file is read twice. With rebuilding allowed it must open, and LymDocWasRepaired tells
// whether the table was used; without it, the same damage must surface as LymErrDamaged. The
// objects are intact in all cases, so object 2 is readable either way. Offset 9 in one case is the
// start of object 1, just after the nine bytes of the header line.
TEST(ReaderTail, FindsStartxrefOrRebuilds) {
  std::string good = Basic().bytes;
  std::string body = good.substr(0, good.rfind("startxref"));
  struct Case {
    const char *what;
    std::string bytes;
    bool repaired;
  } cases[] = {
      {"extra lines after %%EOF", good + "\n% trailing comment\n\n", false},
      {"startxref past the end", body + "startxref\n999999\n%%EOF\n", true},
      {"startxref not a number", body + "startxref\nxyz\n%%EOF\n", true},
      {"no %%EOF", body + "startxref\n" + std::to_string(good.find("xref\n0 4")) + "\n", true},
      {"offset not at xref", body + "startxref\n9\n%%EOF\n", true},
      {"%%EOF outside the last 1024 bytes", good + std::string(1100, '\n'), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ReadDoc r(c.bytes, true);
    ASSERT_EQ(r.code, 0u);
    EXPECT_EQ(LymDocWasRepaired(r.doc) != 0, c.repaired);
    EXPECT_EQ(Bytes(r.Ref(2)), "two");
    ReadDoc strict(c.bytes, false);
    EXPECT_EQ(strict.code, c.repaired ? LymErrDamaged : 0u);
  }
}

TEST(ReaderChain, NewerSectionsWinAndOlderLinesAreReadOnUse) {
  Pdf p = Basic();
  // The new section has two separate subsections, for 2 and for 4, and a Prev to the one Basic
  // wrote. Object 3 falls in the gap between them, so it can be resolved only through the older
  // section.
  p.Obj(2, "(newer two)").Obj(4, "(four)").Xref({{2, 1}, {4, 1}}, 5);
  ReadDoc r(p.bytes, false);
  ASSERT_EQ(r.code, 0u);
  EXPECT_EQ(LymDocGetSectionCount(r.doc), 2);
  EXPECT_EQ(Bytes(r.Ref(2)), "newer two");
  EXPECT_EQ(Bytes(r.Ref(4)), "four");
  // Object 3 is listed only in the oldest section, read when used.
  EXPECT_EQ(LymDocGetEntry(r.doc, 3, 1)->location, p.offs[3] > 0 ? (QSInt32)p.offs[3] : -1);
  EXPECT_EQ(LymIntegerGetValue(r.Ref(3)), 3);
}

// The five objects of the file are the same in each case and only the subsections differ.
// Rebuilding is off, so a layout that is misread cannot be hidden by a scan that finds the objects
// anyway.
TEST(ReaderChain, OldestSectionIsReadAsWritten) {
  struct Case {
    const char *what;
    std::vector<std::pair<int, int>> subs;
  } cases[] = {
      {"one run from 0", {{0, 5}}},    {"several subsections", {{0, 1}, {1, 2}, {3, 2}}},
      {"not starting at 0", {{1, 4}}}, {"out of order", {{3, 2}, {0, 3}}},
      {"shorter than Size", {{0, 3}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Pdf p;
    p.Obj(1, "<< /Type /Catalog >>").Obj(2, "(two)").Obj(3, "3").Obj(4, "4").Xref(c.subs, 5);
    ReadDoc r(p.bytes, false);
    ASSERT_EQ(r.code, 0u);
    EXPECT_EQ(Bytes(r.Ref(2)), "two");
    for (int n = 3; n < 5; ++n) {
      bool listed = false;
      for (auto [first, count] : c.subs) listed = listed || (n >= first && n < first + count);
      if (listed) {
        EXPECT_EQ(LymIntegerGetValue(r.Ref(n)), n);
      } else {
        // Objects 3 and 4 are present in the file, but in the layout that stops at 2 no line lists
        // them. Such a number reads as null and is not an error, even though Size is 5.
        EXPECT_EQ(LymObjGetType(r.Ref(n)), LymTypeNull);
      }
    }
    // The free-list head reads as free for good whatever the layout.
    EXPECT_EQ(LymDocGetEntry(r.doc, 0, 1)->location, LymLocFree);
  }
}

// A chain that comes back to a section already read must end, not run on. Without rebuilding it is
// a trailer error; with it, the scan ignores the chain and still finds object 4.
TEST(ReaderChain, PrevLoopsEndInTheTrailerErrorOrARebuild) {
  Pdf self = Basic();
  self.Obj(4, "(four)").Xref({{4, 1}}, 5);
  std::string prev = "/Prev " + std::to_string(self.offs.size() ? 0 : 0);
  // Point the newest section's Prev at itself.
  std::string loop1 = self.bytes;
  // The last Prev belongs to the newest section. The number starts six bytes on, after "/Prev ",
  // and runs to the next space. The edit lies behind that section's xref keyword, so startxref and
  // the table offsets stay right even if the number changes length.
  size_t at = loop1.rfind("/Prev ");
  size_t end = loop1.find(' ', at + 6);
  loop1.replace(at + 6, end - at - 6, std::to_string(self.lastXref));
  // Two sections pointing at each other.
  Pdf two;
  // The ten zeros reserve room in the oldest trailer for an offset that is not known until the
  // second section exists.
  two.Obj(1, "<< /Type /Catalog >>").Obj(2, "(two)").Obj(3, "3").Xref({{0, 4}}, 4, " /Prev 0000000000");
  long oldest = two.lastXref;
  two.Obj(4, "(four)").Xref({{4, 1}}, 5);
  std::string loop2 = two.bytes;
  size_t p0 = loop2.find("/Prev 0000000000");
  // Exactly ten digits replace ten digits. Another width would shift object 4 and the second
  // section, and the offsets recorded for them would no longer fit.
  loop2.replace(p0 + 6, 10, [&] {
    char b[16];
    snprintf(b, sizeof b, "%010ld", two.lastXref);
    return std::string(b);
  }());
  // Makes sure the loop really runs over two sections; with equal offsets it would be the
  // self-loop again.
  ASSERT_NE(oldest, two.lastXref);
  for (const std::string &bytes : {loop1, loop2}) {
    ReadDoc strict(bytes, false);
    EXPECT_EQ(strict.code, LymErrBadTrailer);
    ReadDoc lenient(bytes, true);
    ASSERT_EQ(lenient.code, 0u);
    EXPECT_TRUE(LymDocWasRepaired(lenient.doc));
    EXPECT_EQ(Bytes(lenient.Ref(4)), "four");
  }
}

// Each case swaps one piece of text in a good file. The code expected without rebuilding tells
// which check refused it, and with rebuilding all of them open. A Size that is missing, repeated,
// not a number or found only in a nested dictionary is refused alike.
TEST(ReaderChain, TrailerKeyErrors) {
  std::string good = Basic().bytes;
  struct Case {
    const char *what;
    const char *from;
    const char *to;
    QSErrorCode code;
    QSErrorCode rebuilt;
  } cases[] = {
      {"no Size", "/Size 4", "/Sise 4", LymErrBadTrailer, 0},
      {"Size twice", "/Size 4", "/Size 4 /Size 4", LymErrBadTrailer, 0},
      {"Size not a number", "/Size 4", "/Size /Four", LymErrBadTrailer, 0},
      // The only trailer is unreadable too: the rebuild finds the catalog.
      {"no <<", "trailer\n<<", "trailer\n[[", LymErrBadTrailer, 0},
      {"subsection line not two numbers", "xref\n0 4", "xref\n0 x", LymErrBadSubsection, 0},
      {"Size in a nested dictionary only", "/Size 4", "/Sub << /Size 4 >>", LymErrBadTrailer, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    // All the replaced texts begin at or after the xref keyword, so the section keeps its offset
    // even when the new text is longer.
    size_t at = bytes.rfind(c.from);
    bytes.replace(at, strlen(c.from), c.to);
    // Keep startxref pointing at the section.
    ReadDoc strict(bytes, false);
    EXPECT_EQ(strict.code, c.code);
    ReadDoc lenient(bytes, true);
    EXPECT_EQ(lenient.code, c.rebuilt);
    if (!lenient.code) {
      EXPECT_EQ(Bytes(lenient.Ref(2)), "two");
    }
  }
}

TEST(ReaderRebuild, ScansHeadersTablesAndTrailers) {
  // No usable tail; headers inside stream data and a "trailer" inside a
  // stream must not count; an object written twice takes the later one.
  std::string file =
      "%PDF-1.3\n"
      "1 0 obj\n<< /Type /Catalog >>\nendobj\n"
      "2 0 obj\n(first two)\nendobj\n"
      "5 0 obj\n<< /Length 43 >>\nstream\n9 0 obj\n(inside)\ntrailer\n<< /Root 9 0 R >>\nendstream endobj\n"
      "  2 0 obj (later two) endobj\n"
      "xref\n0 7\n0000000000 65535 f\r\n0000000009 00000 n\r\n0000000000 00000 n\r\n"
      "0000000000 00004 f\r\n0000000000 00000 n\r\n0000000000 00000 n\r\n0000000000 00002 f\r\n"
      "trailer\n<< /Size 7 /Root 1 0 R /ID [<01> <02>] >>\nstartxref\n0\n%%EOF\n";
  // The startxref of 0 points at no section, so the scan must do the work. The stream's Length of
  // 43 covers its inner lines exactly: 8 + 9 + 8 + 18 bytes, each with its line end.
  ReadDoc r(file, true);
  ASSERT_EQ(r.code, 0u);
  EXPECT_TRUE(LymDocWasRepaired(r.doc));
  // The trailer text inside the stream names object 9 as Root; getting 1 shows that the outer
  // trailer was used.
  EXPECT_EQ(LymObjGetNumber(LymDocGetRoot(r.doc)), 1);
  EXPECT_EQ(Bytes(r.Ref(2)), "later two");
  EXPECT_EQ(StreamData(r.Ref(5), 0).substr(0, 7), "9 0 obj");
  // Seven covers the numbers 0 to 6. Counting object 9 would need at least 10.
  EXPECT_EQ(LymDocGetObjCount(r.doc), 7);  // no "9 0 obj" counted from inside the stream
  // Free list: 3 (an f line) -> 4 (n line, no header: generation + 1)
  // -> 6 (f line); 0 heads it, free for good.
  LymEntry *e0 = LymDocGetEntry(r.doc, 0, 1);
  EXPECT_EQ(e0->gen, 0xFFFF);
  EXPECT_EQ(e0->value.i, 3);
  EXPECT_EQ(LymDocGetEntry(r.doc, 3, 1)->value.i, 4);
  EXPECT_EQ(LymDocGetEntry(r.doc, 4, 1)->gen, 1);
  EXPECT_EQ(LymDocGetEntry(r.doc, 4, 1)->value.i, 6);
  EXPECT_EQ(LymDocGetEntry(r.doc, 6, 1)->value.i, 0);
  // The trailer's file id survives.
  const unsigned char *a = nullptr, *b = nullptr;
  QSInt32 na = 0, nb = 0;
  ASSERT_TRUE(LymDocGetID(r.doc, &a, &b, &na, &nb));
  EXPECT_EQ(na, 1);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(b[0], 2);
}

// A rebuild needs a trailer with a dictionary outside any stream. In the second case Length is 99
// but the file ends first and has no endstream, so the trailer text there counts as stream data
// and the rebuild fails.
TEST(ReaderRebuild, FailsWithoutTrailerOrInsideAStream) {
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"no trailer", "%PDF-1.4\n1 0 obj\n<< >>\nendobj\nxref\n0 1\n0000000000 65535 f\r\n"},
      {"end inside a stream", "%PDF-1.4\n1 0 obj\n<< /Length 99 >>\nstream\nabc\ntrailer\n<< /Root 1 0 R >>\n"},
      {"trailer without a dictionary", "%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n/Root 1 0 R\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ReadDoc r(c.bytes, true);
    EXPECT_EQ(r.code, LymErrRebuildFailed);
  }
}

TEST(ReaderRebuild, BinaryDataCannotHideTheObjectsAfterIt) {
  // A line of stream data that opens a string or a long token must not
  // swallow the rest of the file.
  std::string data = "(((( unbalanced\n<<<<\n" + std::string(3000, 'x') + "\n\x01\x02\xff\n";
  // Length is taken from the data itself, which ends in a line end, so endstream starts its own
  // line. The "(((" after endobj puts an unclosed string outside the stream as well, right before
  // object 3. There is no table or startxref, so the objects can be found only by scanning.
  std::string file = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n2 0 obj\n<< /Length " +
                     std::to_string(data.size()) + " >>\nstream\n" + data +
                     "endstream\nendobj\n(((\n3 0 obj\n(three)\nendobj\ntrailer\n<< /Root 1 0 R >>\n";
  ReadDoc r(file, true);
  ASSERT_EQ(r.code, 0u);
  EXPECT_EQ(Bytes(r.Ref(3)), "three");
  // The stream must come back byte for byte, including its last line end and the bytes that are
  // not text.
  EXPECT_EQ(StreamData(r.Ref(2), 0), data);
}

TEST(ReaderOpen, OpensAFileThroughItsFileSystemAndOwnsIt) {
  std::string good = Basic().bytes;
  std::string damaged = good.substr(0, good.rfind("startxref")) + "startxref\n99999\n%%EOF\n";
  struct Case {
    const char *what;
    std::string bytes;
    QSUns32 flags;
    QSErrorCode code;
    bool repaired;
  } cases[] = {
      {"good", good, 0, 0, false},
      {"damaged, strict", damaged, 0, LymErrDamaged, false},
      {"damaged, rebuilding", damaged, LymDocOpenRebuild, 0, true},
  };
  const char *name = "reader-open-test.pdf";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    FILE *f = fopen(name, "wb");
    ASSERT_TRUE(f);
    fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    fclose(f);
    QSPathName path = QSPathFromCString(name);
    // The first field is the size of the record, by which LymDocOpen tells which fields the caller
    // has filled. The null last field asks for no header text of its own.
    LymDocOpenParams params = {sizeof(LymDocOpenParams), c.flags, nullptr, path, nullptr};
    // Stays null when the open raises, so the block below is skipped for the strict case and
    // nothing is closed that was never opened.
    LymDoc doc = nullptr;
    EXPECT_EQ(Raised([&] { doc = LymDocOpen(&params); }), c.code);
    if (doc) {
      EXPECT_EQ(LymDocWasRepaired(doc) != 0, c.repaired);
      EXPECT_EQ(LymObjGetType(LymDocGetRoot(doc)), LymTypeDict);
      LymDocClose(doc);
    }
    QSFileSysReleasePath(nullptr, path);
    // Closed on every path: the file can go.
    EXPECT_EQ(remove(name), 0);
  }
  // A size of 12 ends before the path field is complete, so the record is refused as a bad
  // parameter.
  LymDocOpenParams bad = {12, 0, nullptr, nullptr, nullptr};
  EXPECT_EQ(Raised([&] { LymDocOpen(&bad); }), QSErrBadParm);
  QSPathName missing = QSPathFromCString("no-such-file-here.pdf");
  LymDocOpenParams absent = {sizeof(LymDocOpenParams), 1, nullptr, missing, nullptr};
  EXPECT_NE(Raised([&] { LymDocOpen(&absent); }), 0u);
  QSFileSysReleasePath(nullptr, missing);
}

// The sizes sit on both sides of a field's last byte. A field counts only when the size covers all
// of it: one byte short of the path is refused, and one byte short of the header text leaves that
// text unread, so the file opens.
TEST(ReaderOpen, ReadsOnlyTheFieldsTheRecordSizeCovers) {
  // A header text that the file does not carry: the open fails exactly when
  // the size reaches it.
  const char *name = "reader-open-size-test.pdf";
  std::string bytes = Basic().bytes;
  FILE *f = fopen(name, "wb");
  ASSERT_TRUE(f);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  QSPathName path = QSPathFromCString(name);
  struct Case {
    const char *what;
    size_t size;
    bool opens;
  } cases[] = {
      {"short of the path", offsetof(LymDocOpenParams, path) + sizeof(void *) - 1, false},
      {"up to the path: no header field", offsetof(LymDocOpenParams, header), true},
      {"header cut short", offsetof(LymDocOpenParams, header) + sizeof(char *) - 1, true},
      {"whole record", sizeof(LymDocOpenParams), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The path and the header text are filled in for each case; only the size varies, so any
    // difference in outcome comes from it.
    LymDocOpenParams params = {(QSUns32)c.size, 0, nullptr, path, "%NOPE-"};
    LymDoc doc = nullptr;
    QSErrorCode err = Raised([&] { doc = LymDocOpen(&params); });
    EXPECT_EQ(err == 0, c.opens) << std::hex << err;
    // True only for the first case, where the path is cut short. The whole record also fails, but
    // there the test asks just for some error.
    if (c.size < offsetof(LymDocOpenParams, header)) {
      EXPECT_EQ(err, QSErrBadParm);
    }
    if (doc) LymDocClose(doc);
  }
  QSFileSysReleasePath(nullptr, path);
  EXPECT_EQ(remove(name), 0);
}

// Entry lines numbered at or past the trailer's Size are read as listed,
// in the oldest section (read on use) and in a newer one.
TEST(ReaderChain, LinesPastSizeAreReadAsListed) {
  struct Case {
    const char *what;
    bool update;
  } cases[] = {{"oldest section", false}, {"newer section", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Pdf p = Basic();
    // Basic has already written its section for 0 to 3, so these two objects are unlisted until a
    // further section names them.
    p.Obj(4, "(four)").Obj(5, "<< /Font 4 0 R >>");
    if (c.update)
      p.Xref({{4, 2}}, 3);
    else
      p = [&] {
        // Built afresh because Basic closes with a section of its own, while this case needs a
        // single one. Its lines run from 0 to 5 with Size 3, so 3, 4 and 5 lie past Size.
        Pdf q;
        q.Obj(1, "<< /Type /Catalog >>").Obj(2, "(two)").Obj(3, "3").Obj(4, "(four)").Obj(5, "<< /Font 4 0 R >>");
        q.Xref({{0, 6}}, 3);
        return q;
      }();
    ReadDoc r(p.bytes, false);
    ASSERT_EQ(r.code, 0u);
    EXPECT_FALSE(LymDocWasRepaired(r.doc));
    // Looks up object 5 and follows its reference to object 4, so both lines past Size must have
    // been read.
    EXPECT_EQ(Bytes(LymDictGetValue(r.Ref(5), A("Font"))), "four");
    EXPECT_EQ(Bytes(r.Ref(2)), "two");
    // The count must cover the highest listed number, 5, and not stop at the Size of 3.
    EXPECT_GE(LymDocGetObjCount(r.doc), 6);
  }
}

// A generation past 65,535 marks a number that can never be used again:
// the entry reads as free, in every reader of entry lines.
TEST(ReaderChain, GenerationPastTheLastReadsAsFree) {
  auto file = [](bool update) {
    Pdf p;
    p.Obj(1, "<< /Type /Catalog >>").Obj(2, "(two)").Obj(3, "(three)");
    std::string bytes = p.Xref({{0, 4}}, 4).bytes;
    char line[32];
    snprintf(line, sizeof line, "%010ld 00000 n", p.offs[3]);
    // The first 11 characters are the ten-digit offset and its space. "65536 n" takes the place of
    // "00000 n" at the same length, so nothing behind the line moves.
    std::string spent = std::string(line).substr(0, 11) + "65536 n";
    if (update) {
      // The same line in a newer section, read when the file is opened.
      Pdf q = p;
      q.Xref({{3, 1}}, 4);
      // The search from the end finds the line in the newer section. The older section keeps its
      // usable line for object 3, so the test also shows that the newer, spent one wins.
      size_t at = q.bytes.rfind(line);
      q.bytes.replace(at, spent.size(), spent);
      return q.bytes;
    }
    size_t at = bytes.rfind(line);
    bytes.replace(at, spent.size(), spent);
    return bytes;
  };
  struct Case {
    const char *what;
    std::string bytes;
    bool rebuild;
  } cases[] = {
      {"line read on use", file(false), false},
      {"line read at open", file(true), false},
      {"line read by a rebuild", file(false).substr(0, file(false).rfind("startxref")) + "startxref\n0\n%%EOF\n", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ReadDoc r(c.bytes, c.rebuild);
    ASSERT_EQ(r.code, 0u);
    EXPECT_EQ(Bytes(r.Ref(2)), "two");
    LymEntry *e = LymDocGetEntry(r.doc, 3, 1);
    if (c.rebuild) {
      // The scan found the object's own header, which holds.
      EXPECT_EQ(Bytes(r.Ref(3)), "three");
    } else {
      EXPECT_EQ(e->location, LymLocFree);
      // The file says 65536, and the entry holds 65535, the highest generation. Cutting the number
      // to 16 bits would give 0, which looks like a fresh entry.
      EXPECT_EQ(e->gen, 0xFFFF);
      EXPECT_EQ(LymObjGetType(r.Ref(3)), LymTypeNull);
    }
  }
}

// Root, Info and Encrypt written in the trailer itself are kept as the
// document's values wherever a trailer is read.
TEST(ReaderTrailer, DirectDictionariesInTheTrailerAreKept) {
  const std::string objects = "%PDF-1.4\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const std::string keys =
      "/Root << /Type /Catalog /Pages 2 0 R >> /Info << /Title (Kept) >> "
      "/Encrypt << /Filter /Standard /V 5 /R 6 /O (o) >>";
  std::string xref = "xref\n0 3\n0000000000 65535 f\r\n0000000000 00001 f\r\n0000000009 00000 n\r\n";
  // The section follows the objects directly, so their length is its offset. Object 2 is at 9,
  // after the header line, as its table line says; number 1 is free, because the catalog is
  // written in the trailer.
  size_t xrefAt = objects.size();
  struct Case {
    const char *what;
    std::string bytes;
    bool repaired;
  } cases[] = {
      {"table trailer",
       objects + xref + "trailer\n<< /Size 3 " + keys + " >>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n",
       false},
      {"rebuilt", objects + xref + "trailer\n<< /Size 3 " + keys + " >>\nstartxref\n0\n%%EOF\n", true},
      {"damaged trailer rebuilt", objects + "trailer\n<< /Size 3 { " + keys + " >>\nstartxref\n0\n%%EOF\n", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ReadDoc r(c.bytes, true);
    ASSERT_EQ(r.code, 0u);
    EXPECT_EQ(LymDocWasRepaired(r.doc) != 0, c.repaired);
    LymObj root = LymDocGetRoot(r.doc);
    ASSERT_EQ(LymObjGetType(root), LymTypeDict);
    EXPECT_EQ(LymNameGetAtom(LymDictGetValue(root, QSAtom_Type)), QSAtom_Catalog);
    EXPECT_EQ(LymObjGetType(LymDictGetValue(root, QSAtom_Pages)), LymTypeDict);
    EXPECT_EQ(Bytes(LymDictGetValue(LymDocGetInfo(r.doc), QSAtom_Title)), "Kept");
    LymObj enc = LymDocGetEncrypt(r.doc);
    ASSERT_EQ(LymObjGetType(enc), LymTypeDict);
    // The values are read back from inside the dictionary, so a dictionary that was kept but
    // emptied would fail here. In the damaged case they follow a stray brace, which the rebuild
    // must get past.
    EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(enc, QSAtom_R)), 6);
    EXPECT_EQ(Bytes(LymDictGetValue(enc, QSAtom_O)), "o");
  }
}

// Damage that hits the page tree's root rather than the catalog is found
// at open, and rebuilding mends it.
TEST(ReaderChain, UnreadablePageTreeRootRebuildsTheTable) {
  Pdf p;
  p.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>").Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  p.Xref({{0, 3}}, 3);
  // The line of object 2 points one byte into its header.
  char good[32], bad[32];
  snprintf(good, sizeof good, "%010ld 00000 n", p.offs[2]);
  // Three bytes into "2 0 obj" is the space before obj, past both numbers, so no object header can
  // be read there. The catalog's own line is left intact.
  snprintf(bad, sizeof bad, "%010ld 00000 n", p.offs[2] + 3);
  p.bytes.replace(p.bytes.rfind(good), std::strlen(bad), bad);
  {
    ReadDoc r(p.bytes, true);
    ASSERT_EQ(r.code, 0u);
    EXPECT_TRUE(LymDocWasRepaired(r.doc));
    EXPECT_EQ(LymObjGetType(LymDictGetValue(LymDocGetRoot(r.doc), QSAtom_Pages)), LymTypeDict);
  }
  // Without rebuilding, the file opens as its table says.
  ReadDoc r(p.bytes, false);
  // The same bad line raises nothing at open when rebuilding is off.
  EXPECT_EQ(r.code, 0u);
}
