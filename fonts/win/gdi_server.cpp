// The GDI system-font server: the TrueType fonts installed in Windows,
// known by PDF-style names ("LiberationSans,Bold"), and TrueType files the
// system makes, installed through GDI so that it can draw them.
#include "gdi_priv.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "qs_mem.h"
#include "tt_rebuild.h"

namespace {

// Maps PDF-style names to GDI font records in gS.table and answers the font server's calls through
// kProcs. Init enumerates the installed TrueType fonts into the table, and FindFont hands out its
// records. A font file passes through CreateFontFile, WriteFontSeg and DefineFont in that order;
// the last installs it in GDI and stores its record. Copies leave the files to their primary and
// are counted when defined, so an unforced release of the primary waits for them. Init must
// succeed before fonts can be found, made or defined, and StopServer undoes it, also after a
// failed start.
constexpr size_t kNameBufferSize = 144;

struct Server {
  bool started = false;
  std::map<std::string, GDIFontRecord *> table;
  const char **encoding = nullptr;
  QSInt32 encodingCount = 0;
  HDC memoryDC = nullptr;
  std::vector<INT> advances;
  // StopServer does not reset this, so the names made in DefineFont do not start over after a
  // Reinit.
  QSUns32 embedded = 0;  // names given to embedded programs that had none
};
Server gS;
const GDIServerHost *gHost = nullptr;

std::string WithoutSpaces(const char *s) {
  std::string o;
  for (; *s; ++s)
    if (*s != ' ') o += *s;
  return o;
}

// Cuts the name to 63 characters and always terminates it.
void CopyName(char (&dst)[64], const std::string &src) { std::snprintf(dst, sizeof dst, "%s", src.c_str()); }

GDIFontRecord *NewRecord() {
  auto *r = static_cast<GDIFontRecord *>(QSMemCalloc(1, sizeof(GDIFontRecord)));
  return r;
}

void FreeNames(GDIFontRecord *r) {
  QSMemFree(r->dataName);
  QSMemFree(r->resourceName);
  r->dataName = r->resourceName = nullptr;
}

// Searches by pointer, not by name. The table's records live until StopServer, while one outside
// it belongs to whoever holds it.
bool InTable(const GDIFontRecord *r) {
  for (const auto &[name, rec] : gS.table)
    if (rec == r) return true;
  return false;
}

// ---- Enumeration of the installed fonts ----

// The double-byte character sets, whose host codes GDI converts with the
// set's own code page.
bool DoubleByte(BYTE charset) { return charset == 128 || charset == 129 || charset == 134 || charset == 136; }

void AddInstalled(const LOGFONTA &lf) {
  std::string name = WithoutSpaces(lf.lfFaceName);
  // LiberationSans in italic at weight 700 becomes "LiberationSans,BoldItalic"; upright at weight
  // 500 it stays "LiberationSans".
  const bool bold = lf.lfWeight >= 501;
  if (lf.lfItalic)
    name += bold ? ",BoldItalic" : ",Italic";
  else if (bold)
    name += ",Bold";
  if (name.size() > FSFontNameMax) return;
  auto it = gS.table.find(name);
  if (it != gS.table.end() && !(it->second->flags & GDIFontFreed)) {
    // A face listed in several character sets keeps its double-byte one,
    // as a double-byte host lists it: the composite fonts' host codes are
    // that set's, whatever the host's own code page.
    if (DoubleByte(lf.lfCharSet) && !DoubleByte(it->second->lf.lfCharSet)) it->second->lf = lf;
    return;
  }
  // A freed record of the same name is filled again in place, so the table entry and its pointer
  // stay as they are.
  GDIFontRecord *r = it != gS.table.end() ? it->second : NewRecord();
  if (!r) return;
  std::memset(r, 0, sizeof *r);
  CopyName(r->name, name);
  r->lf = lf;
  r->flags = GDIFontPrimary;
  r->owner = r;
  if (it == gS.table.end()) {
    try {
      gS.table.emplace(name, r);
    } catch (const std::bad_alloc &) {
      QSMemFree(r);
    }
  }
}

// The styles a family's faces have, and the double-byte character set
// one of them is listed in (0 for none).
struct FamilyStyles {
  int styles = 0;
  BYTE doubleByte = 0;
};

int CALLBACK StyleProc(const LOGFONTA *lf, const TEXTMETRICA *, DWORD type, LPARAM data) {
  if (!(type & TRUETYPE_FONTTYPE) || !lf) return 1;
  FamilyStyles &family = *reinterpret_cast<FamilyStyles *>(data);
  // Collects one bit pattern for each face: 1 regular, 2 italic, 4 bold, 6 both. A family total of
  // exactly 1 therefore means that only a regular face was seen.
  family.styles |= lf->lfItalic ? (lf->lfWeight >= 501 ? 6 : 2) : (lf->lfWeight >= 501 ? 4 : 1);
  if (DoubleByte(lf->lfCharSet) && !family.doubleByte) family.doubleByte = lf->lfCharSet;
  AddInstalled(*lf);
  return 1;
}

int CALLBACK FamilyProc(const LOGFONTA *lf, const TEXTMETRICA *, DWORD type, LPARAM data) {
  if (!(type & TRUETYPE_FONTTYPE) || !lf) return 1;
  HDC dc = reinterpret_cast<HDC>(data);
  FamilyStyles styles;
  EnumFontsA(dc, lf->lfFaceName, reinterpret_cast<FONTENUMPROCA>(StyleProc), reinterpret_cast<LPARAM>(&styles));
  if (styles.styles == 1) {
    // Only a regular face: GDI synthesizes the other three.
    LOGFONTA s = *lf;
    // The derived styles take the double-byte set that any of the family's faces was listed in,
    // since the one passed here may carry another.
    if (styles.doubleByte) s.lfCharSet = styles.doubleByte;
    s.lfItalic = 1;
    // The three calls pass through AddInstalled like real faces and add the ",Italic", ",Bold" and
    // ",BoldItalic" names in turn.
    StyleProc(&s, nullptr, TRUETYPE_FONTTYPE, reinterpret_cast<LPARAM>(&styles));
    s.lfItalic = 0;
    s.lfWeight = FW_BOLD;
    StyleProc(&s, nullptr, TRUETYPE_FONTTYPE, reinterpret_cast<LPARAM>(&styles));
    s.lfItalic = 1;
    StyleProc(&s, nullptr, TRUETYPE_FONTTYPE, reinterpret_cast<LPARAM>(&styles));
  }
  return 1;
}

// ---- Freeing ----

void ReleaseFiles(GDIFontRecord *r) {
  // The order matters: cached fonts of the face go before its resource is removed, and the data
  // file, opened without sharing, must be closed before it can be deleted. The name buffers go
  // last because the deletions read them.
  GDIFontCacheRemoveFace(&r->lf);
  if (r->resourceName && (r->flags & GDIFontResourceAdded)) RemoveFontResourceA(r->resourceName);
  if (r->dataFile) CloseHandle(r->dataFile);
  r->dataFile = nullptr;
  if (r->dataName) DeleteFileA(r->dataName);
  if (r->resourceName) DeleteFileA(r->resourceName);
  FreeNames(r);
}

bool HasFiles(const GDIFontRecord *r) { return r->dataFile || r->dataName || r->resourceName; }

// Wipes the contents but not the memory: a table entry keeps pointing here, and the name can be
// defined again later.
void ClearToFreed(GDIFontRecord *r) {
  std::memset(r, 0, sizeof *r);
  r->flags = GDIFontFreed;
}

void FreeRecord(GDIFontRecord *r, bool forced);

// A primary whose last copy went while it was waiting for it.
void ReleasePrimary(GDIFontRecord *r, bool forced) {
  // With copies left, the release is only noted; FreeRecord completes it when the last counted
  // copy goes. A forced release, as at server stop, does not wait.
  if (!forced && r->refCount > 0) {
    r->flags |= GDIFontReleasePending;
    return;
  }
  GDIFontCacheRemoveFace(&r->lf);
  if (!HasFiles(r)) {
    r->flags &= ~GDIFontReleasePending;
    return;  // an installed font stays valid
  }
  ReleaseFiles(r);
  ClearToFreed(r);
}

// Does nothing for a record already freed, so a second call is harmless while the memory exists. A
// copy gives back its count on the primary; a primary goes through ReleasePrimary.
void FreeRecord(GDIFontRecord *r, bool forced) {
  if (!r || (r->flags & GDIFontFreed)) return;
  if (!(r->flags & GDIFontPrimary)) {
    // Read before ClearToFreed, which wipes the owner pointer.
    GDIFontRecord *owner = r->owner;
    ClearToFreed(r);
    if (owner && owner != r && owner->refCount > 0) {
      --owner->refCount;
      if (owner->refCount == 0 && (owner->flags & GDIFontReleasePending)) ReleasePrimary(owner, false);
    }
    return;
  }
  ReleasePrimary(r, forced);
}

void StopServer() {
  if (!gS.started) return;
  if (gS.memoryDC) {
    // Takes any cached font out of the memory context, so that the pool's shutdown can delete it.
    SelectObject(gS.memoryDC, GetStockObject(SYSTEM_FONT));
    GDIPoolShutdown();
    DeleteDC(gS.memoryDC);
    gS.memoryDC = nullptr;
  } else {
    GDIPoolShutdown();
  }
  if (gS.encoding && gHost && gHost->releaseHostEncoding) gHost->releaseHostEncoding(gS.encodingCount, gS.encoding);
  gS.encoding = nullptr;
  gS.encodingCount = 0;
  // Copies first, so that their primaries are released whole after them.
  for (auto &[name, r] : gS.table)
    if (!(r->flags & GDIFontPrimary)) FreeRecord(r, true);
  // The copies are marked freed by now, so FreeRecord passes over them. Memory is released only in
  // this second pass, which kept the owner pointers valid during the first.
  for (auto &[name, r] : gS.table) {
    FreeRecord(r, true);
    QSMemFree(r);
  }
  gS.table.clear();
  gS.advances.clear();
  gS.advances.shrink_to_fit();
  gS.started = false;
}

// ---- Server procedures ----

QSInt32 QSCALL Init() {
  if (gS.started) return 1;
  if (!GDIPoolInit()) return 0;
  // Set before the remaining steps, because StopServer does nothing while it is false and is what
  // cleans up when one of them fails.
  gS.started = true;
  if (!gS.encoding && gHost && gHost->acquireHostEncoding) {
    QSInt32 count = 0;
    const char **names = nullptr;
    if (gHost->acquireHostEncoding(&count, &names)) {
      gS.encoding = names;
      gS.encodingCount = count;
    }
  }
  // Without a display context the table just stays empty; the start goes on, and fonts can still
  // be defined from files.
  if (HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr)) {
    EnumFontFamiliesA(dc, nullptr, reinterpret_cast<FONTENUMPROCA>(FamilyProc), reinterpret_cast<LPARAM>(dc));
    DeleteDC(dc);
  }
  gS.memoryDC = CreateCompatibleDC(nullptr);
  try {
    gS.advances.resize(100);
  } catch (const std::bad_alloc &) {
  }
  // A failed resize leaves the array empty, so this one test covers both the context and the
  // memory.
  if (!gS.memoryDC || gS.advances.empty()) {
    StopServer();
    return 0;
  }
  return 1;
}

void QSCALL Shutdown() { StopServer(); }

// Frees the table's records and builds new ones, so pointers got earlier from FindFont or
// DefineFont must not be used afterwards.
QSInt32 QSCALL Reinit() {
  StopServer();
  return Init();
}

GDIFontRecord *Live(const char *name) {
  if (!name) return nullptr;
  auto it = gS.table.find(name);
  return it == gS.table.end() || (it->second->flags & GDIFontFreed) ? nullptr : it->second;
}

// Hands out the table's own record, not a copy.
QSInt32 QSCALL FindFont(const char *name, void *, FSServerFont *out) {
  if (!gS.started || !out) return 0;
  GDIFontRecord *r = Live(name);
  if (!r) return 0;
  *out = r;
  return 1;
}

QSInt32 QSCALL CreateFontFile(void *, FSServerFont *out) {
  if (!gS.started || !out) return 0;
  GDIFontRecord *r = NewRecord();
  if (!r) return 0;
  r->dataName = static_cast<char *>(QSMemCalloc(1, kNameBufferSize));
  r->resourceName = static_cast<char *>(QSMemCalloc(1, kNameBufferSize));
  char dir[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof dir, dir);
  UINT unique = 0;
  // A directory of 129 characters passes, since 129 + 14 is 143; one of 130 is refused.
  bool ok = r->dataName && r->resourceName && n > 0 && n < sizeof dir &&
            std::strlen(dir) + 14 < kNameBufferSize;  // the names must fit their buffers
  if (ok) {
    char name[MAX_PATH + 1];
    // With a number of 0 Windows picks a free one and creates the file, so from here on a failure
    // has a file to delete.
    unique = GetTempFileNameA(dir, "TTR", 0, name);
    ok = unique != 0 && std::strlen(name) < kNameBufferSize;
    if (unique != 0) std::snprintf(r->dataName, kNameBufferSize, "%s", name);
  }
  if (ok) {
    char name[MAX_PATH + 1];
    // A nonzero number makes Windows only form the name, without creating a file, and
    // CreateScalableFontResourceA later needs that path unused. Only the low 16 bits count: 0x1A2B
    // is followed by 0x1A2C, but 0xFFFF by 1, since 0 would ask for a new number.
    ok = GetTempFileNameA(dir, "FOR", (unique + 1) & 0xFFFF ? unique + 1 : 1, name) != 0 &&
         std::strlen(name) < kNameBufferSize;
    if (ok) std::snprintf(r->resourceName, kNameBufferSize, "%s", name);
  }
  if (ok) {
    r->dataFile = CreateFileA(r->dataName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Turned into null because the other functions take null to mean that no file is open.
    if (r->dataFile == INVALID_HANDLE_VALUE) {
      r->dataFile = nullptr;
      ok = false;
    }
  }
  if (!ok) {
    if (r->dataName && r->dataName[0]) DeleteFileA(r->dataName);
    FreeNames(r);
    QSMemFree(r);
    return 0;
  }
  // The new record is its own primary but is not in the table until DefineFont stores it.
  r->flags = GDIFontPrimary;
  r->owner = r;
  *out = r;
  return 1;
}

QSInt32 QSCALL WriteFontSeg(QSInt32, const void *data, QSInt32 len, FSServerFont sf) {
  auto *r = static_cast<GDIFontRecord *>(sf);
  if (!r || !r->dataFile || len < 0) return 0;
  if (!data || len == 0) return 1;
  DWORD written = 0;
  // A short write counts as failure. Once DefineFont has closed the file, further segments are
  // refused by the check above.
  return WriteFile(r->dataFile, data, (DWORD)len, &written, nullptr) && written == (DWORD)len ? 1 : 0;
}

// The face and character set under which GDI lists the name, tried as the
// family, then the full name; false when GDI reports neither.
bool FindFace(LOGFONTA *lf, const char *family, const char *full) {
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) return false;
  bool found = false;
  for (const char *face : {family, full}) {
    if (!face[0]) continue;
    // GDI substitutes another font when it lacks the requested one, so success is judged by the
    // face name it reports after selection. The first character set that brings back the exact
    // name is kept in lf.
    for (BYTE charset : {(BYTE)0, (BYTE)1, (BYTE)2}) {
      LOGFONTA t = *lf;
      std::snprintf(t.lfFaceName, sizeof t.lfFaceName, "%s", face);
      t.lfCharSet = charset;
      HFONT f = CreateFontIndirectA(&t);
      if (!f) continue;
      HGDIOBJ old = SelectObject(dc, f);
      char got[32] = {};
      GetTextFaceA(dc, sizeof got, got);
      SelectObject(dc, old);
      DeleteObject(f);
      if (std::strcmp(got, face) == 0) {
        *lf = t;
        found = true;
        break;
      }
    }
    if (found) break;
  }
  DeleteDC(dc);
  return found;
}

QSInt32 QSCALL DefineFont(const char *name, FSServerFont *inOut) {
  if (!gS.started || !name || !inOut || !*inOut) return 0;
  if (std::strlen(name) > FSFontNameMax || Live(name)) return 0;
  auto *given = static_cast<GDIFontRecord *>(*inOut);
  GDIFontRecord copy = *given;
  std::snprintf(copy.name, sizeof copy.name, "%s", name);
  // Counted copies belong to the given record, not to the one about to be stored.
  copy.refCount = 0;
  if (copy.dataFile) {
    // The file was opened without sharing, so it cannot be read or installed until this handle is
    // closed. The handle is cleared in both records so that neither closes it again.
    CloseHandle(copy.dataFile);
    copy.dataFile = given->dataFile = nullptr;
    // The names come first: a file without them (the subsets many PDF
    // producers embed have no name or OS/2 table) cannot be listed by GDI,
    // and some GDIs fail hard on it. Such a file is given the tables under
    // a name of its own; one that cannot be read is refused below. So is
    // a subset whose family GDI lists already (the installed font, or
    // another subset of it), which would otherwise be drawn in its place.
    char family[32], style[32], full[32];
    QSInt32 weight = -1, macStyle = 0;
    if (copy.dataName) {
      LOGFONTA probe;
      std::memset(&probe, 0, sizeof probe);
      probe.lfHeight = -1;
      probe.lfOutPrecision = OUT_TT_ONLY_PRECIS;
      // True when the file has a family or full name that GDI already answers to.
      const bool taken = TTReadNames(copy.dataName, family, sizeof family, style, sizeof style, full, sizeof full,
                                     &weight, &macStyle) != 0 &&
                         (family[0] || full[0]) && FindFace(&probe, family, full);
      char unique[TTRebuildNameMax + 1];
      // The count rises before use: process 0x1234 gives its first font the name QSEmb1234000001.
      std::snprintf(unique, sizeof unique, "QSEmb%04lX%06lX", GetCurrentProcessId() & 0xFFFFul,
                    (unsigned long)(++gS.embedded & 0xFFFFFF));
      TTFileAddMissingTables(copy.dataName, unique, taken);
    }
    // The names are read afresh, since the step above may have changed them, and these are what
    // FindFace looks for.
    bool ok = copy.dataName && copy.resourceName &&
              TTReadNames(copy.dataName, family, sizeof family, style, sizeof style, full, sizeof full, &weight,
                          &macStyle) != 0 &&
              (family[0] || full[0]);
    ok = ok && CreateScalableFontResourceA(1, copy.resourceName, copy.dataName, nullptr) &&
         AddFontResourceA(copy.resourceName) > 0;
    // Recorded at once, so that if FindFace fails below, releasing the record still removes the
    // resource.
    if (ok) copy.flags |= GDIFontResourceAdded;
    if (ok) {
      // Zeroing also clears the bytes after the face name, which the font cache compares too.
      std::memset(&copy.lf, 0, sizeof copy.lf);
      copy.lf.lfHeight = -1;
      copy.lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
      // A weight from 100 to 900 is used as it is. Outside that range, as with -1, bit 0 of
      // macStyle decides: 800 when set, otherwise 400.
      copy.lf.lfWeight = weight >= 100 && weight <= 900 ? weight : (macStyle & 1) ? FW_EXTRABOLD : FW_NORMAL;
      copy.lf.lfItalic = (macStyle & 2) ? 1 : 0;
      // Windows requires this flag for fonts installed as embedded and read-only, which the 1
      // passed to CreateScalableFontResourceA makes them.
      copy.lf.lfClipPrecision = CLIP_EMBEDDED;
      ok = FindFace(&copy.lf, family, full);
    }
    copy.name[sizeof copy.name - 1] = 0;
    // The table's names have no spaces, so "My Font,Bold" is stored as "MyFont,Bold".
    const std::string bare = WithoutSpaces(copy.name);
    CopyName(copy.name, bare);
    // The given record takes over the state reached so far, closed handle and resource flag
    // included, so that FreeFont can undo it.
    if (!ok) {
      *given = copy;
      return 0;
    }
  }
  GDIFontRecord *stored = nullptr;
  auto it = gS.table.find(copy.name);
  if (it != gS.table.end()) {
    stored = it->second;  // a freed record of that name
  } else {
    stored = NewRecord();
    if (!stored) {
      *given = copy;
      return 0;
    }
    try {
      gS.table.emplace(copy.name, stored);
    } catch (const std::bad_alloc &) {
      QSMemFree(stored);
      *given = copy;
      return 0;
    }
  }
  *stored = copy;
  // The copied owner pointer of a primary still names the old record and must be set to the stored
  // one. A copy keeps its owner and is counted there from now on.
  if (stored->flags & GDIFontPrimary) {
    stored->owner = stored;
  } else if (stored->owner) {
    ++stored->owner->refCount;
  }
  // The files and name buffers now belong to the stored record, so only the old structure is
  // freed. A record that is itself in the table stays, as its own name still refers to it.
  if (given != stored && !InTable(given)) QSMemFree(given);
  *inOut = stored;
  return 1;
}

// A record in the table is only marked freed, or left valid if it is an installed font; its memory
// stays until the server stops.
void QSCALL FreeFont(const char *name, FSServerFont sf) {
  auto *r = static_cast<GDIFontRecord *>(sf);
  if (!r) return;
  const bool stored = InTable(r);
  FreeRecord(r, false);
  // A record the table does not hold is the caller's to let go of.
  if (!name && !stored) QSMemFree(r);
}

QSInt32 QSCALL CopyFont(FSFontID, QSInt32 count, const char *const *, const QSInt16 *, FSServerFont sf,
                        FSServerFont *out) {
  auto *r = static_cast<GDIFontRecord *>(sf);
  // Only plain copies are made; a request with changed entries is refused.
  if (count != 0 || !r || !out) return 0;
  GDIFontRecord *c = NewRecord();
  if (!c) return 0;
  *c = *r;
  c->word = 0;
  // Without these flags, freeing the copy cannot remove the primary's resource.
  c->flags &= ~(QSUns32)(GDIFontPrimary | GDIFontResourceAdded | GDIFontReleasePending);
  // A copy of a copy points straight to the primary, so owners never form a chain. The primary's
  // count rises only when DefineFont stores the copy.
  c->owner = r->owner ? r->owner : r;
  c->refCount = 0;
  // The files stay the primary's.
  c->dataFile = nullptr;
  c->dataName = c->resourceName = nullptr;
  *out = c;
  return 1;
}

QSInt32 QSCALL PreferXlate(FSFontID, void *, QSInt32, FSServerFont) { return 1; }

QSInt32 QSCALL EmitPostScript(FSFontID, void *outArg, FSServerFont sf) {
  auto *target = static_cast<GDIPrinterFontTarget *>(outArg);
  auto *r = static_cast<GDIFontRecord *>(sf);
  if (!target || !r || !target->deviceContext) return 0;
  HDC dc = static_cast<HDC>(target->deviceContext);
  LOGFONTA lf = r->lf;
  lf.lfHeight = -128;
  lf.lfWidth = 0;
  HFONT f = CreateFontIndirectA(&lf);
  if (!f) return 0;
  // Both escapes below act on the font selected in the context, so it must stay selected until
  // they are done.
  HGDIOBJ old = SelectObject(dc, f);
  QSInt32 result = 1;
  int mode = 0;
  // The first call, with mode 0, only asks. If the driver answers above zero, a second call with
  // mode 1 follows and the result becomes 0; otherwise it stays 1. The face name is fetched in
  // either case.
  if (Escape(dc, 514 /* DOWNLOADFACE */, 0, nullptr, &mode) > 0) {
    mode = 1;
    Escape(dc, 514, 0, nullptr, &mode);
    result = 0;
  }
  target->name[0] = 0;
  if (ExtEscape(dc, 513 /* GETFACENAME */, 0, nullptr, sizeof target->name, target->name) <= 0) target->name[0] = 0;
  target->name[sizeof target->name - 1] = 0;
  SelectObject(dc, old);
  DeleteObject(f);
  return result;
}

// Answers the full length even when the buffer is too small: a name of 20 characters with size 8
// copies 7 and a terminator and returns 20. A null buffer just asks for the length.
QSInt32 QSCALL GetFontName(FSFontID, char *buf, QSInt32 size, FSServerFont sf) {
  auto *r = static_cast<GDIFontRecord *>(sf);
  if (!r) return 0;
  const QSInt32 n = (QSInt32)strnlen(r->name, sizeof r->name);
  if (buf && size > 0) {
    const QSInt32 k = n < size - 1 ? n : size - 1;
    std::memcpy(buf, r->name, (size_t)k);
    buf[k] = 0;
  }
  return n;
}

// The entries are matched by position, so their order must follow FSServerProcs; null marks a
// procedure this server does not supply.
const FSServerProcs kProcs = {FSServerCanInstall | FSServerSystemFonts | FSServerOfThisSystem,
                              FindFont,
                              DefineFont,
                              FreeFont,
                              nullptr,
                              GDIServerXYShow,
                              GDIServerCharPath,
                              nullptr,
                              Init,
                              Shutdown,
                              Reinit,
                              CreateFontFile,
                              WriteFontSeg,
                              CopyFont,
                              nullptr,
                              PreferXlate,
                              EmitPostScript,
                              nullptr,
                              GetFontName,
                              nullptr,
                              nullptr,
                              nullptr};

}  // namespace

extern "C" const FSServerProcs *GDIServerGetProcs(void) { return &kProcs; }
// Only the pointer is kept, so the host structure must outlive the server. Set it before Init,
// which takes the encoding from it, and keep it until StopServer has given the encoding back.
extern "C" void GDIServerSetHost(const GDIServerHost *host) { gHost = host; }

HDC GDIServerMemoryDC(void) { return gS.memoryDC; }

// The array grows but does not shrink until the server stops: asking for 250 enlarges the first
// 100 entries, and a later 50 gets the same array. Growth may move it, so a pointer from an
// earlier call must not be used after a larger request.
INT *GDIServerAdvances(QSInt32 count) {
  if (count < 0) return nullptr;
  if ((size_t)count > gS.advances.size()) {
    try {
      gS.advances.resize((size_t)count);
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
  }
  return gS.advances.empty() ? nullptr : gS.advances.data();
}
