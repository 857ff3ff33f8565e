// The page-copy context and filter: pages copied from another document
// reuse the fonts, font descriptors and encodings the destination already
// has (widths and font programs merged into them), objects copied earlier
// in the same operation, and leave references to pages for the end, when
// the copies of those pages are known.
#include "page_copy_priv.h"

#include <cstring>
#include <map>

#include "model_priv.h"
#include "page_priv.h"
#include "pd_page.h"
#include "qs_atom.h"
#include "qs_error.h"

namespace {

// One setting for the whole program, not per context: Filter consults it for each copy in
// progress.
bool gCopyingThreads = false;

LymObjType Type(LymObj o) { return LymObjGetType(o); }
bool IsDict(LymObj o) { return Type(o) == LymTypeDict; }
bool IsName(LymObj o, QSAtom atom) { return Type(o) == LymTypeName && LymNameGetAtom(o) == atom; }
// Yields the null object for anything that is not a dictionary, so lookups can be chained without
// a test at each step.
LymObj Get(LymObj dict, QSAtom key) { return IsDict(dict) ? LymDictGetValue(dict, key) : LymObjGetNull(); }
bool Has(LymObj dict, QSAtom key) { return IsDict(dict) && LymDictHasKey(dict, key); }

std::string NameText(LymObj name) { return QSAtomGetString(LymNameGetAtom(name)); }

// Six capital letters and a plus sign before the base name.
bool IsSubsetName(const std::string &name) {
  // The length test comes first because name[6] is read next. "ABCDEF+Body" passes; "ABCDE+Body"
  // fails, as its plus sign is one place early.
  if (name.size() <= 6 || name[6] != '+') return false;
  for (int i = 0; i < 6; ++i)
    if (name[(size_t)i] < 'A' || name[(size_t)i] > 'Z') return false;
  return true;
}

// The name of a font or descriptor entry; anything else is a type error.
LymObj NeedName(LymObj v) {
  if (Type(v) != LymTypeName) QSRaiseNoReturn(LymErrBadExpectedType);
  return v;
}

// Gives each distinct name a small number, in order of arrival from 0. Fonts and descriptors share
// this one table. With add false an unknown name gives -1, which matches no entry.
QSInt16 NameIndex(PDCopyContext c, const std::string &name, bool add) {
  auto it = c->names.find(name);
  if (it != c->names.end()) return it->second;
  if (!add) return -1;
  QSInt16 index = (QSInt16)c->names.size();
  c->names.emplace(name, index);
  return index;
}

// The font that stands for a composite font in descriptor and width work.
LymObj Descendant(LymObj font) {
  // A font that is not composite stands for itself. A composite font without a usable descendant
  // gives the null object, which the callers' dictionary tests then turn away.
  if (!IsName(Get(font, QSAtom_Subtype), QSAtom_Type0)) return font;
  LymObj kids = Get(font, QSAtom_DescendantFonts);
  if (Type(kids) != LymTypeArray || LymArrayGetLength(kids) < 1) return LymObjGetNull();
  return LymArrayGetElem(kids, 0);
}

// FontName has to be present but may be of any type here, so callers check that it is a name
// before reading its text.
bool IsDescriptor(LymObj d) {
  return Has(d, QSAtom_Type) && Has(d, QSAtom_FontName) && IsName(Get(d, QSAtom_Type), QSAtom_FontDescriptor);
}

// Two absent encodings are equal, names compare by atom and dictionaries by signature. A name
// never equals a dictionary, and a dictionary that yields no signature equals nothing.
bool SameEncoding(LymObj a, LymObj b) {
  LymObjType ta = Type(a), tb = Type(b);
  if (ta == LymTypeNull && tb == LymTypeNull) return true;
  if (ta == LymTypeName && tb == LymTypeName) return LymNameGetAtom(a) == LymNameGetAtom(b);
  if (ta != LymTypeDict || tb != LymTypeDict) return false;
  PDEncodingSignature sa, sb;
  return PDEncodingGetSignature(a, &sa) && PDEncodingGetSignature(b, &sb) && PDEncodingSignatureEqual(sa, sb);
}

// The first of FontFile, FontFile2, FontFile3 a descriptor holds (0: none).
QSAtom ProgramKey(LymObj descriptor) {
  for (QSAtom key : {QSAtom_FontFile, QSAtom_FontFile2, QSAtom_FontFile3})
    if (Type(Get(descriptor, key)) != LymTypeNull) return key;
  return 0;
}

void MergeFontFile(PDCopyContext c, LymObj source, LymObj destination, bool subset) {
  QSAtom sk = ProgramKey(source), dk = ProgramKey(destination);
  // Two subsets with the same name may hold different glyphs, so when both have a program it must
  // be the same kind with equal contents. Otherwise the copy fails rather than show text with the
  // wrong program.
  if (subset && sk && dk &&
      (sk != dk || !LymObjDeepEqual(Get(source, sk), Get(destination, dk)) ||
       !LymObjDeepEqual(Get(destination, dk), Get(source, sk))))
    QSRaiseNoReturn(PDErrSubsetFontDiffers);
  // The destination gains a program only under a key it did not already use: FontFile2 is copied
  // into a descriptor without a program, while an existing FontFile2 stays as it is.
  if (sk && sk != dk) PDCopyPut(c, destination, sk, PDCopyObj(c, Get(source, sk)));
}

void MergeFonts(PDCopyContext c, LymObj destination, LymObj source, bool subset) {
  const bool sourceComposite = IsName(Get(source, QSAtom_Subtype), QSAtom_Type0);
  // For a composite font the descriptor and widths sit in its descendant, so the work is done
  // there on both sides.
  LymObj d = Descendant(destination), s = Descendant(source);
  LymObj dd = Get(d, QSAtom_FontDescriptor), sd = Get(s, QSAtom_FontDescriptor);
  // With no descriptor to merge into, the destination takes a copy of the whole source descriptor,
  // font program included.
  if (!IsDict(dd) && IsDict(sd)) {
    if (IsDict(d)) PDCopyPut(c, d, QSAtom_FontDescriptor, PDCopyObj(c, sd));
    return;
  }
  if (!IsDict(dd) || !IsDict(sd)) return;
  if (sourceComposite) {
    for (QSAtom key : {QSAtom_W, QSAtom_W2})
      if (Has(s, key) || Has(d, key)) {
        // mergeCIDWidths changes the entry without going through PDCopyPut, so the old value must
        // be noted first or PDCopyUndoChanges could not bring it back.
        PDCopyRemember(c, d, key);
        PDFonts().mergeCIDWidths(s, d, key);
      }
  }
  MergeFontFile(c, sd, dd, subset);
}

// Font, descriptor and encoding reuse; true with *out when one matched.
bool Reuse(PDCopyContext c, LymObj child, LymObj *out) {
  if (!IsDict(child)) return false;
  if (IsName(Get(child, QSAtom_Type), QSAtom_Font) && !IsName(Get(child, QSAtom_Subtype), QSAtom_Type3) &&
      Type(Get(child, QSAtom_BaseFont)) == LymTypeName) {
    std::string name = NameText(Get(child, QSAtom_BaseFont));
    QSInt16 index = NameIndex(c, name, false);
    if (index >= 0) {
      LymObj subtype = Get(child, QSAtom_Subtype), encoding = Get(child, QSAtom_Encoding);
      // Several fonts may share a name, so each one with this index is tried until subtype and
      // encoding agree as well.
      for (const auto &[i, font] : c->fonts) {
        if (i != index) continue;
        LymObj st = Get(font, QSAtom_Subtype);
        if (Type(st) != Type(subtype) || (Type(st) == LymTypeName && LymNameGetAtom(st) != LymNameGetAtom(subtype)))
          continue;
        if (!SameEncoding(Get(font, QSAtom_Encoding), encoding)) continue;
        MergeFonts(c, font, child, IsSubsetName(name));
        *out = font;
        return true;
      }
    }
  }
  if (IsDescriptor(child) && Type(Get(child, QSAtom_FontName)) == LymTypeName) {
    std::string name = NameText(Get(child, QSAtom_FontName));
    QSInt16 index = NameIndex(c, name, false);
    for (const auto &[i, descriptor] : c->descriptors) {
      // An index of -1 means the name was never collected from the destination.
      if (index < 0 || i != index) continue;
      MergeFontFile(c, child, descriptor, IsSubsetName(name));
      *out = descriptor;
      return true;
    }
  }
  PDEncodingSignature sig;
  if (PDEncodingGetSignature(child, &sig)) {
    for (const PDEncodingSignature &e : c->encodings)
      if (PDEncodingSignatureEqual(e, sig)) {
        *out = e.encoding;
        return true;
      }
  }
  return false;
}

bool SamePosition(const PDCopyContextRec::Pending &p, LymObj parent, QSAtom key, QSInt32 index) {
  return p.key == key && p.index == index && LymObjEqual(p.parent, parent);
}

// Decides what becomes of each child met during a copy. The order matters: existing resources of
// the destination come before copies made earlier, and references to pages are taken out before
// the default case would copy the whole page tree behind them.
QSInt32 QSCALL Filter(void *cd, LymObj child, LymObj parent, QSAtom key, QSInt32 index, LymObj *out) {
  auto *c = static_cast<PDCopyContext>(cd);
  // A destination that had no pages at the start offers nothing to reuse, so the search is
  // skipped.
  if (!c->destinationWasEmpty && Reuse(c, child, out)) return LymCopyReplace;
  auto done = c->copies.find(child.id);
  // Only an indirect object keeps its id for the length of the operation; a direct one could match
  // an unrelated copy.
  if (LymObjIsIndirect(child) && done != c->copies.end()) {
    *out = done->second;
    return LymCopyReplace;
  }
  if (IsDict(child)) {
    LymObj type = Get(child, QSAtom_Type);
    if (IsName(type, QSAtom_Page) || IsName(type, QSAtom_Pages)) {
      // Notes the place with both new values null: Fixup later supplies the copied parent and
      // PDCopyResolvePending the copied page. Until then the place holds the null object.
      c->pending.push_back({parent, key, index, child, LymObjGetNull(), LymObjGetNull()});
      *out = LymObjGetNull();
      return LymCopyFixup;
    }
    // A bead of a thread that is not copied along.
    if (Has(child, QSAtom_N) && Has(child, QSAtom_V) && Has(child, QSAtom_R) && Type(parent) == LymTypeArray &&
        !gCopyingThreads)
      return LymCopyNull;
  }
  return LymCopyChild;
}

void QSCALL Copied(void *cd, LymObj source, LymObj copy) {
  // emplace keeps the first copy recorded for an id, so later references go on pointing to the
  // same object.
  static_cast<PDCopyContext>(cd)->copies.emplace(source.id, copy);
}

void QSCALL Fixup(void *cd, LymObj parentCopy, LymObj parent, QSAtom key, QSInt32 index) {
  auto *c = static_cast<PDCopyContext>(cd);
  // The latest unfixed one: a direct parent's identity holds only while it
  // is loaded, and an earlier copy may have met the same one.
  for (auto p = c->pending.rbegin(); p != c->pending.rend(); ++p)
    if (LymObjGetType(p->newParent) == LymTypeNull && SamePosition(*p, parent, key, index)) {
      p->newParent = parentCopy;
      return;
    }
}

// Brings a rectangle to the whole values that IntRect writes: 10.5 becomes 11.0. It can then be
// compared with what the page now holds.
QSFixedRect Rounded(const QSFixedRect &r) {
  auto round = [](QSFixed v) { return (QSFixed)PDFixedRound(v) * 0x10000; };
  return QSFixedRect{round(r.left), round(r.top), round(r.right), round(r.bottom)};
}

bool SameRect(const QSFixedRect &a, const QSFixedRect &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Takes fixed values and rounds each side as it is stored, in the order left, bottom, right, top.
LymObj IntRect(LymDoc doc, const QSFixedRect &r) {
  LymObj a = LymArrayNew(doc, 0, 4);
  const QSFixed sides[4] = {r.left, r.bottom, r.right, r.top};
  for (QSInt32 i = 0; i < 4; ++i) LymArrayInsertElem(a, i, LymIntegerNew(doc, 0, PDFixedRound(sides[i])));
  return a;
}

}  // namespace

const LymObjCopyProcsRec PDCopyProcs = {Filter, Copied, Fixup};

PDCopyContext PDCopyContextNew(PDDoc destination) {
  auto *c = new PDCopyContextRec;
  QSErrorCode err = QSTry([&] {
    c->destination = destination;
    c->outlineCopy = c->createdThreads = LymObjGetNull();
    // Settled once, before any page is inserted, so Filter gives the same answer throughout the
    // operation. Counting the pages can raise, and the context is then deleted before the error
    // goes on.
    c->destinationWasEmpty = PDDocGetNumPages(destination) == 0;
  });
  if (err) {
    delete c;
    QSRaiseNoReturn(err);
  }
  return c;
}

void PDCopyContextFree(PDCopyContext context) { delete context; }

// Must be called before the entry changes. A null old value stands for a key that was absent, and
// undoing then removes the key.
void PDCopyRemember(PDCopyContext c, LymObj dict, QSAtom key) {
  // A direct value goes with the entry: keep a copy of it.
  const bool had = LymDictHasKey(dict, key);
  c->changes.push_back(
      {dict, key, had ? PDCopyDirect(LymObjGetDoc(dict), LymDictGetValue(dict, key)) : LymObjGetNull()});
}

// The way to change a destination dictionary during a copy so that it can be undone; a null value
// removes the key.
void PDCopyPut(PDCopyContext c, LymObj dict, QSAtom key, LymObj value) {
  PDCopyRemember(c, dict, key);
  if (Type(value) == LymTypeNull) {
    LymDictRemoveKey(dict, key);
  } else {
    LymDictPutValue(dict, key, value);
  }
}

void PDCopyUndoChanges(PDCopyContext c) {
  // Goes backwards because one key may have changed more than once. After A to B to C the log
  // holds A, then B; undoing in reverse puts back B and then A, whereas going forwards would end
  // at B.
  for (auto it = c->changes.rbegin(); it != c->changes.rend(); ++it) {
    if (Type(it->old) == LymTypeNull) {
      LymDictRemoveKey(it->dict, it->key);
    } else {
      LymDictPutValue(it->dict, it->key, it->old);
    }
  }
  c->changes.clear();
}

// All calls with one context share its copies, so an indirect object reached from two sources is
// copied once.
LymObj PDCopyObj(PDCopyContext context, LymObj source) {
  return LymObjCopy(source, PDDocGetLymDoc(context->destination), &PDCopyProcs, context);
}

// Fills the tables that Reuse searches, one destination font at a time; returning 1 lets the
// enumeration go on. A missing or wrongly typed name raises. Type3 fonts add no font or
// descriptor, but their encoding is still collected.
QSBool QSCALL PDCopyCollectFont(PDFont font, const char *, void *cd) {
  auto *c = static_cast<PDCopyContext>(cd);
  LymObj dict = PDFontGetLymObj(font);
  if (!IsName(Get(dict, QSAtom_Subtype), QSAtom_Type3)) {
    QSInt16 index = NameIndex(c, NameText(NeedName(Get(dict, QSAtom_BaseFont))), true);
    c->fonts.emplace_back(index, dict);
    LymObj descriptor = Get(Descendant(dict), QSAtom_FontDescriptor);
    if (IsDescriptor(descriptor)) {
      QSInt16 d = NameIndex(c, NameText(NeedName(Get(descriptor, QSAtom_FontName))), true);
      c->descriptors.emplace_back(d, descriptor);
    }
  }
  PDEncodingSignature sig;
  // The Encoding of a composite font is left out of the table of simple font encodings.
  if (font->subtype != QSAtom_Type0 && PDEncodingGetSignature(Get(dict, QSAtom_Encoding), &sig))
    c->encodings.push_back(std::move(sig));
  return 1;
}

QSBool QSCALL PDCopyResetType0Metrics(PDFont font, const char *, void *) {
  // Merging may have changed the widths of composite fonts, so their cached metrics are dropped;
  // other fonts keep theirs.
  if (font->subtype == QSAtom_Type0) PDFonts().fontForgetMetrics(font);
  return 1;
}

// Entries that already have a target are passed over and unresolved ones stay null, so this may
// run again when more pages have been copied.
void PDCopyResolvePending(PDCopyContext c) {
  for (auto &p : c->pending) {
    if (Type(p.newTarget) != LymTypeNull) continue;
    auto it = c->copies.find(p.oldTarget.id);
    if (LymObjIsIndirect(p.oldTarget) && it != c->copies.end()) p.newTarget = it->second;
  }
}

void PDCopyStorePending(PDCopyContext c) {
  for (const auto &p : c->pending) {
    // A page that was not copied has no target, and its place keeps the null object.
    if (Type(p.newTarget) == LymTypeNull) continue;
    if (IsDict(p.newParent)) {
      LymDictPutValue(p.newParent, p.key, p.newTarget);
    } else if (Type(p.newParent) == LymTypeArray && p.index >= 0 && p.index < LymArrayGetLength(p.newParent)) {
      LymArrayPutElem(p.newParent, p.index, p.newTarget);
    }
  }
}

// Reduces an encoding dictionary to a base and a text, so that equal encodings written differently
// compare equal. A dictionary with neither Differences nor BaseEncoding, or with one of the wrong
// type, has no signature. On failure *out is not touched.
bool PDEncodingGetSignature(LymObj encoding, PDEncodingSignature *out) {
  if (!IsDict(encoding)) return false;
  LymObj differences = Get(encoding, QSAtom_Differences), base = Get(encoding, QSAtom_BaseEncoding);
  const bool hasDiff = Type(differences) != LymTypeNull, hasBase = Type(base) != LymTypeNull;
  if ((hasDiff && Type(differences) != LymTypeArray) || (hasBase && Type(base) != LymTypeName) ||
      (!hasDiff && !hasBase))
    return false;
  PDEncodingSignature sig;
  sig.encoding = encoding;
  // -1 marks an absent base, keeping it apart from the atoms of real ones.
  sig.base = hasBase ? (QSInt32)LymNameGetAtom(base) : -1;
  const QSInt32 n = hasDiff ? LymArrayGetLength(differences) : 0;
  bool ok = true;
  QSErrorCode err = QSTry([&] {
    QSInt32 code = 0;
    for (QSInt32 i = 0; i < n && ok; ++i) {
      LymObj e = LymArrayGetElem(differences, i);
      std::string part;
      if (Type(e) == LymTypeName) {
        part = " " + NameText(e);
        ++code;
      } else if (Type(e) == LymTypeInteger) {
        QSInt32 v = LymIntegerGetValue(e);
        // A number that repeats the running code adds nothing and is dropped. [65 /A 66 /B] and
        // [65 /A /B] both give " 65 A B", because the code is already 66 after A.
        if (v == code) continue;
        code = v;
        part = " " + std::to_string(v);
      } else {
        ok = false;
        break;
      }
      // An overlong name makes the whole encoding count as unmatched, so it is copied instead of
      // reused.
      if (part.size() > 100) ok = false;
      sig.text += part;
    }
  });
  // An error while reading the array is not passed on; the encoding just has no signature.
  if (err || !ok) return false;
  sig.hasText = n > 0;
  *out = std::move(sig);
  return true;
}

// The encoding object itself is left out of the comparison, as the two normally come from
// different documents.
bool PDEncodingSignatureEqual(const PDEncodingSignature &a, const PDEncodingSignature &b) {
  return a.base == b.base && a.hasText == b.hasText && a.text == b.text;
}

// Takes the effective values, inherited ones included, from the source page. They have to be noted
// because the copy gets a new parent and may inherit something else there. Without a crop box the
// media box stands in for it.
PDNotedBoxes PDCopyNoteBoxes(LymObj page) {
  PDNotedBoxes n;
  LymObj rotate = PDGetInheritedAttr(page, QSAtom_Rotate);
  n.rotate = Type(rotate) == LymTypeInteger ? LymIntegerGetValue(rotate) : 0;
  n.hasMedia = PDGetInheritedRect(page, QSAtom_MediaBox, &n.media);
  if (!PDGetInheritedRect(page, QSAtom_CropBox, &n.crop)) n.crop = n.media;
  return n;
}

// Writes an entry only where the page's new place would give a different value, so a copy that
// already inherits the right rotation and boxes stays as it is.
void PDCopyFixPageBoxes(LymObj page, const PDNotedBoxes &noted) {
  LymDoc doc = LymObjGetDoc(page);
  LymObj rotate = PDGetInheritedAttr(page, QSAtom_Rotate);
  if (Type(rotate) != LymTypeInteger || LymIntegerGetValue(rotate) != noted.rotate)
    LymDictPutValue(page, QSAtom_Rotate, LymIntegerNew(doc, 0, noted.rotate));
  QSFixedRect media{};
  bool hasMedia = PDGetInheritedRect(page, QSAtom_MediaBox, &media);
  // A source page without any MediaBox gives none to write: the page keeps
  // what its new place gives it.
  if (noted.hasMedia && (!hasMedia || !SameRect(media, noted.media))) {
    LymDictPutValue(page, QSAtom_MediaBox, IntRect(doc, noted.media));
    // The entry just written holds whole numbers, so the local value is rounded to match before it
    // serves as the default crop box below.
    media = Rounded(noted.media);
  }
  QSFixedRect crop = media;
  PDGetInheritedRect(page, QSAtom_CropBox, &crop);
  if (noted.hasMedia && !SameRect(crop, noted.crop)) LymDictPutValue(page, QSAtom_CropBox, IntRect(doc, noted.crop));
}

void PDCopySetCopyingThreads(bool on) { gCopyingThreads = on; }
