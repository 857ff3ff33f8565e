// The process-wide operator table: 80 rows in a fixed order, found through
// 256 hash chains, with a check used while recording and an action slot
// used at replay.
#include "content_priv.h"
#include "resource_cache_priv.h"
#include "pd_image.h"

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"

// Check procedures, one per family (checks.cpp).
#define PD_CHECK_DECL(family) void PDCheck##family(PDContentMachine m);
// Builds the operator table once per process and answers lookups on it. PDContentModuleInit adds
// an empty row 0 and then a row for each entry of the operator list, and Register links each row
// into the hash chain of its name. PDContentOperatorLookup turns a name into a row number, with
// which the other calls reach the row's name or action. Until start-up has run, lookups find
// nothing and PDContentSetAction raises.
PD_CHECK_DECL(Generic)
PD_CHECK_DECL(PathSegment)
PD_CHECK_DECL(Paint)
PD_CHECK_DECL(Clip)
PD_CHECK_DECL(Colour)
PD_CHECK_DECL(PatternColour)
PD_CHECK_DECL(TextShow)
PD_CHECK_DECL(TextArray)
PD_CHECK_DECL(ArrayOpen)
PD_CHECK_DECL(ArrayClose)
PD_CHECK_DECL(Dash)
PD_CHECK_DECL(Flatness)
PD_CHECK_DECL(MiterLimit)
PD_CHECK_DECL(LineWidth)
PD_CHECK_DECL(String)
PD_CHECK_DECL(CompatOpen)
PD_CHECK_DECL(CompatClose)
PD_CHECK_DECL(Ignored)
PD_CHECK_DECL(InlineImage)
#undef PD_CHECK_DECL
#define PDCheckNone nullptr

namespace {

// Chains are linked by row index and not by pointer, so they stay valid when the array moves while
// growing.
struct OperatorTable {
  QSArray rows = nullptr;   // of PDContentOperator, row 0 empty
  QSUns16 heads[256] = {};  // row indexes, 0 ends a chain
  QSInt32 longest = 0;
};

OperatorTable gTable;
LymObj gNames[4];
bool gUp = false;

struct RowSpec {
  const char *name;
  const char *signature;
  PDContentCheckProc check;
  QSUns16 paintFlags;
  QSUns16 family;
};

#define PD_ROW_SPEC(row, id, name, sig, check, flags) {name, sig, PDCheck##check, flags, PDFamily##check},
// The list's order alone sets the row numbers; the row and id arguments are dropped here. Rows
// without a check paste to PDCheckNone, which is nullptr. PDOpRowCount must match the list, since
// a missing entry would leave a null name for Register to measure.
const RowSpec kRows[PDOpRowCount] = {PD_CONTENT_OPERATORS(PD_ROW_SPEC)};
#undef PD_ROW_SPEC

PDContentOperator *Rows() { return static_cast<PDContentOperator *>(gTable.rows->data); }

void Register(const RowSpec &spec) {
  PDContentOperator op{};
  op.name = spec.name;
  op.signature = spec.signature;
  op.count = spec.signature ? (QSInt32)std::strlen(spec.signature) : 0;
  op.check = spec.check;
  op.paintFlags = spec.paintFlags;
  op.family = spec.family;
  // The count before the append is the index the row is about to get.
  op.action = PDContentDefaultAction((QSInt16)gTable.rows->count);
  QSUns16 index = QSArrayAppend(gTable.rows, &op);
  QSUns16 h = PDContentNameHash(op.name, (QSInt32)std::strlen(op.name));
  PDContentOperator &stored = Rows()[index];
  stored.index = (QSInt16)index;
  // A new row goes in front of its chain; the old head, or 0 for an empty chain, becomes its next.
  stored.next = (QSInt16)gTable.heads[h];
  gTable.heads[h] = index;
  if (op.count > gTable.longest) gTable.longest = op.count;
}

}  // namespace

QSUns16 PDContentNameHash(const char *name, QSInt32 length) {
  if (length <= 0) return 0;
  unsigned char first = (unsigned char)name[0];
  // The first byte counts from 32 and each further byte is added to 32 times the hash, modulo 256.
  // For "cm": 99 - 32 = 67, then 109 + 32 * 67 = 2253, which leaves 205.
  QSUns32 h = first <= 32 ? 0 : first - 32u;
  for (QSInt32 i = 1; i < length; ++i) h = ((unsigned char)name[i] + 32u * h) & 0xFF;
  return (QSUns16)(h & 0xFF);
}

const PDContentOperator *PDContentOperatorRow(QSInt16 row) {
  if (!gTable.rows || row <= 0 || row >= (QSInt16)gTable.rows->count) return nullptr;
  return &Rows()[row];
}

QSInt32 PDContentLongestSignature() { return gTable.longest; }

extern "C" QSInt16 PDContentOperatorLookup(const char *name, QSInt32 length) {
  if (!gTable.rows || !name || length <= 0) return 0;
  for (QSUns16 r = gTable.heads[PDContentNameHash(name, length)]; r; r = (QSUns16)Rows()[r].next) {
    const char *n = Rows()[r].name;
    // The name need not end in a zero byte, so the lengths are compared before the bytes.
    if ((QSInt32)std::strlen(n) == length && std::memcmp(n, name, (size_t)length) == 0) return (QSInt16)r;
  }
  return 0;
}

extern "C" const char *PDContentOperatorName(QSInt16 row) {
  const PDContentOperator *op = PDContentOperatorRow(row);
  return op ? op->name : "";
}

extern "C" PDContentActionProc PDContentSetAction(QSInt16 row, PDContentActionProc action) {
  // Row 0 is refused because it is the empty row that stands for "not found".
  if (!gTable.rows || row <= 0 || row > PDOpRowCount) QSRaiseNoReturn(QSErrBadParm);
  PDContentActionProc old = Rows()[row].action;
  Rows()[row].action = action;
  return old;
}

extern "C" PDContentActionProc PDContentGetAction(QSInt16 row) {
  const PDContentOperator *op = PDContentOperatorRow(row);
  return op ? op->action : nullptr;
}

// The index follows the order in PDContentModuleInit: 0 gray, 1 RGB, 2 CMYK, 3 Pattern. The mask
// keeps other values inside the array.
LymObj PDContentCachedName(int which) { return gNames[which & 3]; }

extern "C" void PDContentModuleInit(void) {
  if (gUp) return;
  QS_DURING
    // Made with room to spare, then shrunk to the 81 rows.
    gTable.rows = QSArrayNewEx(sizeof(PDContentOperator), 96, 8);
    std::memset(gTable.heads, 0, sizeof gTable.heads);
    gTable.longest = 0;
    // Takes index 0, which ends chains and means "not found", so that no operator can have it.
    QSArrayAppend(gTable.rows, nullptr);
    for (const RowSpec &spec : kRows) Register(spec);
    QSArrayCompact(gTable.rows);
    const QSAtom names[4] = {QSAtom_DeviceGray, QSAtom_DeviceRGB, QSAtom_DeviceCMYK, QSAtom_Pattern};
    for (int i = 0; i < 4; ++i) gNames[i] = LymNameNew(nullptr, 0, names[i]);
    PDResCacheInit();
    PDResCacheRegisterContentKinds();
    PDImageCacheStart(0);
    PDImageScratchAllocate(0);
    QS_HANDLER
    if (gTable.rows) QSArrayDestroy(gTable.rows);
    // With rows null the lookups find nothing, and gUp is still false, so a later call runs the
    // whole start-up again.
    gTable.rows = nullptr;
    PDResCacheShutDown();
    QS_RERAISE();
  QS_END_HANDLER
  gUp = true;
}

extern "C" void PDContentModuleTerm(void) {
  if (!gUp) return;
  QSArrayDestroy(gTable.rows);
  gTable.rows = nullptr;
  std::memset(gTable.heads, 0, sizeof gTable.heads);
  PDResCacheShutDown();
  PDImageScratchFree();
  PDImageCacheStop();
  gUp = false;
}
