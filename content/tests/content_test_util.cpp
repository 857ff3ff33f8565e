/*
 * Runs page content through the content machine and records what it did, or draws it into a memory
 * frame for comparison. Spies installed as the action of each operator row decode the operands at
 * the machine's cursor back into text and add them to one shared log, beside the warnings from the
 * error procedure. The fixture starts the libraries, installs the spies and clears the log before
 * a test, then frees the machines before the port and the document they use. DrawToFrame works
 * apart from the fixture, with its own device, port and machine.
 */
#include "content_test_util.h"

#include <cstdio>

#include "dev_device.h"
#include "logging_port.h"
#include "qs_atom.h"
#include "qs_startup.h"
#include "qs_stream_kinds.h"

namespace contenttest {

namespace {

std::string Num(QSFixed v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v / 65536.0);
  return b;
}

// The length comes from the machine, so strings with zero bytes stay whole. A position that yields
// nothing gives "(?)" and not a crash.
std::string Quoted(PDContentMachine m, QSUns16 pos) {
  QSUns16 len = 0;
  const unsigned char *p = PDContentMachineStringAt(m, pos, &len);
  return p ? "(" + std::string(reinterpret_cast<const char *>(p), len) + ")" : "(?)";
}

// Reads a 4-byte header that starts with a 16-bit count, then elements of 8 bytes: the value
// first, its tag 4 bytes later. Element 1 thus has its value at byte 12 and its tag at 16. For a
// string the value is itself a position.
std::string Array(PDContentMachine m, QSUns16 pos) {
  auto *item = static_cast<const unsigned char *>(PDContentMachineItemAt(m, pos, 4));
  if (!item) return "[?]";
  QSUns16 count;
  std::memcpy(&count, item, 2);
  std::string out = "[";
  for (QSUns16 i = 0; i < count; ++i) {
    QSInt32 v;
    QSUns16 tag;
    std::memcpy(&v, item + 4 + 8 * i, 4);
    std::memcpy(&tag, item + 8 + 8 * i, 2);
    if (i) out += " ";
    out += tag == PDOperandString ? Quoted(m, (QSUns16)v) : Num(v);
  }
  return out + "]";
}

const char *PaintName(QSUns16 flags) {
  // The clip and scale bits are masked out because they can accompany any painting operator. The
  // rest combines: 0x10 strokes, 0x04 fills and 0x40 closes, so 0x54 is b.
  switch (flags & ~(PDPathClipWinding | PDPathClipEvenOdd | PDPathScaleMask)) {
    case 0x80: return "n";
    case 0x04: return "f";
    case 0x08: return "f*";
    case 0x10: return "S";
    case 0x50: return "s";
    case 0x14: return "B";
    case 0x18: return "B*";
    case 0x54: return "b";
    case 0x58: return "b*";
    default: return nullptr;
  }
}

// Decodes a whole path: a 12-byte header with the flags at byte 8 and the segment length at byte
// 10, then the segments. It makes one text, but adds a name for each segment, clip and paint
// operator.
void SpyPath(PDContentMachine m, std::string &text) {
  QSUns16 pos = (QSUns16)PDContentMachineRead16(m);
  auto *h = static_cast<const unsigned char *>(PDContentMachineItemAt(m, pos, 12));
  if (!h) {
    text += " ?";
    return;
  }
  QSUns16 flags, length;
  std::memcpy(&flags, h + 8, 2);
  std::memcpy(&length, h + 10, 2);
  const unsigned char *seg = static_cast<const unsigned char *>(PDContentMachineItemAt(m, pos + 12, length));
  for (QSUns32 at = 0; seg && at < length;) {
    QSInt16 row;
    std::memcpy(&row, seg + at, 2);
    const PDContentOperator *op = PDContentOperatorRow(row);
    text += std::string(" ") + op->name;
    TheLog().names.push_back(op->name);
    for (QSInt32 i = 0; i < op->count; ++i) {
      QSInt32 v;
      std::memcpy(&v, seg + at + 2 + 4 * i, 4);
      text += " " + Num(v);
    }
    // A segment is a 2-byte row and 4 bytes an operand, so re with four operands takes 18 bytes.
    at += 2u + 4u * (QSUns32)op->count;
  }
  // The clip is written before the paint operator, as in the content stream: "W n".
  if (flags & PDPathClipWinding) text += " W", TheLog().names.push_back("W");
  if (flags & PDPathClipEvenOdd) text += " W*", TheLog().names.push_back("W*");
  if (const char *p = PaintName(flags)) text += std::string(" ") + p, TheLog().names.push_back(p);
  char b[16];
  // The raw flags are added too, so bits that have no name here still show.
  std::snprintf(b, sizeof b, " 0x%X", flags);
  text += b;
}

void Spy(PDContentMachine m) {
  // The cursor already stands past the 16-bit row number, so the row is read from 2 bytes back.
  // The reads below move the cursor on and must follow the order in which the operands are stored.
  const unsigned char *start = m->cursor - 2;
  QSInt16 row;
  std::memcpy(&row, start, 2);
  const PDContentOperator *op = PDContentOperatorRow(row);
  std::string text = row == PDOp_Path ? "path" : op->name;
  if (row != PDOp_Path) TheLog().names.push_back(op->name);
  switch (op->family) {
    case PDFamilyGeneric:
      for (QSInt32 i = 0; i < op->count; ++i) {
        // The signature letter sets how an operand is stored: f is a 32-bit fixed number, L and F
        // are atoms, X is the position of an item that begins with an atom, and the others are
        // read as 16-bit integers.
        char letter = op->signature[i];
        if (letter == 'f') {
          text += " " + Num(PDContentMachineRead32(m));
        } else if (letter == 'L' || letter == 'F') {
          text += std::string(" /") + QSAtomGetString((QSAtom)PDContentMachineRead16(m));
        } else if (letter == 'X') {
          auto *item = static_cast<const QSUns16 *>(PDContentMachineItemAt(m, (QSUns16)PDContentMachineRead16(m), 8));
          text += std::string(" /") + (item ? QSAtomGetString(item[0]) : "?");
        } else {
          text += " " + std::to_string(PDContentMachineRead16(m));
        }
      }
      break;
    case PDFamilyColour: {
      QSInt16 n = PDContentMachineRead16(m);
      for (QSInt16 i = 0; i < n; ++i) text += " " + Num(PDContentMachineRead32(m));
      break;
    }
    case PDFamilyPatternColour: {
      // The pattern name is stored ahead of the numbers but written after them, as the operator's
      // operands are. Atom 0 means no name was given.
      QSAtom a = (QSAtom)PDContentMachineRead16(m);
      QSInt16 n = PDContentMachineRead16(m);
      for (QSInt16 i = 0; i < n; ++i) text += " " + Num(PDContentMachineRead32(m));
      if (a) text += std::string(" /") + QSAtomGetString(a);
      break;
    }
    case PDFamilyTextShow: {
      // This operator carries two numbers before its string, and they must be read first.
      if (row == PDOp_DoubleQuote) {
        text += " " + Num(PDContentMachineRead32(m));
        text += " " + Num(PDContentMachineRead32(m));
      }
      // Word 10 of the 24-byte item holds the position of the string; text arrays keep their
      // array's position in the same place.
      auto *item = static_cast<const QSUns16 *>(PDContentMachineItemAt(m, (QSUns16)PDContentMachineRead16(m), 24));
      text += " " + (item ? Quoted(m, item[10]) : std::string("?"));
      break;
    }
    case PDFamilyTextArray: {
      auto *item = static_cast<const QSUns16 *>(PDContentMachineItemAt(m, (QSUns16)PDContentMachineRead16(m), 24));
      text += " " + (item ? Array(m, item[10]) : std::string("?"));
      break;
    }
    case PDFamilyDash:
      text += " " + Array(m, (QSUns16)PDContentMachineRead16(m));
      text += " " + Num(PDContentMachineRead32(m));
      break;
    case PDFamilyFlatness:
    case PDFamilyMiterLimit:
    case PDFamilyLineWidth: text += " " + Num(PDContentMachineRead32(m)); break;
    case PDFamilyString: text += " " + Quoted(m, (QSUns16)PDContentMachineRead16(m)); break;
    case PDFamilyNone: SpyPath(m, text); break;
    default: break;
  }
  TheLog().ops.push_back(text);
}

}  // namespace

Log &TheLog() {
  // One log for the whole program, made on first use. SetUp clears it so that tests do not see
  // each other's entries.
  static Log log;
  return log;
}

void InstallSpies() {
  // Rows are numbered from 1, and the last one is included.
  for (QSInt16 r = 1; r <= PDOpRowCount; ++r) PDContentSetAction(r, Spy);
}

void RemoveSpies() {
  for (QSInt16 r = 1; r <= PDOpRowCount; ++r) PDContentSetAction(r, nullptr);
}

std::string Hex(QSErrorCode code) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", code);
  return b;
}

// The code's name, or its value when it has none.
static std::string CodeText(QSErrorCode code) {
  const char *name = QSErrorCodeName(code);
  return name ? name : Hex(code);
}

void QSCALL LogWarning(void *, QSErrorCode code, const char *text) {
  TheLog().warnings.push_back(text ? CodeText(code) + " " + text : CodeText(code));
}

void ContentTest::SetUp() {
  QSSupportStartup();
  PDStartup();
  PDContentModuleInit();
  InstallSpies();
  TheLog().Clear();
  doc_ = LymDocNew(0);
  logPort_ = LoggingPortCreate();
}

// Undoes SetUp in reverse. Machines go first because they hold the port and the document; the
// stream opener is reset so that one set by a test does not reach the next.
void ContentTest::TearDown() {
  for (PDContentMachine m : machines_) PDContentMachineFree(m);
  machines_.clear();
  GPortDestroy(logPort_);
  RemoveSpies();
  PDContentSetStreamOpener(nullptr);
  LymDocClose(doc_);
  PDContentModuleTerm();
  PDShutdown();
  QSSupportShutdown();
}

LymObj ContentTest::Stream(const std::string &bytes) {
  QSStream src = QSMemStreamOpen(bytes.data(), (QSInt32)bytes.size());
  LymObj s = LymStreamNew(doc_, 1, src, 0, 0, LymObjGetNull(), LymObjGetNull(), (QSInt32)bytes.size());
  QSStreamClose(src);
  return s;
}

// Without streams the page has no Contents entry at all. A single stream is set directly unless
// asArray asks for an array of one.
LymObj ContentTest::Page(const std::vector<std::string> &streams, bool asArray) {
  LymObj page = LymDictNew(doc_, 1, 4);
  if (streams.empty()) return page;
  LymObj contents;
  if (asArray || streams.size() != 1) {
    contents = LymArrayNew(doc_, 0, (QSInt32)streams.size());
    for (size_t i = 0; i < streams.size(); ++i) LymArrayInsertElem(contents, (QSInt32)i, Stream(streams[i]));
  } else {
    contents = Stream(streams[0]);
  }
  LymDictPutValue(page, QSAtom_Contents, contents);
  return page;
}

// Draws into the logging port with the logging error procedure.
void ContentTest::SetUpToLog(PDContentMachine m, QSUns16 options, QSUns32 slice) {
  // Only the address is used, as a renderer that is not null; being static, it stays valid for as
  // long as the machine.
  static int fakeRenderer;
  PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, logPort_, &fakeRenderer, 0, nullptr, nullptr,
                        nullptr, 0x10000, slice, options);
  PDContentMachineSetErrorProc(m, LogWarning, nullptr);
}

PDContentMachine ContentTest::Machine(LymObj page, QSUns16 options, QSUns32 slice) {
  PDContentMachine m = PDContentMachineNew(doc_, 0, nullptr, page, LymObjGetNull(), 1);
  // Listed before the setup, so that TearDown frees the machine even if the setup raises.
  machines_.push_back(m);
  SetUpToLog(m, options, slice);
  return m;
}

// Creation and setup are inside Raised as well, so their errors are returned too. The machine is
// declared outside so that it can be freed after a failure, and stays null if creation itself
// raised.
QSErrorCode ContentTest::RunOnce(LymObj page) {
  PDContentMachine m = nullptr;
  const QSErrorCode err = Raised([&] {
    m = PDContentMachineNew(nullptr, 0, nullptr, page, LymObjGetNull(), 1);
    SetUpToLog(m, 0, 0);
    PDContentMachineRun(m, nullptr);
  });
  PDContentMachineFree(m);
  return err;
}

QSErrorCode ContentTest::RunText(const std::string &content, QSUns16 options) {
  PDContentMachine m = Machine(Page({content}), options);
  return Raised([&] { PDContentMachineRun(m, nullptr); });
}

qstest::Raster DrawToFrame(LymDoc doc, PDDocFontTable table, LymObj page, LymObj resources, int size, int scale,
                           bool strokeAdjust) {
  DevFrame frame = {};
  frame.right = frame.bottom = static_cast<QSInt16>(size), frame.rowBytes = size * 3;
  frame.colourKind = 1, frame.depth = 24;
  qstest::Raster ours;
  ours.width = ours.height = size;
  // Mid-grey fill, so pixels the drawing never touched can be told from white and black ones.
  ours.rgb.assign(static_cast<size_t>(frame.rowBytes) * size, 0x80);
  // The device draws straight into this vector, which must not be resized until the device is
  // closed.
  frame.base = ours.rgb.data();
  EXPECT_TRUE(DevLibraryStart());
  DevRecord dev = {};
  EXPECT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", LoggingPortHeap(), &frame, nullptr));
  GPort *port = GPortCreate(LoggingPortHeap(), 0, nullptr, &dev);
  EXPECT_NE(port, nullptr);
  if (port) {
    const QSFixed s = scale << 16;
    // Flips the y axis, since device rows run downwards: at size 200 and scale 2, y = 0 lands on
    // row 200 and y = 100 on row 0.
    const QSFixed pm[6] = {s, 0, 0, -s, 0, size << 16};
    GPortSetMatrix(port, pm, 0);
    if (!strokeAdjust) GPortSetStrokeAdjust(port, 0);
    const QSFixedMatrix toDevice{s, 0, 0, -s, 0, size << 16};
    const QSDevRect crop{0, 0, static_cast<QSInt16>(size), static_cast<QSInt16>(size)};
    PDContentMachine m = PDContentMachineNew(doc, 0, table, page, resources, 1);
    static int renderer;
    PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, port, &renderer, 0, &crop, &crop, &toDevice,
                          s, 0, PDRunEraseBackground);
    PDContentMachineSetErrorProc(m, LogWarning, nullptr);
    // Compared as hex text, so a failure prints the error code in readable form.
    EXPECT_EQ(Hex(Raised([&] { PDContentMachineRun(m, nullptr); })), Hex(0));
    EXPECT_FALSE(GPortCheckError(port));
    PDContentMachineFree(m);
    GPortDestroy(port);
  }
  DevClose(&dev);
  DevLibraryEnd();
  return ours;
}

}  // namespace contenttest
