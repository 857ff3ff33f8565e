// The font matcher: the font-server font of a document font. A font the
// servers know by name, the document's embedded program, an equivalent
// name, or a substitute made from the font's metrics; a copy re-encoded to
// the document's encoding where needed; client data on every server font
// used, released again when the document font lets go.
#include "docfont_priv.h"
#include "fontsys_priv.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fs_server.h"
#include "pd_code_map.h"
#include "pd_fontsys.h"
#include "qs_mem.h"
#include "qs_resource.h"
#include "qs_stream.h"
#include "qs_text.h"
#include "tt_cmap.h"

namespace {

constexpr QSInt32 kNameMax = 81;
constexpr QSUns32 kStandIn = PDFontClientSubstitute | PDFontClientDefault;

PDFontSubstRequest gRequest;
// Server fonts undefined while document fonts held them: ID -> holders.
std::map<FSFontID, QSInt32> *gRetired = nullptr;

PDFontServerClient *ClientOf(FSFontID id) { return id == FSNoFont ? nullptr : PDFontServerClientOf(id); }
QSUns32 ClientFlags(FSFontID id) {
  const PDFontServerClient *c = ClientOf(id);
  return c ? c->flags : 0;
}

// The font system's default font; without a running font system, the
// font defined as " ".
FSFontID DefaultFont() {
  const FSFontID id = PDFontSysGetDefaultFontID();
  return id != FSNoFont ? id : FSfindfont(" ", nullptr);
}

const char *Partner(const char *name) {
  const PDFontNamePair *pairs = PDFontSysGetPlatProcs()->namePairs;
  for (const PDFontNamePair *p = pairs; p && p->first; ++p) {
    if (p->first[0] == name[0] && strcmp(p->first, name) == 0) return p->second;
    if (p->second[0] == name[0] && strcmp(p->second, name) == 0) return p->first;
  }
  return nullptr;
}

// name_400_600_ -> name.EAA.GAA.: points for underscores, letters for the
// digits after the first one; a name without one gets a point.
std::string MMInstanceName(const char *name) {
  std::string out = name;
  const size_t first = out.find('_');
  if (first == std::string::npos) return out + ".";
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '_')
      out[i] = '.';
    else if (i > first && out[i] >= '0' && out[i] <= '9')
      out[i] = (char)('A' + (out[i] - '0'));
  }
  return out;
}

void ReleasePartner(QSUns32 flags, const char *name);

bool Retired(FSFontID id) {
  if (!gRetired) return false;
  const auto it = gRetired->find(id);
  return it != gRetired->end() && it->second > 0;
}

// One holder of a retired font lets go; the table goes with the last.
void DropRetired(FSFontID id) {
  auto it = gRetired->find(id);
  if (it == gRetired->end() || it->second <= 0) return;
  --it->second;
  for (const auto &[k, n] : *gRetired)
    if (n > 0) return;
  delete gRetired;
  gRetired = nullptr;
}

QSInt32 QSCALL RetireOne(FSFontEnumEntry *entry, void *) {
  PDFontServerClient *c = ClientOf(entry->id);
  const QSInt32 holders = c ? c->useCount : 0;
  if (c) {
    const QSUns32 flags = c->flags;
    PDFontServerClientRelease(c, 1);
    FSSetClientData(entry->id, nullptr);
    ReleasePartner(flags, entry->name);
  }
  QSTryIgnore([&] {
    if (!gRetired) gRetired = new std::map<FSFontID, QSInt32>;
    (*gRetired)[entry->id] = holders;
  });
  FSundefinefont(entry->name);
  return 1;
}

// Lets go of one use of a server font under its name: the last use clears
// its client data and undefines it.
void ReleaseUse(FSFontID id, const char *name) {
  PDFontServerClient *c = ClientOf(id);
  if (!c) return;
  const QSUns32 flags = c->flags;
  if (PDFontServerClientRelease(c, 0) == 0) {
    FSSetClientData(id, nullptr);
    if (name) FSundefinefont(name);
    ReleasePartner(flags, name);
  }
}

// A copy made under an equivalent name holds one use of its partner for
// as long as the copy lives.
void ReleasePartner(QSUns32 flags, const char *name) {
  if (!(flags & PDFontClientEquivalent) || (flags & PDFontClientReEncoded) || !name) return;
  if (const char *partner = Partner(name)) {
    const FSFontID p = FSfindfont(partner, nullptr);
    if (p != FSNoFont) ReleaseUse(p, partner);
  }
}

// The embedded-program sink: the program goes into a new server font.
struct EmbedState {
  FSFontID temp;
  QSUns32 mask;
  PDFontSubstRequest *request;
};
const PDFontProgramSink kEmbedSink = {
    sizeof(PDFontProgramSink),
    [](void *c) -> QSInt16 {
      auto *s = static_cast<EmbedState *>(c);
      s->temp = FSCreateFileForNewFont(s->mask, s->request);
      return s->temp != FSNoFont;
    },
    [](QSBool, void *) {},
    [](QSInt32 type, const void *data, QSInt32 count, void *c) -> QSInt16 {
      auto *s = static_cast<EmbedState *>(c);
      if (!data && (type < PDSegmentText || type > PDSegmentEnd)) return 1;
      return FSWriteFontFileSeg(s->temp, type, data, count) ? 1 : 0;
    },
};

// Copies a server font and defines the copy under the name; the copy dies
// when the name is refused.
FSFontID DefineCopy(const char *name, FSFontID base, QSInt32 count, const char *const *names, const QSInt16 *widths) {
  const FSFontID copy = FSCopyWithNewEncoding(base, count, names, widths);
  if (copy == FSNoFont) return FSNoFont;
  const FSFontID id = FSdefinefont(name, copy);
  if (id == FSNoFont) FSDestroyFontDefID(copy);
  return id;
}

// An embedded program of the standard encoding shown through its own
// encoding: the server shows the standard encoding through the host's, so
// the font is given the standard names again (the names, else null).
const char *const *BuiltInStandardNames(PDFont font) {
  const char *const *names = PDFontGetBuiltInGlyphNames(font, nullptr);
  const PDEncodingRec *standard = PDGetPredefinedEncoding(PDEncodingStandard);
  if (!names || !standard) return nullptr;
  for (int c = 0; c < 256; ++c)
    if (names[c] != standard->names[c]) return nullptr;
  return names;
}

std::string ReencodedName(const std::string &name, PDEncodingIndex index, PDDoc doc) {
  char suffix[40];
  snprintf(suffix, sizeof suffix, "$%ld%s%ld", (long)index, "X", (long)PDDocGetSerialNumber(doc));
  return name + suffix;
}

// A subset name made unique in the process: a new tag when the name is
// known already.
void UniqueSubsetName(char *name) {
  QSAtom atom;
  if (!QSAtomExistsForString(name, &atom)) {
    (void)QSAtomFromString(name);
    return;
  }
  for (int attempt = 0; attempt < 200; ++attempt) {
    QSInt32 r = (QSInt16)QSRandom();
    if (r < 0) r = -r;
    char digits[8];
    snprintf(digits, sizeof digits, "%ld", (long)r);
    char tag[7];
    for (int i = 0; i < 6; ++i) tag[i] = digits[i] && i < (int)strlen(digits) ? (char)('A' + (digits[i] - '0')) : 'Z';
    tag[6] = '\0';
    if (!QSAtomExistsForString(tag, &atom)) {
      (void)QSAtomFromString(tag);
      memcpy(name, tag, 6);
      return;
    }
  }
}

PDFont Descendant(PDFont font) {
  PDDocFontRec *f = DocFont(font);
  return f->numDescendants > 0 ? AsFont(f->descendants[0]) : nullptr;
}

// Lets go of what a composite match took: its CMaps and a use of each font.
void ReleaseComposite(PDFontCompositeRec *rec) {
  for (PDCMap cmap : {rec->encodingCMap, rec->collectionCMap, rec->toUnicode}) {
    PDCodeMap map = cmap ? PDCMapAsCodeMap(cmap) : nullptr;
    if (map && map->procs && map->procs->Release) map->procs->Release(map);
  }
  rec->encodingCMap = rec->collectionCMap = rec->toUnicode = nullptr;
  QSMemFree(rec->glyphOfCID);
  rec->glyphOfCID = nullptr;
  rec->glyphCount = 0;
  for (FSFontID &part : rec->fonts) {
    if (PDFontServerClient *c = ClientOf(part))
      if (PDFontServerClientRelease(c, 0) == 0) FSSetClientData(part, nullptr);
    part = FSNoFont;
  }
}

// A Type0 font whose descendant, of that subtype, has its program embedded
// under that key (FontFile2 for CID TrueType, FontFile3 for compact).
bool EmbeddedDescendant(PDFont font, QSAtom subtype, QSAtom key) {
  const PDFont d = Descendant(font);
  if (!d || DocFont(d)->head.subtype != subtype) return false;
  const LymObj fd = PDFontDescriptorOf(DocFont(d)->head.dict);
  return LymObjGetType(fd) == LymTypeDict && LymObjGetType(LymDictGetValue(fd, key)) == LymTypeStream;
}

// A Type0 font whose own program could not be shown: a copy of the default
// font in the host encoding under the font's name, its codes shown as the
// letters ToUnicode gives them and nothing where it gives none. The record
// takes the font's CMap and ToUnicode map.
FSFontID ByUnicodeCopy(PDFont font, const char *name, PDFontCompositeRec *composite) {
  const FSFontID fallback = DefaultFont();
  if (fallback == FSNoFont) return FSNoFont;
  const LymObj dict = DocFont(font)->head.dict;
  PDCMap encoding = nullptr, toUnicode = nullptr;
  auto release = QSScopeExit([&] {
    for (PDCMap cmap : {encoding, toUnicode})
      if (cmap) PDCMapAsCodeMap(cmap)->procs->Release(PDCMapAsCodeMap(cmap));
  });
  QSErrorCode err = QSTry([&] { encoding = PDCMapFromLymObj(LymDictGetValue(dict, QSAtom_Encoding)); });
  if (err == QSErrFileNotYet) QSRaiseNoReturn(err);
  if (err || !encoding) return FSNoFont;
  const LymObj map = LymDictGetValue(dict, QSAtomFromString("ToUnicode"));
  if (LymObjGetType(map) == LymTypeStream) {
    err = QSTry([&] { toUnicode = PDCMapFromLymObj(map); });
    if (err == QSErrFileNotYet) QSRaiseNoReturn(err);
  }
  const char **names = PDGlyphNamesLoad(QSResHostEncoding);
  if (!names) return FSNoFont;
  const char *named[256];
  for (int c = 0; c < 256; ++c) named[c] = c > 0 && names[c] ? names[c] : ".notdef";
  char own[FSFontNameMax + 1];
  snprintf(own, sizeof own, "%.63s", name);
  const FSFontID id = DefineCopy(own, fallback, 256, named, nullptr);
  QSMemFree(names);
  if (id == FSNoFont) return FSNoFont;
  composite->encodingCMap = encoding;
  composite->toUnicode = toUnicode;
  encoding = toUnicode = nullptr;
  return id;
}

// What showing such a font by glyph number takes: its CMap and the
// descendant's CIDToGIDMap (a stream; the identity otherwise). False when
// the CMap cannot be had. A map cut short leaves the CIDs past its end
// on glyph 0.
bool GlyphIndexedRecord(PDFont font, PDFontCompositeRec *rec) {
  *rec = PDFontCompositeRec{};
  for (FSFontID &part : rec->fonts) part = FSNoFont;
  const LymObj encoding = LymDictGetValue(DocFont(font)->head.dict, QSAtom_Encoding);
  QSTryIgnoreButNoMemory([&] { rec->encodingCMap = PDCMapFromLymObj(encoding); });
  if (!rec->encodingCMap) return false;
  const LymObj map = LymDictGetValue(DocFont(Descendant(font))->head.dict, QSAtomFromString("CIDToGIDMap"));
  if (LymObjGetType(map) != LymTypeStream) return true;
  constexpr QSInt32 kMaxBytes = 2 * 65536;
  auto *bytes = static_cast<unsigned char *>(QSMemAlloc(kMaxBytes));
  if (!bytes) QSRaiseNoReturn(QSErrNoMemory);
  QSInt32 got = 0;
  QSStream s = nullptr;
  const QSErrorCode err = QSTry([&] {
    s = LymStreamOpenData(map, 2);
    for (QSInt32 n = 1; n > 0 && got < kMaxBytes; got += n) n = QSStreamRead(bytes + got, 1, kMaxBytes - got, s);
  });
  if (s) QSTryIgnore([&] { QSStreamClose(s); });
  if (err == QSErrNoMemory || err == QSErrFileNotYet) {
    QSMemFree(bytes);
    QSRaiseNoReturn(err);
  }
  rec->glyphCount = got / 2;
  rec->glyphOfCID = static_cast<QSUns16 *>(QSMemAlloc(sizeof(QSUns16) * (size_t)(rec->glyphCount + 1)));
  if (!rec->glyphOfCID) {
    QSMemFree(bytes);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  for (QSInt32 i = 0; i < rec->glyphCount; ++i) rec->glyphOfCID[i] = (QSUns16)(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  QSMemFree(bytes);
  return true;
}

// The Unicode value a glyph name gives by itself: uniXXXX, uXXXX to
// uXXXXXX (upper-case hexadecimal); 0 for any other name.
QSUns32 UnicodeOfName(const char *name) {
  const size_t n = strlen(name);
  const char *digits = n == 7 && !strncmp(name, "uni", 3)   ? name + 3
                       : n >= 5 && n <= 7 && name[0] == 'u' ? name + 1
                                                            : nullptr;
  if (!digits) return 0;
  QSUns32 u = 0;
  for (const char *c = digits; *c; ++c) {
    const int d = *c >= '0' && *c <= '9' ? *c - '0' : *c >= 'A' && *c <= 'F' ? *c - 'A' + 10 : -1;
    if (d < 0) return 0;
    u = u * 16 + (QSUns32)d;
  }
  return u >= 0xD800 && u <= 0xDFFF ? 0 : u;
}

// A simple embedded TrueType font whose encoding names glyphs the host
// encoding has no character for: the glyph of each code in its own
// program, through the program's Unicode map, so that those codes are
// drawn by glyph number. The record holds 256 glyphs (0 for none); false
// when no code needs it or the program has no Unicode map.
bool CodeGlyphsRecord(PDFont font, PDFontCompositeRec *rec) {
  *rec = PDFontCompositeRec{};
  for (FSFontID &part : rec->fonts) part = FSNoFont;
  QSUns32 unicodes[256] = {};
  bool wanted = false;
  {
    PDEncodingRec *enc = PDFontAcquireEncoding(font);
    auto release = QSScopeExit([&] { PDFontReleaseEncoding(enc); });
    for (int c = 0; c < 256; ++c) {
      const char *name = enc->names[c];
      if (!name || !strcmp(name, ".notdef")) continue;
      unicodes[c] = UnicodeOfName(name);
      const QSInt16 h = enc->toHost[c];
      if (h < 0) {
        wanted = wanted || unicodes[c] != 0;
      } else if (!unicodes[c]) {
        const char ch = (char)h;
        unsigned char utf16[4];
        if (PDHostToUTF16(0, &ch, 1, utf16, sizeof utf16) == 2) unicodes[c] = (QSUns32)utf16[0] << 8 | utf16[1];
      }
    }
  }
  if (!wanted) return false;
  const LymObj program = LymDictGetValue(PDFontDescriptorOf(DocFont(font)->head.dict), QSAtom_FontFile2);
  if (LymObjGetType(program) != LymTypeStream) return false;
  constexpr QSInt32 kMaxBytes = 32 << 20;
  std::vector<unsigned char> bytes;
  QSStream s = nullptr;
  const QSErrorCode err = QSTry([&] {
    s = LymStreamOpenData(program, 2);
    unsigned char chunk[8192];
    for (QSInt32 n = 1; n > 0 && (QSInt32)bytes.size() < kMaxBytes;) {
      n = QSStreamRead(chunk, 1, sizeof chunk, s);
      if (n > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    }
  });
  if (s) QSTryIgnore([&] { QSStreamClose(s); });
  if (err == QSErrNoMemory || err == QSErrFileNotYet) QSRaiseNoReturn(err);
  if (err) return false;
  QSUns16 glyphs[256];
  if (!TTGlyphsOfUnicodes(bytes.data(), bytes.size(), unicodes, glyphs, 256)) return false;
  rec->glyphOfCID = static_cast<QSUns16 *>(QSMemAlloc(sizeof glyphs));
  if (!rec->glyphOfCID) QSRaiseNoReturn(QSErrNoMemory);
  memcpy(rec->glyphOfCID, glyphs, sizeof glyphs);
  rec->glyphCount = 256;
  return true;
}

}  // namespace

extern "C" void PDFontFillSubstRequest(PDFont font, QSAtom key, PDFontSubstRequest *request) {
  PDDocFontRec *f = PDFontValidate(font);
  const bool type0 = f->head.subtype == QSAtom_Type0;
  PDFont source = type0 && f->numDescendants > 0 ? AsFont(f->descendants[0]) : font;
  PDFontMetrics m;
  memset(&m, 0, sizeof m);
  PDFontGetMetricsForKey(source, key, &m, sizeof m);
  memset(request, 0, sizeof *request);
  request->flags = m.flags;
  request->count = 256;
  memcpy(request->bbox, m.bbox, sizeof request->bbox);
  request->missingWidth = m.missingWidth;
  request->missingCode = 32;
  request->stemV = m.stemV;
  request->stemH = m.stemH;
  request->capHeight = m.capHeight;
  request->xHeight = m.xHeight;
  request->ascent = m.ascent;
  request->descent = m.descent;
  request->leading = m.leading;
  request->maxWidth = m.maxWidth;
  request->avgWidth = m.avgWidth;
  request->italicAngle = m.italicAngle;
  request->latin = (f->charSet == PDCharSetStandard || type0) ? 1 : 0;
  request->widths = request->widthArray;
  if (f->encodingIndex == PDEncodingWinAnsi || type0) {
    PDFontGetWidthsForKey(font, key, request->widthArray);
    request->missingCode = 0x95;
  } else {
    QSInt16 doc[256];
    PDFontGetWidths(font, doc);
    PDFontRemapToHost(font, doc, request->widthArray);
  }
}

extern "C" QSInt32 QSCALL PDFontReadSubstRequest(const void *request, FSSubstValues *out) {
  const auto *r = static_cast<const PDFontSubstRequest *>(request);
  if (!r || !r->widths || r->count != 256) return 0;
  out->flags = r->flags;
  memcpy(out->bbox, r->bbox, sizeof out->bbox);
  out->italicAngle = r->italicAngle;
  out->stemV = r->stemV;
  out->xHeight = r->xHeight;
  memcpy(out->widths, r->widths, sizeof out->widths);
  out->latin = r->latin;
  return 1;
}

void PDFontServerGlyphNames(const char *const *names, const char *out[256]) {
  for (int c = 0; c < 256; ++c) {
    out[c] = names ? names[c] : nullptr;
    if (!out[c] && c >= 32 && c <= 126) out[c] = PDPlainGlyphName(c);
  }
}

extern "C" FSFontID PDFontDefineEmbedded(PDFont font, const char *name, QSUns32 mask) {
  PDDocFontRec *f = PDFontValidate(font);
  PDFontFillSubstRequest(font, QSAtom_Default, &gRequest);
  PDFont program = font;
  if (f->head.subtype == QSAtom_Type0) {
    if (f->numDescendants < 1) return FSNoFont;
    program = AsFont(f->descendants[0]);
  }
  EmbedState state{FSNoFont, mask, &gRequest};
  const PDFontPlatProcs *plat = PDFontSysGetPlatProcs();
  if (plat->beforeEmbeddedWrite) plat->beforeEmbeddedWrite();
  const QSErrorCode err = QSTry([&] { PDFontWriteEmbeddedProgram(program, 0, &kEmbedSink, &state); });
  if (plat->afterEmbeddedWrite) plat->afterEmbeddedWrite();
  if (err) {
    if (state.temp != FSNoFont) FSDestroyFontDefID(state.temp);
    if (err == QSErrFileNotYet) QSRaiseNoReturn(err);
    return FSNoFont;
  }
  const FSFontID id = FSdefinefont(name, state.temp);
  if (id == FSNoFont) FSDestroyFontDefID(state.temp);
  return id;
}

extern "C" FSFontID PDFontMatch(PDFont font) {
  PDDocFontRec *f = PDFontValidate(font);
  char name[kNameMax + 1];
  PDFontGetName(font, name, sizeof name);
  const QSAtom subtype = f->head.subtype;
  // A composite font's program is its descendant's.
  const bool cidTrueType = subtype == QSAtom_Type0 && EmbeddedDescendant(font, QSAtom_CIDFontType2, QSAtom_FontFile2);
  const bool embedded = PDFontIsEmbedded(font) != 0 || cidTrueType;
  const bool subset = PDFontIsSubset(font) != 0;
  QSUns32 flags = subset ? PDFontClientSubset : 0;
  const char *shortName = subset ? name + 7 : name;
  std::string matchName = name;
  PDFontCompositeRec composite{};
  bool haveComposite = false;

  // An embedded CID TrueType program is shown from itself, by glyph
  // number, whatever installed font shares its name.
  FSFontID id = subset || cidTrueType ? FSNoFont : FSfindfont(name, nullptr);
  if (id != FSNoFont && subtype == QSAtom_Type0) {
    const PDFontServerClient *c = ClientOf(id);
    if (!(ClientFlags(id) & kStandIn))
      flags |= PDFontClientWhole;
    else if (c && (c->flags & PDFontClientHasRoman) && c->composite)
      PDFontMatchRoman(font, c->composite->romanName, (PDFontGetDescriptorFlags(Descendant(font)) & 0x2) != 0);
  }
  if (id == FSNoFont && subset) UniqueSubsetName(name);
  if (id != FSNoFont) {
    const PDFontServerClient *c = ClientOf(id);
    flags |= c ? c->flags : (QSUns32)PDFontClientKnown;
    if (embedded && !subset && (ClientFlags(id) & kStandIn)) {
      const std::string pattern = std::string(name) + "*";
      FSfontforall(pattern.c_str(), 0, RetireOne, nullptr);
      flags = 0;
      id = FSNoFont;
    }
  }
  if (id == FSNoFont && embedded) {
    // An embedded CID TrueType program goes where simple TrueType ones go,
    // and is shown by glyph number.
    bool glyphIndexed = false;
    if (cidTrueType) {
      const QSErrorCode err = QSTry([&] { glyphIndexed = GlyphIndexedRecord(font, &composite); });
      if (err || !glyphIndexed) ReleaseComposite(&composite);
      if (err) QSRaiseNoReturn(err);
      if (!glyphIndexed) composite = PDFontCompositeRec{};
    }
    // A whole CID TrueType program goes in under a tag of its own, beside
    // the installed font that has its name.
    char defined[kNameMax + 1];
    std::snprintf(defined, sizeof defined, cidTrueType && !subset ? "AAAAAA+%s" : "%s", name);
    if (cidTrueType && !subset) UniqueSubsetName(defined);
    QSUns32 mask = (QSUns32)-1;
    if (glyphIndexed)
      mask = FSServerCanInstall | FSServerOfThisSystem;
    else if (subtype == QSAtom_Type0)
      mask = FSServerCID | FSServerOfThisSystem;
    else if (subtype == QSAtom_Type1 || subtype == QSAtom_MMType1)
      mask = FSServerType1 | FSServerOfThisSystem;
    else if (subtype == QSAtom_TrueType)
      mask = FSServerCanInstall | FSServerOfThisSystem;
    const QSErrorCode err = QSTry([&] { id = PDFontDefineEmbedded(font, defined, mask); });
    if (err) {
      if (glyphIndexed) ReleaseComposite(&composite);
      QSRaiseNoReturn(err);
    }
    if (id != FSNoFont) {
      flags |= PDFontClientEmbedded;
      if (glyphIndexed) {
        flags |= PDFontClientGlyphIndexed;
        haveComposite = true;
      }
      PDFontSetUsedFontName(font, nullptr);
      matchName = defined;
    } else {
      if (glyphIndexed) ReleaseComposite(&composite);
      composite = PDFontCompositeRec{};
      PDFontSetSubstChar(font, (char)0x95);
    }
  }
  if (id == FSNoFont) {
    if (const char *partner = Partner(shortName)) {
      const FSFontID p = FSfindfont(partner, nullptr);
      if (p != FSNoFont) {
        PDFontServerClientAcquire(p, PDFontClientKnown, FSNoFont, nullptr, nullptr);
        id = DefineCopy(shortName, p, 0, nullptr, nullptr);
        if (id != FSNoFont) {
          flags |= PDFontClientEquivalent | PDFontClientSubstitute;
          PDFontSetUsedFontName(font, partner);
          matchName = shortName;
        } else {
          ReleaseUse(p, partner);
        }
      }
    }
  }
  if (id == FSNoFont && subtype == QSAtom_Type0) {
    // The descendant's fonts, shown through a copy of the default font
    // under the composite font's own name.
    if (PDFontMatchComposite(font, Descendant(font), &flags, &composite)) {
      haveComposite = true;
      const FSFontID fallback = DefaultFont();
      char own[FSFontNameMax + 1];
      std::snprintf(own, sizeof own, "%.63s", name);
      if (fallback != FSNoFont && composite.fonts[PDCompositeDescendant] != FSNoFont)
        id = DefineCopy(own, fallback, 0, nullptr, nullptr);
      if (id != FSNoFont) flags |= PDFontClientSubstitute;
    } else if (EmbeddedDescendant(font, QSAtom_CIDFontType0, QSAtom_FontFile3)) {
      // Never the glyph numbers of a program that did not convert as letters.
      id = ByUnicodeCopy(font, name, &composite);
      if (id != FSNoFont) {
        flags |= PDFontClientSubstitute | PDFontClientByUnicode;
        haveComposite = true;
      }
    }
  } else if (id == FSNoFont) {
    if (subtype == QSAtom_MMType1) {
      const std::string instance = MMInstanceName(name);
      PDFontFillSubstRequest(font, QSAtom_Default, &gRequest);
      id = FSfindfont(instance.c_str(), &gRequest);
      if (id != FSNoFont) {
        PDFontSetUsedFontName(font, instance.c_str());
        matchName = instance;
      }
    } else {
      PDFontFillSubstRequest(font, QSAtom_Default, &gRequest);
      id = FSfindfont(name, &gRequest);
      matchName = name;
    }
    if (id != FSNoFont) flags |= PDFontClientSubstitute;
  }

  FSFontID base = FSNoFont;
  const PDEncodingIndex enc = f->encodingIndex;
  const char *const *standardNames =
      id != FSNoFont && subtype == QSAtom_Type1 && enc == PDEncodingBuiltIn && (flags & PDFontClientEmbedded)
          ? BuiltInStandardNames(font)
          : nullptr;
  if (id != FSNoFont && (subtype == QSAtom_Type1 || subtype == QSAtom_MMType1 || subtype == QSAtom_TrueType) &&
      ((enc != PDEncodingBuiltIn && enc != PDEncodingWinAnsi) || standardNames)) {
    base = id;
    const QSUns32 baseFlags = flags;
    flags |= PDFontClientReEncoded;
    const std::string reName = ReencodedName(matchName, enc, f->head.doc);
    if (flags & PDFontClientSubstitute) PDFontSetUsedFontName(font, reName.c_str());
    id = FSfindfont(reName.c_str(), nullptr);
    if (id == FSNoFont) {
      const bool outside = (FSGetFontType(base) & (FSServerSystemFonts | FSServerOutsideManager)) != 0;
      if (outside) {
        id = DefineCopy(reName.c_str(), base, 0, nullptr, nullptr);
      } else {
        QSInt16 widths[256];
        PDFontGetWidths(font, widths);
        const char *const *names = standardNames ? standardNames : PDFontAcquireGlyphNames(font);
        auto release = QSScopeExit([&] {
          if (!standardNames) PDFontReleaseGlyphNames(names);
        });
        const char *named[256];
        PDFontServerGlyphNames(names, named);
        id = DefineCopy(reName.c_str(), base, 256, named, widths);
        if (id != FSNoFont) flags |= PDFontClientEncodingSet;
      }
    }
    if (id != FSNoFont)
      PDFontServerClientAcquire(base, baseFlags, FSNoFont, nullptr, nullptr);
    else
      base = FSNoFont;
  } else if (id != FSNoFont && (flags & PDFontClientSubstitute) && !(flags & PDFontClientByUnicode)) {
    QSInt16 widths[256];
    PDFontGetWidths(font, widths);
    const char *const *names = PDFontAcquireGlyphNames(font);
    auto release = QSScopeExit([&] { PDFontReleaseGlyphNames(names); });
    const char *named[256];
    PDFontServerGlyphNames(names, named);
    FSSetEncoding(id, 256, names ? named : nullptr, widths);
  }
  // Codes of an embedded TrueType program the host encoding cannot show
  // are drawn from the program by glyph number.
  if (id != FSNoFont && base != FSNoFont && subtype == QSAtom_TrueType && (flags & PDFontClientEmbedded) &&
      !haveComposite) {
    bool found = false;
    const QSErrorCode err = QSTry([&] { found = CodeGlyphsRecord(font, &composite); });
    if (err || !found) ReleaseComposite(&composite);
    if (err == QSErrNoMemory || err == QSErrFileNotYet) QSRaiseNoReturn(err);
    if (!err && found) {
      flags |= PDFontClientCodeGlyphs;
      haveComposite = true;
    } else {
      composite = PDFontCompositeRec{};
    }
  }

  if (id == FSNoFont) {
    if (haveComposite) ReleaseComposite(&composite);
    haveComposite = false;
    id = DefaultFont();
    PDFontSetSubstChar(font, (char)0x95);
    flags = PDFontClientKnown | PDFontClientDefault | PDFontClientWhole;
    base = FSNoFont;
    if (id == FSNoFont) return FSNoFont;
  }
  const PDFontServerClient *held = PDFontServerClientOf(id);
  PDFontServerClient *c = PDFontServerClientAcquire(id, flags, base, nullptr, haveComposite ? &composite : nullptr);
  // The record passes to new client data only; otherwise it is let go.
  if (haveComposite && (!c || c == held)) ReleaseComposite(&composite);
  return id;
}

extern "C" void PDFontUnmatch(FSFontID id, PDFont) {
  if (id == FSNoFont) return;
  if (Retired(id)) {
    DropRetired(id);
    return;
  }
  PDFontServerClient *c = ClientOf(id);
  if (!c) return;
  const FSFontID base = c->baseID;
  // The name the server holds the font under, and the plain name of a
  // re-encoded copy.
  char held[FSFontNameMax + 1] = "";
  FSGetFontName(id, held, sizeof held);
  std::string plain = held;
  if (const char *dollar = strchr(held, '$'); dollar && dollar[1] >= '0' && dollar[1] <= '9')
    plain.assign(held, (size_t)(dollar - held));
  ReleaseUse(id, held);
  if (base != FSNoFont) ReleaseUse(base, plain.c_str());
}

extern "C" void PDFontRefreshIfRetired(PDFont font, FSFontID *id) {
  if (!Retired(*id)) return;
  DropRetired(*id);
  PDDocFontRec *f = DocFont(font);
  f->flags &= ~(QSUns32)PDFontServerIDHeld;
  const QSErrorCode err = QSTry([&] { *id = PDFontGetFontServerID(font); });
  if (err) {
    *id = DefaultFont();
    PDFontSetFontServerID(font, *id);
  }
}

// ---- The font-server ID of a document font ----

extern "C" FSFontID PDFontGetFontServerID(PDFont font) {
  PDDocFontRec *f = PDFontValidate(font);
  if (f->head.subtype == QSAtom_Type3) return FSNoFont;
  const QSUns32 failed = PDFontProgramWriteFailed | PDFontLookupOption | PDFontProgramWritten | PDFontKnownNotEmbedded;
  if ((f->flags & PDFontServerIDHeld) && (f->flags & PDFontServerSubstitute) && !(f->flags & failed) &&
      ((f->flags & PDFontKnownEmbedded) || PDFontHasEmbeddedProgram(font))) {
    PDFontUnmatch(f->fontServerID, font);
    f->flags &= ~(QSUns32)PDFontServerIDHeld;
  }
  if (f->flags & PDFontServerIDHeld) return f->fontServerID;
  const bool type0 = f->head.subtype == QSAtom_Type0;
  if (!type0) PDFontAcquireMetrics(font);
  auto release = QSScopeExit([&] {
    if (!type0) PDFontReleaseMetrics(font);
  });
  f->flags &= ~(QSUns32)(PDFontKnownEmbedded | PDFontKnownNotEmbedded);
  const FSFontID id = PDFontMatch(font);
  f->fontServerID = id;
  if (ClientFlags(id) & kStandIn)
    f->flags |= PDFontServerSubstitute;
  else
    f->flags &= ~(QSUns32)PDFontServerSubstitute;
  f->flags |= PDFontServerIDHeld;
  return id;
}

extern "C" void PDFontReleaseFontServerID(PDFont font) {
  PDDocFontRec *f = DocFont(font);
  if (!(f->flags & PDFontServerIDHeld)) return;
  PDFontUnmatch(f->fontServerID, font);
  f->flags &= ~(QSUns32)PDFontServerIDHeld;
}

extern "C" void PDFontSetFontServerID(PDFont font, FSFontID id) {
  PDDocFontRec *f = DocFont(font);
  f->fontServerID = id;
  f->flags |= PDFontServerIDHeld;
}

extern "C" QSBool PDFontHasFontServerID(PDFont font) { return (DocFont(font)->flags & PDFontServerIDHeld) != 0; }

extern "C" void PDFontMatcherShutdown(void) {
  delete gRetired;
  gRetired = nullptr;
}
