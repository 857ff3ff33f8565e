// Start-up and shut-down of the font system: the font-server manager, the
// default font every failed match falls back to, the work buffers, and the
// report of impossible states.
#include "pd_docfont.h"
#include "pd_fontsys.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fontsys_priv.h"
#include "pd_cjkfonts.h"
#include "fs_cid.h"
#include "pd_gdifont.h"
#include "fs_server.h"
#include "qfm.h"
#include "qs_error.h"
#include "qs_mem.h"

#ifdef _WIN32
#include <windows.h>

#include "gdi_sink.h"
#endif

namespace {

// Both IDs are FSNoFont and the name is empty until MakeDefaultFont finds a base, and again after
// UndefineAllFonts.
struct DefaultFont {
  FSFontID base = FSNoFont;
  FSFontID id = FSNoFont;  // the copy " ", or the base when no copy was made
  char baseName[FSFontNameMax + 1] = {};
};
DefaultFont gDefault;
// Shared scratch memory handed out by PDFontSysGetWorkBuffers. The capacities must match the
// blocks, since the grow functions trust them to decide whether to reallocate.
PDFontSysWorkBuffers gBuffers = {};
// The T1ToTT setting: 0 is no, 2 is yes for any device, and other values let the device decide in
// PDFontSysWantsT1ToTT.
QSInt16 gT1ToTT = 1;

// Searched in both directions, so a name should appear once in the whole table. The null pair ends
// it and must stay last.
const PDFontNamePair kNamePairs[] = {
    {"Times-Roman", "TimesNewRoman"},
    {"Times-Bold", "TimesNewRoman,Bold"},
    {"Times-Italic", "TimesNewRoman,Italic"},
    {"Times-BoldItalic", "TimesNewRoman,BoldItalic"},
    {"Helvetica", "Arial"},
    {"Helvetica-Bold", "Arial,Bold"},
    {"Helvetica-Oblique", "Arial,Italic"},
    {"Helvetica-BoldOblique", "Arial,BoldItalic"},
    {"Courier", "CourierNew"},
    {"Courier-Bold", "CourierNew,Bold"},
    {"Courier-Oblique", "CourierNew,Italic"},
    {"Courier-BoldOblique", "CourierNew,BoldItalic"},
    {nullptr, nullptr},
};

// Start-up state: the state word, the initialised flag and the settings.
enum { StateConfigured = 0x1, StateSystemFonts = 0x2, StateQFMServer = 0x4 };
// Set to 0 at the beginning of PDFontSysStart and filled in as its steps succeed, so a start that
// raises leaves it 0.
QSInt32 gState = 0;
// Becomes true once PDFontSysStart has returned normally, so a start that raised can be tried
// again.
bool gInitialised = false;
bool gRegistered = false;

const char *const kRequiredFonts[] = {"OrvaneSansMM", "OrvaneSerifMM", "ZapfDingbats", nullptr};

// The names obtained here are given back through ReleaseHostEncoding.
QSInt32 QSCALL AcquireHostEncoding(QSInt32 *count, const char ***names) {
  return PDFontSysGetHostEncoding(count, names) ? 1 : 0;
}
void QSCALL ReleaseHostEncoding(QSInt32, const char **names) { PDFontSysFreeHostEncoding(names); }

// The download procedures printing installs; the servers' host records
// hold these forwarders, which answer "nothing to send" without them.
PDFontSysDownloadProcs gDownload = {};
// Reads gDownload at call time, so printing can install or remove its procedures after the servers
// are registered, without registering them again.
QSInt32 QSCALL DownloadWrite(const char *text, QSInt32 length, void *outArg) {
  return gDownload.write ? gDownload.write(text, length, outArg) : 0;
}
QSInt32 QSCALL ShouldDownload(const char *name, QSInt32 kind, void *outArg, QSInt32 *flags) {
  // Cleared first, so the caller reads 0 when no procedure is installed to set it.
  if (flags) *flags = 0;
  // Needs the writer as well: a yes without one would announce a download whose text goes nowhere.
  return gDownload.shouldDownload && gDownload.write ? gDownload.shouldDownload(name, kind, outArg, flags) : 0;
}
void QSCALL Downloaded(const char *name, void *outArg) {
  if (gDownload.downloaded) gDownload.downloaded(name, outArg);
}

// Builds the Type 1 server's record afresh at each configuration. The sub-pixel mode is its one
// varying value; PDFontSysConfigure reads it from the profile.
FST1HostRecord Type1Host(QSInt32 subPixel) {
  FST1HostRecord host{};
  host.writeSegment = FSPFBWriteSeg;
  host.downloaded = reinterpret_cast<void *>(Downloaded);
  host.write = reinterpret_cast<void *>(DownloadWrite);
  host.shouldDownload = reinterpret_cast<void *>(ShouldDownload);
  host.acquireHostEncoding = AcquireHostEncoding;
  host.releaseHostEncoding = ReleaseHostEncoding;
  host.sansMaster = "OrvaneSansMM";
  host.serifMaster = "OrvaneSerifMM";
  host.requiredFonts = kRequiredFonts;
  host.subPixelMode = subPixel;
  return host;
}

// CID font files are written as they come.
const FSCIDHostRecord kCIDHost = {TTWriteSeg,
                                  reinterpret_cast<void *>(Downloaded),
                                  reinterpret_cast<void *>(DownloadWrite),
                                  reinterpret_cast<void *>(ShouldDownload),
                                  nullptr,
                                  1,
                                  0};

// Asks the outside font manager what start-up asks it; nothing depends on
// the answer, and a connection made stays open.
void ProbeFontManager() {
  if (!QFMConnect()) return;
  const QSInt32 v = QFMGetVersion();
  // The version has its major part in the low byte, so the bytes are swapped before comparing:
  // 0x3C02 becomes 0x23C and goes on, 0x0502 becomes 0x205 and stops.
  if ((v & 0xFF) * 256 + ((v >> 8) & 0xFF) < 0x23C) return;
  QSInt32 value = 0;
  const bool sans = QFMFontAvailable("OrvaneSanMM", 400, 0, 0, 0, &value) != 0;
  const bool serif = QFMFontAvailable("OrvaneSerMM", 400, 0, 0, 0, &value) != 0;
  const bool dingbats = QFMFontAvailable("ZapfDingbats", 400, 0, 0, 0, &value) != 0;
  (void)(dingbats && (sans || serif));
}

// Runs once until PlatShutdown clears the flag. PDFontSysStart raises on failure, and the flag is
// then never reached.
void QSCALL PlatInit() {
  if (gInitialised) return;
#ifdef _WIN32
  // The drawing contexts of the platform procedures.
  if (!GDIPoolInit()) return;
  // Undoes GDIPoolInit if PDFontSysStart raises. PlatShutdown would not do it, because
  // gInitialised is still false then.
  auto stopPool = QSOnRaise([] { GDIPoolShutdown(); });
#endif
  PDFontSysStart();
  gInitialised = true;
}
QSInt32 QSCALL PlatShutdown() {
#ifdef _WIN32
  // The pool exists only after a completed start, so the flag must be tested before it is cleared
  // below.
  if (gInitialised) GDIPoolShutdown();
#endif
  gInitialised = false;
  return 1;
}
const FSPlatProcs kFSPlatProcs = {PlatInit, PlatShutdown, nullptr};

// Passes no message, so the report takes its short form, with just the file and line.
void QSCALL CantHappen(const char *file, QSInt32 line) { PDFontSysReportCantHappen(0, nullptr, file, line); }

QSInt16 WantsT1ToTT(void *deviceContext) { return PDFontSysWantsT1ToTT(deviceContext); }

#ifdef _WIN32
// The members are filled by position, so the order must follow the declaration of PDFontPlatProcs.
// The last one is the table that the font reports search for partner names.
const PDFontPlatProcs kPlatProcs = {nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    PDFontPlatContextNew,
                                    PDFontPlatContextReset,
                                    PDFontPlatContextFree,
                                    nullptr,
                                    WantsT1ToTT,
                                    0x95,
                                    2,
                                    nullptr,
                                    nullptr,
                                    kNamePairs};
// The system-font server's host: it writes the TrueType files made from
// Type 1 fonts and needs the host encoding's glyph names.
const GDIServerHost kGDIHost = {TTWriteSeg, AcquireHostEncoding, ReleaseHostEncoding};
#else
// The same record without the three drawing-context procedures, which exist on Windows alone.
const PDFontPlatProcs kPlatProcs = {nullptr, nullptr,     nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, WantsT1ToTT, 0x95,    2,       nullptr, nullptr, kNamePairs};
#endif
// A working copy: PDFontSysStart restores it from the constant, and callers of
// PDFontSysGetPlatProcs hold a pointer to it that stays valid.
PDFontPlatProcs gPlatProcs = kPlatProcs;

// In order of preference: the first name the server knows becomes the base.
constexpr const char *kBaseNames[] = {"Helvetica", "Arial", "OrvaneSansMM", "OrvaneSerifMM"};
constexpr const char kDefaultName[] = " ";

void MakeDefaultFont() {
  gDefault = DefaultFont{};
  for (const char *name : kBaseNames) {
    const FSFontID id = FSfindfont(name, nullptr);
    if (id == FSNoFont) continue;
    gDefault.base = id;
    // Copies at most FSFontNameMax characters into a zeroed field one longer, so the name always
    // ends.
    std::strncpy(gDefault.baseName, name, FSFontNameMax);
    break;
  }
  // With none of the names found, both IDs stay FSNoFont and callers get that as the default.
  if (gDefault.base == FSNoFont) return;
  // The copy lets the default carry its own client data. A document that really uses the base font
  // is then not reported as having fallen back.
  FSFontID copy = FSCopyWithNewEncoding(gDefault.base, 0, nullptr, nullptr);
  if (copy != FSNoFont) {
    const FSFontID defined = FSdefinefont(kDefaultName, copy);
    // A refused name leaves the temporary copy with us.
    if (defined == FSNoFont) FSDestroyFontDefID(copy);
    copy = defined;
  }
  // The base gets client data as well as the copy, but PDFontClientDefault goes to the copy alone.
  // PDFontGetSubstInfo looks for that flag to report a fallback.
  if (copy != FSNoFont) {
    PDFontServerClientAcquire(gDefault.base, PDFontClientWhole | PDFontClientKnown, FSNoFont, nullptr, nullptr);
    gDefault.id = copy;
    PDFontServerClientAcquire(copy, PDFontClientWhole | PDFontClientDefault | PDFontClientKnown, FSNoFont, nullptr,
                              nullptr);
  } else {
    // Without a copy the base serves as the default too, and it does not carry
    // PDFontClientDefault.
    gDefault.id = gDefault.base;
    PDFontServerClientAcquire(gDefault.base, PDFontClientWhole | PDFontClientKnown, FSNoFont, nullptr, nullptr);
  }
}

// Releases the client data of every font-server font whole and undefines
// it. The fonts are listed first: undefining changes the table the
// enumeration walks.
void UndefineAllFonts() {
  std::vector<std::pair<FSFontID, std::string>> fonts;
  FSfontforall(
      "*", 0,
      [](FSFontEnumEntry *e, void *list) -> QSInt32 {
        // Keeps a copy of each name, because the second pass undefines fonts by name after the
        // enumeration has ended.
        static_cast<std::vector<std::pair<FSFontID, std::string>> *>(list)->emplace_back(e->id, e->name);
        return 1;
      },
      &fonts);
  for (const auto &[id, name] : fonts) {
    if (PDFontServerClient *c = PDFontServerClientOf(id)) {
      // Detached before the release, so the server never holds a pointer to client data that has
      // been let go.
      FSSetClientData(id, nullptr);
      PDFontServerClientRelease(c, 1);
    }
    FSundefinefont(name.c_str());
  }
  // The default font was among those undefined, so its IDs must not be used again until
  // MakeDefaultFont has run.
  gDefault = DefaultFont{};
}

void FreeBuffers();

// Buffers grown by their users before start-up are let go first.
void AllocateBuffers() {
  FreeBuffers();
  // The first failure ends the work and leaves the later buffers null. Nothing is reported, so a
  // user of codes or composite has to be ready for null.
  if (!PDFontSysGrowPairs(100) || !PDFontSysGrowText(200)) return;
  gBuffers.codes = static_cast<unsigned char *>(QSMemAlloc(PDFontSysCodeBufferSize));
  if (!gBuffers.codes) return;
  gBuffers.composite = static_cast<unsigned char *>(QSMemAlloc(PDFontSysCompositeBufferSize));
}

void FreeBuffers() {
  QSMemFree(gBuffers.pairs);
  QSMemFree(gBuffers.text);
  QSMemFree(gBuffers.codes);
  QSMemFree(gBuffers.composite);
  // Zeroes the capacities with the pointers. Otherwise PDFontSysGrowPairs would find the old
  // capacity large enough and leave the caller with freed memory.
  gBuffers = PDFontSysWorkBuffers{};
}

QSInt32 DefaultAlert(const char *text, const char *caption) {
#ifdef _WIN32
  return MessageBoxA(nullptr, text, caption, MB_TASKMODAL);
#else
  std::fprintf(stderr, "%s: %s\n", caption, text);
  return 1;
#endif
}
// Replaceable through PDFontSysSetAlertProc and never null, so PDFontSysReportCantHappen calls it
// without a test.
PDFontSysAlertProc gAlert = DefaultAlert;

}  // namespace

extern "C" void PDFontSysInitialize(void) {
  // The rest needs a running font manager, so a failure here leaves no default font, no buffers
  // and no glyph renderer.
  if (!FSMgrInitialize()) return;
  MakeDefaultFont();
  AllocateBuffers();
  PDGlyphRendererRegister();
}

// Runs in a fixed order: fonts are undefined while the manager still runs, and the file systems
// are freed after it has shut the servers down. The buffers go later, and the matcher and the CJK
// list are reset last.
extern "C" void PDFontSysShutdown(void) {
  PDGlyphRendererWithdraw();
  UndefineAllFonts();
  FSMgrShutdown();
  PDFontSysFreeServerFileSystems();
  FreeBuffers();
  PDFontMatcherShutdown();
  CJKFontListReset();  // built again on next use
}

// Restarts the manager but keeps the work buffers and the glyph renderer. All server fonts are
// undefined first, so IDs obtained earlier are no longer valid, and the default font is made anew.
extern "C" void PDFontSysReinitialize(void) {
  UndefineAllFonts();
  PDFontMatcherShutdown();
  FSMgrReinitialize();
  MakeDefaultFont();
}

extern "C" const PDFontPlatProcs *PDFontSysGetPlatProcs(void) { return &gPlatProcs; }

// Copies the record, so the caller's need not live on. Null empties it, and the forwarders then
// answer 0.
extern "C" void PDFontSysSetDownloadProcs(const PDFontSysDownloadProcs *procs) {
  gDownload = procs ? *procs : PDFontSysDownloadProcs{};
}

extern "C" void PDFontSysRegisterPlatform(void) {
  if (gRegistered) return;
  gRegistered = true;
  FSMgrRgstPlatProcs(&kFSPlatProcs);
  FSSetCantHappenProc(CantHappen);
  // Missing Latin fonts are made from the multiple-master masters.
  FSRgstSubstRequestReader(PDFontReadSubstRequest);
#ifdef _WIN32
  // Device shows put their glyphs on the device context.
  PDFontSysSetGlyphOutputStart(GDISinkInstall);
#endif
}

// Does nothing unless PDFontSysRegisterPlatform ran, so that hooks installed by others are not
// cleared by a stray call.
extern "C" void PDFontSysWithdrawPlatform(void) {
  if (!gRegistered) return;
  gRegistered = false;
  FSMgrRgstPlatProcs(nullptr);
  FSSetCantHappenProc(nullptr);
  FSRgstSubstRequestReader(nullptr);
#ifdef _WIN32
  PDFontSysSetGlyphOutputStart(nullptr);
#endif
}

extern "C" void PDFontSysPlatInit(void) { PlatInit(); }
extern "C" QSInt32 PDFontSysPlatShutdown(void) { return PlatShutdown(); }

extern "C" QSInt32 PDFontSysGetAppIniInt(const char *section, const char *key, QSInt32 def, const char *file) {
  if (!file) return def;
  std::string path = fontsys::WindowsDir() + file;
  // The Windows directory comes first and the program's folder second. With the file in neither,
  // the read finds no key and gives def.
  if (!fontsys::FileExists(path)) path = fontsys::ProgramDir() + file;
  return fontsys::ProfileGetInt(path, section, key, def);
}

namespace {
// The sink's memory: glyphs, charstrings and scratch.
QSBool BitmapGlyphOutput() {
  const FSMemSettings settings{nullptr, nullptr, 0x4B000, 0x32000, 0x3000};
  return FSSetGlyphSink(&settings) ? 1 : 0;
}
PDFontSysGlyphOutputStartProc gGlyphOutputStart = BitmapGlyphOutput;
}  // namespace

extern "C" PDFontSysGlyphOutputStartProc PDFontSysSetGlyphOutputStart(PDFontSysGlyphOutputStartProc start) {
  const PDFontSysGlyphOutputStartProc before = gGlyphOutputStart;
  // Null goes back to the bitmap output, so PDFontSysConfigure can call the procedure without a
  // test. The previous one is returned so that a caller can restore it.
  gGlyphOutputStart = start ? start : BitmapGlyphOutput;
  return before;
}

// Returns 0 when the font lists, the glyph output or the file systems fail, 2 when a server misses
// a required font, and 1 otherwise. The steps before the two registrations prepare what the
// servers work with.
extern "C" QSInt32 PDFontSysConfigure(const char *appIni) {
  if (!PDFontSysSyncCIDFontList(appIni) || !PDFontSysSyncType1FontList(appIni)) return 0;
  if (!gGlyphOutputStart()) return 0;
  if (!PDFontSysSetServerFileSystems()) return 0;
  const FST1HostRecord host =
      Type1Host(fontsys::ProfileGetInt(fontsys::WindowsDir() + "qvd32.ini", "Debug", "SubPixel", 2));
  // Only a missing required font is told apart; its name is not used.
  const QSInt32 type1 = FST1Register(&host, nullptr);
  // Registered even when the Type 1 server reported a missing font; the two results are weighed
  // together below.
  const QSInt32 cid = FSCIDRegister(&kCIDHost, nullptr);
  // Just the answer 2 counts here; any other result of either server gives 1.
  return type1 == 2 || cid == 2 ? 2 : 1;
}

extern "C" QSInt32 PDFontSysStart(void) {
  // Read from the Windows directory alone, without the second look in the program's folder that
  // PDFontSysGetAppIniInt takes.
  gT1ToTT = (QSInt16)fontsys::ProfileGetInt(fontsys::WindowsDir() + "QVD32.INI", "SETTINGS", "T1ToTT", 1);
  gState = 0;
  // Drops any change made to the working copy since the last start.
  gPlatProcs = kPlatProcs;
  if (PDFontSysGetAppIniInt("QVD", "UseSysQFM", 1, "QUILTESS.INI")) ProbeFontManager();
  const QSInt32 configured = PDFontSysConfigure("QUILTESS.INI");
  // Both failures leave by raising, so a caller that gets a return value knows that
  // StateConfigured is set.
  if (configured == 0) QSRaiseNoReturn(PDErrFontSysConfigure);
  if (configured == 2) QSRaiseNoReturn(PDErrFontSysMissingFont);
  gState |= StateConfigured;
#ifdef _WIN32
  // Set before the server is registered, so the host is already in place if registration calls on
  // it.
  GDIServerSetHost(&kGDIHost);
  // The system-font server is optional: a refusal leaves StateSystemFonts unset and the start
  // still succeeds.
  if (FSRgstServer(GDIServerGetProcs()) >= 0) gState |= StateSystemFonts;
#endif
  return gState;
}

namespace {
struct Record {
  char name[FSFontNameMax + 1];
  QSInt16 number;
  QSInt32 value;
  QSUns32 flag;
};
Record gRecord = {};
}  // namespace

// A null name resets the number and leaves the old name in place. Longer names are cut to fit the
// field.
extern "C" void PDFontSysRecordName(const char *name, QSInt16 number) {
  if (!name) {
    gRecord.number = 0;
    return;
  }
  std::snprintf(gRecord.name, sizeof gRecord.name, "%s", name);
  gRecord.number = number;
}
extern "C" void PDFontSysRecordValue(QSInt32 value) { gRecord.value = value; }
extern "C" void PDFontSysClearRecordFlag(void) { gRecord.flag = 0; }
extern "C" void PDFontSysShellHook(void) {}

extern "C" QSBool PDFontSysUsesQFMServer(void) { return (gState & StateQFMServer) != 0; }
extern "C" QSInt32 PDFontSysGetState(void) { return gState; }
extern "C" QSBool PDFontSysIsInitialised(void) { return gInitialised; }

// With the usual setting of 1, a printer's context gives 1 and a screen's gives 0. A setting of 2
// answers before the context is looked at, so null is allowed.
extern "C" QSInt16 PDFontSysWantsT1ToTT(void *deviceContext) {
  if (gT1ToTT == 2) return 1;
  if (gT1ToTT == 0 || !deviceContext) return 0;
  return PDFontSysIsRasterDisplay(deviceContext) ? 0 : 1;
}

extern "C" FSFontID PDFontSysGetDefaultFontID(void) { return gDefault.id; }
extern "C" FSFontID PDFontSysGetDefaultBaseFontID(void) { return gDefault.base; }
extern "C" const char *PDFontSysGetDefaultBaseName(void) { return gDefault.baseName; }

// The structure stays in place, but its blocks may move when grown, so callers should read the
// pointers again after a grow call.
extern "C" PDFontSysWorkBuffers *PDFontSysGetWorkBuffers(void) { return &gBuffers; }

// Counts pairs, not bytes, and never shrinks: at a capacity of 100, asking for 80 returns at once
// and 150 reallocates.
extern "C" QSBool PDFontSysGrowPairs(QSInt32 count) {
  if (count <= gBuffers.pairCapacity) return 1;
  // Keeps the byte count at or below 0x7FFFFFFF, so the product cannot overflow its 32-bit
  // argument.
  if (count < 0 || (QSUns32)count > 0x7FFFFFFFu / sizeof gBuffers.pairs[0]) return 0;
  void *p = QSMemRealloc(gBuffers.pairs, (QSUns32)(count * sizeof gBuffers.pairs[0]));
  // Returns before the stored pointer and capacity change, so a failed grow leaves the old block
  // on record.
  if (!p) return 0;
  gBuffers.pairs = static_cast<QSFixed(*)[2]>(p);
  gBuffers.pairCapacity = count;
  return 1;
}

// Works like PDFontSysGrowPairs, with one byte for each unit of count. After start-up the capacity
// is at least 200 if the allocation succeeded.
extern "C" QSBool PDFontSysGrowText(QSInt32 count) {
  if (count <= gBuffers.textCapacity) return 1;
  if (count < 0) return 0;
  void *p = QSMemRealloc(gBuffers.text, (QSUns32)count);
  if (!p) return 0;
  gBuffers.text = static_cast<char *>(p);
  gBuffers.textCapacity = count;
  return 1;
}

extern "C" PDFontSysAlertProc PDFontSysSetAlertProc(PDFontSysAlertProc proc) {
  PDFontSysAlertProc old = gAlert;
  gAlert = proc ? proc : DefaultAlert;
  return old;
}

// Takes the long form when there is a message and the short one without. The precisions hold the
// message to 100 characters and the file name to 200, so a long path cannot crowd out the line
// number.
extern "C" QSInt32 PDFontSysFormatCantHappen(QSInt32 errorID, const char *message, const char *file, QSInt32 line,
                                             char *out, QSInt32 size) {
  if (!out || size <= 0) return 0;
  if (!file) file = "";
  const int n = message ? std::snprintf(out, (size_t)size,
                                        "CantHappenMsg Abort with ErrID 0x%x\n>>%.100s\n>>in %.200s at line %d",
                                        (unsigned)errorID, message, file, (int)line)
                        : std::snprintf(out, (size_t)size, "CantHappen Abort\n>>in %.200s at line %d", file, (int)line);
  if (n < 0) {
    out[0] = 0;
    return 0;
  }
  // snprintf returns the length the full text would have, so a cut text is counted by what fits:
  // 90 characters into 64 bytes gives 63.
  return n < size ? n : size - 1;
}

extern "C" QSInt32 PDFontSysReportCantHappen(QSInt32 errorID, const char *message, const char *file, QSInt32 line) {
  // On the stack, so the report can still be made when memory has run out.
  char text[PDFontSysCantHappenTextSize];
  PDFontSysFormatCantHappen(errorID, message, file, line, text, sizeof text);
  // The result is whatever the alert procedure answers; on Windows the default one gives the
  // button pressed.
  return gAlert(text, "QVD.DLL");
}
