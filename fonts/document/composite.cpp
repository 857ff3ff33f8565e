// Composite font matching: the font-server fonts and CMaps through which a
// Type0 font whose name the font server does not know is shown, and the
// Roman companion fitted to a composite font's widths.
#include "pd_fontsys.h"

#include <cstring>

#include "docfont_priv.h"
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

// Drops the use a failed match took of the font's client data.
void LetGo(FSFontID id) {
  PDFontServerClient *c = PDFontServerClientOf(id);
  if (c && PDFontServerClientRelease(c, 0) == 0) FSSetClientData(id, nullptr);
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
  // A system font standing for the descendant's style comes from the
  // installed-font list, which this build does not keep: no match then.
  if (id == FSNoFont) return 0;
  composite->fonts[PDCompositeDescendant] = id;

  // The Type0 font's own Encoding.
  const LymObj encoding = LymDictGetValue(type0->dict, QSAtom_Encoding);
  PDCMap cmap = nullptr;
  const QSErrorCode err = QSTry([&] { cmap = PDCMapFromLymObj(encoding); });
  if (err == QSErrFileNotYet) {
    LetGo(id);
    QSRaiseNoReturn(err);
  }
  if (err || !cmap) {
    LetGo(id);
    composite->fonts[PDCompositeDescendant] = FSNoFont;
    ReleaseCMap(composite->collectionCMap);
    composite->collectionCMap = nullptr;
    return 0;
  }
  composite->encodingCMap = cmap;
  return 1;
}

extern "C" FSFontID PDFontMatchRoman(PDFont font, const char *name, QSBool serif) {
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
  PDFontServerClientAcquire(id, PDFontClientSubstitute, FSNoFont, gRomanRequest.widths, nullptr);
  return id;
}
