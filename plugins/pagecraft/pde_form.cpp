// Form and XObject elements: the records, their constructors and the
// procedures of the two kinds; the PostScript element's entries.
#include "pde_form.h"

#include "pagecraft.h"
#include "pc_host.h"
#include "pde_content.h"
#include "pde_copy.h"
#include "pde_rescache.h"

namespace {

// Unchecked cast that relies on the object head lying at the start of the record. The procedures
// below use it because they are reached through the table of their own kind; the public entries go
// through CheckForm first.
PDEFormRec *Form(PDEObject o) { return reinterpret_cast<PDEFormRec *>(o); }
PDEXObjectRec *XObj(PDEObject o) { return reinterpret_cast<PDEXObjectRec *>(o); }

LymObj Null() { return PC_LYM(LymObjGetNull)(); }
bool IsNull(LymObj obj) { return PC_LYM(LymObjGetType)(obj) == LymTypeNull; }

PDEFormRec *CheckForm(PDEObject o) {
  if (PDEObjectValidate(o) != kPDEForm) PDERaise(PDEErrBadParm);
  return Form(o);
}

PDEXObjectRec *CheckXObject(PDEObject o) {
  if (PDEObjectValidate(o) != kPDEXObject) PDERaise(PDEErrBadParm);
  return XObj(o);
}

QSFixed Number(LymObj array, QSInt32 index) { return PC_LYM(LymFixedGetValue)(PC_LYM(LymArrayGetElem)(array, index)); }

// The form's BBox (else the unit square) through the form's own Matrix and
// the element matrix: where the form draws on the page.
void SetFormBox(PDEFormRec *r) {
  // The initializer runs left, top, right, bottom, while the BBox array read below runs left,
  // bottom, right, top, hence the assignments by field name.
  QSFixedRect box = {0, QSFixedOne, QSFixedOne, 0};
  LymObj bbox = PC_LYM(LymDictGetValue)(r->form, gPCAtoms[PCAtomBBox]);
  if (!IsNull(bbox)) {
    box.left = Number(bbox, 0);
    box.bottom = Number(bbox, 1);
    box.right = Number(bbox, 2);
    box.top = Number(bbox, 3);
  }
  // Starting from the element matrix alone makes a form whose Matrix is absent, or is not an array
  // of six, behave as if its Matrix were the identity.
  QSFixedMatrix toPage = r->elem.matrix;
  LymObj m = PC_LYM(LymDictGetValue)(r->form, gPCAtoms[PCAtomMatrix]);
  if (PC_LYM(LymObjGetType)(m) == LymTypeArray && PC_LYM(LymArrayGetLength)(m) == 6) {
    const QSFixedMatrix form = {Number(m, 0), Number(m, 1), Number(m, 2), Number(m, 3), Number(m, 4), Number(m, 5)};
    // The form's Matrix applies first and the element matrix second. With BBox [0 0 10 10], a
    // Matrix that scales by 2 and an element matrix that moves by (100, 50), the box becomes 100,
    // 50 to 120, 70; the other order would give 200, 100 to 220, 120.
    PC_SUPPORT(FixedMatrixConcat, QSFixedMatrixConcat)(&toPage, &r->elem.matrix, &form);
  }
  PC_SUPPORT(FixedMatrixTransformRect, QSFixedMatrixTransformRect)(&r->elem.bbox, &toPage, &box);
}

void FormDestroy(PDEObject o) { PDEElementFree(o); }

LymObj FormGetLymObj(PDEObject o) { return Form(o)->form; }

// The stream and its resources into `doc`. The resources are copied whole
// (a shallow copy would leave out their Font, XObject, ColorSpace, ...
// dictionaries); resources that are the stream's own come with the stream.
LymObj FormInDoc(PDEObject o, LymDoc doc) {
  const PDEFormRec *r = Form(o);
  LymObj res = Null();
  // PDEFormCreateFromLymObj stores the stream's own Resources whenever there are some, so the two
  // differ when the record holds the resources its creator passed as a fallback. Those are not
  // reachable from the stream and have to be copied separately.
  if (!IsNull(r->resources) &&
      !PC_LYM(LymObjEqual)(r->resources, PC_LYM(LymDictGetValue)(r->form, gPCAtoms[PCAtomResources]))) {
    res = PDECopyLymObjDeep(doc, r->resources, PC_LYM(LymObjIsIndirect)(r->resources));
  }
  LymObj copy = PDECopyLymObjShallow(doc, r->form, true);
  // The fallback resources become an entry of the copied dictionary, so the copy no longer depends
  // on a second object. The source stream is left as it was.
  if (!IsNull(res)) PC_LYM(LymDictPutValue)(copy, gPCAtoms[PCAtomResources], res);
  return copy;
}

// Reports success without calling the dump procedure.
QSBool FormDump(PDEObject, QSInt32, PDEObjectDumpProc, void *) { return true; }

void FormSetMatrix(PDEObject o, const QSFixedMatrix *matrix) {
  // The matrix has to be stored before the box is worked out, since SetFormBox reads it from the
  // record.
  Form(o)->elem.matrix = *matrix;
  SetFormBox(Form(o));
}

// Neither graphics state nor clip is copied, whatever the flags.
PDEObject FormCopy(PDEObject o, QSUns32) {
  // The copy goes through the public constructor, so it refers to the same stream object, gets its
  // own box and finds the resource name the stream already has.
  const PDEFormRec *r = Form(o);
  return PDEFormCreateFromLymObj(&r->form, &r->resources, &r->elem.matrix);
}

// The form stands for its XObject.
QSBool FormEnumResources(PDEObject o, PDEEnumResourcesProc proc, void *clientData) { return proc(o, o, clientData); }

// The entries are matched by position, so their order must follow the fields of PDEObjectProcs.
const PDEObjectProcs kFormProcs = {FormDestroy,   FormGetLymObj, FormInDoc,         FormDump,
                                   FormSetMatrix, FormCopy,      FormEnumResources, nullptr};

void XObjectDestroy(PDEObject o) { PDEElementFree(o); }

LymObj XObjectGetLymObj(PDEObject o) { return XObj(o)->object; }

// A stream comes with its whole dictionary and data, whatever its subtype.
LymObj XObjectInDoc(PDEObject o, LymDoc doc) { return PDECopyLymObjShallow(doc, XObj(o)->object, true); }

// The box is not touched.
void XObjectSetMatrix(PDEObject o, const QSFixedMatrix *matrix) { XObj(o)->elem.matrix = *matrix; }

PDEObject XObjectCopy(PDEObject o, QSUns32) {
  // The constructor leaves the identity matrix, so the source's matrix has to be put in
  // afterwards. Both elements refer to the same object; flags are ignored and no clip or graphics
  // state is carried over.
  PDEXObject copy = PDEXObjectCreate(&XObj(o)->object);
  XObj(copy)->elem.matrix = XObj(o)->elem.matrix;
  return copy;
}

const PDEObjectProcs kXObjectProcs = {XObjectDestroy,   XObjectGetLymObj, XObjectInDoc, nullptr,
                                      XObjectSetMatrix, XObjectCopy,      nullptr,      nullptr};

}  // namespace

PDEForm QSCALL PDEFormCreateFromLymObj(const LymObj *stream, const LymObj *resources, const QSFixedMatrix *matrix) {
  if (!stream || !matrix) PDERaise(PDEErrBadParm);
  // Asked for before the record exists, so a raise for a stream of no document leaves nothing to
  // release.
  const LymDoc doc = PC_LYM(LymObjGetDoc)(*stream);
  PDEFormRec *r = Form(PDEObjectNew(kPDEForm, sizeof(PDEFormRec), &kFormProcs));
  // From here on a failure releases the half-built record before the error goes on to the caller.
  PDEDuring(
      [&] {
        r->form = *stream;
        LymObj own = PC_LYM(LymDictGetValue)(*stream, gPCAtoms[PCAtomResources]);
        // The stream's own Resources win; the caller's dictionary is a fallback, and with neither
        // the field holds the null object, which FormInDoc tests for.
        if (!IsNull(own)) {
          r->resources = own;
        } else {
          r->resources = resources ? *resources : Null();
        }
        r->elem.matrix = *matrix;
        // Needs both the stream and the matrix in the record.
        SetFormBox(r);
        QSInt32 count = 0;
        // A stream that already has a resource name keeps it, so creating a second form on the
        // same stream, as FormCopy does, adds no further name. The returned list belongs to this
        // code and is freed at once.
        QSAtom *names = PDEResCacheNamesOf(doc, *stream, &count);
        if (names) {
          PDEMemFree(names);
          // Leaves the lambda alone; the function still returns the new form.
          return;
        }
        const QSInt32 name = PDEResCacheMakeName(doc, *stream, gPCAtoms[PCAtomXObject], gPCAtoms[PCAtomForm]);
        // A result of -1 means there is no name to register, and the form is still created.
        if (name != -1) PDEResCacheAddName(gPCAtoms[PCAtomXObject], (QSAtom)name, *stream);
      },
      [&] { PDERelease(&r->elem.head); });
  return &r->elem.head;
}

void QSCALL PDEFormGetLymObj(PDEForm form, LymObj *object) {
  const PDEFormRec *r = CheckForm(form);
  if (!object) PDERaise(PDEErrBadParm);
  *object = r->form;
}

PDEContent QSCALL PDEFormGetContent(PDEForm form) {
  const PDEFormRec *r = CheckForm(form);
  // Content is built anew on each call and is not kept in the form record, so two calls give
  // separate contents.
  PDEContent content = PDEContentCreateFromLymObj(&r->form, &r->resources);
  PDEDuring(
      [&] {
        PDEContentAttrs attrs;
        // The attributes are read first and written back whole below, so the ones not set here
        // keep the values the content was created with.
        PDEContentGetAttrs(content, &attrs, sizeof attrs);
        attrs.flags |= kPDEContentFormMatrix;
        // Producers leave out a Matrix that is the identity.
        LymObj m = PC_LYM(LymDictGetValue)(r->form, gPCAtoms[PCAtomMatrix]);
        if (IsNull(m)) {
          PDEMatrixSetIdentity(&attrs.formMatrix);
        } else {
          // The array's last two numbers are the translation: [2 0 0 2 30 40] gives a = d = 2, b =
          // c = 0, h = 30, v = 40.
          attrs.formMatrix.a = Number(m, 0);
          attrs.formMatrix.b = Number(m, 1);
          attrs.formMatrix.c = Number(m, 2);
          attrs.formMatrix.d = Number(m, 3);
          attrs.formMatrix.h = Number(m, 4);
          attrs.formMatrix.v = Number(m, 5);
        }
        LymObj bbox = PC_LYM(LymDictGetValue)(r->form, gPCAtoms[PCAtomBBox]);
        // The attribute runs left, right, top, bottom, unlike the PDF array. A BBox of [10 20 110
        // 220] is stored as 10, 110, 220, 20.
        const QSInt32 order[4] = {0, 2, 3, 1};
        for (QSInt32 i = 0; i < 4; ++i) attrs.formBBox[i] = Number(bbox, order[i]);
        LymObj xuid = PC_LYM(LymDictGetValue)(r->form, gPCAtoms[PCAtomXUID]);
        // The copy lives in the scratch document, so the attribute does not refer to an object of
        // the form's own document.
        if (!IsNull(xuid)) attrs.formXUID = PDECopyLymObjDeep(PDEScratchDoc(), xuid, PC_LYM(LymObjIsIndirect)(xuid));
        PDEContentSetAttrs(content, &attrs);
      },
      [&] { PDERelease(content); });
  return content;
}

PDEXObject QSCALL PDEXObjectCreate(const LymObj *object) {
  if (!object) PDERaise(PDEErrBadParm);
  PC_LYM(LymObjGetDoc)(*object);  // raises for an object of no document
  PDEXObjectRec *r = XObj(PDEObjectNew(kPDEXObject, sizeof(PDEXObjectRec), &kXObjectProcs));
  r->object = *object;
  // The element starts with the identity; a caller places it later through the matrix procedure.
  PDEMatrixSetIdentity(&r->elem.matrix);
  return &r->elem.head;
}

void QSCALL PDEXObjectGetLymObj(PDEXObject xobject, LymObj *object) {
  const PDEXObjectRec *r = CheckXObject(xobject);
  if (!object) PDERaise(PDEErrBadParm);
  *object = r->object;
}

void QSCALL PDEPSGetAttrs(void) {}
QSInt32 QSCALL PDEPSGetData(void) { return 0; }
void *QSCALL PDEPSGetDataStm(void) { return nullptr; }
void QSCALL PDEPSSetAttrs(void) {}
void QSCALL PDEPSSetData(void) {}
QSInt32 QSCALL PDEPSSetDataStm(void) { return 0; }
PDEPS QSCALL PDEPSCreate(void) { return nullptr; }
