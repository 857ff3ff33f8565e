// File specifications and the file-specification handler registry.
#include "pd_filespec.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "model_priv.h"
#include "pd_action.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_record.h"

namespace {

// Converts file specifications, each a string or a dictionary, to paths, file systems and
// device-independent text, and builds new ones from paths. Handlers sit in one shared registry,
// keyed by file system and name. When a specification is made or its path acquired, a handler with
// the matching procedure is asked before the built-in conversion; actions are performed by a
// handler alone. Lookups start from the file system of the document's file, or from the default
// one when the document has no file.
struct Registration {
  QSAtom name;
  QSFileSys fileSys;
  PDFileSpecHandlerProcsRec procs;
  void *clientData;
};

// Newest first.
std::vector<Registration> &Registry() {
  // Built on first use, so a caller running during static initialization still finds a constructed
  // vector.
  static std::vector<Registration> registry;
  return registry;
}

// A procedure of the plug-in's record that its size covers and that is set.
#define PD_HANDLER_HAS(r, field) (QSSizeCovers(&(r).procs, PDFileSpecHandlerProcsRec, field) && (r).procs.field)

QSFileSys Resolve(QSFileSys fs) { return fs ? fs : QSGetDefaultFileSys(); }

// The pointer leads into the registry's vector, so an insertion or a clear invalidates it. Callers
// copy the entry before they run one of its procedures.
const Registration *Find(QSFileSys fs, QSAtom name) {
  fs = Resolve(fs);
  for (const Registration &r : Registry())
    if (r.fileSys == fs && r.name == name) return &r;
  return nullptr;
}

LymObjType Type(LymObj o) { return LymObjGetType(o); }

void CheckSpec(LymObj spec) {
  LymObjType t = Type(spec);
  if (t != LymTypeString && t != LymTypeDict) QSRaiseNoReturn(PDErrBadFileSpec);
}

// The owning document is the client data of the object's LymDoc; an object whose LymDoc carries
// none raises PDErrBadFileSpec.
PDDoc DocOf(LymObj spec) {
  CheckSpec(spec);
  auto *doc = static_cast<PDDoc>(LymDocGetClientData(LymObjGetDoc(spec)));
  if (!doc) QSRaiseNoReturn(PDErrBadFileSpec);
  return doc;
}

QSFileSys FileSysOfDoc(PDDoc doc) {
  QSFile file = PDDocGetFile(doc);
  return file ? Resolve(QSFileGetFileSys(file)) : QSGetDefaultFileSys();
}

// The document's file system (DFS).
QSFileSys DocFileSys(LymObj spec) { return FileSysOfDoc(DocOf(spec)); }

// Writes *name only when it answers true; HandlerFor relies on this to keep the name it set
// beforehand.
bool HasFSName(LymObj spec, QSAtom *name) {
  if (Type(spec) != LymTypeDict) return false;
  LymObj fs = LymDictGetValue(spec, QSAtom_FS);
  if (Type(fs) != LymTypeName) return false;
  *name = LymNameGetAtom(fs);
  return true;
}

// The handler of an existing file specification, tried first on `first`.
const Registration *HandlerFor(LymObj spec, QSFileSys first) {
  QSAtom name = QSFileSysGetName(first);
  HasFSName(spec, &name);
  if (const Registration *r = Find(first, name)) return r;
  // A dictionary that found nothing on `first` falls back to the default file system's own
  // handler, whatever its FS entry names.
  if (Type(spec) == LymTypeDict) {
    QSFileSys def = QSGetDefaultFileSys();
    return Find(def, QSFileSysGetName(def));
  }
  return Find(first, QSFileSysGetName(first));
}

std::string DIText(LymObj spec) {
  CheckSpec(spec);
  LymObj text = spec;
  if (Type(spec) == LymTypeDict) {
    QSAtom name;
    if (HasFSName(spec, &name)) {
      text = LymDictGetValue(spec, QSAtom_F);
    } else {
      // Without an FS name, the entry keyed by the document's file system name wins, then the
      // default file system's key, then F.
      QSAtom own = QSFileSysGetName(DocFileSys(spec));
      if (LymDictHasKey(spec, own))
        text = LymDictGetValue(spec, own);
      else if (LymDictHasKey(spec, QSAtomDefaultFileSys))
        text = LymDictGetValue(spec, QSAtomDefaultFileSys);
      else
        text = LymDictGetValue(spec, QSAtom_F);
    }
  }
  // A missing or mistyped entry gives empty text, which PDFileSpecAcquirePath turns into a null
  // path.
  if (Type(text) != LymTypeString) return std::string();
  QSInt32 n = 0;
  const unsigned char *bytes = LymStringGetBytes(text, &n);
  return std::string(reinterpret_cast<const char *>(bytes), (size_t)n);
}

// A relative device-independent path whose ".." would leave the folder it
// starts in. Escaped dots still count: the file system unescapes them.
bool ClimbsAboveBase(const std::string &text) {
  if (!text.empty() && text[0] == '/') return false;
  QSInt32 depth = 0;
  std::string comp;
  auto finish = [&]() -> bool {
    // Depth counts the folders entered so far. In "a/../../b" it goes 1, 0, -1 and the path is
    // refused; "a/b/../c" ends at 2 and passes.
    if (comp == "..") {
      if (--depth < 0) return true;
    } else if (!comp.empty() && comp != ".") {
      ++depth;
    }
    comp.clear();
    return false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The escaped character joins the component as it is, so an escaped slash does not end it and
    // "\.\." still compares equal to "..".
    if (c == '\\' && i + 1 < text.size()) {
      comp += text[++i];
    } else if (c == '/') {
      if (finish()) return true;
    } else {
      comp += c;
    }
  }
  // The last component has no slash after it, so the ".." that ends "a/../.." is only counted
  // here.
  return finish();
}

}  // namespace

extern "C" void PDFileSpecHandlersInit(void) { Registry().clear(); }

extern "C" void QSCALL PDRegisterFileSpecHandler(QSAtom name, QSFileSys fileSys, const PDFileSpecHandlerProcsRec *procs,
                                                 void *clientData) {
  if (!procs || procs->size < 4 || procs->size > 0xFFFF) QSRaiseNoReturn(QSErrBadParm);
  // Zeroed first, so procedures beyond a shorter caller's record stay null.
  Registration reg{};
  reg.name = name;
  // Stored resolved, as Find resolves its argument too: a handler registered with null matches a
  // lookup by the default file system itself.
  reg.fileSys = Resolve(fileSys);
  // Only the part of the plug-in's record that its size covers is read.
  size_t n = procs->size < sizeof reg.procs ? procs->size : sizeof reg.procs;
  std::memcpy(&reg.procs, procs, n);
  reg.procs.size = procs->size;
  reg.clientData = clientData;
  std::vector<Registration> &all = Registry();
  // The same file system and name replace the entry in place, so a pair never occurs twice; a new
  // pair goes to the front.
  for (Registration &r : all) {
    if (r.fileSys == reg.fileSys && r.name == name) {
      r = reg;
      return;
    }
  }
  all.insert(all.begin(), reg);
}

extern "C" void QSCALL PDRegisterFileSpecHandlerByFileSys(QSFileSys fileSys, const PDFileSpecHandlerProcsRec *procs,
                                                          void *clientData) {
  PDRegisterFileSpecHandler(QSFileSysGetName(Resolve(fileSys)), fileSys, procs, clientData);
}

extern "C" PDFileSpec QSCALL PDFileSpecNewFromPath(PDDoc doc, QSFileSys fileSys, QSPathName path,
                                                   QSPathName relativeTo) {
  QSFileSys fsy = Resolve(fileSys);
  PDDocCheckPermission(doc, PDPermEdit);
  QSFileSys dfs = FileSysOfDoc(doc);
  QSAtom name = QSFileSysGetName(fsy);
  // A handler on the document's file system takes precedence over one registered on the path's
  // own.
  const Registration *r = Find(dfs, name);
  if (!r) r = Find(fsy, name);
  if (r && PD_HANDLER_HAS(*r, newFromPath)) {
    // The copy outlives a registration made inside the call, which could move the vector's
    // elements.
    Registration copy = *r;
    return copy.procs.newFromPath(copy.clientData, doc, path, relativeTo);
  }
  char *text = QSFileSysDIPathFromPath(fsy, path, relativeTo);
  if (!text) return LymObjGetNull();
  LymObj spec = LymObjGetNull();
  // Errors are held until the text is released through the file system that made it, then raised
  // again.
  QSErrorCode err = QSTry([&] {
    LymDoc lym = PDDocGetLymDoc(doc);
    LymObj s = LymStringNew(lym, 1, text, (QSInt32)std::strlen(text));
    // On the document's own file system a plain string is enough; any other needs the dictionary,
    // whose FS entry records the file system's name.
    if (fsy == dfs) {
      spec = s;
      return;
    }
    LymObj dict = LymDictNew(lym, 1, 2);
    LymDictPutValue(dict, QSAtom_F, s);
    LymDictPutValue(dict, QSAtom_FS, LymNameNew(lym, 0, name));
    spec = dict;
  });
  QSFileSysReleasePath(fsy, text);
  QSRaiseIfError(err);
  return spec;
}

extern "C" PDFileSpec QSCALL PDFileSpecFromLymObj(LymObj obj) {
  CheckSpec(obj);
  return obj;
}

extern "C" QSInt16 QSCALL PDFileSpecIsValid(LymObj obj) {
  LymObjType t = Type(obj);
  return t == LymTypeString || t == LymTypeDict;
}

extern "C" LymObj QSCALL PDFileSpecGetLymObj(PDFileSpec spec) { return spec; }

extern "C" PDDoc QSCALL PDFileSpecGetDoc(PDFileSpec spec) { return DocOf(spec); }

extern "C" QSFileSys QSCALL PDFileSpecGetFileSys(PDFileSpec spec) {
  QSFileSys dfs = DocFileSys(spec);
  if (Type(spec) == LymTypeString) return dfs;
  QSAtom name;
  if (!HasFSName(spec, &name)) return nullptr;
  // Find matches only entries on dfs, so the answer is dfs when a handler has this name there,
  // else null.
  const Registration *r = Find(dfs, name);
  return r ? r->fileSys : nullptr;
}

extern "C" QSAtom QSCALL PDFileSpecGetFileSysName(PDFileSpec spec) {
  QSAtom name;
  if (HasFSName(spec, &name)) return name;
  return QSFileSysGetName(DocFileSys(spec));
}

extern "C" QSInt32 QSCALL PDFileSpecGetDIPath(PDFileSpec spec, char *buffer, QSInt32 size) {
  std::string text = DIText(spec);
  if (buffer && size > 0) {
    // Leaves room for the closing zero: 10 bytes of text with size 4 copy 3 and still return 10,
    // so a caller can measure with a null buffer first.
    size_t n = text.size() < (size_t)size - 1 ? text.size() : (size_t)size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return (QSInt32)text.size();
}

extern "C" QSPathName QSCALL PDFileSpecAcquirePath(PDFileSpec spec, QSPathName relativeTo) {
  CheckSpec(spec);
  QSFileSys dfs = DocFileSys(spec);
  if (const Registration *r = HandlerFor(spec, dfs)) {
    if (PD_HANDLER_HAS(*r, acquirePath)) {
      Registration copy = *r;
      // A null path from the handler is not final; the built-in conversion is tried next.
      if (QSPathName p = copy.procs.acquirePath(copy.clientData, spec, relativeTo)) return p;
    }
  }
  std::string text = DIText(spec);
  // A zero byte would cut the text short into another name.
  if (text.empty() || text.find('\0') != std::string::npos || ClimbsAboveBase(text)) return nullptr;
  return QSFileSysPathFromDIPath(dfs, text.c_str(), relativeTo);
}

extern "C" QSInt16 PDFileSpecHandlerPerformAction(PDDoc doc, LymObj action) {
  LymObj spec = PDActionGetFileSpec(action);
  if (!PDFileSpecIsValid(spec)) return 0;
  // Starts from the file system of the document passed in, not from the specification's owner.
  const Registration *r = HandlerFor(spec, FileSysOfDoc(doc));
  if (!r || !PD_HANDLER_HAS(*r, performAction)) return 0;
  Registration copy = *r;
  return copy.procs.performAction(copy.clientData, doc, action);
}
