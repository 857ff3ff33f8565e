// Bookmarks: the outline tree and its Count entries.
#include "pd_bookmark.h"

#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lin_hints_priv.h"
#include "model_priv.h"
#include "nav_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_notify.h"

namespace {

// Far above any outline a file can show (the visible total stays below
// 32,000, and each item costs a walk a step or two); a walk that goes on
// longer is going round a cycle.
constexpr QSInt32 kMaxWalkSteps = 200000;

LymObjType Type(LymObj o) { return LymObjGetType(o); }
// LymTypeNull doubles as "no such entry" here: the link walks and Put treat a null value from Get
// as the end of a chain or an absent key.
bool IsNull(LymObj o) { return Type(o) == LymTypeNull; }
LymObj Get(LymObj d, QSAtom k) { return LymDictGetValue(d, k); }

// Finds the PDDoc through the client data hung on the object's LymDoc. Without one the document
// counts as not open, and the call raises instead of returning null.
PDDoc DocOf(LymObj obj) {
  auto *doc = static_cast<PDDoc>(LymDocGetClientData(LymObjGetDoc(obj)));
  if (!doc) QSRaiseNoReturn(PDErrNotOpen);
  return doc;
}

// Raises unless b is a dictionary and otherwise hands it back, so a check can sit inside an
// expression, as in Get(Need(b), key).
LymObj Need(LymObj b) {
  if (Type(b) != LymTypeDict) QSRaiseNoReturn(PDErrBadBookmark);
  return b;
}

// Need runs before DocOf, so a null or mistyped bookmark raises PDErrBadBookmark before its
// document is looked up.
void CheckModify(LymObj b) { PDDocCheckPermission(DocOf(Need(b)), PDPermEdit); }

// The sign carries the state: a positive Count is an open item with that many visible descendants,
// a negative one is a closed item that would show that many when opened. A missing or non-integer
// entry reads as 0, the same as an item without children.
QSInt32 Count(LymObj b) {
  LymObj c = Get(b, QSAtom_Count);
  return Type(c) == LymTypeInteger ? LymIntegerGetValue(c) : 0;
}
// Rows that the item shows below itself: Count 3 gives 3, while -3 (closed) and 0 both give 0. The
// item's own row is not included, which is why callers add 1.
QSInt32 Visible(LymObj b) { return IsNull(b) ? 0 : (Count(b) > 0 ? Count(b) : 0); }

void SetCount(LymObj b, QSInt32 v) { LymDictPutValue(b, QSAtom_Count, LymIntegerNew(LymObjGetDoc(b), 0, v)); }

// Storing null means removing the key, so a link at the end of a list is absent and not present
// with a null value. The key is looked up first so that removal is requested only for one that
// exists.
void Put(LymObj d, QSAtom k, LymObj v) {
  if (IsNull(v)) {
    if (LymDictHasKey(d, k)) LymDictRemoveKey(d, k);
  } else {
    LymDictPutValue(d, k, v);
  }
}

// Meets each item once; a second meeting is a cycle.
class Guard {
 public:
  // The insert reports false for an identity already in the set, and that raises. The set is never
  // cleared, so each walk needs a Guard of its own.
  void Meet(LymObj b) {
    if (!seen_.insert(PDObjIdentity(b)).second || ++steps_ > kMaxWalkSteps) QSRaiseNoReturn(PDErrBadBookmark);
  }

 private:
  std::unordered_set<unsigned long long> seen_;
  QSInt32 steps_ = 0;
};

// Calls f for the item and each ancestor in turn until f answers false.
template <class F>
void Upwards(LymObj start, F &&f) {
  Guard guard;
  for (LymObj b = start; Type(b) == LymTypeDict; b = Get(b, QSAtom_Parent)) {
    guard.Meet(b);
    if (!f(b)) return;
  }
}

// After linking an item with visible count v under p.
void PropagateAdd(LymObj p, QSInt32 v) {
  Upwards(p, [&](LymObj a) {
    QSInt32 c = Count(a);
    if (c >= 0) {
      SetCount(a, c + v + 1);
      return true;
    }
    SetCount(a, c - (v + 1));
    return false;
  });
}

// The exact reverse of PropagateAdd, with v taken from the item that leaves: for v = 2, an open 7
// goes back to 4 and the walk goes on, a closed -7 goes back to -4 and stops it.
void PropagateRemove(LymObj p, QSInt32 v) {
  Upwards(p, [&](LymObj a) {
    QSInt32 c = Count(a);
    if (c >= 0) {
      SetCount(a, c - (v + 1));
      return true;
    }
    SetCount(a, c + v + 1);
    return false;
  });
}

// The Count entries of an item and its ancestors, to put back.
struct CountSnapshot {
  std::vector<std::pair<LymObj, LymObj>> saved;
  // Walks the whole way to the root, past closed ancestors too, and keeps the Count object of each
  // item. An item without the entry is saved with null, which tells Restore to remove the key
  // rather than write a 0.
  explicit CountSnapshot(LymObj start) {
    Upwards(start, [&](LymObj a) {
      saved.push_back({a, Get(a, QSAtom_Count)});
      return true;
    });
  }
  // Works from the saved list and not from Parent links, so it gives the same result whether or
  // not the links have been undone yet.
  void Restore() const {
    for (const auto &s : saved) {
      if (Type(s.second) == LymTypeInteger)
        SetCount(s.first, LymIntegerGetValue(s.second));
      else if (LymDictHasKey(s.first, QSAtom_Count))
        LymDictRemoveKey(s.first, QSAtom_Count);
    }
  }
};

void NotifyChange(LymObj b, QSAtom key, bool after, QSErrorCode err = 0) {
  if (after)
    QSNotifyPDBookmarkAfterChange(b.head, b.id, key, err);
  else
    QSNotifyPDBookmarkBeforeChange(b.head, b.id, key);
}

// Before-notification, the change under a frame, after-notification, then
// the error.
template <class F>
void Change(LymObj b, QSAtom key, F &&f) {
  NotifyChange(b, key, false);
  QSErrorCode err = QSTry(std::forward<F>(f));
  NotifyChange(b, key, true, err);
  QSRaiseIfError(err);
}

// Links n beside b on the side `toward` (Next or Prev); `back` is the
// opposite link and `end` the parent's entry (Last or First) that n takes
// when b ended the list on that side.
void LinkBeside(LymObj b, LymObj n, QSAtom toward, QSAtom back, QSAtom end) {
  // Both neighbours are read before any link is written, since the later writes overwrite b's own
  // link on that side.
  LymObj x = Get(b, toward), p = Get(b, QSAtom_Parent);
  // Links left from an earlier place are dropped first; otherwise an n put at the end of a list,
  // or beside an item with no parent, could keep a stale one.
  for (QSAtom k : {QSAtom_Next, QSAtom_Prev, QSAtom_Parent}) Put(n, k, LymObjGetNull());
  Put(n, toward, x);
  Put(n, QSAtom_Parent, p);
  // With b followed by x and toward = Next, the result is b, n, x: x.Prev and b.Next both become
  // n. If x is null, n is the new end of the list and the parent's Last has to name it instead.
  if (!IsNull(x)) LymDictPutValue(x, back, n);
  LymDictPutValue(b, toward, n);
  LymDictPutValue(n, back, b);
  if (!IsNull(p) && IsNull(x)) LymDictPutValue(p, end, n);
  // Visible(n) counts what n already shows, so a whole open subtree can be linked in one call.
  if (!IsNull(p)) PropagateAdd(p, Visible(n));
  QSNotifyPDBookmarkAfterAdd(p.head, p.id);
}

void LinkNext(LymObj b, LymObj n) { LinkBeside(b, n, QSAtom_Next, QSAtom_Prev, QSAtom_Last); }
void LinkPrev(LymObj b, LymObj n) { LinkBeside(b, n, QSAtom_Prev, QSAtom_Next, QSAtom_First); }

// Appends n as the last child. An existing Last gets n as its Next; without one n becomes First as
// well as Last. The counts go up after the links are in place, starting at p itself.
void LinkChild(LymObj p, LymObj n) {
  LymObj l = Get(p, QSAtom_Last);
  if (!IsNull(l)) {
    LymDictPutValue(l, QSAtom_Next, n);
    LymDictPutValue(n, QSAtom_Prev, l);
    Put(n, QSAtom_Next, LymObjGetNull());
  } else {
    LymDictPutValue(p, QSAtom_First, n);
  }
  LymDictPutValue(p, QSAtom_Last, n);
  LymDictPutValue(n, QSAtom_Parent, p);
  PropagateAdd(p, Visible(n));
  QSNotifyPDBookmarkAfterAdd(n.head, n.id);
}

// Takes b out of its list but leaves its First, Last and Count untouched, so the subtree stays
// whole and can be linked elsewhere.
void UnlinkItem(LymObj b) {
  LymObj p = Get(b, QSAtom_Parent), next = Get(b, QSAtom_Next), prev = Get(b, QSAtom_Prev);
  // The counts come first: a cycle among the ancestors raises here, before any link has been
  // changed.
  if (Type(p) == LymTypeDict) PropagateRemove(p, Visible(b));
  if (Type(next) == LymTypeDict) Put(next, QSAtom_Prev, prev);
  if (Type(prev) == LymTypeDict) Put(prev, QSAtom_Next, next);
  if (Type(p) == LymTypeDict) {
    // For an only child both tests hold and both neighbours are null, so Put removes First and
    // Last and the parent is left without children.
    if (LymObjEqual(Get(p, QSAtom_First), b)) Put(p, QSAtom_First, next);
    if (LymObjEqual(Get(p, QSAtom_Last), b)) Put(p, QSAtom_Last, prev);
  }
  for (QSAtom k : {QSAtom_Next, QSAtom_Prev, QSAtom_Parent})
    if (LymDictHasKey(b, k)) LymDictRemoveKey(b, k);
}

// Builds an unlinked item in the same document as near. The title is converted from the host code
// page, and a null title becomes an empty string.
LymObj NewItem(LymObj near, const char *title) {
  LymDoc lym = LymObjGetDoc(near);
  LymObj item = LymDictNew(lym, 1, 3);
  unsigned char text[256];
  const char *t = title ? title : "";
  QSInt32 n = PDTextFromHost(PDGetHostCodePage(), t, (QSInt32)std::strlen(t), text, (QSInt32)sizeof text);
  // The length is held between 0 and the buffer size, so LymStringNew reads only within text even
  // when the conversion reports more bytes than fit or a negative result. A title longer than 256
  // converted bytes is cut.
  if (n > (QSInt32)sizeof text) n = (QSInt32)sizeof text;
  if (n < 0) n = 0;
  LymDictPutValue(item, QSAtom_Title, LymStringNew(lym, 0, text, n));
  return item;
}

}  // namespace

// Returns the known root, or makes an empty one with Count 0 and enters it in the catalog.
extern "C" PDBookmark QSCALL PDDocGetBookmarkRoot(PDDoc doc) {
  PDDocCheckOpen(doc);
  PDHintsRequestOutlines(doc);
  if (Type(doc->outlinesRoot) == LymTypeDict) return doc->outlinesRoot;
  LymDoc lym = PDDocGetLymDoc(doc);
  // Asking for the root is not an edit, so the dirty flag is saved here and put back after the
  // root is made, on failure as well.
  QSBool dirty = LymDocIsDirty(lym);
  QSErrorCode err = QSTry([&] {
    LymObj root = LymDictNew(lym, 1, 2);
    LymDictPutValue(root, QSAtom_Count, LymIntegerNew(lym, 0, 0));
    LymDictPutValue(root, QSAtom_Type, LymNameNew(lym, 0, QSAtom_Outlines));
    LymDictPutValue(PDDocGetCatalog(doc), QSAtom_Outlines, root);
    // Stored last, so a failure in an earlier step leaves no half-built root in the document.
    doc->outlinesRoot = root;
  });
  LymDocSetDirty(lym, dirty);
  QSRaiseIfError(err);
  return doc->outlinesRoot;
}

extern "C" PDBookmark PDDocGetVisibleBookmark(PDDoc doc, QSInt32 n) {
  PDDocCheckOpen(doc);
  if (Type(doc->outlinesRoot) != LymTypeDict) return LymObjGetNull();
  // The walk counts the root as position 0, so the first visible bookmark, n = 0, lies one step
  // on. Unlike PDDocGetBookmarkRoot, this makes no root when there is none.
  return PDBookmarkWalkVisible(doc->outlinesRoot, n + 1);
}

extern "C" void PDDocRequestOutlines(PDDoc doc) {
  PDDocCheckOpen(doc);
  PDHintsRequestOutlines(doc);
}

namespace {

// A new item titled `title`, linked to b by `link`.
PDBookmark AddNew(PDBookmark b, const char *title, void (*link)(LymObj, LymObj)) {
  CheckModify(b);
  LymObj item = NewItem(b, title);
  link(b, item);
  QSNotifyPDBookmarkAfterCreate(item.head, item.id);
  return item;
}

}  // namespace

extern "C" PDBookmark QSCALL PDBookmarkAddNewSibling(PDBookmark b, const char *title) {
  return AddNew(b, title, LinkNext);
}

extern "C" PDBookmark QSCALL PDBookmarkAddNewChild(PDBookmark b, const char *title) {
  return AddNew(b, title, LinkChild);
}

// The item has to be out of any other list already, for instance through PDBookmarkUnlink: linking
// rewrites the item's own links but not those of its former neighbours. The same holds for
// PDBookmarkAddPrev and PDBookmarkAddChild.
extern "C" void QSCALL PDBookmarkAddNext(PDBookmark b, PDBookmark item) {
  CheckModify(b);
  LinkNext(b, Need(item));
}

extern "C" void QSCALL PDBookmarkAddPrev(PDBookmark b, PDBookmark item) {
  CheckModify(b);
  LinkPrev(b, Need(item));
}

extern "C" void QSCALL PDBookmarkAddChild(PDBookmark p, PDBookmark item) {
  CheckModify(p);
  LinkChild(p, Need(item));
}

// Hangs an existing subtree s under p and gives its top item a title and a destination. The checks
// run inside Change, so a refusal also reaches listeners as a failed Count change.
extern "C" void QSCALL PDBookmarkAddSubtree(PDBookmark p, PDBookmark s, const char *title) {
  CheckModify(p);
  Change(p, QSAtom_Count, [&] {
    if (IsNull(s)) QSRaiseNoReturn(PDErrBadBookmark);
    Need(s);
    QSInt32 cs = Count(s), cp = Count(p);
    // The sum is taken in 64 bits so that two large counts cannot overflow before the comparison.
    // One place is kept back for s itself.
    if ((long long)cs + cp > PDMaxVisibleBookmarks - 1) QSRaiseNoReturn(PDErrTooManyBookmarks);
    if (cs < 1) QSRaiseNoReturn(PDErrEmptySubtree);
    // LinkChild changes the Count of p and perhaps of its ancestors, so the snapshot has to be
    // taken before it.
    CountSnapshot before(p);
    QSErrorCode err = QSTry([&] { LinkChild(p, s); });
    if (err) {
      QSTryIgnore([&] { before.Restore(); });
      QSRaiseNoReturn(err);
    }
    LymDoc lym = LymObjGetDoc(s);
    LymObj dest = LymObjGetNull(), text = LymObjGetNull();
    err = QSTry([&] {
      dest = LymArrayNew(lym, 0, 4);
      LymArrayPutElem(dest, 0, LymObjGetNull());
      LymArrayPutElem(dest, 1, LymFixedNew(lym, 0, 0));
      LymArrayPutElem(dest, 2, LymFixedNew(lym, 0, 0));
      LymArrayPutElem(dest, 3, LymFixedNew(lym, 0, QSFixedOne));
      LymDictPutValue(s, QSAtom_Dest, dest);
      const char *t = title ? title : "";
      // The title bytes are stored as given, without the host code page conversion that NewItem
      // makes.
      text = LymStringNew(lym, 0, t, (QSInt32)std::strlen(t));
      LymDictPutValue(s, QSAtom_Title, text);
      SetCount(p, cp + cs + 1);
    });
    if (err) {
      QSTryIgnore([&] {
        // LinkChild put s at the end of the list, so only the item before it needs repair: it
        // becomes Last again, or p loses First and Last when s was the only child.
        LymObj prev = Get(s, QSAtom_Prev);
        if (IsNull(prev)) {
          Put(p, QSAtom_First, LymObjGetNull());
          Put(p, QSAtom_Last, LymObjGetNull());
        } else {
          Put(prev, QSAtom_Next, LymObjGetNull());
          LymDictPutValue(p, QSAtom_Last, prev);
        }
        for (QSAtom k : {QSAtom_Dest, QSAtom_Title, QSAtom_Parent, QSAtom_Prev})
          if (LymDictHasKey(s, k)) LymDictRemoveKey(s, k);
        // The new objects are destroyed only after the keys that refer to them are gone from s.
        if (!IsNull(dest)) LymObjDestroy(dest);
        if (!IsNull(text)) LymObjDestroy(text);
        before.Restore();
      });
      QSRaiseNoReturn(err);
    }
  });
}

extern "C" void QSCALL PDBookmarkUnlink(PDBookmark b) {
  CheckModify(b);
  UnlinkItem(b);
}

// Depth first with an explicit stack: an item is unlinked when it is met,
// its children are destroyed one by one (each leaves First as it goes),
// and the item itself goes once it has none left.
extern "C" void QSCALL PDBookmarkDestroy(PDBookmark b) {
  CheckModify(b);
  struct Frame {
    LymObj item;
    bool started;
  };
  std::vector<Frame> stack{{b, false}};
  Guard guard;
  QSErrorCode err = 0;
  while (!stack.empty() && !err) {
    Frame &top = stack.back();
    // The item is copied out of the frame because a later push_back can move the stack's storage
    // and leave top dangling.
    LymObj item = top.item;
    if (!top.started) {
      top.started = true;
      QSNotifyPDBookmarkBeforeDestroy(item.head, item.id);
      err = QSTry([&] {
        guard.Meet(item);
        // The first unlink takes the whole visible subtree off the ancestors at once: an item with
        // Count 3 lowers an open parent from 6 to 2. It also removes the item's Parent, so later
        // removals of its children adjust counts no higher than the item itself.
        UnlinkItem(item);
      });
      continue;
    }
    LymObj child = LymObjGetNull();
    err = QSTry([&] { child = Get(item, QSAtom_First); });
    if (err) break;
    if (Type(child) == LymTypeDict) {
      stack.push_back({child, false});
      continue;
    }
    QSNotifyPDBookmarkAfterDestroy(item.head, item.id, 0);
    err = QSTry([&] { LymObjDestroy(item); });
    stack.pop_back();
  }
  // A failure ends the work: every item still open hears of it and stays.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (it->started) QSNotifyPDBookmarkAfterDestroy(it->item.head, it->item.id, err);
  QSRaiseIfError(err);
}

// Returns the first item in outline order, b included, whose stored title has exactly these bytes;
// no code page conversion takes place. A maxDepth of 0 tests b alone, 1 adds its children, and a
// negative value sets no limit. A length of 0 or less looks for an empty title.
extern "C" PDBookmark QSCALL PDBookmarkGetByTitle(PDBookmark b, const char *title, QSInt32 length, QSInt32 maxDepth) {
  if (IsNull(b)) return LymObjGetNull();
  std::vector<unsigned char> want(title, title + (length > 0 ? length : 0));
  struct Item {
    LymObj b;
    QSInt32 depth;
  };
  std::vector<Item> stack{{b, maxDepth}};
  Guard guard;
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    guard.Meet(it.b);
    LymObj t = Get(it.b, QSAtom_Title);
    if (Type(t) == LymTypeString) {
      QSInt32 n = 0;
      const unsigned char *bytes = LymStringGetBytes(t, &n);
      if (n == (QSInt32)want.size() && (n == 0 || std::memcmp(bytes, want.data(), (size_t)n) == 0)) return it.b;
    }
    if (it.depth == 0) continue;
    std::vector<LymObj> kids;
    // The outer guard meets items only when they are popped, so a Next chain that loops needs its
    // own guard while the children are being collected.
    Guard siblings;
    for (LymObj k = Get(it.b, QSAtom_First); Type(k) == LymTypeDict; k = Get(k, QSAtom_Next)) {
      siblings.Meet(k);
      kids.push_back(k);
    }
    // Children are pushed last to first so that the first is popped next: for A, B the stack
    // receives B then A, and A's descendants are searched before B.
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back({*k, it.depth < 0 ? -1 : it.depth - 1});
  }
  return LymObjGetNull();
}

// A closed item answers 0 here, not its negative Count.
extern "C" QSInt32 QSCALL PDBookmarkGetCount(PDBookmark b) {
  if (Type(b) != LymTypeDict) return 0;
  return Visible(b);
}

extern "C" QSInt16 QSCALL PDBookmarkIsValid(LymObj obj) { return !IsNull(obj); }

// Null in gives null out, so callers can chain these getters without testing each result.
#define PD_BOOKMARK_LINK(name, key)                 \
  extern "C" PDBookmark QSCALL name(PDBookmark b) { \
    if (IsNull(b)) return LymObjGetNull();          \
    return Get(b, QSAtom_##key);                    \
  }
PD_BOOKMARK_LINK(PDBookmarkGetParent, Parent)
PD_BOOKMARK_LINK(PDBookmarkGetFirstChild, First)
PD_BOOKMARK_LINK(PDBookmarkGetLastChild, Last)
PD_BOOKMARK_LINK(PDBookmarkGetNext, Next)
PD_BOOKMARK_LINK(PDBookmarkGetPrev, Prev)
#undef PD_BOOKMARK_LINK

extern "C" QSInt32 QSCALL PDBookmarkGetDepth(PDBookmark b) {
  // The walk counts both b and the root, hence the 2 taken off: a top-level item gives 2 and depth
  // 0, its child gives 3 and depth 1. The root alone gives 1 and is held at 0.
  QSInt32 items = 0;
  Upwards(b, [&](LymObj) {
    ++items;
    return true;
  });
  return items > 2 ? items - 2 : 0;
}

extern "C" QSInt32 QSCALL PDBookmarkGetTitle(PDBookmark b, char *buffer, QSInt32 size) {
  return PDCopyStringBytes(Get(Need(b), QSAtom_Title), buffer, size);
}

extern "C" void QSCALL PDBookmarkSetTitle(PDBookmark b, const char *bytes, QSInt32 length) {
  CheckModify(b);
  if (length < 0 || (length > 0 && !bytes)) QSRaiseNoReturn(QSErrBadParm);
  Change(b, QSAtom_Title, [&] {
    LymObj t = Get(b, QSAtom_Title);
    if (Type(t) == LymTypeString) {
      QSInt32 n = 0;
      const unsigned char *old = LymStringGetBytes(t, &n);
      // An identical title is not written again, though both notifications still go out because
      // the return only leaves the lambda.
      if (n == length && (n == 0 || std::memcmp(old, bytes, (size_t)n) == 0)) return;
    }
    LymDictPutValue(b, QSAtom_Title, LymStringNew(LymObjGetDoc(b), 0, bytes, length));
  });
}

// Looks at First and not at Count, so a closed item with children still answers true.
extern "C" QSInt16 QSCALL PDBookmarkHasChildren(PDBookmark b) { return !IsNull(Get(Need(b), QSAtom_First)); }

extern "C" QSInt16 QSCALL PDBookmarkIsOpen(PDBookmark b) { return Count(Need(b)) > 0; }

extern "C" void QSCALL PDBookmarkSetOpen(PDBookmark b, QSBool open) {
  QSInt32 c = Count(Need(b));
  // Nothing to do when the item is already in the wanted state or has no children, as a Count of 0
  // passes both tests.
  if (open ? c >= 0 : c <= 0) return;
  if (open) {
    LymObj root = b;
    // The last item visited is the topmost one, whose Count is checked against the limit. Here c
    // is negative, so subtracting it adds the rows that would appear: a root at 10 and c = -4 give
    // 14.
    Upwards(b, [&](LymObj a) {
      root = a;
      return true;
    });
    if ((long long)Count(root) - c >= PDMaxVisibleBookmarks) QSRaiseNoReturn(PDErrTooManyBookmarks);
  }
  LymDoc lym = LymObjGetDoc(b);
  // Opening or closing is treated as a view change: the document's dirty flag is put back
  // afterwards, also when the update fails.
  QSBool dirty = LymDocIsDirty(lym);
  NotifyChange(b, QSAtom_Count, false);
  QSErrorCode err = QSTry([&] {
    SetCount(b, -c);
    // d is the change in visible rows, positive on opening and negative on closing. For c = -4, an
    // open parent at 6 becomes 10 and the walk goes on; a closed one at -6 becomes -10 and ends
    // it, as its own ancestors show no difference.
    QSInt32 d = -c;
    Upwards(Get(b, QSAtom_Parent), [&](LymObj a) {
      QSInt32 ac = Count(a);
      if (ac < 0) {
        SetCount(a, ac - d);
        return false;
      }
      SetCount(a, ac + d);
      return true;
    });
  });
  LymDocSetDirty(lym, dirty);
  NotifyChange(b, QSAtom_Count, true, err);
  QSRaiseIfError(err);
}

extern "C" LymObj QSCALL PDBookmarkGetAction(PDBookmark b) { return PDGetDestOrAction(b); }

extern "C" void QSCALL PDBookmarkSetAction(PDBookmark b, LymObj value) {
  CheckModify(b);
  // Listeners are told of the A key even when the value ends up under Dest.
  Change(b, QSAtom_A, [&] { PDSetDestOrAction(b, value); });
}

extern "C" QSInt16 QSCALL PDBookmarkEqual(PDBookmark a, PDBookmark b) { return LymObjEqual(a, b); }

extern "C" PDBookmark QSCALL PDBookmarkFromLymObjOrNull(LymObj obj) { return obj; }

// Only null is refused. An object of another type passes and is caught later by the functions that
// call Need.
extern "C" PDBookmark QSCALL PDBookmarkFromLymObj(LymObj obj) {
  if (IsNull(obj)) QSRaiseNoReturn(PDErrBadBookmark);
  return obj;
}

// Moves n rows through the outline as displayed, using Count to jump over whole subtrees, and
// returns null when it runs off either end. Take a root with Count 3 whose children are A (Count
// 1, child A1) and B: n = 3 from the root descends to A with 2 left, skips A's 2 rows and lands on
// B.
extern "C" PDBookmark PDBookmarkWalkVisible(PDBookmark b, QSInt32 n) {
  QSInt32 steps = 0;
  auto step = [&] {
    if (++steps > kMaxWalkSteps) QSRaiseNoReturn(PDErrBadBookmark);
  };
  while (n != 0) {
    while (n < 0) {
      LymObj u = b;
      // Going back, an item with no Prev has its parent as the row above, which uses up one step.
      // This can reach the root, so -1 from the first top-level item returns the root itself.
      while (Type(u) == LymTypeDict && IsNull(Get(u, QSAtom_Prev))) {
        step();
        u = Get(u, QSAtom_Parent);
        ++n;
        if (n == 0 || Type(u) != LymTypeDict) return Type(u) == LymTypeDict ? u : LymObjGetNull();
      }
      if (Type(u) != LymTypeDict) return LymObjGetNull();
      step();
      b = Get(u, QSAtom_Prev);
      // Jumping to the previous sibling passes all its rows, which may overshoot; the forward part
      // then makes up the difference. From B with n = -1, A adds 2, n becomes 1, and one step down
      // gives A1.
      n += Visible(b) + 1;
    }
    // The target lies beyond b's rows, so they are skipped together. With no Next, the walk climbs
    // until an ancestor has one, and climbing costs nothing in n because those rows were already
    // passed.
    while (n > 0 && n >= Visible(b) + 1) {
      step();
      n -= Visible(b) + 1;
      LymObj next = Get(b, QSAtom_Next);
      for (LymObj up = b; IsNull(next);) {
        step();
        up = Get(up, QSAtom_Parent);
        if (Type(up) != LymTypeDict) return LymObjGetNull();
        next = Get(up, QSAtom_Next);
      }
      b = next;
    }
    if (n == 0) return b;
    // The target is inside b's visible subtree, so one row is spent on entering its first child.
    step();
    b = Get(b, QSAtom_First);
    if (Type(b) != LymTypeDict) return LymObjGetNull();
    --n;
  }
  return b;
}

extern "C" PDBookmark PDBookmarkGetNextVisible(PDBookmark b) { return PDBookmarkWalkVisible(b, 1); }
extern "C" PDBookmark PDBookmarkGetPrevVisible(PDBookmark b) { return PDBookmarkWalkVisible(b, -1); }

// Dest takes precedence, and A is read only when Dest is absent. A failure in either read is
// reported as PDErrBadDest.
extern "C" LymObj PDGetDestOrAction(LymObj item) {
  LymObj v = LymObjGetNull();
  QSErrorCode err = QSTry([&] {
    v = Get(item, QSAtom_Dest);
    if (IsNull(v)) v = Get(item, QSAtom_A);
  });
  if (err) QSRaiseNoReturn(PDErrBadDest);
  return v;
}

// Keeps at most one of Dest and A: a name or array goes under Dest, a dictionary under A, and the
// other key is removed. Null clears both. Any other type, like any failure on the way, ends in
// PDErrBadDest.
extern "C" void PDSetDestOrAction(LymObj item, LymObj value) {
  QSErrorCode err = QSTry([&] {
    switch (Type(value)) {
      case LymTypeNull:
        Put(item, QSAtom_A, LymObjGetNull());
        Put(item, QSAtom_Dest, LymObjGetNull());
        break;
      case LymTypeName:
      case LymTypeArray:
        LymDictPutValue(item, QSAtom_Dest, value);
        Put(item, QSAtom_A, LymObjGetNull());
        break;
      case LymTypeDict:
        LymDictPutValue(item, QSAtom_A, value);
        Put(item, QSAtom_Dest, LymObjGetNull());
        break;
      default: QSRaiseNoReturn(PDErrBadDest);
    }
  });
  if (err) QSRaiseNoReturn(PDErrBadDest);
}
