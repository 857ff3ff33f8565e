// Selection servers by type and the one selection of each document.
#include <cstddef>
#include <map>
#include <vector>

#include "qs_error.h"
#include "qs_notify.h"
#include "qv_selection.h"

namespace {

struct Selection {
  QSAtom type = (QSAtom)-1;
  QVSelectionServer server = nullptr;
  void *data = nullptr;
};

std::vector<QVSelectionServer> gServers;
std::map<QVDoc, Selection> gSelections;

template <class F>
F Entry(QVSelectionServer s, F QVSelectionServerRec::*field) {
  if (!s || s->size < (QSUns32)((const char *)&(s->*field) - (const char *)s) + sizeof(F)) return nullptr;
  return s->*field;
}

QSAtom TypeOf(QVSelectionServer s) {
  auto get = Entry(s, &QVSelectionServerRec::GetType);
  QSAtom type = (QSAtom)-1;
  if (get) QSTryIgnore([&] { type = get(); });
  return type;
}

Selection *Of(QVDoc doc) {
  auto it = gSelections.find(doc);
  return it == gSelections.end() ? nullptr : &it->second;
}

// Resets the document's selection and lets its server give it up.
void GiveUp(QVDoc doc, QSBool highlight) {
  Selection *sel = Of(doc);
  if (!sel || !sel->server) return;
  const Selection old = *sel;
  QSBoundaryIgnore([&] { QSNotifyQVDocBeforeClearSelection(doc, (QSInt32)old.type, old.data); });
  gSelections.erase(doc);
  if (auto losing = Entry(old.server, &QVSelectionServerRec::LosingSelection))
    QSTryIgnore([&] { losing(doc, old.data, highlight); });
}

}  // namespace

void QVDocRegisterSelectionServer(QVSelectionServer server) {
  const QSAtom type = TypeOf(server);
  if (type == (QSAtom)-1) return;
  for (QVSelectionServer &s : gServers)
    if (TypeOf(s) == type) {
      s = server;
      return;
    }
  gServers.push_back(server);
}

QVSelectionServer QVDocGetSelectionServerByType(QSAtom type) {
  for (QVSelectionServer s : gServers)
    if (TypeOf(s) == type) return s;
  return nullptr;
}

QSBool QVDocSetSelection(QVDoc doc, QSAtom type, void *item, QSBool highlight) {
  QVSelectionServer server = QVDocGetSelectionServerByType(type);
  if (!doc || !server) return 0;
  GiveUp(doc, highlight);
  void *data = item;
  if (auto getting = Entry(server, &QVSelectionServerRec::GettingSelection)) data = getting(doc, item, highlight);
  gSelections[doc] = {type, server, data};
  QSBoundaryIgnore([&] { QSNotifyQVDocAfterSetSelection(doc, (QSInt32)type, data); });
  return 1;
}

QSInt32 QVDocAddToSelection(QVDoc doc, QSAtom type, void *item, QSBool highlight) {
  Selection *sel = Of(doc);
  if (!sel || sel->type != type) return 0;
  auto add = Entry(sel->server, &QVSelectionServerRec::AddToSelection);
  return add ? add(doc, sel->data, item, highlight) : 0;
}

QSInt32 QVDocRemoveFromSelection(QVDoc doc, QSAtom type, void *item) {
  Selection *sel = Of(doc);
  if (!sel || sel->type != type) return 0;
  auto remove = Entry(sel->server, &QVSelectionServerRec::RemoveFromSelection);
  return remove ? remove(doc, sel->data, item) : 0;
}

QSBool QVDocClearSelection(QVDoc doc, QSBool highlight) {
  GiveUp(doc, highlight);
  return 1;
}

QSAtom QVDocGetSelectionType(QVDoc doc) {
  Selection *sel = Of(doc);
  return sel ? sel->type : (QSAtom)-1;
}
void *QVDocGetSelection(QVDoc doc) {
  Selection *sel = Of(doc);
  return sel ? sel->data : nullptr;
}
void *QVDocGetSelectionIfType(QVDoc doc, QSAtom type) {
  Selection *sel = Of(doc);
  return sel && sel->type == type ? sel->data : nullptr;
}
QVSelectionServer QVDocGetSelectionServer(QVDoc doc) {
  Selection *sel = Of(doc);
  return sel ? sel->server : nullptr;
}

void QVDocSelectAllOfType(QVDoc doc, QSAtom type) {
  if (auto all = Entry(QVDocGetSelectionServerByType(type), &QVSelectionServerRec::SelectAll)) all(doc);
}

QSBool QVDocCanDeleteSelection(QVDoc doc) {
  auto can = Entry(QVDocGetSelectionServer(doc), &QVSelectionServerRec::CanDelete);
  return can ? can(doc) : 0;
}

QSBool QVDocDeleteSelection(QVDoc doc) {
  auto del = Entry(QVDocGetSelectionServer(doc), &QVSelectionServerRec::Delete);
  return del ? del(doc) : 0;
}

void QVDocEnumSelection(QVDoc doc, QVSelectionEnumProc proc, void *clientData) {
  auto each = Entry(QVDocGetSelectionServer(doc), &QVSelectionServerRec::EnumSelection);
  if (each && proc) each(doc, proc, clientData);
}

void QVDocForgetSelection(QVDoc doc) { GiveUp(doc, 0); }

void QVSelectionServersReset(void) {
  gServers.clear();
  gSelections.clear();
}
