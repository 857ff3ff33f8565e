// The CJK system-font list: built from the font property resource, the
// installed faces and the CID fonts of the program's INI file; lookups by
// name, classification of document fonts and matching of classifications
// to installed fonts.
#include "pd_cjkfonts.h"

#include <cstdlib>
#include <cstring>

#include "pd_fontsys.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_resource.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// One font of the list. It owns ps, and owns face as well unless both point to the same text, so
// the names must be released through FreeEntryNames. The position is the order of arrival and
// breaks ties between equal names in the indexes.
struct Entry {
  char *ps;
  char *face;  // the PostScript name when the source gave none
  unsigned char cls[CJKClassBytes];
  unsigned char source;
  unsigned char flags;
  QSInt32 position;
};

// An array of entries or pointers in the support layer's memory that grows
// by a step; false when it cannot.
template <class T>
struct Grow {
  // There is no destructor, and a plain copy shares the data, so the holder must call Free exactly
  // once. Growing may move the array, which makes pointers to its elements stale.
  T *data = nullptr;
  QSInt32 count = 0, capacity = 0;
  bool Reserve(QSInt32 want) {
    if (want <= capacity) return true;
    // On failure the old array and capacity stay as they were, so what was already stored remains
    // usable.
    void *p = QSMemRealloc(data, (QSUns32)want * (QSUns32)sizeof(T));
    if (!p) return false;
    data = static_cast<T *>(p);
    capacity = want;
    return true;
  }
  // A first push reserves step elements, later ones step more each time the array is full: with
  // step 10 the capacity goes 10, 20, 30.
  bool Push(const T &v, QSInt32 step) {
    if (count == capacity && !Reserve(capacity ? capacity + step : step)) return false;
    data[count++] = v;
    return true;
  }
  void Free() {
    QSMemFree(data);
    *this = Grow();
  }
};

// The resource array keeps its size once loaded, while added grows during the build. Both indexes
// hold bare pointers into these two arrays and own nothing, so added must be neither grown nor
// sorted after its entries are indexed.
struct List {
  bool built = false;
  Entry *resource = nullptr;
  QSInt32 resourceCount = 0;
  Grow<Entry> added;
  Grow<Entry *> byPS, byFace;
};
List gList;

void DefaultEnumerator(CJKFaceProc proc, void *clientData);
CJKFaceEnumerator gEnumerator = DefaultEnumerator;

// Null when memory runs out; callers test for it and drop the whole entry.
char *Copy(const char *s) {
  const size_t n = std::strlen(s);
  auto *p = static_cast<char *>(QSMemAlloc((QSUns32)n + 1));
  if (p) std::memcpy(p, s, n + 1);
  return p;
}

// Works on half-made entries too. The shared-text test has to come before ps is released, or a
// face that is the same text would be freed twice.
void FreeEntryNames(Entry &e) {
  if (e.face != e.ps) QSMemFree(e.face);
  QSMemFree(e.ps);
  e.ps = e.face = nullptr;
}

// ---- Encoding suffixes ----

struct Suffix {
  // A flag of 1 makes CJKFontClassify give an unknown font the proportion byte 0 instead of 9. The
  // text has no terminator when it is four characters long, so it is compared by length.
  unsigned char flag, length;
  char text[4];
};
const Suffix kSuffixes[] = {{1, 4, {'8', '3', 'p', 'v'}}, {1, 4, {'9', '0', 'p', 'v'}}, {1, 4, {'9', '0', 'm', 's'}},
                            {0, 4, {'R', 'K', 'S', 'J'}}, {0, 3, {'E', 'x', 't', 0}},   {0, 3, {'A', 'd', 'd', 0}},
                            {1, 3, {'K', 'T', '7', 0}},   {1, 4, {'S', 'J', 'I', 'S'}}, {1, 3, {'E', 'U', 'C', 0}}};

// Cuts name (in place) at the first '-' followed by a suffix component:
// the suffix's flag, or -1 when none was stripped.
int StripSuffix(char *name) {
  // "Foo-Light-90ms-RKSJ-H" passes over "-Light", is cut at "-90ms" to "Foo-Light" and answers 1.
  // "Foo-RKSJ-H" becomes "Foo" and answers 0.
  for (char *p = std::strchr(name, '-'); p; p = std::strchr(p + 1, '-')) {
    for (const Suffix &s : kSuffixes) {
      // The component must end right after the suffix, so "Foo-Extra" is not cut at "Ext". Reading
      // the character after it stays within the text because the suffix has just matched in full.
      if (std::strncmp(p + 1, s.text, s.length) == 0 && (p[1 + s.length] == '-' || p[1 + s.length] == 0)) {
        *p = 0;
        return s.flag;
      }
    }
  }
  return -1;
}

// A null name gives an empty text, a long one is cut to size - 1 characters, and a missing buffer
// is left alone.
void CopyName(char *out, QSInt32 size, const char *name) {
  if (!out || size <= 0) return;
  std::strncpy(out, name ? name : "", (size_t)size - 1);
  out[size - 1] = 0;
}

// ---- Indexes ----

int ComparePS(const Entry *a, const Entry *b) {
  // The name searched for is the first key, as the binary search needs. Face and then arrival
  // order settle the rest, so Search's "first of equal names" is the same entry on every build
  // from the same input.
  const int c = std::strcmp(a->ps, b->ps);
  if (c) return c;
  const int f = std::strcmp(a->face, b->face);
  return f ? f : (a->position > b->position) - (a->position < b->position);
}
int CompareFace(const Entry *a, const Entry *b) {
  const int c = std::strcmp(a->face, b->face);
  if (c) return c;
  const int f = std::strcmp(a->ps, b->ps);
  return f ? f : (a->position > b->position) - (a->position < b->position);
}

// An insertion sort, cheap on the second pass in Build: the resource entries are already in order
// and just the entries appended after them have to move.
void SortIndex(Grow<Entry *> &index, int (*cmp)(const Entry *, const Entry *)) {
  for (QSInt32 i = 1; i < index.count; ++i) {
    Entry *e = index.data[i];
    QSInt32 j = i;
    while (j > 0 && cmp(index.data[j - 1], e) > 0) {
      index.data[j] = index.data[j - 1];
      --j;
    }
    index.data[j] = e;
  }
}

// The index must be sorted by the same name that is searched for: ComparePS for ps, CompareFace
// for face. An empty index starts with hi at -1 and gives null.
const Entry *Search(const Grow<Entry *> &index, const char *name, bool face) {
  QSInt32 lo = 0, hi = index.count - 1;
  while (lo <= hi) {
    const QSInt32 mid = lo + (hi - lo) / 2;
    const Entry *e = index.data[mid];
    const int c = std::strcmp(face ? e->face : e->ps, name);
    if (c == 0) {
      // The first of equal names.
      QSInt32 first = mid;
      while (first > 0 && std::strcmp(face ? index.data[first - 1]->face : index.data[first - 1]->ps, name) == 0)
        --first;
      return index.data[first];
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

// Copies the texts into the caller's record, so the result stays valid after the list is reset.
void ToInfo(const Entry &e, CJKFontInfo *out) {
  std::memset(out, 0, sizeof *out);
  CopyName(out->psName, sizeof out->psName, e.ps);
  CopyName(out->faceName, sizeof out->faceName, e.face);
  std::memcpy(out->classification, e.cls, CJKClassBytes);
  out->source = e.source;
  out->flags = e.flags;
}

// Looks one name up in one index, with the weight-digit rule.
bool LookupIn(const Grow<Entry *> &index, const char *name, bool face, CJKFontInfo *out) {
  if (!name || !*name) return false;
  if (const Entry *e = Search(index, name, face)) {
    ToInfo(*e, out);
    return true;
  }
  const size_t n = std::strlen(name);
  const char digit = name[n - 1];
  // An exact match was missing, so a last digit from 2 to 9 is retried as 1. The length test keeps
  // the copy, terminator included, inside the buffer.
  if (digit < '2' || digit > '9' || n >= CJKFontNameMax) return false;
  char one[CJKFontNameMax];
  std::memcpy(one, name, n + 1);
  one[n - 1] = '1';
  const Entry *e = Search(index, one, face);
  if (!e) return false;
  ToInfo(*e, out);
  // Both names get the requested digit back in their last place: asking for "Foo-W3" and finding
  // "Foo-W1" reports "Foo-W3".
  for (char *s : {out->psName, out->faceName}) {
    const size_t k = std::strlen(s);
    if (k) s[k - 1] = digit;
  }
  // The weight moves by the same number of steps as the digit: an entry "Foo-W1" of weight 2,
  // asked for as "Foo-W3", reports 2 + (3 - 1) = 4.
  out->classification[CJKClassWeight] = (unsigned char)(out->classification[CJKClassWeight] + (digit - '1'));
  return true;
}

// The PostScript name wins over the face name, and each is tried with its weight-digit rule before
// the next. When neither is found, out is not written.
bool Lookup(const char *ps, const char *face, CJKFontInfo *out) {
  return LookupIn(gList.byPS, ps, false, out) || LookupIn(gList.byFace, face, true, out);
}

// ---- Building ----

void LoadResource() {
  // The resource is a two-byte little-endian count, then for each font the PostScript name and the
  // face name, each with its terminator, five class bytes and one source byte. Reading stops at
  // the first damaged or empty-named record, and those before it are kept.
  QSInt32 size = 0;
  auto *data = static_cast<unsigned char *>(QSLoadLibraryResource(nullptr, QSLibResFontProps, &size));
  if (!data) return;
  QSInt32 count = size >= 2 ? data[0] | data[1] << 8 : 0;
  gList.resource = count ? static_cast<Entry *>(QSMemCalloc((QSUns32)count, sizeof(Entry))) : nullptr;
  QSInt32 at = 2, made = 0;
  auto text = [&](const char **s) {
    // The terminator must lie inside the data; a text that runs off the end fails and ends the
    // loading.
    const void *end = at < size ? std::memchr(data + at, 0, (size_t)(size - at)) : nullptr;
    if (!end) return false;
    *s = reinterpret_cast<const char *>(data + at);
    at = (QSInt32)(static_cast<const unsigned char *>(end) - data) + 1;
    return true;
  };
  while (gList.resource && made < count) {
    const char *ps, *face;
    if (!text(&ps) || !text(&face) || size - at < 6 || !*ps) break;
    Entry &e = gList.resource[made];
    e.ps = Copy(ps);
    // An empty face name in the resource means the face has the PostScript name, and the one text
    // is shared.
    e.face = *face ? Copy(face) : e.ps;
    if (!e.ps || !e.face) {
      // The failed slot is not counted in made, and CJKFontListReset walks counted entries alone,
      // so its names have to be released here.
      FreeEntryNames(e);
      break;
    }
    std::memcpy(e.cls, data + at, 5);
    e.cls[CJKClassProportion] = 0;
    e.source = data[at + 5];
    // Names were copied and the class bytes too, so nothing in the entry points into the resource
    // data released below.
    e.position = made;
    at += 6;
    ++made;
  }
  gList.resourceCount = made;
  QSFreeResourceData(data);
  // Room for the resource entries and 40 more; grown when more come.
  if (!gList.byPS.Reserve(made + 40) || !gList.byFace.Reserve(made + 40)) return;
  for (QSInt32 i = 0; i < made; ++i) {
    gList.byPS.Push(&gList.resource[i], 10);
    gList.byFace.Push(&gList.resource[i], 10);
  }
  SortIndex(gList.byPS, ComparePS);
  SortIndex(gList.byFace, CompareFace);
}

// Once pushed, the entry's names belong to the list; on any failure they are released here. A
// false answer means memory ran out, and the callers pass it on as 0 to stop their enumeration.
bool AddCopy(const CJKFontInfo &info, unsigned char flags) {
  Entry e{};
  e.ps = Copy(info.psName);
  e.face = std::strcmp(info.faceName, info.psName) ? Copy(info.faceName) : e.ps;
  if (!e.ps || !e.face) {
    FreeEntryNames(e);
    return false;
  }
  std::memcpy(e.cls, info.classification, CJKClassBytes);
  e.source = info.source;
  e.flags = flags;
  e.position = gList.resourceCount + gList.added.count;
  if (!gList.added.Push(e, gList.added.capacity ? 10 : 20)) {
    FreeEntryNames(e);
    return false;
  }
  return true;
}

// Takes fixed-pitch TrueType faces with a character set of 128 or more, leaving out the "@"
// vertical variants. A skipped face answers 1, so the enumeration goes on.
QSBool AddFace(const CJKInstalledFace *f, void *) {
  if (!f || !f->faceName || f->faceName[0] == '@' || f->charSet < 128 || !f->trueType || !(f->pitchAndFamily & 0x1))
    return 1;
  char face[CJKFontNameMax];
  CopyName(face, sizeof face, f->faceName);
  // Style additions are cut off before the lookup: "Foo,Bold" and "Foo (Bold)" both become "Foo".
  face[std::strcspn(face, ",")] = 0;
  if (char *paren = std::strstr(face, " (")) *paren = 0;
  if (!*face) return 1;
  CJKFontInfo info;
  // The indexes hold just the resource entries at this stage, so a hit means the resource knows
  // the face. Its names and classification are then used in place of the system's.
  if (Lookup(face, face, &info)) return AddCopy(info, info.flags | CJKFontInResource) ? 1 : 0;
  std::memset(&info, 0, sizeof info);
  CopyName(info.faceName, sizeof info.faceName, face);
  if (f->hasOS2) {
    std::memcpy(info.classification, f->os2, CJKClassBytes);
  } else {
    const bool script = (f->pitchAndFamily & 0xFC) == 0xC0;
    const unsigned char made[CJKClassBytes] = {
        1, (unsigned char)(script ? 1 : 5), 2, (unsigned char)(script ? 11 : 2), 5, 0};
    std::memcpy(info.classification, made, CJKClassBytes);
    // Marks a classification made up here. Faces with OS/2 data keep source 0, so CompareAdded
    // puts them ahead of a made-up one of the same class.
    info.source = 128;
  }
  CopyName(info.psName, sizeof info.psName, f->psName && *f->psName ? f->psName : face);
  StripSuffix(info.psName);
  // A name that begins with a suffix, such as "-EUC-H", is stripped to nothing; the face name
  // replaces it, since an empty name cannot be looked up.
  if (!*info.psName) CopyName(info.psName, sizeof info.psName, face);
  return AddCopy(info, 0) ? 1 : 0;
}

// A CID font is added when the resource knows its name without the encoding suffix and that
// entry's source lacks bit 0x40; other names are passed over and the enumeration continues. The
// flag makes CJKFontChoose answer with the PostScript name for it.
QSBool AddINIFont(const char *name) {
  if (!name) return 1;
  char ps[CJKFontNameMax];
  CopyName(ps, sizeof ps, name);
  StripSuffix(ps);
  CJKFontInfo info;
  if (LookupIn(gList.byPS, ps, false, &info) && !(info.source & 0x40))
    return AddCopy(info, CJKFontUsePSName | CJKFontInResource) ? 1 : 0;
  return 1;
}

// Added entries in matching order.
int CompareAdded(const Entry &a, const Entry &b) {
  // This order decides which font CJKFontChoose takes among equally good ones, because a run of
  // matches keeps the list's order. For equal classes the lower source comes first, then fonts
  // used by PostScript name.
  static const int kKeys[] = {CJKClassFamilyType, CJKClassSerif, CJKClassFamily, CJKClassSubclass, CJKClassWeight};
  for (int k : kKeys)
    if (a.cls[k] != b.cls[k]) return a.cls[k] < b.cls[k] ? -1 : 1;
  if (a.source != b.source) return a.source < b.source ? -1 : 1;
  const int pa = a.flags & CJKFontUsePSName, pb = b.flags & CJKFontUsePSName;
  if (pa != pb) return pa ? -1 : 1;
  return std::strcmp(a.ps, b.ps);
}

// Expects an empty list. The resource has to be loaded and indexed first because AddFace and
// AddINIFont look names up in it; the added entries are sorted before they are indexed, since
// sorting moves them under the pointers.
void Build() {
  // Set before the sources run, so a lookup made from inside an enumerator does not start a second
  // build.
  gList.built = true;
  LoadResource();
  // A source that runs out of memory leaves what it added.
  QSTryIgnore([] { gEnumerator(AddFace, nullptr); });
  // Guarded separately from the faces, so a failure there does not keep the CID fonts out.
  QSTryIgnore([] { PDFontSysEnumCIDFonts(AddINIFont); });
  Grow<Entry> &a = gList.added;
  for (QSInt32 i = 1; i < a.count; ++i) {
    const Entry e = a.data[i];
    QSInt32 j = i;
    while (j > 0 && CompareAdded(a.data[j - 1], e) > 0) {
      a.data[j] = a.data[j - 1];
      --j;
    }
    a.data[j] = e;
  }
  // Entries beyond the indexes' first room grow them; an entry that finds
  // no room is left out of the indexes, never written past them.
  for (QSInt32 i = 0; i < a.count; ++i) {
    // These were copied from a resource entry that is already in the indexes, so indexing them
    // would repeat it.
    if (a.data[i].flags & CJKFontInResource) continue;
    if (!gList.byPS.Push(&a.data[i], 10)) break;
    if (!gList.byFace.Push(&a.data[i], 10)) {
      // Takes the entry back out of the first index, so that both hold the same entries.
      --gList.byPS.count;
      break;
    }
  }
  SortIndex(gList.byPS, ComparePS);
  SortIndex(gList.byFace, CompareFace);
}

void EnsureBuilt() {
  if (!gList.built) Build();
}

// ---- Matching ----

struct Request {
  // A sub, type or serif of 0 accepts any value in MatchLevel; cls and weight are compared as they
  // stand.
  unsigned char cls, sub, type, serif, weight;
};

// The matching entries of the added list: level 0 to 5, and the chosen run
// (indexes into the added entries).
int MatchLevel(const Request &r, Grow<QSInt32> &run) {
  // Filters by type and serif, then narrows by family, subclass and weight. The level tells how
  // far it got: 0 nothing usable, 1 no such family, 2 no such subclass, 3 no such weight, 5 all
  // matched. The run keeps the result of the last step that matched something.
  const Grow<Entry> &a = gList.added;
  run.count = 0;
  for (QSInt32 i = 0; i < a.count; ++i) {
    const unsigned char *c = a.data[i].cls;
    if ((!r.type || c[CJKClassFamilyType] == r.type) && (!r.serif || c[CJKClassSerif] == r.serif))
      if (!run.Push(i, 16)) break;
  }
  if (!run.count) return 0;
  auto narrow = [&](int key, unsigned char want) {
    // Counts first, so a value nobody has leaves the run as it was. With weights 5 and 9 in the
    // run and 7 wanted, both stay and the level is 3.
    QSInt32 kept = 0;
    for (QSInt32 i = 0; i < run.count; ++i)
      if (a.data[run.data[i]].cls[key] == want) ++kept;
    if (!kept) return false;
    QSInt32 n = 0;
    // Compacts in place: n does not pass i, so no index is overwritten before it is read.
    for (QSInt32 i = 0; i < run.count; ++i)
      if (a.data[run.data[i]].cls[key] == want) run.data[n++] = run.data[i];
    run.count = n;
    return true;
  };
  // For type 3 a missing family counts as no match at all, which sends CJKFontChoose on to its
  // rewritten request even though the run is not empty.
  if (!narrow(CJKClassFamily, r.cls)) return r.type == 3 ? 0 : 1;
  if (r.sub && !narrow(CJKClassSubclass, r.sub)) return 2;
  if (!narrow(CJKClassWeight, r.weight)) return 3;
  return 5;
}

// Maps a request that matched nothing to a more common class, leaving the weight alone. Type 4 is
// tested before the family, so a type 4 request of family 10 follows the first branch.
void Rewrite(Request &r) {
  if (r.type == 4) {
    if (r.serif == 11) {
      r.cls = 8, r.sub = 1;
    } else if (r.serif == 15) {
      r.cls = 8, r.sub = 9;
    } else {
      r.cls = 1, r.sub = 5;
    }
    r.type = 2;
  } else if (r.cls == 10) {
    r.type = 2;
    if (r.serif == 15) {
      r.cls = 8, r.sub = 9;
    } else {
      r.serif = 2, r.cls = 1, r.sub = 8;
    }
  } else if (r.cls == 8) {
    // Drops the serif and subclass conditions but keeps family and type, so any font of family 8
    // with that type will do.
    r.serif = 0, r.sub = 0;
  } else {
    r.cls = 1, r.sub = 5, r.type = 2, r.serif = 2;
  }
}

// ---- The system's faces ----

#ifdef _WIN32
struct EnumState {
  HDC dc;
  CJKFaceProc proc;
  void *clientData;
  // Set once the receiver answers 0, so EnumFace ends the enumeration.
  bool stop;
};

// GetFontData expects the first letter in the lowest byte: "OS/2" becomes 0x322F534F. The casts
// keep a negative char from spreading into the higher bytes.
constexpr DWORD Tag(char a, char b, char c, char d) {
  return (DWORD)(unsigned char)a | (DWORD)(unsigned char)b << 8 | (DWORD)(unsigned char)c << 16 |
         (DWORD)(unsigned char)d << 24;
}

int CALLBACK EnumFace(const LOGFONTA *lf, const TEXTMETRICA *, DWORD type, LPARAM lp) {
  auto *s = reinterpret_cast<EnumState *>(lp);
  CJKInstalledFace f{};
  f.faceName = lf->lfFaceName;
  f.charSet = lf->lfCharSet;
  f.trueType = (type & TRUETYPE_FONTTYPE) != 0;
  f.pitchAndFamily = lf->lfPitchAndFamily;
  // The face record points to this local text, so the receiver must copy the name before it
  // returns, as AddFace does through AddCopy.
  char ps[CJKFontNameMax] = "";
  // The same conditions as in AddFace, tested before a font is created, so faces it would refuse
  // cost no table reads.
  if (lf->lfFaceName[0] != '@' && f.charSet >= 128 && f.trueType && (f.pitchAndFamily & FIXED_PITCH)) {
    if (HFONT font = CreateFontIndirectA(lf)) {
      HGDIOBJ old = SelectObject(s->dc, font);
      unsigned char os2[42];
      if (GetFontData(s->dc, Tag('O', 'S', '/', '2'), 0, os2, sizeof os2) == sizeof os2) {
        f.hasOS2 = 1;
        // Offset 30 of the OS/2 table holds the family class and subclass bytes, and PANOSE starts
        // at 32. The six bytes are thus family, subclass, family type, serif style, weight and
        // proportion.
        std::memcpy(f.os2, os2 + 30, CJKClassBytes);
      }
      const DWORD size = GetFontData(s->dc, Tag('n', 'a', 'm', 'e'), 0, nullptr, 0);
      // A face without a name table gives GDI_ERROR, and tables over 1,048,576 bytes are not read.
      // In both cases psName stays null and AddFace falls back on the face name.
      if (size != GDI_ERROR && size > 0 && size <= (1u << 20)) {
        if (auto *names = static_cast<unsigned char *>(QSMemAlloc(size))) {
          if (GetFontData(s->dc, Tag('n', 'a', 'm', 'e'), 0, names, size) == size &&
              CJKReadPSName(names, (QSInt32)size, ps, sizeof ps))
            f.psName = ps;
          QSMemFree(names);
        }
      }
      // The old font goes back first because GDI does not delete a font properly while it is
      // selected in a context.
      SelectObject(s->dc, old);
      DeleteObject(font);
    }
  }
  if (!s->proc(&f, s->clientData)) s->stop = true;
  return s->stop ? 0 : 1;
}

void DefaultEnumerator(CJKFaceProc proc, void *clientData) {
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  if (!dc) return;
  EnumState s{dc, proc, clientData, false};
  // With no face name given, GDI calls EnumFace for one font of each face, and ends when it
  // answers 0.
  EnumFontsA(dc, nullptr, reinterpret_cast<FONTENUMPROCA>(EnumFace), reinterpret_cast<LPARAM>(&s));
  ReleaseDC(desktop, dc);
}
#else
// No system faces here; tests install an enumerator of their own.
void DefaultEnumerator(CJKFaceProc, void *) {}
#endif

// The ordering of a collection atom ("Japan1" of "Reg-Japan1").
const char *Ordering(QSAtom collection) {
  // A missing collection or name gives an empty text, so callers can compare the result without
  // testing for null.
  const char *name = collection ? QSAtomGetString(collection) : nullptr;
  if (!name) return "";
  const char *dash = std::strrchr(name, '-');
  return dash ? dash + 1 : name;
}

}  // namespace

// Null puts the platform's own enumerator back. The list is dropped, so the next query builds it
// from the new source; the former enumerator is returned so that the caller can restore it.
extern "C" CJKFaceEnumerator CJKFontSetEnumerator(CJKFaceEnumerator enumerator) {
  const CJKFaceEnumerator before = gEnumerator;
  gEnumerator = enumerator ? enumerator : DefaultEnumerator;
  CJKFontListReset();
  return before;
}

extern "C" void CJKFontListBuild(void) {
  CJKFontListReset();
  Build();
}

// Names are released before the arrays that hold them, and the indexes give up just their pointer
// arrays. The fresh List clears built, so the next query builds again.
extern "C" void CJKFontListReset(void) {
  for (QSInt32 i = 0; i < gList.resourceCount; ++i) FreeEntryNames(gList.resource[i]);
  QSMemFree(gList.resource);
  for (QSInt32 i = 0; i < gList.added.count; ++i) FreeEntryNames(gList.added.data[i]);
  gList.added.Free();
  gList.byPS.Free();
  gList.byFace.Free();
  gList = List();
}

extern "C" QSInt32 CJKFontListCount(void) {
  EnsureBuilt();
  return gList.resourceCount + gList.added.count;
}

extern "C" QSBool CJKFontListGet(QSInt32 index, CJKFontInfo *out) {
  EnsureBuilt();
  if (!out || index < 0) return 0;
  if (index < gList.resourceCount) {
    ToInfo(gList.resource[index], out);
    return 1;
  }
  // Resource entries come first, then the added ones in matching order: with 100 resource entries,
  // index 103 is added entry 3.
  index -= gList.resourceCount;
  if (index >= gList.added.count) return 0;
  ToInfo(gList.added.data[index], out);
  return 1;
}

extern "C" QSBool CJKFontLookup(const char *psName, const char *faceName, CJKFontInfo *out) {
  EnsureBuilt();
  CJKFontInfo local;
  // Without an out record the lookup still runs and the answer is a plain yes or no.
  return Lookup(psName, faceName, out ? out : &local) ? 1 : 0;
}

// Answers 1 with the listed classification, or 0 with a default one. In the second case found
// holds the script code, which is 1 for Japan1 as well, so the return value is what tells the two
// apart.
extern "C" QSInt32 CJKFontClassify(const char *fontName, const char *faceName, QSAtom collection,
                                   CJKClassification *out) {
  if (!out) return 0;
  EnsureBuilt();
  char name[CJKFontNameMax];
  CopyName(name, sizeof name, fontName);
  const int flag = StripSuffix(name);
  CJKFontInfo info;
  if (Lookup(name, faceName, &info)) {
    out->found = 1;
    std::memcpy(out->bytes, info.classification, CJKClassBytes);
    return 1;
  }
  // "Foo-90ms-RKSJ-H" has flag 1 and gets proportion 0; "Foo-RKSJ-H" and a name without a suffix
  // get 9.
  const unsigned char made[CJKClassBytes] = {1, 5, 2, 2, 5, (unsigned char)(flag == 1 ? 0 : 9)};
  std::memcpy(out->bytes, made, CJKClassBytes);
  out->found = (unsigned char)CJKScriptCode(collection);
  return 0;
}

// Chooses among the added entries, not the resource's, as those stand for installed faces and INI
// fonts. It tries the request, its rewritten form, a plain type 2 form and at last every entry.
// The answer is 1 for a PostScript name, 0 for a face name and -1 for none.
extern "C" QSInt32 CJKFontChoose(char *out, QSInt32 size, const CJKClassification *request) {
  EnsureBuilt();
  const Grow<Entry> &a = gList.added;
  if (!request || !a.count) return -1;
  Request r{request->bytes[CJKClassFamily], request->bytes[CJKClassSubclass], request->bytes[CJKClassFamilyType],
            request->bytes[CJKClassSerif], request->bytes[CJKClassWeight]};
  // The weight is compared exactly, so an unset one is replaced by the middle value 5.
  if (!r.weight) r.weight = 5;
  Grow<QSInt32> run;
  int level = MatchLevel(r, run);
  if (level == 0) {
    Rewrite(r);
    level = MatchLevel(r, run);
  }
  if (level == 0) {
    r.type = 2;
    if (r.serif != 2) r.serif = 11;
    level = MatchLevel(r, run);
  }
  if (level == 0) {
    run.count = 0;
    for (QSInt32 i = 0; i < a.count; ++i)
      if (!run.Push(i, 16)) break;
  }
  if (!run.count) {
    run.Free();
    return -1;
  }
  QSInt32 chosen = run.data[0];
  // At level 5 all of the run has the wanted weight and its first entry stands. Below that the
  // nearest weight is taken: for 7, with 5 and 8 in the run, the distances are 2 and 1 and 8 is
  // chosen.
  if (level < 4) {
    int best = -1;
    for (QSInt32 i = 0; i < run.count; ++i) {
      const int w = a.data[run.data[i]].cls[CJKClassWeight];
      const int distance = std::abs(w - r.weight);
      if (best < 0 || distance < best) {
        best = distance;
        chosen = run.data[i];
      } else if (distance == best && w < std::abs(a.data[chosen].cls[CJKClassWeight] - 5)) {
        chosen = run.data[i];
      }
    }
  }
  run.Free();
  const Entry &e = a.data[chosen];
  const bool ps = (e.flags & CJKFontUsePSName) != 0;
  CopyName(out, size, ps ? e.ps : e.face);
  return ps ? 1 : 0;
}

extern "C" QSBool CJKFontIsSans(const CJKClassification *c) { return c && c->bytes[CJKClassFamily] == 8; }

extern "C" QSBool CJKFontIsSansSub9(const CJKClassification *c) {
  return c && c->bytes[CJKClassFamily] == 8 && c->bytes[CJKClassSubclass] == 9;
}

// The size counts the "@" and the terminator: "Foo" in a buffer of 4 becomes "@Fo", and a buffer
// of 1 gets an empty text.
extern "C" void CJKVerticalName(const char *name, char *out, QSInt32 size) {
  if (!out || size <= 0) return;
  out[0] = '@';
  if (size > 1)
    CopyName(out + 1, size - 1, name);
  else
    out[0] = 0;
}

extern "C" const char *CJKDefaultFontName(QSAtom collection, QSBool gothic) {
  if (std::strcmp(Ordering(collection), "Japan1") == 0) return gothic ? "HeiseiKakuGo-W5" : "HeiseiMin-W3";
  return nullptr;
}

extern "C" const char *CJKDefaultPSName(QSAtom collection, QSBool gothic) {
  const char *o = Ordering(collection);
  if (!std::strcmp(o, "Japan1")) return gothic ? "HeiseiKakuGo-W5-Quillon" : "HeiseiMin-W3-Quillon";
  if (!std::strcmp(o, "Korea1")) return "MyungJo-Light--Quillon";
  if (!std::strcmp(o, "CNS1")) return "STSong--Quillon";
  return nullptr;
}

extern "C" QSInt32 CJKScriptCode(QSAtom collection) {
  const char *o = Ordering(collection);
  if (!std::strcmp(o, "Japan1")) return 1;
  if (!std::strcmp(o, "Korea1")) return 3;
  if (!std::strcmp(o, "GB1")) return 25;
  if (!std::strcmp(o, "CNS1")) return 2;
  return 0;
}

// Reads the big-endian name table: a 6-byte header, then 12-byte records. The first record with
// name ID 6, the PostScript name, decides the answer even when its text proves unusable; a record
// or text reaching past the table gives 0.
extern "C" QSBool CJKReadPSName(const unsigned char *table, QSInt32 size, char *out, QSInt32 outSize) {
  if (!table || size < 6 || !out || outSize <= 0) return 0;
  auto u16 = [&](QSInt32 at) { return (QSInt32)(table[at] << 8 | table[at + 1]); };
  const QSInt32 count = u16(2), strings = u16(4);
  for (QSInt32 i = 0; i < count; ++i) {
    const QSInt32 at = 6 + i * 12;
    if (at + 12 > size) return 0;
    if (u16(at + 6) != 6) continue;
    const QSInt32 platform = u16(at), length = u16(at + 8), start = strings + u16(at + 10);
    if (start + length > size) return 0;
    const bool wide = platform == 0 || platform == 3;
    QSInt32 n = 0;
    // Platforms 0 and 3 store two bytes a character, so reading starts at the low byte and steps
    // by 2: 00 41 00 42 gives "AB". A nonzero high byte, a space or anything outside printable
    // ASCII ends the name there.
    for (QSInt32 k = wide ? 1 : 0; k < length && n < outSize - 1; k += wide ? 2 : 1) {
      const unsigned char c = table[start + k];
      if (wide && table[start + k - 1] != 0) break;
      if (c < 0x21 || c > 0x7E) break;
      out[n++] = (char)c;
    }
    out[n] = 0;
    return n > 0;
  }
  return 0;
}
