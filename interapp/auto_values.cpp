// The value classes: rectangles, times, points and matrices as properties,
// and the highlight list.
#include "auto_server.h"
#include "qs_containers.h"
#include "qs_error.h"
#include "qs_mem.h"

// Implements the automation value objects. The rectangle, time, point and matrix expose stored
// fields as properties through a dispatch map, while the highlight list owns heap-allocated offset
// and length pairs that Add puts in and Pairs copies out for C++ callers. Each object locks the
// application in its constructor and unlocks it in its destructor, so the two calls must stay
// balanced.
CQuilRect::CQuilRect() { FwOleLockApp(); }
CQuilRect::~CQuilRect() { FwOleUnlockApp(); }
FW_BEGIN_DISPATCH_MAP(CQuilRect, AUTO_DIID_RECT)
FW_DISP_PROPERTY(left)
FW_DISP_PROPERTY(top)
FW_DISP_PROPERTY(right)
FW_DISP_PROPERTY(bottom)
FW_END_DISPATCH_MAP()

CQuilTime::CQuilTime() { FwOleLockApp(); }
CQuilTime::~CQuilTime() { FwOleUnlockApp(); }
FW_BEGIN_DISPATCH_MAP(CQuilTime, AUTO_DIID_TIME)
FW_DISP_PROPERTY(year)
FW_DISP_PROPERTY(month)
FW_DISP_PROPERTY(date)
FW_DISP_PROPERTY(hour)
FW_DISP_PROPERTY(minute)
FW_DISP_PROPERTY(second)
FW_DISP_PROPERTY(millisecond)
FW_DISP_PROPERTY(day)
FW_END_DISPATCH_MAP()

CQuilPoint::CQuilPoint() { FwOleLockApp(); }
CQuilPoint::~CQuilPoint() { FwOleUnlockApp(); }
FW_BEGIN_DISPATCH_MAP(CQuilPoint, AUTO_DIID_POINT)
FW_DISP_PROPERTY(x)
FW_DISP_PROPERTY(y)
FW_END_DISPATCH_MAP()

CQuilMatrix::CQuilMatrix() { FwOleLockApp(); }
CQuilMatrix::~CQuilMatrix() { FwOleUnlockApp(); }
FW_BEGIN_DISPATCH_MAP(CQuilMatrix, AUTO_DIID_MATRIX)
FW_DISP_PROPERTY(a)
FW_DISP_PROPERTY(b)
FW_DISP_PROPERTY(c)
FW_DISP_PROPERTY(d)
FW_DISP_PROPERTY(h)
FW_DISP_PROPERTY(v)
FW_END_DISPATCH_MAP()

CQuilHiliteList::CQuilHiliteList() {
  FwOleLockApp();
  // Without its list the object answers false to Add.
  (void)QSBoundary([&] { list_ = QSPtrListNew(10); });
}

CQuilHiliteList::~CQuilHiliteList() {
  if (auto *list = static_cast<QSPtrList>(list_)) {
    // The list holds only pointers, so the pairs are freed through it before it is destroyed.
    for (QSInt32 i = 0; i < QSPtrListCount(list); ++i) QSMemFree(QSPtrListGet(list, i));
    QSPtrListDestroy(list);
  }
  FwOleUnlockApp();
}

bool CQuilHiliteList::Add(int16_t offset, int16_t length) {
  auto *list = static_cast<QSPtrList>(list_);
  if (!list) return false;
  bool added = false;
  QSErrorCode code = QSBoundary([&] {
    auto *pair = static_cast<Pair *>(QSMemAlloc(sizeof(Pair)));
    if (!pair) return;  // nothing added: the allocation failed
    // Until Dismiss the guard owns the pair, so an insert that raises does not leak it; afterwards
    // the list owns it and the destructor frees it.
    auto freePair = QSOnRaise([&] { QSMemFree(pair); });
    pair->offset = offset;
    pair->length = length;
    QSPtrListInsert(list, 0, pair);
    freePair.Dismiss();
    added = true;
  });
  // A raised error shows only in the code and a failed allocation only in the flag, so both are
  // tested.
  return code == 0 && added;
}

bool CQuilHiliteList::Pairs(std::vector<Pair> *out) const {
  out->clear();
  auto *list = static_cast<QSPtrList>(list_);
  if (!list) return false;
  for (QSInt32 i = 0; i < QSPtrListCount(list); ++i) out->push_back(*static_cast<const Pair *>(QSPtrListGet(list, i)));
  return true;
}

FW_BEGIN_DISPATCH_MAP(CQuilHiliteList, AUTO_DIID_HILITELIST)
FW_DISP_FUNCTION(Add)
FW_END_DISPATCH_MAP()
