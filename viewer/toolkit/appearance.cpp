// The appearance server: the built-in "DefaultAppearanceServer" with its
// element table in blocks of four, and the close box and resize box it
// draws.
#include "qv_appearance.h"

#include <algorithm>

#include "qs_mem.h"
#include "qv_port.h"
#include "qv_sys.h"
#include "qv_view.h"

namespace {

using Entry = QVAppearanceEntry;

// Gives callers the rectangle of an interface element and draws it, with the element picked by
// atom. The public functions at the end forward to the current server, gServer, which can be
// swapped; the default one looks the atom up in its linked blocks and calls the element's own
// GetRect or Draw. QVAppearanceInit must run before the default server knows its built-in
// elements, and QVAppearanceTerm frees the blocks again.
const QVColor kBlack{QVColorRGB, {0, 0, 0, 0}};
const QVColor kWhite{QVColorRGB, {QSFixedOne, QSFixedOne, QSFixedOne, 0}};

QVAppearanceBlock *NewBlock() {
  // Zeroed memory makes the block empty and ends its list, so only the capacity needs setting. A
  // failed allocation is passed on as null.
  auto *block = (QVAppearanceBlock *)QSMemCalloc(1, sizeof(QVAppearanceBlock));
  if (block) block->capacity = 4;
  return block;
}

// The first entry of the atom: blocks in list order, entries in order.
Entry *Find(QVAppearanceServer *server, QSInt32 atom, QVAppearanceBlock **owner = nullptr) {
  // Atoms are compared by their low 16 bits, since callers pass them signed: -1 finds an entry
  // stored as 65535.
  for (QVAppearanceBlock *b = server->table; b; b = b->next)
    for (QSInt32 i = 0; i < b->count; i++)
      if ((QSUns16)b->entries[i].atom == (QSUns16)atom) {
        // Written on a hit only; RemoveElement needs the block to lower its count.
        if (owner) *owner = b;
        return &b->entries[i];
      }
  return nullptr;
}

// A null colour keeps the one the port already has.
void Fill(QVPort port, const QVLongRect *rect, const QVColor *color) {
  if (color) QVPortSetColor(port, color);
  QVPortFillRect(port, rect);
}

void Frame(QVPort port, const QVLongRect *rect, const QVColor *color) {
  if (color) QVPortSetColor(port, color);
  QVPortFrameRect(port, rect);
}

void QSCALL CloseBoxRect(const QVAppearanceElement *, QVPort, QVLongRect *rect) { *rect = QVLongRect{0, 0, 15, 15}; }

void QSCALL CloseBoxDraw(const QVAppearanceElement *element, QVPort port, QSInt32) {
  QVLongRect r;
  // The rectangle is asked of the element itself, so an element using this Draw must also supply a
  // GetRect.
  element->GetRect(element, port, &r);
  Fill(port, &r, QVSysGetColor(1));
  Frame(port, &r, QVSysGetColor(5));
  // Fixed coordinates that centre a 9 by 3 bar in the 15 by 15 box, with 3 free at each side and 6
  // above and below.
  const QVLongRect bar{3, 6, 12, 9};
  Fill(port, &bar, &kWhite);
  Frame(port, &bar, &kBlack);
}

void QSCALL ResizeBoxRect(const QVAppearanceElement *, QVPort port, QVLongRect *rect) {
  // The box hangs on the bottom right corner of the port's view. Bounds ending at 200,100 give
  // 185,85 to 199,99: 14 by 14, one unit short of both edges.
  QVLongRect bounds{};
  QVViewGetLocalBounds(QVPortGetView(port), &bounds);
  *rect = QVLongRect{bounds.right - 15, bounds.bottom - 15, bounds.right - 1, bounds.bottom - 1};
}

void QSCALL ResizeBoxDraw(const QVAppearanceElement *element, QVPort port, QSInt32) {
  QVLongRect r;
  element->GetRect(element, port, &r);
  Fill(port, &r, QVSysGetColor(1));
  Frame(port, &r, &kBlack);
  // Shrinks the rectangle from 14 to 8 a side with the top left corner kept, for a second, smaller
  // frame inside the first. It is drawn without a colour and so stays black.
  r.right -= 6;
  r.bottom -= 6;
  Frame(port, &r, nullptr);
}

void QSCALL RegisterBuiltIns(QVAppearanceServer *server) {
  const QVAppearanceElement elements[] = {{QVAppearCloseBox, CloseBoxRect, CloseBoxDraw},
                                          {QVAppearAnnotResizeBox, ResizeBoxRect, ResizeBoxDraw}};
  // AddElement copies the element, so this local array may end with the function.
  for (const QVAppearanceElement &e : elements) server->AddElement(server, &e);
}

QSBool QSCALL Init(QVAppearanceServer *server) {
  server->table = NewBlock();
  if (server->table && server->RegisterElements) server->RegisterElements(server);
  return server->table != nullptr;
}

void QSCALL Term(QVAppearanceServer *server) {
  while (QVAppearanceBlock *b = server->table) {
    // The head moves on before the block is freed, because next lies inside that block. The loop
    // leaves table null, which QVAppearanceResetState tests.
    server->table = b->next;
    QSMemFree(b);
  }
  if (server->UnregisterElements) server->UnregisterElements(server);
}

void QSCALL AddElement(QVAppearanceServer *server, const QVAppearanceElement *element) {
  if (!element) return;
  // A known atom is overwritten in place, which keeps each atom in the table once and the counts
  // unchanged.
  if (Entry *e = Find(server, element->atom)) {
    e->element = *element;
    return;
  }
  QVAppearanceBlock *block = server->table;
  while (block && block->count >= block->capacity) block = block->next;
  if (!block) {
    // All blocks are full, as when a fifth element meets one block of four. The new block goes to
    // the front of the list; if it cannot be allocated, the table stays as it was.
    if (!(block = NewBlock())) return;
    block->next = server->table;
    server->table = block;
  }
  block->entries[block->count++] = Entry{0, (QSInt32)(QSUns16)element->atom, *element};
}

void QSCALL RemoveElement(QVAppearanceServer *server, QSInt32 atom) {
  QVAppearanceBlock *block = nullptr;
  Entry *e = Find(server, atom, &block);
  if (!e) return;
  Entry *end = block->entries + block->count;
  // Closes the gap so that entries 0 to count-1 stay in use: removing the second of four shifts
  // the third and fourth down. A block that becomes empty remains in the list for later additions.
  std::move(e + 1, end, e);
  block->count--;
}

QSBool QSCALL GetElementRect(QVAppearanceServer *server, QSInt16 atom, QVPort port, QVLongRect *rect) {
  Entry *e = Find(server, atom);
  if (!e) return 0;
  // The result 1 means the atom is known. An element without a GetRect leaves the caller's
  // rectangle untouched.
  if (e->element.GetRect) e->element.GetRect(&e->element, port, rect);
  return 1;
}

QSBool QSCALL DrawElement(QVAppearanceServer *server, QSInt16 atom, QVPort port, QSInt32 extra) {
  Entry *e = Find(server, atom);
  if (!e) return 0;
  if (e->element.Draw) e->element.Draw(&e->element, port, extra);
  return 1;
}

QVAppearanceServer gDefaultServer{"DefaultAppearanceServer",
                                  nullptr,
                                  Init,
                                  Term,
                                  RegisterBuiltIns,
                                  nullptr,
                                  AddElement,
                                  RemoveElement,
                                  GetElementRect,
                                  DrawElement};
QVAppearanceServer *gServer = &gDefaultServer;

}  // namespace

QVAppearanceServer *QVAppearanceGetDefaultServer(void) { return &gDefaultServer; }
QVAppearanceServer *QVAppearanceGetServer(void) { return gServer; }
// Stores the pointer and nothing else: neither server is started or ended here, and the caller
// must keep the new one alive. Null turns the forwarding functions into no-ops.
void QVAppearanceSetServer(QVAppearanceServer *server) { gServer = server; }

void QVAppearanceInit(void) {
  if (gServer && gServer->Init) gServer->Init(gServer);
}

void QVAppearanceTerm(void) {
  if (gServer && gServer->Term) gServer->Term(gServer);
}

void QVAppearanceGetElementRect(QSInt16 atom, QVPort port, QVLongRect *rect) {
  // The server's answer is dropped, so a caller that must cope with an unknown atom has to fill in
  // the rectangle beforehand.
  if (gServer && gServer->GetElementRect) gServer->GetElementRect(gServer, atom, port, rect);
}

void QVAppearanceDrawElement(QSInt16 atom, QVPort port, QSInt32 extra) {
  if (gServer && gServer->DrawElement) gServer->DrawElement(gServer, atom, port, extra);
}

void QVAppearanceResetState(void) {
  // Calls the default server's Term directly, because gServer may point to another server at this
  // moment.
  if (gDefaultServer.table) Term(&gDefaultServer);
  gServer = &gDefaultServer;
}
