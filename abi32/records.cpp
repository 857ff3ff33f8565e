// Compiled only, by the 32-bit Windows compiler, after every public header
// (scripts/check32 includes them first). Records shared with plug-ins and
// files keep the byte sizes they have on 32-bit Windows.
#include <cstddef>

#include "qs_types.h"

static_assert(sizeof(void *) == 4, "this check runs on the 32-bit compiler");
static_assert(sizeof(QSFixed) == 4 && sizeof(QSAtom) == 2 && sizeof(QSBool) == 2, "basic types");

#include "lym_obj.h"
static_assert(sizeof(LymObj) == 8, "object values are two 32-bit words on every target");
#include "qs_byterange.h"
#include "qs_fixed.h"
#include "qs_filesys.h"
#include "qs_time.h"

static_assert(sizeof(QSFixedPoint) == 8 && sizeof(QSFixedRect) == 16 && sizeof(QSFixedMatrix) == 24, "fixed records");
static_assert(sizeof(QSDevRect) == 8, "device rectangle: four 16-bit values");
static_assert(sizeof(QSTimeRec) == 18 && offsetof(QSTimeRec, parseMark) == 16, "time record: nine 16-bit values");
static_assert(sizeof(QSByteRange) == 8 && sizeof(QSByteRangeListRec) == 12, "byte-range list");
// The file-system record: its size and 31 procedure slots.
static_assert(sizeof(QSFileSysRec) == 128, "QSFileSysRec");
static_assert(offsetof(QSFileSysRec, afterSave) == 84 && offsetof(QSFileSysRec, clearRequests) == 124,
              "QSFileSysRec slots");
#include "lym_obj.h"
static_assert(sizeof(LymObj) == 8, "object values are two 32-bit words on every target");
