// The manager: the registry of font servers, and the FS calls that hand
// each request to the servers of a font in the font's server order.
//
// Every call that reaches a server or another program's procedure, or may
// need memory, runs inside FSTrap: nothing it throws passes, and the call
// gives its failure answer. The others only read and store the manager's
// own words.
#include "fs_server.h"

#include <cstdio>
#include <cstring>

#include "core/fs_error_priv.h"
#include "fs_table_priv.h"
#include "qs_containers.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Keeps a list of copied server records and a table of fonts, where a font owns a chain of nodes,
// each pairing a server with that server's own font value. Finding a name builds the chain by
// asking the servers in registration order. Creating a font file or copying an encoding builds a
// chain of one node under a temporary name, which defining then moves to a real name. The calls
// that use a font walk its chain and hand the request to its servers. Nodes point into the
// registry's copies, so the table has to go before those are freed.
QSArray gRegistry = nullptr;  // of FSServerProcs *, each at a fixed address
bool gInitialised = false;
const FSPlatProcs *gPlat = nullptr;
FSDebugPrintfProc gDebug = nullptr;
QSInt32 gTempCounter = 0;

// The one-entry cache of FSWriteFontFileSeg.
FSFontID gWriteCacheID = -1;
// Borrowed from a font's chain, not owned. Calls that free or move nodes must also empty the
// cache, or the next segment would go through a dead pointer.
FSServerNode *gWriteCacheNode = nullptr;

// The one sink there is: FSBitmapSinkCreate hands out its address, so a second sink is refused
// until the first is destroyed.
FSBitmapSink gSink;
bool gSinkOpen = false;

void EmptyWriteCache() {
  gWriteCacheID = -1;
  gWriteCacheNode = nullptr;
}

// Answers 0 without a registry, so loops bounded by it never reach Server, which needs an existing
// array.
QSInt32 ServerCount() { return gRegistry ? QSArrayCount(gRegistry) : 0; }
const FSServerProcs *Server(QSInt32 i) { return QSArrayElem(gRegistry, FSServerProcs *, i); }

// Zeroed memory leaves next null, so a new node is already a complete chain of one. When this
// answers null the caller still holds sf and has to give it back through freefont.
FSServerNode *NewNode(const FSServerProcs *server, FSServerFont sf) {
  auto *n = static_cast<FSServerNode *>(QSMemCalloc(1, sizeof(FSServerNode)));
  if (n) {
    n->server = server;
    n->serverFont = sf;
  }
  return n;
}

// Releases every server font of a list and frees its nodes; a server that
// throws does not keep the others' fonts.
void FreeNodes(FSServerNode *n, const char *name) {
  // The cached node may be one of those freed below.
  EmptyWriteCache();
  while (n) {
    FSServerNode *next = n->next;
    if (n->server->freefont) FSTrapAll([&] { n->server->freefont(name, n->serverFont); });
    QSMemFree(n);
    n = next;
  }
}

// The cleared record supplies the terminator, since at most 63 characters are copied. The other
// fields, client data among them, start at zero.
FSFontRecord MakeRecord(const char *name, FSServerNode *nodes) {
  FSFontRecord r;
  std::memset(&r, 0, sizeof r);
  std::strncpy(r.name, name, FSFontNameMax);
  r.nodes = nodes;
  return r;
}

// Inserts a record owning the nodes; on failure the nodes are released.
FSFontID InsertOrRelease(const char *name, FSServerNode *nodes, const char *releaseName) {
  FSFontID id = FSFontTableInsert(MakeRecord(name, nodes));
  if (id == -1) FreeNodes(nodes, releaseName);
  return id;
}

// Gives %Temp0, %Temp1 and so on; shutdown does not set the counter back. The next call overwrites
// the buffer, so the name has to be copied before then, as MakeRecord does.
const char *NextTempName() {
  static char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%%Temp%ld", (long)gTempCounter++);
  return buffer;
}

// Start-up and shut-down ask every server in turn: one that throws answers
// 0 and the others are still asked.
QSInt32 Ask(FSServerInitProc proc) {
  return FSTrap<QSInt32>([proc] { return proc(); }, 0);
}
void Tell(void(QSCALL *proc)(void)) { FSTrapAll(proc); }

// Null both for an unknown ID and for a font whose chain was taken away, so a loop over the result
// simply falls through to the caller's failure answer.
FSServerNode *NodesOf(FSFontID id) {
  FSFontRecord *r = FSFontTableFindByID(id);
  return r ? r->nodes : nullptr;
}

}  // namespace

extern "C" {

// Answers the pointer just stored, not the one it replaces; FSMgrRgstDebugPrintf does the same.
const FSPlatProcs *QSCALL FSMgrRgstPlatProcs(const FSPlatProcs *procs) { return gPlat = procs; }
FSDebugPrintfProc QSCALL FSMgrRgstDebugPrintf(FSDebugPrintfProc proc) { return gDebug = proc; }

QSInt32 QSCALL FSRgstServer(const FSServerProcs *procs) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        if (!procs) return -1;
        QSInt32 index = -1;
        // Font nodes keep the address of this copy, so it gets a block of its own and the array
        // holds only the pointer.
        FSServerProcs *copy = static_cast<FSServerProcs *>(QSMemAlloc(sizeof(FSServerProcs)));
        if (!copy) return -1;
        *copy = *procs;
        // Making or growing the array may raise, and at that point nobody else holds the copy.
        QS_DURING
          if (!gRegistry) gRegistry = QSArrayNew(sizeof(FSServerProcs *));
          index = QSArrayAppend(gRegistry, &copy);
          QS_HANDLER
          QSMemFree(copy);
          return -1;
        QS_END_HANDLER
        // The answer is ignored, and so is what the init throws.
        if (gInitialised && copy->init) Ask(copy->init);
        return index;
      },
      -1);
}

// Nothing raised reaches the callers of the exports: a table that cannot be
// made answers 0.
QSInt32 MakeTable() {
  // Both tests count: creation must raise nothing, and a table must exist afterwards.
  return QSTry([] { FSFontTableCreate(); }) == 0 && FSFontTableExists() ? 1 : 0;
}

QSInt32 QSCALL FSMgrInitialize(void) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        if (gInitialised) return 1;
        EmptyWriteCache();
        if (gPlat && gPlat->init) Tell(gPlat->init);
        QSInt32 result = MakeTable();
        // The answers are combined bit by bit with a result of 0 or 1, so a server has to answer 1
        // for success: an answer of 2 gives 1 & 2 = 0, a failure. A server without init leaves the
        // result alone, and one that fails stays registered.
        for (QSInt32 i = 0; i < ServerCount(); ++i)
          if (Server(i)->init) result &= Ask(Server(i)->init);
        // Set whatever the result, so a second call answers 1 without asking the servers again.
        gInitialised = true;
        return result;
      },
      0);
}

QSInt32 QSCALL FSMgrReinitialize(void) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        if (gPlat && gPlat->reinit) Tell(gPlat->reinit);
        // The fonts go with the old table while the registered servers stay, so callers have to
        // find their fonts again.
        FSFontTableDestroy();
        QSInt32 result = MakeTable();
        EmptyWriteCache();
        for (QSInt32 i = 0; i < ServerCount(); ++i)
          if (Server(i)->reinit) result &= Ask(Server(i)->reinit);
        return result;
      },
      0);
}

QSInt32 QSCALL FSMgrShutdown(void) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        EmptyWriteCache();
        // The order matters: the table's nodes point at the server records, and each shutdown
        // procedure is read from its record, so the records are freed last.
        FSFontTableDestroy();
        for (QSInt32 i = 0; i < ServerCount(); ++i)
          if (Server(i)->shutdown) Tell(Server(i)->shutdown);
        if (gRegistry) {
          for (QSInt32 i = 0; i < ServerCount(); ++i) QSMemFree(QSArrayElem(gRegistry, FSServerProcs *, i));
          QSArrayDestroy(gRegistry);
          // Servers have to register again before the next start; the first to do so makes a new
          // array.
          gRegistry = nullptr;
        }
        // The platform's answer alone is the result. Without a platform procedure it is 0, even
        // when every server has shut down.
        QSInt32 result = (gPlat && gPlat->shutdown) ? Ask(gPlat->shutdown) : 0;
        gInitialised = false;
        return result;
      },
      0);
}

FSFontID QSCALL FSfindfont(const char *name, void *findArg) {
  return FSTrap<FSFontID>(
      [&]() -> FSFontID {
        if (!FSFontNameFits(name)) return -1;
        // A name already in the table is answered without asking a server, so findArg has no
        // effect on it.
        if (FSFontRecord *r = FSFontTableFindByName(name)) return r->id;
        if (!gRegistry || !FSFontTableExists()) return -1;
        // tail points at the link to fill next: first itself, then the next field of the last
        // node. Nodes therefore stand in registry order, which is the order in which later calls
        // ask them.
        FSServerNode *first = nullptr, **tail = &first;
        // The fonts found so far go back to their servers when a later one
        // throws.
        auto release = QSOnRaise([&] { FreeNodes(first, name); });
        for (QSInt32 i = 0; i < ServerCount(); ++i) {
          const FSServerProcs *s = Server(i);
          if (!s->findfont) continue;
          FSServerFont sf = nullptr;
          // If one server answers 2 and the next answers 1, the chain holds both, and the servers
          // after them are not asked.
          QSInt32 answer = s->findfont(name, findArg, &sf);
          if (answer == 0) continue;
          FSServerNode *n = NewNode(s, sf);
          // Without memory for a node this server's font goes back at once, but the fonts already
          // chained still make up the answer.
          if (!n) {
            if (s->freefont) s->freefont(name, sf);
            break;
          }
          *tail = n;
          tail = &n->next;
          if (answer == 1) break;
        }
        return first ? InsertOrRelease(name, first, name) : -1;
      },
      FSNoFont);
}

FSFontID QSCALL FSCreateFileForNewFont(QSUns32 typeMask, void *createArg) {
  return FSTrap<FSFontID>(
      [&]() -> FSFontID {
        if (!gRegistry) return -1;
        for (QSInt32 i = 0; i < ServerCount(); ++i) {
          const FSServerProcs *s = Server(i);
          // The server must have all bits of the mask: 0x120 passes over a server that has only
          // 0x100, and a mask of 0 fits any. definefont is required as well, because without it
          // the temporary font could never be given its name.
          if ((s->typeFlags & typeMask) != typeMask || !s->createfilefornewfont || !s->definefont) continue;
          FSServerFont sf = nullptr;
          if (!s->createfilefornewfont(createArg, &sf)) continue;
          FSServerNode *n = NewNode(s, sf);
          if (!n) {
            if (s->freefont) s->freefont(nullptr, sf);
            return -1;
          }
          return InsertOrRelease(NextTempName(), n, nullptr);
        }
        return -1;
      },
      FSNoFont);
}

QSInt32 QSCALL FSWriteFontFileSeg(FSFontID id, QSInt32 kind, const void *data, QSInt32 len) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        FSServerNode *n;
        // Further segments of the same font skip the table lookup. The test for -1 is needed
        // because an empty cache holds -1 with a null node, which would otherwise count as a hit.
        if (id != -1 && id == gWriteCacheID) {
          n = gWriteCacheNode;
        } else {
          n = NodesOf(id);
          if (!n) return 0;
          gWriteCacheID = id;
          gWriteCacheNode = n;
        }
        // Only the first node is written to; a font from FSCreateFileForNewFont has just that one.
        if (!n->server->writefontfileseg) return 0;
        return n->server->writefontfileseg(kind, data, len, n->serverFont);
      },
      0);
}

FSFontID QSCALL FSdefinefont(const char *name, FSFontID tempID) {
  return FSTrap<FSFontID>(
      [&]() -> FSFontID {
        EmptyWriteCache();
        // A taken or unusable name leaves the temporary font with the caller.
        if (!FSFontNameFits(name) || FSFontTableFindByName(name)) return -1;
        FSFontRecord *temp = FSFontTableFindByID(tempID);
        if (!temp) return -1;
        // A server that throws fails the definition like one that refuses.
        auto destroy = QSOnRaise([tempID] { FSDestroyFontDefID(tempID); });
        FSServerNode *nodes = temp->nodes;
        // Only the first node's server is asked. It gets the address of the stored font value, so
        // it can replace the value in place.
        if (!nodes || !nodes->server->definefont || !nodes->server->definefont(name, &nodes->serverFont)) {
          FSDestroyFontDefID(tempID);
          return -1;
        }
        // The new record gets the same chain under a new ID. Until the temporary record's pointer
        // is cleared both refer to these nodes, so the clearing must come before the removal.
        // Client data set on the temporary font is not carried over.
        FSFontRecord moved = MakeRecord(name, nodes);
        FSFontID id = FSFontTableInsert(moved);
        // The chain still belongs to the temporary font here, so destroying that font releases it.
        if (id == -1) {
          FSDestroyFontDefID(tempID);
          return -1;
        }
        temp = FSFontTableFindByID(tempID);  // the insertion may have moved it
        if (temp) temp->nodes = nullptr;
        FSFontTableRemove(tempID);
        return id;
      },
      FSNoFont);
}

FSFontID QSCALL FSredefinefont(const char *name, FSFontID tempID) {
  return FSTrap<FSFontID>(
      [&]() -> FSFontID {
        EmptyWriteCache();
        FSFontRecord *named = FSFontTableFindByName(name);
        if (!named || !named->nodes) return -1;
        FSFontID id = named->id;
        FSServerNode *old = named->nodes;
        // Unhooked before the release, so the record never points at freed nodes. The record
        // itself stays, which lets the name keep its ID, but the old fonts are gone before the new
        // definition is tried.
        named->nodes = nullptr;
        FreeNodes(old, name);
        auto drop = QSOnRaise([&] {
          FSDestroyFontDefID(tempID);
          FSFontTableRemove(id);
        });
        FSFontRecord *temp = FSFontTableFindByID(tempID);
        FSServerNode *nodes = temp ? temp->nodes : nullptr;
        if (!nodes || !nodes->server->definefont || !nodes->server->definefont(name, &nodes->serverFont)) {
          if (temp) FSDestroyFontDefID(tempID);
          FSFontTableRemove(id);  // it has no server fonts left
          return -1;
        }
        temp->nodes = nullptr;
        FSFontTableRemove(tempID);
        // Looked up again, because the pointer from before the removal is not relied on.
        if ((named = FSFontTableFindByID(id)) != nullptr) named->nodes = nodes;
        return id;
      },
      FSNoFont);
}

void QSCALL FSundefinefont(const char *name) {
  FSTrapAll([&] {
    FSFontRecord *r = FSFontTableFindByName(name);
    if (!r) return;
    FSFontID id = r->id;
    FSServerNode *nodes = r->nodes;
    r->nodes = nullptr;
    // The ID and a local copy of the name are taken first, so both stay usable whatever the
    // servers' freefont procedures do to the table.
    char copy[FSFontNameMax + 1];
    std::memcpy(copy, r->name, sizeof copy);
    FreeNodes(nodes, copy);
    FSFontTableRemove(id);
  });
}

void QSCALL FSDestroyFontDefID(FSFontID id) {
  FSTrapAll([&] {
    FSFontRecord *r = FSFontTableFindByID(id);
    if (!r) return;
    FSServerNode *nodes = r->nodes;
    r->nodes = nullptr;
    // freefont gets a null name here, even when the record holds a real one; FSundefinefont passes
    // the name.
    FreeNodes(nodes, nullptr);
    FSFontTableRemove(id);
  });
}

FSFontID QSCALL FSCopyWithNewEncoding(FSFontID id, QSInt32 count, const char *const *names, const QSInt16 *widths) {
  return FSTrap<FSFontID>(
      [&]() -> FSFontID {
        if (!gRegistry) return -1;
        for (FSServerNode *n = NodesOf(id); n; n = n->next) {
          const FSServerProcs *s = n->server;
          // The first server that makes a copy becomes the copy's only server, so the copy may
          // have a shorter chain than its source. It is a temporary font until FSdefinefont names
          // it.
          if (!s->copywithnewencoding || !s->definefont) continue;
          FSServerFont copy = nullptr;
          if (!s->copywithnewencoding(id, count, names, widths, n->serverFont, &copy)) continue;
          FSServerNode *node = NewNode(s, copy);
          if (!node) {
            if (s->freefont) s->freefont(nullptr, copy);
            return -1;
          }
          return InsertOrRelease(NextTempName(), node, nullptr);
        }
        return -1;
      },
      FSNoFont);
}

// ---- Using fonts ----

QSInt32 QSCALL FSshow(const unsigned char *s, QSInt32 len, FSShowRec *rec) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        // An empty string counts as shown, even with a null record or an unknown font.
        if (len == 0) return 1;
        if (!rec) return 0;
        for (FSServerNode *n = NodesOf(rec->fontID); n; n = n->next) {
          if (!n->server->show) continue;
          // Any non-zero answer ends the walk and is passed on unchanged.
          if (QSInt32 r = n->server->show(s, len, rec, n->serverFont)) return r;
        }
        return 0;
      },
      0);
}

QSInt32 QSCALL FSxyshow(const unsigned char *s, const QSFixed *advances, QSInt32 len, FSShowRec *rec) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        if (len == 0) return 1;
        if (!rec) return 0;
        for (FSServerNode *n = NodesOf(rec->fontID); n; n = n->next) {
          if (!n->server->xyshow) continue;
          QSInt32 r = n->server->xyshow(s, advances, len, rec, n->serverFont);
          // Only 1 and 2 end the walk. An answer of 3 moves on to the next server, where FSshow
          // would return it.
          if (r == 1 || r == 2) return r;
        }
        return 0;
      },
      0);
}

QSInt32 QSCALL FSstringwidth(const unsigned char *s, QSInt32 len, FSShowRec *rec) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        if (len == 0) return 1;
        // The advances are set to 0 before a server is asked, but an empty string has returned by
        // then and leaves them untouched.
        if (!rec || !rec->xAdvance || !rec->yAdvance) return 0;
        *rec->xAdvance = 0;
        *rec->yAdvance = 0;
        for (FSServerNode *n = NodesOf(rec->fontID); n; n = n->next)
          if (n->server->stringwidth && n->server->stringwidth(s, len, rec, n->serverFont)) return 1;
        return 0;
      },
      0);
}

QSInt32 QSCALL FScharpathforall(const unsigned char *code, const FSPathProcs *procs, void *client, FSShowRec *rec) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        if (!rec) return 0;
        for (FSServerNode *n = NodesOf(rec->fontID); n; n = n->next)
          if (n->server->charpathforall && n->server->charpathforall(code, procs, client, rec, n->serverFont)) return 1;
        return 0;
      },
      0);
}

QSInt32 QSCALL FSCharMetrics(const unsigned char *s, void *results, QSInt32 len, FSShowRec *rec) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        if (len == 0) return 1;
        if (!rec || !results) return 0;
        for (FSServerNode *n = NodesOf(rec->fontID); n; n = n->next)
          if (n->server->charmetrics && n->server->charmetrics(s, results, len, rec, n->serverFont)) return 1;
        return 0;
      },
      0);
}

QSInt32 QSCALL FSSetEncoding(FSFontID id, QSInt32 count, const char *const *names, const QSInt16 *widths) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        if (!gRegistry) return 0;
        FSServerNode *n = NodesOf(id);
        if (!n) return 0;
        // Here every server of the font must agree. The walk stops at the first that refuses or
        // lacks the procedure, when those before it have already been given the encoding.
        for (; n; n = n->next)
          if (!n->server->setencoding || !n->server->setencoding(id, count, names, widths, n->serverFont)) return 0;
        return 1;
      },
      0);
}

QSInt32 QSCALL FSPreferXlate(FSFontID id, void *target, QSInt32 kind) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        if (!gRegistry) return 0;
        for (FSServerNode *n = NodesOf(id); n; n = n->next)
          if (n->server->preferxlate && n->server->preferxlate(id, target, kind, n->serverFont)) return 1;
        return 0;
      },
      0);
}

void QSCALL FSAcquireEncoding(FSFontID id, const char ***names, QSInt32 *count) {
  FSTrapAll([&] {
    // Cleared first, so an unknown font gives null names and a count of 0.
    if (count) *count = 0;
    if (!names) return;
    *names = nullptr;
    for (FSServerNode *n = NodesOf(id); n; n = n->next)
      if (n->server->acquireencoding && n->server->acquireencoding(id, names, count, n->serverFont)) return;
  });
}

void QSCALL FSReleaseEncoding(FSFontID id, const char **names) {
  FSTrapAll([&] {
    if (!names) return;
    // No note is kept of which server lent the names, so they are offered along the chain until
    // one server takes them.
    for (FSServerNode *n = NodesOf(id); n; n = n->next)
      if (n->server->releaseencoding && n->server->releaseencoding(id, names, n->serverFont)) return;
  });
}

QSInt32 QSCALL FSEmitFontAsPostScript(FSFontID id, void *outArg) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        // The first server that has the procedure decides, whatever it answers, even 0. An answer
        // of 3 means that no server of the font has it or the ID is unknown, and -1 that something
        // was thrown.
        for (FSServerNode *n = NodesOf(id); n; n = n->next)
          if (n->server->emitfontasPostScript) return n->server->emitfontasPostScript(id, outArg, n->serverFont);
        return 3;
      },
      -1);
}

QSInt32 QSCALL FSFontBBox(FSFontID id, QSInt32 *l, QSInt32 *t, QSInt32 *r, QSInt32 *b) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        if (!l || !t || !r || !b) return 0;
        for (FSServerNode *n = NodesOf(id); n; n = n->next)
          if (n->server->fontbbox && n->server->fontbbox(id, l, t, r, b, n->serverFont)) return 1;
        return 0;
      },
      0);
}

QSInt32 QSCALL FSGetFontName(FSFontID id, char *buf, QSInt32 size) {
  return FSTrap<QSInt32>(
      [&]() -> QSInt32 {
        if (!buf || size == 0) return 0;
        for (FSServerNode *n = NodesOf(id); n; n = n->next) {
          if (!n->server->getfontname) continue;
          if (QSInt32 r = n->server->getfontname(id, buf, size, n->serverFont)) return r;
        }
        return 0;
      },
      0);
}

QSUns32 QSCALL FSGetFontType(FSFontID id) {
  // The flags of the first server stand for the whole font, even when others follow it in the
  // chain.
  FSServerNode *n = NodesOf(id);
  return n ? n->server->typeFlags : 0;
}

QSInt32 QSCALL FSFontNameFromFontID(FSFontID id, char *buf, QSInt32 size) {
  if (!buf || size < 1) return 0;
  buf[0] = '\0';
  FSFontRecord *r = FSFontTableFindByID(id);
  if (!r) return 0;
  std::strncpy(buf, r->name, (size_t)size);
  buf[size - 1] = '\0';
  // The full length, not the length copied: Courier in a buffer of 4 leaves Cou and answers 7,
  // which tells the caller that the name was cut.
  return (QSInt32)std::strlen(r->name);
}

void QSCALL FSSetClientData(FSFontID id, void *data) {
  // The value lives in the font's record: it survives FSredefinefont, which keeps the record, and
  // is lost when the record is removed.
  if (FSFontRecord *r = FSFontTableFindByID(id)) r->clientData = data;
}

void *QSCALL FSGetClientData(FSFontID id) {
  FSFontRecord *r = FSFontTableFindByID(id);
  return r ? r->clientData : nullptr;
}

QSInt32 QSCALL FSfontforall(const char *pattern, QSInt32, FSFontEnumProc proc, void *client) {
  return FSTrap<QSInt32>([&]() -> QSInt32 { return FSFontTableEnum(pattern, proc, client); }, 0);
}

// ---- Bitmap sink and messages ----

FSBitmapSink *QSCALL FSBitmapSinkCreate(const QSInt16 *rect, QSInt32 rowBytes, void *bits) {
  if (gSinkOpen) return nullptr;
  std::memset(&gSink, 0, sizeof gSink);
  if (rect) std::memcpy(gSink.rect, rect, sizeof gSink.rect);
  gSink.rowBytes = rowBytes;
  gSink.bits = bits;
  gSinkOpen = true;
  return &gSink;
}

QSInt32 QSCALL FSBitmapSinkDestroy(FSBitmapSink *sink) {
  // Only the address handed out is accepted, and only while the sink is open, so a second destroy
  // answers 0.
  if (sink != &gSink || !gSinkOpen) return 0;
  gSinkOpen = false;
  return 1;
}

void QSCALL FSLogAMessage(const char *format, ...) {
  if (!gDebug || !format) return;
  va_list args;
  va_start(args, format);
  // Trapping the host's procedure here also makes sure that va_end is reached when it throws.
  FSTrapAll([&] { gDebug(format, &args); });
  va_end(args);
}

QSUns32 QSCALL FSReleaseNumber(QSUns32 *interfaceVersion) {
  if (interfaceVersion) *interfaceVersion = 0x00060003;
  static const char kVersion[] = "QVD02.004";
  if (std::strlen(kVersion) < 4 || std::strncmp(kVersion, "QVD", 3) != 0) return 0;
  const char *p = kVersion + 3;
  // Shares p by reference, so each call goes on where the last one stopped; no digits give 0. The
  // bound keeps v from overflowing: the largest value still extended is 65535, which gives at most
  // 655359.
  auto number = [&p]() {
    QSUns32 v = 0;
    while (*p >= '0' && *p <= '9' && v < 0x10000) v = v * 10 + (QSUns32)(*p++ - '0');
    return v;
  };
  QSUns32 major = number(), minor = 0, patch = 0;
  if (*p == '.') {
    ++p;
    minor = number();
    if (*p == '.') {
      ++p;
      patch = number();
    }
  }
  // Minor has 12 bits and patch 4, so a larger value would spill into the field above. The text
  // here gives major 2, minor 4 and patch 0, packed as 0x20040.
  if (major >= 4096 || minor >= 4096 || patch >= 16) return 0;
  return major << 16 | minor << 4 | patch;
}

}  // extern "C"
