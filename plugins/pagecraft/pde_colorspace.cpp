// Colour spaces, patterns and extended graphics states.
#include "pde_colorspace.h"

#include <cstring>

#include "pc_host.h"
#include "pde_copy.h"
#include "pde_kit.h"
#include "pde_rescache.h"

namespace {

// The shared device spaces: DeviceGray, DeviceRGB, DeviceCMYK.
PDEColorSpace gDevice[3] = {};
// The order matches gDevice: PDEColorSpaceCreateFromName uses one index for both.
const char *const kDeviceNames[3] = {"DeviceGray", "DeviceRGB", "DeviceCMYK"};

QSAtom Atom(const char *text) { return PC_CORE(AtomFromString, QSCoreAtomFromStringProc)(text); }
const char *Text(QSAtom atom) {
  return atom == QSAtomNull ? "" : PC_CORE(AtomGetString, QSCoreAtomGetStringProc)(atom);
}
bool Is(QSAtom atom, const char *text) { return std::strcmp(Text(atom), text) == 0; }

PDEColorSpaceRec *Space(PDEColorSpace space) {
  if (PDEObjectValidate(space) != kPDEColorSpace) PDERaise(PDEErrBadParm);
  return reinterpret_cast<PDEColorSpaceRec *>(space);
}

PDEResourceRec *Resource(PDEObject object) { return reinterpret_cast<PDEResourceRec *>(object); }

LymObj CheckedObj(const LymObj *object) {
  if (!object) PDERaise(PDEErrBadParm);
  return *object;
}

bool IsNull(LymObj obj) { return PC_LYM(LymObjGetType)(obj) == LymTypeNull; }

// Leaves the document's map when the object is entered there. The
// document is the one noted at creation: the value may outlive it.
void LeaveMap(PDEObject object, LymDoc doc, LymObj value) {
  // A null doc means the object was never entered in a map, as with spaces made from a name.
  if (doc) PDEResCacheRemoveObject(doc, value);
  PDEObjectFree(object);
}

// The shared slots hold no reference of their own. When the last user lets a device space go, its
// slot must be cleared, or PDEColorSpaceCreateFromName would acquire a freed object; the next
// request then makes a new one.
void DestroySpace(PDEObject object) {
  for (PDEColorSpace &slot : gDevice) {
    if (slot == object) slot = nullptr;
  }
  const PDEColorSpaceRec *cs = reinterpret_cast<PDEColorSpaceRec *>(object);
  LeaveMap(object, cs->doc, cs->object);
}

void DestroyResource(PDEObject object) { LeaveMap(object, Resource(object)->doc, Resource(object)->object); }

LymObj GetSpaceObj(PDEObject object) { return reinterpret_cast<PDEColorSpaceRec *>(object)->object; }
LymObj GetResourceObj(PDEObject object) { return Resource(object)->object; }

// Spaces made from a name carry the null object, which is not asked whether it is indirect; 0 is
// passed for it.
LymObj CopyInto(LymObj value, LymDoc doc) {
  return PDECopyLymObjDeep(doc, value, IsNull(value) ? 0 : PC_LYM(LymObjIsIndirect)(value));
}
LymObj SpaceInDoc(PDEObject object, LymDoc doc) { return CopyInto(GetSpaceObj(object), doc); }
LymObj ResourceInDoc(PDEObject object, LymDoc doc) { return CopyInto(GetResourceObj(object), doc); }

QSBool DumpNothing(PDEObject, QSInt32, PDEObjectDumpProc, void *) { return true; }

const PDEObjectProcs kSpaceProcs = {DestroySpace, GetSpaceObj, SpaceInDoc, DumpNothing,
                                    nullptr,      nullptr,     nullptr,    nullptr};
const PDEObjectProcs kPatternProcs = {DestroyResource, GetResourceObj, ResourceInDoc, DumpNothing,
                                      nullptr,         nullptr,        nullptr,       nullptr};
const PDEObjectProcs kExtGStateProcs = {DestroyResource, GetResourceObj, ResourceInDoc, DumpNothing,
                                        nullptr,         nullptr,        nullptr,       nullptr};

// Leaves doc alone; MappedOrNew sets it once the space is in a map. The family is stored as given,
// so it may be a short name.
PDEColorSpace NewSpace(QSAtom family, LymObj object) {
  PDEColorSpace space = PDEObjectNew(kPDEColorSpace, sizeof(PDEColorSpaceRec), &kSpaceProcs);
  PDEColorSpaceRec *rec = reinterpret_cast<PDEColorSpaceRec *>(space);
  rec->family = family;
  rec->object = object;
  return space;
}

// The mapped object of the value, acquired, or a new one entered in the map.
PDEObject MappedOrNew(LymObj value, PDEObject (*make)(LymObj value)) {
  const LymDoc doc = PC_LYM(LymObjGetDoc)(value);
  if (PDEObject found = PDEResCacheGetObject(doc, value)) {
    PDEAcquire(found);
    return found;
  }
  PDEObject made = make(value);
  // On failure the object is freed directly, without going through its Destroy procedure, since
  // there is no map entry to take out.
  PDEDuring([&] { PDEResCacheSetObject(doc, value, made); }, [&] { PDEObjectFree(made); });
  // Only now is there an entry for Destroy to remove.
  if (made->kind == kPDEColorSpace) {
    reinterpret_cast<PDEColorSpaceRec *>(made)->doc = doc;
  } else {
    Resource(made)->doc = doc;
  }
  return made;
}

PDEObject MakeSpace(LymObj value) {
  QSAtom family = Atom("");
  if (PC_LYM(LymObjGetType)(value) == LymTypeArray) family = PC_LYM(LymNameGetAtom)(PC_LYM(LymArrayGetElem)(value, 0));
  return NewSpace(family, value);
}

template <PDEType Kind, const PDEObjectProcs *Procs>
PDEObject MakeResource(LymObj value) {
  PDEObject object = PDEObjectNew(Kind, sizeof(PDEResourceRec), Procs);
  Resource(object)->object = value;
  return object;
}

// Tests both spellings because the stored family is not expanded when the space is made from an
// array.
bool IsIndexed(const PDEColorSpaceRec *cs) { return Is(cs->family, "Indexed") || Is(cs->family, "I"); }

void CheckIndexed(const PDEColorSpaceRec *cs) {
  if (!IsIndexed(cs)) PDERaise(PDEErrBadParm);
}

// Closes the lookup stream when the scope of PDEColorSpaceGetLookup ends; a null stream is left
// alone.
struct StreamCloser {
  QSStream stream;
  ~StreamCloser() {
    if (stream) PC_SUPPORT(StreamClose, QSStreamClose)(stream);
  }
};

}  // namespace

// Expands the four short names, so G becomes DeviceGray; any other family comes back unchanged.
QSAtom PDEColorSpaceFullName(QSAtom family) {
  static const char *const kShort[][2] = {
      {"G", "DeviceGray"}, {"RGB", "DeviceRGB"}, {"CMYK", "DeviceCMYK"}, {"I", "Indexed"}};
  for (const auto &pair : kShort) {
    if (Is(family, pair[0])) return Atom(pair[1]);
  }
  return family;
}

// Matches full names only, so callers holding a short name must expand it first. Families without
// a fixed count in the table, such as ICCBased or Pattern, raise PDEErrColorSpaceComps.
QSInt32 PDEColorSpaceFamilyComps(QSAtom family) {
  static const struct {
    const char *name;
    QSInt32 comps;
  } kComps[] = {{"DeviceGray", 1}, {"CalGray", 1}, {"Separation", 1}, {"DeviceRGB", 3},
                {"CalRGB", 3},     {"Lab", 3},     {"DeviceCMYK", 4}, {"CalCMYK", 4}};
  for (const auto &c : kComps) {
    if (Is(family, c.name)) return c.comps;
  }
  PDERaise(PDEErrColorSpaceComps);
}

// The three device spaces are shared through gDevice, and G and DeviceGray reach the same one. Any
// other name yields a new space on each call. All of them carry the null object, as there is no
// document value behind them.
PDEColorSpace QSCALL PDEColorSpaceCreateFromName(QSAtom name) {
  const QSAtom full = PDEColorSpaceFullName(name);
  for (int i = 0; i < 3; ++i) {
    if (!Is(full, kDeviceNames[i])) continue;
    if (gDevice[i]) {
      PDEAcquire(gDevice[i]);
    } else {
      gDevice[i] = NewSpace(full, PC_LYM(LymObjGetNull)());
    }
    return gDevice[i];
  }
  return NewSpace(full, PC_LYM(LymObjGetNull)());
}

PDEColorSpace QSCALL PDEColorSpaceCreateFromLymObj(const LymObj *object) {
  const LymObj value = CheckedObj(object);
  // A bare name needs no map entry and takes the path for names, so a device name gives the shared
  // space.
  if (PC_LYM(LymObjGetType)(value) == LymTypeName) return PDEColorSpaceCreateFromName(PC_LYM(LymNameGetAtom)(value));
  return MappedOrNew(value, MakeSpace);
}

PDEPattern QSCALL PDEPatternCreate(const LymObj *object) {
  return MappedOrNew(CheckedObj(object), MakeResource<kPDEPattern, &kPatternProcs>);
}

PDEExtGState QSCALL PDEExtGStateCreate(const LymObj *object) {
  return MappedOrNew(CheckedObj(object), MakeResource<kPDEExtGState, &kExtGStateProcs>);
}

QSAtom QSCALL PDEColorSpaceGetName(PDEColorSpace space) { return PDEColorSpaceFullName(Space(space)->family); }

void QSCALL PDEColorSpaceGetLymObj(PDEColorSpace space, LymObj *object) {
  const PDEColorSpaceRec *cs = Space(space);
  if (!object) PDERaise(PDEErrBadParm);
  *object = cs->object;
}

QSInt32 QSCALL PDEColorSpaceGetNumComps(PDEColorSpace space) {
  const PDEColorSpaceRec *cs = Space(space);
  const QSAtom full = PDEColorSpaceFullName(cs->family);
  // A colour in an Indexed space is a single index, whatever its base;
  // PDEColorSpaceGetBaseNumComps gives the count of the base.
  if (Is(full, "Indexed")) return 1;
  // A pattern space without an underlying space counts as 1. With one, the count is that of the
  // underlying family: [/Pattern /DeviceRGB] gives 3.
  if (Is(full, "Pattern")) {
    const LymObjType t = PC_LYM(LymObjGetType)(cs->object);
    if (t == LymTypeNull || t == LymTypeName) return 1;
    if (PC_LYM(LymArrayGetLength)(cs->object) == 1) return 1;
    return PDEColorSpaceFamilyComps(PC_LYM(LymNameGetAtom)(PC_LYM(LymArrayGetElem)(cs->object, 1)));
  }
  return PDEColorSpaceFamilyComps(full);
}

QSAtom QSCALL PDEColorSpaceGetBase(PDEColorSpace space) {
  const PDEColorSpaceRec *cs = Space(space);
  if (!IsIndexed(cs) && !Is(cs->family, "Pattern")) PDERaise(PDEErrBadParm);
  LymObj base = PC_LYM(LymArrayGetElem)(cs->object, 1);
  // A base written as an array is known by its first element, so [/CalRGB dict] yields CalRGB.
  if (PC_LYM(LymObjGetType)(base) == LymTypeArray) base = PC_LYM(LymArrayGetElem)(base, 0);
  return PDEColorSpaceFullName(PC_LYM(LymNameGetAtom)(base));
}

QSInt32 QSCALL PDEColorSpaceGetBaseNumComps(PDEColorSpace space) {
  return PDEColorSpaceFamilyComps(PDEColorSpaceGetBase(space));
}

// Values above PDEIndexedHiValMax are cut to it, while a negative one raises.
// PDEColorSpaceGetLookup sizes its output by the cut value.
QSInt32 QSCALL PDEColorSpaceGetHiVal(PDEColorSpace space) {
  const PDEColorSpaceRec *cs = Space(space);
  CheckIndexed(cs);
  const QSInt32 hival = PC_LYM(LymIntegerGetValue)(PC_LYM(LymArrayGetElem)(cs->object, 2));
  if (hival < 0) PDERaise(PDEErrIndexedHiVal);
  return hival > PDEIndexedHiValMax ? PDEIndexedHiValMax : hival;
}

// Fills buffer with the base components of each entry and returns the byte count. The caller must
// provide base components times (highest index + 1) bytes: a DeviceRGB base with highest index 1
// needs 3 * 2 = 6.
QSInt32 QSCALL PDEColorSpaceGetLookup(PDEColorSpace space, unsigned char *buffer) {
  const PDEColorSpaceRec *cs = Space(space);
  CheckIndexed(cs);
  if (!buffer) PDERaise(PDEErrBadParm);
  // The value as written in the array, before any cut, is needed to tell whether a longer table is
  // to be expected.
  const QSInt32 written = PC_LYM(LymIntegerGetValue)(PC_LYM(LymArrayGetElem)(cs->object, 2));
  const QSInt32 size = PDEColorSpaceGetBaseNumComps(space) * (PDEColorSpaceGetHiVal(space) + 1);
  // A space whose highest index was cut keeps the entries up to it.
  const bool cut = written > PDEIndexedHiValMax;
  const LymObj table = PC_LYM(LymArrayGetElem)(cs->object, 3);
  if (PC_LYM(LymObjGetType)(table) == LymTypeString) {
    QSInt32 length = 0;
    const unsigned char *bytes = PC_LYM(LymStringGetBytes)(table, &length);
    // The copy is bounded by both lengths and happens before the length check, so a string of the
    // wrong length raises with buffer already partly or wholly filled.
    std::memcpy(buffer, bytes, (size_t)(length < size ? length : size));
    // A string must match the size exactly, except that a longer one is accepted when the highest
    // index was cut. For size 6, a 5-byte string always raises.
    if (length != size && !(cut && length > size)) PDERaise(PDEErrIndexedLookup);
    return size;
  }
  StreamCloser data{PC_LYM(LymStreamOpenData)(table, 2)};
  QSInt32 got = 0;
  // A read may return fewer bytes than asked for, so reading goes on until the table is full or
  // the stream ends. Unlike a string, a stream with bytes left over is accepted; only a short one
  // raises.
  while (got < size) {
    const QSInt32 n = PC_SUPPORT(StreamRead, QSStreamRead)(buffer + got, 1, size - got, data.stream);
    if (n <= 0) break;
    got += n;
  }
  if (got < size) PDERaise(PDEErrIndexedLookup);
  return size;
}

void QSCALL PDEPatternGetLymObj(PDEPattern pattern, LymObj *object) {
  PDEObjectValidate(pattern);
  if (!object) PDERaise(PDEErrBadParm);
  *object = Resource(pattern)->object;
}

void QSCALL PDEExtGStateGetLymObj(PDEExtGState extGState, LymObj *object) {
  // Both the kind of the handle and the output pointer are checked before anything is written.
  if (PDEObjectValidate(extGState) != kPDEExtGState || !object) PDERaise(PDEErrBadParm);
  *object = Resource(extGState)->object;
}
