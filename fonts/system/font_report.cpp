// What the font system tells the rest of the program: what a document font
// is really shown with (for the fonts dialog and the font list), how it goes
// to a PostScript printer, the font server's version text for the about box,
// and the names of the fonts already sent to the printer.
#include <cstdio>
#include <cstring>

#include "docfont_priv.h"
#include "pd_docfont.h"
#include "pd_font.h"
#include "pd_fontsys.h"
#include "qs_atom.h"
#include "qs_containers.h"
#include "qs_error.h"

namespace {

// One entry of the sent-name list. A name of 64 characters or more fills the field without a
// terminator, so the field must be read with a limit of 64, as PDFontSysIsNameSent does.
struct SentName {
  char name[64];
  QSInt16 value;
};
// Null stands for an empty list: the first added name creates the array, and
// PDFontSysClearSentNames destroys it and sets this back to null.
QSArray gSent = nullptr;

bool IsCID(QSAtom subtype) { return subtype == QSAtom_CIDFontType0 || subtype == QSAtom_CIDFontType2; }

// Looks the name up in both columns of the platform's pair table, so "Helvetica" gives "Arial" and
// "Arial" gives "Helvetica". The match is exact and minds case; a name in neither column gives
// null.
const char *Partner(const char *name) {
  for (const PDFontNamePair *p = PDFontSysGetPlatProcs()->namePairs; p && p->first; ++p) {
    if (std::strcmp(p->first, name) == 0) return p->second;
    if (std::strcmp(p->second, name) == 0) return p->first;
  }
  return nullptr;
}

// Copies at most size - 1 characters and ends the text itself, since strncpy leaves a cut text
// open: "Arial" into 4 bytes becomes "Ari". Null text is written as "".
void Put(char *out, QSInt32 size, const char *text) {
  if (!out || size <= 0) return;
  std::strncpy(out, text ? text : "", (size_t)size - 1);
  out[size - 1] = 0;
}

// The server's name of the ID, cut before a "$" followed by a digit (the
// mark of a re-encoded copy); false when the server gives none.
bool ServerName(FSFontID id, char *out, QSInt32 size) {
  // Starts empty so that a server that writes nothing is seen as having no name in the last test.
  char name[FSFontNameMax + 1] = "";
  FSGetFontName(id, name, sizeof name);
  // Goes on past a "$" without a digit: "A$B$3" becomes "A$B", and "A$B" stays whole.
  for (char *d = std::strchr(name, '$'); d; d = std::strchr(d + 1, '$'))
    if (d[1] >= '0' && d[1] <= '9') {
      *d = 0;
      break;
    }
  Put(out, size, name);
  // Tests the local copy and not the caller's buffer, so the answer is the same when out is null
  // or too short for the name.
  return name[0] != 0;
}

// The ID of a font that has one, matched again when it was retired.
bool HeldID(PDFont font, FSFontID *id) {
  // Does not make the font acquire an ID. On false, *id is left as it was, which is why callers
  // set it to FSNoFont beforehand.
  if (!font || !PDFontHasFontServerID(font)) return false;
  *id = DocFont(font)->fontServerID;
  PDFontRefreshIfRetired(font, id);
  return true;
}

}  // namespace

// Answers with bits: 0x1 substituted, 0x2 embedded, 0x4 re-encoded, 0x8 a CID font.
// PDFontGetSubstInfo and PDFontGetSubstFlags pass on or test the same bits.
extern "C" QSInt32 PDFontServerFontKind(FSFontID id, QSAtom subtype, QSAtom *type) {
  if (type) *type = 0;
  if (id == FSNoFont) return 0;
  if (IsCID(subtype)) {
    if (type) *type = subtype;
    return 0x8;
  }
  // A retired font has lost its client data and its server font.
  const PDFontServerClient *c = PDFontServerClientOf(id);
  const QSUns32 fontType = FSGetFontType(id);
  if (!c || !fontType) return 0;
  QSInt32 bits = 0;
  if (c->flags & (PDFontClientSubstitute | PDFontClientEquivalent)) bits |= 0x1;
  if (c->flags & PDFontClientEmbedded) bits |= 0x2;
  if (c->flags & PDFontClientReEncoded) bits |= 0x4;
  QSUns32 kind = fontType;
  // A composite font takes its kind from its descendant, the font that c->composite keeps at
  // PDCompositeDescendant.
  if (subtype == QSAtom_Type0 && c->composite) kind = FSGetFontType(c->composite->fonts[PDCompositeDescendant]);
  // The order decides when a font has several type bits: Type 1 wins over installable, and
  // installable over CID.
  QSAtom atom = kind & FSServerType1        ? QSAtom_Type1
                : kind & FSServerCanInstall ? QSAtom_TrueType
                : kind & FSServerCID        ? QSAtom_CIDFontType0
                                            : 0;
  // Substitutes found without an equivalent name are multiple-master
  // instances.
  if ((bits & 0x1) && !(c->flags & PDFontClientEquivalent) && subtype != QSAtom_Type0) atom = QSAtom_MMType1;
  if (type) *type = atom;
  return bits;
}

// Returns the bits of PDFontServerFontKind and adds the name to show. The outputs are cleared
// first, so a font without an ID leaves an empty name, a zero type and a result of 0.
extern "C" QSInt32 PDFontGetSubstInfo(PDFont font, char *name, QSInt32 size, QSAtom *type) {
  Put(name, size, "");
  if (type) *type = 0;
  FSFontID id = FSNoFont;
  if (!HeldID(font, &id)) return 0;
  const QSAtom subtype = PDFontGetSubtype(font);
  if (IsCID(subtype)) {
    if (type) *type = subtype;
    return 0x8;
  }
  QSInt32 bits = PDFontServerFontKind(id, subtype, type);
  const PDFontServerClient *c = PDFontServerClientOf(id);
  const QSUns32 flags = c ? c->flags : 0;
  char own[FSFontNameMax + 8] = "";
  PDFontGetName(font, own, sizeof own);
  // Drops a subset tag, which is exactly six characters before the plus: "ABCDEF+Garamond" gives
  // "Garamond", while "AB+Garamond" is kept whole.
  if (flags & PDFontClientSubset) {
    const char *plus = std::strchr(own, '+');
    Put(name, size, plus && plus - own == 6 ? plus + 1 : own);
  }
  // Comes after the subset step because a substitute's name replaces the one written there. If an
  // equivalent has no partner in the table, the earlier text stays.
  if (bits & 0x1) {
    if (flags & PDFontClientEquivalent) {
      const char *plus = std::strchr(own, '+');
      const char *partner = Partner(plus && plus - own == 6 ? plus + 1 : own);
      if (partner) Put(name, size, partner);
    } else if (subtype == QSAtom_Type0 && c && c->composite) {
      ServerName(c->composite->fonts[PDCompositeDescendant], name, size);
    } else {
      ServerName(id, name, size);
    }
  } else if (flags & PDFontClientDefault) {
    // The default font's client data lacks the substitute flags, so the bit is added here. The
    // base font's name is reported because the copy itself is named " ".
    bits |= 0x1;
    Put(name, size, PDFontSysGetDefaultBaseName());
  }
  return bits;
}

extern "C" QSInt16 PDFontGetSubstFlags(PDFont font, QSInt32, char *name, QSAtom *type, QSBool *embedded,
                                       QSBool *reEncoded) {
  char local[64];
  QSAtom atom = 0;
  const bool held = font && PDFontHasFontServerID(font);
  const QSInt32 bits = held ? PDFontGetSubstInfo(font, local, sizeof local, &atom) : 0;
  // A font with an ID has all 64 bytes copied, so name must have room for 64. Without an ID local
  // was not filled, and just the terminator is written.
  if (name) std::memcpy(name, held ? local : "", held ? sizeof local : 1);
  if (type) *type = atom;
  if (embedded) *embedded = (bits & 0x2) != 0;
  if (reEncoded) *reEncoded = (bits & 0x4) != 0;
  // A font without a server ID counts as substituted. The mask hides 0x8, so a CID font with an ID
  // gives 0.
  return held ? (QSInt16)(bits & 0x1) : 1;
}

extern "C" QSInt16 PDFontGetServerFontName(PDFont font, char *name, QSInt32 size, QSInt16 *style) {
  Put(name, size, "");
  if (style) *style = 0;
  FSFontID id = FSNoFont;
  if (!HeldID(font, &id) || !ServerName(id, name, size)) return 0;
  // Bit 1 is slanted, 2 a stem wider than 100, 4 any other stem. An angle of -12 with a stem of 80
  // gives 5; an upright font with a stem of 140 gives 2.
  if (style) {
    QSInt16 s = PDFontGetItalicAngle(font) != 0 ? 1 : 0;
    s |= PDFontGetStemV(font) <= 100 ? 4 : 2;
    *style = s;
  }
  return 1;
}

extern "C" QSInt16 PDFontGetDialogInfo(PDFont font, char *name, QSInt16 *style) {
  QSInt16 s = 0;
  const QSInt16 got = PDFontGetServerFontName(font, name, 64, &s);
  if (font && PDFontGetSubtype(font) == QSAtom_Type0) {
    const bool held = PDFontHasFontServerID(font);
    char report[64];
    // The call must come before the test of held, because it fills report. Without an ID it leaves
    // report empty, and the dialog then gets an empty name.
    if (PDFontGetSubstInfo(font, report, sizeof report, nullptr) & 0x1 || !held) Put(name, 64, report);
  }
  // Maps the style to the dialog's bits: 0x20 for the wide stem, 0x40 otherwise, with bit 1 kept.
  // Style 5 becomes 0x41, and a font without an ID gives 0x40.
  if (style) *style = (QSInt16)(((s & 2) ? 0x20 : 0x40) | (s & 1));
  return got;
}

extern "C" QSInt16 PDFontGetDownloadKind(PDFont font, QSBool whole) {
  FSFontID id = FSNoFont;
  // The result can be ignored because id stays FSNoFont when the font holds none.
  HeldID(font, &id);
  const QSUns32 type = FSGetFontType(id);
  // Type 1 and CID fonts give 1 whatever their encoding, and so does any font when the whole font
  // is asked for.
  if ((type & (FSServerType1 | FSServerCID)) || whole) return 1;
  const QSInt32 encoding = font ? DocFont(font)->encodingIndex : -1;
  // Kind 3 is left for system or outside-manager fonts whose encoding is neither unset (-1) nor
  // the host's.
  if (encoding == -1 || encoding == PDFontSysGetPlatProcs()->hostEncoding) return 2;
  return (type & (FSServerSystemFonts | FSServerOutsideManager)) ? 3 : 2;
}

extern "C" void PDDocReleaseServerFonts(PDDoc doc) {
  PDDocEnumLoadedFonts(
      doc,
      [](PDFont font, const char *, void *) -> QSBool {
        // A font whose ID cannot be had is passed over; every font is visited.
        if (QSTry([&] { PDFontGetFontServerID(font); }) == 0) PDFontReleaseFontServerID(font);
        return 1;
      },
      nullptr);
}

extern "C" void PDFontSysFormatVersion(QSUns32 release, char *out, QSInt32 size) {
  if (!out || size <= 0) return;
  char revision[12] = "";
  // A zero revision is left out. Release 0x00050263 prints as "05.0383": 5, then 0x026 as 038,
  // then 3. With the top bit set, ".d" follows.
  if (release & 0xF) std::snprintf(revision, sizeof revision, "%d", (int)(release & 0xF));
  std::snprintf(out, (size_t)size, "%02ld.%03ld%s%s", (long)((release >> 16) & 0x7FFF), (long)((release >> 4) & 0xFFF),
                revision, (release & 0x80000000u) ? ".d" : "");
}

// The caller's buffer must hold PDFontSysVersionTextSize bytes, as no size is passed.
extern "C" void PDFontSysGetVersionText(char *out) {
  PDFontSysFormatVersion(FSReleaseNumber(nullptr), out, PDFontSysVersionTextSize);
}

// Compares the first 64 characters, as many as an entry can store, so longer names that differ
// only after that count as the same.
extern "C" QSInt32 PDFontSysIsNameSent(const char *name) {
  if (!name || !gSent) return 0;
  for (QSInt32 i = 0; i < QSArrayCount(gSent); ++i)
    if (std::strncmp(QSArrayElem(gSent, SentName, i).name, name, 64) == 0) return 1;
  return 0;
}

// Appends without looking for the name first, so a repeated name gets a second entry. Returns 0
// for a null name or when creating or growing the array raises; the error does not reach the
// caller.
extern "C" QSInt32 PDFontSysAddSentName(const char *name, QSInt16 value) {
  if (!name) return 0;
  SentName e{};
  std::strncpy(e.name, name, sizeof e.name);
  e.value = value;
  return QSTry([&] {
           if (!gSent) gSent = QSArrayNew(sizeof(SentName));
           QSArrayAppend(gSent, &e);
         }) == 0
             ? 1
             : 0;
}

extern "C" void PDFontSysClearSentNames(void) {
  if (gSent) QSArrayDestroy(gSent);
  gSent = nullptr;
}
