// Composite font matching: the font-server fonts and CMaps through which a
// Type0 font whose name the font server does not know is shown, and the
// Roman companion fitted to a composite font's widths.
#include "pd_fontsys.h"

#include <cstdio>
#include <cstring>

#include "docfont_priv.h"
#include "pd_cjkfonts.h"
#include "pd_docfont.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_resource.h"

namespace {

constexpr QSInt32 kNameMax = 81;
constexpr QSInt32 kSerif = 0x2;  // of the FontDescriptor Flags

PDFontSubstRequest gRomanRequest;

void ReleaseCMap(PDCMap cmap) {
  if (!cmap) return;
  PDCodeMap map = PDCMapAsCodeMap(cmap);
  if (map && map->procs && map->procs->Release) map->procs->Release(map);
}

// The metrics key of the font's character collection.
QSAtom CollectionKey(PDFont font) {
  const QSAtom collection = PDFontGetCharCollection(font);
  const char *name = collection ? QSAtomGetString(collection) : "";
  const char *dash = name ? std::strrchr(name, '-') : nullptr;
  const char *ordering = dash ? dash + 1 : name ? name : "";
  if (!std::strcmp(ordering, "Japan1")) return QSAtomFromString("Proportional");
  if (!std::strcmp(ordering, "Korea1") || !std::strcmp(ordering, "GB1") || !std::strcmp(ordering, "CNS1"))
    return QSAtomFromString("Alphabetic");
  return QSAtom_Default;
}

FSFontID DefaultFont() {
  const FSFontID id = PDFontSysGetDefaultFontID();
  return id != FSNoFont ? id : FSfindfont(" ", nullptr);
}

// The Roman companion; *held is true when the answer came with a new use of
// its client data.
FSFontID MatchRoman(PDFont font, const char *name, QSBool serif, bool *held) {
  if (!name || !*name) return DefaultFont();
  const QSAtom key = CollectionKey(font);
  FSFontID id = FSfindfont(name, nullptr);
  PDFontServerClient *client = id == FSNoFont ? nullptr : PDFontServerClientOf(id);
  PDFontFillSubstRequest(font, key, &gRomanRequest);
  if (client) {
    // Refit the companion when the font's widths changed what it needs.
    bool differ = false;
    for (int c = 32; c <= 126; ++c) {
      const QSInt16 want = gRomanRequest.widths[c];
      if (want != 0 && (!client->widths || client->widths[c] != want)) differ = true;
    }
    if (differ) {
      if (!client->widths) client->widths = static_cast<QSInt16 *>(QSMemCalloc(256, sizeof(QSInt16)));
      if (!client->widths) return id;
      for (int c = 32; c <= 126; ++c)
        if (gRomanRequest.widths[c] != 0) client->widths[c] = gRomanRequest.widths[c];
      const char **names = PDGlyphNamesLoad(QSResFullStdEncoding);
      if (names) {
        for (int c = 0; c < 256; ++c)
          if (!names[c]) names[c] = ".notdef";
        const FSFontID copy = FSCopyWithNewEncoding(id, 256, names, client->widths);
        QSMemFree(names);
        if (copy != FSNoFont) {
          // A failed redefinition removes the font: its client data goes.
          const FSFontID redefined = FSredefinefont(name, copy);
          if (redefined == FSNoFont) {
            PDFontServerClientRelease(client, 1);
            return DefaultFont();
          }
          id = redefined;
        }
      }
    }
    return id;
  }
  if (serif)
    gRomanRequest.flags |= kSerif;
  else
    gRomanRequest.flags &= ~kSerif;
  id = FSfindfont(name, &gRomanRequest);
  if (id == FSNoFont) return DefaultFont();
  *held = PDFontServerClientAcquire(id, PDFontClientSubstitute, FSNoFont, gRomanRequest.widths, nullptr) != nullptr;
  return id;
}

// Drops the uses the record's fonts took.
void LetGoAll(PDFontCompositeRec *composite) {
  for (FSFontID &id : composite->fonts) {
    if (id == FSNoFont) continue;
    PDFontServerClient *c = PDFontServerClientOf(id);
    if (c && PDFontServerClientRelease(c, 0) == 0) {
      FSSetClientData(id, nullptr);
      if (&id == &composite->fonts[PDCompositeRoman] && composite->romanName[0]) FSundefinefont(composite->romanName);
    }
    id = FSNoFont;
  }
  ReleaseCMap(composite->collectionCMap);
  composite->collectionCMap = nullptr;
}

// A CMap the match acquired (the error of acquiring it): kept in *slot,
// or everything the match took let go. The not-yet error passes on.
bool KeepCMap(PDFontCompositeRec *composite, QSErrorCode err, PDCMap cmap, PDCMap *slot) {
  if (err == QSErrFileNotYet) {
    LetGoAll(composite);
    QSRaiseNoReturn(err);
  }
  if (err || !cmap) {
    LetGoAll(composite);
    return false;
  }
  *slot = cmap;
  return true;
}

// The style of a descendant: the classification of its descriptor's Panose
// bytes, else the one the CJK font list gives its name.
struct Style {
  CJKClassification c;
  QSBool serif;
};

void DescendantStyle(PDFont descendant, const char *name, Style *style) {
  const QSAtom collection = PDFontGetCharCollection(descendant);
  PDFontMetrics m;
  std::memset(&m, 0, sizeof m);
  // A descriptor that cannot be read gives no Panose bytes.
  QSTryIgnore([&] { PDFontGetMetricsForKey(descendant, QSAtom_Default, &m, sizeof m); });
  unsigned char panose[CJKClassBytes];
  std::memcpy(panose, m.unused, sizeof panose);
  bool given = false;
  for (unsigned char b : panose) given = given || b != 0;
  if (given) {
    style->c.found = (unsigned char)CJKScriptCode(collection);
    std::memcpy(style->c.bytes, panose, sizeof panose);
  } else {
    CJKFontClassify(name, nullptr, collection, &style->c);
  }
  style->serif = !CJKFontIsSans(&style->c);
}

FSFontID FindUsed(const char *name, QSUns32 clientFlags) {
  if (!name || !*name) return FSNoFont;
  const FSFontID id = FSfindfont(name, nullptr);
  if (id != FSNoFont && !PDFontServerClientAcquire(id, clientFlags, FSNoFont, nullptr, nullptr)) return FSNoFont;
  return id;
}

// The installed font standing for the descendant, its vertical face and the
// collection's fallback font go into the record; false when none stands.
bool SystemFont(PDFont descendant, const char *name, Style *style, PDFontCompositeRec *composite) {
  DescendantStyle(descendant, name, style);
  char chosen[CJKFontNameMax];
  if (CJKFontChoose(chosen, sizeof chosen, &style->c) < 0) return false;
  // Without blanks.
  char *to = chosen;
  for (const char *from = chosen; *from; ++from)
    if (*from != ' ') *to++ = *from;
  *to = 0;
  const FSFontID id = FSfindfont(chosen, nullptr);
  if (id == FSNoFont) return false;
  const bool cid = (FSGetFontType(id) & FSServerCID) != 0;
  if (!PDFontServerClientAcquire(id,
                                 cid ? PDFontClientEquivalent | PDFontClientKnown | PDFontClientSubstitute
                                     : PDFontClientWhole | PDFontClientKnown,
                                 FSNoFont, nullptr, nullptr))
    return false;
  composite->fonts[PDCompositeDescendant] = id;
  if (cid) return true;
  char vertical[CJKFontNameMax + 1];
  CJKVerticalName(chosen, vertical, sizeof vertical);
  composite->fonts[PDCompositeVertical] = FindUsed(vertical, PDFontClientKnown);
  const QSAtom collection = PDFontGetCharCollection(descendant);
  const QSBool gothic = CJKFontIsSans(&style->c);
  FSFontID fallback = FindUsed(CJKDefaultFontName(collection, gothic), PDFontClientKnown);
  if (fallback == FSNoFont) fallback = FindUsed(CJKDefaultPSName(collection, gothic), PDFontClientKnown);
  composite->fonts[PDCompositeFallback] = fallback;
  return true;
}

}  // namespace

extern "C" QSBool PDFontMatchComposite(PDFont type0, PDFont descendant, QSUns32 *flags, PDFontCompositeRec *composite) {
  std::memset(composite, 0, sizeof *composite);
  for (FSFontID &id : composite->fonts) id = FSNoFont;
  if (!descendant) return 0;
  char name[kNameMax + 1];
  PDFontGetName(descendant, name, sizeof name);
  FSFontID id = FSfindfont(name, nullptr);
  if (id != FSNoFont) {
    *flags |= PDFontClientKnown;
    PDFontServerClientAcquire(id, PDFontClientKnown, FSNoFont, nullptr, nullptr);
  } else if (PDFontIsEmbedded(descendant)) {
    id = PDFontDefineEmbedded(type0, name, FSServerCID | FSServerOfThisSystem);
    if (id != FSNoFont) {
      *flags |= PDFontClientEmbedded;
      PDFontServerClientAcquire(id, PDFontClientEmbedded, FSNoFont, nullptr, nullptr);
    }
  }
  if (id != FSNoFont) {
    composite->fonts[PDCompositeDescendant] = id;
  } else {
    // A system font for the descendant's style.
    Style style;
    if (!SystemFont(descendant, name, &style, composite)) return 0;
    const char *suffix = "";
    const FSFontID system = composite->fonts[PDCompositeDescendant];
    const bool roman = PDFontCMapNeedsConversion(type0) != 0;
    if (!(FSGetFontType(system) & FSServerCID))
      suffix = "Host";
    else if (roman)
      suffix = "CID";
    if (roman) {
      *flags |= PDFontClientHasRoman;
      std::snprintf(composite->romanName, sizeof composite->romanName, "%.77s-Roman", name);
      bool held = false;
      const FSFontID r = MatchRoman(type0, composite->romanName, style.serif, &held);
      // The record holds a use of each of its fonts.
      if (r != FSNoFont && !held) PDFontServerClientAcquire(r, PDFontClientKnown, FSNoFont, nullptr, nullptr);
      composite->fonts[PDCompositeRoman] = r;
    }
    // A CID font shown straight from the Encoding's CIDs needs no second map.
    if (*suffix) {
      char cmapName[128];
      const QSInt32 n = PDFontMakeCIDFontName(type0, suffix, cmapName, sizeof cmapName);
      PDCMap cmap = nullptr;
      const QSErrorCode err =
          n < (QSInt32)sizeof cmapName ? QSTry([&] { cmap = PDCMapAcquire(cmapName); }) : QSErrBadParm;
      if (!KeepCMap(composite, err, cmap, &composite->collectionCMap)) return 0;
    }
  }

  // The Type0 font's own Encoding.
  const LymObj encoding = LymDictGetValue(type0->dict, QSAtom_Encoding);
  PDCMap cmap = nullptr;
  const QSErrorCode err = QSTry([&] { cmap = PDCMapFromLymObj(encoding); });
  return KeepCMap(composite, err, cmap, &composite->encodingCMap) ? 1 : 0;
}

extern "C" FSFontID PDFontMatchRoman(PDFont font, const char *name, QSBool serif) {
  bool held = false;
  return MatchRoman(font, name, serif, &held);
}
