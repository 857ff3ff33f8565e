// Servers that publish host function tables by name.
#include "qs_hft.h"

#include "hft_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

QSPtrList gRegistry = nullptr;        // newest first
HFTServerRec *gAllServers = nullptr;  // every record made, newest first
QSPtrList gRecordingTables = nullptr;
QSPtrList gRecordingServers = nullptr;

void Withdraw(HFTServer server) {
  if (!gRegistry) return;
  QSInt32 i = QSPtrListIndexOf(gRegistry, server);
  if (i >= 0) QSPtrListRemoveAt(gRegistry, i);
}

void ClearProcs(HFTServer server) {
  server->provide = nullptr;
  server->destroy = nullptr;
  server->clientData = nullptr;
}

}  // namespace

QSPtrList HFTRecordingTables() { return gRecordingTables; }
QSPtrList HFTRecordingServers() { return gRecordingServers; }

extern "C" void HFTSetRecordingLists(QSPtrList tables, QSPtrList servers) {
  gRecordingTables = tables;
  gRecordingServers = servers;
}

extern "C" HFTServer QSCALL HFTServerNew(const char *name, HFTServerProvideProc provide, HFTServerDestroyProc destroy,
                                         void *clientData) {
  auto *server = static_cast<HFTServerRec *>(QSMemCallocChecked(1, sizeof(HFTServerRec)));
  server->name = QSAtomNull;
  server->provide = provide;
  server->destroy = destroy;
  server->clientData = clientData;
  server->allNext = gAllServers;
  gAllServers = server;

  QS_DURING
    server->name = QSAtomFromString(name ? name : "");
    if (!gRegistry) gRegistry = QSPtrListNew(10);
    QSPtrListInsert(gRegistry, 0, server);
    if (gRecordingServers) QSPtrListInsert(gRecordingServers, QSPtrListCount(gRecordingServers), server);
    QS_HANDLER
    Withdraw(server);
    HFTServerDestroyProc d = server->destroy;
    void *data = server->clientData;
    ClearProcs(server);
    // The error that made the server fail is the one to report.
    if (d) QSBoundaryIgnore([&] { d(server, data); });
    QS_RERAISE();
  QS_END_HANDLER
  return server;
}

extern "C" void QSCALL HFTServerDestroy(HFTServer server) {
  if (!server) return;
  Withdraw(server);
  HFTServerDestroyProc d = server->destroy;
  void *data = server->clientData;
  // Cleared before the call so that a destroy proc that comes back here
  // finds nothing more to do.
  ClearProcs(server);
  if (d) d(server, data);
}

extern "C" void HFTServerUnregister(HFTServer server) {
  if (!server) return;
  Withdraw(server);
  ClearProcs(server);
}

extern "C" void HFTServerDropAll(void) {
  if (gRegistry) QSPtrListDestroy(gRegistry);
  gRegistry = nullptr;
  while (gAllServers) {
    HFTServerRec *next = gAllServers->allNext;
    QSMemFree(gAllServers);
    gAllServers = next;
  }
}

extern "C" HFT QSCALL HFTFindByName(QSAtom name, QSUns32 version) {
  QSInt32 n = gRegistry ? QSPtrListCount(gRegistry) : 0;
  for (QSInt32 i = 0; i < n; ++i) {
    auto *server = static_cast<HFTServer>(QSPtrListGet(gRegistry, i));
    if (server->name != name) continue;
    if (!server->provide) return nullptr;
    // A server may build its table on this request, which can come from
    // another extension's phase: that table and its entries belong to the
    // server's maker, not to the extension that asked.
    struct Unattributed {
      QSPtrList tables = gRecordingTables, servers = gRecordingServers;
      QSExtension owner = HFTSetReplacingOwner(nullptr);
      Unattributed() { gRecordingTables = gRecordingServers = nullptr; }
      ~Unattributed() {
        gRecordingTables = tables;
        gRecordingServers = servers;
        HFTSetReplacingOwner(owner);
      }
    } unattributed;
    return server->provide(server, version, server->clientData);
  }
  return nullptr;
}
