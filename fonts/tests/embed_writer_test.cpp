// The embedded program writer: segment layout by kind, the generated
// trailer, compact programs passed on, and programs that cannot be written.
#include <string>
#include <vector>

#include "docfont_priv.h"
#include "docfont_test_util.h"
#include "qs_filters.h"
#include "qs_test_streams.h"

namespace {

using docfonttest::DocFonts;
using docfonttest::Hex;
using docfonttest::Raised;

// Runs PDFontWriteEmbeddedProgram on small documents built in memory and checks what reaches the
// sink, what error is raised and how the font is marked. EmbedWriter::FontWith wraps a stream from
// StreamObj into a document with a single font, and Recorder then takes the writer's calls.
// Recorder is both the sink and its client data: its callbacks capture nothing and find the object
// through their last argument, so &r.sink and &r have to be passed together.
struct Call {
  QSInt32 type;
  bool data;
  QSInt32 count;
};

// Records every call; answers false from the call numbered stopAt.
struct Recorder {
  std::vector<Call> calls;
  std::string bytes;
  int begins = 0, ends = 0;
  bool endSuccess = false;
  bool refuseBegin = false;
  // Zero-based index into calls. A refused call is recorded before it is answered, so stopAt 1
  // leaves two entries; -1 matches no call.
  int stopAt = -1;
  PDFontProgramSink sink{sizeof(PDFontProgramSink),
                         [](void *c) -> QSInt16 {
                           auto *r = static_cast<Recorder *>(c);
                           ++r->begins;
                           return r->refuseBegin ? 0 : 1;
                         },
                         [](QSBool ok, void *c) {
                           auto *r = static_cast<Recorder *>(c);
                           ++r->ends;
                           r->endSuccess = ok != 0;
                         },
                         [](QSInt32 type, const void *data, QSInt32 count, void *c) -> QSInt16 {
                           auto *r = static_cast<Recorder *>(c);
                           r->calls.push_back({type, data != nullptr, count});
                           // Only with data is count a number of bytes to read. Without data it is
                           // the length announced for a segment.
                           if (data) r->bytes.append(static_cast<const char *>(data), (size_t)count);
                           return (int)r->calls.size() - 1 == r->stopAt ? 0 : 1;
                         }};
  // The announced segments: (type, count) of each call without data.
  std::vector<std::pair<QSInt32, QSInt32>> Segments() const {
    std::vector<std::pair<QSInt32, QSInt32>> out;
    for (const Call &c : calls)
      if (!c.data) out.emplace_back(c.type, c.count);
    return out;
  }
  // Announcements are skipped, otherwise the announced 30000 would hide that the data came in
  // pieces of at most 2046. With no data at all the result is 0.
  QSInt32 LargestPiece() const {
    QSInt32 m = 0;
    for (const Call &c : calls)
      if (c.data && c.count > m) m = c.count;
    return m;
  }
};

// The i / 251 term keeps one 256-byte stretch from repeating the one before: byte 0 is 0 and byte
// 256 is 1792 + 1, which is 1 in eight bits. A piece lost, doubled or swapped thus shows in a byte
// comparison.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = (char)(i * 7 + i / 251);
  return s;
}

std::string Deflate(const std::string &in) {
  QSFilterParams p;
  QSFilterParamsDefault(&p);
  return qstest::Encode(in, [&](QSStream s) { return FilterFlateEncodeOpen(s, &p); });
}

// /Length counts the data as stored, so after Deflate it is the compressed size. The line end
// before endstream is not part of it.
std::string StreamObj(const std::string &entries, const std::string &data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

class EmbedWriter : public DocFonts {
 protected:
  // A font of the subtype whose descriptor holds the program under key.
  PDFont FontWith(const std::string &subtype, const std::string &key, const std::string &program) {
    // The font refers to object 20 and the descriptor's key to object 21, so these numbers must
    // agree with the list below. The document is kept in doc_ because the tests read its recorded
    // errors later.
    doc_ = Doc({"<< /Type /Font /Subtype /" + subtype +
                " /BaseFont /Embedded /FirstChar 32 /LastChar 32 /Widths [250] /FontDescriptor 20 0 R >>"},
               {{20,
                 "<< /Type /FontDescriptor /FontName /Embedded /Flags 32 /FontBBox [0 0 500 700] "
                 "/ItalicAngle 0 /Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /" +
                     key + " 21 0 R >>"},
                {21, program}});
    return doc_ ? Font(doc_, 1) : nullptr;
  }
  static QSUns32 Flags(PDFont f) { return DocFont(f)->flags; }
  PDDoc doc_ = nullptr;
};

TEST_F(EmbedWriter, CutsEachKindIntoItsSegments) {
  const std::string p5000 = Pattern(5000), p30000 = Pattern(30000), p700 = Pattern(700);
  struct Case {
    const char *what, *subtype, *key, *entries;
    // An empty segments list marks the compact case, which is checked by another branch of the
    // loop. The piece is the largest data call expected.
    std::string data;
    std::vector<std::pair<QSInt32, QSInt32>> segments;
    QSInt32 piece;
  } cases[] = {
      {"Type 1 without its zeros",
       "Type1",
       "FontFile",
       "/Length1 5000 /Length2 30000 /Length3 0",
       p5000 + p30000,
       {{1, 5000}, {2, 30000}, {1, 532}, {3, 0}},
       2046},
      {"Type 1 whole",
       "Type1",
       "FontFile",
       "/Length1 5000 /Length2 30000 /Length3 700",
       p5000 + p30000 + p700,
       {{1, 5000}, {2, 30000}, {1, 700}, {3, 0}},
       2046},
      {"TrueType", "TrueType", "FontFile2", "/Length1 5000", p5000, {{1, 5000}, {3, 0}, {3, 0}}, 2046},
      {"compact passed on", "Type1", "FontFile3", "/Subtype /Type1C", p30000, {}, 4096},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PDFont f = FontWith(c.subtype, c.key, StreamObj(c.entries, c.data));
    ASSERT_NE(f, nullptr);
    Recorder r;
    // Raised gives the error code, 0 for none. The compact flag is passed in each case, and the
    // Type 1 and TrueType programs are still cut into segments with it.
    EXPECT_EQ(Hex(Raised([&] { PDFontWriteEmbeddedProgram(f, PDFontProgramCompactAsIs, &r.sink, &r); })), Hex(0));
    EXPECT_EQ(r.begins, 1);
    EXPECT_EQ(r.ends, 1);
    EXPECT_TRUE(r.endSuccess);
    EXPECT_EQ(r.LargestPiece(), c.piece);
    EXPECT_TRUE(Flags(f) & PDFontProgramWritten);
    EXPECT_FALSE(Flags(f) & PDFontProgramWriteFailed);
    if (c.segments.empty()) {
      // Binary pieces, each announced, and no end segment.
      for (const Call &call : r.calls) EXPECT_EQ(call.type, 2);
      EXPECT_EQ(r.bytes, c.data);
      continue;
    }
    EXPECT_EQ(r.Segments(), c.segments);
    // A third segment of 532 bytes is the generated trailer. It follows the two program segments,
    // hence the offset 5000 + 30000 = 35000.
    const std::string trailer = r.Segments()[2].second == 532 ? r.bytes.substr(35000) : std::string();
    if (!trailer.empty()) {
      EXPECT_EQ(r.bytes.substr(0, 35000), c.data);
      std::string want;
      // Eight lines of 64 zeros and a return make 8 * 65 = 520 bytes, and "cleartomark" with its
      // return adds 12, which gives the announced 532.
      for (int i = 0; i < 8; ++i) want += std::string(64, '0') + "\r";
      EXPECT_EQ(trailer, want + "cleartomark\r");
    } else {
      // When the stream brings its own 700-byte trailer, or is TrueType, nothing may be added to
      // the data.
      EXPECT_EQ(r.bytes, c.data);
    }
  }
}

TEST_F(EmbedWriter, NullSinkReadsTheProgramAndMarksItWritten) {
  PDFont f = FontWith("Type1", "FontFile", StreamObj("/Length1 100 /Length2 100 /Length3 0", Pattern(200)));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Hex(Raised([&] { PDFontWriteEmbeddedProgram(f, 0, nullptr, nullptr); })), Hex(0));
  EXPECT_TRUE(Flags(f) & PDFontProgramWritten);
}

// Every failure gives the program error, marks the font and is recorded once.
TEST_F(EmbedWriter, RefusesProgramsThatCannotBeWritten) {
  // A long run of zeros deflates to a small stream, so only the decoded size passes the cap, by
  // 5000 bytes.
  const std::string bomb = Deflate(std::string(PDFontProgramMaxBytes + 5000, '\0'));
  struct Case {
    const char *what, *subtype, *key;
    std::string program;
    bool refuseBegin;
    int stopAt;
    // Counts announcements and data calls alike. A 0 demands that the program is refused before
    // anything is sent. The short stream has 3000 of the 5010 bytes its lengths promise, and how
    // many calls precede that failure is left open.
    int segmentCalls;  // -1: any
  } cases[] = {
      {"begin refused", "Type1", "FontFile", StreamObj("/Length1 10 /Length2 0 /Length3 0", Pattern(10)), true, -1, 0},
      {"Length1 0", "TrueType", "FontFile2", StreamObj("/Length1 0", Pattern(10)), false, -1, 0},
      {"data shorter than the lengths", "Type1", "FontFile",
       StreamObj("/Length1 10 /Length2 5000 /Length3 0", Pattern(3000)), false, -1, -1},
      {"lengths past the cap", "Type1", "FontFile",
       StreamObj("/Length1 10 /Length2 2000000000 /Length3 0", Pattern(3000)), false, -1, 0},
      {"sink stops", "Type1", "FontFile", StreamObj("/Length1 10 /Length2 0 /Length3 0", Pattern(10)), false, 1, 2},
      {"no segment layout", "Type3", "FontFile", StreamObj("/Length1 10", Pattern(10)), false, -1, 0},
      {"compact program that decodes past the cap", "Type1", "FontFile3",
       StreamObj("/Subtype /Type1C /Filter /FlateDecode", bomb), false, -1, 0},
      {"compact program that is not one", "Type1", "FontFile3", StreamObj("/Subtype /Type1C", Pattern(300)), false, -1,
       0},
  };
  // A missing length fails with the object layer's error, the same way.
  {
    PDFont f = FontWith("Type1", "FontFile", StreamObj("/Length2 0 /Length3 0", Pattern(10)));
    ASSERT_NE(f, nullptr);
    const QSErrorCode e = Raised([&] { PDFontWriteEmbeddedProgram(f, 0, nullptr, nullptr); });
    EXPECT_NE(e, 0);
    // The error raised is the object layer's, while the one recorded for the document below is
    // still PDErrFontProgram.
    EXPECT_NE(e, PDErrBadFontProgram);
    EXPECT_TRUE(Flags(f) & PDFontProgramWriteFailed);
    EXPECT_EQ(Errors(doc_), std::vector<QSErrorCode>{PDErrFontProgram});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PDFont f = FontWith(c.subtype, c.key, c.program);
    ASSERT_NE(f, nullptr);
    Recorder r;
    r.refuseBegin = c.refuseBegin;
    r.stopAt = c.stopAt;
    EXPECT_EQ(Hex(Raised([&] { PDFontWriteEmbeddedProgram(f, 0, &r.sink, &r); })), Hex(PDErrBadFontProgram));
    if (c.segmentCalls >= 0) {
      EXPECT_EQ((int)r.calls.size(), c.segmentCalls);
    }
    EXPECT_TRUE(Flags(f) & PDFontProgramWriteFailed);
    EXPECT_FALSE(Flags(f) & PDFontProgramWritten);
    if (!c.refuseBegin) {
      EXPECT_FALSE(r.endSuccess);
    }
    // Failing again is recorded no more.
    r.calls.clear();
    // The calls were emptied because stopAt is an index into them: with the two earlier calls
    // still there the index would already be past 1, and the sink would accept the whole program.
    EXPECT_EQ(Raised([&] { PDFontWriteEmbeddedProgram(f, 0, &r.sink, &r); }), PDErrBadFontProgram);
    EXPECT_EQ(Errors(doc_), std::vector<QSErrorCode>{PDErrFontProgram});
  }
}

}  // namespace
