// Annotations, bookmarks and text selections of the model as automation
// objects: colours as Windows colour values, rectangles in whole units,
// dates as time objects.
#include <cstring>

#include "auto_priv.h"
#include "auto_server.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qv_app.h"

namespace {

using autopriv::Guarded;

// The viewer document of a viewer-document object, or none.
QVDoc ViewerDocOf(CFwAutoTarget *object) {
  // A null object and one of another class both end as no document, since dynamic_cast gives null
  // for each.
  auto *qv = dynamic_cast<CQuilQVDoc *>(object);
  return qv ? qv->Doc() : nullptr;
}

// Stops at the first zero byte or at size, whichever comes first, so a completely filled buffer
// without a terminator is not read past its end.
std::string Text(const char *buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }

}  // namespace

/* ---- CQuilPDAnnot ---- */

bool CQuilPDAnnot::IsValid() {
  // The outcome of the boundary is dropped, so a call that does not complete leaves the starting
  // value as the answer, here false.
  bool valid = false;
  (void)QSBoundary([&] { valid = PDAnnotIsValid(annot_) != 0; });
  return valid;
}

std::string CQuilPDAnnot::GetSubtype() {
  std::string name;
  (void)QSBoundary([&] {
    // The text is copied while still inside the boundary; a null text leaves the name empty.
    if (const char *text = QSAtomGetString(PDAnnotGetSubtype(annot_))) name = text;
  });
  return name;
}

bool CQuilPDAnnot::IsEqual(CFwAutoTarget *annot) {
  auto *other = dynamic_cast<CQuilPDAnnot *>(annot);
  bool equal = false;
  // The order of the tests matters: other is checked before the call uses it, and equal is read
  // only once the guarded call has succeeded.
  return other && Guarded([&] { equal = PDAnnotEqual(annot_, other->annot_) != 0; }) && equal;
}

int32_t CQuilPDAnnot::GetColor() {
  const AutoHostProcs *host = AutoGetHostProcs();
  QVColor color{};
  bool got = false;
  // 0 is also black as a Windows colour value, so a caller cannot tell black from a missing host,
  // a failed call or an annotation without a colour.
  if (!host || !host->colorToRef || !Guarded([&] { got = PDAnnotGetColor(annot_, &color) != 0; }) || !got) return 0;
  return static_cast<int32_t>(host->colorToRef(&color));
}

bool CQuilPDAnnot::SetColor(int32_t color) {
  const AutoHostProcs *host = AutoGetHostProcs();
  if (!host || !host->colorFromRef) return false;
  QVColor record{};
  host->colorFromRef(static_cast<uint32_t>(color), &record);
  return Guarded([&] { PDAnnotSetColor(annot_, &record); });
}

std::string CQuilPDAnnot::GetTitle() {
  // The client gets at most 512 bytes, however long the stored title is.
  char title[512] = "";
  (void)QSBoundary([&] { PDAnnotGetTitle(annot_, title, sizeof title); });
  return Text(title, sizeof title);
}

bool CQuilPDAnnot::SetTitle(const char *title) {
  // title must not be null, as strlen reads it. The length counts bytes without the terminator, so
  // "Note" passes 4.
  return Guarded([&] { PDAnnotSetTitle(annot_, title, static_cast<QSInt32>(std::strlen(title))); });
}

std::string CQuilPDAnnot::GetContents() {
  char contents[1024] = "";
  (void)QSBoundary([&] { PDTextAnnotGetContents(annot_, contents, sizeof contents); });
  return Text(contents, sizeof contents);
}

bool CQuilPDAnnot::SetContents(const char *contents) {
  return Guarded([&] { PDTextAnnotSetContents(annot_, contents, static_cast<QSInt32>(std::strlen(contents))); });
}

bool CQuilPDAnnot::IsOpen() {
  bool open = false;
  // A closed note and a failed call both answer false.
  return Guarded([&] { open = PDTextAnnotIsOpen(annot_) != 0; }) && open;
}

bool CQuilPDAnnot::SetOpen(bool open) {
  return Guarded([&] { PDTextAnnotSetOpen(annot_, open ? 1 : 0); });
}

CFwAutoTarget *CQuilPDAnnot::GetRect() {
  QSFixedRect fixed{};
  if (!Guarded([&] { (void)PDAnnotGetRect(annot_, &fixed); })) return nullptr;
  // Created only after the guarded call succeeded, so a failure leaves nothing to free. The new
  // object passes to the caller.
  auto *r = new CQuilRect;
  AutoRectFromFixed(fixed, r);
  return r;
}

bool CQuilPDAnnot::SetRect(CFwAutoTarget *rect) {
  auto *r = dynamic_cast<CQuilRect *>(rect);
  // Refuses null and objects of another class before the annotation is touched.
  if (!r) return false;
  const QSFixedRect fixed = AutoRectToFixed(*r);
  return Guarded([&] { PDAnnotSetRect(annot_, &fixed); });
}

CFwAutoTarget *CQuilPDAnnot::GetDate() {
  QSTimeRec date{};
  if (!Guarded([&] { (void)PDAnnotGetDate(annot_, &date); })) return nullptr;
  auto *t = new CQuilTime;
  t->year = date.year;
  t->month = date.month;
  // The names cross over here: date is the day of the month and day is the weekday, while the
  // record calls them day and dayOfWeek. Milliseconds travel in the field named zero.
  t->date = date.day;
  t->hour = date.hour;
  t->minute = date.minute;
  t->second = date.second;
  t->millisecond = date.zero;
  t->day = date.dayOfWeek;
  return t;
}

// Mirror of GetDate: the two must map the same fields, or a date read and written back would
// change.
bool CQuilPDAnnot::SetDate(CFwAutoTarget *time) {
  auto *t = dynamic_cast<CQuilTime *>(time);
  if (!t) return false;
  QSTimeRec date{};
  date.year = t->year;
  date.month = t->month;
  date.day = t->date;
  date.hour = t->hour;
  date.minute = t->minute;
  date.second = t->second;
  date.zero = t->millisecond;
  date.dayOfWeek = t->day;
  return Guarded([&] { PDAnnotSetDate(annot_, &date); });
}

bool CQuilPDAnnot::Perform(CFwAutoTarget *qvDoc) {
  if (!dynamic_cast<CQuilQVDoc *>(qvDoc)) return false;
  QVDoc doc = ViewerDocOf(qvDoc);
  // The action is fetched and performed under one guard, so a failure in either step gives false.
  return Guarded([&] { QVDocPerformAction(doc, PDLinkAnnotGetAction(annot_)); });
}

FW_BEGIN_DISPATCH_MAP(CQuilPDAnnot, AUTO_DIID_PDANNOT)
FW_DISP_FUNCTION(IsValid)
FW_DISP_FUNCTION(GetSubtype)
FW_DISP_FUNCTION(IsEqual)
FW_DISP_FUNCTION(GetColor)
FW_DISP_FUNCTION(SetColor)
FW_DISP_FUNCTION(GetTitle)
FW_DISP_FUNCTION(SetTitle)
FW_DISP_FUNCTION(GetContents)
FW_DISP_FUNCTION(SetContents)
FW_DISP_FUNCTION(IsOpen)
FW_DISP_FUNCTION(SetOpen)
FW_DISP_FUNCTION(GetRect)
FW_DISP_FUNCTION(SetRect)
FW_DISP_FUNCTION(GetDate)
FW_DISP_FUNCTION(SetDate)
FW_DISP_FUNCTION(Perform)
FW_END_DISPATCH_MAP()

/* ---- CQuilPDBookmark ---- */

CQuilPDBookmark::CQuilPDBookmark() { FwOleLockApp(); }
// Gives back the application lock taken by the constructor, so each living bookmark object
// accounts for one.
CQuilPDBookmark::~CQuilPDBookmark() { FwOleUnlockApp(); }

bool CQuilPDBookmark::GetByTitle(CFwAutoTarget *pdDoc, const char *title) {
  auto *doc = dynamic_cast<CQuilPDDoc *>(pdDoc);
  if (!doc) return false;
  // Dropped before the search, so a failed lookup leaves no earlier bookmark behind. An object of
  // the wrong class returns sooner and keeps the old one.
  bookmark_ = PDBookmark{};
  if (!doc->Doc()) return false;
  PDBookmark found{};
  if (!Guarded([&] {
        found =
            PDBookmarkGetByTitle(PDDocGetBookmarkRoot(doc->Doc()), title, static_cast<QSInt32>(std::strlen(title)), -1);
      }))
    return false;
  bookmark_ = found;
  // The search can complete without finding a usable bookmark, so success is decided by the
  // bookmark itself.
  return IsValid();
}

bool CQuilPDBookmark::Destroy() {
  // Leaves bookmark_ as it is, unlike the text selection's Destroy, so the answer of IsValid
  // afterwards comes from the library.
  return Guarded([&] { PDBookmarkDestroy(bookmark_); });
}

bool CQuilPDBookmark::IsValid() {
  bool valid = false;
  (void)QSBoundary([&] { valid = PDBookmarkIsValid(bookmark_) != 0; });
  return valid;
}

std::string CQuilPDBookmark::GetTitle() {
  char title[256] = "";
  (void)QSBoundary([&] { PDBookmarkGetTitle(bookmark_, title, sizeof title); });
  return Text(title, sizeof title);
}

bool CQuilPDBookmark::SetTitle(const char *title) {
  return Guarded([&] { PDBookmarkSetTitle(bookmark_, title, static_cast<QSInt32>(std::strlen(title))); });
}

bool CQuilPDBookmark::Perform(CFwAutoTarget *qvDoc) {
  if (!dynamic_cast<CQuilQVDoc *>(qvDoc)) return false;
  QVDoc doc = ViewerDocOf(qvDoc);
  return Guarded([&] { QVDocPerformAction(doc, PDBookmarkGetAction(bookmark_)); });
}

FW_BEGIN_DISPATCH_MAP(CQuilPDBookmark, AUTO_DIID_PDBOOKMARK)
FW_DISP_FUNCTION(GetByTitle)
FW_DISP_FUNCTION(Destroy)
FW_DISP_FUNCTION(IsValid)
FW_DISP_FUNCTION(GetTitle)
FW_DISP_FUNCTION(SetTitle)
FW_DISP_FUNCTION(Perform)
FW_END_DISPATCH_MAP()

/* ---- CQuilPDTextSelect ---- */

bool CQuilPDTextSelect::Destroy() {
  // The field and the cached runs are cleared before the selection goes, so a repeated call finds
  // nothing to destroy and still returns true.
  PDTextSelect selection = selection_;
  selection_ = nullptr;
  runs_.clear();
  if (selection) QSBoundaryIgnore([&] { PDTextSelectDestroy(selection); });
  return true;
}

void CQuilPDTextSelect::FillRuns() {
  // Filled on first use, so GetNumText and GetText index the same list. An empty list counts as
  // not yet filled, so a selection without text is enumerated again on each call.
  if (!runs_.empty() || !selection_) return;
  (void)QSBoundary([&] {
    PDTextSelectEnumText(
        selection_,
        [](void *data, PDFont, QSFixed, const PDColorValueRec *, const char *text, QSInt32 length) -> QSBool {
          // The lambda captures nothing, so it can serve as a plain callback, and runs_ arrives
          // through data. A length of zero or less gives an empty run that still takes up an
          // index.
          static_cast<std::vector<std::string> *>(data)->emplace_back(text, length > 0 ? length : 0);
          return 1;
        },
        &runs_);
  });
}

int32_t CQuilPDTextSelect::GetNumText() {
  FillRuns();
  return static_cast<int32_t>(runs_.size());
}

CFwAutoTarget *CQuilPDTextSelect::GetBoundingRect() {
  if (!selection_) return nullptr;
  QSFixedRect fixed{};
  if (!Guarded([&] { PDTextSelectGetBoundingRect(selection_, &fixed); })) return nullptr;
  auto *r = new CQuilRect;
  AutoRectFromFixed(fixed, r);
  return r;
}

int32_t CQuilPDTextSelect::GetPage() {
  // Stays -1 when there is no selection or the call does not complete.
  int32_t page = -1;
  if (selection_) (void)QSBoundary([&] { page = PDTextSelectGetPage(selection_); });
  return page;
}

std::string CQuilPDTextSelect::GetText(int32_t index) {
  FillRuns();
  // Counts from 0: with three runs, 0 to 2 give text, while -1 and 3 give an empty string. The
  // sign is tested first because the cast would turn -1 into a huge number.
  if (index < 0 || static_cast<size_t>(index) >= runs_.size()) return std::string();
  return runs_[static_cast<size_t>(index)];
}

FW_BEGIN_DISPATCH_MAP(CQuilPDTextSelect, AUTO_DIID_PDTEXTSELECT)
FW_DISP_FUNCTION(Destroy)
FW_DISP_FUNCTION(GetNumText)
FW_DISP_FUNCTION(GetBoundingRect)
FW_DISP_FUNCTION(GetPage)
FW_DISP_FUNCTION(GetText)
FW_END_DISPATCH_MAP()
