// The "Core" and "QuilSupport" tables the host publishes to plug-ins.
#include "core_tables_priv.h"

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_mem.h"
#include "qs_stream.h"
#include "qs_stream_kinds.h"

#define QS_SLOT(n, f) {n, #f, &QSSlotEntry<&f>}

extern "C" QSFixed QSCALL QSFixedMul(QSFixed a, QSFixed b) { return QSFixedMultiply(a, b); }
extern "C" QSFixed QSCALL QSFixedDiv(QSFixed a, QSFixed b) { return QSFixedDivide(a, b); }
extern "C" void QSCALL QSFixedToCString(QSFixed value, char *buffer, QSInt32 size, QSInt32 decimals) {
  QSFixedToDecimal(value, buffer, size, decimals);
}
extern "C" QSFixed QSCALL QSCStringToFixed(const char *text) { return QSDecimalToFixed(text); }

constexpr QSTableSlot QSCoreSlots[12] = {
    QS_SLOT(1, QSRaise),
    QS_SLOT(2, QSPushExceptionFrame),
    QS_SLOT(3, QSPopExceptionFrame),
    QS_SLOT(4, QSGetExceptionErrorCode),
    QS_SLOT(5, QSAtomFromString),
    QS_SLOT(6, QSAtomExistsForString),
    QS_SLOT(7, QSAtomGetString),
    QS_SLOT(8, QSExtCreateCallback),
    QS_SLOT(9, QSCallbackDestroy),
    QS_SLOT(10, HFTFindByName),
    {11, "reserved", nullptr},
    QS_SLOT(12, QSExtDestroyCallback),
};

constexpr QSTableSlot QSSupportSlots[54] = {
    QS_SLOT(1, QSMemAlloc),
    QS_SLOT(2, QSMemRealloc),
    QS_SLOT(3, QSMemFree),
    QS_SLOT(4, QSGetErrorString),
    QS_SLOT(5, QSRegisterErrorString),
    QS_SLOT(6, HFTServerNew),
    QS_SLOT(7, HFTServerDestroy),
    QS_SLOT(8, HFTNew),
    QS_SLOT(9, HFTDestroy),
    QS_SLOT(10, HFTReplaceEntry),
    QS_SLOT(11, HFTGetReplacedEntry),
    QS_SLOT(12, QSFixedMul),
    QS_SLOT(13, QSFixedDiv),
    QS_SLOT(14, QSFixedToCString),
    QS_SLOT(15, QSCStringToFixed),
    QS_SLOT(16, QSFixedMatrixConcat),
    QS_SLOT(17, QSFixedMatrixInvert),
    QS_SLOT(18, QSFixedMatrixTransform),
    QS_SLOT(19, QSFixedMatrixTransformRect),
    QS_SLOT(20, QSPathFromCString),
    QS_SLOT(21, QSGetDefaultFileSys),
    QS_SLOT(22, QSFileSysDIPathFromPath),
    QS_SLOT(23, QSFileSysPathFromDIPath),
    QS_SLOT(24, QSFileSysCopyPath),
    QS_SLOT(25, QSFileSysReleasePath),
    QS_SLOT(26, QSFileSysOpenFile),
    QS_SLOT(27, QSFileSysRemoveFile),
    QS_SLOT(28, QSFileReopen),
    QS_SLOT(29, QSFileClose),
    QS_SLOT(30, QSFileSetPos),
    QS_SLOT(31, QSFileGetPos),
    QS_SLOT(32, QSFileSetEOF),
    QS_SLOT(33, QSFileGetEOF),
    QS_SLOT(34, QSFileRead),
    QS_SLOT(35, QSFileWrite),
    QS_SLOT(36, QSFileFlush),
    QS_SLOT(37, QSFileGetPath),
    QS_SLOT(38, QSFileGetFileSys),
    QS_SLOT(39, QSMemControl),
    QS_SLOT(40, QSFileStreamOpen),
    QS_SLOT(41, QSMemStreamOpen),
    QS_SLOT(42, QSProcStreamOpen),
    QS_SLOT(43, QSStreamRead),
    QS_SLOT(44, QSStreamWrite),
    QS_SLOT(45, QSStreamClose),
    QS_SLOT(46, QSFileSysUnregister),
    QS_SLOT(47, QSFilePushData),
    QS_SLOT(48, QSFileSysRegister),
    QS_SLOT(49, QSFileSysGetByName),
    QS_SLOT(50, QSFileFromHandle),
    QS_SLOT(51, QSFileGetHandle),
    QS_SLOT(52, QSFileSysPathFromPlatformPath),
    QS_SLOT(53, QSFileSysCopyFileToFileSys),
    QS_SLOT(54, QSFileSetFlags),
};

namespace {

struct Published {
  HFTServer server;
  HFT table;
  QSUns32 highest;
  const QSTableSlot *slots;
  QSInt32 count;
};

Published gCore = {nullptr, nullptr, QSCoreHighestVersion, QSCoreSlots, 12};
Published gSupport = {nullptr, nullptr, QSSupportHighestVersion, QSSupportSlots, 54};

HFT QSCALL Provide(HFTServer server, QSUns32 version, void *clientData) {
  auto *pub = static_cast<Published *>(clientData);
  if (version > pub->highest) return nullptr;
  if (pub->table) return pub->table;
  HFT table = HFTNew(server, pub->count);
  QS_DURING
    QSExtension host = QSExtGetHost();
    for (QSInt32 i = 0; i < pub->count; ++i) {
      const QSTableSlot &s = pub->slots[i];
      // A reserved slot stays empty but, like every other slot, fixed.
      HFTEntry entry = s.entry ? QSExtCreateCallback(host, s.entry())
                               : reinterpret_cast<HFTEntry>(&HFTEmptySlotProc);
      HFTReplaceEntry(table, s.selector, entry, 0);
    }
  QS_HANDLER
    HFTDestroy(table);
    QS_RERAISE();
  QS_END_HANDLER
  pub->table = table;
  return table;
}

void QSCALL Destroy(HFTServer, void *clientData) {
  auto *pub = static_cast<Published *>(clientData);
  HFTDestroy(pub->table);
  pub->table = nullptr;
  pub->server = nullptr;
}

}  // namespace

extern "C" void HFTCoreRegister(void) {
  gCore.server = HFTServerNew("Core", Provide, Destroy, &gCore);
}

extern "C" void HFTSupportRegister(void) {
  gSupport.server = HFTServerNew("QuilSupport", Provide, Destroy, &gSupport);
}

void QSCoreTablesDestroy() {
  if (gCore.server) HFTServerDestroy(gCore.server);
  if (gSupport.server) HFTServerDestroy(gSupport.server);
}
