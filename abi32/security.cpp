// Records of document security as 32-bit Windows lays them out.
#include "lym_security.h"
#include "pd_security.h"

static_assert(sizeof(PDCryptHandlerProcs) == 48, "PDCryptHandlerProcs");
static_assert(offsetof(PDCryptHandlerProcs, freeSecurityData) == 40, "PDCryptHandlerProcs free procedure");
static_assert(sizeof(LymStdSecurityData) == 528, "LymStdSecurityData");

// The viewer's standard handler data, as the shell's settings dialog reads it.
#include "qv_security.h"

static_assert(sizeof(QVStdSecurityData) == 624 && offsetof(QVStdSecurityData, userPassword) == 8 &&
                  offsetof(QVStdSecurityData, ownerPasswordChanged) == 264 &&
                  offsetof(QVStdSecurityData, permissions) == 524 && offsetof(QVStdSecurityData, form) == 528 &&
                  offsetof(QVStdSecurityData, ownerKey) == 537 && offsetof(QVStdSecurityData, userKey) == 542 &&
                  offsetof(QVStdSecurityData, integerPerms) == 608 && offsetof(QVStdSecurityData, perms) == 612 &&
                  offsetof(QVStdSecurityData, permissionValue) == 620,
              "QVStdSecurityData: 624 bytes");
