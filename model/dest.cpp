// View destinations, named destinations and the name-tree lookup.
#include "pd_dest.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "lin_hints_priv.h"
#include "model_priv.h"
#include "nav_priv.h"
#include "page_priv.h"
#include "qs_atom.h"
#include "qs_error.h"

namespace {

// Name trees of real files are a few levels deep; anything deeper is
// damage or a trap.
constexpr QSInt32 kMaxTreeDepth = 64;
// PDDocResolveDest tests the value once at each step, so an array must turn up after at most 31
// lookups; a longer chain of names ends in PDErrBadDest.
constexpr QSInt32 kMaxDestChain = 32;

// Length counts the whole destination array, with the page and the fit name in it: PDFitXYZ has 5
// for page, name, left, top and zoom.
struct Layout {
  QSAtom fit;
  QSInt32 length;
};
constexpr Layout kLayouts[] = {{PDFitXYZ, 5}, {PDFitFit, 2}, {PDFitH, 3},  {PDFitV, 3},
                               {PDFitR, 6},   {PDFitB, 2},   {PDFitBH, 3}, {PDFitBV, 3}};

// Gives -1 for a fit type outside the table, which PDViewDestCreate turns into PDErrBadDest.
QSInt32 LayoutLength(QSAtom fit) {
  for (const Layout &l : kLayouts)
    if (l.fit == fit) return l.length;
  return -1;
}

LymObjType Type(LymObj o) { return LymObjGetType(o); }

// An unspecified coordinate is written as null, which PDViewDestGetAttr reads back as unspecified.
// Others lose their fraction and are held to the signed 16-bit range, so a rounded 32768 is stored
// as 32767.
LymObj Coordinate(LymDoc doc, QSFixed v) {
  if (v == PDDestUnspecified) return LymObjGetNull();
  QSInt32 r = PDFixedRound(v);
  r = std::clamp<QSInt32>(r, -32768, 32767);
  return LymIntegerNew(doc, 0, r);
}

// Looks at the page element only; the fit name and the coordinates are not tested. An error while
// reading leaves the answer false.
bool Valid(LymObj obj) {
  bool valid = false;
  QSTryIgnoreButNoMemory([&] {
    if (Type(obj) != LymTypeArray) return;
    LymObjType t = Type(LymArrayGetElem(obj, 0));
    valid = t == LymTypeDict || t == LymTypeInteger;
  });
  return valid;
}

// Element 0 as a page number, without a range test.
QSInt32 RawPageNum(LymObj dest) {
  LymObj page = LymArrayGetElem(dest, 0);
  switch (Type(page)) {
    case LymTypeInteger: return LymIntegerGetValue(page);
    case LymTypeDict: return PDPageTreeGetPageNum(page);
    // A page element of any other type counts as page 0, so a damaged destination leads to the
    // first page rather than raising.
    default: return 0;
  }
}

// Lexical order of unsigned bytes; a proper prefix is smaller.
int Compare(const unsigned char *a, QSInt32 na, const unsigned char *b, QSInt32 nb) {
  // For "ab" against "abc" the first 2 bytes are equal, and the shorter length then gives -1. An
  // empty key skips memcmp, since its data pointer may be null.
  QSInt32 n = std::min(na, nb);
  if (n > 0) {
    int c = std::memcmp(a, b, (size_t)n);
    if (c) return c;
  }
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

// Raises when s is not a string. The leaf scan in PDNameTreeLookup tests the type beforehand to
// pass over such keys, while a bad Limits entry ends the lookup with the error.
int CompareWithString(const std::vector<unsigned char> &key, LymObj s) {
  if (Type(s) != LymTypeString) QSRaiseNoReturn(LymTypeError(LymTypeString));
  QSInt32 n = 0;
  const unsigned char *bytes = LymStringGetBytes(s, &n);
  return Compare(key.data(), (QSInt32)key.size(), bytes, n);
}

LymObj Need(LymObj o, LymObjType t) {
  if (Type(o) != t) QSRaiseNoReturn(LymTypeError(t));
  return o;
}

}  // namespace

// Builds the array in the order page, fit name, coordinates. It needs the edit right on doc, and a
// null rect leaves all four coordinates unspecified.
extern "C" PDViewDestination QSCALL PDViewDestCreate(PDDoc doc, PDPage page, QSAtom fitType, const QSFixedRect *rect,
                                                     QSFixed zoom, QSInt32) {
  PDDocCheckPermission(doc, PDPermEdit);
  PDPageCheckValid(page);
  LymDoc lym = PDDocGetLymDoc(doc);
  LymObj dest = LymArrayNew(lym, 0, 6);
  // A page object can only be referred to inside its own document, so a page of another document
  // is recorded by its number.
  if (PDPageGetDoc(page) == doc)
    LymArrayPutElem(dest, 0, PDPageGetLymObj(page));
  else
    LymArrayPutElem(dest, 0, LymIntegerNew(lym, 0, PDPageGetNumber(page)));
  LymArrayPutElem(dest, 1, LymNameNew(lym, 0, fitType));
  QSInt32 length = LayoutLength(fitType);
  if (length < 0) QSRaiseNoReturn(PDErrBadDest);
  QSFixedRect r =
      rect ? *rect : QSFixedRect{PDDestUnspecified, PDDestUnspecified, PDDestUnspecified, PDDestUnspecified};
  // The caller may give the corners in either order; the sorted values serve every fit but PDFitR.
  QSFixed minX = std::min(r.left, r.right), maxX = std::max(r.left, r.right);
  QSFixed minY = std::min(r.top, r.bottom), maxY = std::max(r.top, r.bottom);
  QSInt32 rotation = PDPageGetRotate(page);
  // The corner of the rectangle that shows at the top left of the window.
  QSFixed left, top, hTop, vLeft;
  // On a page turned by 90 or 270 the window's vertical direction runs along the page's x axis, so
  // the horizontal fits take an x value. With x from 10 to 200, y from 20 to 300 and a turn of 90,
  // left is 10, top 20, hTop 10 and vLeft 20.
  switch (rotation) {
    case 90: left = minX, top = minY, hTop = minX, vLeft = minY; break;
    case 180: left = maxX, top = minY, hTop = minY, vLeft = maxX; break;
    case 270: left = maxX, top = maxY, hTop = maxX, vLeft = maxY; break;
    case 0: left = minX, top = maxY, hTop = maxY, vLeft = minX; break;
    default:
      // Not a quarter turn: the unturned corner, and 0 for the single
      // coordinate of the horizontal and vertical fits.
      left = minX, top = maxY, hTop = 0, vLeft = 0;
      break;
  }
  switch (fitType) {
    case PDFitXYZ:
      LymArrayPutElem(dest, 2, Coordinate(lym, left));
      LymArrayPutElem(dest, 3, Coordinate(lym, top));
      // Zoom keeps its fraction, unlike the coordinates, which Coordinate rounds to integers.
      LymArrayPutElem(dest, 4, zoom == PDDestUnspecified ? LymObjGetNull() : LymFixedNew(lym, 0, zoom));
      break;
    case PDFitH:
    case PDFitBH: LymArrayPutElem(dest, 2, Coordinate(lym, hTop)); break;
    case PDFitV:
    case PDFitBV: LymArrayPutElem(dest, 2, Coordinate(lym, vLeft)); break;
    // The whole rectangle is stored in page coordinates, so rotation plays no part. The order is
    // left, bottom, right, top, as PDViewDestGetAttr expects.
    case PDFitR:
      LymArrayPutElem(dest, 2, Coordinate(lym, r.left));
      LymArrayPutElem(dest, 3, Coordinate(lym, r.bottom));
      LymArrayPutElem(dest, 4, Coordinate(lym, r.right));
      LymArrayPutElem(dest, 5, Coordinate(lym, r.top));
      break;
    // Only PDFitFit and PDFitB get here, as unknown types were refused above; they have no
    // coordinates.
    default: break;
  }
  // Leaves exactly the elements of the layout, for example 3 for PDFitH.
  LymArraySetLength(dest, length);
  return dest;
}

extern "C" void QSCALL PDViewDestDestroy(PDViewDestination dest) {
  QSTryIgnore([&] { LymObjDestroy(dest); });
}

extern "C" QSInt16 QSCALL PDViewDestIsValid(LymObj obj) {
  // A file read through its hints: ask for the section of the destination's
  // page first.
  QSTryIgnore([&] {
    // The request for hints is only a help: an error in it is dropped, and Valid alone decides the
    // answer.
    if (Type(obj) != LymTypeArray || LymArrayGetLength(obj) < 1) return;
    LymObj page = LymArrayGetElem(obj, 0);
    // PDDocNewRecord stores the document as client data of its LymDoc, which is how a bare object
    // leads back to it.
    auto *doc = static_cast<PDDoc>(LymDocGetClientData(LymObjGetDoc(obj)));
    if (doc && LymObjIsIndirect(page)) PDHintsRequestPageOfObject(doc, LymObjGetNumber(page));
  });
  return Valid(obj) ? 1 : 0;
}

extern "C" PDViewDestination QSCALL PDViewDestFromLymObjOrNull(LymObj obj) {
  return Valid(obj) ? obj : LymObjGetNull();
}

extern "C" PDViewDestination QSCALL PDViewDestFromLymObj(LymObj obj) {
  if (!Valid(obj)) QSRaiseNoReturn(PDErrBadDest);
  return obj;
}

// A missing or wrong fit name is taken as PDFitR, so PDViewDestGetAttr then reads the coordinates
// as a rectangle.
extern "C" QSAtom PDViewDestGetFitType(PDViewDestination dest) {
  LymObj fit = LymArrayGetElem(dest, 1);
  return Type(fit) == LymTypeName ? LymNameGetAtom(fit) : (QSAtom)PDFitR;
}

// Each output pointer may be null. Rect and zoom start as unspecified, and only values that are
// present and belong to the fit type replace that.
extern "C" void QSCALL PDViewDestGetAttr(PDViewDestination dest, QSInt32 *pageNum, QSAtom *fitType, QSFixedRect *rect,
                                         QSFixed *zoom) {
  if (Type(dest) != LymTypeArray) QSRaiseNoReturn(PDErrBadDest);
  if (rect) rect->left = rect->top = rect->right = rect->bottom = PDDestUnspecified;
  if (zoom) *zoom = PDDestUnspecified;
  QSAtom fit = PDViewDestGetFitType(dest);
  if (fitType) *fitType = fit;
  if (pageNum) *pageNum = RawPageNum(dest);
  QSFixed v[4];
  bool has[4] = {false, false, false, false};
  // v[i] holds element i + 2 and may be used only where has[i] is true; a null coordinate leaves
  // it false.
  for (QSInt32 i = 0; i < 4; ++i) has[i] = PDReadFixedNumber(LymArrayGetElem(dest, i + 2), &v[i]);
  switch (fit) {
    case PDFitXYZ:
      if (rect && has[0]) rect->left = v[0];
      if (rect && has[1]) rect->top = v[1];
      if (zoom && has[2]) *zoom = v[2];
      break;
    case PDFitH:
    case PDFitBH:
      if (rect && has[0]) rect->top = v[0];
      break;
    case PDFitV:
    case PDFitBV:
      if (rect && has[0]) rect->left = v[0];
      break;
    case PDFitR:
      if (!rect) break;
      if (has[0]) rect->left = v[0];
      if (has[1]) rect->bottom = v[1];
      if (has[2]) rect->right = v[2];
      if (has[3]) rect->top = v[3];
      // A file may list the two edges the other way round: bottom 700 and top 100 come out as top
      // 700 and bottom 100.
      if (rect->top < rect->bottom) std::swap(rect->top, rect->bottom);
      break;
    default: break;
  }
}

// Adds the range test that RawPageNum leaves out: with 10 pages, 0 to 9 pass and anything else
// gives -1.
extern "C" QSInt32 PDViewDestGetPageNum(PDViewDestination dest, PDDoc doc) {
  QSInt32 n = RawPageNum(dest);
  if (n < 0 || n >= PDDocGetNumPages(doc)) return -1;
  return n;
}

// Walks down from the root, choosing one kid per level by its Limits, then scans the Names of the
// leaf. A key that is not there gives null, as does a null root; a malformed node raises.
extern "C" LymObj QSCALL PDNameTreeLookup(LymObj root, const char *keyBytes, QSInt32 length) {
  if (length < 0 || (!keyBytes && length > 0)) QSRaiseNoReturn(QSErrBadParm);
  // The key is kept aside: reading nodes may page strings out.
  std::vector<unsigned char> key(keyBytes, keyBytes + length);
  std::unordered_set<unsigned long long> seen;
  LymObj node = root;
  for (QSInt32 depth = 0; Type(node) != LymTypeNull; ++depth) {
    if (depth > kMaxTreeDepth) QSRaiseNoReturn(PDErrBadDest);
    Need(node, LymTypeDict);
    // A node met twice means that a kid points back up the tree, which would otherwise go round
    // until the depth limit.
    if (!seen.insert(PDObjIdentity(node)).second) QSRaiseNoReturn(PDErrBadDest);
    LymObj kids = LymDictGetValue(node, QSAtom_Kids);
    // A node with Kids is treated as an inner node, and any Names it has are ignored.
    if (Type(kids) != LymTypeNull) {
      Need(kids, LymTypeArray);
      // The binary search relies on kids sorted by Limits with no overlap. With a-f, g-m and n-z,
      // key "h" hits the middle kid at once. Key "fz" goes below g, then above f, and the range is
      // empty. No kids give high = -1 and no pass at all.
      QSInt32 low = 0, high = LymArrayGetLength(kids) - 1;
      LymObj next = LymObjGetNull();
      while (low <= high) {
        QSInt32 mid = low + (high - low) / 2;
        LymObj kid = Need(LymArrayGetElem(kids, mid), LymTypeDict);
        LymObj limits = Need(LymDictGetValue(kid, QSAtom_Limits), LymTypeArray);
        if (CompareWithString(key, LymArrayGetElem(limits, 0)) < 0) {
          high = mid - 1;
        } else if (CompareWithString(key, LymArrayGetElem(limits, 1)) > 0) {
          low = mid + 1;
        } else {
          next = kid;
          break;
        }
      }
      if (Type(next) == LymTypeNull) return LymObjGetNull();
      node = next;
      continue;
    }
    LymObj names = LymDictGetValue(node, QSAtom_Names);
    if (Type(names) == LymTypeNull) return LymObjGetNull();
    Need(names, LymTypeArray);
    QSInt32 n = LymArrayGetLength(names);
    // Names holds key and value in turn, and a last key without a value is ignored. The scan is
    // linear, so the keys of a leaf need not be sorted.
    for (QSInt32 i = 0; i + 1 < n; i += 2) {
      LymObj k = LymArrayGetElem(names, i);
      if (Type(k) == LymTypeString && CompareWithString(key, k) == 0) return LymArrayGetElem(names, i + 1);
    }
    return LymObjGetNull();
  }
  return LymObjGetNull();
}

// Takes one step only: the result may be null, an array, or another name or string, which
// PDDocResolveDest feeds back in. Values that are neither name nor string come back unchanged.
extern "C" LymObj QSCALL PDDocResolveNamedDest(LymObj value, PDDoc doc) {
  LymObj catalog = PDDocGetCatalog(doc);
  if (Type(value) == LymTypeName || Type(value) == LymTypeString) QSTryIgnore([&] { PDHintsRequestNamedDests(doc); });
  LymObj found;
  switch (Type(value)) {
    case LymTypeName: {
      LymObj dests = LymDictGetValue(catalog, QSAtom_Dests);
      if (Type(dests) != LymTypeDict) return LymObjGetNull();
      found = LymDictGetValue(dests, LymNameGetAtom(value));
      break;
    }
    case LymTypeString: {
      // A string needs the Names dictionary, and its absence raises a type error; a missing Dests
      // tree below it just gives null.
      LymObj names = Need(LymDictGetValue(catalog, QSAtom_Names), LymTypeDict);
      LymObj tree = LymDictGetValue(names, QSAtom_Dests);
      if (Type(tree) != LymTypeDict) return LymObjGetNull();
      QSInt32 n = 0;
      const unsigned char *bytes = LymStringGetBytes(value, &n);
      std::vector<char> key(bytes, bytes + n);
      found = PDNameTreeLookup(tree, key.data(), (QSInt32)key.size());
      break;
    }
    default: return value;
  }
  // A named destination may be wrapped in a dictionary, with the real value under D.
  if (Type(found) == LymTypeDict) found = LymDictGetValue(found, QSAtom_D);
  return found;
}

// Repeats PDDocResolveNamedDest until an array appears. A null result, such as an unknown name,
// raises PDErrBadDest on the next pass, and so does a name that leads back to itself.
extern "C" PDViewDestination PDDocResolveDest(LymObj value, PDDoc doc) {
  std::unordered_set<unsigned long long> seen;
  for (QSInt32 step = 0; step < kMaxDestChain; ++step) {
    LymObjType t = Type(value);
    if (t == LymTypeArray) return PDViewDestFromLymObj(value);
    if (t != LymTypeName && t != LymTypeString) QSRaiseNoReturn(PDErrBadDest);
    // A name is a direct value; its atom tells it apart. A string may be
    // the same text under another id, which only costs steps.
    unsigned long long id = t == LymTypeName ? (0x1ULL << 40) | LymNameGetAtom(value) : PDObjIdentity(value);
    if (!seen.insert(id).second) QSRaiseNoReturn(PDErrBadDest);
    value = PDDocResolveNamedDest(value, doc);
  }
  QSRaiseNoReturn(PDErrBadDest);
}
