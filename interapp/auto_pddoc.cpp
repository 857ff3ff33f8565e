// Documents of the model without a viewer window, and their pages: open,
// create, save, close, page changes, information, flags, thumbnails,
// identifiers, text selections, annotations and drawing into a window.
#include <cstdio>
#include <cstring>

#include "auto_priv.h"
#include "auto_server.h"
#include "pd_catalog.h"
#include "pd_doc.h"
#include "pd_insert.h"
#include "pd_misc.h"
#include "pd_page_content.h"
#include "pd_save.h"
#include "pd_thumb.h"
#include "qs_atom.h"
#include "qs_containers.h"
#include "qs_error.h"
#include "qs_fixed.h"
#include "qs_mem.h"
#include "qv_app.h"
#include "qv_ole.h"

namespace {

using autopriv::CanonicalPath;
using autopriv::Guarded;
using autopriv::OwnedPath;

// Wraps model documents and pages as automation objects: each call into the core runs behind a
// raise boundary and comes back as a plain value or a new object. A document object either owns
// what it opened or created, or borrows a document handed to it, and that choice decides how it
// lets go. Pages it hands out stay in its list, so that closing can release them before the
// document; a page that dies earlier takes itself off. Open, Create or Borrow comes first, since
// members that need a document answer failure or empty values without one.
PDDoc SourceOf(CFwAutoTarget *object) {
  auto *source = dynamic_cast<CQuilPDDoc *>(object);
  return source ? source->Doc() : nullptr;
}

// Rounds a 16.16 number to the nearest whole, halves upward: 595.28 gives 595, 612.5 gives 613 and
// -0.5 gives 0. The sum is made in 64 bits because adding the half near the top of the 32-bit
// range would overflow.
int16_t Round16(QSFixed v) { return static_cast<int16_t>((static_cast<int64_t>(v) + 0x8000) >> 16); }

}  // namespace

// Whole units move into the upper 16 bits, so a left of 72 becomes 72 * 65536 = 0x480000.
// AutoRectFromFixed gives the same whole numbers back.
QSFixedRect AutoRectToFixed(const CQuilRect &r) {
  return QSFixedRect{QSIntToFixed(r.left), QSIntToFixed(r.top), QSIntToFixed(r.right), QSIntToFixed(r.bottom)};
}

void AutoRectFromFixed(const QSFixedRect &f, CQuilRect *r) {
  r->left = static_cast<int16_t>(f.left >> 16);
  r->top = static_cast<int16_t>(f.top >> 16);
  r->right = static_cast<int16_t>(f.right >> 16);
  r->bottom = static_cast<int16_t>(f.bottom >> 16);
}

/* ---- CQuilPDDoc ---- */

CQuilPDDoc::CQuilPDDoc() {
  // Matched by FwOleUnlockApp in the destructor, one lock for each living object.
  FwOleLockApp();
  // Without its list the object keeps no pages: AcquirePage answers none.
  (void)QSBoundary([&] { pages_ = QSPtrListNew(10); });
}

// An owned document goes through Close, which detaches the pages itself; the second DetachPages
// serves the borrowed case and finds an empty list otherwise. Page references go back before the
// document's, and the list is destroyed after the pages have left it. A borrowed document gets
// PDDocRelease, the counterpart of the PDDocAcquire in Borrow.
CQuilPDDoc::~CQuilPDDoc() {
  if (doc_ && !borrowed_) (void)Close();
  DetachPages();
  if (doc_ && borrowed_) QSBoundaryIgnore([&] { PDDocRelease(doc_); });
  if (pages_) QSPtrListDestroy(static_cast<QSPtrList>(pages_));
  FwOleUnlockApp();
}

// Binds the object to a document opened elsewhere and holds a reference to it until the
// destructor. An object that already has a document stays as it is. A null document or a failed
// acquire leaves the object empty with borrowed_ false, so there is nothing to release later.
void CQuilPDDoc::Borrow(PDDoc doc) {
  if (doc_) return;
  if (doc && !Guarded([&] { PDDocAcquire(doc); })) doc = nullptr;
  doc_ = doc;
  borrowed_ = doc != nullptr;
}

// Clients may still hold page objects when the document goes, so the pages are emptied here and
// not deleted; their members then answer as pages without a document.
void CQuilPDDoc::DetachPages() {
  auto *list = static_cast<QSPtrList>(pages_);
  if (!list) return;
  while (QSPtrListCount(list) > 0) {
    auto *page = static_cast<CQuilPDPage *>(QSPtrListGet(list, 0));
    // Taking entry 0 off before the call keeps the loop moving toward a count of zero. Detach also
    // clears the page's owner, so its destructor will not come back to ForgetPage.
    QSPtrListRemoveAt(list, 0);
    page->Detach();
  }
}

// Called from the page's destructor. If the entry stayed, a later DetachPages would call into a
// destroyed object. A page that is not in the list is ignored.
void CQuilPDDoc::ForgetPage(CQuilPDPage *page) {
  auto *list = static_cast<QSPtrList>(pages_);
  if (!list) return;
  const QSInt32 at = QSPtrListIndexOf(list, page);
  if (at >= 0) QSPtrListRemoveAt(list, at);
}

bool CQuilPDDoc::Open(const char *path) {
  char canonical[260];
  // An object holds one document at a time: a second Open fails instead of dropping the first
  // document unclosed. Without a host routine the path may have at most 259 characters, as the
  // buffer also holds the terminator.
  if (doc_ || !CanonicalPath(path, canonical)) return false;
  OwnedPath name(canonical);
  if (!name.path) return false;
  PDDoc doc = nullptr;
  if (!Guarded([&] { doc = PDDocOpen(name.path, QSGetDefaultFileSys(), nullptr, 1); }) || !doc) return false;
  doc_ = doc;
  borrowed_ = false;
  return true;
}

// Refuses a borrowed document, which is another holder's to close. Pages are detached before the
// core closes the document, and stay detached even if that close raises; doc_ is then kept, so
// that the destructor can try once more.
bool CQuilPDDoc::Close() {
  if (!doc_ || borrowed_) return false;
  DetachPages();
  if (!Guarded([&] { PDDocClose(doc_); })) return false;
  doc_ = nullptr;
  return true;
}

bool CQuilPDDoc::InsertPages(int32_t insertAfter, CFwAutoTarget *sourceDoc, int32_t startPage, int32_t numPages,
                             bool insertFlags) {
  // Null both for an object of another class and for a document object that holds nothing, so
  // either one fails before the core is entered.
  PDDoc source = SourceOf(sourceDoc);
  if (!doc_ || !source) return false;
  return Guarded(
      [&] { PDDocInsertPages(doc_, insertAfter, source, startPage, numPages, insertFlags ? 1 : 0, nullptr, nullptr); });
}

bool CQuilPDDoc::ReplacePages(int32_t startPage, CFwAutoTarget *sourceDoc, int32_t sourceStartPage, int32_t numPages,
                              bool mergeFlags) {
  PDDoc source = SourceOf(sourceDoc);
  if (!doc_ || !source) return false;
  return Guarded([&] {
    PDDocReplacePages(doc_, startPage, source, sourceStartPage, numPages, mergeFlags ? 1 : 0, nullptr, nullptr);
  });
}

bool CQuilPDDoc::DeletePages(int32_t firstPage, int32_t lastPage) {
  return doc_ && Guarded([&] { PDDocDeletePages(doc_, firstPage, lastPage, nullptr, nullptr); });
}

// 0 means that there is no document, -1 that the core raised while counting.
int32_t CQuilPDDoc::GetNumPages() {
  if (!doc_) return 0;
  int32_t n = -1;
  if (!Guarded([&] { n = PDDocGetNumPages(doc_); })) return -1;
  return n;
}

bool CQuilPDDoc::Create() {
  if (doc_) return false;
  PDDoc doc = nullptr;
  if (!Guarded([&] { doc = PDDocCreate(); }) || !doc) return false;
  doc_ = doc;
  // The creator owns the new document, so Close or the destructor will close it.
  borrowed_ = false;
  return true;
}

// No value at all means no document; an empty text covers a raise as well as a key without a
// value. Texts are limited to 511 characters by the buffer, whose last byte is forced to zero.
std::optional<std::string> CQuilPDDoc::GetInfo(const char *key) {
  if (!doc_) return std::nullopt;
  char value[512] = "";
  QSInt32 n = 0;
  if (!Guarded([&] { n = PDDocGetInfo(doc_, key, value, sizeof value); })) return std::string();
  value[sizeof value - 1] = 0;
  return n > 0 ? std::string(value) : std::string();
}

bool CQuilPDDoc::SetInfo(const char *key, const char *value) {
  // The length comes from strlen, so the value must be a terminated string and is taken up to its
  // first zero byte.
  return doc_ && Guarded([&] { PDDocSetInfo(doc_, key, value, static_cast<QSInt32>(std::strlen(value))); });
}

bool CQuilPDDoc::DeleteThumbs(int32_t firstPage, int32_t lastPage) {
  return doc_ && Guarded([&] { PDDocDeleteThumbs(doc_, firstPage, lastPage, nullptr, nullptr); });
}

// Members 11 to 14, 18 to 21 and 24 on an object without a document answer
// false, 0 or the empty text: the model is not asked about no document.
bool CQuilPDDoc::MovePage(int32_t moveAfterPage, int32_t pageToMove) {
  return doc_ && Guarded([&] { PDDocMovePage(doc_, moveAfterPage, pageToMove); });
}

std::string CQuilPDDoc::GetFileName() {
  char name[256] = "";
  // A raise is swallowed: the buffer began empty and its last byte is set to zero below, so the
  // text is terminated whatever happened.
  if (doc_) (void)QSBoundary([&] { PDDocGetFileName(doc_, name, sizeof name); });
  name[sizeof name - 1] = 0;
  return name;
}

// A mode of 0 also stands for no document and for a raise.
int32_t CQuilPDDoc::GetPageMode() {
  int32_t mode = 0;
  if (doc_) (void)QSBoundary([&] { mode = static_cast<int32_t>(PDDocGetPageMode(doc_)); });
  return mode;
}

bool CQuilPDDoc::SetPageMode(int32_t mode) {
  return doc_ && Guarded([&] { PDDocSetPageMode(doc_, static_cast<PDPageMode>(mode)); });
}

// Fills 256 RGB triples, 768 bytes, in three runs: a 6 by 6 by 6 colour cube at 0 to 215, ten
// greys at 216 to 225 and white at 226 to 255. A cube colour sits at 36r + 6g + b, so r 1, g 2, b
// 3 is entry 51 with the bytes 51, 102, 153.
void CQuilPDDoc::ThumbPalette(uint8_t out[768]) {
  int i = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b, ++i) {
        // Steps of 51 split 0 to 255 into six levels, the last being 5 * 51 = 255.
        out[3 * i] = static_cast<uint8_t>(51 * r);
        out[3 * i + 1] = static_cast<uint8_t>(51 * g);
        out[3 * i + 2] = static_cast<uint8_t>(51 * b);
      }
  // The multiples of 17 that the cube lacks; greys such as 51 and 102 are already there with r, g
  // and b equal.
  for (int grey : {17, 34, 68, 85, 119, 136, 170, 187, 221, 238}) {
    out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = static_cast<uint8_t>(grey);
    ++i;
  }
  for (; i < 256; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = 255;
}

bool CQuilPDDoc::CreateThumbs(int32_t firstPage, int32_t lastPage) {
  if (!doc_) return false;
  auto *palette = static_cast<uint8_t *>(QSMemAlloc(768));
  if (!palette) return false;
  ThumbPalette(palette);
  // Guarded returns after a raise too, so the palette is freed below on both outcomes.
  const bool made = Guarded([&] {
    PDDocCreateThumbs(doc_, firstPage, lastPage, nullptr, nullptr, QSAtomFromString("DeviceRGB"), 8, 255, palette,
                      nullptr, nullptr, nullptr, nullptr);
  });
  QSMemFree(palette);
  return made;
}

CFwAutoTarget *CQuilPDDoc::CreateTextSelect(int32_t page, CFwAutoTarget *rect) {
  auto *r = dynamic_cast<CQuilRect *>(rect);
  if (!r || !doc_) return nullptr;
  const QSFixedRect fixed = AutoRectToFixed(*r);
  PDTextSelect selection = nullptr;
  if (!Guarded([&] { selection = PDDocCreateTextSelect(doc_, page, &fixed); })) return nullptr;
  return new CQuilPDTextSelect(selection);
}

// The new page object holds the acquired page and points back to this document, which must list it
// to be able to detach it on Close. Without a list no page is given out, since nothing could empty
// it later.
CFwAutoTarget *CQuilPDDoc::AcquirePage(int32_t page) {
  auto *list = static_cast<QSPtrList>(pages_);
  if (!doc_ || page < 0 || !list) return nullptr;
  PDPage pd = nullptr;
  if (!Guarded([&] { pd = PDDocAcquirePage(doc_, page); }) || !pd) return nullptr;
  auto *object = new CQuilPDPage(this, pd);
  if (!Guarded([&] { QSPtrListInsert(list, 0, object); })) {
    // Detach gives the page reference back and clears the owner, so the destructor run by the
    // release neither releases the page again nor looks for it in the list.
    object->Detach();
    object->ExternalRelease();
    return nullptr;
  }
  return object;
}

// Writes each byte as two lower-case characters, so 16 bytes give 32. The width of two pads with a
// space: 0xA7 becomes "a7" and 0x0A becomes " a".
std::string CQuilPDDoc::FormatId(const uint8_t *bytes, size_t count) {
  std::string text;
  char two[8];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(two, sizeof two, "%2x", bytes[i]);
    text += two;
  }
  return text;
}

std::string CQuilPDDoc::Id(int32_t element) {
  if (!doc_) return std::string();
  uint8_t id[32];
  QSInt32 n = 0;
  if (!Guarded([&] { n = PDDocGetID(doc_, element, id, sizeof id); })) return std::string();
  // The count is held to 0 to 32, so FormatId reads no further than the buffer even if the core
  // reports a longer identifier.
  if (n < 0) n = 0;
  if (n > static_cast<QSInt32>(sizeof id)) n = sizeof id;
  return FormatId(id, static_cast<size_t>(n));
}

// A PDF's file identifier is a pair: element 0 stays with the file from its creation, element 1
// changes as it is saved.
std::string CQuilPDDoc::GetInstanceID() { return Id(1); }
std::string CQuilPDDoc::GetPermanentID() { return Id(0); }

int32_t CQuilPDDoc::GetFlags() {
  int32_t flags = 0;
  if (doc_) (void)QSBoundary([&] { flags = static_cast<int32_t>(PDDocGetFlags(doc_)); });
  return flags;
}

bool CQuilPDDoc::SetFlags(int32_t flags) {
  return doc_ && Guarded([&] { PDDocSetFlags(doc_, static_cast<PDDocFlags>(flags)); });
}

bool CQuilPDDoc::ClearFlags(int32_t flags) {
  return doc_ && Guarded([&] { PDDocClearFlags(doc_, static_cast<PDDocFlags>(flags)); });
}

CFwAutoTarget *CQuilPDDoc::OpenQVDoc(const char *title) {
  if (!doc_) return nullptr;
  auto *object = new CQuilQVDoc;
  // The viewer document takes a reference of its own: this object still
  // closes (or lends) the one it holds.
  PDDoc doc = doc_;
  QVDoc shown = nullptr;
  if (!Guarded([&] {
        PDDocAcquire(doc);
        // If the open raises, this gives back the reference just taken. It is dismissed before the
        // null test, so that a null result closes the reference once and not twice; after success
        // the viewer document keeps it.
        auto drop = QSOnRaise([&] { PDDocClose(doc); });
        shown = QVDocOpenFromPDDoc(doc, title && *title ? title : nullptr);
        drop.Dismiss();
        if (!shown) PDDocClose(doc);
      }) ||
      !shown) {
    // The wrapper was made before the open and has no document bound yet, so dropping it leaves
    // the viewer untouched.
    object->ExternalRelease();
    return nullptr;
  }
  object->Bind(shown);
  return object;
}

// Takes the path as given, without the canonical form that Open asks for. The document stays open
// and bound whether or not the save succeeds.
bool CQuilPDDoc::Save(int16_t saveFlags, const char *path) {
  if (!doc_) return false;
  OwnedPath name(path);
  if (!name.path) return false;
  return Guarded([&] {
    // Going through uint16_t stops sign extension: a client's -32768 arrives as 0x8000 and not as
    // 0xFFFF8000.
    PDDocCallSave(doc_, static_cast<PDSaveFlags>(static_cast<uint16_t>(saveFlags)), name.path, nullptr, nullptr,
                  nullptr);
  });
}

bool CQuilPDDoc::SetOpenInfo(int32_t, int16_t, const char *) {
  (void)QVOleReturnTrue18(nullptr, nullptr, nullptr, nullptr);
  return true;
}

// The positions agree with the member numbers used above MovePage: it is entry 11, and ClearFlags
// is entry 24. Reordering the entries would break that agreement.
FW_BEGIN_DISPATCH_MAP(CQuilPDDoc, AUTO_DIID_PDDOC)
FW_DISP_FUNCTION(Open)
FW_DISP_FUNCTION(Close)
FW_DISP_FUNCTION(InsertPages)
FW_DISP_FUNCTION(ReplacePages)
FW_DISP_FUNCTION(DeletePages)
FW_DISP_FUNCTION(GetNumPages)
FW_DISP_FUNCTION(Create)
FW_DISP_FUNCTION(GetInfo)
FW_DISP_FUNCTION(SetInfo)
FW_DISP_FUNCTION(DeleteThumbs)
FW_DISP_FUNCTION(MovePage)
FW_DISP_FUNCTION(GetFileName)
FW_DISP_FUNCTION(GetPageMode)
FW_DISP_FUNCTION(SetPageMode)
FW_DISP_FUNCTION(CreateThumbs)
FW_DISP_FUNCTION(CreateTextSelect)
FW_DISP_FUNCTION(AcquirePage)
FW_DISP_FUNCTION(GetInstanceID)
FW_DISP_FUNCTION(GetPermanentID)
FW_DISP_FUNCTION(GetFlags)
FW_DISP_FUNCTION(SetFlags)
FW_DISP_FUNCTION(OpenQVDoc)
FW_DISP_FUNCTION(Save)
FW_DISP_FUNCTION(ClearFlags)
FW_DISP_FUNCTION(SetOpenInfo)
FW_END_DISPATCH_MAP()

/* ---- CQuilPDPage ---- */

CQuilPDPage::~CQuilPDPage() {
  // A page without an owner came from a page view, which passes none, and is not released here. A
  // detached page has neither field set, so its reference is not given back twice.
  if (page_ && owner_) {
    PDPage page = page_;
    QSBoundaryIgnore([&] { PDPageRelease(page); });
    owner_->ForgetPage(this);
  }
}

// Run by the owning document when it closes or dies, and by AcquirePage when listing fails. It
// leaves the list alone, which the caller handles. With page_ null, the members fail from then on
// without entering the core.
void CQuilPDPage::Detach() {
  if (page_ && owner_) {
    PDPage page = page_;
    QSBoundaryIgnore([&] { PDPageRelease(page); });
  }
  page_ = nullptr;
  owner_ = nullptr;
}

CFwAutoTarget *CQuilPDPage::GetSize() {
  if (!page_) return nullptr;
  QSFixed w = 0, h = 0;
  if (!Guarded([&] { PDPageGetSize(page_, &w, &h); })) return nullptr;
  auto *p = new CQuilPoint;
  p->x = Round16(w);
  p->y = Round16(h);
  return p;
}

CFwAutoTarget *CQuilPDPage::GetAnnot(int32_t index) {
  if (!page_) return nullptr;
  PDAnnot annot{};
  if (!Guarded([&] { annot = PDPageGetAnnot(page_, index); })) return nullptr;
  return new CQuilPDAnnot(annot);
}

CFwAutoTarget *CQuilPDPage::AddNewAnnot(int32_t index, const char *subtype, CFwAutoTarget *rect) {
  auto *r = dynamic_cast<CQuilRect *>(rect);
  if (!page_ || !r) return nullptr;
  const QSFixedRect fixed = AutoRectToFixed(*r);
  PDAnnot annot{};
  if (!Guarded([&] { annot = PDPageAddNewAnnot(page_, index, QSAtomFromString(subtype), &fixed); })) return nullptr;
  return new CQuilPDAnnot(annot);
}

bool CQuilPDPage::AddAnnot(int32_t index, CFwAutoTarget *annot) {
  auto *a = dynamic_cast<CQuilPDAnnot *>(annot);
  return page_ && a && Guarded([&] { PDPageAddAnnot(page_, index, a->Annot()); });
}

bool CQuilPDPage::RemoveAnnot(int32_t index) {
  return page_ && Guarded([&] { PDPageRemoveAnnot(page_, index); });
}

// -1 means no page or a raise in the core; an argument that is not an annotation object answers 0.
int32_t CQuilPDPage::GetAnnotIndex(CFwAutoTarget *annot) {
  if (!page_) return -1;
  auto *a = dynamic_cast<CQuilPDAnnot *>(annot);
  if (!a) return 0;
  int32_t index = -1;
  (void)QSBoundary([&] { index = PDPageGetAnnotIndex(page_, a->Annot()); });
  return index;
}

int32_t CQuilPDPage::GetNumAnnots() {
  int32_t n = -1;
  if (page_) (void)QSBoundary([&] { n = PDPageGetNumAnnots(page_); });
  return n;
}

// Shared by both hilite members; words picks whether the core counts words or works on the page
// hilite form. A list that is of another class, unreadable or empty gives null before the core is
// called.
CFwAutoTarget *CQuilPDPage::Hilite(CFwAutoTarget *hiliteList, bool words) {
  auto *list = dynamic_cast<CQuilHiliteList *>(hiliteList);
  std::vector<CQuilHiliteList::Pair> pairs;
  if (!page_ || !list || !list->Pairs(&pairs) || pairs.empty()) return nullptr;
  std::vector<QSUns16> flat;
  // The core takes offset and length in turn: the pairs (5, 3) and (20, 4) become 5, 3, 20, 4,
  // with a count of 2 because pairs are counted, not numbers.
  for (const auto &p : pairs) {
    flat.push_back(static_cast<QSUns16>(p.offset));
    flat.push_back(static_cast<QSUns16>(p.length));
  }
  PDTextSelect selection = nullptr;
  const auto count = static_cast<QSInt32>(pairs.size());
  if (!Guarded([&] {
        selection = words ? PDTextSelectCreateWordHilite(page_, flat.data(), count)
                          : PDTextSelectCreatePageHilite(page_, flat.data(), count);
      }))
    return nullptr;
  return new CQuilPDTextSelect(selection);
}

CFwAutoTarget *CQuilPDPage::CreatePageHilite(CFwAutoTarget *hiliteList) { return Hilite(hiliteList, false); }
CFwAutoTarget *CQuilPDPage::CreateWordHilite(CFwAutoTarget *hiliteList) { return Hilite(hiliteList, true); }

// Makes a new borrowing object at each call, so its Close refuses and releasing it leaves the
// document open for its other holders.
CFwAutoTarget *CQuilPDPage::GetDoc() {
  if (!page_) return nullptr;
  PDDoc doc = nullptr;
  if (!Guarded([&] { doc = PDPageGetDoc(page_); }) || !doc) return nullptr;
  auto *object = new CQuilPDDoc;
  object->Borrow(doc);
  return object;
}

int32_t CQuilPDPage::GetNumber() {
  int32_t n = -1;
  if (page_) (void)QSBoundary([&] { n = PDPageGetNumber(page_); });
  return n;
}

bool CQuilPDPage::Draw(int16_t, int16_t, int16_t, int16_t, int16_t) { return false; }

int16_t CQuilPDPage::GetRotate() {
  int16_t r = -1;
  if (page_) (void)QSBoundary([&] { r = static_cast<int16_t>(PDPageGetRotate(page_)); });
  return r;
}

bool CQuilPDPage::SetRotate(int16_t rotation) {
  return page_ && Guarded([&] { PDPageSetRotate(page_, rotation); });
}

// Draws through the host, which supplies the device context. Every early return comes before the
// host has handed one out, so there is nothing to end on those paths.
bool CQuilPDPage::DrawEx(int32_t window, int32_t deviceContext, CFwAutoTarget *updateRect, int16_t x, int16_t y,
                         int16_t zoom) {
  if (!page_) return false;
  CQuilRect *update = nullptr;
  // No rectangle means no clipping to an update area; an object of another class is an error, not
  // the same as none.
  if (updateRect) {
    update = dynamic_cast<CQuilRect *>(updateRect);
    if (!update) return false;
  }
  const AutoHostProcs *host = AutoGetHostProcs();
  if (!host || !host->beginWindowDraw) return false;
  // Handles cross as 32-bit numbers.
  void *hwnd = reinterpret_cast<void *>(static_cast<intptr_t>(window));
  // Widening through intptr_t extends the sign, which is how 64-bit Windows expects a 32-bit
  // handle to be restored.
  void *given = reinterpret_cast<void *>(static_cast<intptr_t>(deviceContext));
  void *dc = host->beginWindowDraw(hwnd, given, x, y);
  if (!dc) return false;
  QSInt32 remainder = 0;
  const QSFixed scale = QSFixedDivByShort(zoom, 100, &remainder);
  const bool drawn = Guarded([&] {
    QSFixedMatrix m{};
    PDPageGetFlippedMatrix(page_, &m);
    // All six entries take the same factor, the offsets h and v too, so the page's origin moves in
    // step with its content.
    m.a = QSFixedMultiply(m.a, scale);
    m.b = QSFixedMultiply(m.b, scale);
    m.c = QSFixedMultiply(m.c, scale);
    m.d = QSFixedMultiply(m.d, scale);
    m.h = QSFixedMultiply(m.h, scale);
    m.v = QSFixedMultiply(m.v, scale);
    QSFixedRect fixed{};
    if (update) fixed = AutoRectToFixed(*update);
    PDPageDrawContentsToWindow(page_, hwnd, dc, 0, &m, update ? &fixed : nullptr, nullptr, nullptr);
  });
  // Reached after a raise as well, since Guarded catches it, so a begun drawing is ended either
  // way.
  if (host->endWindowDraw) host->endWindowDraw(hwnd, given, dc);
  return drawn;
}

FW_BEGIN_DISPATCH_MAP(CQuilPDPage, AUTO_DIID_PDPAGE)
FW_DISP_FUNCTION(GetSize)
FW_DISP_FUNCTION(GetAnnot)
FW_DISP_FUNCTION(AddNewAnnot)
FW_DISP_FUNCTION(AddAnnot)
FW_DISP_FUNCTION(RemoveAnnot)
FW_DISP_FUNCTION(GetAnnotIndex)
FW_DISP_FUNCTION(GetNumAnnots)
FW_DISP_FUNCTION(CreatePageHilite)
FW_DISP_FUNCTION(CreateWordHilite)
FW_DISP_FUNCTION(GetDoc)
FW_DISP_FUNCTION(GetNumber)
FW_DISP_FUNCTION(Draw)
FW_DISP_FUNCTION(GetRotate)
FW_DISP_FUNCTION(SetRotate)
FW_DISP_FUNCTION(DrawEx)
FW_END_DISPATCH_MAP()
