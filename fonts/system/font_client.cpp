// Client data of font-server fonts: what the document-font layer keeps on
// each font it uses, counted by its users.
#include "pd_fontsys.h"

#include <cstring>

#include "qs_mem.h"

namespace {

void ReleaseCMap(PDCMap cmap) {
  if (!cmap) return;
  PDCodeMap map = PDCMapAsCodeMap(cmap);
  if (map && map->procs && map->procs->Release) map->procs->Release(map);
}

}  // namespace

extern "C" PDFontServerClient *PDFontServerClientOf(FSFontID id) {
  return id == FSNoFont ? nullptr : static_cast<PDFontServerClient *>(FSGetClientData(id));
}

// A font that already has client data only gains a use here: flags, baseID, widths and composite
// are then ignored, so the first caller decides what the record holds. Null means no font or no
// memory, and nothing is attached then.
extern "C" PDFontServerClient *PDFontServerClientAcquire(FSFontID id, QSUns32 flags, FSFontID baseID,
                                                         const QSInt16 *widths, const PDFontCompositeRec *composite) {
  if (id == FSNoFont) return nullptr;
  if (PDFontServerClient *c = PDFontServerClientOf(id)) {
    ++c->useCount;
    return c;
  }
  auto *c = static_cast<PDFontServerClient *>(QSMemCalloc(1, sizeof(PDFontServerClient)));
  if (!c) return nullptr;
  c->useCount = 1;
  c->flags = flags;
  c->baseID = baseID;
  if (widths) {
    c->widths = static_cast<QSInt16 *>(QSMemAlloc(256 * sizeof(QSInt16)));
    if (!c->widths) {
      QSMemFree(c);
      return nullptr;
    }
    std::memcpy(c->widths, widths, 256 * sizeof(QSInt16));
  }
  if (composite) {
    c->composite = static_cast<PDFontCompositeRec *>(QSMemCalloc(1, sizeof(PDFontCompositeRec)));
    if (!c->composite) {
      QSMemFree(c->widths);
      QSMemFree(c);
      return nullptr;
    }
    for (int i = 0; i < 4; ++i) c->composite->fonts[i] = composite->fonts[i];
    // The CMap pointers are taken over without a new use of their own; the last release of this
    // record gives them up.
    if (composite->encodingCMap) {
      c->composite->encodingCMap = composite->encodingCMap;
      c->composite->collectionCMap = composite->collectionCMap;
    }
    c->composite->glyphOfCID = composite->glyphOfCID;
    c->composite->glyphCount = composite->glyphCount;
    c->composite->toUnicode = composite->toUnicode;
    if (flags & PDFontClientHasRoman) {
      std::memcpy(c->composite->romanName, composite->romanName, sizeof c->composite->romanName);
      c->composite->romanName[sizeof c->composite->romanName - 1] = 0;
    }
  }
  FSSetClientData(id, c);
  return c;
}

// Returns the uses left, 0 once the memory is gone, or -1 for null. After 0 the font still points
// at the freed record, so unless the font itself is gone the caller must clear it with
// FSSetClientData, as the loop over the parts does.
extern "C" QSInt32 PDFontServerClientRelease(PDFontServerClient *client, QSBool force) {
  if (!client) return -1;
  if (--client->useCount > 0 && !force) return client->useCount;
  QSMemFree(client->widths);
  if (PDFontCompositeRec *rec = client->composite) {
    ReleaseCMap(rec->encodingCMap);
    for (int i = 0; i < 4; ++i) {
      const FSFontID id = rec->fonts[i];
      // Looked up afresh on each pass: if two entries name one font and the first release frees
      // its data, the pointer is cleared and the second pass finds null. The test against client
      // keeps a record that lists its own font from releasing itself.
      PDFontServerClient *part = PDFontServerClientOf(id);
      // A font may stand in two entries; its client data goes once.
      if (!part || part == client) continue;
      if (PDFontServerClientRelease(part, force) > 0) continue;
      FSSetClientData(id, nullptr);
      if (i == PDCompositeRoman && rec->romanName[0]) FSundefinefont(rec->romanName);
    }
    ReleaseCMap(rec->collectionCMap);
    ReleaseCMap(rec->toUnicode);
    QSMemFree(rec->glyphOfCID);
    QSMemFree(rec);
  }
  QSMemFree(client);
  return 0;
}
