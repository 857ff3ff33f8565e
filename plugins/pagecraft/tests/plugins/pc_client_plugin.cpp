// A plug-in that takes pagecraft32's tables as the plug-ins built on them
// do, for the tests that run the program with both in its plug-in folder.
// It writes what it saw, a line at a time, to the file named by
// PAGECRAFT_CLIENT_REPORT:
//   "tables read R write W write6 S sysfont F sysfont0 Z read7 N" at its
//     import (slot counts; S, Z: 1 when that version gave the same table;
//     N: 1 when version 7 of "PageCraftRead" was served);
//   "replace CODE" at its init: the code its own frame caught when it tried
//     to replace a slot of "PageCraftWrite";
//   "content kind K elems N getelem CODE" at its init: a content made
//     through "PageCraftWrite", its kind and element count read through
//     "PageCraftRead", and the code its own frame caught when it asked for
//     an element the content does not have;
//   "raising" and "went-on" after the program's start: the first of its two
//     notification procedures raises to the host's frame around it, the
//     host calls the second all the same;
//   "unloaded".
// With PAGECRAFT_CLIENT_FONTS naming a file, after the program's start it
// writes there a line for each font of "PDSysFont"'s list, in its order:
// name, type, flags, the font box, CapHeight, XHeight, Ascent, Descent,
// StemH, StemV, ItalicAngle and the 256 widths.
#include <windows.h>

#include <cstdio>
#include <string>

#include "pagecraft.h"
#include "pde_font.h"
#include "qs_plugin.h"

namespace {

constexpr QSInt32 kNotifierRegisterSlot = 41;  // of "QuilView"
constexpr QSInt32 kAfterInit = 0;

QSExtension gSelf = nullptr;
HFT gSupport = nullptr;
HFT gRead = nullptr;
HFT gWrite = nullptr;

template <class T>
T Core(QSInt32 sel) {
  return reinterpret_cast<T>(QSPlugInCore[sel]);
}

void *Callable(void *procedure) {
  return Core<QSCoreExtCreateCallbackProc>(QSCoreExtCreateCallbackSel)(gSelf, procedure);
}

HFT Find(const char *name, QSUns32 version) {
  QSAtom atom = Core<QSCoreAtomFromStringProc>(QSCoreAtomFromStringSel)(name);
  return Core<QSCoreFindByNameProc>(QSCoreFindByNameSel)(atom, version);
}

QSInt32 Count(HFT table) { return table ? HFTGetHeader(table)->count : -1; }

void Tell(const char *line) {
  char path[MAX_PATH] = "";
  DWORD n = GetEnvironmentVariableA("PAGECRAFT_CLIENT_REPORT", path, sizeof path);
  if (n == 0 || n >= sizeof path) return;
  if (FILE *out = std::fopen(path, "ab")) {
    std::fputs(line, out);
    std::fclose(out);
  }
}

void QSCALL Stand(void) {}

void QSCALL Raiser(void *) {
  Tell("raising\n");
  QSPlugInRaise(0x40000003);
}

QSBool QSCALL ListFont(PDESysFont font, void *data) {
  HFT sysFont = Find(PDSysFontTableName, 6);
  auto text = Core<QSCoreAtomGetStringProc>(QSCoreAtomGetStringSel);
  PDEFontAttrs a = {};
  QSInt16 widths[256] = {};
  reinterpret_cast<void(QSCALL *)(PDESysFont, void *, QSInt32)>(sysFont[PDESysFontGetAttrsSEL])(font, &a, sizeof a);
  reinterpret_cast<void(QSCALL *)(PDESysFont, QSInt16 *)>(sysFont[PDESysFontGetWidthsSEL])(font, widths);
  char field[64];
  std::string &out = *static_cast<std::string *>(data);
  out += std::string(text(a.name)) + " " + text(a.type);
  const long values[] = {(long)a.flags, a.left / 65536, a.bottom / 65536, a.right / 65536,
                         a.top / 65536, a.capHeight,    a.xHeight,        a.ascent,
                         a.descent,     a.stemH,        a.stemV,          a.italicAngle};
  for (long v : values) out += (std::snprintf(field, sizeof field, " %ld", v), field);
  for (QSInt16 w : widths) out += (std::snprintf(field, sizeof field, " %d", (int)w), field);
  out += "\n";
  return 1;
}

void QSCALL WentOn(void *) {
  Tell("went-on\n");
  char path[MAX_PATH] = "";
  const DWORD n = GetEnvironmentVariableA("PAGECRAFT_CLIENT_FONTS", path, sizeof path);
  HFT sysFont = Find(PDSysFontTableName, 6);
  if (n == 0 || n >= sizeof path || !sysFont) return;
  std::string list;
  reinterpret_cast<void(QSCALL *)(QSBool(QSCALL *)(PDESysFont, void *), void *)>(sysFont[PDEEnumSysFontsSEL])(ListFont,
                                                                                                              &list);
  if (FILE *out = std::fopen(path, "wb")) {
    std::fputs(list.c_str(), out);
    std::fclose(out);
  }
}

QSBool QSCALL Export(void) { return 1; }

// Every phase answers true: what it saw goes to the report.
QSBool QSCALL Import(void) {
  gRead = Find(PageCraftReadTableName, 6);
  gWrite = Find(PageCraftWriteTableName, 7);
  HFT sysFont = Find(PDSysFontTableName, 6);
  char line[160];
  std::snprintf(line, sizeof line, "tables read %d write %d write6 %d sysfont %d sysfont0 %d read7 %d\n",
                (int)Count(gRead), (int)Count(gWrite), gWrite && Find(PageCraftWriteTableName, 6) == gWrite,
                (int)Count(sysFont), sysFont && Find(PDSysFontTableName, 0) == sysFont,
                Find(PageCraftReadTableName, 7) != nullptr);
  Tell(line);
  return 1;
}

QSBool QSCALL Init(void) {
  gSupport = Find("QuilSupport", QSSupportTableVersion);
  QSErrorCode code = 0xFFFFFFFF;  // no tables to try it on
  if (gSupport && gWrite)
    code = QSPlugInTry([] {
      using Replace = HFTEntry(QSCALL *)(HFT, QSInt32, HFTEntry, QSUns32);
      reinterpret_cast<Replace>(gSupport[QSSupportReplaceEntrySel])(gWrite, PDEContentCreateSEL,
                                                                    reinterpret_cast<HFTEntry>(Stand), 1);
    });
  char line[96];
  std::snprintf(line, sizeof line, "replace %lx\n", (unsigned long)code);
  Tell(line);
  if (gRead && gWrite) {
    using Create = void *(QSCALL *)(void);
    using ObjectProc = QSInt32(QSCALL *)(void *);
    using GetElem = void *(QSCALL *)(void *, QSInt32);
    using Release = void(QSCALL *)(void *);
    void *content = reinterpret_cast<Create>(gWrite[PDEContentCreateSEL])();
    const QSInt16 kind = (QSInt16) reinterpret_cast<ObjectProc>(gRead[PDEObjectGetTypeSEL])(content);
    const QSInt32 elems = reinterpret_cast<ObjectProc>(gRead[PDEContentGetNumElemsSEL])(content);
    QSErrorCode missing = QSPlugInTry([&] { reinterpret_cast<GetElem>(gRead[PDEContentGetElemSEL])(content, 0); });
    reinterpret_cast<Release>(gRead[PDEReleaseSEL])(content);
    std::snprintf(line, sizeof line, "content kind %d elems %d getelem %lx\n", (int)kind, (int)elems,
                  (unsigned long)missing);
    Tell(line);
  }
  // The newest registration is called first.
  HFT viewer = Find("QuilView", 0x20002);
  using Register = void(QSCALL *)(QSInt32, QSExtension, void *, void *);
  if (viewer) {
    auto reg = reinterpret_cast<Register>(viewer[kNotifierRegisterSlot]);
    reg(kAfterInit, gSelf, Callable(reinterpret_cast<void *>(WentOn)), nullptr);
    reg(kAfterInit, gSelf, Callable(reinterpret_cast<void *>(Raiser)), nullptr);
  }
  return 1;
}

QSBool QSCALL Unload(void) {
  Tell("unloaded\n");
  return 1;
}

QSBool QSCALL SecondStage(QSUns32 version, QSExtHandshakeDataRec *data) {
  if (version != QSExtHandshakeVersion) return 0;
  data->extensionName = Core<QSCoreAtomFromStringProc>(QSCoreAtomFromStringSel)("PageCraftClient");
  data->exportProc = reinterpret_cast<QSExtPhaseProc>(Callable(reinterpret_cast<void *>(Export)));
  data->importProc = reinterpret_cast<QSExtPhaseProc>(Callable(reinterpret_cast<void *>(Import)));
  data->initProc = reinterpret_cast<QSExtPhaseProc>(Callable(reinterpret_cast<void *>(Init)));
  data->unloadProc = reinterpret_cast<QSExtPhaseProc>(Callable(reinterpret_cast<void *>(Unload)));
  return 1;
}

QSBool QSCALL Handshake(QSUns32 version, QSExtHandshakeRec *record) {
  if (version != QSExtHandshakeVersion || !record->core) return 0;
  gSelf = record->extension;
  QSPlugInCore = record->core;
  record->secondStage = reinterpret_cast<QSExtSecondStageProc>(Callable(reinterpret_cast<void *>(SecondStage)));
  return 1;
}

}  // namespace

extern "C" QSPLUGINEXPORT QSBool QSPLUGINCALL PlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                         QSExtHandshakeProc *handshakeProc, QSPlugInAppData *) {
  if (hostVersion < QSExtHandshakeVersion) return 0;
  *version = QSExtHandshakeVersion;
  *handshakeProc = Handshake;
  return 1;
}
