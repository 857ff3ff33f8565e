// The CID-keyed font server: CIDFont files found by name on the CID font
// directories (or written into temporary files), each loaded with its
// CIDMap and subroutines, and shown two bytes a character through the show
// engine with the glyph builder.
#include <cstring>

#include "cache/fs_show_priv.h"
#include "parser/fs_load_priv.h"
#include "fs_cid.h"
#include "fs_ciddata_priv.h"
#include "fs_engine_priv.h"
#include "fs_fontdir_priv.h"
#include "fs_keys_priv.h"
#include "fs_servershow_priv.h"

namespace {

// Serves CID-keyed fonts to the font system through the procedure table kProcs, which
// FSCIDRegister hands over once a font directory has been added. FindFont, or CreateFile, WriteSeg
// and DefineFont for a font written by the host, lead to a record that Load fills with font data
// and a face. The show, path, width and metrics calls pass that record to the engine, which calls
// back GlyphId for each program it needs. The records share one state, gS, with a single open
// file, glyph buffer and charstring source, so fetching a glyph overwrites the previous one.
struct CIDFont {
  const FSFontDirEntry *dir;
  FSFontFace *face;  // its own key keeps the font's glyphs apart
  FSCIDFontData *font;
  QSPathName path;  // owned
  QSInt32 temporary;
  QSFile openFile;  // while the font is being written
};

// State of the whole server. Shutdown frees what it holds and puts back a blank value, so a new
// member that owns something must be released there as well.
struct Server {
  bool registered, initialised, engineStarted;
  FSCIDHostRecord host;
  FSGlyphContext *context;
  FSOpenFileCache fileCache;  // the file of the font last shown
  // Tells whose file fileCache holds. It is compared by address, so a record must be forgotten
  // before it is freed.
  const CIDFont *cachedFont;
  FSBuffer glyphData;
  FSCharstringSource source;
  FSFontDirList dirs;
  FSTempFileList temps;
  FSFontDirEntry newFonts;
  // Allocated by the first Load or EmitPS that needs it, then reused until Shutdown.
  unsigned char *transfer;
  FSLoadContext load;
};
Server gS;

// The open file of a record's font, through the server's one-file cache.
QSFile FileOf(const CIDFont *rec) {
  if (gS.fileCache.file && gS.cachedFont == rec) return gS.fileCache.file;
  // Cleared before the open, so that a failed open cannot leave the former record paired with a
  // file that is no longer its own.
  gS.cachedFont = nullptr;
  if (FSOpenFileCacheOpen(&gS.fileCache, rec->dir, rec->path, 0) != 0) return nullptr;
  gS.cachedFont = rec;
  return gS.fileCache.file;
}

// Closes the file only if it belongs to this record. Without this call before FreeRecord frees
// memory, a new record at the same address would be given the old font's file.
void ForgetFile(const CIDFont *rec) {
  if (gS.cachedFont != rec) return;
  FSOpenFileCacheClose(&gS.fileCache);
  gS.cachedFont = nullptr;
}

// Loads the record's file under the name: the program, then its CIDMap and
// every font dictionary's subroutines, and a face of its own. 1 or 0.
QSInt32 Load(CIDFont *rec, const char *name) {
  if (!rec->dir || !rec->path || !rec->dir->reader) return 0;
  if (!gS.transfer && !(gS.transfer = static_cast<unsigned char *>(FSAlloc(kFSServerTransferSize)))) return 0;
  QSFile file = FileOf(rec);
  if (!file) return 0;
  FSServerBlockReader br{file, rec->dir->reader, gS.transfer};
  rec->dir->reader(nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  FSCIDFontData *font = nullptr;
  // The trap turns a raised error into -1, so the reader call after it and the clean-up below
  // still run.
  const QSInt32 r = FSTrap<QSInt32>(
      [&] { return FSLoadCIDFont(kFSServerTransferSize, FSServerReadBlock, &br, &gS.load, &font); }, -1);
  rec->dir->reader(nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  const QSInt32 serial = (QSInt32)FSNameSerial(name);
  FSFontFace *face = nullptr;
  // The order matters: subroutines are read only into a font that loaded, and the face is made
  // last, so a failure leaves just the font to release.
  if (r != 0 || !font || FSCIDReadSubrs(file, font) != 1 ||
      FSFaceMake(&face, nullptr, FSKeyNameSerial, 1, &serial, name) != 0) {
    FSCIDFontDataRelease(&font);
    ForgetFile(rec);
    return 0;
  }
  FSFaceMakePlain(face);
  FSFaceSetFontKey(face, face->ownKey);
  // The old pair is released only now that its replacement is complete. In a fresh record both are
  // null.
  FSCIDFontDataRelease(&rec->font);
  FSFaceRelease(&rec->face);
  rec->font = font;
  rec->face = face;
  return 1;
}

// The program of a CID, read through the CIDMap; its dictionary must be the
// master the show engine asked for.
FSCharstringSource *GlyphId(FSFontFace *, FSFontData *, QSInt32 master, QSInt32 cid, void *client) {
  auto *rec = static_cast<CIDFont *>(client);
  QSFile file = FileOf(rec);
  if (!file) return nullptr;
  QSInt32 fd = -1, n = 0;
  const unsigned char *bytes = FSCIDReadGlyph(file, rec->font, cid, &gS.glyphData, &fd, &n);
  // fd starts at -1 and n at 0, so they hold real values only after a successful read. A CID of
  // another dictionary is refused, as its program would run with the wrong subroutines.
  if (!bytes || fd != master) return nullptr;
  // Emptied for each glyph; otherwise a dictionary without subroutines would keep those of the
  // glyph before.
  gS.source = FSCharstringSource{};
  gS.source.direct = bytes;
  gS.source.directLength = n;
  gS.source.requestedIndex = cid;
  // The dictionary's subroutines: their map holds offsets from one before
  // the bytes, and one more entry than there are subroutines.
  QSInt32 mapSize = 0, byteCount = 0;
  const unsigned char *subrBytes = nullptr;
  const unsigned char *map = FSCIDFontDataDictSubrs(rec->font, fd, &mapSize, &subrBytes, &byteCount);
  const QSInt32 sd = FSCIDFontDataDictSDBytes(rec->font, fd);
  if (map && subrBytes && sd > 0) {
    // The rebased offsets start at 1, so base plus offset 1 is the first byte. Three subroutines
    // with two-byte offsets have an 8-byte map and give localCount 4, the end entry included.
    gS.source.localBase = subrBytes - 1;
    gS.source.localOffsets = map;
    gS.source.localOffsetSize = (QSInt16)sd;
    gS.source.localCount = mapSize / sd;
    gS.source.localSize = byteCount + 1;
  }
  return &gS.source;
}

// What sets the show calls apart: an outline sends the glyphs to path procedures, widthOnly asks
// for the advance alone, and neither means ordinary showing.
struct ShowFlags {
  const FSShowPath *outline;
  bool widthOnly;
};

QSInt32 CommonShow(const unsigned char *s, const QSFixed *advances, QSInt32 len, FSShowRec *rec, ShowFlags flags,
                   CIDFont *sf) {
  if (!rec || !rec->matrix || !sf || !sf->font || !gS.context) return 0;
  FSServerShow show;
  const QSInt32 r = FSServerShowSetUp(&show, gS.context, s, advances, len, rec, flags.outline, flags.widthOnly);
  // The set-up may settle the call by itself; its answer then goes back unchanged, so callers can
  // see values other than 0 and 1.
  if (r != kFSServerShowGoOn) return r;
  FSShowArgs &a = show.args;
  a.face = sf->face;
  a.cidFont = sf->font;
  a.glyphId = GlyphId;
  // GlyphId gets the record back through this client pointer and needs it to find the file and the
  // font.
  a.glyphIdClient = sf;
  return FSShowString(&a) ? 1 : 0;
}

// Must be zeroed: Load and FreeRecord release whatever the pointers hold.
CIDFont *NewRecord() { return static_cast<CIDFont *>(FSCalloc(1, sizeof(CIDFont))); }

void FreeRecord(CIDFont *r) {
  if (!r) return;
  ForgetFile(r);
  // Trapped, so that an error on closing does not stop the rest of the record from being released.
  if (r->openFile) FSTrapAll([&] { QSFileClose(r->openFile); });
  FSServerReleasePath(r->dir, r->path);
  FSFaceRelease(&r->face);
  FSCIDFontDataRelease(&r->font);
  FSFree(r);
}

QSInt32 Find(const char *name, void *findArg, CIDFont *rec) {
  // A name that is already defined is left alone, and no directory is searched for it.
  if (!name || FSIsDefinedFontName(name)) return 0;
  const FSFontDirEntry *entry = nullptr;
  QSPathName path = nullptr;
  (void)findArg;  // no substitutes
  if (!FSFontDirLookup(&gS.dirs, name, &entry, &path)) return 0;
  rec->dir = entry;
  rec->path = path;
  if (Load(rec, name)) return 1;
  FSServerReleasePath(rec->dir, rec->path);
  // FreeRecord releases the path too, so it must not find the one just given back.
  rec->path = nullptr;
  return 0;
}

QSInt32 QSCALL FindFont(const char *name, void *findArg, FSServerFont *out) {
  if (!out || !gS.initialised) return 0;
  return FSServerFindFont(out, NewRecord, FreeRecord, [&](CIDFont *rec) { return Find(name, findArg, rec); });
}

QSInt32 QSCALL DefineFont(const char *name, FSServerFont *inOut) {
  if (!inOut || !*inOut || !name) return 0;
  auto *rec = static_cast<CIDFont *>(*inOut);
  // The file being written is closed first, since Load opens the same path again for reading.
  if (rec->openFile) {
    FSTrapAll([&] { QSFileClose(rec->openFile); });
    rec->openFile = nullptr;
  }
  // A record that came from FindFont is loaded already and needs nothing more.
  if (rec->face && rec->font) return 1;
  return FSTrap<QSInt32>([&] { return Load(rec, name); }, 0);
}

void QSCALL FreeFont(const char *name, FSServerFont sf) {
  auto *rec = static_cast<CIDFont *>(sf);
  if (!rec) return;
  if (!name && rec->openFile) {
    FSTrapAll([&] { QSFileClose(rec->openFile); });
    rec->openFile = nullptr;
  }
  // The cached file is closed before the removal below; FreeRecord would do it only afterwards.
  ForgetFile(rec);
  // Only a temporary file is removed, and only when its last reference goes. This comes before
  // FreeRecord because it still needs the record's path.
  if (rec->temporary && rec->dir && rec->dir->dir && rec->path &&
      FSTempFileDropRef(&gS.temps, rec->dir->dir->fileSys, rec->path) == 0)
    FSTrapAll([&] { QSFileSysRemoveFile(rec->dir->dir->fileSys, rec->path); });
  FreeRecord(rec);
}

QSInt32 QSCALL Show(const unsigned char *s, QSInt32 len, FSShowRec *rec, FSServerFont sf) {
  return CommonShow(s, nullptr, len, rec, ShowFlags{nullptr, false}, static_cast<CIDFont *>(sf));
}

QSInt32 QSCALL XYShow(const unsigned char *s, const QSFixed *advances, QSInt32 len, FSShowRec *rec, FSServerFont sf) {
  return CommonShow(s, advances, len, rec, ShowFlags{nullptr, false}, static_cast<CIDFont *>(sf));
}

QSInt32 QSCALL CharPath(const unsigned char *code, const FSPathProcs *procs, void *client, FSShowRec *rec,
                        FSServerFont sf) {
  if (!procs || !code) return 0;
  const FSShowPath path{procs, client};
  // The length is fixed at 2, one character code. The path record lives on this stack frame, which
  // suffices because it is used only during the call.
  return CommonShow(code, nullptr, 2, rec, ShowFlags{&path, false}, static_cast<CIDFont *>(sf));
}

QSInt32 QSCALL StringWidth(const unsigned char *s, QSInt32 len, FSShowRec *rec, FSServerFont sf) {
  // Any answer of the set-up other than 1 is reported as 0.
  return CommonShow(s, nullptr, len, rec, ShowFlags{nullptr, true}, static_cast<CIDFont *>(sf)) == 1 ? 1 : 0;
}

QSInt32 QSCALL CreateFile(void *, FSServerFont *out) {
  // The new file goes where FSCIDSetNewFontDirectory pointed, and is entered in temps so that
  // FreeFont, Shutdown and Reinit can remove it.
  return FSServerCreateFile(out, NewRecord, &gS.temps, &gS.newFonts);
}

QSInt32 QSCALL WriteSeg(QSInt32 kind, const void *data, QSInt32 len, FSServerFont sf) {
  return FSServerWriteSeg(static_cast<const CIDFont *>(sf), gS.host.writeSegment, kind, data, len);
}

QSInt32 QSCALL NoCopy(FSFontID, QSInt32, const char *const *, const QSInt16 *, FSServerFont, FSServerFont *out) {
  // Copying is not offered; the null keeps the caller from using a stale font.
  if (out) *out = nullptr;
  return 0;
}

QSInt32 QSCALL NoEncoding(FSFontID, QSInt32, const char *const *, const QSInt16 *, FSServerFont) { return 0; }

QSInt32 QSCALL FontBBox(FSFontID, QSInt32 *l, QSInt32 *t, QSInt32 *r, QSInt32 *b, FSServerFont sf) {
  auto *rec = static_cast<CIDFont *>(sf);
  if (!rec || !rec->font) return 0;
  const QSFixed *box = rec->font->fontBBox;
  // Rounds 16.16 to the nearest integer with halves going up: 1.5 gives 2 and -1.5 gives -1. The
  // 64-bit sum keeps values near the top of the range from overflowing.
  auto round = [](QSFixed v) { return (QSInt32)(((int64_t)v + 0x8000) >> 16); };
  // The box is stored as left, bottom, right, top, while the parameters run left, top, right,
  // bottom.
  if (l) *l = round(box[0]);
  if (b) *b = round(box[1]);
  if (r) *r = round(box[2]);
  if (t) *t = round(box[3]);
  return 1;
}

QSInt32 QSCALL GetFontName(FSFontID id, char *buf, QSInt32 size, FSServerFont) {
  return FSFontNameFromFontID(id, buf, size);
}

// Each character's advance, two zero words and its box, as the Type 1
// server answers them.
QSInt32 QSCALL CharMetrics(const unsigned char *s, void *results, QSInt32 len, FSShowRec *rec, FSServerFont sf) {
  auto *r = static_cast<CIDFont *>(sf);
  if (!rec || !rec->matrix || !r || !r->font || !r->face || !gS.context) return 0;
  return FSMeasureString(gS.context, r->face, nullptr, r->font, s, len, rec->matrix, static_cast<QSInt32 *>(results),
                         true, GlyphId, r);
}

// The flag pairs one start with one stop, however often registration or Reinit asks.
bool StartEngine() {
  if (gS.engineStarted) return true;
  if (!FSEngineStart()) return false;
  gS.engineStarted = true;
  return true;
}

void StopEngine() {
  if (!gS.engineStarted) return;
  FSEngineStop();
  gS.engineStarted = false;
}

QSInt32 QSCALL Init() {
  // Until this is set FindFont finds nothing and Reinit does nothing.
  gS.initialised = true;
  return 1;
}

void QSCALL Shutdown() {
  // A registration that failed after starting the engine still has it to stop.
  if (!gS.initialised && !gS.registered && !gS.engineStarted) return;
  // The open file is closed first because it may be one of the temporary files removed next.
  FSOpenFileCacheFree(&gS.fileCache);
  FSTempFileRemoveAll(&gS.temps, &gS.newFonts);
  FSFontDirListFree(&gS.dirs);
  StopEngine();
  FSServerFreeContext(&gS.context);
  FSFree(gS.glyphData.data);
  FSFree(gS.load.token.data);
  FSFree(gS.load.work.data);
  FSFree(gS.transfer);
  // Clears the flags and pointers, so a second Shutdown returns at once. The directories are gone
  // too and must be added again before another registration.
  gS = Server{};
}

// Drops open and temporary files and restarts the engine, but keeps the font directories, the
// glyph context and the registration.
QSInt32 QSCALL Reinit() {
  if (!gS.initialised) return 1;
  FSOpenFileCacheClose(&gS.fileCache);
  gS.cachedFont = nullptr;
  FSTempFileRemoveAll(&gS.temps, &gS.newFonts);
  StopEngine();
  return StartEngine() ? 1 : 0;
}

// The host's download procedures, as the host record holds them.
typedef QSInt32(QSCALL *ShouldDownloadProc)(const char *name, QSInt32 kind, void *outArg, QSInt32 *flags);
typedef void(QSCALL *DownloadedProc)(const char *name, void *outArg);

// The font file sent to a PostScript printer when the host asks for it: 0
// done (or not asked for), 1 the host says the font is there, 2 a write
// failed, 3 the file or memory is missing, -1 no such font.
QSInt32 QSCALL EmitPS(FSFontID id, void *outArg, FSServerFont sf) {
  auto *r = static_cast<CIDFont *>(sf);
  if (!r || !r->face || !r->font) return -1;
  char name[64] = "";
  if (FSFontNameFromFontID(id, name, sizeof name) <= 0) return -1;
  const auto should = reinterpret_cast<ShouldDownloadProc>(gS.host.shouldDownload);
  const auto write = reinterpret_cast<FSPSWriteProc>(gS.host.write);
  const auto downloaded = reinterpret_cast<DownloadedProc>(gS.host.downloaded);
  if (!should || !write) return 0;
  QSInt32 flags = 0;
  // When the host declines, bit 2 of its flags decides the answer: flags 2 gives 1, flags 0 gives
  // 0.
  if (!should(name, 0, outArg, &flags)) return (flags & 2) ? 1 : 0;
  if (!gS.transfer && !(gS.transfer = static_cast<unsigned char *>(FSAlloc(kFSServerTransferSize)))) return 3;
  // Bit 1 of the flags is passed on to the download as a yes or no.
  const QSInt32 result = FSServerDownloadFontFile(write, outArg, name, r->dir, r->path, (flags & 1) != 0, gS.transfer);
  // The host is told only after a complete download, so a failed one is not taken as present.
  if (result == 0 && downloaded) downloaded(name, outArg);
  return result;
}

// Filled by position, so the entries must keep the order of the FSServerProcs members; a null
// marks a procedure this server does not supply.
const FSServerProcs kProcs = {FSServerOfThisSystem | FSServerCID,
                              FindFont,
                              DefineFont,
                              FreeFont,
                              Show,
                              XYShow,
                              CharPath,
                              StringWidth,
                              Init,
                              Shutdown,
                              Reinit,
                              CreateFile,
                              WriteSeg,
                              NoCopy,
                              NoEncoding,
                              nullptr,
                              EmitPS,
                              FontBBox,
                              GetFontName,
                              nullptr,
                              nullptr,
                              CharMetrics};

}  // namespace

// Answers 1 when registered, now or earlier; 4 without a host record; 3 without a font directory;
// 2 when a required font is missing; and 0 when a step fails or raises an error.
extern "C" QSInt32 QSCALL FSCIDRegister(const FSCIDHostRecord *host, char *missing) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        if (missing) missing[0] = 0;
        if (gS.registered) return 1;
        if (!host) return 4;
        if (gS.dirs.count == 0) return 3;
        gS.host = *host;
        const QSInt32 sub = host->subPixelMode;
        // Only modes 1, 2 and 4 are kept; a 3, for example, becomes 0.
        gS.host.subPixelMode = sub == 1 || sub == 2 || sub == 4 ? sub : 0;
        gS.host.instanceKeyWord = host->instanceKeyWord == 1 ? 1 : 0;
        // A context left by an earlier failed attempt is used again, with the modes it was made
        // with.
        if (!gS.context && FSGlyphContextMake(&gS.context, gS.host.subPixelMode, gS.host.instanceKeyWord) != 0)
          return 0;
        if (!StartEngine()) return 0;
        if (FSRgstServer(&kProcs) < 0) return 0;
        if (FSServerCheckRequired(&gS.dirs, host->requiredFonts, missing) == 2) return 2;
        // Set last, so that an attempt that failed on the way can be repeated.
        gS.registered = true;
        return 1;
      },
      [](QSInt32) { return 0; }, 0, 0);
}

// Must be called before FSCIDRegister, which refuses to go on while the list is empty.
extern "C" QSInt32 QSCALL FSCIDAddFontDirectory(const FSFontDirRecord *dir, QSPathName path,
                                                FSSegmentReaderProc reader) {
  return FSFontDirAdd(&gS.dirs, dir, path, reader, nullptr);
}

extern "C" void QSCALL FSCIDSetNewFontDirectory(const FSFontDirRecord *dir, QSPathName path,
                                                FSSegmentReaderProc reader) {
  // Used only for files the host writes; it does not count as a directory to search, so
  // registration still needs one added above.
  gS.newFonts = FSFontDirEntry{dir, path, reader, nullptr};
}
