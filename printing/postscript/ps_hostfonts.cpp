// Fonts the printer holds or the font servers send: the procedures of the
// host download records, the pass-through blocks of printer escapes, and
// the job's list of printer, resident and sent fonts.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fs_server.h"
#include "pd_fontsys.h"
#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"

namespace {

// Longest name kept in the lists (the records hold 64 bytes).
constexpr size_t kNameMax = 63;

struct Listed {
  std::string name;
  QSUns16 flags = 0;
};

struct FontsState {
  std::vector<std::string> printer;
  std::vector<Listed> resident, sent;
};
FontsState *gFonts = nullptr;

bool Has(const std::vector<Listed> &list, const std::string &name) {
  for (const Listed &l : list)
    if (l.name == name) return true;
  return false;
}

// Appends that fail are ignored: the font is then simply not remembered.
void Remember(std::vector<Listed> &list, const std::string &name, QSUns16 flags) {
  (void)QSTry([&] { list.push_back(Listed{name, flags}); });
}

std::string NameOf(PDFont font) {
  char name[kNameMax + 1] = "";
  if (PDFontGetUsedFontName(font, name, sizeof name) <= 0 || !name[0]) PDFontGetName(font, name, sizeof name);
  return name;
}

}  // namespace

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
  if (!outArg || length < 0 || (!text && length > 0)) return 0;
  if (length == 0) return 1;
  // Nothing raised passes into the font server: a failed write answers 0.
  return QSTry([&] { QSStreamWriteBytes(static_cast<QSStream>(outArg), text, length); }) == 0 ? 1 : 0;
}

extern "C" QSInt32 PSPassThroughWrite(const void *data, QSInt32 length, PSEscapeProc escape, void *dc, QSBool cid) {
  if (!escape || length < 0 || (!data && length > 0)) return 0;
  // The Type 1 record sends through the special escape when the driver has it.
  QSInt32 number = PSEscapePassThrough;
  if (!cid) {
    const QSInt32 special = PSEscapeSpecialPassThrough;
    if (escape(dc, PSEscapeQuerySupport, sizeof special, &special) > 0) number = special;
  }
  const QSInt32 header = number == PSEscapePassThrough ? 2 : 6;
  // The escape's count is a 16-bit value: header and data within 32,767.
  const QSInt32 most = 32767 - header;
  const auto *p = static_cast<const unsigned char *>(data);
  std::vector<unsigned char> buffer;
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

extern "C" QSInt32 PSFontsStart(const char *const *printerFonts, QSInt32 count) {
  PSFontsEnd();
  // The font servers send their fonts into the job through these.
  static const PDFontSysDownloadProcs kDownload = {PSHostWrite, PSHostNeedsFont, PSHostDownloaded};
  PDFontSysSetDownloadProcs(&kDownload);
  return QSTry([&] {
           auto state = std::make_unique<FontsState>();
           for (QSInt32 i = 0; printerFonts && i < count; ++i) {
             if (!printerFonts[i]) continue;
             std::string name(printerFonts[i], strnlen(printerFonts[i], kNameMax));
             bool listed = false;
             for (const std::string &n : state->printer) listed = listed || n == name;
             if (!listed) state->printer.push_back(std::move(name));
           }
           gFonts = state.release();
         }) == 0
             ? 1
             : 0;
}

extern "C" void PSFontsForgetSent(void) {
  if (gFonts) gFonts->sent.clear();
}

extern "C" QSInt32 PSFontsEnd(void) {
  PDFontSysSetDownloadProcs(nullptr);
  delete gFonts;
  gFonts = nullptr;
  return 1;
}

extern "C" QSBool PSFontsIsResident(PDFont font) {
  if (!gFonts) return 0;
  const std::string name = NameOf(font);
  if (Has(gFonts->resident, name)) return 1;
  for (const std::string &n : gFonts->printer)
    if (n == name) {
      Remember(gFonts->resident, name, 0);
      return 1;
    }
  return 0;
}

extern "C" QSInt16 PSFontsPrepare(PDFont font, QSAtom kind, QSStream stream) {
  (void)kind;
  if (!gFonts) return 0;
  QSTryIgnoreButNoMemory([&] { PDFontGetFontServerID(font); });
  const std::string name = NameOf(font);
  if (Has(gFonts->resident, name) || Has(gFonts->sent, name)) return 1;
  if (PSFontsIsResident(font)) return 1;
  if (PDFontGetSubtype(font) == QSAtom_Type3) return 1;
  // The program goes through the font server's download procedure.
  const QSInt32 r = PDFontEmitAsPostScript(font, stream);
  if (r != 0 && r != 1) return 0;
  Remember(gFonts->sent, name, r == 1 ? 0x01 : 0);
  return 1;
}

extern "C" QSBool PSIsHostFont(PDFont font, PSPrintJob *job) {
  if (PSIsEmbeddedFont(font, job)) return 1;
  if (PDFontGetSubtype(font) == QSAtom_Type3 || PSFontsIsResident(font)) return 0;
  FSFontID id = FSNoFont;
  QSTryIgnoreButNoMemory([&] { id = PDFontGetFontServerID(font); });
  return id != FSNoFont && (FSGetFontType(id) & (FSServerType1 | FSServerCID)) != 0;
}

extern "C" QSBool PSDownloadHostFont(QSStream stream, PDFont font, PSPrintJob *job) {
  if (PSIsEmbeddedFont(font, job)) return PSDownloadEmbeddedFont(stream, font, job);
  if (!gFonts) return 0;
  return PSFontsPrepare(font, QSAtom_Type1, stream) ? 1 : 0;
}
