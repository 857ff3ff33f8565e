// The font manager's binding: its module found under one of its names by
// full path, its entry points resolved by name into one table, and the
// calls the system font list makes through that table.
#include "pde_sysfont_qfm.h"

#include <cstring>

namespace {

// One macro list yields both these names and the k-indices below, so a name and its slot in
// gEntries line up.
constexpr const char *kEntryNames[kPDEQFMEntryCount] = {
#define PDE_QFM_NAME(n) #n,
    PDE_QFM_ENTRY_POINTS(PDE_QFM_NAME)
#undef PDE_QFM_NAME
};
// Tried in this order; the first that loads wins.
constexpr const char *kModuleNames[] = {"QFM", "QFM32", "QFM16"};

enum {
#define PDE_QFM_INDEX(n) k##n,
  PDE_QFM_ENTRY_POINTS(PDE_QFM_INDEX)
#undef PDE_QFM_INDEX
};

void *gEntries[kPDEQFMEntryCount] = {};
void *gModule = nullptr;
// Stays false while QFMConnect is still probing a loaded module, which is why it is separate from
// gModule.
bool gConnected = false;

template <class Proc>
Proc Entry(int index) {
  return gConnected ? reinterpret_cast<Proc>(gEntries[index]) : nullptr;
}

}  // namespace

namespace pdeqfm {

QSInt32 QFMConnect() {
  if (gConnected) return 1;
  for (const char *name : kModuleNames)
    if ((gModule = PDESysPlatQFMLoad(name)) != nullptr) break;
  if (!gModule) return 0;
  // Unresolved entries are kept as null; only QFMIsUp is needed to connect, and the others are
  // tested at each call.
  for (int i = 0; i < kPDEQFMEntryCount; ++i) gEntries[i] = PDESysPlatQFMResolve(gModule, kEntryNames[i]);
  // Read straight from the table, since Entry gives null until gConnected is set.
  auto isUp = reinterpret_cast<PDEQFMIsUpProc>(gEntries[kQFMIsUp]);
  if (isUp && isUp()) {
    gConnected = true;
    return 1;
  }
  QFMDisconnect();
  return 0;
}

QSInt32 QFMDisconnect() {
  // Tests the module, not gConnected, so that QFMConnect can use this to unload a module that is
  // not up.
  if (!gModule) return kPDEQFMNotConnected;
  PDESysPlatQFMUnload(gModule);
  gModule = nullptr;
  std::memset(gEntries, 0, sizeof gEntries);
  gConnected = false;
  return 0;
}

bool QFMConnected() { return gConnected; }

QSInt32 QFMEnumFonts(QSInt32 flags, PDEQFMFontProc proc, void *clientData) {
  // The two refusals are told apart: no connection, or a connected manager lacking this entry.
  if (!gConnected) return kPDEQFMNotConnected;
  auto entry = Entry<PDEQFMEnumFontsProc>(kQFMEnumFonts);
  return entry ? entry(flags, proc, clientData) : kPDEQFMEntryMissing;
}

QSInt32 QFMGetFontInfo(QSInt32 version, void *dc, QSInt32 kind, void *scratch, void *buffer, QSUns16 *size) {
  if (!gConnected) return kPDEQFMNotConnected;
  auto entry = Entry<PDEQFMGetFontInfoProc>(kQFMGetFontInfo);
  return entry ? entry(version, dc, kind, scratch, buffer, size) : kPDEQFMEntryMissing;
}

QSInt32 QFMSelectObject(void *dc, void *font, QSInt32 how, void **previous) {
  if (!gConnected) return kPDEQFMNotConnected;
  auto entry = Entry<PDEQFMSelectObjectProc>(kQFMSelectObject);
  return entry ? entry(dc, font, how, previous) : kPDEQFMEntryMissing;
}

}  // namespace pdeqfm
