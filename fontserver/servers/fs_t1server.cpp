// The Type 1 font server: fonts found by name on the font directories (or
// written into temporary files), loaded into the font cache, and shown
// through the show engine with the glyph builder.
#include "fs_t1server_priv.h"

#include <cstring>

#include "fs_ttwriter_priv.h"
#include "cache/fs_show_priv.h"
#include "parser/fs_load_priv.h"
#include "builder/fs_mminstance_priv.h"
#include "fs_engine_priv.h"
#include "fs_fontdir_priv.h"
#include "fs_psdownload_priv.h"
#include "fs_servershow_priv.h"
#include "qs_atom.h"

namespace {

// A server font.
struct T1Font {
  // Borrowed from the server's directory list, the new-fonts entry or a master slot. The path
  // below can only be released through it, so the two are set and moved together.
  const FSFontDirEntry *dir;
  FSFontFace *face;
  QSPathName path;  // owned
  QSInt32 temporary;
  QSFile openFile;  // while the font is being written
  // -1 when the record has a program of its own, else the index of the master slot whose font it
  // shows; FontOf branches on it.
  QSInt32 substSlot;
  QSInt32 keyKind, keyValue;  // the identity the face is keyed by
  // The TrueType copy installed in the system for devices that want one.
  FSFontID ttCopy;   // -1 none
  char *ttCopyName;  // owned
  // Set before the attempt, so a copy that could not be made is not tried again at the next show.
  bool ttTried;
  bool ttControlLimit;  // the copy cannot show control characters
};

// A multiple-master master of the substitution: sans (0) or serif (1).
struct MasterSlot {
  char name[64];
  QSUns32 key;  // of the loaded master in the font cache; 0 until loaded
  FSFontFace *face;
  const FSFontDirEntry *dir;
  QSPathName path;  // owned
};

// The state the slots below share. Shutdown puts a fresh value over the whole of it, so whatever
// it owns has to be released before that.
struct Server {
  bool registered, initialised;
  MasterSlot masters[2];
  QSInt32 masterLoads;
  FST1HostRecord host;
  FSGlyphContext *context;
  bool engineStarted;
  QSInt32 serverNumber;
  FSOpenFileCache fileCache;
  FSBuffer glyphData[3];  // the charstring being built and two components
  FSFontDirList dirs;
  FSTempFileList temps;
  bool haveTemps;
  FSFontDirEntry newFonts;
  // Allocated at first use by LoadProgram or Emit and kept until FreeBuffers.
  unsigned char *transfer;
  FSLoadContext load;
  QSInt32 widthsMeasured;
  bool standardSet;  // the host encoding is the engine's standard encoding
};
Server gS;

// The key identity of a loaded font under a name: its UniqueID unless
// another name holds it, else the name's serial.
void IdentityOf(const FSFontData *font, const char *base, QSInt32 *kind, QSInt32 *value) {
  // A UniqueID of 0 counts as having none, so such a font is keyed by its name.
  const QSInt32 uid = FSFontDataUniqueID(font);
  if (uid != 0 && FSKeyCheckUniqueID(FSKeyUniqueID, uid, base)) {
    *kind = FSKeyUniqueID;
    *value = uid;
  } else {
    *kind = FSKeyNameSerial;
    *value = (QSInt32)FSNameSerial(base);
  }
}

// Loads the program of the record's file: the font, or null.
FSFontData *LoadProgram(const T1Font *rec) {
  // On success the file stays open in the file cache and the caller must put the font's key there.
  // ReadAt then knows the open file as this font's and can read charstrings from it without
  // opening it again. On failure the file is closed here.
  if (!rec->dir || !rec->path || !rec->dir->reader) return nullptr;
  if (!gS.transfer && !(gS.transfer = static_cast<unsigned char *>(FSAlloc(kFSServerTransferSize)))) return nullptr;
  if (FSOpenFileCacheOpen(&gS.fileCache, rec->dir, rec->path, 0) != 0) return nullptr;
  FSServerBlockReader br{gS.fileCache.file, rec->dir->reader, gS.transfer};
  rec->dir->reader(nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  FSFontData *font = nullptr;
  // An error raised inside the loader comes out as -1 and takes the same way out as a refused
  // font, so a partly built font is released and the file closed.
  const QSInt32 r = FSTrap<QSInt32>(
      [&] { return FSLoadType1Font(kFSServerTransferSize, FSServerReadBlock, &br, &gS.load, &font); }, -1);
  rec->dir->reader(nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  if (r != 0 || !font) {
    if (font) FSFontDataRelease(&font);
    FSOpenFileCacheClose(&gS.fileCache);
    return nullptr;
  }
  return font;
}

QSUns32 NameAtom(const char *base) { return (QSUns32)QSAtomFromString(base); }

// Loads the font of a record by name and makes its face. 1 or 0.
QSInt32 LoadByName(T1Font *rec, const char *name) {
  char base[64];
  QSFixed coords[16];
  QSInt32 count = 0;
  // The font cache is searched by the base name and this server's number, so instances with
  // different coordinates share one loaded program and differ only in their faces.
  FSParseFontName(name, base, sizeof base, coords, 16, &count);
  const QSUns32 atom = NameAtom(base);
  QSUns32 key = 0;
  FSFontData *font = FSFontCacheFindByOwner(atom, (QSUns32)gS.serverNumber, &key);
  if (font && rec->face) return 1;
  if (!font) {
    font = LoadProgram(rec);
    if (!font) return 0;
    QSInt32 kind = 0, value = 0;
    IdentityOf(font, base, &kind, &value);
    key = FSKeyFor(kind, 1, &value, base);
    // A successful insert hands the font to the cache. After a failed one both the key use taken
    // by FSKeyFor and the font are still held here and have to be given back.
    if (!key || !FSFontCacheInsert(font, atom, (QSUns32)gS.serverNumber, key, 0)) {
      if (key) FSKeyReleaseUse(key);
      FSFontDataRelease(&font);
      return 0;
    }
    FSKeyReleaseUse(key);  // the cache holds its own use
    gS.fileCache.key = key;
    rec->keyKind = kind;
    rec->keyValue = value;
  } else {
    // A cached font was keyed when it was loaded, and the answer for its name may have changed
    // since. The key is set right further down, once the face exists.
    IdentityOf(font, base, &rec->keyKind, &rec->keyValue);
  }
  FSFontFace *face = nullptr;
  if (FSFaceMake(&face, nullptr, rec->keyKind, 1, &rec->keyValue, base) != 0) return 0;
  // Both are needed for an instance: coordinates in the name and axes in the font. Coordinates
  // given for a font without axes are ignored and the face is a plain one.
  if (count > 0 && FSFontDataAxisCount(font) > 0) {
    if (FSFaceMakeInstance(face, font, name, coords, face->ownKey, false) != 0) {
      FSFaceRelease(&face);
      return 0;
    }
  } else {
    FSFaceMakePlain(face);
  }
  if (face->fontKey != key) {
    // The identity gave another key than the cached font's: use the font's.
    FSFaceSetFontKey(face, key);
  }
  // The old face goes only now that the new one is complete, so a failure further up leaves the
  // record as it was.
  FSFaceRelease(&rec->face);
  rec->face = face;
  return 1;
}

// The loaded font of a record, loaded again when the cache let it go.
FSFontData *MasterFont(QSInt32 slot);

// Answers null for a null record or one without a face, which is why several slots pass their
// record in unchecked. The pointer belongs to the font cache; callers that run the engine hold it
// with FSFontDataUse.
FSFontData *FontOf(T1Font *rec) {
  if (!rec || !rec->face) return nullptr;
  if (rec->substSlot >= 0) return MasterFont(rec->substSlot);
  if (FSFontData *f = FSFontCacheFind(rec->face->fontKey)) return f;
  char name[64];
  const char *n = FSFaceNameText(rec->face);
  std::strncpy(name, n ? n : "", 63);
  name[63] = 0;
  // A copy's name ends in "$" and a digit, and its program belongs to the font it was copied from:
  // "Foo$2" is entered again under "Foo". A last "$" followed by anything but a digit stays part
  // of the name.
  if (char *dollar = std::strrchr(name, '$'); dollar && dollar[1] >= '0' && dollar[1] <= '9') *dollar = 0;
  FSFontData *font = LoadProgram(rec);
  if (!font) return nullptr;
  // The program goes back under the key the face already carries, so the face finds it again and
  // needs no change.
  if (!FSFontCacheInsert(font, NameAtom(name), (QSUns32)gS.serverNumber, rec->face->fontKey, 0)) {
    FSFontDataRelease(&font);
    return nullptr;
  }
  gS.fileCache.key = rec->face->fontKey;
  return font;
}

// ---- The multiple-master masters of the substitution ----

void ReleaseMaster(MasterSlot *m) {
  // The path goes before dir is cleared because it is released through it. The name is kept: with
  // the key at 0 the next MasterFont call loads the same master afresh.
  FSFaceRelease(&m->face);
  FSServerReleasePath(m->dir, m->path);
  m->path = nullptr;
  m->dir = nullptr;
  m->key = 0;
}

// Loads a master with its metrics file (once; again when the font cache
// let it go). The loaded font, or null.
FSFontData *MasterFont(QSInt32 slot) {
  if (slot < 0 || slot > 1) return nullptr;
  MasterSlot &m = gS.masters[slot];
  if (m.key)
    if (FSFontData *f = FSFontCacheFind(m.key)) return f;
  // Either nothing was loaded or the cache has dropped the font. The old face and path are
  // released first, since the slot is about to be given new ones.
  ReleaseMaster(&m);
  // A record on the stack lets LoadByName serve masters too. On success its face and path move
  // into the slot, which then owns them; every failure after the lookup goes through drop, which
  // releases them.
  T1Font rec{};
  rec.substSlot = -1;
  if (!m.name[0] || !FSFontDirLookup(&gS.dirs, m.name, &rec.dir, &rec.path)) return nullptr;
  auto drop = [&] {
    FSFaceRelease(&rec.face);
    FSServerReleasePath(rec.dir, rec.path);
    return nullptr;
  };
  if (!LoadByName(&rec, m.name)) return drop();
  FSFontData *font = FSFontCacheFind(rec.face->fontKey);
  auto reader = reinterpret_cast<FSMetricsReaderProc>(rec.dir->metricsReader);
  // A usable master needs at least two masters, one axis and a valid corner map, as the
  // substitutes are made by blending between them.
  const bool master = font && font->masters >= 2 && font->axes >= 1 && FSMMMapValid(font->cornerMap);
  FSMetricsTables tables{};
  if (!master || !reader ||
      reader(&tables, rec.dir->dir, rec.dir->path, m.name, font->axes, font->masters, font->glyphCount, 0,
             &font->names) != 0) {
    // LoadByName has already put the font in the cache. It is taken out again so that a font
    // without its metrics tables does not stay there after the failed load.
    if (font) FSFontCacheRemove(rec.face->fontKey);
    return drop();
  }
  // When the font refuses the tables they are still ours to free. When it takes them they are not
  // freed here.
  if (FSFontDataSetMetricsTables(font, &tables) != 0) {
    FSFree(tables.widths);
    FSFree(tables.corners);
    FSFree(tables.glyphCodes);
    FSFontCacheRemove(rec.face->fontKey);
    return drop();
  }
  ++gS.masterLoads;
  m.key = rec.face->fontKey;
  m.face = rec.face;
  m.dir = rec.dir;
  m.path = rec.path;
  return font;
}

// ---- Charstrings for the builder ----
struct BuildClient {
  // The client of the glyph callbacks. It lives on the stack of the slot that runs the engine, so
  // nothing may keep a pointer to it past that call.
  T1Font *rec;
  FSFontData *font;
};
// One descriptor for the whole server. GlyphId fills it anew for each glyph, so a pointer to it
// holds good only until the next glyph is asked for.
FSCharstringSource gSource;

QSInt32 ReadAt(void *data, QSInt32 offset, unsigned char *buffer, QSInt32 length) {
  auto *bc = static_cast<BuildClient *>(data);
  // The file cache holds one open file. When the last read was for another font the key differs,
  // and this font's file is opened in its place.
  const QSUns32 key = bc->rec->face ? bc->rec->face->fontKey : 0;
  if (!gS.fileCache.file || gS.fileCache.key != key) {
    if (FSOpenFileCacheOpen(&gS.fileCache, bc->rec->dir, bc->rec->path, key) != 0) return 0;
  }
  // All or nothing: the full length, or 0 when the file cannot be opened or read.
  return FSOpenFileCacheRead(&gS.fileCache, offset, buffer, length) == 0 ? length : 0;
}

// A glyph's charstring copied into one of the server's own buffers, so
// that nothing a purge does during the build can take it away.
const unsigned char *Charstring(BuildClient *bc, QSInt32 glyph, QSInt32 slot, QSInt32 *length) {
  const unsigned char *bytes = nullptr;
  QSInt32 n = 0;
  if (FSFetchType1CharString(bc->font, glyph, ReadAt, bc, &bytes, &n) < 0 || !bytes || n < 0) return nullptr;
  FSBuffer &b = gS.glyphData[slot];
  // The buffers only grow: one of 100 bytes asked to hold 140 is extended by 40, while a shorter
  // charstring reuses the space it finds.
  if (b.size < n && !FSGrowBuffer(&b, n - b.size, 0, nullptr)) return nullptr;
  if (n) std::memcpy(b.data, bytes, (size_t)n);
  *length = n;
  return static_cast<const unsigned char *>(b.data);
}

// The glyph of a StandardEncoding code (accented characters' parts).
QSInt32 StandardGlyph(const FSFontData *font, QSInt32 code) {
  // A linear search of the standard table. A code the table does not list gives the font's .notdef
  // glyph.
  QSInt32 n = 0;
  const FSStdEncodingEntry *e = FSStandardEncoding(&n);
  for (QSInt32 i = 0; i < n; ++i)
    if (e[i].code == code) return FSGlyphNameFind(&font->names, e[i].name, FSFontDataNotdef(font));
  return FSFontDataNotdef(font);
}

// Components take slots 2 and 1 in turn while the glyph itself stays in slot 0. Both parts of an
// accented character can therefore be held at once; a third component would overwrite the first.
QSInt32 gComponentSlot = 1;
const unsigned char *Fetch(QSInt32 kind, FSCharstringSource *src, QSInt32 *length, void *cd) {
  auto *bc = static_cast<BuildClient *>(cd);
  if (!bc || !src || !length) return nullptr;
  if (kind == FSKindCharstring) return Charstring(bc, src->requestedIndex, 0, length);
  if (kind == FSKindComponent) {
    const QSInt32 code = src->requestedIndex;
    // The index of a component is a StandardEncoding code and not a glyph number, so it must fit a
    // byte and goes through StandardGlyph.
    if (code < 0 || code > 255) return nullptr;
    gComponentSlot = gComponentSlot == 1 ? 2 : 1;
    return Charstring(bc, StandardGlyph(bc->font, code), gComponentSlot, length);
  }
  return nullptr;
}

// Points the interpreter at the font's own subroutines, with 4-byte offsets, and leaves the glyph
// number for Fetch to pick up. Clearing the whole descriptor first keeps values of the previous
// font out of it.
FSCharstringSource *GlyphId(FSFontFace *, FSFontData *font, QSInt32, QSInt32 glyph, void *) {
  gSource = FSCharstringSource{};
  gSource.localBase = font->subrData;
  gSource.localOffsets = font->subrOffsets;
  gSource.localOffsetSize = 4;
  gSource.localCount = font->subrDeclared;
  gSource.localSize = font->subrUsed;
  gSource.requestedIndex = glyph;
  return &gSource;
}

// ---- The common show ----
struct ShowFlags {
  const FSShowPath *outline;
  bool widthOnly;
};

// The way from a slot to the engine: find or reload the font, hold it, let the shared set-up fill
// the arguments, then add what is this server's own. It answers 1 or 0, or 3 when the set-up finds
// that nothing is to be drawn.
QSInt32 CommonShow(const unsigned char *s, const QSFixed *advances, QSInt32 len, FSShowRec *rec, ShowFlags flags,
                   T1Font *sf) {
  if (!rec || !rec->matrix || !sf || !gS.context) return 0;
  FSFontData *font = FontOf(sf);
  if (!font) return 0;
  // Held while the engine runs, because building glyphs can purge the caches. The scope exit gives
  // the hold back on the early return below as well.
  FSFontDataUse(font);
  auto done = QSScopeExit([&] { FSFontDataDone(font); });
  FSServerShow show;
  const QSInt32 r = FSServerShowSetUp(&show, gS.context, s, advances, len, rec, flags.outline, flags.widthOnly);
  if (r != kFSServerShowGoOn) return r;
  FSShowArgs &a = show.args;
  BuildClient bc{sf, font};
  a.face = sf->face;
  a.font = font;
  a.glyphId = GlyphId;
  a.glyphIdClient = &bc;
  gS.context->procs.FetchCharstring = Fetch;
  return FSShowString(&a) ? 1 : 0;
}

// ---- Server slots ----
T1Font *NewRecord() {
  // Zeroed memory suits most fields, but 0 is a valid master slot, so the two fields whose empty
  // value is not 0 are set by hand.
  auto *r = static_cast<T1Font *>(FSCalloc(1, sizeof(T1Font)));
  if (r) {
    r->substSlot = -1;
    r->ttCopy = FSNoFont;
  }
  return r;
}

// Releases what a record owns, whichever parts have been filled in. The file is closed before its
// path goes, and the TrueType copy is undefined while its name still exists. Deleting a temporary
// file is left to FreeFont.
void FreeRecord(T1Font *r) {
  if (!r) return;
  if (r->openFile) FSTrapAll([&] { QSFileClose(r->openFile); });
  FSServerReleasePath(r->dir, r->path);
  FSFaceRelease(&r->face);
  if (r->ttCopyName) {
    FSundefinefont(r->ttCopyName);
    FSFree(r->ttCopyName);
  }
  FSFree(r);
}

// A substitute for a missing Latin font: a face of the sans or serif
// master under the name, with the request's widths.
QSInt32 FindSubstitute(const char *name, void *request, T1Font *rec) {
  FSSubstValues v;
  // Only Latin requests are served, since the two masters are the only designs there are to blend
  // from.
  if (!FSReadSubstRequest(request, &v) || !v.latin) return 0;
  const QSInt32 slot = (v.flags & 0x2) ? 1 : 0;
  FSFontData *font = MasterFont(slot);
  const MasterSlot &m = gS.masters[slot];
  if (!font || !m.dir || !m.dir->dir || !m.path) return 0;
  // The record needs a path of its own: FreeRecord will release it, while the slot keeps the
  // master's and may release that one earlier.
  rec->path = FSTrap<QSPathName>([&] { return QSFileSysCopyPath(m.dir->dir->fileSys, m.path); }, nullptr);
  if (!rec->path) return 0;
  rec->dir = m.dir;
  rec->substSlot = slot;
  // Keyed by the requested name and not by the master's UniqueID, so that several substitutes of
  // one master remain different faces.
  rec->keyKind = FSKeyNameSerial;
  rec->keyValue = (QSInt32)FSNameSerial(name);
  if (FSFaceMake(&rec->face, nullptr, rec->keyKind, 1, &rec->keyValue, name) == 0 &&
      FSFaceMakeSubstitute(rec->face, font, request, m.key, name) == 0)
    return 1;
  // Path, face and slot are undone here and the path set to null, so the FreeRecord that follows a
  // failed find does not release it a second time.
  FSServerReleasePath(rec->dir, rec->path);
  rec->path = nullptr;
  FSFaceRelease(&rec->face);
  rec->substSlot = -1;
  return 0;
}

// Finds a font by name; the record keeps its path and face when found.
QSInt32 Find(const char *name, void *findArg, T1Font *rec) {
  // A name that is already defined is refused, so this server does not make a second font for it.
  if (!name || FSIsDefinedFontName(name)) return 0;
  char base[64];
  QSFixed coords[16];
  QSInt32 count = 0;
  FSParseFontName(name, base, sizeof base, coords, 16, &count);
  const FSFontDirEntry *entry = nullptr;
  QSPathName path = nullptr;
  // Substitution is tried only when the caller passed a request; without one a name not on the
  // directories is simply not found.
  if (!FSFontDirLookup(&gS.dirs, base, &entry, &path)) return findArg ? FindSubstitute(name, findArg, rec) : 0;
  rec->dir = entry;
  rec->path = path;
  rec->substSlot = -1;
  if (LoadByName(rec, name)) return 1;
  FSServerReleasePath(rec->dir, rec->path);
  rec->path = nullptr;
  FSFaceRelease(&rec->face);
  return 0;
}

QSInt32 QSCALL FindFont(const char *name, void *findArg, FSServerFont *out) {
  if (!out || !gS.initialised) return 0;
  return FSServerFindFont(out, NewRecord, FreeRecord, [&](T1Font *rec) { return Find(name, findArg, rec); });
}

QSInt32 QSCALL DefineFont(const char *name, FSServerFont *inOut) {
  if (!inOut || !*inOut || !name) return 0;
  auto *rec = static_cast<T1Font *>(*inOut);
  // The file being written has to be closed before LoadByName opens it for reading. A record that
  // came from FindFont already has its face and is done at the check below.
  if (rec->openFile) {
    FSTrapAll([&] { QSFileClose(rec->openFile); });
    rec->openFile = nullptr;
  }
  if (rec->face) return 1;
  return LoadByName(rec, name);
}

void QSCALL FreeFont(const char *name, FSServerFont sf) {
  auto *rec = static_cast<T1Font *>(sf);
  if (!rec) return;
  // Without a name the font was never defined, so there is only an unfinished file to close. With
  // one, the file cache may still hold this font's file open and lets go of it.
  if (!name) {
    if (rec->openFile) {
      FSTrapAll([&] { QSFileClose(rec->openFile); });
      rec->openFile = nullptr;
    }
    if (gS.host.writeSegment) gS.host.writeSegment(nullptr, 0, nullptr, 0);
  } else if (rec->face && gS.fileCache.key == rec->face->fontKey) {
    FSOpenFileCacheClose(&gS.fileCache);
  }
  if (rec->temporary && rec->dir && rec->dir->dir && rec->path) {
    // Re-encoded copies share the temporary file and count as references. It is deleted with the
    // last of them, after the file cache has closed whatever it holds open.
    if (FSTempFileDropRef(&gS.temps, rec->dir->dir->fileSys, rec->path) == 0) {
      if (gS.fileCache.file) FSOpenFileCacheClose(&gS.fileCache);
      FSTrapAll([&] { QSFileSysRemoveFile(rec->dir->dir->fileSys, rec->path); });
      if (name && rec->face) {
        FSGlyphCachePurgeAll();
        // The order matters: the charstrings are found through the font, so they must go while it
        // is still in the font cache. The key is read from the face, which FreeRecord releases at
        // the end.
        FSCharstringCacheRemoveOwner(FSFontCacheFind(rec->face->fontKey));
        FSFontCacheRemove(rec->face->fontKey);
      }
    }
  }
  FreeRecord(rec);
}

// ---- The TrueType copy ----
// One code of the font through the engine at 1000 units per em: its
// advance, or its outline through the procedures.
QSInt32 CopyRun(T1Font *rec, QSInt32 code, const FSShowPath *outline, QSFixed *advance) {
  FSFontData *font = FontOf(rec);
  if (!font || !gS.context) return 0;
  // The scale is 1000 in 16.16 form, 65,536,000, which still fits 32 bits.
  static const QSFixed k1000[6] = {1000 << 16, 0, 0, 1000 << 16, 0, 0};
  const unsigned char c = (unsigned char)code;
  QSFixed dx = 0, dy = 0;
  BuildClient bc{rec, font};
  FSShowArgs a{};
  a.context = gS.context;
  a.face = rec->face;
  a.font = font;
  a.string = &c;
  a.length = 1;
  a.matrix = k1000;
  a.dx = &dx;
  a.dy = &dy;
  a.client = 1;
  a.outline = outline;
  // One routine serves both callbacks: without an outline the engine only measures, with one it
  // sends the glyph's path to the procedures.
  a.measureOnly = outline == nullptr;
  a.glyphId = GlyphId;
  a.glyphIdClient = &bc;
  gS.context->procs.FetchCharstring = Fetch;
  if (!FSShowString(&a)) return 0;
  if (advance) *advance = dx;
  return 1;
}
QSInt32 CopyAdvance(void *client, QSInt32 code, QSFixed *advance) {
  return CopyRun(static_cast<T1Font *>(client), code, nullptr, advance);
}
QSInt32 CopyOutline(void *client, QSInt32 code, const FSPathProcs *procs, void *pathClient) {
  const FSShowPath path{procs, pathClient};
  return CopyRun(static_cast<T1Font *>(client), code, &path, nullptr);
}

// The copy's name: the file name of a new temporary path beside the
// directory for new fonts.
bool CopyName(char *name, QSInt32 size) {
  if (!gS.newFonts.dir) return false;
  QSFileSys fs = gS.newFonts.dir->fileSys;
  return FSTrap<bool>(
      [&] {
        QSPathName p = QSFileSysGetTempPathName(fs, gS.newFonts.path);
        if (!p) return false;
        // Only the name is wanted, so the temporary file is removed and the path released on every
        // way out once the path exists, a raised error included.
        auto release = QSScopeExit([&] {
          FSTrapAll([&] { QSFileSysRemoveFile(fs, p); });
          QSFileSysReleasePath(fs, p);
        });
        return QSFileSysGetNameFromPath(fs, p, name, size) == 0 && name[0] != 0;
      },
      false);
}

void MakeTrueTypeCopy(T1Font *rec) {
  rec->ttTried = true;
  FSFontData *font = FontOf(rec);
  if (!font) return;
  FSFontDataUse(font);
  auto done = QSScopeExit([&] { FSFontDataDone(font); });
  const FSFontID file = FSCreateFileForNewFont(FSServerCanInstall, nullptr);
  if (file == FSNoFont) return;
  char name[FSFontNameMax + 1] = {};
  bool control = false;
  const TTGlyphSource source{nullptr, CopyAdvance, CopyOutline, rec};
  // The steps run left to right and stop at the first failure, and the font is defined only when
  // it was built completely.
  const bool built = CopyName(name, sizeof name) && TTBuildFromFont(file, name, rec->face, font, &source, &control);
  const FSFontID id = built ? FSdefinefont(name, file) : FSNoFont;
  if (id == FSNoFont) {
    FSDestroyFontDefID(file);  // a refused definition leaves the new font with us
    return;
  }
  const QSInt32 length = FSStrLen(name);
  // The name is kept so that FreeRecord can undefine the copy. If there is no memory for it the
  // definition is taken back at once, as nothing could undo it later.
  rec->ttCopyName = static_cast<char *>(FSAlloc((QSUns32)length + 1));
  if (!rec->ttCopyName) {
    FSundefinefont(name);
    return;
  }
  FSMemCopy(rec->ttCopyName, name, length + 1);
  rec->ttCopy = id;
  rec->ttControlLimit = control;
}

// The copy a show goes through, or -1: made on the first show that asks.
// A copy that cannot show control characters serves only strings
// without them (string null: never).
FSFontID TrueTypeCopyFor(T1Font *rec, const FSShowRec *show, const unsigned char *s, QSInt32 len) {
  if (!rec || !show || !show->convertToTrueType) return FSNoFont;
  // Building happens at most once for a record. Afterwards ttCopy alone tells whether there is a
  // copy to use.
  if (!rec->ttTried) MakeTrueTypeCopy(rec);
  if (rec->ttCopy == FSNoFont) return FSNoFont;
  if (rec->ttControlLimit) {
    if (!s) return FSNoFont;
    for (QSInt32 i = 0; i < len; ++i)
      if (s[i] < 32) return FSNoFont;
  }
  return rec->ttCopy;
}

QSInt32 QSCALL Show(const unsigned char *s, QSInt32 len, FSShowRec *rec, FSServerFont sf) {
  auto *font = static_cast<T1Font *>(sf);
  // No string is passed, so a copy with the control character limit is not taken here. XYShow
  // passes its string and can still use such a copy when no code is below 32.
  const FSFontID copy = TrueTypeCopyFor(font, rec, nullptr, 0);
  if (copy != FSNoFont) {
    rec->fontID = copy;
    return FSshow(s, len, rec);
  }
  return CommonShow(s, nullptr, len, rec, ShowFlags{nullptr, false}, font);
}

QSInt32 QSCALL XYShow(const unsigned char *s, const QSFixed *advances, QSInt32 len, FSShowRec *rec, FSServerFont sf) {
  auto *font = static_cast<T1Font *>(sf);
  const FSFontID copy = TrueTypeCopyFor(font, rec, s, len);
  if (copy != FSNoFont) {
    rec->fontID = copy;
    return FSxyshow(s, advances, len, rec);
  }
  return CommonShow(s, advances, len, rec, ShowFlags{nullptr, false}, font);
}

QSInt32 QSCALL CharPath(const unsigned char *code, const FSPathProcs *procs, void *client, FSShowRec *rec,
                        FSServerFont sf) {
  // Both are needed: the outline of a single code is sent to the procedures. The path record lives
  // on this stack frame, which is enough as the show ends before the return.
  if (!procs || !code) return 0;
  const FSShowPath path{procs, client};
  return CommonShow(code, nullptr, 1, rec, ShowFlags{&path, false}, static_cast<T1Font *>(sf));
}

QSInt32 QSCALL StringWidth(const unsigned char *s, QSInt32 len, FSShowRec *rec, FSServerFont sf) {
  auto *r = static_cast<T1Font *>(sf);
  if (!rec || !rec->matrix || !r || !s || len < 0) return 0;
  FSFontData *font = FontOf(r);
  if (!font) return 0;
  FSFontDataUse(font);
  auto done = QSScopeExit([&] { FSFontDataDone(font); });
  FSFontFace *face = r->face;
  const QSInt32 glyphs = FSFontDataGlyphCount(font);
  // Widths are kept in the face by glyph, with -1 for one not measured yet, so a repeated string
  // costs no more glyph building. If the block cannot be made, the engine measures the whole
  // string instead.
  if (!face->widths) {
    if (FSFaceMakeWidthBlock(face, glyphs) != 0) return CommonShow(s, nullptr, len, rec, ShowFlags{nullptr, true}, r);
    for (QSInt32 i = 0; i < glyphs; ++i) face->widths[i] = -1;
  }
  // Measuring is done at a fixed 1000 units and not through the caller's matrix, so the stored
  // widths serve every size.
  const QSFixed thousand[6] = {1000 << 16, 0, 0, 1000 << 16, 0, 0};
  BuildClient bc{r, font};
  gS.context->procs.FetchCharstring = Fetch;
  int64_t sum = 0;
  for (QSInt32 i = 0; i < len; ++i) {
    const QSInt32 g = FSFaceGlyphOf(face, font, s[i]);
    // A code whose glyph lies outside the block adds nothing to the sum.
    if (g < 0 || g >= face->widthSize) continue;
    if (face->widths[g] == -1) {
      QSInt32 m[8] = {};
      const unsigned char one = s[i];
      if (!FSMeasureString(gS.context, face, font, nullptr, &one, 1, thousand, m, false, GlyphId, &bc)) return 0;
      ++gS.widthsMeasured;
      // Rounds 16.16 to the nearest whole unit: 500.5 is 0x1F48000, and with 0x8000 added and the
      // shift it gives 501. The next line limits the result to what the 16-bit entry can hold.
      const QSInt32 w = (QSInt32)(((int64_t)m[0] + 0x8000) >> 16);
      face->widths[g] = (QSInt16)(w < -32767 ? -32767 : w > 32767 ? 32767 : w);
    }
    if (face->widths[g] != -1) sum += face->widths[g];
  }
  // Text space units: the sum over 1000, through the matrix's linear part.
  const QSFixed *m = rec->matrix;
  // With a sum of 1500 and a matrix entry of 12.0 the advance is 1500 * 12 / 1000 = 18.0. The
  // 64-bit product keeps long strings from overflowing before the division.
  if (rec->xAdvance) *rec->xAdvance = (QSFixed)(sum * (int64_t)m[0] / 1000);
  if (rec->yAdvance) *rec->yAdvance = (QSFixed)(sum * (int64_t)m[1] / 1000);
  return 1;
}

// Hands the caller's matrix and result array straight to the measuring call. Unlike StringWidth it
// neither reads nor fills the stored widths.
QSInt32 QSCALL CharMetrics(const unsigned char *s, void *results, QSInt32 len, FSShowRec *rec, FSServerFont sf) {
  auto *r = static_cast<T1Font *>(sf);
  if (!rec || !r) return 0;
  FSFontData *font = FontOf(r);
  if (!font) return 0;
  FSFontDataUse(font);
  auto done = QSScopeExit([&] { FSFontDataDone(font); });
  BuildClient bc{r, font};
  gS.context->procs.FetchCharstring = Fetch;
  return FSMeasureString(gS.context, r->face, font, nullptr, s, len, rec->matrix, static_cast<QSInt32 *>(results), true,
                         GlyphId, &bc);
}

// The start of a font supplied by the caller: the record has a path and an open file but no face
// yet. WriteSeg fills the file, then DefineFont closes and loads it, or FreeFont without a name
// gives it up.
QSInt32 QSCALL CreateFile(void *, FSServerFont *out) {
  return FSServerCreateFile(out, NewRecord, &gS.temps, &gS.newFonts);
}

// Once DefineFont has closed the file the record has none open, and further segments are refused
// with 0.
QSInt32 QSCALL WriteSeg(QSInt32 kind, const void *data, QSInt32 len, FSServerFont sf) {
  return FSServerWriteSeg(static_cast<const T1Font *>(sf), gS.host.writeSegment, kind, data, len);
}

QSInt32 QSCALL CopyWithEncoding(FSFontID, QSInt32 count, const char *const *names, const QSInt16 *widths,
                                FSServerFont sf, FSServerFont *out) {
  auto *src = static_cast<T1Font *>(sf);
  if (!out || !src || !src->face) return 0;
  *out = nullptr;
  FSFontData *font = FontOf(src);
  if (!font) return 0;
  T1Font *rec = NewRecord();
  if (!rec) return 0;
  *rec = *src;
  // The plain copy above also took the pointers the source owns. They are cleared before anything
  // can fail, as FreeRecord on this record would otherwise release the source's face, path, file
  // and name.
  rec->face = nullptr;
  rec->path = nullptr;
  rec->openFile = nullptr;
  rec->ttCopy = FSNoFont;  // a copy makes its own TrueType copy
  rec->ttCopyName = nullptr;
  rec->ttTried = false;
  rec->ttControlLimit = false;
  // The new face gets the source's key identity, so both use one loaded program and differ in
  // encoding only. The chain stops at the first failure.
  bool ok = FSFaceMake(&rec->face, src->face, src->keyKind, 1, &src->keyValue, FSFaceNameText(src->face)) == 0 &&
            FSFaceSetEncoding(rec->face, font, names, widths, count) == 0 && src->path && rec->dir && rec->dir->dir;
  if (ok) {
    rec->path = FSTrap<QSPathName>([&] { return QSFileSysCopyPath(rec->dir->dir->fileSys, src->path); }, nullptr);
    ok = rec->path != nullptr;
  }
  // One more reference on the shared temporary file, so that freeing either font leaves the file
  // for the other.
  if (ok && rec->temporary) ok = FSTempFileAddRef(&gS.temps, rec->dir->dir->fileSys, rec->path) == 1;
  if (!ok) {
    rec->temporary = 0;
    FreeRecord(rec);
    return 0;
  }
  *out = rec;
  return 1;
}

// Changes the record's own face, where CopyWithEncoding leaves the source alone and puts the
// encoding on a new one.
QSInt32 QSCALL SetEncoding(FSFontID, QSInt32 count, const char *const *names, const QSInt16 *widths, FSServerFont sf) {
  auto *rec = static_cast<T1Font *>(sf);
  FSFontData *font = FontOf(rec);
  if (!font) return 0;
  return FSFaceSetEncoding(rec->face, font, names, widths, count) == 0 ? 1 : 0;
}

QSInt32 QSCALL FontBBox(FSFontID, QSInt32 *l, QSInt32 *t, QSInt32 *r, QSInt32 *b, FSServerFont sf) {
  auto *rec = static_cast<T1Font *>(sf);
  FSFontData *font = FontOf(rec);
  if (!font) return 0;
  QSFixed box[4];
  FSFontBoxOf(font, box);  // left, bottom, right, top
  // Rounds to the nearest whole unit, halves upward: 2.5 gives 3 and -2.5 gives -2.
  auto round = [](QSFixed v) { return (QSInt32)(((int64_t)v + 0x8000) >> 16); };
  if (l) *l = round(box[0]);
  if (b) *b = round(box[1]);
  if (r) *r = round(box[2]);
  if (t) *t = round(box[3]);
  return 1;
}

QSInt32 QSCALL GetFontName(FSFontID id, char *buf, QSInt32 size, FSServerFont sf) {
  auto *rec = static_cast<T1Font *>(sf);
  // A substitute reports the master it is drawn with instead of the name it was asked for by. The
  // name is cut to size - 1 bytes, and the answer is the length without the ending zero.
  if (rec && rec->substSlot >= 0 && rec->substSlot <= 1) {
    if (!buf || size <= 0) return 0;
    const char *n = gS.masters[rec->substSlot].name;
    QSInt32 len = (QSInt32)std::strlen(n);
    if (len > size - 1) len = size - 1;
    std::memcpy(buf, n, (size_t)len);
    buf[len] = 0;
    return len;
  }
  return FSFontNameFromFontID(id, buf, size);
}

QSInt32 QSCALL AcquireEncoding(FSFontID, const char ***names, QSInt32 *count, FSServerFont sf) {
  auto *rec = static_cast<T1Font *>(sf);
  FSFontData *font = FontOf(rec);
  if (!font || !names || !count) return 0;
  // Only the list is allocated here, and ReleaseEncoding frees the list and not the names in it.
  auto **list = static_cast<const char **>(FSCalloc(256, sizeof(const char *)));
  if (!list) return 0;
  const char *notdef = FSGlyphNameOf(&font->names, FSFontDataNotdef(font));
  for (QSInt32 c = 0; c < 256; ++c) {
    const char *n = FSGlyphNameOf(&font->names, FSFaceGlyphOf(rec->face, font, c));
    // No entry is left null: a code without a name gets the font's .notdef name, or the literal
    // one when the font has none.
    list[c] = n ? n : notdef ? notdef : ".notdef";
  }
  *names = list;
  *count = 256;
  return 1;
}

QSInt32 QSCALL ReleaseEncoding(FSFontID, const char **names, FSServerFont) {
  FSFree(names);
  return 1;
}

// ---- Download to a PostScript printer ----
typedef QSInt32(QSCALL *ShouldDownloadProc)(const char *name, QSInt32 kind, void *outArg, QSInt32 *flags);
typedef void(QSCALL *DownloadedProc)(const char *name, void *outArg);

// The names of the font's own encoding (the face's, else the font's); the
// font's built-in one with builtIn.
void EncodingNames(const FSFontFace *face, const FSFontData *font, bool builtIn, const char **names) {
  for (QSInt32 c = 0; c < 256; ++c) {
    // A glyph without a name leaves a null here, which FSPSWriteReencoded writes as .notdef.
    const QSInt32 g = builtIn ? font->encoding[c] : FSFaceGlyphOf(face, font, c);
    names[c] = FSGlyphNameOf(&font->names, g);
  }
}

// A multiple-master instance's weights from its design coordinates.
bool InstanceWeights(const FSFontFace *face, const FSFontData *font, QSFixed *weights) {
  // The limits protect the fixed arrays: v holds FSMaxAxes values and the caller's weights
  // FSMaxMasters. A face whose coordinates do not match the font's axes has no weights.
  if (!face->coordinates || face->coordinateSize != font->axes || font->axes < 1 || font->axes > FSMaxAxes ||
      font->masters < 2 || font->masters > FSMaxMasters)
    return false;
  QSFixed v[FSMaxAxes];
  // When the design coordinates cannot be normalized they are used as they stand.
  if (FSNormalizeDesign(font, face->coordinates, v) != 0)
    std::memcpy(v, face->coordinates, sizeof(QSFixed) * (size_t)font->axes);
  return FSMMWeightVector(font->cornerMap, weights, v, font->axes, nullptr) != 0;
}

// What a font needs on the printer, sent when the host asks for it: the
// font file (the master of a substitute, the base font of an instance),
// then the substitute or the blended instance under the font's name, and a
// re-encoded copy where the host wants one. 0 done, 1 the host says the
// font is there and nothing was sent, 2 a write failed, 3 the file, a
// plain name or memory is missing, -1 no such font.
QSInt32 Emit(T1Font *r, FSFontID id, void *outArg) {
  if (!r || !r->face) return -1;
  FSFontData *font = FontOf(r);
  if (!font) return -1;
  FSFontDataUse(font);
  auto done = QSScopeExit([&] { FSFontDataDone(font); });
  char name[64] = "";
  if (FSFontNameFromFontID(id, name, sizeof name) <= 0) return -1;
  // A copy under a name of the caller's ("$" and a digit) is its font's
  // program: sent once under the font's name.
  if (char *dollar = std::strrchr(name, '$'); dollar && dollar != name && dollar[1] >= '0' && dollar[1] <= '9')
    *dollar = 0;
  const auto should = reinterpret_cast<ShouldDownloadProc>(gS.host.shouldDownload);
  const auto write = reinterpret_cast<FSPSWriteProc>(gS.host.write);
  const auto downloaded = reinterpret_cast<DownloadedProc>(gS.host.downloaded);
  // Without both host procedures nothing can be asked or written, and that counts as done.
  if (!should || !write) return 0;
  char base[64];
  QSFixed coords[16];
  QSInt32 count = 0;
  FSParseFontName(name, base, sizeof base, coords, 16, &count);
  const bool substitute = r->substSlot >= 0 && r->substSlot <= 1 && r->face->kind == FSFaceSubstitute;
  const bool instance = !substitute && count > 0 && r->face->kind == FSFaceInstance;
  // What has to be on the printer first: the master's file for a substitute, the base font for an
  // instance, else the font itself.
  const char *target = substitute ? gS.masters[r->substSlot].name : instance ? base : name;
  // Names go out as single name tokens.
  if (!FSPSPlainName(name) || !FSPSPlainName(target)) return 3;
  FSPSOut out{write, outArg, false};
  // Only fonts with an encoding of their own that is not the standard one are re-encoded after the
  // download, and only for a host that asks for it.
  const bool reencode = gS.host.reencodeAfterDownload && font->customEncoding && !font->standardEncoding;
  const char *names[256];
  QSInt32 result = 0;
  bool there = false, sent = false;
  QSInt32 flags = 0;
  // The host decides font by font. In its flags bit 0 asks for binary segments, and bit 1 says,
  // along with a refusal, that the printer already has the font.
  if (should(target, 0, outArg, &flags)) {
    if (!gS.transfer && !(gS.transfer = static_cast<unsigned char *>(FSAlloc(kFSServerTransferSize)))) return 3;
    result = FSServerDownloadFontFile(write, outArg, target, r->dir, r->path, (flags & 1) != 0, gS.transfer);
    sent = true;
    if (result == 0 && reencode) {
      EncodingNames(r->face, font, true, names);
      result = FSPSWriteReencoded(&out, target, target, names);
    }
    if (result == 0 && downloaded) downloaded(target, outArg);
  } else if (flags & 2) {
    there = true;
  }
  // An instance goes on like a substitute: another instance of a master
  // already sent still has to be made.
  if (result == 0 && (substitute || instance)) {
    // Cleared before the host is asked again, so that an answer about the master is not taken for
    // one about this font.
    flags = 0;
    if (should(name, 0, outArg, &flags)) {
      sent = true;
      if (substitute) {
        result = FSPSWriteSubstitute(&out, name, target, r->face, font);
      } else {
        QSFixed weights[FSMaxMasters];
        result =
            InstanceWeights(r->face, font, weights) ? FSPSWriteBlended(&out, name, target, weights, font->masters) : 3;
      }
      if (result == 0 && reencode) {
        EncodingNames(r->face, font, true, names);
        result = FSPSWriteReencoded(&out, name, name, names);
      }
      if (result == 0 && downloaded) downloaded(name, outArg);
    } else if (flags & 2) {
      there = true;
    }
  }
  // An encoding set on the face is a separate question, of kind 1, so the host can take the
  // re-encoding even when the font itself is already there.
  if (result == 0 && r->face->encoding) {
    flags = 0;
    if (should(name, 1, outArg, &flags)) {
      sent = true;
      EncodingNames(r->face, font, false, names);
      result = FSPSWriteReencoded(&out, name, name, names);
      if (result == 0 && downloaded) downloaded(name, outArg);
    }
  }
  if (result != 0) return result;
  // For a second instance of a master already sent, the first question sets there and the second
  // sends the instance, so the answer is 0. It is 1 only when the host reported a font present and
  // nothing at all went out.
  return there && !sent ? 1 : 0;
}

QSInt32 QSCALL EmitPS(FSFontID id, void *outArg, FSServerFont sf) {
  return FSTrap<QSInt32>([&] { return Emit(static_cast<T1Font *>(sf), id, outArg); }, 3);
}

void StopEngine();

bool StartEngine() {
  if (gS.engineStarted) return true;
  if (!FSEngineStart()) return false;
  gS.serverNumber = FSNextServerNumber();
  // Marked as started before the number is checked, since StopEngine does nothing otherwise. A
  // number of 0 counts as a failed start.
  gS.engineStarted = true;
  if (gS.serverNumber != 0) return true;
  StopEngine();
  return false;
}

void StopEngine() {
  if (!gS.engineStarted) return;
  FSEngineStop();
  gS.serverNumber = 0;
  gS.engineStarted = false;
}

void SetMasterNames() {
  const char *names[2] = {gS.host.sansMaster, gS.host.serifMaster};
  for (int i = 0; i < 2; ++i) {
    // The loaded master goes before its name changes, so the next MasterFont call cannot answer
    // with the font of the old name.
    ReleaseMaster(&gS.masters[i]);
    std::strncpy(gS.masters[i].name, names[i] ? names[i] : "", sizeof gS.masters[i].name - 1);
    gS.masters[i].name[sizeof gS.masters[i].name - 1] = 0;
  }
}

// Fonts of the standard encoding are shown through the host encoding.
bool SetStandardEncoding() {
  // Set once, and a host without the procedure is no failure. Where it has one, FST1Register has
  // made sure that the release procedure exists too.
  if (gS.standardSet || !gS.host.acquireHostEncoding) return true;
  QSInt32 count = 0;
  const char **names = nullptr;
  if (!gS.host.acquireHostEncoding(&count, &names) || !names) return false;
  const bool set = FSStandardEncodingSet(names, count) == 0;
  // The host gets its list back whether or not the engine accepted it.
  gS.host.releaseHostEncoding(count, names);
  gS.standardSet = set;
  return set;
}

QSInt32 QSCALL Init() {
  if (gS.initialised) return 1;
  SetMasterNames();
  // A host encoding that cannot be set makes the start fail with initialised still false, so a
  // later call tries everything again.
  if (!SetStandardEncoding()) return 0;
  if (!gS.haveTemps) gS.haveTemps = true;
  gS.initialised = true;
  return 1;
}

// The pointers are cleared along with the memory, so a second call frees nothing twice and a later
// load allocates afresh.
void FreeBuffers() {
  for (FSBuffer &b : gS.glyphData) {
    FSFree(b.data);
    b = FSBuffer{};
  }
  FSFree(gS.load.token.data);
  FSFree(gS.load.work.data);
  gS.load = FSLoadContext{};
  FSFree(gS.transfer);
  gS.transfer = nullptr;
}

void QSCALL Shutdown() {
  // A registration that failed after starting the engine still has it to stop.
  if (!gS.initialised && !gS.registered && !gS.engineStarted) return;
  // The order follows who points to whom. Masters go first, as their paths are released through
  // entries of the directory list freed below. The context goes after the engine has stopped, so
  // its instances are purged only if other servers still keep the caches running.
  for (MasterSlot &m : gS.masters) ReleaseMaster(&m);
  if (gS.standardSet) FSStandardEncodingForget();
  FSOpenFileCacheFree(&gS.fileCache);
  FSTempFileRemoveAll(&gS.temps, &gS.newFonts);
  FSFontDirListFree(&gS.dirs);
  StopEngine();
  FSServerFreeContext(&gS.context);
  FreeBuffers();
  // This also forgets the directories, so they have to be added again before the next
  // registration, which refuses with 3 when there are none.
  gS = Server{};
}

QSInt32 QSCALL Reinit() {
  if (!gS.initialised) return 1;
  SetMasterNames();
  // The open file may be one of the temporary files, so it is closed before they are removed. The
  // restart then takes a new server number, which is part of what LoadByName searches the cache
  // by.
  FSOpenFileCacheClose(&gS.fileCache);
  FSTempFileRemoveAll(&gS.temps, &gS.newFonts);
  StopEngine();
  return StartEngine() ? 1 : 0;
}

// The entries are matched by position, so their order must follow the fields of FSServerProcs.
const FSServerProcs kProcs = {FSServerOfThisSystem | FSServerType1,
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
                              CopyWithEncoding,
                              SetEncoding,
                              nullptr,
                              EmitPS,
                              FontBBox,
                              GetFontName,
                              AcquireEncoding,
                              ReleaseEncoding,
                              CharMetrics};

}  // namespace

extern "C" QSInt32 QSCALL FST1Register(const FST1HostRecord *host, char *missing) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        if (missing) missing[0] = 0;
        if (gS.registered) return 1;
        if (!host || (host->acquireHostEncoding && !host->releaseHostEncoding) || !host->sansMaster ||
            !host->serifMaster)
          return 4;
        if (gS.dirs.count == 0) return 3;
        // The record is copied but the strings it points to are not. Init and Reinit read the
        // master names from it later, so the host must keep them in place.
        gS.host = *host;
        const QSInt32 sub = host->subPixelMode;
        // Only 1, 2 and 4 are kept; any other mode, such as 3, becomes 0.
        gS.host.subPixelMode = sub == 1 || sub == 2 || sub == 4 ? sub : 0;
        gS.host.instanceKeyWord = host->instanceKeyWord == 1 ? 1 : 0;
        // A context left by an earlier attempt that failed further on is used again.
        if (!gS.context && FSGlyphContextMake(&gS.context, gS.host.subPixelMode, gS.host.instanceKeyWord) != 0)
          return 0;
        if (!StartEngine()) return 0;
        if (FSRgstServer(&kProcs) < 0) return 0;
        if (FSServerCheckRequired(&gS.dirs, host->requiredFonts, missing) == 2) return 2;
        gS.registered = true;
        return 1;
      },
      [](QSInt32) { return 0; }, 0, 0);
}

extern "C" QSInt32 QSCALL FST1AddFontDirectory(const FSFontDirRecord *dir, QSPathName path, FSSegmentReaderProc reader,
                                               void *metricsReader) {
  return FSFontDirAdd(&gS.dirs, dir, path, reader, metricsReader);
}

// CreateFile and CopyName both work in this directory, so it has to be set before fonts can be
// written or TrueType copies named.
extern "C" void QSCALL FST1SetNewFontDirectory(const FSFontDirRecord *dir, QSPathName path,
                                               FSSegmentReaderProc reader) {
  gS.newFonts = FSFontDirEntry{dir, path, reader, nullptr};
}

// Counts the widths StringWidth had to measure, not those it found stored; Shutdown sets it back
// to 0.
QSInt32 FST1WidthsMeasured() { return gS.widthsMeasured; }
QSInt32 FST1MasterLoads() { return gS.masterLoads; }
