// Fonts the printer holds or the font servers send: the procedures of the
// host download records, the pass-through blocks of printer escapes, and
// the job's list of printer, resident and sent fonts.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fs_server.h"
#include "pd_content_elements.h"
#include "pd_fontsys.h"
#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"

namespace {

// Longest name kept in the lists (the records hold 64 bytes).
constexpr size_t kNameMax = 63;

// Entries of the resident list carry flags of 0; the kSent bits are set only on entries of the
// sent list.
struct Listed {
  std::string name;
  QSUns16 flags = 0;
};

// name is what PSPrinterFontName builds from face, kept beside it so that lookups compare plain
// strings.
struct PrinterFont {
  std::string name;
  PSPrinterFace face;
};

// One job's lists, owned through gFonts from PSFontsStart to PSFontsEnd. The printer list is
// filled only during the start, so pointers into it hold until the end; resident and sent grow
// while fonts are being examined.
struct FontsState {
  PSPrinterFontProcs procs{};
  std::vector<PrinterFont> printer;
  std::vector<Listed> resident, sent;
  std::vector<unsigned char> announce;  // reused for each string
};
FontsState *gFonts = nullptr;
// Kept outside FontsState: starting or ending a job does not reset it.
QSInt32 gScale = 1;

// PSFontsDownloadKind hands the first bit on to the font layer; the second lets
// PSFontsCheckPrinterFace repeat its answer without asking the driver again.
enum : QSUns16 { kSentSubstitute = 0x01, kSentByDriver = 0x02 };

// The result points into the list, so use it before anything is appended.
const Listed *Find(const std::vector<Listed> &list, const std::string &name) {
  for (const Listed &l : list)
    if (l.name == name) return &l;
  return nullptr;
}

bool Has(const std::vector<Listed> &list, const std::string &name) { return Find(list, name) != nullptr; }

// Appends that fail are ignored: the font is then simply not remembered.
void Remember(std::vector<Listed> &list, const std::string &name, QSUns16 flags) {
  (void)QSTry([&] { list.push_back(Listed{name, flags}); });
}

// The font's own name, whatever it was sent as. The printer list is searched by this name in most
// places, while the sent list goes by NameOf.
std::string OwnName(PDFont font) {
  char name[kNameMax + 1] = "";
  PDFontGetName(font, name, sizeof name);
  return name;
}

// Prefers the name set by PDFontSetUsedFontName, so a font sent under a driver's name is found
// again under that name; falls back to the font's own.
std::string NameOf(PDFont font) {
  char name[kNameMax + 1] = "";
  if (PDFontGetUsedFontName(font, name, sizeof name) <= 0 || !name[0]) PDFontGetName(font, name, sizeof name);
  return name;
}

const PrinterFont *PrinterFontNamed(const std::string &name) {
  if (!gFonts || name.empty()) return nullptr;
  for (const PrinterFont &f : gFonts->printer)
    if (f.name == name) return &f;
  return nullptr;
}

// Needs gFonts, which callers check first. A missing escape procedure gives 0, which callers read
// as a refusal.
QSInt32 Escape(QSInt32 number, QSInt32 inCount, const void *in, QSInt32 outCount, void *out, QSBool ext) {
  const PSPrinterFontProcs &p = gFonts->procs;
  return p.escape ? p.escape(number, inCount, in, outCount, out, ext, p.data) : 0;
}

// The PostScript name of the selected face (GETFACENAME); empty when the
// driver gives none.
std::string SelectedFaceName() {
  // One byte more than the 64 offered to the driver, so a name that fills them still ends in zero.
  // The cut to kNameMax keeps it comparable with names in the lists.
  char ps[65] = {};
  if (Escape(PSEscapeGetFaceName, 0, nullptr, 64, ps, 1) <= 0) return "";
  ps[64] = 0;
  return std::string(ps, strnlen(ps, kNameMax));
}

// The mode travels in the output buffer, with an input count of 0. Callers take a result above 0
// as success.
QSInt32 DownloadFace(QSUns16 mode) { return Escape(PSEscapeDownloadFace, 0, nullptr, sizeof mode, &mode, 0); }

// Runs body with the printer font's face selected; false when it cannot be.
template <class F>
bool WithFace(const PrinterFont &f, F &&body) {
  // False also means body never ran, so results that callers set inside body keep their starting
  // values.
  const PSPrinterFontProcs &p = gFonts->procs;
  void *token = p.selectFace ? p.selectFace(&f.face, p.data) : nullptr;
  if (!token) return false;
  // An error is held back until the face is deselected, then raised again; otherwise the selection
  // would outlive it.
  const QSErrorCode err = QSTry([&] { body(); });
  if (p.deselectFace) p.deselectFace(token, p.data);
  QSRaiseIfError(err);
  return true;
}

// Called from the platform's enumeration: nothing raised leaves it, and a
// face that cannot be listed is left out.
void AddFace(const PSPrinterFace *face, void *client) {
  // The state comes in as client because gFonts is not set until the enumeration is over.
  auto *state = static_cast<FontsState *>(client);
  if (!face || !face->device) return;
  char name[64];
  PSPrinterFontName(face, name);
  if (!name[0]) return;
  // Faces that reduce to the same name are listed once; the first one wins.
  for (const PrinterFont &f : state->printer)
    if (f.name == name) return;
  (void)QSTry([&] { state->printer.push_back(PrinterFont{name, *face}); });
}

}  // namespace

// Answers 1 when the program must still be sent, 0 when the name is already marked as sent or flag
// is set. A null name counts as not sent.
extern "C" QSInt32 QSCALL PSHostNeedsFont(const char *name, QSInt32 flag, void *, QSInt32 *outValue) {
  if (flag) return 0;
  if (name) {
    if (outValue) *outValue = 0;
    if (PDFontSysIsNameSent(name)) return 0;
  }
  return 1;
}

extern "C" QSInt32 QSCALL PSHostMarkSent(const char *name) { return name ? PDFontSysAddSentName(name, 0) : 0; }

extern "C" void QSCALL PSHostDownloaded(const char *name, void *) { PSHostMarkSent(name); }

extern "C" QSInt32 QSCALL PSHostWrite(const char *text, QSInt32 length, void *outArg) {
  // An empty write succeeds without touching the stream, but a null stream fails even then.
  if (!outArg || length < 0 || (!text && length > 0)) return 0;
  if (length == 0) return 1;
  // Nothing raised passes into the font server: a failed write answers 0.
  return QSTry([&] { QSStreamWriteBytes(static_cast<QSStream>(outArg), text, length); }) == 0 ? 1 : 0;
}

extern "C" QSInt32 PSPassThroughWrite(const void *data, QSInt32 length, PSEscapeProc escape, void *dc, QSBool cid) {
  if (!escape || length < 0 || (!data && length > 0)) return 0;
  // The Type 1 record sends through the special escape when the driver has it.
  QSInt32 number = PSEscapePassThrough;
  // The special escape changes the block layout too, so the choice must come before the header
  // size is computed.
  if (!cid) {
    const QSInt32 special = PSEscapeSpecialPassThrough;
    if (escape(dc, PSEscapeQuerySupport, sizeof special, &special) > 0) number = special;
  }
  // The count fills the last two header bytes, low byte first; in the 6-byte form the four bytes
  // before it stay zero.
  const QSInt32 header = number == PSEscapePassThrough ? 2 : 6;
  // The escape's count is a 16-bit value: header and data within 32,767.
  const QSInt32 most = 32767 - header;
  const auto *p = static_cast<const unsigned char *>(data);
  std::vector<unsigned char> buffer;
  // With the 2-byte header, 40,000 bytes go as 32,765 and then 7,235. A length of 0 still sends
  // one block holding only the header. When a later block fails, the earlier ones have already
  // gone out.
  for (QSInt32 at = 0; at < length || (length == 0 && at == 0);) {
    const QSInt32 n = length - at < most ? length - at : most;
    if (QSTry([&] { buffer.assign((size_t)(header + n), 0); }) != 0) return 0;
    buffer[header - 2] = (unsigned char)(n & 0xFF);
    buffer[header - 1] = (unsigned char)(n >> 8);
    if (n) std::memcpy(buffer.data() + header, p + at, (size_t)n);
    if (escape(dc, number, header + n, buffer.data()) <= 0) return 0;
    at += n;
    if (length == 0) break;
  }
  return 1;
}

// Drops spaces and appends the style: "Times New Roman", TrueType, italic, weight 700 gives
// "TimesNewRoman,BoldItalic"; a Helvetica that is not TrueType, weight 700, gives
// "Helvetica-Bold". Weight 500 is not yet bold.
extern "C" void PSPrinterFontName(const PSPrinterFace *face, char out[64]) {
  std::string name;
  for (size_t i = 0; i < sizeof face->faceName && face->faceName[i]; ++i)
    if (face->faceName[i] != ' ') name += face->faceName[i];
  const char *sep = face->trueType ? "," : "-";
  if (face->italic)
    name += std::string(sep) + (face->weight <= 500 ? "Italic" : "BoldItalic");
  else if (face->weight > 500)
    name += std::string(sep) + "Bold";
  // The cut comes after the style is added, leaving room for the final zero in out.
  if (name.size() > kNameMax) name.resize(kNameMax);
  std::memcpy(out, name.c_str(), name.size() + 1);
}

extern "C" QSInt32 PSFontsStart(const PSPrinterFontProcs *printer) {
  // A job still open is dropped first, so each start begins with empty lists.
  PSFontsEnd();
  PDFontSysClearSentNames();
  // The font servers send their fonts into the job through these.
  static const PDFontSysDownloadProcs kDownload = {PSHostWrite, PSHostNeedsFont, PSHostDownloaded};
  PDFontSysSetDownloadProcs(&kDownload);
  FontsState *made = nullptr;
  const QSErrorCode err = QSTry([&] {
    auto state = std::make_unique<FontsState>();
    state->printer.reserve(16);
    state->resident.reserve(16);
    state->sent.reserve(16);
    if (printer) {
      state->procs = *printer;
      if (printer->enumFaces) printer->enumFaces(AddFace, state.get(), printer->data);
    }
    // Released only once everything has succeeded; if the enumeration raises, the unique_ptr frees
    // the half-built state.
    made = state.release();
  });
  if (err) {
    PDFontSysSetDownloadProcs(nullptr);
    return 0;
  }
  gFonts = made;
  return 1;
}

// Printer and resident fonts stay known. Both records of sent names are cleared together, since
// PSHostNeedsFont consults the one and PSFontsPrepare the other.
extern "C" void PSFontsForgetSent(void) {
  if (gFonts) gFonts->sent.clear();
  PDFontSysClearSentNames();
}

// Also works when nothing was started, which PSFontsStart relies on.
extern "C" QSInt32 PSFontsEnd(void) {
  PDFontSysSetDownloadProcs(nullptr);
  PDFontSysClearSentNames();
  delete gFonts;
  gFonts = nullptr;
  return 1;
}

extern "C" void PSFontsSetScale(QSInt32 factor) { gScale = factor; }
extern "C" QSInt32 PSFontsGetScale(void) { return gScale; }

// Not a pure query: when neither name is listed it asks the driver, which can extend the lists and
// change the font's used name.
extern "C" QSBool PSFontsIsResident(PDFont font) {
  if (!gFonts) return 0;
  if (Has(gFonts->resident, OwnName(font)) || Has(gFonts->resident, NameOf(font))) return 1;
  PSFontsCheckPrinterFace(font);
  return Has(gFonts->resident, OwnName(font)) ? 1 : 0;
}

extern "C" QSBool PSFontsIsPrinterFont(PDFont font) { return PrinterFontNamed(OwnName(font)) ? 1 : 0; }

// Answers 1 only if the driver downloads the face itself. A driver name equal to ours makes the
// font resident; one beginning with "MSTT" leads to a download attempt, and a refusal makes it
// resident too; any other name is recorded as a substitute, with answer 0.
extern "C" QSBool PSFontsCheckPrinterFace(PDFont font) {
  if (!gFonts) return 0;
  const std::string name = OwnName(font);
  if (Has(gFonts->resident, name)) return 0;
  // Asked once: the answer stays in the sent list.
  if (const Listed *l = Find(gFonts->sent, NameOf(font))) return (l->flags & kSentByDriver) ? 1 : 0;
  const PrinterFont *f = PrinterFontNamed(name);
  if (!f) return 0;
  QSBool result = 0;
  WithFace(*f, [&] {
    const std::string ps = SelectedFaceName();
    // A driver that names no face tells nothing about it.
    if (ps.empty()) return;
    QSUns16 flags = 0;
    if (ps == name) {
      Remember(gFonts->resident, name, 0);
    } else if (ps.compare(0, 4, "MSTT") == 0) {
      if (DownloadFace(0) >= 1) {
        result = 1;
        flags |= kSentByDriver;
      } else {
        Remember(gFonts->resident, name, 0);
      }
    } else {
      flags |= kSentSubstitute;
    }
    if (flags) {
      // Must go with the entry below: the list is keyed by the driver's name, and NameOf finds it
      // next time only because the used name is now the same.
      PDFontSetUsedFontName(font, ps.c_str());
      Remember(gFonts->sent, ps, flags);
    }
  });
  return result;
}

// Answers 1 once the font can be used: already listed, downloaded by the driver, a Type 3 font, or
// written by the font server. Answers 0 without a started job or when the server's output fails.
extern "C" QSInt16 PSFontsPrepare(PDFont font, QSAtom kind, QSStream stream) {
  if (!gFonts) return 0;
  // Called for its effect on the font; the id is dropped and only a memory shortage is passed on.
  QSTryIgnoreButNoMemory([&] { PDFontGetFontServerID(font); });
  const std::string name = NameOf(font);
  if (Has(gFonts->resident, name) || Has(gFonts->sent, name)) return 1;
  QSUns16 flags = 0;
  bool downloaded = false;
  if (const PrinterFont *f = PrinterFontNamed(name)) {
    WithFace(*f, [&] {
      const std::string ps = SelectedFaceName();
      // For a Type 1 request a differently named driver face will not do; the program is then
      // written from the font server below.
      if (ps != name && kind == QSAtom_Type1) return;
      if (DownloadFace(0) <= 0) {
        flags |= kSentSubstitute;
        return;
      }
      downloaded = DownloadFace(1) > 0;
      if (!downloaded) return;
      QSAtom type = 0;
      QSTryIgnoreButNoMemory([&] { PDFontGetSubstInfo(font, nullptr, 0, &type); });
      if (type == QSAtom_TrueType && PDFontGetSubtype(font) == QSAtom_Type1) flags |= kSentSubstitute;
      std::string sentAs = SelectedFaceName();
      if (sentAs.empty()) sentAs = name;
      // Set before the font is remembered under sentAs, so that later lookups through NameOf match
      // the entry.
      if (sentAs != name) PDFontSetUsedFontName(font, sentAs.c_str());
      Remember(gFonts->sent, sentAs, flags);
    });
  }
  if (downloaded || PDFontGetSubtype(font) == QSAtom_Type3) return 1;
  // The program goes through the font server's download procedure.
  const QSInt32 r = PDFontEmitAsPostScript(font, stream);
  // On failure nothing is remembered, so a later call tries again. A result of 1 counts as
  // success, but with a substitute.
  if (r != 0 && r != 1) return 0;
  if (r == 1) flags |= kSentSubstitute;
  Remember(gFonts->sent, name, flags);
  return 1;
}

// Matters only for fonts in the printer list; the answer is 1 in every case, and the escapes'
// results are not looked at.
extern "C" QSInt32 PSFontsAnnounceText(PDFont font, PDContentElement element) {
  if (!gFonts || !element) return 1;
  const PrinterFont *f = PrinterFontNamed(OwnName(font));
  if (!f) return 1;
  struct Announce {
    const PrinterFont *face;
  } a{f};
  PDTextElementEnumStrings(
      element,
      [](PDContentElement, const char *bytes, QSInt32 length, QSFixed, void *data) -> QSBool {
        auto *a = static_cast<Announce *>(data);
        if (!bytes || length <= 0) return 1;
        // The escape's count is 16 bits: long strings go in pieces.
        constexpr QSInt32 kMost = 32767 - 6;
        // 40,000 bytes go as pieces of 32,761 and 7,239, each behind six bytes whose last two hold
        // the count, low byte first.
        for (QSInt32 at = 0; at < length; at += kMost) {
          const QSInt32 n = length - at < kMost ? length - at : kMost;
          std::vector<unsigned char> &b = gFonts->announce;
          if (b.capacity() < 1024) b.reserve(1024);
          b.assign((size_t)n + 6, 0);
          b[4] = (unsigned char)(n & 0xFF);
          b[5] = (unsigned char)(n >> 8);
          std::memcpy(b.data() + 6, bytes + at, (size_t)n);
          // The face is selected anew for each piece, and its characters are announced before the
          // download is asked for.
          WithFace(*a->face, [&] {
            Escape(PSEscapePageFonts, n + 6, b.data(), 0, nullptr, 1);
            DownloadFace(1);
          });
        }
        return 1;
      },
      &a);
  return 1;
}

extern "C" QSInt16 PSFontsDownloadKind(PDFont font) {
  // The answer depends on the server of the font: define it first.
  if (PDFontGetSubtype(font) != QSAtom_Type3) QSTryIgnoreButNoMemory([&] { PDFontGetFontServerID(font); });
  const Listed *sent = gFonts ? Find(gFonts->sent, NameOf(font)) : nullptr;
  const QSInt16 kind = PDFontGetDownloadKind(font, sent && (sent->flags & kSentSubstitute) ? 1 : 0);
  // Kind 1 becomes 0, kind 3 becomes 2, and any other kind becomes 1.
  return kind == 1 ? 0 : kind == 3 ? 2 : 1;
}

// The order matters: an embedded font wins over everything, and residents drop out before the
// printer list is consulted, since a resident face can be in that list as well.
extern "C" QSBool PSIsHostFont(PDFont font, PSPrintJob *job) {
  if (PSIsEmbeddedFont(font, job)) return 1;
  if (PDFontGetSubtype(font) == QSAtom_Type3 || PSFontsIsResident(font)) return 0;
  // A face the driver downloaded by itself is needed under its name.
  if (PSFontsCheckPrinterFace(font)) return 0;
  if (PSFontsIsPrinterFont(font)) return 1;
  FSFontID id = FSNoFont;
  QSTryIgnoreButNoMemory([&] { id = PDFontGetFontServerID(font); });
  // Left over are fonts known only to a font server; of these, Type 1 and CID programs count.
  return id != FSNoFont && (FSGetFontType(id) & (FSServerType1 | FSServerCID)) != 0;
}

extern "C" QSBool PSDownloadHostFont(QSStream stream, PDFont font, PSPrintJob *job) {
  if (PSIsEmbeddedFont(font, job)) return PSDownloadEmbeddedFont(stream, font, job);
  if (!gFonts) return 0;
  // Asking for Type 1 makes PSFontsPrepare turn down a driver face whose name differs from the
  // font's.
  return PSFontsPrepare(font, QSAtom_Type1, stream) ? 1 : 0;
}
