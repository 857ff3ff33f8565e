// A content to a new stream object: names, the written operators, the
// stream's dictionary and filters, and the forms it draws written again.
#include "pde_tostream.h"

#include <cstring>

#include "pc_host.h"
#include "pde_content.h"
#include "pde_copy.h"
#include "pde_form.h"
#include "pde_rescache.h"
#include "pde_resnames.h"
#include "pde_write.h"
#include "qs_stream_kinds.h"

namespace {

// Turns a content into a new stream object and the resources that go with it. PDEContentToLymObj
// first has RewriteForms write the forms the content draws, and that calls PDEContentToLymObj
// again for each inner content. Then it builds the resources, writes the elements into a memory
// buffer and has MakeStream wrap the bytes. The order matters: form elements must point at their
// new streams before names are given and operators written. The stack of forms in progress is
// shared by the nested calls and bounds the recursion. PDEDuring's second function cleans up after
// a raise; the normal path repeats the same steps after it.
QSAtom Atom(const char *text) { return PC_CORE(AtomFromString, QSCoreAtomFromStringProc)(text); }
LymObj Null() { return PC_LYM(LymObjGetNull)(); }
bool IsNull(LymObj o) { return PC_LYM(LymObjGetType)(o) == LymTypeNull; }

// The old form streams being written again, outermost first.
LymObj gFormsInProgress[PDEContentMaxFormDepth];
// Raised before a form's content is written and lowered on both ways out, a raise included, so
// that a later call starts from the right depth.
QSInt32 gFormDepth = 0;

// An old form stream with the stream and resources made from it, so that a form drawn several
// times in one content is written once.
struct FormCacheEntry {
  LymObj old, made, resources;
};

LymObj NumberArray(LymDoc doc, const QSFixed *values, QSInt32 n) {
  LymObj a = PC_LYM(LymArrayNew)(doc, 0, n);
  for (QSInt32 i = 0; i < n; ++i) PC_LYM(LymArrayInsertElem)(a, i, PC_LYM(LymFixedNew)(doc, 0, values[i]));
  return a;
}

// The old form's array of numbers under the key, where it holds the values
// written, is kept as it was read: with its decimals, not the 16.16 ones.
void KeepNumbers(LymDoc doc, LymObj oldDict, LymObj into, const char *key) {
  LymObj was = PC_LYM(LymDictGetValue)(oldDict, Atom(key)), now = PC_LYM(LymDictGetValue)(into, Atom(key));
  if (PC_LYM(LymObjGetType)(was) != LymTypeArray || PC_LYM(LymObjGetType)(now) != LymTypeArray) return;
  const QSInt32 n = PC_LYM(LymArrayGetLength)(now);
  if (PC_LYM(LymArrayGetLength)(was) != n) return;
  // The comparison is in 16.16: an old 0.33333333 and a new 0.33333 both read as 21845, so the old
  // array stays. One element that differs or is no number leaves the new array in place.
  for (QSInt32 i = 0; i < n; ++i) {
    LymObj a = PC_LYM(LymArrayGetElem)(was, i);
    const LymObjType t = PC_LYM(LymObjGetType)(a);
    if ((t != LymTypeInteger && t != LymTypeFixed) ||
        PC_LYM(LymFixedGetValue)(a) != PC_LYM(LymFixedGetValue)(PC_LYM(LymArrayGetElem)(now, i)))
      return;
  }
  PC_LYM(LymDictPutValue)(into, Atom(key), PDECopyLymObjDeep(doc, was, false));
}

struct CopyMissing {
  LymDoc doc;
  LymObj into;
};
// Answers true on every path, skipped entries included, so that the enumeration goes on to the
// next entry.
QSBool QSCALL CopyMissingProc(LymObj key, LymObj value, void *cd) {
  CopyMissing *m = static_cast<CopyMissing *>(cd);
  if (PC_LYM(LymObjGetType)(key) != LymTypeName) return true;
  const QSAtom k = PC_LYM(LymNameGetAtom)(key);
  // What the new stream already holds wins: the Type, Subtype, Matrix and BBox that MakeStream
  // wrote are not replaced by the old ones.
  if (PC_LYM(LymDictHasKey)(m->into, k)) return true;
  // The stream's length and filters belong to the new data.
  static const char *const kSkip[] = {"Length", "Filter", "DecodeParms"};
  for (const char *s : kSkip)
    if (k == Atom(s)) return true;
  // An indirect value is put in as it is, so both dictionaries refer to the same object; a direct
  // one goes in as a copy.
  LymObj v = PC_LYM(LymObjIsIndirect)(value) ? value : PDECopyLymObjLinked(m->doc, value, false);
  PC_LYM(LymDictPutValue)(m->into, k, v);
  return true;
}

// The new stream takes the old one's names, so that a form keeps its name.
void KeepNames(LymDoc doc, LymObj old, LymObj made) {
  QSInt32 count = 0;
  QSAtom *names = PDEResCacheNamesOf(doc, old, &count);
  PDEDuring(
      [&] {
        for (QSInt32 i = 0; i < count; ++i) PDEResCacheAddName(Atom("XObject"), names[i], made);
      },
      [&] { PDEMemFree(names); });
  PDEMemFree(names);
}

// Writes the content's forms again; answers how many form elements it
// handled.
QSInt32 RewriteForms(PDEContent content, LymDoc doc, LymObj merged) {
  PDEArray cache = PDEArrayNew(sizeof(FormCacheEntry));
  QSInt32 handled = 0;
  PDEDuring(
      [&] {
        const QSInt32 n = PDEContentGetNumElems(content);
        for (QSInt32 i = 0; i < n; ++i) {
          PDEElement e = PDEContentGetElem(content, i);
          if (PDEObjectGetType(e) != kPDEForm) continue;
          PDEFormRec *form = reinterpret_cast<PDEFormRec *>(e);
          LymObj s;
          PDEFormGetLymObj(e, &s);
          FormCacheEntry entry = {s, Null(), Null()};
          bool cached = false;
          // Elements that draw the same old stream share one new stream. Without this lookup each
          // would get a stream of its own.
          for (QSInt32 k = 0, m = PDEArrayCount(cache); k < m && !cached; ++k) {
            const FormCacheEntry *c = static_cast<const FormCacheEntry *>(PDEArrayGet(cache, k));
            if (PC_LYM(LymObjEqual)(c->old, s)) {
              entry = *c;
              cached = true;
            }
          }
          if (!cached) {
            // A stream found on the stack is still being written further out, so the form draws
            // itself, directly or through another form. Going on would never end.
            for (QSInt32 k = 0; k < gFormDepth; ++k)
              if (PC_LYM(LymObjEqual)(gFormsInProgress[k], s)) PDERaise(PDEErrBadParm);
            // Keeps the push below within the bounds of gFormsInProgress.
            if (gFormDepth >= PDEContentMaxFormDepth) PDERaise(PDEErrLimit);
          }
          PDEContent inner = nullptr;
          PDEForm made = nullptr;
          const bool pushed = !cached;
          if (pushed) gFormsInProgress[gFormDepth++] = s;
          PDEDuring(
              [&] {
                inner = PDEFormGetContent(e);
                const QSFixedMatrix matrix = form->elem.matrix;
                PDEContentAttrs attrs;
                PDEContentGetAttrs(inner, &attrs, sizeof attrs);
                if (!cached) {
                  // The recursion: the inner content may draw forms of its own. No filters are
                  // passed, so the new data name none, which is why CopyMissingProc must not bring
                  // the old Filter over.
                  PDEContentToLymObj(inner, kPDEContentToForm, &attrs, sizeof attrs, doc, nullptr, &entry.made,
                                     &entry.resources);
                  CopyMissing m = {doc, PC_LYM(LymStreamGetDict)(entry.made)};
                  PC_LYM(LymObjEnum)(PC_LYM(LymStreamGetDict)(s), CopyMissingProc, &m);
                  for (const char *key : {"Matrix", "BBox"}) KeepNumbers(doc, PC_LYM(LymStreamGetDict)(s), m.into, key);
                  // Comes after the copying on purpose: CopyMissingProc may have brought the old
                  // Resources, and the operators just written use the names of the new ones.
                  if (!IsNull(entry.resources)) PC_LYM(LymDictPutValue)(m.into, Atom("Resources"), entry.resources);
                  KeepNames(doc, s, entry.made);
                }
                made = PDEFormCreateFromLymObj(&entry.made, &entry.resources, &matrix);
                // Done once for each new stream; a cached one has had its resources merged
                // already.
                if (!cached) PDEMergeResources(&merged, doc, &entry.resources);
                // From here the element draws the new stream. Names and operators of the outer
                // content are made after this function returns, so they refer to it.
                form->form = entry.made;
                form->resources = entry.resources;
                PDEArrayAppend(cache, &entry);
              },
              [&] {
                if (pushed) --gFormDepth;
                PDERelease(made);
                PDERelease(inner);
              });
          if (pushed) --gFormDepth;
          PDERelease(made);
          PDERelease(inner);
          ++handled;
        }
      },
      [&] { PDEArrayDestroy(cache); });
  PDEArrayDestroy(cache);
  return handled;
}

LymObj MakeStream(const PDEWriteBuffer &buffer, QSUns32 flags, PDEContentAttrs *attrs, LymDoc doc,
                  const PDEFilterArray *filters) {
  LymObj a = Null(), p = Null();
  const QSInt32 nf = filters ? filters->numFilters : 0;
  if (nf < 0) PDERaise(PDEErrBadParm);
  if (nf > 0) {
    a = PC_LYM(LymDictNew)(doc, 0, nf);
    // A single filter is stored as a plain name with its parameters beside it; several become an
    // array in the order given.
    if (nf == 1) {
      PC_LYM(LymDictPutValue)(a, Atom("Filter"), PC_LYM(LymNameNew)(doc, 0, filters->spec[0].filterName));
      p = filters->spec[0].encodeParms;
    } else {
      LymObj names = PC_LYM(LymArrayNew)(doc, 0, nf);
      bool parms = false;
      for (QSInt32 i = 0; i < nf; ++i) {
        PC_LYM(LymArrayInsertElem)(names, i, PC_LYM(LymNameNew)(doc, 0, filters->spec[i].filterName));
        parms = parms || !IsNull(filters->spec[i].encodeParms);
      }
      PC_LYM(LymDictPutValue)(a, Atom("Filter"), names);
      // Once one filter has parameters, the array gets an entry for each filter, nulls included,
      // so that positions match the names. With parameters on the second of two filters only, it
      // holds null and then those.
      if (parms) {
        p = PC_LYM(LymArrayNew)(doc, 0, nf);
        for (QSInt32 i = 0; i < nf; ++i) PC_LYM(LymArrayInsertElem)(p, i, filters->spec[i].encodeParms);
      }
    }
  }
  if (flags & kPDEContentToForm) {
    if (IsNull(a)) a = PC_LYM(LymDictNew)(doc, 0, 5);
    PC_LYM(LymDictPutValue)(a, Atom("Type"), PC_LYM(LymNameNew)(doc, 0, Atom("XObject")));
    PC_LYM(LymDictPutValue)(a, Atom("Subtype"), PC_LYM(LymNameNew)(doc, 0, Atom("Form")));
    PC_LYM(LymDictPutValue)(a, Atom("FormType"), PC_LYM(LymIntegerNew)(doc, 0, 1));
    PC_LYM(LymDictPutValue)(a, Atom("Name"), PC_LYM(LymNameNew)(doc, 0, Atom("F")));
    // This sets the matrix in the caller's record, or in the content's own when no attributes were
    // passed, not in a copy.
    if (!(attrs->flags & kPDEContentFormMatrix)) PDEMatrixSetIdentity(&attrs->formMatrix);
    const QSFixedMatrix &m = attrs->formMatrix;
    const QSFixed mv[6] = {m.a, m.b, m.c, m.d, m.h, m.v};
    PC_LYM(LymDictPutValue)(a, Atom("Matrix"), NumberArray(doc, mv, 6));
    // The record keeps x min, x max, y max, y min.
    const QSFixed box[4] = {attrs->formBBox[0], attrs->formBBox[3], attrs->formBBox[1], attrs->formBBox[2]};
    // A record of 10, 200, 300, 20 gives 10 20 200 300: the lower left corner, then the upper
    // right.
    PC_LYM(LymDictPutValue)(a, Atom("BBox"), NumberArray(doc, box, 4));
    if (!IsNull(attrs->formXUID))
      PC_LYM(LymDictPutValue)(a, Atom("XUID"), PDECopyLymObjDeep(doc, attrs->formXUID, false));
  }
  // A content that writes nothing leaves buffer.data null; the source then gets a real address
  // with a length of 0.
  static const char kEmpty[1] = {0};
  QSStream source = PC_SUPPORT(MemStreamOpen, QSMemStreamOpen)(buffer.data ? buffer.data : kEmpty, buffer.used);
  LymObj stream = Null();
  PDEDuring([&] { stream = PC_LYM(LymStreamNew)(doc, 1, source, -1, 1, a, p, -1); },
            [&] {
              PC_SUPPORT(StreamClose, QSStreamClose)
              (source);
            });
  PC_SUPPORT(StreamClose, QSStreamClose)(source);
  return stream;
}

}  // namespace

// Both results are stored only at the very end, so a raise on the way leaves the caller's
// variables as they were.
void QSCALL PDEContentToLymObj(PDEContent content, QSUns32 flags, void *attrsArg, QSInt32, LymDoc doc,
                               const PDEFilterArray *filters, LymObj *outStream, LymObj *outResources) {
  if (PDEObjectValidate(content) != kPDEContent || !doc || !outStream || !outResources) PDERaise(PDEErrBadParm);
  PDEContentAttrs *attrs =
      attrsArg ? static_cast<PDEContentAttrs *>(attrsArg) : &reinterpret_cast<PDEContentRec *>(content)->attrs;
  PDEWriteBuffer buffer = {0, 0, nullptr};
  PDEWriteOut out = {PDEWriteBufferProc, &buffer};
  PDEWriteContext c;
  // Zeroed first, so that PDEWriteContextClose finds no levels to free if opening the context
  // raises.
  std::memset(&c, 0, sizeof c);
  c.current = c.top = content;
  c.doc = doc;
  LymObj stream = Null(), resources = Null();
  PDEDuring(
      [&] {
        PDEWriteContextOpen(&c);
        LymObj forms = Null();
        QSInt32 handled = 0;
        // With the flag set, form elements keep their old streams, and handled stays 0 so that
        // nothing is merged at the end.
        if (!(flags & kPDEContentDoNotResolveForms)) {
          forms = PC_LYM(LymDictNew)(doc, 0, 0);
          handled = RewriteForms(content, doc, forms);
        }
        PDEExtGState defaultExt = nullptr;
        // Must come before the writing: ResName raises for a resource that has no name in the top
        // content.
        resources = PDEContentBuildResources(content, flags, doc, &defaultExt);
        c.defaultExtGState = defaultExt;
        c.hasExtGState = PC_LYM(LymDictHasKey)(resources, Atom("ExtGState")) ? 1 : 0;
        // WriteColor compares spaces with these two by pointer and writes their colours with the
        // rg and g operators, without naming the space.
        if (flags & kPDEContentDefaultSpaces) {
          LymObj spaces = PC_LYM(LymDictGetValue)(resources, Atom("ColorSpace"));
          if (PC_LYM(LymObjGetType)(spaces) == LymTypeDict) {
            LymObj rgb = PC_LYM(LymDictGetValue)(spaces, Atom("DefaultRGB"));
            if (!IsNull(rgb)) c.defaultRGB = PDEResourceFindObject(content, rgb);
            LymObj gray = PC_LYM(LymDictGetValue)(spaces, Atom("DefaultGray"));
            if (!IsNull(gray)) c.defaultGray = PDEResourceFindObject(content, gray);
          }
        }
        // Goes out before the elements because d0 or d1 has to be the first operator of a glyph
        // description.
        if (flags & kPDEContentToCharProc) PDEWriteCharProcHeader(&out, attrs->flags, attrs->cacheDevice);
        PDEWriteContentElems(&out, content, &c, false);
        stream = MakeStream(buffer, flags, attrs, doc, filters);
        // Comes after the elements, since the content's procSets is filled while they are written.
        PDEContentWriteProcSet(content, doc, resources);
        if (handled > 0) PDEMergeResources(&resources, doc, &forms);
      },
      [&] {
        // The buffer is captured by reference, so this frees the block it has now, not one it had
        // before growing.
        PDEMemFree(buffer.data);
        PDEWriteContextClose(&c);
        PDEContentFreeResourceNames(content);
      });
  PDEMemFree(buffer.data);
  PDEWriteContextClose(&c);
  PDEContentFreeResourceNames(content);
  *outStream = stream;
  *outResources = resources;
}
