// The content-stream parser through a recording set of building
// procedures: tokens and operators of small streams, errors, the
// graphics and text state through q and Q, damaged streams, and every
// page of real files counted against an independent count.
#include "pde_parse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lym_doc.h"
#include "pc_test_host.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pde_colorspace.h"
#include "pde_rescache.h"
#include "qs_filesys.h"
#include "qs_stream_kinds.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

using namespace pctest;

namespace {

QSAtom A(const char *text) { return QSAtomFromString(text); }

// Turns a 16.16 number into short decimal text, so 229376 prints as 3.5 and whole numbers print
// without a point. Six significant digits are enough for the operands used here.
std::string Num(QSFixed v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v / 65536.0);
  return b;
}

// What a paint operator saw of the state.
struct Snapshot {
  // Everything is copied out at the moment of painting, with the color space names as text,
  // because the parser goes on changing its state after the call returns.
  QSFixedMatrix ctm, line, render;
  QSUns32 flags;
  std::string fill, stroke;
  QSFixed fill0, stroke0, lineWidth, miter;
  QSInt32 dashCount;
  std::vector<QSFixed> dash;
  QSFixed textX, textY, horizScale, leading, wordSpacing, charSpacing, fontSize;
  QSInt32 fontName, renderMode;
  bool fillPattern;
};

// Holds what one parse reported. Parse replaces the whole record before it starts, so nothing
// carries over from one stream to the next.
struct Record {
  std::vector<std::string> events;
  std::map<std::string, int> ops;  // every operator read
  std::string last;                // the last of them
  std::vector<Snapshot> states;
  std::vector<bool> owned;  // "other": whether each operand is on the heap
};

// The procedures are plain functions without access to the fixture, so they reach its record
// through the client data pointer that SetUp stores as the last member of the table.
Record &Rec(PDEContentParser *p) { return *static_cast<Record *>(p->build->clientData); }

// Strings are built from their length and may hold any byte. Names are read up to their terminator
// and keep the leading slash, so an operand prints as /Props while a tag, which comes as an atom,
// prints as X. A dictionary is reduced to its number of pairs.
std::string Item(const PDEOperand &o) {
  if (o.type == kPDEOperandString) return "(" + std::string(o.data, (size_t)o.length) + ")";
  if (o.type == kPDEOperandName) return o.data;
  if (o.type == kPDEOperandDict) {
    int pairs = 0;
    // The callback counts and answers true each time, so the walk covers every pair.
    LymObjEnum(
        o.object, [](LymObj, LymObj, void *n) -> QSBool { return ++*static_cast<int *>(n) > 0; }, &pairs);
    return "<<" + std::to_string(pairs) + ">>";
  }
  // An integer operand holds the plain number and a real one holds 16.16, so the integer is scaled
  // first: -120 becomes -7864320 and prints as -120.
  return Num(o.type == kPDEOperandInt ? o.value * 65536 : o.value);
}

void ShowText(PDEContentParser *p, const char *op, const PDEOperand *items, QSInt32 count) {
  std::string e = op;
  for (QSInt32 i = 0; i < count; ++i) e += " " + Item(items[i]);
  Rec(p).events.push_back(e);
}
// Fills two slots of the procedure table, so path operators and the glyph metrics operators d0 and
// d1 are logged in the same form.
void Numbers(PDEContentParser *p, const char *op, const QSFixed *v, QSInt32 count) {
  std::string e = op;
  for (QSInt32 i = 0; i < count; ++i) e += " " + Num(v[i]);
  Rec(p).events.push_back(e);
}
// Logs the operator with the pending clip, if there is one, then copies the state it would paint
// with. For W n W* f f the log reads n W2; f W4; f, since a clip belongs only to the next paint
// operator.
void Paint(PDEContentParser *p, const char *op, QSInt32 clip) {
  Rec(p).events.push_back(std::string(op) + (clip ? " W" + std::to_string(clip) : ""));
  const PDEParseGState *g = p->gstate;
  Snapshot s{};
  s.ctm = g->ctm;
  s.line = g->lineMatrix;
  // Computed while the state is live, because it combines the text matrix with font size, scaling
  // and rise as they stand at this operator.
  PDEParseRenderMatrix(p->gstate, &s.render);
  s.flags = g->gs.flags;
  s.fill = QSAtomGetString(PDEColorSpaceGetName(g->gs.fillColor.space));
  s.stroke = QSAtomGetString(PDEColorSpaceGetName(g->gs.strokeColor.space));
  s.fill0 = g->gs.fillColor.value[0];
  s.stroke0 = g->gs.strokeColor.value[0];
  s.lineWidth = g->gs.lineWidth;
  s.miter = g->gs.miterLimit;
  s.dashCount = g->gs.dashCount;
  s.dash.assign(g->gs.dash, g->gs.dash + g->gs.dashCount);
  s.textX = g->textX;
  s.textY = g->textY;
  s.horizScale = g->horizScale;
  s.leading = g->leading;
  s.wordSpacing = g->wordSpacing;
  s.charSpacing = g->charSpacing;
  s.fontSize = g->fontSize;
  s.fontName = g->fontName;
  s.renderMode = g->renderMode;
  s.fillPattern = g->gs.fillColor.pattern != nullptr;
  Rec(p).states.push_back(s);
}
void XObject(PDEContentParser *p, QSAtom name) { Rec(p).events.push_back(std::string("Do ") + QSAtomGetString(name)); }
void Marked(PDEContentParser *p, const char *op, QSAtom tag, const PDEOperand *props) {
  std::string e = op;
  if (tag != QSAtomNull) e += std::string(" ") + QSAtomGetString(tag);
  if (props) e += " " + Item(*props);
  Rec(p).events.push_back(e);
}
// Logs the length and at most the first four bytes, so BI 2 1 2 means two bytes, 1 and 2. The
// dictionary passes to this procedure, which has to destroy it.
void Image(PDEContentParser *p, LymObj dict, const unsigned char *data, QSInt32 length) {
  std::string e = "BI " + std::to_string(length);
  for (QSInt32 i = 0; i < length && i < 4; ++i) e += " " + std::to_string(data[i]);
  Rec(p).events.push_back(e);
  LymObjDestroy(dict);
}
// Receives the operators that have no building procedure of their own, known or not. The operand
// stack is still filled at this point, so its size can be logged and the storage of each operand
// noted; a later call overwrites those notes.
void Other(PDEContentParser *p, const char *op) {
  Rec(p).events.push_back(std::string(op) + " #" + std::to_string(p->operands.count));
  Rec(p).owned.clear();
  for (QSInt32 i = 0; i < p->operands.count; ++i) Rec(p).owned.push_back(p->operands.items[i].owned != 0);
}
// Runs for every operator read, including brackets and literals such as true, which CheckFile has
// to leave out of its total. The last name tells where a failed parse stopped.
void Trace(PDEContentParser *p, const char *op) {
  Rec(p).ops[op]++;
  Rec(p).last = op;
}

class PDEParse : public PageCraftTest {
 protected:
  void SetUp() override {
    PageCraftTest::SetUp();
    doc = LymDocNew(0);
    // The initializer is positional, so its order must follow the members of the table, with the
    // client data last.
    procs = PDEParseBuildProcs{ShowText, Numbers, Paint, XObject, Marked, Numbers, Image, Other, Trace, &rec};
  }
  void TearDown() override {
    // Must come before the base class tears down, while the document and whatever was cached for
    // it can still be given back.
    PDEResCacheCloseDoc(doc);  // closes the document too
    PageCraftTest::TearDown();
  }
  // Wraps the bytes in a stream object of the test document. The size is passed along, so the data
  // may hold zero bytes, as the random streams do.
  LymObj Stream(const std::string &data) {
    QSStream source = QSMemStreamOpen(data.data(), (QSInt32)data.size());
    LymObj s = LymStreamNew(doc, 1, source, -1, 1, LymDictNew(doc, 0, 1), LymObjGetNull(), -1);
    QSStreamClose(source);
    return s;
  }
  // Parses into a new content, released after; the code raised.
  QSErrorCode Parse(LymObj contents, LymObj resources) {
    // A fresh record for each parse, so the checks see only the events of the latest stream.
    rec = Record{};
    PDEContent content = PDEContentCreate();
    // Raised turns an error into its code, or 0 when there is none, so the content is released on
    // both ways out.
    QSErrorCode code = Raised([&] { PDEParseContentWith(content, contents, resources, &procs); });
    PDERelease(content);
    return code;
  }
  QSErrorCode Parse(const std::string &data) { return Parse(Stream(data), LymObjGetNull()); }
  std::string Events() const {
    std::string all;
    for (const std::string &e : rec.events) all += (all.empty() ? "" : "; ") + e;
    return all;
  }

  LymDoc doc = nullptr;
  Record rec;
  PDEParseBuildProcs procs{};
};

// Written as numbers so that a change of the codes themselves is noticed. In the cases below, a
// path operator with the wrong number of operands gives kPathOperands, and an operand of the wrong
// type gives kBadOperand.
constexpr QSErrorCode kBadParm = 0x40000003, kBadOperand = 0x20070002, kPathOperands = 0x2007000D;

// Each row is a whole stream and the calls it must lead to. An operator takes its operands and
// leaves none behind, so ID EI 1 x logs x #1. The exception is an inline image, which leaves the
// stack alone: 1 2 BI ... EI m still moves to 1 2.
TEST_F(PDEParse, OperatorsOfSmallStreams) {
  const struct {
    const char *content;
    QSErrorCode code;
    const char *events;  // when the code is 0
  } cases[] = {
      {"1 2 3 cm", kBadParm, ""},
      {"/F1 12 Tf 5 Tj", kBadOperand, ""},
      {"(a) 1 Tj", kBadOperand, ""},
      {"/Sh0 sh 10 20 m", 0, "sh #1; m 10 20"},
      {"[1 2] 0 d 1 1 m", 0, "m 1 1"},
      {"1 2 ] 0 d", kBadParm, ""},
      {"Q", kBadParm, ""},
      {"q Q Q", kBadParm, ""},
      {"q q Q Q 0 0 m", 0, "m 0 0"},
      {"10 m", kPathOperands, ""},
      {"1 2 3 4 5 c", kPathOperands, ""},
      {"(x) 2 l", kBadOperand, ""},
      {"0 0 1 1 re 1 2 3 4 5 6 c 1 2 3 4 v 1 2 3 4 y h S", 0, "re 0 0 1 1; c 1 2 3 4 5 6; v 1 2 3 4; y 1 2 3 4; h; S"},
      {"W n W* f f", 0, "n W2; f W4; f"},
      {"/Im1 Do 5 Do", kBadOperand, ""},
      {"/Im1 Do", 0, "Do Im1"},
      {"/Span <</A 1 /B [2 3]>> BDC EMC /P BMC EMC /X /Props DP /Y MP", 0,
       "BDC Span <<2>>; EMC; BMC P; EMC; DP X /Props; MP Y"},
      {"/Span <</A>> BDC", kBadParm, ""},
      {"/Span <</A [1 2>> BDC", kBadParm, ""},
      {"/Span 5 BDC", kBadParm, ""},
      {"/Span (p) BDC", kBadParm, ""},
      {"/X true DP", kBadParm, ""},
      {"BT /F1 12 Tf [(a) -120 (b\\051) 3.5] TJ ET", 0, "TJ (a) -120 (b)) 3.5"},
      {"BT [(a) /N] TJ", kBadOperand, ""},
      {"BT (a) TJ", kBadOperand, ""},
      {"(esc\\n\\(x\\)\\101\\\nz) Tj <41 42 4> Tj", 0, "Tj (esc\n(x)Az); Tj (AB@)"},
      {"% 1 2 m\n3 4 m % 5 6 l", 0, "m 3 4"},
      {"1 2 (s) \" (t) '", 0, "\" (s); ' (t)"},
      {"BT BT ET ET 1 1 m", 0, "m 1 1"},
      {"true false null PS BX EX >> 7 7 m", 0, "m 7 7"},
      {"/P0 true false null zz", 0, "zz #4"},
      {"7 true m", kBadOperand, ""},
      {"1 0 0 1 0 0 d1 250 0 d0", 0, "d1 1 0 0 1 0 0; d0 250 0"},
      {"ID EI 1 x", 0, "ID #0; EI #0; x #1"},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI 5 6 m", 0, "BI 2 1 2; m 5 6"},
      {"BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 0102> EI 5 6 m", 0, "BI 2 1 2; m 5 6"},
      {"1 2 BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI m", 0, "BI 2 1 2; m 1 2"},
      {"(s) /x sc", kBadParm, ""},
      {"/P0 scn 1 /P0 SCN 0.5 sc 1 2 3 4 5 6 7 8 9 10 SC", 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(Parse(c.content), c.code);
    // When an error is expected, the events logged before it are not compared, only the code.
    if (c.code == 0) {
      EXPECT_EQ(Events(), c.events);
    }
  }
}

TEST_F(PDEParse, AnInlineImageWithoutItsEndIsAnError) {
  // The three streams stop after the image data, before ID, and right after BI. Some error must
  // come of each, but which one is left open.
  for (const char *content : {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01", "BI /W 2 /H 1 /BPC 8 /CS /G", "BI"}) {
    SCOPED_TRACE(content);
    EXPECT_NE(Parse(content), 0u);
  }
}

TEST_F(PDEParse, OperandsCarryFromOneStreamOfAnArrayToTheNext) {
  LymObj array = LymArrayNew(doc, 0, 3);
  // The two numbers and their operator lie in three different streams, so the operand stack has to
  // survive the change of stream. The q of the last one is never closed, and that is no error.
  LymArrayPutElem(array, 0, Stream("1"));
  LymArrayPutElem(array, 1, Stream("2"));
  LymArrayPutElem(array, 2, Stream("m q 3 0 0 3 0 0 cm"));
  EXPECT_EQ(Parse(array, LymObjGetNull()), 0u);
  EXPECT_EQ(Events(), "m 1 2");
  // A token never spans two streams.
  LymArrayPutElem(array, 0, Stream("1 2 r"));
  LymArrayPutElem(array, 1, Stream("e 0 0 m"));
  LymArrayPutElem(array, 2, Stream(""));
  EXPECT_EQ(Parse(array, LymObjGetNull()), 0u);
  EXPECT_EQ(Events(), "r #2; e #0; m 0 0");
  // Neither a stream nor an array: nothing.
  EXPECT_EQ(Parse(LymIntegerNew(doc, 0, 5), LymObjGetNull()), 0u);
  EXPECT_EQ(Events(), "");
}

TEST_F(PDEParse, ShortNamesAndStringsStayInTheirItems) {
  // The lengths sit on both sides of the room inside an operand. A name of 19 characters with its
  // slash fits and one of 20 does not, while a string of 20 bytes still fits and one of 21 goes to
  // the heap; a string carries its length and needs no terminator.
  const std::string name19 = "/" + std::string(18, 'n'), name20 = "/" + std::string(19, 'n');
  const std::string s20(20, 's'), s21(21, 's'), s300(300, 'L');
  ASSERT_EQ(Parse(name19 + " " + name20 + " (" + s20 + ") (" + s21 + ") (" + s300 + ") x"), 0u);
  EXPECT_EQ(rec.owned, (std::vector<bool>{false, true, false, true, true}));
  // Enough operands to move the stack's block, the short ones still read.
  std::string many;
  // TJ must take only the array on top and ignore the hundred names below it.
  for (int i = 0; i < 100; ++i) many += "/n" + std::to_string(i) + " ";
  ASSERT_EQ(Parse(many + "(" + s300 + ") [(ab) (" + s300 + ")] TJ"), 0u);
  EXPECT_EQ(Events(), "TJ (ab) (" + s300 + ")");
}

TEST_F(PDEParse, StateThroughSaveAndRestore) {
  // Each stream paints exactly once, and the check gets the state copied at that moment. The
  // checks are lambdas without captures, which is what lets them convert to plain function
  // pointers.
  struct Case {
    const char *content;
    void (*check)(const Snapshot &s);
  };
  const Case cases[] = {
      {"q 2 0 0 2 0 0 cm Q S", [](const Snapshot &s) { EXPECT_TRUE(PDEMatrixIsIdentity(&s.ctm)); }},
      {"2 0 0 2 10 10 cm 1 0 0 1 5 5 cm S",
       [](const Snapshot &s) {
         EXPECT_EQ(s.ctm.a, 2 << 16);
         // The newer matrix applies first and the older one after it, so the shift of 5 is doubled
         // and then moved by 10: 5 * 2 + 10 = 20.
         EXPECT_EQ(s.ctm.h, 20 << 16);
         EXPECT_EQ(s.ctm.v, 20 << 16);
       }},
      {"S",
       [](const Snapshot &s) {
         EXPECT_EQ(s.fill, "DeviceGray");
         EXPECT_EQ(s.flags, 0u);
         EXPECT_EQ(s.lineWidth, 1 << 16);  // PDF's default, though no flag says it was set
         EXPECT_EQ(s.miter, 10 << 16);
         EXPECT_EQ(s.horizScale, 1 << 16);
         EXPECT_EQ(s.fontName, -1);
       }},
      {"0.5 g S",
       [](const Snapshot &s) {
         EXPECT_EQ(s.fill, "DeviceGray");
         EXPECT_EQ(s.fill0, 0x8000);
         // Two bits are set by one fill operator, although the color space is the default one. The
         // flags record that a value was given, not that it differs.
         EXPECT_EQ(s.flags, 3u);
       }},
      {"1 0 0 RG q 0 1 0 0 k Q S",
       [](const Snapshot &s) {
         EXPECT_EQ(s.stroke, "DeviceRGB");
         EXPECT_EQ(s.stroke0, 1 << 16);
         EXPECT_EQ(s.fill, "DeviceGray");
         // The k between q and Q set fill bits too, but Q takes them back with the color, so only
         // the two stroke bits from RG remain.
         EXPECT_EQ(s.flags, 0x0Cu);
       }},
      {"/Lab0 cs S", [](const Snapshot &s) { EXPECT_EQ(s.fill, "Lab0"); }},
      {"[1 2 3 4 5 6 7 8 9 10 11] 0.5 d S",
       [](const Snapshot &s) {
         // Eleven lengths are still accepted; the test after this one shows twelve being refused.
         EXPECT_EQ(s.dashCount, 11);
         EXPECT_EQ(s.dash.front(), 1 << 16);
         EXPECT_EQ(s.dash.back(), 11 << 16);
         EXPECT_EQ(s.flags, 0x10u);
       }},
      {"5 w 1 J 2 j 3 M /Perceptual ri 0.5 i S", [](const Snapshot &s) { EXPECT_EQ(s.flags, 0x7E0u); }},
      {"150 Tz 12 TL BT T* S",
       [](const Snapshot &s) {
         // Tz takes a percentage, so 150 becomes 1.5, which is 0x18000 in 16.16.
         EXPECT_EQ(s.horizScale, 0x18000);
         EXPECT_EQ(s.line.v, -12 << 16);
         EXPECT_EQ(s.textY, -12 << 16);
       }},
      {"BT 10 20 Td ET BT S",
       [](const Snapshot &s) {
         // The second BT starts from the origin again, so the move by 10 20 made in the first text
         // object is gone.
         EXPECT_EQ(s.textX, 0);
         EXPECT_EQ(s.textY, 0);
       }},
      {"BT 1 2 TD 3 4 Td S",
       [](const Snapshot &s) {
         // Moves add up from the start of the line, not from zero: 1 + 3 = 4 across and 2 + 4 = 6
         // up.
         EXPECT_EQ(s.textX, 4 << 16);
         EXPECT_EQ(s.textY, 6 << 16);
         EXPECT_EQ(s.leading, 2 << 16);
       }},
      {"2 0 0 2 0 0 cm BT 5 5 Td S",
       [](const Snapshot &s) {
         // The text position does not include the page matrix; applying that matrix by hand
         // doubles 5 to 10.
         QSFixedPoint origin{s.textX, s.textY};
         PDEMatrixTransformPoint(&s.ctm, &origin);
         EXPECT_EQ(origin.h, 10 << 16);
         EXPECT_EQ(origin.v, 10 << 16);
       }},
      {"/F1 10 Tf 200 Tz 3 Ts BT 1 0 0 1 7 8 Tm S",
       [](const Snapshot &s) {
         EXPECT_EQ(s.fontName, A("F1"));
         // Horizontal scaling reaches only the first axis: size 10 at 200 percent gives 20 across,
         // while the height stays 10. The rise of 3 is added to the baseline at 8, giving 11.
         EXPECT_EQ(s.render.a, 20 << 16);
         EXPECT_EQ(s.render.d, 10 << 16);
         EXPECT_EQ(s.render.h, 7 << 16);
         EXPECT_EQ(s.render.v, 11 << 16);
       }},
      {"2 3 (x) \" 4 Tr 1.6 J S",
       [](const Snapshot &s) {
         EXPECT_EQ(s.wordSpacing, 2 << 16);
         EXPECT_EQ(s.charSpacing, 3 << 16);
         EXPECT_EQ(s.renderMode, 4);
         // Spacing and render mode set no flag; the one bit comes from J, which accepts the
         // fraction 1.6 without an error.
         EXPECT_EQ(s.flags, 0x100u);
       }},
      {"/F1 30000 Tf 30000 Ts BT 1 0 0 30000 30000 0 Tm S",
       [](const Snapshot &s) {
         // 30000 times 30000 is far past the 16.16 range, so the size and the raised position must
         // stop near the largest value instead of wrapping to a negative one.
         EXPECT_GE(s.render.d, 0x7FFF0000);
         EXPECT_GE(s.render.v, 0x7FFF0000);
       }},
      // Matrices are composed from the numbers as written and rounded once.
      {"0.1 0 0 0.1 0 0 cm 10 0 0 10 0 0 cm S", [](const Snapshot &s) { EXPECT_TRUE(PDEMatrixIsIdentity(&s.ctm)); }},
      {"40000 0 0 1 0 0 cm 0.000025 0 0 1 0 0 cm S", [](const Snapshot &s) { EXPECT_EQ(s.ctm.a, 1 << 16); }},
      {"BT 0.1 0 0 0.1 0 0 Tm 7000 0 Td 0.3 TL T* S",
       [](const Snapshot &s) {
         // Shows that the matrix is not rounded before use. 0.1 rounded to 16.16 is 6554, and 7000
         // times that is 45878000, while 700 is exactly 45875200.
         EXPECT_EQ(s.textX, 700 << 16);
         EXPECT_EQ(s.textY, -1966);  // -0.03
         EXPECT_EQ(s.line.a, 6554);  // 0.1
       }},
      {"/F1 120 Tf 0.1 Tz 0.5 Ts BT 0.1 0 0 0.1 720 7000 Tm S",
       [](const Snapshot &s) {
         // Three small factors meet here: size 120, scaling of 0.1 percent and a matrix entry of
         // 0.1 give 0.012, which is 786.4 in 16.16. Rounding a factor on the way would show in the
         // result.
         EXPECT_EQ(s.render.a, 786);  // 0.012
         EXPECT_EQ(s.render.d, 12 << 16);
         EXPECT_EQ(s.render.h, 720 << 16);
         // The rise passes through the text matrix as well: 0.5 * 0.1 = 0.05, which rounds to
         // 3277.
         EXPECT_EQ(s.render.v, 7000 * 65536 + 3277);  // + 0.05
       }},
      // Number texts: signs and bare points; what is no plain decimal is
      // taken as the reader took it, a fraction past a double's digits dropped.
      {"-.5 0 0 +2. 0 0 cm S",
       [](const Snapshot &s) {
         EXPECT_EQ(s.ctm.a, -0x8000);
         EXPECT_EQ(s.ctm.d, 2 << 16);
       }},
      {"1.2.3 0 0 0.10000000000000000000000000001 0 0 cm S",
       [](const Snapshot &s) {
         // The text 1.2.3 counts as 1.2, that is 78643 or 0x13333; what follows the second point
         // is dropped.
         EXPECT_EQ(s.ctm.a, 0x13333);
         EXPECT_EQ(s.ctm.d, 6554);
       }},
      // Past a double's range: infinite and undefined products end saturated or 0.
      {[] {
         // The strings are static because the table keeps only the pointer, which has to stay
         // valid after this lambda returns.
         static const std::string big(60, '9'), cm = big + ".5 0 0 " + big + ".5 0 0 cm ",
                                                all = cm + cm + cm + cm + cm + cm + "0 1 1 0 0 0 cm S";
         return all.c_str();
       }(),
       [](const Snapshot &s) {
         // Six factors near 1e60 pass the largest double, about 1e308, so the scale is infinite
         // before the last matrix swaps the axes. Here zero times infinity is undefined and must
         // end as 0, while the entry below stays infinite and saturates.
         EXPECT_EQ(s.ctm.a, 0);
         EXPECT_EQ(s.ctm.b, 0x7FFFFFFF);
       }},
      {"40000 0 0 1 -40000 0 cm S",
       [](const Snapshot &s) {
         // 40000 exceeds the 16.16 limit of just under 32768, so both signs are held at their end
         // of the range.
         EXPECT_EQ(s.ctm.a, 0x7FFFFFFF);
         EXPECT_EQ(s.ctm.h, (QSFixed)0x80000000u);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    ASSERT_EQ(Parse(c.content), 0u);
    // One S in each stream means one snapshot. With none, the check below would read past the end
    // of an empty vector.
    ASSERT_EQ(rec.states.size(), 1u);
    c.check(rec.states[0]);
  }
  // Wrong operands of the state operators.
  const struct {
    // An operand of the wrong type gives kBadOperand, while a color with too few numbers, or a
    // closing bracket that was never opened, gives kBadParm.
    const char *content;
    QSErrorCode code;
  } errors[] = {
      {"(s) w", kBadOperand}, {"(s) J", kBadOperand},    {"5 cs", kBadOperand}, {"5 ri", kBadOperand},
      {"5 gs", kBadOperand},  {"12 12 Tf", kBadOperand}, {"1 2 rg", kBadParm},  {"1 ] 0 d", kBadParm},
  };
  for (const auto &e : errors) {
    SCOPED_TRACE(e.content);
    EXPECT_EQ(Parse(e.content), e.code);
  }
}

// A dash array longer than the record holds is refused, not cut: a
// write-back would otherwise change the line's pattern.
TEST_F(PDEParse, ADashTooLongForTheRecordIsRefused) {
  EXPECT_EQ(Parse("[1 2 3 4 5 6 7 8 9 10 11 12] 0 d"), PDEErrLimit);
}

TEST_F(PDEParse, ResourcesNamedByTheStateOperators) {
  LymObj res = LymDictNew(doc, 0, 3), spaces = LymDictNew(doc, 0, 1), patterns = LymDictNew(doc, 0, 1),
         states = LymDictNew(doc, 0, 1), fonts = LymDictNew(doc, 0, 2);
  LymObj indexed = LymArrayNew(doc, 0, 4);
  LymArrayPutElem(indexed, 0, LymNameNew(doc, 0, A("Indexed")));
  LymArrayPutElem(indexed, 1, LymNameNew(doc, 0, A("DeviceRGB")));
  LymArrayPutElem(indexed, 2, LymIntegerNew(doc, 0, 0));
  // The highest index is 0, so the table has a single RGB entry of three bytes.
  LymArrayPutElem(indexed, 3, LymStringNew(doc, 0, "\xFF\x00\x00", 3));
  LymDictPutValue(spaces, A("CS0"), indexed);
  LymObj pattern = LymDictNew(doc, 1, 2);
  LymDictPutValue(pattern, A("PatternType"), LymIntegerNew(doc, 0, 2));
  LymDictPutValue(patterns, A("P0"), pattern);
  LymObj gs = LymDictNew(doc, 1, 1);
  LymDictPutValue(gs, A("LW"), LymIntegerNew(doc, 0, 3));
  LymDictPutValue(states, A("G0"), gs);
  LymDictPutValue(fonts, A("F1"), LymDictNew(doc, 1, 1));
  LymDictPutValue(fonts, A("F2"), LymDictNew(doc, 1, 1));
  LymDictPutValue(res, A("ColorSpace"), spaces);
  LymDictPutValue(res, A("Pattern"), patterns);
  LymDictPutValue(res, A("ExtGState"), states);
  LymDictPutValue(res, A("Font"), fonts);
  // The stream has three paints: with the Indexed space, with the pattern P0, and after naming a
  // pattern the resources do not hold. The last is no error, and it takes the earlier pattern
  // away, so the third snapshot has none. G0 is applied twice in a row, which must work as well.
  ASSERT_EQ(Parse(Stream("/CS0 cs S /Pattern cs /P0 scn S /Nope scn /G0 gs /G0 gs S"), res), 0u);
  ASSERT_EQ(rec.states.size(), 3u);
  EXPECT_EQ(rec.states[0].fill, "Indexed");
  EXPECT_EQ(rec.states[1].fill, "Pattern");
  EXPECT_TRUE(rec.states[1].fillPattern);
  EXPECT_FALSE(rec.states[2].fillPattern);
}

// Damaged streams end, with an error or without, and leave nothing behind.
TEST_F(PDEParse, DamagedStreamsEndCleanly) {
  // Holds escaped strings, nested containers, a marked-content dictionary, an inline image and a
  // save, so that a cut or changed byte can fall inside each of them.
  const std::string good =
      "q 1 0 0 1 10 10 cm BT /F1 12 Tf (Hello \\(world\\)) Tj [(a) -20 (b)] TJ ET "
      "/Span <</MCID 3 /Alt (x) /K [1 <</Q [2]>>]>> BDC 0 0 m 10 10 l S EMC "
      "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI Q";
  ASSERT_EQ(Parse(good), 0u);
  // Tries every shorter beginning of the stream, the empty one included. The code is ignored:
  // whether it raises depends on where the cut falls, but the parse has to return.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    Parse(good.substr(0, cut));
  }
  // The fixed seed gives the same bytes in every run, so a failing round can be repeated.
  std::mt19937 random(122);
  // Odd rounds parse 1 to 400 random bytes. Even rounds change up to six bytes of the good stream
  // into delimiters and operator letters, which gets deeper into the parser than plain noise does.
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    if (round % 2) {
      bytes.assign(1 + random() % 400, 0);
      for (char &c : bytes) c = (char)(random() % 256);
    } else {
      for (int flips = 0; flips < 6; ++flips) bytes[random() % bytes.size()] = "()<>[]/% \\{}0BIDEQq."[random() % 20];
    }
    Parse(bytes);
  }
  // Unknown keywords are not kept as atoms.
  QSAtom atom;
  // Both words are unknown operators and pass without an error, yet neither may enter the atom
  // table, or damaged streams would fill it with junk.
  EXPECT_EQ(Parse("1 2 qzx7Kw 3 Jv9x"), 0u);
  EXPECT_FALSE(QSAtomExistsForString("qzx7Kw", &atom));
  EXPECT_FALSE(QSAtomExistsForString("Jv9x", &atom));
  // Deep nesting of containers and saves, and a heap of operands.
  EXPECT_EQ(Parse("/T " + std::string(3000, '[') + " BDC"), 0u);
  EXPECT_EQ(Parse("/T <<" + std::string(3000, '[') + ">> BDC"), kBadParm);
  std::string saves;
  // The loop runs once more than the limit allows, so it is the last q that raises. The operand
  // loop below is built the same way.
  for (int i = 0; i <= PDEParseMaxSaveDepth; ++i) saves += "q ";
  EXPECT_EQ(Parse(saves), PDEErrLimit);
  std::string heap;
  for (int i = 0; i <= PDEParseMaxOperands; ++i) heap += "1 ";
  EXPECT_EQ(Parse(heap), PDEErrLimit);
}

// ---- Real files ----

struct PageCount {
  // The order follows the columns the script prints, since the fields are read one after another.
  int ops, BT, Tj, TJ, Do, re;
};

// Runs the script on the file and reads one row for each page: a page number, which is dropped,
// and six counts. A row that cannot be read ends the list, and the caller notices that by
// comparing the number of pages.
std::vector<PageCount> IndependentCount(const std::string &pdf) {
  int status = -1;
  const std::string out = qstest::CommandOutput(
      "python3 " +
          qstest::ShellQuote(std::string(QS_SOURCE_DIR) + "/plugins/pagecraft/tests/fixtures/parse_count_ops.py") +
          " " + qstest::ShellQuote(pdf),
      &status);
  EXPECT_EQ(status, 0) << pdf;
  std::vector<PageCount> pages;
  std::istringstream in(out);
  int number;
  PageCount c;
  while (in >> number >> c.ops >> c.BT >> c.Tj >> c.TJ >> c.Do >> c.re) pages.push_back(c);
  return pages;
}

class PDEParseRealFiles : public PDEParse {
 protected:
  // Every page parsed without error, its operators counted as the script
  // counts them.
  void CheckFile(const std::string &original) {
    SCOPED_TRACE(original);
    // Numbered by a running counter, so files checked in the same test do not overwrite each other
    // in the shared folder. The script and the parser both read this rewritten copy.
    const std::string pdf = dir / ("classic" + std::to_string(files++) + ".pdf");
    // qpdf answers 3 when it mended something on the way.
    const int rewritten = qstest::RunCommand("qpdf --object-streams=disable --decrypt " + qstest::ShellQuote(original) +
                                             " " + qstest::ShellQuote(pdf));
    ASSERT_TRUE(rewritten == 0 || rewritten == 3) << rewritten;
    const std::vector<PageCount> expected = IndependentCount(pdf);
    QSPathName path = QSPathFromCString(pdf.c_str());
    PDDoc d = nullptr;
    // The error is caught here so that the path is released before the assertion can leave the
    // function.
    QSErrorCode opened = QSTry([&] { d = PDDocOpen(path, nullptr, nullptr, 0); });
    QSFileSysReleasePath(nullptr, path);
    ASSERT_EQ(opened, 0u);
    // The loop uses the page number as an index into the script's rows, so the two lengths have to
    // agree first.
    ASSERT_EQ((size_t)PDDocGetNumPages(d), expected.size());
    ASSERT_GT(expected.size(), 0u);
    for (QSInt32 i = 0; i < PDDocGetNumPages(d); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      PDPage page = PDDocAcquirePage(d, i);
      LymObj dict = PDPageGetLymObj(page);
      // A page may take its resources from a node above it in the page tree, so looking in its own
      // dictionary would not be enough.
      LymObj resources = PDEInheritedValue(dict, A("Resources"));
      ASSERT_EQ(Parse(LymDictGetValue(dict, A("Contents")), resources), 0u) << "at " << rec.last;
      // Brackets and the words true, false and null are traced like operators but are operands by
      // nature, so they are left out of the sum.
      int ops = 0;
      for (const auto &[op, n] : rec.ops)
        if (op != "[" && op != "]" && op != "<<" && op != ">>" && op != "true" && op != "false" && op != "null")
          ops += n;
      const PageCount &c = expected[(size_t)i];
      EXPECT_EQ(ops, c.ops);
      // Looking up an operator the page never used adds it with a count of 0, which is the value
      // to compare; the sum is already done by then.
      EXPECT_EQ(rec.ops["BT"], c.BT);
      EXPECT_EQ(rec.ops["Tj"], c.Tj);
      EXPECT_EQ(rec.ops["TJ"], c.TJ);
      EXPECT_EQ(rec.ops["Do"], c.Do);
      EXPECT_EQ(rec.ops["re"], c.re);
      totalOps += ops;
      PDPageRelease(page);
    }
    // What the cache keeps for this document has to go before the document itself is closed.
    PDEResCacheDrop(PDDocGetLymDoc(d));
    PDDocClose(d);
  }
  qstest::TempFolder dir{"pdeparse"};
  int files = 0;
  long totalOps = 0;
};

TEST_F(PDEParseRealFiles, EveryPageOfMadeFilesParsesWithItsOperatorsCounted) {
  QS_NATIVE_ONLY("gs, cairo, groff, LibreOffice and qpdf");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("groff");
  QS_REQUIRE_TOOL("soffice");
  const std::string maker = std::string(QS_SOURCE_DIR) + "/plugins/pagecraft/tests/fixtures/parse_make_files.py";
  ASSERT_EQ(qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(maker) + " " + qstest::ShellQuote(dir.dir())),
            0);
  for (const char *name : {"gs.pdf", "cairo.pdf", "groff.pdf", "office.pdf"}) CheckFile(dir / name);
  // Guards against files that parse well only because their pages hold next to nothing.
  EXPECT_GT(totalOps, 200);
}

TEST_F(PDEParseRealFiles, EveryPageOfTheManualsOnThisMachine) {
  QS_NATIVE_ONLY("qpdf and the manuals");
  QS_REQUIRE_TOOL("qpdf");
  const char *manuals[] = {
      "/usr/share/doc/bzip2/manual.pdf.gz",           "/usr/share/doc/fontconfig/fontconfig-user.pdf.gz",
      "/usr/share/doc/groff-base/pdf/pdfmark.pdf.gz", "/usr/share/doc/groff-base/examples/mom/typesetting.pdf.gz",
      "/usr/share/doc/libtasn1-doc/libtasn1.pdf",     "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
      "/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz"};
  int found = 0;
  for (const char *manual : manuals) {
    const std::string path = qstest::ManualToRead(dir, manual, "manual" + std::to_string(found + 1) + ".pdf");
    // A manual that is not installed is skipped. The final check still demands three of them, so
    // the test cannot pass without having read any.
    if (path.empty()) continue;
    ++found;
    CheckFile(path);
  }
  EXPECT_GE(found, 3) << "the PDF manuals of bzip2, fontconfig, groff and others are missing";
}

}  // namespace
